// The weighted points of a record merged into bins narrow in log time, so that long records
// cost the spectrum and the trap fit no more than short ones: per bin the weighted mean time
// and current, the summed weight and the central moments 2..4 of the times, with which a
// model's mean over the bin is exact to the fourth order. Records of up to
// kMaximumUnbinnedPoints weighted points keep one bin per point. The bins are made in one pass
// over the points, which also measures their scatter about smooth local curves for the noise
// estimate (noise_model.h), so a long record is read once and never copied.
//
// Currents are kept in a unit of a power of two near the largest current, and weights in one
// near the largest weight: the scaling is exact, and it keeps records of currents near the
// bottom of the double range (or of reliabilities far from 1) within the numbers the fit's
// arithmetic can square and invert.
#pragma once

#include "engine/base/progress.h"
#include "engine/model/transient_points.h"

#include <array>
#include <cmath>
#include <cstddef>
#include <span>
#include <vector>

namespace kest {

// The scatter of a record's points about smooth local curves: per point, ln I against the
// cubic through its four nearest neighbours in one local coordinate, the time or the log
// time. A sum of exponentials is smooth in time (a single decay is a straight line there,
// whatever its rate against the spacing); a power law is a straight line in log time. The
// noise estimate takes whichever coordinate scatters less.
enum LocalCoordinate : std::size_t { kLinearTime = 0, kLogTime = 1 };

struct TransientBins {
    std::vector<double> time;     // s, the weighted mean time
    std::vector<double> current;  // in currentUnit_A, the weighted mean current
    std::vector<double> weight;   // in weightUnit, the summed weight
    std::vector<double> moment2, moment3, moment4;
    std::size_t points = 0;  // weighted points in all bins
    double firstTime = 0.0;  // s, first and last weighted point
    double lastTime = 0.0;
    double currentUnit_A = 1.0;  // powers of two: current [A] = current * currentUnit_A
    double weightUnit = 1.0;     // a power of four, so that its square root is exact too

    // Per bin and local coordinate: the summed squared deviations of ln I of its points, each
    // divided by its variance in units of the noise per unit weight (so that its expectation is
    // r^2 + (f / I)^2 for relative noise r and floor f), their count, and the bin's mean smooth
    // current (in currentUnit_A), free of the points' own noise. A point whose deviation cannot
    // be computed (a vanishing weight, neighbours at one time) counts in none.
    std::array<std::vector<double>, 2> scatter;
    std::array<std::vector<double>, 2> scatterCount;
    std::array<std::vector<double>, 2> smooth;
};

// Division by a unit of a power of two, exact: by multiplying with its inverse where that is a
// number (the fast way), by dividing where it is not (a unit below 2^-1023).
class UnitScale {
public:
    explicit UnitScale(double unit) : unit_(unit), inverse_(1.0 / unit), multiply_(std::isfinite(1.0 / unit)) {}
    double operator()(double value) const { return multiply_ ? value * inverse_ : value / unit_; }

private:
    double unit_;
    double inverse_;
    bool multiply_;
};

inline constexpr std::size_t kMaximumUnbinnedPoints = 1000;
inline constexpr int kBinsPerDecade = 50;
// A long record over less than a few decades gets narrower bins, so that it still has at
// least about this many.
inline constexpr std::size_t kMinimumBins = 200;

// The points must have passed checkTransientPoints (model/transient_points.h). Polls
// progress->cancelRequested and returns empty bins when it is set.
TransientBins binTransientPoints(const TransientPoints &points, Progress *progress = nullptr);

// The same on the points [from, points.time.size()).
TransientBins binTransientPoints(const TransientPoints &points, std::size_t from, Progress *progress);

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
