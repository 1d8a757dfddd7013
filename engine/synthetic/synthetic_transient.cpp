/*
 * Builds synthetic records of known traps. NormalGenerator turns std::mt19937_64 into standard
 * normal deviates two at a time. syntheticCurrent adds the leakage, the power law and each trap's
 * decay, using spreadDecay for a trap that has a width. makeSyntheticTransient samples that
 * current on log-spaced times and scales each point by one deviate. Every point draws its deviate
 * in time order from a generator seeded by the shape, so the noise depends only on the seed and
 * the number of points.
 */
#include "engine/synthetic/synthetic_transient.h"

#include "engine/model/physics.h"

#include <cmath>
#include <numbers>

namespace kest {

double NormalGenerator::next() {
    // Box-Muller makes two independent deviates from each pair of uniforms; the sine one is kept
    // here and returned by the next call without drawing.
    if (hasSpare_) {
        hasSpare_ = false;
        return spare_;
    }
    // 53 random bits give a uniform number in [0, 1); 1 - u lies in (0, 1], so the
    // logarithm is finite.
    const double u1 = 1.0 - static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    // u2 may be exactly 0; that only gives the angle 0, so no guard is needed.
    const double u2 = static_cast<double>(engine_() >> 11) * 0x1.0p-53;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    const double angle = 2.0 * std::numbers::pi * u2;
    spare_ = radius * std::sin(angle);
    hasSpare_ = true;
    return radius * std::cos(angle);
}

namespace {

// The mean of e exp(-e t) over ln e ~ Normal(ln e_0, s^2).
double spreadDecay(const SyntheticTrap &trap, double time_s) {
    // z runs from -10 to +10 standard deviations in steps of 1/400, 8001 terms, and each rate is
    // e_0 exp(s z); with s = 0.5, z = 2 gives e_0 times e.
    constexpr int kStepsPerDeviation = 400;
    constexpr int kDeviations = 10;
    const double step = 1.0 / kStepsPerDeviation;
    double sum = 0.0;
    for (int k = -kDeviations * kStepsPerDeviation; k <= kDeviations * kStepsPerDeviation; ++k) {
        const double z = k * step;
        const double rate = trap.rate * std::exp(trap.width * z);
        sum += std::exp(-0.5 * z * z) * rate * std::exp(-rate * time_s);
    }
    // sum times step approximates the integral over z, and 1/sqrt(2 pi) normalises the standard
    // normal density.
    return sum * step / std::sqrt(2.0 * std::numbers::pi);
}

}  // namespace

double syntheticCurrent(const SyntheticTransient &shape, double time_s) {
    // q times the area in cm^2, so a density in cm^-2 times a rate in s^-1 gives amperes.
    const double qa = kElementaryCharge_C * shape.area_mm2 * kAreaFactor_cm2PerMm2;
    double current = shape.leakage_A;
    if (shape.powerLaw.amplitude != 0.0)
        current += shape.powerLaw.amplitude * std::pow(time_s, -shape.powerLaw.exponent);
    for (const SyntheticTrap &trap : shape.traps)
        current += qa * trap.density *
                   (trap.width > 0.0 ? spreadDecay(trap, time_s) : trap.rate * std::exp(-trap.rate * time_s));
    return current;
}

TransientPoints makeSyntheticTransient(const SyntheticTransient &shape) {
    TransientPoints points;
    points.area_mm2 = shape.area_mm2;
    NormalGenerator gauss(shape.seed);
    const double decades = std::log10(shape.end_s / shape.start_s);
    // The 1e-9 keeps a last point that falls exactly on end_s despite rounding: 1 ms to 1000 s at
    // 30 per decade gives 6 * 30 = 180, so k = 0..180 makes 181 points.
    const int last = static_cast<int>(std::floor(decades * shape.pointsPerDecade + 1e-9));
    for (int k = 0; k <= last; ++k) {
        // Each time is computed from start_s rather than by repeated multiplication, so rounding
        // does not build up along the record.
        const double t = shape.start_s * std::pow(10.0, static_cast<double>(k) / shape.pointsPerDecade);
        points.time.push_back(t);
        points.current.push_back(syntheticCurrent(shape, t) * (1.0 + shape.relativeNoise * gauss.next()));
        points.weight.push_back(1.0);
    }
    return points;
}

}  // namespace kest
