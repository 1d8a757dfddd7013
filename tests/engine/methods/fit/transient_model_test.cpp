// The seam between the fit and its models: the fit drives a model it has never heard of
// through the interface alone, every model's Jacobian is the derivative of its residuals,
// and the discrete traps start where the data put them.
#include "engine/methods/fit/trap_models.h"
#include "engine/methods/fit/transient_model.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/physics.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

using namespace kest;

namespace {

// A exp(-e t) with the parameters ln e and ln A (A in the fit's unit), unlike a trap's
// current, which carries the rate as a factor.
class PlainExponential final : public TrapComponent {
public:
    explicit PlainExponential(const FitScale &scale)
        : unit_A_(scale.current_A), chargePerDensity_C_(chargePerDensity_C(scale.area_mm2)),
          parameters_{{"ln e", scale.logRateLow, scale.logRateHigh, true}, {"ln A", -60.0, 10.0, true}} {}

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }
    void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                    std::size_t stride) const override {
        const double rate = std::exp(x[0]);
        for (std::size_t b = 0; b < data.size(); ++b) {
            const double term = std::exp(x[1] - rate * data.time[b]);
            current[b] += term;
            if (jacobian != nullptr) {
                jacobian[b * stride] = data.inverseSigma[b] * term * rate * data.time[b];
                jacobian[b * stride + 1] = -data.inverseSigma[b] * term;
            }
        }
    }
    double currentAt(const double *x, double time) const override { return std::exp(x[1] - std::exp(x[0]) * time); }
    bool amplitudeColumn(const FitData &data, double rate, double *column) const override {
        for (std::size_t b = 0; b < data.size(); ++b)
            column[b] = data.inverseSigma[b] * std::exp(-rate * data.time[b]);
        return true;
    }
    void start(double rate, double amplitude, double largestAmplitude, double *x) const override {
        startAt(rate, std::log(std::max(amplitude, 1e-3 * largestAmplitude + 1e-30)), x);
    }
    // A exp(-e t) is the current of a trap of N = A / (q A e).
    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const override {
        result.traps.push_back(fittedTrap(x, intervals, unit_A_ / (chargePerDensity_C_ * std::exp(x[0]))));
        result.chargeFitted_C += chargePerDensity_C_ * result.traps.back().density;
    }

private:
    double unit_A_;
    double chargePerDensity_C_;
    std::vector<ParameterInfo> parameters_;
};

// A constant current known beforehand: no parameters, held while the rest is fitted.
class GivenConstant final : public TransientComponent {
public:
    GivenConstant(const FitScale &scale, double current_A) : unit_A_(scale.current_A), current_A_(current_A) {}

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }
    void addCurrent(const FitData &data, const double *, double *current, double *, std::size_t) const override {
        for (std::size_t b = 0; b < data.size(); ++b)
            current[b] += current_A_ / unit_A_;
    }
    double currentAt(const double *, double) const override { return current_A_ / unit_A_; }
    bool takesRate() const override { return false; }
    bool amplitudeColumn(const FitData &, double, double *) const override { return false; }
    void start(double, double, double, double *) const override {}
    void describe(const double *, const ParameterIntervals &, TrapFitResult &result) const override {
        result.leakage_A = current_A_;
    }

private:
    double unit_A_;
    double current_A_;
    std::vector<ParameterInfo> parameters_;
};

class PlainExponentials final : public TransientModelFamily {
public:
    explicit PlainExponentials(double constant_A) : constant_A_(constant_A) {}

    std::size_t parameterCount(const ModelShape &shape) const override {
        return 2 * static_cast<std::size_t>(shape.components());
    }
    Status model(const ModelShape &shape, const FitScale &scale, TransientModel &model) const override {
        const int components = shape.components();
        std::vector<std::unique_ptr<TransientComponent>> parts;
        for (int i = 0; i < components; ++i)
            parts.push_back(std::make_unique<PlainExponential>(scale));
        model = TransientModel(std::to_string(components) +
                                   (components == 1 ? " plain exponential" : " plain exponentials"),
                               std::move(parts), std::make_unique<GivenConstant>(scale, constant_A_));
        return Status::success();
    }
    std::string limitWarning(int, bool) const override { return "limit"; }

private:
    double constant_A_;
};

// 1 ms to 1000 s, 30 points a decade.
TransientPoints pointsOf(double (*current)(double), double noise, std::uint64_t seed) {
    NormalGenerator gauss(seed);
    TransientPoints points;
    points.area_mm2 = 1.0;
    for (int k = 0; k <= 180; ++k) {
        const double t = 1e-3 * std::pow(10.0, k / 30.0);
        points.time.push_back(t);
        points.current.push_back(current(t) * (1.0 + noise * gauss.next()));
        points.weight.push_back(1.0);
    }
    return points;
}

double plainDecay(double t) { return 2e-11 * std::exp(-0.5 * t) + 1e-13; }

TEST(TransientModel, TheFitDrivesAModelThroughTheInterfaceAlone) {
    TrapFitOptions options;
    options.models = std::make_shared<PlainExponentials>(1e-13);
    TrapFitResult result;
    const Status status = fitTraps(pointsOf(plainDecay, 0.01, 3), options, result);
    ASSERT_TRUE(status) << status.message;
    EXPECT_EQ(result.modelName, "1 plain exponential");
    ASSERT_EQ(result.traps.size(), 1u);
    const FittedTrap &fitted = result.traps[0];
    EXPECT_NEAR(fitted.rate, 0.5, 0.005);
    EXPECT_NEAR(fitted.density * chargePerDensity_C(1.0) * fitted.rate, 2e-11, 0.02e-11);
    EXPECT_LT(fitted.rateLow, fitted.rate);
    EXPECT_GT(fitted.rateHigh, fitted.rate);
    // The constant is the model's own, held as given; the parameters are 2 per component.
    EXPECT_EQ(result.leakage_A, 1e-13);
    EXPECT_EQ(result.degreesOfFreedom, 181u - 2u);
    EXPECT_NEAR(result.reducedChiSquare, 1.0, 0.3);
    // A second exponential was tried and refused.
    ASSERT_GE(result.criterion.size(), 2u);
    EXPECT_LT(result.criterion[0], result.criterion[1]);
    EXPECT_TRUE(result.warnings.empty()) << result.warnings.front();
}

TEST(TransientModel, StartsOverTheCurrentOfThePartsHeldAsGiven) {
    // Exact currents: the amplitude at the true rate is the true one only with the given
    // constant taken off first.
    const TransientPoints points = pointsOf(plainDecay, 0.0, 1);
    FitScale scale;
    scale.current_A = 1e-11;
    scale.logRateLow = -20.0;
    scale.logRateHigh = 20.0;
    TransientModel model;
    ASSERT_TRUE(PlainExponentials(1e-13).model(ModelShape::plain(1), scale, model));
    FitData data;
    for (std::size_t j = 0; j < points.time.size(); ++j) {
        data.time.push_back(points.time[j]);
        data.value.push_back(points.current[j] / scale.current_A);
        data.inverseSigma.push_back(1.0 / data.value.back());
    }
    const std::vector<double> x = model.start(data, std::vector<double>{0.5});
    EXPECT_NEAR(std::exp(x[1]) * scale.current_A, 2e-11, 1e-9 * 2e-11);
}

// Each column of the Jacobian against central differences of the residuals c (y - m), and
// the current at one time against the evaluation over single points.
void expectJacobianMatchesDifferences(const TransientModel &model, const FitData &data, std::vector<double> x,
                                      const std::string &where) {
    const std::size_t n = data.size(), p = model.parameterCount();
    std::vector<double> current(n), jacobian(n * p), plus(n), minus(n);
    model.evaluate(data, x.data(), current.data(), jacobian.data());
    for (std::size_t j = 0; j < p; ++j) {
        const double h = 1e-6 * std::max(1.0, std::abs(x[j]));
        const double keep = x[j];
        x[j] = keep + h;
        model.evaluate(data, x.data(), plus.data(), nullptr);
        x[j] = keep - h;
        model.evaluate(data, x.data(), minus.data(), nullptr);
        x[j] = keep;
        double norm = 0.0, error = 0.0;
        for (std::size_t b = 0; b < n; ++b) {
            const double difference = -data.inverseSigma[b] * (plus[b] - minus[b]) / (2.0 * h);
            norm = std::max(norm, std::abs(difference));
            error = std::max(error, std::abs(jacobian[b * p + j] - difference));
        }
        EXPECT_LE(error, 1e-6 * norm) << where << ", parameter " << model.parameters()[j].name;
    }
    if (data.moment2.empty()) {
        for (std::size_t b = 0; b < n; b += 17)
            EXPECT_NEAR(model.currentAt(x.data(), data.time[b]), current[b], 1e-13 * std::abs(current[b])) << where;
    }
}

// The record of the synthetic traps in the fit's units, as points or in bins.
FitData fitDataOf(const TransientPoints &points, bool inBins) {
    const TransientBins bins = binTransientPoints(points);
    FitData data;
    for (std::size_t b = 0; b < bins.time.size(); ++b) {
        data.time.push_back(bins.time[b]);
        data.value.push_back(bins.current[b] * bins.currentUnit_A / 1e-11);  // the bins keep their own unit
        data.inverseSigma.push_back(1.0 / (0.01 * data.value.back()));
        if (inBins) {
            data.moment2.push_back(bins.moment2[b]);
            data.moment3.push_back(bins.moment3[b]);
            data.moment4.push_back(bins.moment4[b]);
        }
    }
    return data;
}

FitScale scaleOf(const TransientPoints &points) {
    FitScale scale;
    scale.current_A = 1e-11;
    scale.smallestCurrent = 1e-13 / 1e-11;
    scale.charge = 1.0;
    scale.logRateLow = std::log(0.01 / points.time.back());
    scale.logRateHigh = std::log(100.0 / points.time.front());
    scale.firstTime = points.time.front();
    scale.lastTime = points.time.back();
    scale.area_mm2 = points.area_mm2;
    return scale;
}

// The exact current of two traps over 0.1 pA, 1 ms to 1000 s.
TransientPoints exactTwoTraps(int pointsPerDecade) {
    SyntheticTransient shape;
    shape.traps = {{0.05, 1e12}, {3.0, 3e11}};
    shape.relativeNoise = 0.0;
    shape.pointsPerDecade = pointsPerDecade;
    return makeSyntheticTransient(shape);
}

TEST(TransientModel, EveryModelsJacobianIsTheDerivativeOfItsResiduals) {
    const TransientPoints points = exactTwoTraps(3000);
    const FitScale scale = scaleOf(points);
    TransientModel traps, plain;
    ASSERT_TRUE(TrapModels({}).model(ModelShape::plain(2), scale, traps));
    ASSERT_TRUE(PlainExponentials(1e-13).model(ModelShape::plain(2), scale, plain));
    const std::vector<double> trapsAt = {std::log(0.05), std::log(1.6), std::log(3.0), std::log(0.5), 1.2};
    const std::vector<double> plainAt = {std::log(0.05), std::log(0.08), std::log(3.0), std::log(1.5)};
    for (const bool inBins : {false, true}) {
        const FitData data = fitDataOf(points, inBins);
        ASSERT_LT(data.size(), points.time.size());
        const std::string where = inBins ? "bins" : "bin times as points";
        expectJacobianMatchesDifferences(traps, data, trapsAt, "discrete traps, " + where);
        expectJacobianMatchesDifferences(plain, data, plainAt, "plain exponentials, " + where);
    }

    // A power law, a discrete and a broadened trap over a given leakage, the broadened trap at
    // widths of each quadrature rule and of both blends between them.
    TransientModel mixed;
    ASSERT_TRUE(TrapModels(TrapModelChoice::Auto, PowerLawChoice::Auto, {true, 1e-13})
                    .model({{false, true}, true}, scale, mixed));
    EXPECT_EQ(mixed.name(), "1 discrete trap and 1 broadened trap and a power law over a given leakage of 1E-13 A");
    ASSERT_EQ(mixed.parameterCount(), 7u);
    for (const double width : {0.3, 0.55, 0.9, 1.3, 2.5}) {
        const std::vector<double> at = {std::log(0.2), 0.7, std::log(3.0), std::log(0.5), std::log(0.05), 1.0, width};
        for (const bool inBins : {false, true})
            expectJacobianMatchesDifferences(mixed, fitDataOf(points, inBins), at,
                                             "mixed at s = " + std::to_string(width) + (inBins ? ", bins" : ""));
    }
}

TEST(DiscreteTraps, StartFromTheDataAndGrowBySmallTraps) {
    // Exact currents: the amounts that fit best at the true rates are the true ones.
    const TransientPoints points = exactTwoTraps(30);
    const FitScale scale = scaleOf(points);
    const FitData data = fitDataOf(points, false);
    TransientModel one, two;
    ASSERT_TRUE(TrapModels({}).model(ModelShape::plain(1), scale, one));
    ASSERT_TRUE(TrapModels({}).model(ModelShape::plain(2), scale, two));
    EXPECT_EQ(two.name(), "2 discrete traps over a leakage");
    EXPECT_EQ(two.parameterCount(), 5u);
    EXPECT_EQ(two.rateCount(), 2u);

    const std::vector<double> x = two.start(data, std::vector<double>{0.05, 3.0});
    const double amountPerDensity = 1.6021e-19 * 0.01 / scale.current_A;
    EXPECT_NEAR(x[0], std::log(0.05), 1e-15);
    EXPECT_NEAR(std::exp(x[1]) / amountPerDensity, 1e12, 1e-6 * 1e12);
    EXPECT_NEAR(std::exp(x[3]) / amountPerDensity, 3e11, 1e-6 * 3e11);
    EXPECT_NEAR(x[4] * scale.smallestCurrent * scale.current_A, 1e-13, 1e-6 * 1e-13);
    EXPECT_EQ(two.rates(x.data()), (std::vector<double>{std::exp(x[0]), std::exp(x[2])}));

    // One trap grown by a second at 3 s^-1: the first and the leakage as they were, the new
    // one a hundred times smaller.
    const std::vector<double> single = {std::log(0.05), -2.0, 0.7};
    const std::vector<double> grown = two.grownFrom(one, single, 3.0);
    EXPECT_EQ(grown, (std::vector<double>{std::log(0.05), -2.0, std::log(3.0), -2.0 - std::log(100.0), 0.7}));
}

}  // namespace
