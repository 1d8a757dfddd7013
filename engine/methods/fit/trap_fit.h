// The trap fit: the measured transient as a model of transient_model.h, by default discrete
// traps over a leakage,
//   I(t) = q A sum_i N_i e_i exp(-e_i t) + I_leak,   N_i >= 0, e_i > 0, I_leak >= 0,
// by weighted least squares under the noise model of noise_model.h, with the number of
// traps (components) chosen by the Bayesian information criterion, confidence intervals from
// the covariance of the fit, the charge balance and plain-language warnings. It stands
// beside the KEST peak evaluation as a second, independent answer. docs/fit.md describes
// the method.
#pragma once

#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/methods/fit/trap_fit_result.h"
#include "engine/model/transient_points.h"

#include <memory>
#include <vector>

namespace kest {

class TransientModelFamily;

inline constexpr int kMaximumFittedTraps = 6;

// The kinds of trap the model choice tries: discrete and broadened traps and their mixtures
// (each trap broadened only where the criterion says so), or one kind alone.
enum class TrapModelChoice { Auto, Discrete, Broadened };
// A power-law current beside the leakage: tried with and without (the criterion chooses),
// always, or never.
enum class PowerLawChoice { Auto, On, Off };

// The leakage current: fitted (I_leak >= 0), or held at a given value (0, say).
struct LeakageChoice {
    bool fixed = false;
    double current_A = 0.0;  // when fixed, >= 0
};

struct TrapFitOptions {
    int traps = 0;                   // 1..kMaximumFittedTraps; 0 chooses the number by BIC
    double level = 0.95;             // confidence level of the intervals, between 0 and 1
    std::vector<double> startRates;  // s^-1, further starting rates (the KEST peaks, say)
    double relativeNoise = 0.0;      // > 0: this relative noise; 0: estimated
    double noiseFloor_A = -1.0;      // >= 0: this noise floor; < 0: estimated
    TrapModelChoice model = TrapModelChoice::Auto;
    PowerLawChoice powerLaw = PowerLawChoice::Auto;
    LeakageChoice leakage;
    // The rate spectrum's grid, range and penalty weight; its noise is the fit's (above).
    RateSpectrumOptions spectrum;
    // The models fitted, one component more at a time (transient_model.h); none: the models of
    // the three choices above (trap_models.h).
    std::shared_ptr<const TransientModelFamily> models;
};

// The times the fit takes, s: beyond them no scaling keeps the sums over a record's bins
// (their fourth time moments, say) within the range of numbers.
inline constexpr double kEarliestFittedTime_s = 1e-30;
inline constexpr double kLatestFittedTime_s = 1e30;

// Fits the weighted points (more than the parameters of the fewest components: at least 2K + 2
// for K discrete traps). Points at t = 0 are left out and points of one time merged
// (tidyTransientPoints), with a note among the warnings; `model` and `residuals` still have
// one entry per point given. Deterministic, and safe to run on several threads at once.
// Honours progress->cancelRequested in every long step; every loop is bounded.
Status fitTraps(const TransientPoints &points, const TrapFitOptions &options, TrapFitResult &result,
                Progress *progress = nullptr);

}  // namespace kest
