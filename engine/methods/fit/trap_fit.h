// The trap fit: the measured transient as discrete traps over a leakage,
//   I(t) = q A sum_i N_i e_i exp(-e_i t) + I_leak,   N_i >= 0, e_i > 0, I_leak >= 0,
// by weighted least squares under the noise model of noise_model.h, with the number of
// traps chosen by the Bayesian information criterion, confidence intervals from the
// covariance of the fit, the charge balance and plain-language warnings. It stands beside
// the KEST peak evaluation as a second, independent answer. docs/fit.md describes the
// method.
#pragma once

#include "engine/base/progress.h"
#include "engine/methods/fit/rate_spectrum.h"
#include "engine/base/status.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kest {

inline constexpr int kMaximumFittedTraps = 6;

struct TrapFitOptions {
    int traps = 0;                   // 1..kMaximumFittedTraps; 0 chooses the number by BIC
    double level = 0.95;             // confidence level of the intervals, between 0 and 1
    std::vector<double> startRates;  // s^-1, further starting rates (the KEST peaks, say)
    double relativeNoise = 0.0;      // > 0: this relative noise; 0: estimated
    double noiseFloor_A = -1.0;      // >= 0: this noise floor; < 0: estimated
    int ratesPerDecade = 10;         // of the rate spectrum
};

struct FittedTrap {
    double rate = 0.0;  // e_t, s^-1, with its confidence interval
    double rateLow = 0.0;
    double rateHigh = 0.0;
    double density = 0.0;  // N_t, cm^-2, with its confidence interval
    double densityLow = 0.0;
    double densityHigh = 0.0;
};

struct TrapFitResult {
    // Fastest first, the order in which their KEST peaks appear in time. The interval
    // bounds are NaN when the covariance could not be computed (there is a warning then).
    std::vector<FittedTrap> traps;
    double leakage_A = 0.0;
    double leakageLow_A = 0.0;
    double leakageHigh_A = 0.0;
    double level = 0.95;

    // chi^2 / degreesOfFreedom under `noise`, which does not assume traps: near 1 when the
    // traps describe the record, well above 1 when they miss part of it.
    double reducedChiSquare = 0.0;
    std::size_t degreesOfFreedom = 0;
    NoiseModel noise;  // given, or estimated from the scatter of the record (noise_model.h)
    // BIC = m ln(chi^2 / m) + (2K + 1) ln n of K = 1, 2, ... traps, as far as they were tried
    // (n weighted points, m of them or of their bins in the fit that chose K). With the
    // number free, the fit keeps the smallest among the fits whose every trap is resolved
    // (rate and density each known to better than a factor e^0.5).
    std::vector<double> criterion;

    std::vector<double> model;      // A, the fitted current at every point given
    std::vector<double> residuals;  // (I - I_fit) / sigma at every point given, NaN where the weight is 0

    double chargeFitted_C = 0.0;  // q A sum N_i
    // The integral of I - I_leak from t = 0 to infinity: the measured points by the
    // trapezoid rule, both ends from the fitted model. The rule is applied to I - I_fit and
    // the model integrated exactly, which removes the rule's own error on a curved decay.
    double chargeMeasured_C = 0.0;

    std::vector<std::string> warnings;
    RateSpectrum spectrum;
    double area_mm2 = 0.0;

    // The fitted current at time t [s].
    double current(double time) const;
};

// Fits the weighted points (at least 2K + 2 of them for K traps). Deterministic, and safe to
// run on several threads at once. Honours progress->cancelRequested.
Status fitTraps(const TransientPoints &points, const TrapFitOptions &options, TrapFitResult &result,
                Progress *progress = nullptr);

}  // namespace kest
