/*
 * Discrete traps over a leakage. Each DiscreteTrap adds n e exp(-e t) to the model from its
 * parameters x[0] = ln e and x[1] = ln n, along with its Jacobian, its column for a linear
 * amplitude solve, its starting point and its reported density. DiscreteTrapModels builds a
 * TransientModel of a given number of such traps over a FreeLeakage, and names it for the user.
 */
#include "engine/methods/fit/discrete_traps.h"

#include "engine/methods/fit/leakage.h"
#include "engine/model/physics.h"

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

class DiscreteTrap final : public TrapComponent {
public:
    // Rates within the record's limits; amounts within wide limits around the charge the
    // record holds, which only keeps a vanishing trap from running away.
    explicit DiscreteTrap(const FitScale &scale)
        : logAmountHigh_(std::log(scale.charge) + 10.0),
          toDensity_(scale.current_A / chargePerDensity_C(scale.area_mm2)),
          chargePerDensity_C_(chargePerDensity_C(scale.area_mm2)),
          parameters_{{"ln e_t", scale.logRateLow, scale.logRateHigh, true},
                      {"ln n_t", std::log(scale.charge) - 40.0, logAmountHigh_, true}} {}

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }

    // The exponentials are the whole cost of a fit: one per point.
    void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                    std::size_t stride) const override {
        const double rate = std::exp(x[0]);
        // The Jacobian rows hold minus the derivatives weighted by inverseSigma. d/d ln n of the
        // term is the term itself, and d/d ln e is term (1 - e t) from the exponentials plus the
        // decay average's slope. For e = 2 and t = 0.5, e t = 1, so only the slope is left.
        for (std::size_t b = 0; b < data.size(); ++b) {
            const double et = rate * data.time[b];
            const DecayAverage d = decayAverage(data, b, rate);
            const double term = std::exp(x[1] + x[0] - et);
            current[b] += term * d.factor;
            if (jacobian != nullptr) {
                const double c = data.inverseSigma[b];
                double *row = jacobian + b * stride;
                row[0] = -c * term * (d.factor * (1.0 - et) + d.slope);
                row[1] = -c * term * d.factor;
            }
        }
    }

    // This is the bare exponential, without the decay average that addCurrent applies per point.
    double currentAt(const double *x, double time) const override {
        const double rate = std::exp(x[0]);
        return std::exp(x[1]) * rate * std::exp(-rate * time);
    }

    // The column holds the weighted current of a unit amount at this rate, so a linear solve gives
    // the amount n directly.
    bool amplitudeColumn(const FitData &data, double rate, double *column) const override {
        for (std::size_t b = 0; b < data.size(); ++b)
            column[b] =
                data.inverseSigma[b] * rate * std::exp(-rate * data.time[b]) * decayAverage(data, b, rate).factor;
        return true;
    }

    // An amount that came out zero starts small instead, so that its logarithm exists.
    void start(double rate, double amplitude, double largestAmplitude, double *x) const override {
        // For a largest amplitude of 5 the floor is 0.005. With no positive amplitude at all it is
        // e^-20 of the upper limit, that is e^-10 times the charge.
        const double smallest = largestAmplitude > 0.0 ? 1e-3 * largestAmplitude : std::exp(logAmountHigh_ - 20.0);
        startAt(rate, std::log(std::max(amplitude, smallest)), x);
    }

    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const override {
        result.traps.push_back(fittedTrap(x, intervals, toDensity_));
        result.chargeFitted_C += chargePerDensity_C_ * result.traps.back().density;
    }

private:
    double logAmountHigh_;
    double toDensity_;  // cm^-2 per amount
    double chargePerDensity_C_;
    std::vector<ParameterInfo> parameters_;
};

}  // namespace

// Two parameters per trap plus the leakage's one: 3 traps give 7.
std::size_t DiscreteTrapModels::parameterCount(int traps) const { return 2 * static_cast<std::size_t>(traps) + 1; }

Status DiscreteTrapModels::model(int traps, const FitScale &scale, TransientModel &model) const {
    if (traps < 0)
        return Status::failure("A model cannot have fewer than no trap");
    std::vector<std::unique_ptr<TransientComponent>> components;
    for (int i = 0; i < traps; ++i)
        components.push_back(std::make_unique<DiscreteTrap>(scale));
    const std::string name = traps == 0 ? std::string("a leakage alone, no trap")
                                        : std::to_string(traps) + (traps == 1 ? " discrete trap" : " discrete traps") +
                                              " over a leakage";
    // The leakage always comes last, after the traps.
    model = TransientModel(name, std::move(components), std::make_unique<FreeLeakage>(scale));
    return Status::success();
}

std::string DiscreteTrapModels::limitWarning(int largest, bool limitedByThePoints) const {
    return "The number of traps reached its upper limit of " + std::to_string(largest) +
           (limitedByThePoints ? std::string(" (as many as the points allow)") : std::string()) +
           ": the transient may hold more traps, or a spread of rates that discrete traps do not describe.";
}

const TransientModelFamily &defaultTransientModels() {
    // It is built once, on first use, and shared by every caller.
    static const DiscreteTrapModels models;
    return models;
}

}  // namespace kest
