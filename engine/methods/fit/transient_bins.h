// The weighted points of a record merged into bins narrow in log time, so that long records
// cost the spectrum and the trap fit no more than short ones: per bin the weighted mean time
// and current, the summed weight and the central moments 2..4 of the times, with which a
// model's mean over the bin is exact to the fourth order. Records of up to
// kMaximumUnbinnedPoints weighted points, and records whose points would fill fewer than
// kMinimumBins bins, keep one bin per point.
#pragma once

#include "engine/model/transient_points.h"

#include <cstddef>
#include <vector>

namespace kest {

struct TransientBins {
    std::vector<double> time;
    std::vector<double> current;
    std::vector<double> weight;
    std::vector<double> moment2, moment3, moment4;
    std::size_t points = 0;  // weighted points in all bins
    double firstTime = 0.0;  // s, first and last weighted point
    double lastTime = 0.0;
};

inline constexpr std::size_t kMaximumUnbinnedPoints = 1000;
inline constexpr int kBinsPerDecade = 50;
inline constexpr std::size_t kMinimumBins = 40;

// The points must have passed checkTransientPoints (model/transient_points.h).
TransientBins binTransientPoints(const TransientPoints &points);

// The mean of exp(-e (t - t_mean)) over a bin with the central time moments m2..m4, by its
// Taylor series to the fourth power: even-degree truncations of exp are positive, so this
// never turns negative.
inline double binDecayFactor(double rate, double m2, double m3, double m4) {
    const double e2 = rate * rate;
    return 1.0 + e2 * m2 / 2.0 - e2 * rate * m3 / 6.0 + e2 * e2 * m4 / 24.0;
}

// The mean of e exp(-e t) over bin b.
double meanDecay(const TransientBins &bins, std::size_t b, double rate);

}  // namespace kest
