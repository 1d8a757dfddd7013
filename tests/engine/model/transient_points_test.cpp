// The one check of the points an analysis works on, and the points of a measurement's range.
#include "engine/model/transient_points.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <limits>
#include <string>
#include <vector>

using namespace kest;

namespace {

// Each case starts from a fresh copy of this record; the expected messages show it holds 181
// points, with time, current and weight columns of equal length and a positive area.
TransientPoints twoTraps() {
    SyntheticTransient shape;
    shape.traps = {{0.1, 1e12}, {10.0, 3e11}};
    return makeSyntheticTransient(shape);
}

TEST(CheckTransientPoints, NamesTheFirstBadPointByItsIndex) {
    struct Case {
        const char *name;
        void (*spoil)(TransientPoints &);
        const char *message;
    };
    // Messages are compared whole, so wording and number format are fixed here: a NaN prints as
    // NAN, -1e-12 prints as -1E-12, and a repeated time prints with 15 significant digits.
    const Case cases[] = {
        {"short column", [](TransientPoints &p) { p.weight.pop_back(); },
         "the time, current and weight columns differ in length (181, 181 and 180 values)"},
        {"no area", [](TransientPoints &p) { p.area_mm2 = 0.0; }, "the junction area is 0 mm^2; it must be a positive number"},
        {"zero time", [](TransientPoints &p) { p.time[0] = 0.0; }, "point 0 has the time 0 s; every time in the analysed range must be a positive number"},
        {"time NaN", [](TransientPoints &p) { p.time[3] = std::numeric_limits<double>::quiet_NaN(); }, "point 3 has the time NAN s; every time in the analysed range must be a positive number"},
        {"time repeated", [](TransientPoints &p) { p.time[5] = p.time[4]; },
         "point 5 has the time 0.00135935639087853 s, not later than point 4 (0.00135935639087853 s); times must ascend"},
        {"negative weight", [](TransientPoints &p) { p.weight[2] = -1.0; },
         "point 2 has the reliability -1; reliabilities must be numbers of at least 0"},
        {"negative current", [](TransientPoints &p) { p.current[7] = -1e-12; },
         "point 7 has the current -1E-12 A; every current of positive reliability in the analysed range must be a positive number"},
        {"zero current", [](TransientPoints &p) { p.current[7] = 0.0; }, "point 7 has the current 0 A; every current of positive reliability in the analysed range must be a positive number"},
        {"too few weighted", [](TransientPoints &p) { std::fill(p.weight.begin() + 2, p.weight.end(), 0.0); },
         "the analysed range (points 0 to 180) holds 2 points of positive reliability; at least 4 are needed"},
    };
    // A new record for each case keeps one spoil from hiding another, since the messages name only
    // the first bad point.
    for (const Case &c : cases) {
        TransientPoints points = twoTraps();
        c.spoil(points);
        // With minimumWeighted at 4, zeroing the weights from index 2 on leaves only points 0 and
        // 1 weighted, and that count of 2 falls short.
        const Status status = checkTransientPoints(points, {.minimumWeighted = 4});
        EXPECT_FALSE(status) << c.name;
        EXPECT_EQ(status.message, c.message) << c.name;
    }
    // A point left out by its weight may hold anything but a bad time.
    TransientPoints points = twoTraps();
    // Point 7 now has weight 0, so its negative current is not checked, and 180 weighted points
    // remain.
    points.weight[7] = 0.0;
    points.current[7] = -5.0;
    EXPECT_TRUE(checkTransientPoints(points, {.minimumWeighted = 4}));
}

// Point numbers in messages are offset by firstIndex, so local index 7 with firstIndex 100 is
// reported as point 107.
TEST(CheckTransientPoints, CountsFromTheRangeStartAndCanAskForEveryCurrent) {
    TransientPoints points = twoTraps();
    points.firstIndex = 100;
    points.weight[7] = 0.0;
    points.current[7] = -5.0;
    EXPECT_TRUE(checkTransientPoints(points));
    // everyCurrent also checks the weight-0 point's current, and the message drops the words about
    // positive reliability.
    const Status every = checkTransientPoints(points, {.everyCurrent = true});
    EXPECT_EQ(every.message,
              "point 107 has the current -5 A; every current in the analysed range must be a positive number");
    points.area_mm2 = 0.0;
    // With area set to false the junction area rule is skipped, so an area of 0 passes.
    EXPECT_TRUE(checkTransientPoints(points, {.area = false}));
}

// The point at t = 0 is dropped. At 0.002 s the currents 4, 2 and 6 have weights 1, 1 and 2,
// giving (4 + 2 + 12) / 4 = 4.5 with weight 4. At 0.004 s both weights are 0, giving the plain
// mean 2 with weight 0.
TEST(TidyTransientPoints, LeavesOutTimeZeroAndMergesRepeatedTimesWithNotes) {
    TransientPoints points;
    points.time = {0.0, 0.001, 0.002, 0.002, 0.002, 0.003, 0.004, 0.004};
    points.current = {9.0, 5.0, 4.0, 2.0, 6.0, 3.0, 1.0, 3.0};
    points.weight = {1.0, 1.0, 1.0, 1.0, 2.0, 0.5, 0.0, 0.0};
    const TidiedPoints tidied = tidyTransientPoints(points);
    EXPECT_EQ(points.time, (std::vector<double>{0.001, 0.002, 0.003, 0.004}));
    // Weighted by reliability; a plain mean where every weight is 0.
    EXPECT_EQ(points.current, (std::vector<double>{5.0, 4.5, 3.0, 2.0}));
    EXPECT_EQ(points.weight, (std::vector<double>{1.0, 4.0, 0.5, 0.0}));
    EXPECT_EQ(tidied.atTimeZero, 1u);
    EXPECT_EQ(tidied.repeatedTimes, 2u);
    // The two repeated times hold 3 + 2 = 5 points between them.
    EXPECT_EQ(tidied.mergedPoints, 5u);
    const std::vector<std::string> notes = tidied.notes();
    ASSERT_EQ(notes.size(), 2u);
    // rfind from position 0 returns 0 only when the note starts with the given text.
    EXPECT_EQ(notes[0].rfind("1 point at t = 0 s left out", 0), 0u) << notes[0];
    EXPECT_EQ(notes[1].rfind("5 points at 2 repeated times merged", 0), 0u) << notes[1];

    // A clean record is left as it is, without a word.
    TransientPoints clean = twoTraps();
    const TransientPoints before = clean;
    EXPECT_FALSE(tidyTransientPoints(clean).changed());
    EXPECT_EQ(clean.time, before.time);
    EXPECT_EQ(clean.current, before.current);
}

// The range is inclusive, so indices 10 to 20 give 11 points, and firstIndex keeps 10 for use in
// messages.
TEST(AnalysedPoints, TakeTheRangeAndNeverReadBeyondTheColumns) {
    Measurement m = measurementOf(twoTraps());
    m.IndexOfBeginning = 10;
    m.IndexOfEnding = 20;
    const TransientPoints points = analysedPoints(m);
    ASSERT_EQ(points.time.size(), 11u);
    EXPECT_EQ(points.firstIndex, 10u);
    EXPECT_EQ(points.time.front(), m.Time[10]);
    // An ending index past the 181 stored points is expected to give an empty set of points.
    m.NumberOfData = 1000;
    m.IndexOfEnding = 999;
    EXPECT_TRUE(analysedPoints(m).time.empty());
}

}  // namespace
