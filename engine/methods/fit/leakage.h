// The leakage current under a transient: a constant I_leak >= 0 that every model's current
// starts from (transient_model.h), free to be fitted or held at a given value.
#pragma once

#include "engine/methods/fit/transient_model.h"

namespace kest {

// One parameter, I_leak in units of the record's smallest current, so that its column of the
// Jacobian is as large as the decays' and the covariance is not lost to the spread of scales.
class FreeLeakage final : public TransientComponent {
public:
    explicit FreeLeakage(const FitScale &scale);

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }
    void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                    std::size_t stride) const override;
    double currentAt(const double *x, double time) const override;
    bool takesRate() const override { return false; }
    bool amplitudeColumn(const FitData &data, double rate, double *column) const override;
    void start(double rate, double amplitude, double largestAmplitude, double *x) const override;
    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const override;

private:
    double unit_;    // in units of the current unit
    double unit_A_;  // A
    std::vector<ParameterInfo> parameters_;
};

// A leakage known beforehand (0, say): no parameters, held while the rest is fitted; its
// interval is the value itself.
class FixedLeakage final : public TransientComponent {
public:
    FixedLeakage(const FitScale &scale, double leakage_A);

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }
    void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                    std::size_t stride) const override;
    double currentAt(const double *x, double time) const override;
    bool takesRate() const override { return false; }
    bool amplitudeColumn(const FitData &, double, double *) const override { return false; }
    void start(double, double, double, double *) const override {}
    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const override;

private:
    double leakage_;  // in units of the current unit
    double leakage_A_;
    std::vector<ParameterInfo> parameters_;
};

}  // namespace kest
