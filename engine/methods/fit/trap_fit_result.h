// The result of a trap fit (trap_fit.h): the traps and the leakage as the fitted model
// describes them (transient_model.h), with their intervals, and what the fit adds to them: the
// choice of the model, the residuals, the charge balance and the warnings.
#pragma once

#include "engine/methods/fit/noise_model.h"
#include "engine/methods/fit/rate_spectrum.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kest {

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
    // BIC = m ln(chi^2 / m) + p ln n of K = 1, 2, ... traps (components), as far as they were
    // tried (p parameters, 2K + 1 for discrete traps; n weighted points, m of them or of their
    // bins in the fit that chose K). With the number free, the fit keeps the smallest among the
    // fits whose every trap is resolved (rate and density each known to better than a factor
    // e^0.5).
    std::vector<double> criterion;

    std::vector<double> model;      // A, the fitted current at every point given
    std::vector<double> residuals;  // (I - I_fit) / sigma at every point given, NaN where the weight is 0

    double chargeFitted_C = 0.0;  // q A sum N_i
    // The integral of I - I_leak from t = 0 to infinity: the measured points by the
    // trapezoid rule, both ends from the fitted model. The rule is applied to I - I_fit and
    // the model integrated exactly, which removes the rule's own error on a curved decay.
    double chargeMeasured_C = 0.0;

    std::vector<std::string> warnings;
    // Empty when the fit found traps. Otherwise the record shows no transient above its noise
    // (a constant leakage describes it better than any trap, by the criterion) and this says
    // so in the words a user reads, beginning "No trap found": a success with no traps, not a
    // failure, and not a trap with a warning.
    std::string noTrapFound;
    RateSpectrum spectrum;
    double area_mm2 = 0.0;
    std::string modelName;  // the model chosen, e.g. "2 discrete traps over a leakage"

    // The fitted current at time t [s], of everything the model described: the fit takes
    // the model and residuals at the points from it.
    double current(double time) const;
};

}  // namespace kest
