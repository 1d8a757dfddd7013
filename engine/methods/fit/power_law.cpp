#include "engine/methods/fit/power_law.h"

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

// The mean of (t / t_b)^-n over a bin with the central time moments m2..m4 about its mean
// time t_b, by the binomial series to the fourth power, and its derivative by n.
struct PowerAverage {
    double factor = 1.0;
    double byExponent = 0.0;
};

PowerAverage powerAverage(const FitData &data, std::size_t b, double n) {
    if (data.moment2.empty())
        return {};
    const double t = data.time[b];
    const double u2 = data.moment2[b] / (t * t), u3 = data.moment3[b] / (t * t * t),
                 u4 = data.moment4[b] / (t * t * t * t);
    const double a2 = n * (n + 1.0) / 2.0;
    const double a3 = a2 * (n + 2.0) / 3.0;
    const double a4 = a3 * (n + 3.0) / 4.0;
    const double da2 = (2.0 * n + 1.0) / 2.0;
    const double da3 = (3.0 * n * n + 6.0 * n + 2.0) / 6.0;
    const double da4 = (4.0 * n * n * n + 18.0 * n * n + 22.0 * n + 6.0) / 24.0;
    return {1.0 + a2 * u2 - a3 * u3 + a4 * u4, da2 * u2 - da3 * u3 + da4 * u4};
}

class PowerLaw final : public TransientComponent {
public:
    explicit PowerLaw(const FitScale &scale)
        : middleTime_(std::sqrt(scale.firstTime * scale.lastTime)), unit_A_(scale.current_A),
          smallest_(scale.smallestCurrent),
          parameters_{{"ln b", std::log(scale.smallestCurrent) - 30.0, std::log(10.0), true},
                      {"n", kLowestPowerLawExponent, kHighestPowerLawExponent, false}} {}

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }

    void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                    std::size_t stride) const override {
        const double n = x[1];
        for (std::size_t b = 0; b < data.size(); ++b) {
            const double logTime = std::log(data.time[b] / middleTime_);
            const double plain = std::exp(x[0] - n * logTime);
            const PowerAverage average = powerAverage(data, b, n);
            current[b] += plain * average.factor;
            if (jacobian != nullptr) {
                const double c = data.inverseSigma[b];
                double *row = jacobian + b * stride;
                row[0] = -c * plain * average.factor;
                row[1] = -c * plain * (average.byExponent - logTime * average.factor);
            }
        }
    }

    double currentAt(const double *x, double time) const override {
        return std::exp(x[0] - x[1] * std::log(time / middleTime_));
    }

    bool takesRate() const override { return false; }

    bool amplitudeColumn(const FitData &data, double, double *column) const override {
        for (std::size_t b = 0; b < data.size(); ++b)
            column[b] = data.inverseSigma[b] * std::pow(data.time[b] / middleTime_, -kStartingPowerLawExponent) *
                        powerAverage(data, b, kStartingPowerLawExponent).factor;
        return true;
    }

    // A power law the linear fit gave nothing starts at a hundredth of the smallest current.
    void start(double, double amplitude, double, double *x) const override {
        x[0] = std::log(std::max(amplitude, 0.01 * smallest_));
        x[1] = kStartingPowerLawExponent;
    }

    // B = b I_unit t_m^n: ln B = ln b + ln I_unit + n ln t_m, whose interval takes the
    // covariance of ln b and n.
    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const override {
        FittedPowerLaw &law = result.powerLaw;
        law.present = true;
        const double logMiddle = std::log(middleTime_);
        const double logAmplitude = x[0] + std::log(unit_A_) + x[1] * logMiddle;
        const double gradient[] = {1.0, logMiddle};
        const double amplitudeHalf = intervals.halfWidthOf(gradient);
        law.amplitude = std::exp(logAmplitude);
        law.amplitudeLow = std::exp(logAmplitude - amplitudeHalf);
        law.amplitudeHigh = std::exp(logAmplitude + amplitudeHalf);
        law.exponent = x[1];
        law.exponentLow = x[1] - intervals.halfWidth(1);
        law.exponentHigh = x[1] + intervals.halfWidth(1);
    }

private:
    double middleTime_;  // s
    double unit_A_;
    double smallest_;  // the record's smallest current, in the current unit
    std::vector<ParameterInfo> parameters_;
};

}  // namespace

std::unique_ptr<TransientComponent> makePowerLaw(const FitScale &scale) { return std::make_unique<PowerLaw>(scale); }

}  // namespace kest
