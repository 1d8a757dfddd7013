/*
 * Tests the peak search helpers on small hand-made signals. nextPeakIndex and previousPeakIndex
 * move from a start index to a neighbouring maximum, first descending and then climbing, and
 * report reading past the signal as a range error without touching the output index.
 * indexOfSignalMaximum picks the starting maximum of one analysis's Signal, and markPeak records a
 * chosen grid index as the shared IndexOfPeak plus that analysis's own peak time and value.
 */
#include "engine/methods/kest/peaks.h"

#include "engine/session/analysis.h"
#include "engine/base/dyn_array.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

using namespace kest;

namespace {

// Copies a plain vector into a DynArray of the same length.
DynArray arrayOf(const std::vector<double> &values) {
    DynArray array;
    array.resize(static_cast<int>(values.size()));
    std::copy(values.begin(), values.end(), array.values().begin());
    return array;
}

// Fails the test if the search reports an error; the index then keeps its -1.
int nextPeak(const DynArray &signal, int n, int from) {
    int index = -1;
    EXPECT_TRUE(nextPeakIndex(signal, n, from, index));
    return index;
}

int previousPeak(const DynArray &signal, int from) {
    int index = -1;
    EXPECT_TRUE(previousPeakIndex(signal, from, index));
    return index;
}

// "Next peak" cases; each is also run mirrored through "Previous peak", whose walks are the
// same towards shorter times (descent stops before index 0 as the forward one stops before n - 1).
struct PeakSearchCase {
    const char *what;
    std::vector<double> signal;
    int from;
    int next;
};

// Each entry gives a signal, a start index and the index nextPeakIndex must return when n is the
// full length.
const PeakSearchCase kPeakSearchCases[] = {
    {"from a maximum over a valley to the next maximum", {0, 1, 3, 2, 1, 2, 4, 5, 3, 1}, 2, 7},
    {"no rise: stops at n - 2", {5, 4, 3, 2, 1, 0}, 0, 4},
    {"the last point is never examined by the descent", {5, 4, 3, 2, 1, 9}, 0, 4},
    {"a rise of one point stays at the valley bottom", {3, 2, 1, 2, 2, 0, 0}, 0, 2},
    {"a flat top stops at its first point", {3, 1, 2, 4, 4, 4, 1, 0}, 0, 3},
    {"a flat stretch on the way down is crossed", {3, 2, 2, 2, 1, 5, 6, 0}, 0, 6},
    {"on a rising flank: straight to its top", {1, 2, 3, 4, 2, 0}, 0, 3},
    {"the very next point is the top: no move", {1, 2, 0, 0}, 0, 0},
    {"at the last index: no move", {1, 2, 3}, 2, 2},
    {"from n - 2 the climb may reach the last point", {3, 1, 2}, 1, 2},
    {"a single point", {4}, 0, 0},
};

TEST(PeakSearch, NextPeakDescendsThenClimbs) {
    for (const PeakSearchCase &c : kPeakSearchCases) {
        const DynArray signal = arrayOf(c.signal);
        EXPECT_EQ(nextPeak(signal, signal.length(), c.from), c.next) << c.what;
    }
}

TEST(PeakSearch, PreviousPeakIsTheMirrorImage) {
    for (const PeakSearchCase &c : kPeakSearchCases) {
        std::vector<double> mirrored(c.signal.rbegin(), c.signal.rend());
        const int last = static_cast<int>(c.signal.size()) - 1;
        // Reversing the signal maps index i to last - i; for the first case (last = 9) the search
        // starts at 7 and must end at 2.
        EXPECT_EQ(previousPeak(arrayOf(mirrored), last - c.from), last - c.next) << c.what;
    }
}

TEST(PeakSearch, PreviousPeakNeverExaminesIndexZeroWhileDescending) {
    // The descent stops at index 1 even though index 0 would continue it.
    EXPECT_EQ(previousPeak(arrayOf({9, 1, 1, 1}), 3), 1);
    EXPECT_EQ(previousPeak(arrayOf({0, 9, 8, 1, 1}), 4), 1);
    // ... but the climb reaches it.
    EXPECT_EQ(previousPeak(arrayOf({9, 8, 7, 1, 5}), 4), 0);
    EXPECT_EQ(previousPeak(arrayOf({3, 2, 1}), 0), 0);
}

// After a new smoothing the grid can be longer than the signal of the last "Calculate KEST",
// or the marker beyond the end of a shorter one: the search reads past the signal and says so,
// leaving the index alone.
TEST(PeakSearch, ReadingPastTheSignalFailsWithTheRangeError) {
    const DynArray signal = arrayOf({5, 4, 3, 2, 1});
    int index = 42;
    // n = 8 is longer than the 5 stored values, so the descent reads index 5 and fails with the
    // array's own range message.
    EXPECT_EQ(nextPeakIndex(signal, 8, 0, index).message, "Range check error: index 5 is outside an array of length 5");
    EXPECT_FALSE(nextPeakIndex(signal, 8, 6, index));
    // Starting at 5, one past the last index of a 5-point signal, also fails.
    EXPECT_FALSE(previousPeakIndex(signal, 5, index));
    EXPECT_EQ(index, 42);
    // With n equal to the length, the same signal descends to n - 2 = 3.
    EXPECT_EQ(nextPeak(signal, 5, 0), 3);
}

TEST(IndexOfSignalMaximum, TakesTheFirstStrictlyGreatestPositiveValue) {
    const struct {
        std::vector<double> signal;
        int index;
    } cases[] = {
        {{1, 3, 2, 3, 0}, 1},
        {{-5, -1, 0}, -1},
        {{0, 0}, -1},
        {{-2, 1e-300, -1}, 1},
        {{}, -1},
    };
    // Ties keep the first index ({1, 3, 2, 3, 0} gives 1); zero never counts, so all-zero,
    // all-negative or empty signals give -1, while 1e-300 is accepted.
    for (const auto &c : cases) {
        Analysis r;
        r.Signal[1].resize(static_cast<int>(c.signal.size()));
        for (std::size_t i = 0; i < c.signal.size(); ++i)
            r.Signal[1][static_cast<long long>(i)] = c.signal[i];
        EXPECT_EQ(indexOfSignalMaximum(r, 1), c.index);
    }
}

TEST(MarkPeak, SetsTheSharedIndexAndTheAnalysisOwnTimeAndValue) {
    Analysis r;
    r.InterpolatedTime.resize(3);
    r.Signal[0].resize(3);
    r.InterpolatedTime[2] = 0.5;
    r.Signal[0][2] = 7e11;
    // Analysis 0, peak 1, grid index 2: IndexOfPeak has no analysis index, while time and value go
    // only to [0][1].
    EXPECT_TRUE(markPeak(r, 0, 1, 2));
    EXPECT_EQ(r.IndexOfPeak[1], 2);
    EXPECT_EQ(r.TimeOfPeak[0][1], 0.5);
    EXPECT_EQ(r.SignalOfPeak[0][1], 7e11);
    EXPECT_EQ(r.TimeOfPeak[1][1], 0.0);
    EXPECT_EQ(r.IndexOfPeak[0], 0);
    // Index 3 is past the 3-point grid; the call fails and the earlier index 2 stays.
    EXPECT_EQ(markPeak(r, 0, 1, 3).message, "Range check error: index 3 is outside an array of length 3");
    EXPECT_EQ(r.IndexOfPeak[1], 2);
}

}  // namespace
