// The result of a trap fit (trap_fit.h): the traps, the power-law current and the leakage as
// the fitted model describes them (transient_model.h), with their intervals, and what the fit
// adds to them: the components at the edges of the record, the table of the models it chose
// among, the residuals, the charge balance and the warnings.
#pragma once

#include "engine/methods/fit/noise_model.h"
#include "engine/methods/fit/rate_distribution.h"

#include <cstddef>
#include <string>
#include <vector>

namespace kest {

// A discrete trap, or a broadened one: a log-normal spread of rates around the median e_t
// with the standard deviation s of ln e (at temperature T a Gaussian spread of activation
// energies of sigma_E = k T s).
struct FittedTrap {
    double rate = 0.0;  // e_t, s^-1 (the median of a broadened trap), with its confidence interval
    double rateLow = 0.0;
    double rateHigh = 0.0;
    double density = 0.0;  // N_t, cm^-2 (all of a broadened trap), with its confidence interval
    double densityLow = 0.0;
    double densityHigh = 0.0;
    bool broadened = false;
    double width = 0.0;  // s = std(ln e) with its interval; 0 for a discrete trap
    double widthLow = 0.0;
    double widthHigh = 0.0;

    // Its current [A] at time t [s] through an electrode of `area_mm2`.
    double current(double time, double area_mm2) const;
};

// sigma_E = k T s [eV]: the spread of activation energies of a width s of ln e at T [K].
double energyWidth_eV(double width, double temperature_K);

// A power-law current B t^-n beside the leakage (a dielectric relaxation).
struct FittedPowerLaw {
    bool present = false;
    double amplitude = 0.0;  // B, A s^n, with its confidence interval
    double amplitudeLow = 0.0;
    double amplitudeHigh = 0.0;
    double exponent = 0.0;  // n, with its confidence interval
    double exponentLow = 0.0;
    double exponentHigh = 0.0;

    double current(double time) const;  // A; 0 when not present
};

// A component at the edge of what the record shows: slower than the record (e t_end below
// kBaselineRateTime, a baseline), or decayed before the first point (e t_start above
// kEarlyRateTime). It is part of the fitted model but not a trap the record measures.
enum class EdgeKind { Baseline, Early };
inline constexpr double kBaselineRateTime = 0.1;
inline constexpr double kEarlyRateTime = 3.0;

struct EdgeComponent {
    EdgeKind kind = EdgeKind::Baseline;
    FittedTrap trap;
};

// One model the fit compared, as fitted for the choice (on the bins of a long record).
struct ModelCandidate {
    std::string name;             // e.g. "1 discrete and 1 broadened trap and a power law over a leakage"
    std::size_t components = 0;   // traps (edge components included) and the power law
    std::size_t parameters = 0;
    double chiSquare = 0.0;       // under the record's noise estimate
    double reducedChiSquare = 0.0;
    double criterion = 0.0;       // BIC = m ln(chi^2 / m) + p ln n
    double deltaCriterion = 0.0;  // BIC minus the smallest BIC of the table
    bool chosen = false;
    bool resolved = false;    // every component determined (trap_fit.cpp)
    bool structured = false;  // residuals with structure by the runs test
    // Its components as fitted, traps fastest first, and its leakage.
    std::vector<FittedTrap> traps;
    std::vector<EdgeComponent> edges;
    FittedPowerLaw powerLaw;
    double leakage_A = 0.0;
};

struct TrapFitResult {
    // Fastest first, the order in which their KEST peaks appear in time. The interval
    // bounds are NaN when the covariance could not be computed (there is a warning then).
    // Only traps within what the record shows; the components at its edges are apart.
    std::vector<FittedTrap> traps;
    std::vector<EdgeComponent> edges;  // fastest first
    FittedPowerLaw powerLaw;
    double leakage_A = 0.0;
    double leakageLow_A = 0.0;
    double leakageHigh_A = 0.0;
    double level = 0.95;

    // chi^2 / degreesOfFreedom under `noise`, which does not assume traps: near 1 when the
    // traps describe the record, well above 1 when they miss part of it.
    double reducedChiSquare = 0.0;
    std::size_t degreesOfFreedom = 0;
    NoiseModel noise;  // given, or estimated from the scatter of the record (noise_model.h)
    // BIC = m ln(chi^2 / m) + p ln n of K = 1, 2, ... discrete traps (components) over the
    // leakage, as far as they were tried (p parameters, 2K + 1 for discrete traps; n weighted
    // points, m of them or of their bins in the fit that chose K).
    std::vector<double> criterion;
    // Every model compared, in the order tried, the chosen one marked.
    std::vector<ModelCandidate> candidates;

    std::vector<double> model;      // A, the fitted current at every point given
    std::vector<double> residuals;  // (I - I_fit) / sigma at every point given, NaN where the weight is 0

    double chargeFitted_C = 0.0;  // q A sum N_i of the traps and the edge components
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
