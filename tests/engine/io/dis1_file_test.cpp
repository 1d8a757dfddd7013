/*
 * Tests how an Analysis record writes and reads its *.DIS1 file, checked against a golden file.
 * Writing has to reproduce the golden file byte for byte, once the output path is put in place of
 * the path stored in it. Reading fills only the header and the interpolated curve, and a smaller
 * declared count makes the reader ignore the data lines that follow. Broken files fail with a
 * message that names the fault and leave the record unchanged. Writing is refused when the record
 * has no curve. Each test writes into the fixture's TempDir.
 */
#include "engine/session/analysis.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

using namespace kest;

namespace {

class Dis1File : public ::testing::Test {
protected:
    // A record as the golden *.DIS1 describes it.
    static Analysis record() {
        Analysis r = goldenSample();
        r.FilenameDIS0 = "/lab/dis/run7.DIS0";
        r.NumberOfInterpolatedData = 3;
        r.InterpolatedTime.resize(3);
        r.InterpolatedCurrent.resize(3);
        // These times carry more digits than the file keeps. The file holds six significant
        // digits, so 0.0010023052380778996 reads back as 0.00100231.
        const double t[] = {0.001, 0.0010023052380778996, 0.0010232929922807535};
        const double i[] = {3.456781e-9, 3.4e-9, 3.3e-9};
        for (int k = 0; k < 3; ++k) {
            r.InterpolatedTime[k] = t[k];
            r.InterpolatedCurrent[k] = i[k];
        }
        // This equals the last interpolated current, which is the value a read takes for
        // CurrentAtEnd.
        r.CurrentAtEnd = 3.3e-9;
        return r;
    }

    TempDir dir;
};

TEST_F(Dis1File, WritesTheGoldenFileByteForByte) {
    Analysis r = record();
    r.FilenameDIS1 = dir.file("out.DIS1");
    ASSERT_TRUE(r.WriteDIS1());
    // The golden file stores its own path as /lab/dis/run7.DIS1, and the writer stores
    // FilenameDIS1 instead, so that path is swapped for the temporary one before comparing.
    EXPECT_EQ(readBytes(r.FilenameDIS1),
              replaceAll(readBytes(testData("golden.DIS1")), "/lab/dis/run7.DIS1", r.FilenameDIS1));
    // A single entry shows that the write left no temporary file behind.
    EXPECT_EQ(dir.entries(), 1u);
}

TEST_F(Dis1File, ReadFillsOnlyHeaderAndCurve) {
    const std::string path = dir.file("elsewhere.DIS1");
    writeBytes(path, readBytes(testData("golden.DIS1")));
    Analysis r;
    r.Clear();
    // Time, Smoothness, Signal and SweepEref are not stored in a DIS1 file. Giving them values
    // that are not defaults lets the test show that a read leaves them alone.
    r.Time = {9, 8};
    r.Smoothness = 0.5;
    r.Signal[0].resize(7);
    r.SweepEref[0] = {1};
    r.FilenameDIS1 = path;
    const Status s = r.ReadDIS1();
    ASSERT_TRUE(s) << s.describe();
    EXPECT_EQ(r.FilenameDIS0, "/lab/dis/run7.DIS0");
    // The read replaces FilenameDIS1 with the path written inside the file, not the path that was
    // opened.
    EXPECT_EQ(r.FilenameDIS1, "/lab/dis/run7.DIS1");
    EXPECT_EQ(r.FilenameOriginal, "/lab/raw/run7.txt");
    EXPECT_EQ(r.Material, "pentacene");
    EXPECT_EQ(r.NumberOfData, 4);
    EXPECT_EQ(r.NumberOfInterpolatedData, 3);
    EXPECT_EQ(r.InterpolatedTime.length(), 3);
    // The read gets the six-digit value stored in the file, not the longer value that record()
    // wrote.
    EXPECT_EQ(r.InterpolatedTime[1], 0.00100231);
    EXPECT_EQ(r.InterpolatedCurrent[0], 3.45678e-09);
    // CurrentAtEnd is taken from the last interpolated point that was read.
    EXPECT_EQ(r.CurrentAtEnd, r.InterpolatedCurrent[2]);
    EXPECT_EQ(r.Time, (Sequence{9, 8}));
    EXPECT_EQ(r.Smoothness, 0.5);
    EXPECT_EQ(r.Signal[0].length(), 7);
    EXPECT_EQ(r.SweepEref[0].size(), 1u);
}

TEST_F(Dis1File, ExtraLinesAreIgnored) {
    const std::string path = dir.file("extra.DIS1");
    // The file still holds three data lines but now declares 2. The reader stops after two, so
    // CurrentAtEnd becomes the second current, 3.4e-09.
    writeBytes(path, replaceAll(readBytes(testData("golden.DIS1")), "% Number of interpolated data: 3",
                                "% Number of interpolated data: 2"));
    Analysis r;
    r.Clear();
    r.FilenameDIS1 = path;
    ASSERT_TRUE(r.ReadDIS1());
    EXPECT_EQ(r.NumberOfInterpolatedData, 2);
    EXPECT_EQ(r.CurrentAtEnd, 3.4e-09);
}

TEST_F(Dis1File, RejectsBrokenFilesAndChangesNothing) {
    // Each case changes one string of the golden file. A count that is too large, or a last row
    // with no current, shows up as the file ending early. Values that overflow a double, such as
    // 1e400, are refused, as are inf and a non-integer count. Grid times must be positive and
    // strictly ascending. The messages give the file line or the 1-based point.
    const struct {
        const char *from, *to, *message;
    } cases[] = {
        {"% Number of interpolated data: 3", "% Number of interpolated data: 0",
         "the number of interpolated data is 0; at least 1 is needed"},
        {"% Number of interpolated data: 3", "% Number of interpolated data: -3",
         "the number of interpolated data is -3; at least 1 is needed"},
        {"% Number of interpolated data: 3", "% Number of interpolated data: 2147483647",
         "the file ends after 3 of its 2147483647 interpolated points"},
        {"0.00102329     3.3e-09", "0.00102329", "the file ends after 2 of its 3 interpolated points"},
        {"3.4e-09", "1e400", "line 24: '1e400' is not a valid floating point value"},
        {"[mm^2]: 0.785", "[mm^2]: inf", "line 12: 'inf' is not a valid floating point value"},
        {"% Number of interpolated data: 3", "% Number of interpolated data: 3.0",
         "line 21: '3.0' is not a valid integer value"},
        // The grid must be positive and ascending: every use of it relies on that.
        {"0.00100231     3.4e-09", "0.001     3.4e-09",
         "interpolated point 2: the grid time 0.001 does not follow 0.001; grid times must ascend"},
        {"0.00102329     3.3e-09", "0.0009     3.3e-09",
         "interpolated point 3: the grid time 0.0009 does not follow 0.00100231; grid times must ascend"},
        {"0.001     3.45678e-09", "0     3.45678e-09", "interpolated point 1: the grid time 0 is not positive"},
        {"0.00100231     3.4e-09", "-0.00100231     3.4e-09",
         "interpolated point 2: the grid time -0.00100231 is not positive"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.to);
        const std::string path = dir.file("bad.DIS1");
        writeBytes(path, replaceAll(readBytes(testData("golden.DIS1")), c.from, c.to));
        // The test starts from a full record and marks FilenameOriginal. A failed read must keep
        // every field, including the path it opened rather than the path stored in the file.
        Analysis r = record();
        r.FilenameOriginal = "kept";
        r.FilenameDIS1 = path;
        const Status s = r.ReadDIS1();
        EXPECT_FALSE(s);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(r.FilenameOriginal, "kept");
        EXPECT_EQ(r.FilenameDIS1, path);
        EXPECT_EQ(r.Area, 0.785);
        EXPECT_EQ(r.InterpolatedCurrent[0], 3.456781e-9);
        EXPECT_EQ(r.NumberOfInterpolatedData, 3);
    }
}

TEST_F(Dis1File, RefusesToWriteACurveItDoesNotHave) {
    Analysis stale = record();
    stale.Clear();  // keeps NumberOfInterpolatedData 3 with arrays of length 1
    Analysis fresh;
    fresh.Clear();  // no curve at all: a file of 0 points could not be read back
    // Both records must be refused with the same hint to the user.
    for (Analysis *r : {&stale, &fresh}) {
        r->FilenameDIS1 = dir.file("none.DIS1");
        const Status s = r->WriteDIS1();
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find("smooth the data first"), std::string::npos) << s.message;
    }
    // The count is zero, so neither refused write created a file, not even a temporary one.
    EXPECT_EQ(dir.entries(), 0u);
}

}  // namespace
