/*
 * Evaluates the fitted current at a time: leakage plus power law plus every trap and edge
 * component, each trap a normalized decay scaled by its density and by the charge per density for
 * the area.
 */
#include "engine/methods/fit/trap_fit_result.h"

#include "engine/methods/fit/broadened_traps.h"
#include "engine/model/physics.h"

#include <cmath>

namespace kest {

double FittedTrap::current(double time, double area_mm2) const {
    // e exp(-e t) integrates to 1 over all t, so the density alone sets a discrete trap's charge.
    const double decay = broadened ? lognormalDecay(rate, width, time) : rate * std::exp(-rate * time);
    return chargePerDensity_C(area_mm2) * density * decay;
}

double energyWidth_eV(double width, double temperature_K) { return kBoltzmann_eVPerK * temperature_K * width; }

double FittedPowerLaw::current(double time) const { return present ? amplitude * std::pow(time, -exponent) : 0.0; }

double TrapFitResult::current(double time) const {
    double sum = leakage_A + powerLaw.current(time);
    for (const FittedTrap &trap : traps)
        sum += trap.current(time, area_mm2);
    for (const EdgeComponent &edge : edges)
        sum += edge.trap.current(time, area_mm2);
    return sum;
}

}  // namespace kest
