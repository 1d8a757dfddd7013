#include "engine/methods/fit/trap_fit_result.h"

#include "engine/model/physics.h"

#include <cmath>

namespace kest {

double TrapFitResult::current(double time) const {
    const double qa = chargePerDensity_C(area_mm2);
    double sum = leakage_A;
    for (const FittedTrap &trap : traps)
        sum += qa * trap.density * trap.rate * std::exp(-trap.rate * time);
    return sum;
}

}  // namespace kest
