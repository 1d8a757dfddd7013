// The synthetic transients every fit test and benchmark rests on: a seed must name one
// record on every standard library, the record must hold the traps it was given, and the
// rate at a temperature must follow Arrhenius with the activation energy given.
#include "engine/model/physics.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kest;

namespace {

TEST(NormalGenerator, IsPinnedToItsSeed) {
    // std::mt19937_64 is specified to the bit; these values only change if the transform does.
    NormalGenerator gauss(42);
    const double expected[] = {-1.0771745442782885, -1.2860634502166481, 1.0945198485006107, 1.2616856516484893};
    for (const double value : expected)
        EXPECT_NEAR(gauss.next(), value, 1e-12);
    EXPECT_NE(NormalGenerator(43).next(), expected[0]);
}

TEST(NormalGenerator, IsStandardNormal) {
    NormalGenerator gauss(7);
    const int count = 200000;
    double sum = 0.0, squares = 0.0;
    int beyondTwo = 0;
    for (int k = 0; k < count; ++k) {
        const double x = gauss.next();
        sum += x;
        squares += x * x;
        beyondTwo += std::abs(x) > 2.0;
    }
    EXPECT_NEAR(sum / count, 0.0, 0.01);
    EXPECT_NEAR(squares / count, 1.0, 0.01);
    EXPECT_NEAR(beyondTwo / static_cast<double>(count), 0.0455, 0.002);  // both tails of N(0, 1)
}

TEST(SyntheticTransient, HoldsItsTrapsOnLogSpacedTimes) {
    SyntheticTransient shape;
    shape.traps = {{0.5, 2e12}, {20.0, 1e11}};
    shape.relativeNoise = 0.0;
    const TransientPoints points = makeSyntheticTransient(shape);
    ASSERT_EQ(points.time.size(), 181u);  // 1 ms to 1000 s, 30 per decade, both ends
    EXPECT_DOUBLE_EQ(points.time.front(), 1e-3);
    EXPECT_NEAR(points.time.back(), 1000.0, 1e-9);
    EXPECT_DOUBLE_EQ(points.area_mm2, 1.0);
    const double qa = kElementaryCharge_C * 1.0 * kAreaFactor_cm2PerMm2;
    for (std::size_t k = 0; k < points.time.size(); k += 30) {
        const double t = points.time[k];
        const double expected = qa * (2e12 * 0.5 * std::exp(-0.5 * t) + 1e11 * 20.0 * std::exp(-20.0 * t)) + 1e-13;
        EXPECT_NEAR(points.current[k], expected, 1e-12 * expected) << t;
        EXPECT_EQ(points.weight[k], 1.0);
    }
}

TEST(SyntheticTransient, NoiseIsRelativeAndReproducible) {
    SyntheticTransient shape;
    shape.traps = {{1.0, 1e12}};
    shape.relativeNoise = 0.05;
    shape.pointsPerDecade = 2000;
    shape.seed = 3;
    const TransientPoints a = makeSyntheticTransient(shape);
    const TransientPoints b = makeSyntheticTransient(shape);
    EXPECT_EQ(a.current, b.current);
    double squares = 0.0;
    for (std::size_t k = 0; k < a.time.size(); ++k) {
        const double ratio = a.current[k] / syntheticCurrent(shape, a.time[k]) - 1.0;
        squares += ratio * ratio;
    }
    EXPECT_NEAR(std::sqrt(squares / static_cast<double>(a.time.size())), 0.05, 0.002);
    shape.seed = 4;
    EXPECT_NE(makeSyntheticTransient(shape).current, a.current);
}

TEST(EmissionRate, FollowsArrheniusWithTheGivenEnergy) {
    // ln(e / T^2) against 1/kT is a line of slope -E_a through ln(gamma sigma).
    const double energy = 0.42, sigma = 3e-15;
    const double t1 = 150.0, t2 = 250.0;
    const double y1 = std::log(emissionRate(t1, energy, sigma) / (t1 * t1));
    const double y2 = std::log(emissionRate(t2, energy, sigma) / (t2 * t2));
    const double x1 = 1.0 / (kBoltzmann_eVPerK * t1), x2 = 1.0 / (kBoltzmann_eVPerK * t2);
    EXPECT_NEAR((y2 - y1) / (x2 - x1), -energy, 1e-12);
    EXPECT_NEAR(y1 + energy * x1, std::log(kDefaultEmissionPrefactor_PerCm2SK2 * sigma), 1e-12);
    EXPECT_DOUBLE_EQ(emissionRate(t1, energy, sigma, 2.0 * kDefaultEmissionPrefactor_PerCm2SK2),
                     2.0 * emissionRate(t1, energy, sigma));
}

}  // namespace
