// Synthetic discharge transients of known traps, for the tests, the benchmarks and the
// example series: I(t) = q A sum N_i e_i exp(-e_i t) + B t^-n + I_leak on log-spaced times,
// a trap with a spread of rates (a log-normal one, ln e of standard deviation s) in place of
// its single rate where it has one, with multiplicative Gaussian noise I (1 + s eps). The
// noise comes from a seeded generator whose output is the same with every standard library,
// so a seed names one record.
#pragma once

#include "engine/model/physics.h"
#include "engine/model/transient_points.h"

#include <cstdint>
#include <random>
#include <vector>

namespace kest {

// Standard normal numbers from std::mt19937_64 by the Box-Muller transform. The standard
// library's normal distribution is not used: its algorithm, and so its output, differs
// between implementations.
class NormalGenerator {
public:
    explicit NormalGenerator(std::uint64_t seed) : engine_(seed) {}
    double next();

private:
    std::mt19937_64 engine_;
    double spare_ = 0.0;
    bool hasSpare_ = false;
};

struct SyntheticTrap {
    double rate = 0.0;     // e_t, s^-1; the median of a spread of rates
    double density = 0.0;  // N_t, cm^-2
    double width = 0.0;    // the standard deviation of ln e of a spread of rates; 0: one rate
};

// A power-law current B t^-n; none when B is 0.
struct SyntheticPowerLaw {
    double amplitude = 0.0;  // B, A s^n
    double exponent = 0.0;   // n
};

struct SyntheticTransient {
    std::vector<SyntheticTrap> traps;
    SyntheticPowerLaw powerLaw;
    double leakage_A = 1e-13;
    double area_mm2 = 1.0;
    double relativeNoise = 0.01;  // s; 0 gives the exact curve
    double start_s = 1e-3;
    double end_s = 1000.0;
    int pointsPerDecade = 30;  // from start_s, the last point at or before end_s
    std::uint64_t seed = 1;
};

// The record: times, noisy currents, every weight 1.
TransientPoints makeSyntheticTransient(const SyntheticTransient &shape);

// The noise-free current of the traps, the power law and the leakage at time t. A spread of
// rates is integrated by the trapezoid rule in ln e, 400 steps per standard deviation over
// +-10 of them: exact to rounding, and independent of the fit's own quadrature.
double syntheticCurrent(const SyntheticTransient &shape, double time_s);

}  // namespace kest
