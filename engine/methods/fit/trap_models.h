// The models of the trap fit: discrete (discrete_traps.h) and broadened (broadened_traps.h)
// traps, with or without a power-law current (power_law.h), over a leakage that is fitted or
// given (leakage.h), as the family the model choice of trap_fit.cpp draws its candidates from.
#pragma once

#include "engine/methods/fit/transient_model.h"
#include "engine/methods/fit/trap_fit.h"

#include <string>

namespace kest {

class TrapModels final : public TransientModelFamily {
public:
    TrapModels(TrapModelChoice kinds, PowerLawChoice powerLaw, LeakageChoice leakage)
        : kinds_(kinds), powerLaw_(powerLaw), leakage_(leakage) {}
    explicit TrapModels(const TrapFitOptions &options) : TrapModels(options.model, options.powerLaw, options.leakage) {}

    std::size_t parameterCount(const ModelShape &shape) const override;
    // Its power law first, then its traps in the order of the shape, over the leakage.
    Status model(const ModelShape &shape, const FitScale &scale, TransientModel &model) const override;
    std::string limitWarning(int largest, bool limitedByThePoints) const override;
    Broadening broadening() const override;
    std::vector<bool> powerLawChoices() const override;

    // What the result calls a model, e.g. "2 discrete traps and 1 broadened trap and a power
    // law over a leakage".
    std::string name(const ModelShape &shape) const;

private:
    TrapModelChoice kinds_;
    PowerLawChoice powerLaw_;
    LeakageChoice leakage_;
};

}  // namespace kest
