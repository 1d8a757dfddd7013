// The models beside discrete traps: the broadened trap's quadrature against a fine integral,
// and the model choice on transients that hold a spread of rates, a power-law current, a
// component slower than the record or a leakage held at a given value.
#include "engine/methods/fit/broadened_traps.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/physics.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace kest;

namespace {

bool hasWarning(const TrapFitResult &result, const std::string &part) {
    return std::any_of(result.warnings.begin(), result.warnings.end(),
                       [&](const std::string &w) { return w.find(part) != std::string::npos; });
}

TrapFitResult fitted(const SyntheticTransient &shape, const TrapFitOptions &options = {}) {
    TrapFitResult result;
    const Status status = fitTraps(makeSyntheticTransient(shape), options, result);
    EXPECT_TRUE(status) << status.message;
    return result;
}

// The quadrature of every width it serves, the blends between rules included, against the
// generator's fine trapezoid rule in ln e: the error relative to the largest current per
// decade of time (t I(t)), the scale on which a fit sees the trap.
TEST(BroadenedTraps, QuadratureMatchesAFineIntegral) {
    const struct {
        double width, tolerance;
    } cases[] = {{0.02, 3e-6}, {0.3, 3e-6}, {0.55, 3e-6}, {1.0, 3e-6}, {1.3, 3e-6}, {2.0, 2e-5}, {3.0, 2e-5}};
    for (const auto &c : cases) {
        SyntheticTransient shape;
        shape.traps = {{1.0, 1.0, c.width}};
        shape.leakage_A = 0.0;
        const double qa = kElementaryCharge_C * shape.area_mm2 * kAreaFactor_cm2PerMm2;
        double largest = 0.0, error = 0.0;
        for (double logTime = -6.0; logTime <= 6.0; logTime += 0.05) {
            const double t = std::pow(10.0, logTime);
            const double exact = syntheticCurrent(shape, t) / qa;
            largest = std::max(largest, t * exact);
            error = std::max(error, t * std::abs(lognormalDecay(1.0, c.width, t) - exact));
        }
        EXPECT_LE(error, c.tolerance * largest) << "s = " << c.width;
    }
}

// sigma_E = k T s: 0.05 eV at 300 K is s = 1.934.
TEST(BroadenedTraps, EnergyWidthIsBoltzmannTimesTemperatureTimesWidth) {
    EXPECT_NEAR(energyWidth_eV(0.05 / (kBoltzmann_eVPerK * 300.0), 300.0), 0.05, 1e-15);
}

// What each kind of transient is chosen as, and how well its parts come out.
TEST(ModelChoice, TellsSpreadsPowerLawsAndDiscreteTrapsApart) {
    const double kT = kBoltzmann_eVPerK * 300.0;
    {
        // A Gaussian spread of energies of 0.05 eV: one broadened trap.
        SyntheticTransient shape;
        shape.traps = {{0.3, 2e12, 0.05 / kT}};
        shape.seed = 31;
        const TrapFitResult result = fitted(shape);
        ASSERT_EQ(result.traps.size(), 1u) << result.modelName;
        const FittedTrap &trap = result.traps[0];
        EXPECT_TRUE(trap.broadened);
        EXPECT_NEAR(trap.density, 2e12, 0.05 * 2e12);
        EXPECT_NEAR(trap.rate, 0.3, 0.1 * 0.3);
        EXPECT_NEAR(trap.width, 0.05 / kT, 0.15 * 0.05 / kT);
        EXPECT_LT(trap.widthLow, trap.width);
        EXPECT_GT(trap.widthHigh, trap.width);
        EXPECT_FALSE(result.powerLaw.present);
    }
    {
        // A power-law current beside one trap: no false trap, the trap and n as they are.
        SyntheticTransient shape;
        shape.traps = {{0.1, 1e12}};
        shape.powerLaw = {1e-11, 0.8};
        shape.seed = 32;
        const TrapFitResult result = fitted(shape);
        ASSERT_EQ(result.traps.size(), 1u) << result.modelName;
        EXPECT_TRUE(result.edges.empty());
        EXPECT_FALSE(result.traps[0].broadened);
        EXPECT_NEAR(result.traps[0].rate, 0.1, 0.03 * 0.1);
        EXPECT_NEAR(result.traps[0].density, 1e12, 0.05 * 1e12);
        ASSERT_TRUE(result.powerLaw.present);
        EXPECT_NEAR(result.powerLaw.exponent, 0.8, 0.05);
        EXPECT_LT(result.powerLaw.exponentLow, 0.8);
        EXPECT_GT(result.powerLaw.exponentHigh, 0.8);
        EXPECT_NEAR(std::log(result.powerLaw.amplitude / 1e-11), 0.0, 0.2);
    }
    {
        // Two discrete traps a decade apart stay discrete, with neither spread nor power law.
        SyntheticTransient shape;
        shape.traps = {{1.0, 1e12}, {0.1, 1e12}};
        shape.seed = 33;
        const TrapFitResult result = fitted(shape);
        ASSERT_EQ(result.traps.size(), 2u) << result.modelName;
        EXPECT_EQ(result.modelName, "2 discrete traps over a leakage");
        EXPECT_FALSE(result.powerLaw.present);
        // The table holds every candidate, the chosen one once and at delta-BIC >= its own.
        ASSERT_GE(result.candidates.size(), 4u);
        EXPECT_EQ(std::count_if(result.candidates.begin(), result.candidates.end(),
                                [](const ModelCandidate &c) { return c.chosen; }),
                  1);
        for (const ModelCandidate &c : result.candidates)
            EXPECT_GE(c.deltaCriterion, 0.0) << c.name;
    }
}

// A component slower than the record is a baseline, apart from the traps: the trap that
// finished is measured as well as alone.
TEST(ModelChoice, ReportsAComponentSlowerThanTheRecordAsABaseline) {
    SyntheticTransient shape;
    shape.traps = {{1.0, 1e12}, {0.05 / 1000.0, 2e12}};
    shape.seed = 34;
    const TrapFitResult result = fitted(shape);
    ASSERT_EQ(result.traps.size(), 1u) << result.modelName;
    EXPECT_NEAR(result.traps[0].rate, 1.0, 0.03);
    EXPECT_NEAR(result.traps[0].density, 1e12, 0.05e12);
    ASSERT_EQ(result.edges.size(), 1u);
    EXPECT_EQ(result.edges[0].kind, EdgeKind::Baseline);
    EXPECT_LT(result.edges[0].trap.rate * 1000.0, kBaselineRateTime);
    // Its charge is still the model's: it counts in the charge of the fit.
    EXPECT_GT(result.chargeFitted_C, 1.5 * 1e12 * kElementaryCharge_C * kAreaFactor_cm2PerMm2);
}

// A record cut while its slow trap still emits: both traps, the slow one warned, rather
// than one trap over a leakage that misses the transient by many sigma.
TEST(ModelChoice, KeepsAPoorlyDeterminedTrapRatherThanAStructuredFit) {
    SyntheticTransient shape;
    shape.traps = {{1.0, 1e12}, {0.01, 2e12}};
    shape.relativeNoise = 0.002;
    shape.end_s = 21.55;
    shape.seed = 35;
    const TrapFitResult result = fitted(shape);
    ASSERT_EQ(result.traps.size(), 2u) << result.modelName;
    EXPECT_LT(result.reducedChiSquare, 1.5);
    EXPECT_NEAR(result.traps[0].rate, 1.0, 0.03);
    EXPECT_TRUE(hasWarning(result, "Trap 2 (e_t = "));
    EXPECT_TRUE(hasWarning(result, "is not resolved by the record") ||
                hasWarning(result, "has not finished emitting"));
    EXPECT_FALSE(hasWarning(result, "The residuals have structure"));
}

// The options narrow the candidates; a leakage held at a value stays at it, interval and all.
TEST(ModelChoice, HonoursTheModelPowerLawAndLeakageOptions) {
    SyntheticTransient shape;
    shape.traps = {{0.3, 2e12}};
    shape.leakage_A = 0.0;
    shape.seed = 36;
    TrapFitOptions options;
    options.model = TrapModelChoice::Discrete;
    options.powerLaw = PowerLawChoice::Off;
    options.leakage = {true, 0.0};
    const TrapFitResult plain = fitted(shape, options);
    for (const ModelCandidate &c : plain.candidates)
        EXPECT_EQ(c.name.find("broadened"), std::string::npos) << c.name;
    EXPECT_EQ(plain.leakage_A, 0.0);
    EXPECT_EQ(plain.leakageLow_A, 0.0);
    EXPECT_EQ(plain.leakageHigh_A, 0.0);
    ASSERT_EQ(plain.traps.size(), 1u);
    EXPECT_NEAR(plain.traps[0].density, 2e12, 0.05 * 2e12);

    options.model = TrapModelChoice::Broadened;
    options.powerLaw = PowerLawChoice::On;
    options.leakage = {true, 1e-14};
    const TrapFitResult broadened = fitted(shape, options);
    ASSERT_FALSE(broadened.candidates.empty());
    for (const ModelCandidate &c : broadened.candidates) {
        EXPECT_EQ(c.name.find("discrete"), std::string::npos) << c.name;
        EXPECT_NE(c.name.find("power law"), std::string::npos) << c.name;
    }
    EXPECT_EQ(broadened.leakage_A, 1e-14);
    ASSERT_FALSE(broadened.traps.empty());
    EXPECT_TRUE(broadened.traps[0].broadened);
    EXPECT_TRUE(broadened.powerLaw.present);
}

}  // namespace
