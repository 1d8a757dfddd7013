/*
 * Checks Analysis::CalculateKestSignal on synthetic single-trap curves. It tests where the signal
 * peaks and how high for several e_ref, the plain e t (I - I_end) form at rate zero, and seven
 * failures. Each failure must return its message and leave the signal from the previous successful
 * run unchanged.
 */
#include "engine/session/analysis.h"
#include "engine/base/errors.h"
#include "engine/model/physics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

using namespace kest;

namespace {

// An interpolated curve on the 0.001-decade grid from 1 ms over `decades`: one trap of
// density n [cm^-2] and rate et [s^-1] discharging over a floor `floor` [A].
Analysis singleTrap(double n, double et, double floor = 1e-13, double decades = 6.0, double area = 0.785) {
    Analysis r;
    r.Clear();
    r.Area = area;
    // For example, 6 decades give 6001 points, from 1 ms to 1000 s.
    const int m = static_cast<int>(decades * 1000) + 1;
    r.NumberOfInterpolatedData = m;
    r.InterpolatedTime.resize(m);
    r.InterpolatedCurrent.resize(m);
    for (int g = 0; g < m; ++g) {
        const double t = std::pow(10.0, g * 0.001 - 3.0);
        r.InterpolatedTime[g] = t;
        // The trap's current is q times area times the area factor times n e_t exp(-e_t t), so the
        // signal recovers n e_t / (e_t + e_ref) at its peak.
        r.InterpolatedCurrent[g] = floor + kElementaryCharge_C * area * kAreaFactor_cm2PerMm2 * n * et * std::exp(-et * t);
    }
    // The last point is exactly the floor, so the signal there is exactly 0.
    r.InterpolatedCurrent[m - 1] = floor;
    r.CurrentAtEnd = floor;
    return r;
}

// Returns the first index of the largest value.
int indexOfMaximum(const DynArray &s) {
    int best = 0;
    for (int i = 1; i < s.length(); ++i)
        if (s[i] > s[best])
            best = i;
    return best;
}

TEST(CalculateKestSignal, SingleTrapPeaksAtItsRateWithItsDensity) {
    const double n = 3.2e12, et = 0.2;
    // For e_ref = 0.05 the peak lies at 1/0.25 = 4 s with height 3.2e12 × 0.2 / 0.25 = 2.56e12. A
    // negative e_ref moves it later and higher.
    for (const double eref : {0.0, 0.05, 0.8, -0.05}) {
        Analysis r = singleTrap(n, et);
        r.Eref[1] = eref;
        ASSERT_TRUE(r.CalculateKestSignal(1)) << eref;
        const DynArray &s = r.Signal[1];
        ASSERT_EQ(s.length(), r.NumberOfInterpolatedData);
        const int peak = indexOfMaximum(s);
        // Within one grid step (0.001 decade) of 1/(e_t + e_ref), as high as N e_t/(e_t + e_ref).
        EXPECT_NEAR(std::log10(r.InterpolatedTime[peak]), -std::log10(et + eref), 0.001) << eref;
        EXPECT_NEAR(s[peak], n * et / (et + eref), 1e-5 * n) << eref;
        EXPECT_EQ(s[s.length() - 1], 0.0);
        // Only the signal of the chosen analysis, 1 here, is written.
        EXPECT_EQ(r.Signal[0].length(), 1) << "the other analysis is untouched";
    }
}

TEST(CalculateKestSignal, AtZeroRateIsTheCurrentAboveTheFloorTimesTime) {
    Analysis r = singleTrap(1e11, 1.0, 2e-12, 3.0, 1.0);
    // A current below the floor gives a negative value there without failing, since other values
    // stay positive.
    r.InterpolatedCurrent[10] = 1e-12;  // below the floor: a negative signal
    ASSERT_TRUE(r.CalculateKestSignal(0));
    for (const int i : {0, 10, 1234, 2999}) {
        const double t = r.InterpolatedTime[i];
        // The expected value is written out with literal constants and is matched to a relative
        // 1e-14.
        const double expected = std::exp(1.0) * t * (r.InterpolatedCurrent[i] - 2e-12) / (1.6021e-19 * 0.01);
        EXPECT_NEAR(r.Signal[0][i], expected, 1e-14 * std::fabs(expected) + 1e-300) << i;
    }
    EXPECT_LT(r.Signal[0][10], 0.0);
}

TEST(CalculateKestSignal, ReportsFailuresAndKeepsThePreviousSignal) {
    struct Case {
        const char *what;
        std::function<void(Analysis &)> spoil;
        std::string message;
    };
    const Case cases[] = {
        {"area 0", [](Analysis &r) { r.Area = 0.0; }, kDivisionByZeroMessage},
        // exp(-e_ref t) leaves the double range at the last grid point only, where the
        // difference from the end current is 0.
        {"exponential meets zero", [](Analysis &r) { r.Eref[0] = -710.0 / r.InterpolatedTime[r.NumberOfInterpolatedData - 1]; },
         kInvalidOperationMessage},
        {"exponential overflows",
         [](Analysis &r) {
             // Raising every point but the last keeps the differences nonzero where exp(0.99 t)
             // overflows.
             for (int i = 0; i + 1 < r.NumberOfInterpolatedData; ++i)
                 r.InterpolatedCurrent[i] += 1e-15;
             r.Eref[0] = -0.99;
         },
         kOverflowMessage},
        {"current NaN", [](Analysis &r) { r.InterpolatedCurrent[5] = NAN; }, kInvalidOperationMessage},
        {"flat current",
         [](Analysis &r) {
             for (double &i : r.InterpolatedCurrent.values())
                 i = r.CurrentAtEnd;
         },
         "the KEST signal has no positive value"},
        {"curve cleared", [](Analysis &r) { r.Clear(); }, "there is no interpolated curve of 6001 points"},
        {"no grid", [](Analysis &r) { r.NumberOfInterpolatedData = 0; }, "there is no interpolated curve of 0 points"},
    };
    for (const Case &c : cases) {
        Analysis r = singleTrap(1e12, 0.5);
        r.Eref[0] = 0.01;
        // A first successful run supplies the signal that every failure must leave intact.
        ASSERT_TRUE(r.CalculateKestSignal(0));
        c.spoil(r);
        const DynArray before = r.Signal[0];
        const Status s = r.CalculateKestSignal(0);
        EXPECT_FALSE(s) << c.what;
        // rfind from position 0 tests that the message starts with the expected text.
        EXPECT_EQ(s.message.rfind(c.message, 0), 0u) << c.what << ": " << s.message;
        EXPECT_EQ(r.Signal[0], before) << c.what;
    }
}

}  // namespace
