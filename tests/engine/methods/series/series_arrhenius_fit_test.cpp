// The Arrhenius fit of a temperature series' trap: the quantiles of its intervals, the line
// it recovers, how it weights the rates, how often its intervals hold the truth, and what it
// refuses.
#include "engine/methods/series/arrhenius_fit.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

using namespace kest;

namespace {

// Builds points whose rates lie exactly on the Arrhenius line of the given energy and cross
// section, each with the same deviation of ln e_t (0.01 unless given); temperatures keep their
// order and may repeat.
std::vector<ArrheniusPoint> exactPoints(double energy_eV, double crossSection_cm2, std::vector<double> temperatures,
                                        double deviation = 0.01) {
    std::vector<ArrheniusPoint> points;
    for (const double t : temperatures)
        points.push_back({t, emissionRate(t, energy_eV, crossSection_cm2), deviation});
    return points;
}

TEST(SeriesArrheniusFit, QuantilesMatchTheTables) {
    struct Case {
        double level;
        std::size_t dof;
        double t;
    };
    // Student's t from the usual tables; 0 degrees of freedom: the normal quantile.
    const Case cases[] = {
        {0.95, 1, 12.706204736}, {0.95, 2, 4.302652730},  {0.95, 3, 3.182446305},  {0.95, 4, 2.776445105},
        {0.95, 10, 2.228138852}, {0.99, 30, 2.749995654}, {0.68268949, 5, 1.1105}, {0.95, 2000, 1.961151},
        {0.95, 0, 1.959963985},  {0.99, 0, 2.575829304},
    };
    for (const Case &c : cases) {
        // A count of 0 degrees of freedom in the table selects the normal quantile; the tolerance
        // is relative, 1e-4 of the tabulated value.
        const double t = c.dof == 0 ? normalHalfWidth(c.level) : studentHalfWidth(c.level, c.dof);
        EXPECT_NEAR(t, c.t, 1e-4 * c.t) << "level " << c.level << ", " << c.dof << " degrees of freedom";
    }
}

TEST(SeriesArrheniusFit, RecoversTheLineOfExactRates) {
    const std::vector<ArrheniusPoint> points = exactPoints(0.55, 3e-17, {250.0, 270.0, 300.0, 330.0});
    // The first fit always uses the gamma the points were made with, 3.25e21, and only the second
    // varies it, so the second pass checks that a gamma of 1e20 gives the same energy and the same
    // product of gamma and sigma.
    for (const double prefactor : {3.25e21, 1.0e20}) {
        ArrheniusFit fit;
        ASSERT_TRUE(fitArrhenius(points, 3.25e21, 0.95, fit));
        EXPECT_NEAR(fit.activationEnergy_eV, 0.55, 1e-9);
        EXPECT_NEAR(fit.crossSection_cm2, 3e-17, 1e-9 * 3e-17);
        // The same line with another gamma: the product gamma sigma is what the rates fix.
        ArrheniusFit other;
        ASSERT_TRUE(fitArrhenius(points, prefactor, 0.95, other));
        EXPECT_NEAR(other.activationEnergy_eV, 0.55, 1e-9);
        EXPECT_NEAR(other.crossSection_cm2 * prefactor, 3e-17 * 3.25e21, 1e-9 * 3e-17 * 3.25e21);
        // Four temperatures less two parameters leave 2 degrees of freedom, and exact rates leave
        // a reduced chi-square of zero.
        EXPECT_EQ(fit.degreesOfFreedom, 2u);
        EXPECT_NEAR(fit.reducedChiSquare, 0.0, 1e-12);
        for (const ArrheniusPoint &p : points)
            EXPECT_NEAR(fit.rate(p.temperature_K), p.rate, 1e-9 * p.rate);
        // Rates on the line give no scatter: the interval is the one the deviations give.
        EXPECT_LT(fit.activationEnergyLow_eV, 0.55);
        EXPECT_GT(fit.activationEnergyHigh_eV, 0.55);
        // With no scatter, the upper half-width must equal the normal 95 % quantile times the
        // energy's deviation, not a Student quantile for 2 degrees of freedom.
        EXPECT_NEAR(fit.activationEnergyHigh_eV - fit.activationEnergy_eV,
                    normalHalfWidth(0.95) * fit.activationEnergyDeviation_eV, 1e-12);
        EXPECT_LT(fit.crossSectionLow_cm2, 3e-17);
        EXPECT_GT(fit.crossSectionHigh_cm2, 3e-17);
    }
}

TEST(SeriesArrheniusFit, WeightsEachRateByItsVariance) {
    std::vector<ArrheniusPoint> points = exactPoints(0.7, 1e-15, {290.0, 300.0, 310.0, 320.0, 330.0});
    // Raising the 330 K rate by 30 % moves ln e_t by about 0.26, some 26 deviations of 0.01, which
    // is why the energy shift and the chi-square are large.
    points[4].rate *= 1.3;
    ArrheniusFit equal;
    ASSERT_TRUE(fitArrhenius(points, 3.25e21, 0.95, equal));
    EXPECT_GT(std::abs(equal.activationEnergy_eV - 0.7), 0.01);
    // The scatter is far beyond the deviations: it widens the interval.
    EXPECT_GT(equal.reducedChiSquare, 50.0);
    // The interval must exceed ten normal half-widths, so it grows with the observed scatter and
    // not only with the stated deviations.
    EXPECT_GT(equal.activationEnergyHigh_eV - equal.activationEnergy_eV,
              10.0 * normalHalfWidth(0.95) * equal.activationEnergyDeviation_eV);

    // A rate given twice weighs as much as once with its variance halved.
    std::vector<ArrheniusPoint> twice = points;
    twice.push_back(points[4]);
    std::vector<ArrheniusPoint> halved = points;
    // Dividing the deviation by sqrt 2 halves the variance and so doubles the weight 1/sigma^2,
    // the same weight that a duplicated point adds.
    halved[4].lnRateDeviation /= std::sqrt(2.0);
    ArrheniusFit a, b;
    ASSERT_TRUE(fitArrhenius(twice, 3.25e21, 0.95, a));
    ASSERT_TRUE(fitArrhenius(halved, 3.25e21, 0.95, b));
    EXPECT_NEAR(a.activationEnergy_eV, b.activationEnergy_eV, 1e-12);
    // Cross sections are compared by the log of their ratio, so the tolerance is relative.
    EXPECT_NEAR(std::log(a.crossSection_cm2 / b.crossSection_cm2), 0.0, 1e-10);
    EXPECT_NEAR(a.activationEnergyDeviation_eV, b.activationEnergyDeviation_eV, 1e-12);

    // A rate known a thousand times worse than the others hardly counts.
    points[4].lnRateDeviation = 10.0;
    ArrheniusFit outweighed, without;
    ASSERT_TRUE(fitArrhenius(points, 3.25e21, 0.95, outweighed));
    points.pop_back();
    ASSERT_TRUE(fitArrhenius(points, 3.25e21, 0.95, without));
    // A deviation of 10 against 0.01 gives the point a millionth of the others' weight, so the
    // energy stays within 1e-5 eV of 0.7; without the point, the exact rates give 0.7 to within
    // 1e-9.
    EXPECT_NEAR(outweighed.activationEnergy_eV, 0.7, 1e-5);
    EXPECT_NEAR(without.activationEnergy_eV, 0.7, 1e-9);
}

// Seeded rates scattered by their deviations (or by twice them, as when a record's own
// intervals understate its error): the share of intervals that hold the true E_a and sigma.
TEST(SeriesArrheniusFit, IntervalsHoldTheTruthAsOftenAsTheLevelSays) {
    struct Case {
        std::size_t temperatures;
        double scatter;  // the rates' true deviation over the one given
        double level;
        double lowest, highest;  // share of intervals holding the truth
    };
    const Case cases[] = {
        {6, 1.0, 0.95, 0.94, 0.995}, {3, 1.0, 0.95, 0.94, 0.999}, {11, 1.0, 0.95, 0.94, 0.99},
        {6, 1.0, 0.68, 0.66, 0.80},  {6, 2.0, 0.95, 0.93, 0.99},  {11, 2.0, 0.95, 0.93, 0.99},
    };
    for (const Case &c : cases) {
        // The generator is reseeded with 7 for each case, so each case sees the same draws
        // whatever the order of the cases.
        NormalGenerator gauss(7);
        int energyHeld = 0, crossSectionHeld = 0;
        const int repeats = 4000;
        for (int r = 0; r < repeats; ++r) {
            std::vector<double> temperatures;
            for (std::size_t i = 0; i < c.temperatures; ++i)
                temperatures.push_back(290.0 + 50.0 * static_cast<double>(i) / static_cast<double>(c.temperatures - 1));
            std::vector<ArrheniusPoint> points = exactPoints(0.74, 1e-15, temperatures, 0.01);
            for (ArrheniusPoint &p : points)
                p.rate *= std::exp(c.scatter * 0.01 * gauss.next());
            ArrheniusFit fit;
            ASSERT_TRUE(fitArrhenius(points, 3.25e21, c.level, fit));
            energyHeld += fit.activationEnergyLow_eV <= 0.74 && 0.74 <= fit.activationEnergyHigh_eV;
            crossSectionHeld += fit.crossSectionLow_cm2 <= 1e-15 && 1e-15 <= fit.crossSectionHigh_cm2;
        }
        const std::string where = std::to_string(c.temperatures) + " temperatures, scatter x" +
                                  std::to_string(c.scatter) + ", level " + std::to_string(c.level);
        // Counts are checked against shares of the 4000 repeats; for the first case, 0.94 × 4000
        // means at least 3760 intervals.
        EXPECT_GE(energyHeld, c.lowest * repeats) << where;
        EXPECT_LE(energyHeld, c.highest * repeats) << where;
        EXPECT_GE(crossSectionHeld, c.lowest * repeats) << where;
        EXPECT_LE(crossSectionHeld, c.highest * repeats) << where;
    }
}

TEST(SeriesArrheniusFit, RefusesWhatItCannotFit) {
    const std::vector<ArrheniusPoint> good = exactPoints(0.7, 1e-15, {290.0, 310.0, 330.0});
    struct Case {
        const char *what;
        std::vector<ArrheniusPoint> points;
        double prefactor;
        double level;
        const char *message;
    };
    // Copies the three good points and alters only point i, so each case breaks one rule and its
    // message names it.
    auto changed = [&](std::size_t i, auto change) {
        std::vector<ArrheniusPoint> points = good;
        change(points[i]);
        return points;
    };
    // A gamma of 0 is refused with a message naming gamma, while 1e-300 and 1e300 are refused as
    // outside 1E18 to 1E24; a NaN temperature gets the same range message as an out-of-range one.
    const Case cases[] = {
        {"two points", {good[0], good[1]}, 3.25e21, 0.95, "three temperatures"},
        {"one temperature", exactPoints(0.7, 1e-15, {300.0, 300.0, 300.0}), 3.25e21, 0.95, "same temperature"},
        {"zero kelvin", changed(1, [](ArrheniusPoint &p) { p.temperature_K = 0.0; }), 3.25e21, 0.95, "1 to 2000 K"},
        {"1e-300 K", changed(1, [](ArrheniusPoint &p) { p.temperature_K = 1e-300; }), 3.25e21, 0.95, "1 to 2000 K"},
        {"2001 K", changed(1, [](ArrheniusPoint &p) { p.temperature_K = 2001.0; }), 3.25e21, 0.95, "1 to 2000 K"},
        {"1e300 K", changed(1, [](ArrheniusPoint &p) { p.temperature_K = 1e300; }), 3.25e21, 0.95, "1 to 2000 K"},
        {"NaN K", changed(1, [](ArrheniusPoint &p) { p.temperature_K = NAN; }), 3.25e21, 0.95, "1 to 2000 K"},
        {"negative rate", changed(2, [](ArrheniusPoint &p) { p.rate = -1.0; }), 3.25e21, 0.95, "emission rate"},
        {"infinite rate", changed(2, [](ArrheniusPoint &p) { p.rate = INFINITY; }), 3.25e21, 0.95, "emission rate"},
        {"no deviation", changed(0, [](ArrheniusPoint &p) { p.lnRateDeviation = 0.0; }), 3.25e21, 0.95, "deviation"},
        {"NaN deviation", changed(0, [](ArrheniusPoint &p) { p.lnRateDeviation = NAN; }), 3.25e21, 0.95, "deviation"},
        {"gamma 0", good, 0.0, 0.95, "gamma"},
        {"gamma 1e-300", good, 1e-300, 0.95, "1E18 to 1E24"},
        {"gamma 1e300", good, 1e300, 0.95, "1E18 to 1E24"},
        {"level 1", good, 3.25e21, 1.0, "level"},
    };
    for (const Case &c : cases) {
        ArrheniusFit fit;
        // Setting the energy to 42 beforehand lets the test see that a refused fit leaves its
        // output untouched.
        fit.activationEnergy_eV = 42.0;
        const Status status = fitArrhenius(c.points, c.prefactor, c.level, fit);
        EXPECT_FALSE(status) << c.what;
        EXPECT_NE(status.message.find(c.message), std::string::npos) << c.what << ": " << status.message;
        EXPECT_EQ(fit.activationEnergy_eV, 42.0) << c.what << ": a refused fit changes nothing";
    }
}

}  // namespace
