/*
 * Builds the candidate models of the trap fit from a shape (which traps are broadened, and whether
 * a power law joins them) over a leakage that is either fitted or fixed at a given current. For
 * each shape it counts the parameters the criterion needs, assembles the TransientModel and names
 * it; broadening() and powerLawChoices() turn the user's choices into the shapes to try.
 */
#include "engine/methods/fit/trap_models.h"

#include "engine/base/number_format.h"
#include "engine/methods/fit/broadened_traps.h"
#include "engine/methods/fit/discrete_traps.h"
#include "engine/methods/fit/leakage.h"
#include "engine/methods/fit/power_law.h"

#include <algorithm>

namespace kest {

namespace {

// Chooses singular or plural: count(2, "discrete") gives "2 discrete traps", count(1, "broadened")
// "1 broadened trap".
std::string count(long long n, const char *what) {
    return std::to_string(n) + " " + what + (n == 1 ? " trap" : " traps");
}

}  // namespace

// A free leakage adds 1, each discrete trap 2, each broadened trap 3 and the power law 2; one
// discrete and one broadened trap with a power law over a free leakage give 1 + 2 + 3 + 2 = 8.
std::size_t TrapModels::parameterCount(const ModelShape &shape) const {
    std::size_t p = leakage_.fixed ? 0 : 1;
    for (const bool broadened : shape.broadened)
        p += broadened ? 3 : 2;
    return p + (shape.powerLaw ? 2 : 0);
}

Status TrapModels::model(const ModelShape &shape, const FitScale &scale, TransientModel &model) const {
    // The background alone answers "no trap found"; a power law is a component of its own.
    if (shape.components() < 1 && shape.powerLaw)
        return Status::failure("A model needs at least one trap");
    std::vector<std::unique_ptr<TransientComponent>> components;
    if (shape.powerLaw)
        components.push_back(makePowerLaw(scale));
    for (const bool broadened : shape.broadened)
        components.push_back(broadened ? makeBroadenedTrap(scale) : makeDiscreteTrap(scale));
    std::unique_ptr<TransientComponent> background;
    if (leakage_.fixed)
        background = std::make_unique<FixedLeakage>(scale, leakage_.current_A);
    else
        background = std::make_unique<FreeLeakage>(scale);
    model = TransientModel(name(shape), std::move(components), std::move(background));
    return Status::success();
}

std::string TrapModels::name(const ModelShape &shape) const {
    if (shape.components() == 0)
        return leakage_.fixed ? "a given leakage alone, no trap" : "a leakage alone, no trap";
    // Counted as long long so both counts match the parameter of count().
    const auto broadened = std::count(shape.broadened.begin(), shape.broadened.end(), true);
    const auto discrete = static_cast<long long>(shape.broadened.size()) - broadened;
    std::string text;
    if (discrete > 0)
        text = count(discrete, "discrete");
    if (broadened > 0)
        text += (text.empty() ? "" : " and ") + count(broadened, "broadened");
    if (shape.powerLaw)
        text += " and a power law";
    if (!leakage_.fixed)
        return text + " over a leakage";
    // With a given leakage, a zero current reads as no leakage at all.
    if (leakage_.current_A == 0.0)
        return text + " without a leakage";
    return text + " over a given leakage of " + formatGeneral(leakage_.current_A) + " A";
}

std::string TrapModels::limitWarning(int largest, bool limitedByThePoints) const {
    return "The number of traps reached its upper limit of " + std::to_string(largest) +
           (limitedByThePoints ? std::string(" (as many as the points allow)") : std::string()) +
           ": the transient may hold more traps, or a spread of rates that discrete traps do not describe.";
}

Broadening TrapModels::broadening() const {
    switch (kinds_) {
    case TrapModelChoice::Discrete:
        return Broadening::None;
    case TrapModelChoice::Broadened:
        return Broadening::All;
    case TrapModelChoice::Auto:
        // Auto falls through to Some, so the fit may mix discrete and broadened traps.
        break;
    }
    return Broadening::Some;
}

std::vector<bool> TrapModels::powerLawChoices() const {
    switch (powerLaw_) {
    case PowerLawChoice::On:
        return {true};
    case PowerLawChoice::Off:
        return {false};
    case PowerLawChoice::Auto:
        // Auto tries each shape first without, then with a power law.
        break;
    }
    return {false, true};
}

}  // namespace kest
