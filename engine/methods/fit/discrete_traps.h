// The first transient model: discrete traps over a leakage,
//   I(t) = q A sum_i N_i e_i exp(-e_i t) + I_leak,   N_i >= 0, e_i > 0, I_leak >= 0.
// Each trap is a component with the parameters ln e_i and ln n_i, n_i = q A N_i / I_unit the
// trap's charge in units of the current unit times one second; logarithms keep rates and
// densities positive and make their intervals asymmetric, as the uncertainty of a decay
// rate is. The leakage is leakage.h's; trap_models.h puts them together with the other kinds.
#pragma once

#include "engine/methods/fit/transient_model.h"

#include <memory>

namespace kest {

std::unique_ptr<TransientComponent> makeDiscreteTrap(const FitScale &scale);

}  // namespace kest
