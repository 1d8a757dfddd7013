// The seam between the trap fit and the models it fits. A model is an ordered list of
// components over a background (the leakage); each component owns a block of the parameters,
// adds its current and its columns of the Jacobian at every point in one call, starts from a
// rate, and describes its part of the result. The fit (trap_fit.cpp) solves, chooses the
// number of components and reports through these types alone; discrete_traps.h holds the
// first model. docs/fit.md describes the method.
#pragma once

#include "engine/base/status.h"
#include "engine/methods/fit/transient_bins.h"
#include "engine/methods/fit/trap_fit_result.h"

#include <cstddef>
#include <limits>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace kest {

// The points or bins a model is evaluated on, in the fit's units: currents divided by a
// current unit near the largest (FitScale::current_A), so that parameters and residuals are
// numbers near one. The residual of point b is c_b (value_b - current_b) with
// c_b = inverseSigma[b], the unit over the point's standard deviation. Bins carry the central
// moments 2..4 of their times, with which a component averages its current over the bin
// (transient_bins.h); single points leave them empty.
struct FitData {
    std::vector<double> time;  // s
    std::vector<double> value;
    std::vector<double> inverseSigma;
    std::vector<double> moment2, moment3, moment4;

    std::size_t size() const { return time.size(); }
};

// The mean of e exp(-e t) over bin b as a factor on its value at the bin's time, and
// e d(factor)/de; 1 and 0 for single points.
struct DecayAverage {
    double factor = 1.0;
    double slope = 0.0;
};

inline DecayAverage decayAverage(const FitData &data, std::size_t b, double rate) {
    if (data.moment2.empty())
        return {};
    const double e2 = rate * rate;
    const double m2 = data.moment2[b], m3 = data.moment3[b], m4 = data.moment4[b];
    return {binDecayFactor(rate, m2, m3, m4), e2 * m2 - e2 * rate * m3 / 2.0 + e2 * e2 * m4 / 6.0};
}

// The record as the components see it: the unit of FitData's currents and the limits every
// component draws its bounds from.
struct FitScale {
    double current_A = 1.0;        // the current unit: the largest current of the bins
    double smallestCurrent = 1.0;  // the smallest current of the bins, in that unit
    double charge = 1.0;           // the charge the record holds, in that unit times 1 s
    // ln s^-1: two decades beyond 1/t_end and 1/t_start. Beyond them a decay changes the
    // current by a constant or not at all.
    double logRateLow = 0.0;
    double logRateHigh = 0.0;
    double firstTime = 0.0;  // s, the first and last weighted point
    double lastTime = 0.0;
    double area_mm2 = 0.0;
};

struct ParameterInfo {
    std::string name;
    double lower = -std::numeric_limits<double>::infinity();
    double upper = std::numeric_limits<double>::infinity();
    // The logarithm of a positive quantity: a model counts as resolved only when each of these
    // is known to better than a factor e^0.5 (trap_fit.cpp).
    bool logarithm = false;
    // A width that must stand out from zero: a model counts as resolved only when it lies more
    // than two standard deviations above 0.
    bool significant = false;
};

// The half-widths of the confidence intervals of a block of parameters: the quantile times
// the standard deviation, the covariance widened by `inflation`; NaN without a covariance.
class ParameterIntervals {
public:
    // `covariance`: p x p by rows, of all the parameters, or empty when it could not be computed.
    ParameterIntervals(double quantile, double inflation, std::span<const double> covariance, std::size_t p,
                       std::size_t offset = 0)
        : quantile_(quantile), inflation_(inflation), covariance_(covariance), p_(p), offset_(offset) {}

    // Of parameter j of the block.
    double halfWidth(std::size_t j) const;
    // Of the sum of gradient[j] times parameter j of the block.
    double halfWidthOf(std::span<const double> gradient) const;
    double quantile() const { return quantile_; }
    // The same for the block that starts at parameter `offset` of this one.
    ParameterIntervals block(std::size_t offset) const {
        return {quantile_, inflation_, covariance_, p_, offset_ + offset};
    }

private:
    double quantile_;
    double inflation_;
    std::span<const double> covariance_;
    std::size_t p_;
    std::size_t offset_;
};

// A trap of the result from a block that starts with ln e_t and ln of an amount, the amount
// times `toDensity` its density in cm^-2, with both intervals.
FittedTrap fittedTrap(const double *x, const ParameterIntervals &intervals, double toDensity);

class TransientComponent {
public:
    virtual ~TransientComponent() = default;

    // Its block of parameters, in order, with their bounds for this record.
    virtual const std::vector<ParameterInfo> &parameters() const = 0;

    // Adds its current at every point to current[b] and, when `jacobian` is not null, writes
    // the derivatives of the residuals by its parameters, -c_b d(current_b)/dx_j, to
    // jacobian[b * stride + j]. x and jacobian start at its block.
    virtual void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                            std::size_t stride) const = 0;
    // Its current at one time, in the fit's unit, without bin averaging.
    virtual double currentAt(const double *x, double time) const = 0;

    // Starting values. A component that takes a rate is one of those whose number the fit
    // chooses; it starts from one of the fit's starting rates (NaN for the others).
    virtual bool takesRate() const = 0;
    // c_b times its current per unit of amplitude at every point, started at `rate`; false
    // when it has no amplitude, and so is held at its start while the others are fitted.
    virtual bool amplitudeColumn(const FitData &data, double rate, double *column) const = 0;
    // Its block from the amplitude the linear fit gave it (0 without one), and the largest
    // amplitude of the components that take a rate.
    virtual void start(double rate, double amplitude, double largestAmplitude, double *x) const = 0;
    // The rate and ln amplitude of a component that takes a rate (NaN for the others), and its
    // block at a given rate and ln amplitude, for a component added to a fit that has them.
    virtual double rate(const double *x) const;
    virtual double logAmplitude(const double *x) const;
    virtual void startAt(double rate, double logAmplitude, double *x) const;
    // The spread of ln e of a component that takes a rate (0 for a single rate), and its block
    // for a spread of rates: one that has no spread starts at the rate alone.
    virtual double width(const double *x) const;
    virtual void startWithWidth(double rate, double logAmplitude, double width, double *x) const;

    // Its part of the result, in physical units with intervals.
    virtual void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const = 0;
};

// A trap among the components: its block starts with ln e_t and ln of its amount, and it
// takes one of the fit's starting rates.
class TrapComponent : public TransientComponent {
public:
    bool takesRate() const override { return true; }
    double rate(const double *x) const override;
    double logAmplitude(const double *x) const override { return x[1]; }
    void startAt(double rate, double logAmplitude, double *x) const override;
};

// Components in order over a background, the one object a fit evaluates. The current starts
// from the background's and each component adds its own; the parameters are the components'
// blocks in order, then the background's.
class TransientModel {
public:
    TransientModel() = default;
    TransientModel(std::string name, std::vector<std::unique_ptr<TransientComponent>> components,
                   std::unique_ptr<TransientComponent> background);

    // What the result calls it, e.g. "2 discrete traps over a leakage".
    const std::string &name() const { return name_; }
    std::size_t parameterCount() const { return parameters_.size(); }
    const std::vector<ParameterInfo> &parameters() const { return parameters_; }
    // The components that take a rate: the number the fit chooses.
    std::size_t rateCount() const;

    // The current at every point into current (data.size()) and, when not null, the Jacobian
    // of the residuals (data.size() x parameterCount(), by rows).
    void evaluate(const FitData &data, const double *x, double *current, double *jacobian) const;
    // The current at one time, in the fit's unit, without bin averaging.
    double currentAt(const double *x, double time) const;

    // Starting parameters for one rate per component that takes one: the amplitudes that fit
    // best with the rates held, by non-negative least squares.
    std::vector<double> start(const FitData &data, std::span<const double> rates) const;
    // The rates of the components that take one.
    std::vector<double> rates(const double *x) const;
    // The block of the k-th component that takes a rate: its first parameter and their count.
    std::pair<std::size_t, std::size_t> rateBlock(std::size_t k) const;
    // This model, `smaller` with one more component at the end of its list, started from
    // smaller's parameters x with the new component at `rate`, a hundred times smaller than the
    // smallest there.
    std::vector<double> grownFrom(const TransientModel &smaller, const std::vector<double> &x, double rate) const;
    // This model started from `other`'s parameters x, where this model's k-th component that
    // takes a rate stands for the group sources[k] of other's (indexes among other's
    // components that take a rate): a group of one of the same kind keeps its block, any other
    // starts at the group's amount-weighted mean ln e with its whole amount and the spread of
    // its rates. The parts without a rate are other's, in order; both models must have the
    // same number of them, of the same kinds.
    std::vector<double> mergedFrom(const TransientModel &other, const std::vector<double> &x,
                                   std::span<const std::vector<std::size_t>> sources) const;

    // The components' and the background's parts of the result, and its name.
    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const;

private:
    // Every component, the background last, each with the offset of its block.
    std::vector<std::unique_ptr<TransientComponent>> parts_;
    std::vector<std::size_t> offsets_;
    std::vector<ParameterInfo> parameters_;
    std::string name_;
};

// What a model of a family is made of: its components that take a rate, in order, each of
// the family's plain kind or broadened, and whether the family's extra term (a power-law
// current) joins the background.
struct ModelShape {
    std::vector<bool> broadened;
    bool powerLaw = false;

    static ModelShape plain(int components, bool powerLaw = false) {
        return {std::vector<bool>(static_cast<std::size_t>(components), false), powerLaw};
    }
    int components() const { return static_cast<int>(broadened.size()); }
    bool operator==(const ModelShape &) const = default;
};

// Which of its components the choice may broaden.
enum class Broadening {
    None,  // none: the plain kind only
    Some,  // any of them, each on its own merits
    All,   // every one
};

// The models that a fit chooses among. The model of K + 1 components is the model of K with
// one more component at the end of its list (TransientModel::grownFrom).
class TransientModelFamily {
public:
    virtual ~TransientModelFamily() = default;

    virtual std::size_t parameterCount(const ModelShape &shape) const = 0;
    // The model of a shape for a record of this scale. A family that gives one of no
    // component, the background alone, lets a fit with the number free answer that the record
    // holds no transient; one that fails for it is fitted with at least one component.
    virtual Status model(const ModelShape &shape, const FitScale &scale, TransientModel &model) const = 0;
    // The warning when a free choice took the largest number tried: kMaximumFittedTraps
    // (trap_fit.h), or fewer when the points allow no more.
    virtual std::string limitWarning(int largest, bool limitedByThePoints) const = 0;

    // The shapes beyond the plain ones the choice may try: by default none.
    virtual Broadening broadening() const { return Broadening::None; }
    // With the extra term, without it, or both (tried in this order).
    virtual std::vector<bool> powerLawChoices() const { return {false}; }
};


}  // namespace kest
