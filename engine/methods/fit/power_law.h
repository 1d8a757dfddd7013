// A power-law current beside the leakage, I(t) = B t^-n: the dielectric relaxation of a film
// (n from about 0.5 to 1.2), which discrete traps would take for a string of false traps. A
// component of transient_model.h with the parameters ln b and n, b the current at the record's
// middle time t_m = sqrt(t_start t_end) in the current unit, so that the two are nearly
// independent; the result gives B = b I_unit t_m^n in A s^n.
#pragma once

#include "engine/methods/fit/transient_model.h"

#include <memory>

namespace kest {

inline constexpr double kLowestPowerLawExponent = 0.05;
inline constexpr double kHighestPowerLawExponent = 3.0;
// The exponent the power law starts from, in the middle of the range seen in films.
inline constexpr double kStartingPowerLawExponent = 0.8;

std::unique_ptr<TransientComponent> makePowerLaw(const FitScale &scale);

}  // namespace kest
