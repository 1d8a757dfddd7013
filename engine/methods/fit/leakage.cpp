/*
 * Provides the constant leakage under a transient. FreeLeakage fits one parameter x[0], the
 * leakage in units of the record's smallest current, and converts it to amperes for the result.
 * FixedLeakage adds a given value, has no parameters and reports that value as its own interval.
 */
#include "engine/methods/fit/leakage.h"

#include <algorithm>
#include <cmath>

namespace kest {

FreeLeakage::FreeLeakage(const FitScale &scale)
    : unit_(scale.smallestCurrent),
      unit_A_(scale.smallestCurrent * scale.current_A), parameters_{{.name = "I_leak", .lower = 0.0}} {}

void FreeLeakage::addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                             std::size_t stride) const {
    // The current does not depend on time, so every Jacobian row gets the same derivative, scaled
    // by that point's weight.
    const double leakage = x[0] * unit_;
    for (std::size_t b = 0; b < data.size(); ++b) {
        current[b] += leakage;
        if (jacobian != nullptr)
            jacobian[b * stride] = -data.inverseSigma[b] * unit_;
    }
}

double FreeLeakage::currentAt(const double *x, double) const { return x[0] * unit_; }

bool FreeLeakage::amplitudeColumn(const FitData &data, double, double *column) const {
    // A constant current weighted by inverseSigma, so a linear solve returns the leakage in
    // current units.
    std::copy(data.inverseSigma.begin(), data.inverseSigma.end(), column);
    return true;
}

// The amplitude is in current units, so dividing by unit_ gives x[0]: with unit_ 1e-3, an
// amplitude of 0.02 gives 20.
void FreeLeakage::start(double, double amplitude, double, double *x) const { x[0] = amplitude / unit_; }

void FreeLeakage::describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const {
    result.leakage_A = x[0] * unit_A_;
    // The leakage cannot be negative, so its interval stops at 0; without a covariance both
    // bounds are unknown (NaN), not 0.
    const double low = result.leakage_A - intervals.halfWidth(0) * unit_A_;
    result.leakageLow_A = std::isnan(low) ? low : std::max(0.0, low);
    result.leakageHigh_A = result.leakage_A + intervals.halfWidth(0) * unit_A_;
}

FixedLeakage::FixedLeakage(const FitScale &scale, double leakage_A)
    : leakage_(leakage_A / scale.current_A), leakage_A_(leakage_A) {}

// x and the Jacobian are ignored, since this component owns no columns.
void FixedLeakage::addCurrent(const FitData &data, const double *, double *current, double *, std::size_t) const {
    for (std::size_t b = 0; b < data.size(); ++b)
        current[b] += leakage_;
}

double FixedLeakage::currentAt(const double *, double) const { return leakage_; }

void FixedLeakage::describe(const double *, const ParameterIntervals &, TrapFitResult &result) const {
    result.leakage_A = leakage_A_;
    result.leakageLow_A = leakage_A_;
    result.leakageHigh_A = leakage_A_;
}

}  // namespace kest
