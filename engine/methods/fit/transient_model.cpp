/*
 * Implements the seam declared in transient_model.h: confidence half-widths read from a row-major
 * covariance, the default behaviour of components that take no rate, and TransientModel, which
 * joins its components' parameter blocks (the background last) and sums their currents. The
 * constructor's offsets_ tie each entry of parts_ to its block, and every other method indexes x
 * through them. start fits the amplitudes by non-negative least squares with the rates held.
 * grownFrom and mergedFrom carry a solved parameter vector over to a model with one more component
 * or with groups of components merged into one.
 */
#include "engine/methods/fit/transient_model.h"

#include "engine/methods/fit/nnls.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <typeinfo>

namespace kest {

namespace {

// Returned by intervals without a covariance and by components that have no rate or amplitude.
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

}  // namespace

// Reads the diagonal entry of parameter offset_ + j. For example, with p = 5, offset_ = 2 and j =
// 1 it reads covariance_[3 * 5 + 3] = covariance_[18]; the inflation scales the variance, so the
// half-width grows by its square root.
double ParameterIntervals::halfWidth(std::size_t j) const {
    if (covariance_.empty())
        return kNan;
    const std::size_t i = offset_ + j;
    return quantile_ * std::sqrt(inflation_ * covariance_[i * p_ + i]);
}

// The variance of a linear combination, g^T C g over the block; it is clamped at 0 because
// rounding can leave a tiny negative sum.
double ParameterIntervals::halfWidthOf(std::span<const double> gradient) const {
    if (covariance_.empty())
        return kNan;
    double variance = 0.0;
    for (std::size_t i = 0; i < gradient.size(); ++i)
        for (std::size_t j = 0; j < gradient.size(); ++j)
            variance += gradient[i] * covariance_[(offset_ + i) * p_ + offset_ + j] * gradient[j];
    return quantile_ * std::sqrt(inflation_ * std::max(0.0, variance));
}

// The intervals are symmetric in ln and so asymmetric in the values: x[0] = ln 100 with half-width
// 0.1 gives 100, 90.48 and 110.52. A NaN half-width gives NaN bounds.
FittedTrap fittedTrap(const double *x, const ParameterIntervals &intervals, double toDensity) {
    FittedTrap trap;
    trap.rate = std::exp(x[0]);
    trap.rateLow = std::exp(x[0] - intervals.halfWidth(0));
    trap.rateHigh = std::exp(x[0] + intervals.halfWidth(0));
    trap.density = std::exp(x[1]) * toDensity;
    trap.densityLow = std::exp(x[1] - intervals.halfWidth(1)) * toDensity;
    trap.densityHigh = std::exp(x[1] + intervals.halfWidth(1)) * toDensity;
    return trap;
}

double TransientComponent::rate(const double *) const { return kNan; }

double TransientComponent::logAmplitude(const double *) const { return kNan; }

// The default passes exp(logAmplitude) as the amplitude and 0 as the largest amplitude to the
// component's own start.
void TransientComponent::startAt(double rate, double logAmplitude, double *x) const {
    start(rate, std::exp(logAmplitude), 0.0, x);
}

double TransientComponent::width(const double *) const { return 0.0; }

// The width is ignored: a component without a spread starts at the rate alone.
void TransientComponent::startWithWidth(double rate, double logAmplitude, double, double *x) const {
    startAt(rate, logAmplitude, x);
}

double TrapComponent::rate(const double *x) const { return std::exp(x[0]); }

// Writes only the first two entries of the block; any further entries keep what the caller put
// there.
void TrapComponent::startAt(double rate, double logAmplitude, double *x) const {
    x[0] = std::log(rate);
    x[1] = logAmplitude;
}

// The background is appended last, and each offset is the running size of parameters_. For
// example, components of 2 and 3 parameters over a background of 1 give offsets 0, 2, 5 and six
// parameters.
TransientModel::TransientModel(std::string name, std::vector<std::unique_ptr<TransientComponent>> components,
                               std::unique_ptr<TransientComponent> background)
    : parts_(std::move(components)), name_(std::move(name)) {
    parts_.push_back(std::move(background));
    for (const auto &part : parts_) {
        offsets_.push_back(parameters_.size());
        parameters_.insert(parameters_.end(), part->parameters().begin(), part->parameters().end());
    }
}

std::size_t TransientModel::rateCount() const {
    return static_cast<std::size_t>(
        std::count_if(parts_.begin(), parts_.end(), [](const auto &part) { return part->takesRate(); }));
}

void TransientModel::evaluate(const FitData &data, const double *x, double *current, double *jacobian) const {
    // Zeroed because every part adds into current rather than writing it.
    std::fill(current, current + data.size(), 0.0);
    const std::size_t p = parameterCount();
    // The background first: the order of the sum is the order of its rounding.
    const std::size_t background = parts_.size() - 1;
    // Each part writes its Jacobian columns at its offset within rows of stride p, the full
    // parameter count.
    parts_[background]->addCurrent(data, x + offsets_[background], current,
                                   jacobian != nullptr ? jacobian + offsets_[background] : nullptr, p);
    for (std::size_t k = 0; k < background; ++k)
        parts_[k]->addCurrent(data, x + offsets_[k], current, jacobian != nullptr ? jacobian + offsets_[k] : nullptr,
                              p);
}

double TransientModel::currentAt(const double *x, double time) const {
    const std::size_t background = parts_.size() - 1;
    // Summed in the same order as evaluate, background first.
    double sum = parts_[background]->currentAt(x + offsets_[background], time);
    for (std::size_t k = 0; k < background; ++k)
        sum += parts_[k]->currentAt(x + offsets_[k], time);
    return sum;
}

std::vector<double> TransientModel::start(const FitData &data, std::span<const double> rates) const {
    // One rate per component that takes one, NaN for the rest.
    std::vector<double> rateOf(parts_.size(), kNan);
    // Rates go to the rate-taking parts in list order; surplus rates are ignored, and parts left
    // without one keep NaN.
    for (std::size_t k = 0, r = 0; k < parts_.size() && r < rates.size(); ++k)
        if (parts_[k]->takesRate())
            rateOf[k] = rates[r++];

    // The amplitudes over the current of the parts without one, held at their start.
    std::vector<double> x(parameterCount(), 0.0);
    // One column is reserved per part, and each accepted column is written at index fitted.size(),
    // so the accepted columns stay contiguous from the front.
    ColumnMatrix a(data.size(), parts_.size());
    std::vector<std::size_t> fitted;  // the parts with an amplitude, in the order of a's columns
    for (std::size_t k = 0; k < parts_.size(); ++k)
        if (parts_[k]->amplitudeColumn(data, rateOf[k], &a(0, fitted.size())))
            fitted.push_back(k);
        else
            parts_[k]->start(rateOf[k], 0.0, 0.0, x.data() + offsets_[k]);
    // Since the fitted columns fill the front of values, trimming it to rows * cols keeps exactly
    // those columns.
    a.cols = fitted.size();
    a.values.resize(a.rows * a.cols);
    std::vector<double> held(data.size(), 0.0);
    for (std::size_t k = 0; k < parts_.size(); ++k)
        if (std::find(fitted.begin(), fitted.end(), k) == fitted.end())
            parts_[k]->addCurrent(data, x.data() + offsets_[k], held.data(), nullptr, 0);
    // Weighted by c_b, like the columns, so the non-negative least-squares solve minimises the
    // same chi-square as the fit.
    std::vector<double> rhs(data.size());
    for (std::size_t b = 0; b < data.size(); ++b)
        rhs[b] = data.inverseSigma[b] * (data.value[b] - held[b]);
    const std::vector<double> amounts = solveNnls(a, rhs).x;

    // Only rate-taking parts count; it stays 0 when none was fitted.
    double largest = 0.0;
    for (std::size_t j = 0; j < fitted.size(); ++j)
        if (parts_[fitted[j]]->takesRate())
            largest = std::max(largest, amounts[j]);
    for (std::size_t j = 0; j < fitted.size(); ++j)
        parts_[fitted[j]]->start(rateOf[fitted[j]], amounts[j], largest, x.data() + offsets_[fitted[j]]);
    return x;
}

std::vector<double> TransientModel::rates(const double *x) const {
    std::vector<double> out;
    // Listed in the same order that rateBlock's index k counts.
    for (std::size_t k = 0; k < parts_.size(); ++k)
        if (parts_[k]->takesRate())
            out.push_back(parts_[k]->rate(x + offsets_[k]));
    return out;
}

std::pair<std::size_t, std::size_t> TransientModel::rateBlock(std::size_t k) const {
    for (std::size_t part = 0; part < parts_.size(); ++part)
        if (parts_[part]->takesRate() && k-- == 0)
            return {offsets_[part], parts_[part]->parameters().size()};
    return {parameterCount(), 0};
}

std::vector<double> TransientModel::grownFrom(const TransientModel &smaller, const std::vector<double> &x,
                                              double rate) const {
    // The parts they share keep their blocks: all of smaller's components, then its background.
    const std::size_t shared = smaller.parts_.size() - 1;
    // The new component's start is taken relative to the weakest existing rate-taking component.
    double smallest = std::numeric_limits<double>::infinity();
    for (std::size_t k = 0; k < shared; ++k)
        if (smaller.parts_[k]->takesRate())
            smallest = std::min(smallest, smaller.parts_[k]->logAmplitude(x.data() + smaller.offsets_[k]));
    std::vector<double> grown(parameterCount(), 0.0);
    auto copyBlock = [&](std::size_t from, std::size_t to) {
        const std::size_t size = smaller.parts_[from]->parameters().size();
        std::copy_n(x.begin() + static_cast<std::ptrdiff_t>(smaller.offsets_[from]), size,
                    grown.begin() + static_cast<std::ptrdiff_t>(offsets_[to]));
    };
    for (std::size_t k = 0; k < shared; ++k)
        copyBlock(k, k);
    // smaller's background block moves to this model's last part, leaving index shared for the new
    // component.
    copyBlock(shared, parts_.size() - 1);
    // Subtracting ln 100 starts the new component at a hundredth of the smallest amplitude: a
    // smallest ln amplitude of 2 gives 2 - 4.605 = -2.605.
    parts_[shared]->startAt(rate, smallest - std::log(100.0), grown.data() + offsets_[shared]);
    return grown;
}

std::vector<double> TransientModel::mergedFrom(const TransientModel &other, const std::vector<double> &x,
                                               std::span<const std::vector<std::size_t>> sources) const {
    std::vector<std::size_t> rated, unrated;  // other's parts
    for (std::size_t k = 0; k < other.parts_.size(); ++k)
        (other.parts_[k]->takesRate() ? rated : unrated).push_back(k);
    std::vector<double> merged(parameterCount(), 0.0);
    // r walks sources in the order of this model's rate-taking parts, and u walks other's parts
    // without a rate.
    std::size_t r = 0, u = 0;
    for (std::size_t k = 0; k < parts_.size(); ++k) {
        const TransientComponent &part = *parts_[k];
        double *block = merged.data() + offsets_[k];
        const auto copyFrom = [&](std::size_t from) {
            const auto begin = x.begin() + static_cast<std::ptrdiff_t>(other.offsets_[from]);
            std::copy(begin, begin + static_cast<std::ptrdiff_t>(part.parameters().size()), block);
        };
        if (!part.takesRate()) {
            copyFrom(unrated.at(u++));
            continue;
        }
        const std::vector<std::size_t> &group = sources[r++];
        const TransientComponent &single = *other.parts_[rated.at(group.front())];
        // The same dynamic type guarantees the same block layout, so the block can be copied as it
        // is.
        if (group.size() == 1 && typeid(single) == typeid(part)) {
            copyFrom(rated[group.front()]);
            continue;
        }
        // The group's amount, its amount-weighted mean ln e, and the spread of ln e about it
        // (each member's own spread included), the amounts scaled by the largest so that the
        // weights cannot overflow.
        double largest = -std::numeric_limits<double>::infinity();
        for (const std::size_t i : group) {
            const std::size_t from = rated.at(i);
            largest = std::max(largest, other.parts_[from]->logAmplitude(x.data() + other.offsets_[from]));
        }
        // Worked example: two members of equal amplitude at ln e 0 and 2, without widths, give
        // amount 2, mean 1 and square 2, so variance 2 - 1 = 1 and spread 1, at ln amplitude
        // largest + ln 2.
        double amount = 0.0, mean = 0.0, square = 0.0;
        for (const std::size_t i : group) {
            const std::size_t from = rated[i];
            const double *y = x.data() + other.offsets_[from];
            const double a = std::exp(other.parts_[from]->logAmplitude(y) - largest);
            const double lnRate = std::log(other.parts_[from]->rate(y));
            const double spread = other.parts_[from]->width(y);
            amount += a;
            mean += a * lnRate;
            // Adding each member's own width squared makes this the total second moment: spread
            // within members plus spread between them.
            square += a * (lnRate * lnRate + spread * spread);
        }
        mean /= amount;
        // The clamp keeps rounding from taking a near-zero variance below 0 before the square
        // root.
        const double spread = std::sqrt(std::max(0.0, square / amount - mean * mean));
        part.startWithWidth(std::exp(mean), largest + std::log(amount), spread, block);
    }
    return merged;
}

void TransientModel::describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const {
    for (std::size_t k = 0; k < parts_.size(); ++k)
        parts_[k]->describe(x + offsets_[k], intervals.block(offsets_[k]), result);
    result.modelName = name_;
}

}  // namespace kest
