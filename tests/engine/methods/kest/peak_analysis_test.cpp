/*
 * Checks AnalyzePeak and CalculateTrapSignal on an Analysis holding only a logarithmic time grid,
 * one Eref and one marked peak time and value. AnalyzePeak(a, p) turns the marker of analysis a,
 * peak p into EmissionRate[a][p] and TrapDensity[a][p]. It must leave both untouched when its
 * arithmetic fails or an index is out of range. CalculateTrapSignal then builds SignalOfTrap[a][p]
 * over the grid from those results, so each test runs AnalyzePeak on the slot first.
 */
#include "engine/session/analysis.h"
#include "engine/base/errors.h"

#include <gtest/gtest.h>

#include <cmath>

using namespace kest;

namespace {

// A grid of 0.001 decade from 1 ms over five decades, and analysis `a` marked at (t, s).
Analysis marked(int a, int p, double eref, double t, double s) {
    Analysis r;
    r.Clear();
    // The count is set by hand to match the grid: the grid runs from 10^-3 s (g = 0) to 10^2 s (g
    // = 5000), each time computed from g rather than accumulated.
    r.NumberOfInterpolatedData = 5001;
    r.InterpolatedTime.resize(5001);
    for (int g = 0; g < 5001; ++g)
        r.InterpolatedTime[g] = std::pow(10.0, g * 0.001 - 3.0);
    r.Eref[a] = eref;
    r.TimeOfPeak[a][p] = t;
    r.SignalOfPeak[a][p] = s;
    return r;
}

TEST(AnalyzePeak, InvertsTheSingleTrapPeak) {
    struct Case {
        double eref, t, s;
        double rate, density;
    };
    // The expected values follow rate = 1/t - e_ref and density = s / (1 - e_ref t); for e_ref
    // 0.05 and t 4 s: 0.25 - 0.05 = 0.2 and 2.5e11 / 0.8 = 3.125e11.
    const Case cases[] = {
        {0.0, 4.0, 2.5e11, 0.25, 2.5e11},      // at e_ref 0: 1/t and the marked value
        {0.05, 4.0, 2.5e11, 0.2, 3.125e11},    // 0 < e t < 1: both positive
        {-0.25, 2.0, 1.5e11, 0.75, 1e11},      // e_ref < 0: rate above 1/t, density below the value
        {0.5, 4.0, 2.5e11, -0.25, -2.5e11},    // marker beyond 1/e_ref: both negative, stored as they are
    };
    for (const Case &c : cases) {
        Analysis r = marked(1, 0, c.eref, c.t, c.s);
        ASSERT_TRUE(r.AnalyzePeak(1, 0)) << c.eref;
        EXPECT_DOUBLE_EQ(r.EmissionRate[1][0], c.rate) << c.eref;
        EXPECT_DOUBLE_EQ(r.TrapDensity[1][0], c.density) << c.eref;
        // Only slot [1][0] may be written; its neighbours keep the zeros of a fresh Analysis.
        EXPECT_EQ(r.EmissionRate[1][1], 0.0);
        EXPECT_EQ(r.EmissionRate[0][0], 0.0);
    }
}

TEST(AnalyzePeak, FailureStoresNeitherResult) {
    struct Case {
        double eref, t, s;
        const char *message;
    };
    const Case cases[] = {
        {2.0, 0.5, 1e11, kDivisionByZeroMessage},    // e t exactly 1
        {2.0, 0.5, 0.0, kInvalidOperationMessage},   // and a zero value: 0/0
        {0.0, 0.0, 1e11, kDivisionByZeroMessage},    // t = 0
        {0.0, 1e-320, 1e11, kOverflowMessage},       // 1/t beyond the double range
        {NAN, 1.0, 1e11, kInvalidOperationMessage},
    };
    for (const Case &c : cases) {
        Analysis r = marked(0, 1, c.eref, c.t, c.s);
        // Non-zero sentinels show that a failing call writes neither result.
        r.EmissionRate[0][1] = 7.0;
        r.TrapDensity[0][1] = 8.0;
        const Status s = r.AnalyzePeak(0, 1);
        EXPECT_FALSE(s);
        EXPECT_EQ(s.message, c.message) << c.eref << " " << c.t;
        EXPECT_EQ(r.EmissionRate[0][1], 7.0);
        EXPECT_EQ(r.TrapDensity[0][1], 8.0);
    }
    Analysis r = marked(0, 0, 0.0, 1.0, 1.0);
    // Analysis index 2 and peak index -1 are both refused.
    EXPECT_FALSE(r.AnalyzePeak(2, 0));
    EXPECT_FALSE(r.AnalyzePeak(0, -1));
}

TEST(CalculateTrapSignal, PeaksAtTheMarkerWithTheMarkedValue) {
    for (const double eref : {0.0, 0.03, -0.03}) {
        // Grid time 10^(3700 * 0.001 - 3) = 10^0.7, about 5.01 s.
        const int marker = 3700;  // about 5 s
        Analysis r = marked(0, 1, eref, 0.0, 4.2e11);
        // The marked time must be a grid time exactly, so the curve's maximum falls on a grid
        // point.
        r.TimeOfPeak[0][1] = r.InterpolatedTime[marker];
        ASSERT_TRUE(r.AnalyzePeak(0, 1));
        ASSERT_TRUE(r.CalculateTrapSignal(0, 1));
        const DynArray &curve = r.SignalOfTrap[0][1];
        ASSERT_EQ(curve.length(), 5001);
        EXPECT_NEAR(curve[marker], 4.2e11, 1e-12 * 4.2e11) << eref;
        EXPECT_LT(curve[marker - 1], curve[marker]);
        EXPECT_LT(curve[marker + 1], curve[marker]);
        EXPECT_LT(curve[0], 1e-3 * curve[marker]);
        EXPECT_LT(curve[5000], 1e-3 * curve[marker]);
        EXPECT_EQ(r.SignalOfTrap[0][0].length(), 1) << "the other slot is untouched";
    }
}

TEST(CalculateTrapSignal, RefusesAGridShorterThanItsCount) {
    Analysis r = marked(0, 0, 0.0, 2.0, 1e11);
    ASSERT_TRUE(r.AnalyzePeak(0, 0));
    ASSERT_TRUE(r.CalculateTrapSignal(0, 0));
    const DynArray before = r.SignalOfTrap[0][0];
    // NumberOfInterpolatedData still says 5001, so the call must check the grid's real length and
    // keep the earlier curve.
    r.InterpolatedTime.resize(1);
    EXPECT_FALSE(r.CalculateTrapSignal(0, 0));
    EXPECT_EQ(r.SignalOfTrap[0][0], before);
}

}  // namespace
