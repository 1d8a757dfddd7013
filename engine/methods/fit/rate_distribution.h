// The regularised emission-rate spectrum of a discharge transient: the trap density per
// decade of emission rate, g(e) >= 0 on a log-spaced grid of e, and a leakage I_leak >= 0,
// whose current q A sum g_k e_k exp(-e_k t) dlog10(e) + I_leak best matches the measured
// one, with the second differences of g penalised (Tikhonov) and the penalty weight chosen
// by generalised cross-validation, at the corner of the L-curve, or given. It shows where
// the traps lie without assuming how many there are; its peaks, with their areas, mean rates
// and widths and the uncertainties of each, give the trap fit its starting rates. By default
// the grid holds only the rates the record covers, 1/t_end to 1/t_start: a decay outside them
// changes the record by a constant or not at all, so a density there is not measured.
#pragma once

#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/methods/fit/noise_model.h"
#include "engine/methods/fit/transient_bins.h"
#include "engine/model/transient_points.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kest {

enum class LambdaChoice { Gcv, LCurve };

inline constexpr int kDefaultRatesPerDecade = 20;
inline constexpr int kMostRatesPerDecade = 100;
// The grid holds at most this many rates; a wider range gets fewer a decade (with a warning).
inline constexpr std::size_t kMostSpectrumRates = 400;

struct RateSpectrumOptions {
    int ratesPerDecade = kDefaultRatesPerDecade;  // 1..kMostRatesPerDecade
    // s^-1, both > 0 with low < high: the grid's range; both 0: the rates the record covers,
    // or a decade beyond them with beyondCoverage. Without beyondCoverage a range is cut to
    // the covered rates.
    double rateLow = 0.0;
    double rateHigh = 0.0;
    // Densities also at rates the record does not cover (marked in the result, with a
    // warning when there is any).
    bool beyondCoverage = false;
    double lambda = 0.0;  // > 0: this penalty weight (dimensionless); 0: chosen by `choice`
    LambdaChoice choice = LambdaChoice::Gcv;
    double relativeNoise = 0.0;  // > 0: this relative noise; 0: estimated from the record
    double noiseFloor_A = -1.0;  // >= 0: this noise floor; < 0: estimated from the record
};

struct RatePeak {
    double rate = 0.0;     // s^-1, the density-weighted geometric mean rate of the peak
    double density = 0.0;  // cm^-2, the density under the peak (its area)
    double width = 0.0;    // decades: the density-weighted standard deviation of log10 e
    // Standard deviations from the covariance of the regularised solution (with its set of
    // positive densities held), scaled by its reduced chi-square: of log10 of the mean rate
    // (decades), of the density (cm^-2) and of the width (decades). NaN where the covariance
    // could not be computed.
    double rateSpread_decades = 0.0;
    double densitySd = 0.0;
    double widthSd_decades = 0.0;
    bool beyondCoverage = false;  // its mean rate lies outside the rates the record covers
};

// One penalty weight of the sweep: its generalised cross-validation score n |r|^2 / (n - dof)^2,
// the norm of the weighted residuals |r|, the roughness |D g| (in the solver's units) and the
// degrees of freedom, which give the GCV curve and the L-curve.
struct LambdaPoint {
    double lambda = 0.0;
    double gcv = 0.0;
    double residualNorm = 0.0;
    double roughness = 0.0;
    double effectiveParameters = 0.0;
};

struct RateSpectrum {
    std::vector<double> rate;              // s^-1, ascending
    std::vector<double> densityPerDecade;  // cm^-2 per decade of emission rate
    double leakage_A = 0.0;
    double lambda = 0.0;               // the penalty weight used
    double effectiveParameters = 0.0;  // trace of the influence matrix
    NoiseModel noise;                  // given, or estimated from the record
    std::vector<RatePeak> peaks;       // descending density
    double area_mm2 = 0.0;

    bool lambdaGiven = false;  // the penalty weight was given; otherwise chosen by `choice`
    LambdaChoice choice = LambdaChoice::Gcv;
    std::vector<LambdaPoint> lambdaCurve;  // the sweep, from heavy to light penalty
    double coveredLow = 0.0;               // s^-1: 1/t_end and 1/t_start, the rates the record covers
    double coveredHigh = 0.0;
    std::vector<std::string> warnings;

    // The spectrum's current at time t [s].
    double current(double time) const;
    // Whether grid rate k lies within the rates the record covers.
    bool covers(std::size_t k) const;
};

// The spectrum of the points. Honours progress->cancelRequested.
Status computeRateSpectrum(const TransientPoints &points, const RateSpectrumOptions &options, RateSpectrum &spectrum,
                           Progress *progress = nullptr);

// The same on bins already made, for the trap fit.
Status computeRateSpectrum(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                           RateSpectrum &spectrum, Progress *progress = nullptr);

// The same with the noise already estimated on the bins (noise_model.h, in the bins' units);
// the options' noise is not looked at.
Status computeRateSpectrum(const TransientBins &bins, const NoiseEstimate &noise, double area_mm2,
                           const RateSpectrumOptions &options, RateSpectrum &spectrum, Progress *progress = nullptr);

// The words of a lambda choice, as the *.Spectrum file and the batch tool name it.
const char *lambdaChoiceName(LambdaChoice choice);

}  // namespace kest
