// The regularised emission-rate spectrum of a discharge transient: the trap density per
// decade of emission rate, g(e) >= 0 on a log-spaced grid of e, and a leakage I_leak >= 0,
// whose current q A sum g_k e_k exp(-e_k t) dlog10(e) + I_leak best matches the measured
// one, with the second differences of g penalised (Tikhonov) and the penalty weight chosen
// by generalised cross-validation. It shows where the traps lie without assuming how many
// there are, and its peaks give the trap fit its starting rates.
//
// Also here, because the spectrum and the trap fit share them: the measured points, their
// checks, the reduction of long records to narrow bins in log time, and the noise model with
// its estimate from the scatter of the record about a local cubic in ln t.
#pragma once

#include "engine/base/progress.h"
#include "engine/model/transient_points.h"
#include "engine/base/status.h"

#include <cstddef>
#include <vector>

namespace kest {

// The weighted points merged into bins narrow in log time, so that long records cost no more
// than short ones: per bin the weighted mean time and current, the summed weight and the
// central moments 2..4 of the times, with which a model's mean over the bin is exact to the
// fourth order. Records of up to kMaximumUnbinnedPoints weighted points, and records whose
// points would fill fewer than kMinimumBins bins, keep one bin per point.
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

// The mean of e exp(-e t) over bin b.
double meanDecay(const TransientBins &bins, std::size_t b, double rate);

// The measurement noise: a point of current I and weight w has the standard deviation
// sqrt((relative I)^2 + floor^2) / sqrt(w). Relative noise with a floor is what an
// electrometer over many decades of current shows: its error is a fraction of the range,
// which follows the current, down to an offset noise of its own.
struct NoiseModel {
    double relative = 0.0;
    double floor_A = 0.0;

    double sigma(double current, double weight) const;
};

struct RateSpectrumOptions {
    int ratesPerDecade = 10;
    double lambda = 0.0;         // > 0: this penalty weight (dimensionless); 0: chosen by GCV
    double relativeNoise = 0.0;  // > 0: this relative noise; 0: estimated from the record
    double noiseFloor_A = -1.0;  // >= 0: this noise floor; < 0: estimated from the record
};

struct RatePeak {
    double rate = 0.0;     // s^-1, the density-weighted geometric mean rate of the peak
    double density = 0.0;  // cm^-2, the density under the peak
};

struct RateSpectrum {
    std::vector<double> rate;              // s^-1, ascending, a decade beyond 1/t_end and 1/t_start
    std::vector<double> densityPerDecade;  // cm^-2 per decade of emission rate
    double leakage_A = 0.0;
    double lambda = 0.0;               // the penalty weight used
    double effectiveParameters = 0.0;  // trace of the influence matrix
    NoiseModel noise;                  // given, or estimated from the record
    std::vector<RatePeak> peaks;       // descending density
    double area_mm2 = 0.0;

    // The spectrum's current at time t [s].
    double current(double time) const;
};

// The spectrum of the points.
Status computeRateSpectrum(const TransientPoints &points, const RateSpectrumOptions &options, RateSpectrum &spectrum,
                           Progress *progress = nullptr);

// The same on bins already made, for the trap fit.
Status computeRateSpectrum(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                           RateSpectrum &spectrum, Progress *progress = nullptr);

}  // namespace kest
