/*
 * Checks the two starting states of the Analysis record and the bounds-checked DynArray it holds
 * curves in. A newly constructed record has empty names and columns, zero numbers and zero-length
 * arrays. Clear() sets the sample defaults, empties the measurement and its results, and keeps a
 * few values across the call. DynArray keeps its prefix on resize, zero-fills what it grows, and
 * throws DynArrayOutOfRange, carrying the index and the length, for any index outside 0 to length
 * - 1.
 */
#include "engine/session/analysis.h"

#include <gtest/gtest.h>

using namespace kest;

namespace {

TEST(Analysis, ConstructionLeavesEverythingEmptyAndZero) {
    const Analysis r;
    EXPECT_TRUE(r.FilenameDIS0.empty());
    EXPECT_TRUE(r.Comment.empty());
    EXPECT_EQ(r.Temperature, 0.0);
    EXPECT_EQ(r.Smoothness, 0.0);
    EXPECT_EQ(r.NumberOfData, 0);
    EXPECT_TRUE(r.Time.empty());
    EXPECT_EQ(r.InterpolatedTime.length(), 0);
    EXPECT_EQ(r.Signal[0].length(), 0);
    EXPECT_EQ(r.Signal[1].length(), 0);
    for (const auto &row : r.SignalOfTrap)
        for (const auto &curve : row)
            EXPECT_EQ(curve.length(), 0);
    for (int m = 0; m < 3; ++m)
        EXPECT_TRUE(r.SweepEref[m].empty());
}

// Clear keeps Version, NumberOfInterpolatedData, CurrentAtEnd and the last positive and negative
// Eref. It drops the file names, the material, the data columns, Eref, the trap densities, the
// peaks and the sweeps.
TEST(Analysis, ClearSetsSampleDefaultsAndKeepsWhatItShould) {
    Analysis r;
    r.Version = "v";
    r.FilenameEref = "x";
    r.Material = "m";
    r.NumberOfData = 3;
    r.Time = {1, 2, 3};
    r.NumberOfInterpolatedData = 3001;
    r.CurrentAtEnd = 1e-12;
    r.LastPositiveEref = 0.5;
    r.LastNegativeEref = -0.25;
    r.InterpolatedTime.resize(3001);
    r.InterpolatedTime[0] = 0.001;
    r.Eref[1] = 0.2;
    r.TrapDensity[1][1] = 5;
    r.IndexOfPeak = {7, 9};
    r.SignalOfTrap[0][1].resize(10);
    r.SweepDensity[2] = {1, 2};

    r.Clear();

    EXPECT_EQ(r.Version, "v");
    EXPECT_TRUE(r.FilenameEref.empty());
    EXPECT_TRUE(r.Material.empty());
    EXPECT_EQ(r.Temperature, 293.0);
    EXPECT_EQ(r.Area, 1.0);
    EXPECT_EQ(r.SampleThickness, 100.0);
    EXPECT_EQ(r.ChargeVoltage, 5.0);
    EXPECT_EQ(r.ChargeTime, 600.0);
    EXPECT_EQ(r.DischargeVoltage, 0.0);
    EXPECT_EQ(r.Smoothness, 0.001);
    EXPECT_EQ(r.NumberOfData, 0);
    EXPECT_TRUE(r.Time.empty());
    EXPECT_EQ(r.NumberOfInterpolatedData, 3001);
    EXPECT_EQ(r.CurrentAtEnd, 1e-12);
    EXPECT_EQ(r.LastPositiveEref, 0.5);
    EXPECT_EQ(r.LastNegativeEref, -0.25);
    // Curves shrink to one element rather than none, and the first value survives: the 0.001 set
    // before Clear is still there.
    EXPECT_EQ(r.InterpolatedTime.length(), 1);
    EXPECT_EQ(r.InterpolatedTime[0], 0.001);
    EXPECT_EQ(r.Signal[0].length(), 1);
    EXPECT_EQ(r.Signal[1].length(), 1);
    EXPECT_EQ(r.SignalOfTrap[0][1].length(), 1);
    EXPECT_EQ(r.Eref[1], 0.0);
    EXPECT_EQ(r.TrapDensity[1][1], 0.0);
    EXPECT_EQ(r.IndexOfPeak[0], 0);
    EXPECT_EQ(r.IndexOfPeak[1], 0);
    EXPECT_TRUE(r.SweepDensity[2].empty());

    try {
        (void)r.InterpolatedTime[1];
        FAIL() << "no range error";
    } catch (const DynArrayOutOfRange &e) {
        EXPECT_EQ(e.index(), 1);
        EXPECT_EQ(e.length(), 1);
    }
}

// Shrinking to 3 loses elements 3 and 4, so growing back gives 0 there, not their old values 4 and
// 5.
TEST(DynArray, ResizeKeepsPrefixAndZeroFills) {
    DynArray a;
    a.resize(5);
    for (int i = 0; i < 5; ++i)
        a[i] = i + 1.0;
    a.resize(3);
    a.resize(5);
    EXPECT_EQ(a[0], 1.0);
    EXPECT_EQ(a[2], 3.0);
    EXPECT_EQ(a[3], 0.0);
    EXPECT_EQ(a[4], 0.0);
    // Both -1 and 5, one past the end, throw, for a read and for a write alike.
    EXPECT_THROW((void)a[-1], DynArrayOutOfRange);
    EXPECT_THROW(a[5] = 1.0, DynArrayOutOfRange);
}

}  // namespace
