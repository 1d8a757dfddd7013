/*
 * Tests the DIS0 writer and reader of Analysis against tests/data/golden.DIS0, which each test
 * copies into its own TempDir, often after changing its text by string replacement. The write
 * tests compare bytes with the golden file after swapping its stored path for the output path. The
 * read tests check which variants the reader accepts, and that a rejected file leaves the record
 * as it was. Later tests check how many digits the time column gets and that reading a long file
 * in pieces matches reading the text whole. The last tests check that control characters in text
 * fields are written as blanks and that a failed write leaves the target in place.
 */
#include "engine/session/analysis.h"
#include "tests/engine/test_support.h"

#include "engine/io/dis0_file.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdlib>
#include <random>

using namespace kest;

namespace {

// Path written inside golden.DIS0: write comparisons replace it with the real output path, and a
// read sets FilenameDIS0 to it.
constexpr const char *kStoredPath = "/lab/dis/run7.DIS0";

// The record that tests/data/golden.DIS0 holds.
Analysis goldenRecord() {
    Analysis r = goldenSample();
    // Time jumps from 0.003 to 1000 across decades, and Current[0] has more than six significant
    // digits, so the read test can see it rounded.
    r.Time = {0.001, 0.002, 0.003, 1000};
    r.Current = {1.234567891e-12, 2.5e-9, 1.9e-9, 3e-15};
    r.Reliability = {1, 0.5, 0, 1};
    return r;
}

class Dis0File : public ::testing::Test {
protected:
    // Each test gets a fresh directory; entries() counts what is in it, which lets tests check
    // that no temporary file is left beside the target.
    TempDir dir;
};

TEST_F(Dis0File, WritesTheGoldenFileByteForByte) {
    Analysis r = goldenRecord();
    r.FilenameDIS0 = dir.file("out.DIS0");
    ASSERT_TRUE(r.WriteDIS0());
    // The writer puts FilenameDIS0 into the header, so the golden bytes match only after
    // kStoredPath is replaced by this test's output path.
    EXPECT_EQ(readBytes(r.FilenameDIS0), replaceAll(readBytes(testData("golden.DIS0")), kStoredPath, r.FilenameDIS0));
    EXPECT_EQ(dir.entries(), 1u) << "no temporary file may stay behind";
}

TEST_F(Dis0File, EmptyRecordWritesTwentyHeaderLinesAndEmptyComment) {
    Analysis r;
    r.Clear();
    r.FilenameDIS0 = dir.file("empty.DIS0");
    ASSERT_TRUE(r.WriteDIS0());
    const std::string bytes = readBytes(r.FilenameDIS0);
    std::size_t lines = 0;
    // Advancing p by 2 past each match counts every CRLF once; the total of 20 is the number of
    // lines the header writes when no data follows.
    for (std::size_t p = 0; (p = bytes.find("\r\n", p)) != std::string::npos; p += 2)
        ++lines;
    EXPECT_EQ(lines, 20u);
    // With an empty comment the comment line is just "% " before its CRLF, and the count line
    // follows it directly.
    EXPECT_NE(bytes.find("\r\n% \r\n% Number of data: 0\r\n"), std::string::npos);
    // After Clear the temperature is written as 293, whereas the golden file holds 293.15.
    EXPECT_NE(bytes.find("% Measurement temperature [K]: 293\r\n"), std::string::npos);
}

TEST_F(Dis0File, ReadRestoresTheRecordAndTakesPathsFromTheFile) {
    const std::string path = dir.file("moved.DIS0");
    writeBytes(path, readBytes(testData("golden.DIS0")));
    Analysis r;
    r.Clear();
    // A placeholder that the read must overwrite with the original filename stored in the file.
    r.FilenameOriginal = "before";
    r.FilenameDIS0 = path;
    // The second ReadDIS0 call runs only when the assertion fails, to describe the error.
    ASSERT_TRUE(r.ReadDIS0()) << r.ReadDIS0().describe();

    Analysis expected = goldenRecord();
    expected.FilenameDIS0 = kStoredPath;
    // Current is written with six significant digits, so 1.234567891e-12 reads back as
    // 1.23457e-12.
    expected.Current[0] = 1.23457e-12;  // six significant digits survive
    EXPECT_EQ(r.FilenameDIS0, kStoredPath);
    EXPECT_EQ(r.FilenameOriginal, "/lab/raw/run7.txt");
    EXPECT_EQ(r.Comment, expected.Comment);
    EXPECT_EQ(r.Temperature, 293.15);
    EXPECT_EQ(r.DischargeVoltage, -0.5);
    EXPECT_EQ(r.NumberOfData, 4);
    EXPECT_EQ(r.IndexOfBeginning, 1);
    EXPECT_EQ(r.IndexOfEnding, 3);
    EXPECT_EQ(r.Time, expected.Time);
    EXPECT_EQ(r.Current, expected.Current);
    EXPECT_EQ(r.Reliability, expected.Reliability);

    // Written again, the file is the same bytes.
    r.FilenameDIS0 = dir.file("again.DIS0");
    // Writing what was read reproduces the golden bytes, so a read followed by a write loses
    // nothing that the file holds.
    ASSERT_TRUE(r.WriteDIS0());
    EXPECT_EQ(readBytes(r.FilenameDIS0), replaceAll(readBytes(testData("golden.DIS0")), kStoredPath, r.FilenameDIS0));
}

// One accepted variant: mutate turns the golden text into it, and the rest are the data count,
// last time and comment the read must give.
struct ReadCase {
    const char *name;
    std::string (*mutate)(std::string);
    int count;
    double lastTime;
    const char *comment;
};

TEST_F(Dis0File, ReadsTheVariantsItMustAccept) {
    // Data values are split on any whitespace rather than by line, a 0x1A byte ends the file, rows
    // past the count are ignored, and header keys are skipped by their length rather than compared
    // by spelling.
    const ReadCase cases[] = {
        {"LF line ends", [](std::string s) { return replaceAll(s, "\r\n", "\n"); }, 4, 1000, "note: a, b  c"},
        {"0x1A ends the file",
         [](std::string s) { return s + "\x1A" + "garbage that is not read"; }, 4, 1000, "note: a, b  c"},
        {"data spread over lines",
         [](std::string s) { return replaceAll(s, "0.002     2.5e-09     0.5", "0.002\r\n2.5e-09\t\t0.5"); }, 4, 1000,
         "note: a, b  c"},
        {"extra data ignored", [](std::string s) { return s + "5 5 5\r\n6 6 6\r\nnot numbers\r\n"; }, 4, 1000,
         "note: a, b  c"},
        {"count smaller than the lines",
         [](std::string s) {
             // The ending index must drop with the count: with 3 data an ending of 3 breaks the
             // rule ending <= count - 1 and is rejected.
             s = replaceAll(s, "% Number of data: 4", "% Number of data: 3");
             return replaceAll(s, "% Index of ending data: 3", "% Index of ending data: 2");
         },
         3, 0.003, "note: a, b  c"},
        {"misspelt key of the right length",
         [](std::string s) { return replaceAll(s, "% Name of measurement: ", "% NAME OF MEASUREMENT: "); }, 4, 1000,
         "note: a, b  c"},
        {"empty comment line", [](std::string s) { return replaceAll(s, "% note: a, b  c", "% "); }, 4, 1000, ""},
        {"comment line without its blank", [](std::string s) { return replaceAll(s, "% note: a, b  c", "%"); }, 4,
         1000, ""},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        // Every case reuses one path; writeBytes replaces the previous case's file.
        const std::string path = dir.file("case.DIS0");
        writeBytes(path, c.mutate(readBytes(testData("golden.DIS0"))));
        Analysis r;
        r.Clear();
        r.FilenameDIS0 = path;
        const Status s = r.ReadDIS0();
        ASSERT_TRUE(s) << s.describe();
        EXPECT_EQ(r.NumberOfData, c.count);
        ASSERT_EQ(r.Time.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(r.Time.back(), c.lastTime);
        EXPECT_EQ(r.Comment, c.comment);
        // This holds in the misspelt-key case too, which shows that the key text itself is not
        // compared.
        EXPECT_EQ(r.NameOfMeasurement, "K. Sato");
    }
}

// The reader skips as many characters as the correct key has, so a key one character short makes
// the value begin one character late and lose its first letter.
TEST_F(Dis0File, KeyOneCharacterShorterLosesTheFirstCharacterOfTheValue) {
    const std::string path = dir.file("short.DIS0");
    writeBytes(path, replaceAll(readBytes(testData("golden.DIS0")), "% Material: ", "% Materia: "));
    Analysis r;
    r.Clear();
    r.FilenameDIS0 = path;
    ASSERT_TRUE(r.ReadDIS0());
    EXPECT_EQ(r.Material, "entacene");
}

// One broken variant and the exact message its read must report.
struct RejectCase {
    const char *name;
    std::string (*mutate)(std::string);
    const char *message;
};

TEST_F(Dis0File, RejectsBrokenFilesAndChangesNothing) {
    const RejectCase cases[] = {
        {"data cut short", [](std::string s) { return s.substr(0, s.find("1000     3e-15")); },
         "the file ends after 3 of its 4 data points"},
        {"header cut short", [](std::string s) { return s.substr(0, s.find("% Number of data")); },
         "line 17: the file ends inside its header"},
        {"empty file", [](std::string) { return std::string(); }, "line 1: the file ends inside its header"},
        {"real that does not convert",
         [](std::string s) { return replaceAll(s, "[K]: 293.15", "[K]: warm"); },
         "line 10: 'warm' is not a valid floating point value"},
        {"empty real", [](std::string s) { return replaceAll(s, "[K]: 293.15", "[K]: "); },
         "line 10: '' is not a valid floating point value"},
        {"integer that does not convert",
         [](std::string s) { return replaceAll(s, "% Number of data: 4", "% Number of data: four"); },
         "line 17: 'four' is not a valid integer value"},
        {"negative count", [](std::string s) { return replaceAll(s, "% Number of data: 4", "% Number of data: -4"); },
         "the number of data is negative (-4)"},
        {"huge count with three lines",
         [](std::string s) {
             // Even with the largest int as the count, the error reports only the 4 points
             // actually found.
             return replaceAll(s, "% Number of data: 4", "% Number of data: 2147483647");
         },
         "the file ends after 4 of its 2147483647 data points"},
        {"data token not a number", [](std::string s) { return replaceAll(s, "2.5e-09", "2.5e-09x"); },
         "line 22: '2.5e-09x' is not a valid floating point value"},
        {"nan in the data", [](std::string s) { return replaceAll(s, "2.5e-09", "nan"); },
         "line 22: 'nan' is not a valid floating point value"},
        {"range reversed",
         [](std::string s) { return replaceAll(s, "% Index of beginning data: 1", "% Index of beginning data: 3"); },
         "the analysed range 3 to 3 does not lie inside the 4 data points (0 <= beginning < ending <= 3)"},
        {"range beyond the data",
         [](std::string s) { return replaceAll(s, "% Index of ending data: 3", "% Index of ending data: 4"); },
         "the analysed range 1 to 4 does not lie inside the 4 data points (0 <= beginning < ending <= 3)"},
        {"negative beginning",
         [](std::string s) { return replaceAll(s, "% Index of beginning data: 1", "% Index of beginning data: -1"); },
         "the analysed range -1 to 3 does not lie inside the 4 data points (0 <= beginning < ending <= 3)"},
        {"CR-only line ends", [](std::string s) { return replaceAll(s, "\r\n", "\r"); },
         "line 2: the file ends inside its header"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.file("bad.DIS0");
        writeBytes(path, c.mutate(readBytes(testData("golden.DIS0"))));
        // The record differs from what the file holds and has an extra time, so any change made by
        // a failed read would show against before.
        Analysis r = goldenRecord();
        r.FilenameOriginal = "kept";
        r.Time.push_back(5);
        r.FilenameDIS0 = path;
        const Analysis before = r;
        const Status s = r.ReadDIS0();
        EXPECT_FALSE(s);
        // A failure names the file it came from.
        EXPECT_EQ(s.path, path);
        EXPECT_EQ(s.message, c.message);
        EXPECT_EQ(r.FilenameOriginal, "kept");
        EXPECT_EQ(r.Time, before.Time);
        EXPECT_EQ(r.Material, before.Material);
        EXPECT_EQ(r.Temperature, before.Temperature);
        EXPECT_EQ(r.NumberOfData, before.NumberOfData);
        // The path stored in the file is applied only on success; after a failure FilenameDIS0 is
        // still the path that was read.
        EXPECT_EQ(r.FilenameDIS0, path);
    }
}

TEST_F(Dis0File, ReportsFilesThatCannotBeRead) {
    Analysis r;
    r.Clear();
    r.FilenameDIS0 = dir.file("missing.DIS0");
    Status s = r.ReadDIS0();
    EXPECT_FALSE(s);
    // The system's error text follows the fixed prefix, and a directory is reported with its own
    // message rather than as an open failure.
    EXPECT_EQ(s.message, "cannot open the file: No such file or directory");

    r.FilenameDIS0 = dir.path().string();
    s = r.ReadDIS0();
    EXPECT_FALSE(s);
    EXPECT_EQ(s.message, "is a directory, not a file");
}

// Dense linear sampling: six digits would print 1000.000 and 1000.001 alike and the file
// would no longer ascend; such times get the digits that keep them apart, all others stay
// "%g".
TEST_F(Dis0File, TimesThatSixDigitsMergeGetTheDigitsToStayApart) {
    Analysis r;
    r.Clear();
    // At six digits 999999.6 and 1e6 both print as 1e+06, so both move to seven digits and print
    // as 999999.6 and 1000000. The 999999.4 just before them stays at six and prints 999999.
    r.Time = {0.5, 1000.0, 1000.001, 1000.002, 1234.5, 999999.4, 999999.6, 1e6};
    r.NumberOfData = static_cast<int>(r.Time.size());
    r.Current.assign(r.Time.size(), 1e-12);
    r.Reliability.assign(r.Time.size(), 1.0);
    r.IndexOfEnding = r.NumberOfData - 1;
    r.FilenameDIS0 = dir.file("dense.DIS0");
    ASSERT_TRUE(r.WriteDIS0());
    const std::string bytes = readBytes(r.FilenameDIS0);
    for (const char *row : {"\r\n0.5     1e-12     1\r\n", "\r\n1000     1e-12", "\r\n1000.001     1e-12",
                            "\r\n1000.002     1e-12", "\r\n1234.5     1e-12", "\r\n999999     1e-12",
                            "\r\n999999.6     1e-12", "\r\n1000000     1e-12"})
        EXPECT_NE(bytes.find(row), std::string::npos) << row;

    Analysis back;
    back.Clear();
    back.FilenameDIS0 = r.FilenameDIS0;
    ASSERT_TRUE(back.ReadDIS0());
    // Read back, the times must still rise strictly, which is what the extra digits are for.
    for (std::size_t i = 1; i < back.Time.size(); ++i)
        EXPECT_LT(back.Time[i - 1], back.Time[i]) << i;
}

// The time column as the writer made it in full passes over every pair, kept as the reference
// of the marked passes that replaced them.
std::vector<std::string> timesInFullPasses(const std::vector<double> &time) {
    // to_chars in general format with the given precision; ptr marks the end of the characters
    // written, which gives the string its length.
    auto spelled = [](double v, int digits) {
        char buffer[64];
        return std::string(buffer, std::to_chars(buffer, buffer + sizeof buffer, v, std::chars_format::general, digits).ptr);
    };
    const std::size_t n = time.size();
    std::vector<std::string> text(n);
    std::vector<int> digits(n, 6);
    for (std::size_t i = 0; i < n; ++i)
        text[i] = spelled(time[i], 6);
    // Printed texts are compared as the numbers they parse back to, not as strings.
    const auto written = [&](std::size_t i) { return std::strtod(text[i].c_str(), nullptr); };
    // Widening one pair can make it tie with its left neighbour, so passes repeat until a whole
    // pass changes nothing.
    for (bool changed = true; changed;) {
        changed = false;
        for (std::size_t i = 1; i < n; ++i) {
            // Pairs whose true times do not rise (repeats or falls) are left as they are, as are
            // pairs whose texts already ascend.
            if (!(time[i] > time[i - 1]) || written(i) > written(i - 1))
                continue;
            while (written(i) <= written(i - 1) && digits[i] < 17) {
                // Both members of the pair go to one digit more than the wider of them, so a pair
                // never ends up with two different precisions.
                digits[i] = digits[i - 1] = std::max(digits[i], digits[i - 1]) + 1;
                text[i] = spelled(time[i], digits[i]);
                text[i - 1] = spelled(time[i - 1], digits[i - 1]);
            }
            changed = true;
        }
    }
    return text;
}

// Ties of six digits in runs, at decade edges and beside repeated and falling times: the
// marked passes give the column of the full passes.
TEST_F(Dis0File, TimeColumnIsThatOfFullPassesOverEveryPair) {
    // A fixed seed makes every round repeatable.
    std::mt19937_64 random(26);
    for (int round = 0; round < 40; ++round) {
        std::vector<double> time;
        // Start value: a power of ten from 1e-6 to 1e5 times a factor from 1 to just under 10.
        double t = std::pow(10.0, static_cast<int>(random() % 12) - 6) * (1.0 + 9.0 * static_cast<double>(random() % 1000) / 1000.0);
        for (int k = 0; k < 3000; ++k) {
            const auto kind = random() % 20;
            // One step in twenty repeats the time and one falls by 0.1 %; the rest rise by a
            // relative 1e-3 down to about 1e-7, which makes runs of six-digit ties.
            const double step = kind == 0 ? 0.0 : kind == 1 ? -t * 1e-3 : t * std::pow(10.0, -3.0 - static_cast<double>(random() % 4000) / 1000.0);
            t += step;
            time.push_back(t);
        }
        Analysis r;
        r.Clear();
        r.Time = time;
        r.NumberOfData = static_cast<int>(time.size());
        r.Current.assign(time.size(), 1.0);
        r.Reliability.assign(time.size(), 1.0);
        r.IndexOfEnding = r.NumberOfData - 1;
        std::string text;
        // formatDis0 writes the whole file text into text without touching the disk.
        ASSERT_TRUE(formatDis0(r, r, text));
        const std::vector<std::string> expected = timesInFullPasses(time);
        // 16 is the length of "Reliability   \r\n", the end of the column heading, so at points to
        // the first data row.
        std::size_t at = text.find("Reliability   \r\n") + 16;
        for (std::size_t i = 0; i < time.size(); ++i) {
            const std::size_t blank = text.find(' ', at);
            ASSERT_EQ(text.substr(at, blank - at), expected[i]) << "round " << round << ", time " << i;
            at = text.find("\r\n", blank) + 2;
        }
    }
}

// Times so dense that one neighbour after another needs more digits: at most 17 (which
// tell every two doubles apart). Without that bound the digits grew along the record into
// exact expansions that overran the number's buffer, and the writer never finished.
TEST_F(Dis0File, TimesOfAVeryDenseRecordTakeAtMostSeventeenDigits) {
    Analysis r;
    r.Clear();
    for (int k = 0; k < 200; ++k)
        r.Time.push_back(1e-5 * (1.0 + k * 0x1p-45));
    r.NumberOfData = static_cast<int>(r.Time.size());
    r.Current.assign(r.Time.size(), 1e-12);
    r.Reliability.assign(r.Time.size(), 1.0);
    r.IndexOfEnding = r.NumberOfData - 1;
    r.FilenameDIS0 = dir.file("dense.DIS0");
    ASSERT_TRUE(r.WriteDIS0());
    const std::string bytes = readBytes(r.FilenameDIS0);
    std::size_t rows = 0;
    for (std::size_t start = bytes.find("Reliability   \r\n") + 16; start < bytes.size(); ++rows) {
        const std::size_t end = bytes.find("\r\n", start);
        const std::string time = bytes.substr(start, bytes.find(' ', start) - start);
        // Seventeen significant digits, the point and an exponent such as e-05 fit in 23
        // characters.
        EXPECT_LE(time.size(), 23u) << time;
        start = end + 2;
    }
    // Exactly one row is written for each time.
    EXPECT_EQ(rows, r.Time.size());
    Analysis back;
    back.Clear();
    back.FilenameDIS0 = r.FilenameDIS0;
    ASSERT_TRUE(back.ReadDIS0());
    for (std::size_t i = 1; i < back.Time.size(); ++i)
        ASSERT_LT(back.Time[i - 1], back.Time[i]) << i;
}

// A long file is read in pieces, two halves of a piece at once: it must read as the same
// text read whole, rows that do not keep to lines and a refused value far down included.
TEST_F(Dis0File, ReadsALongFileInPiecesAsTheTextWhole) {
    Analysis r = goldenRecord();
    r.Time.clear();
    r.Current.clear();
    r.Reliability.clear();
    // With 400000 rows the file is large enough to be read in pieces, and every seventh
    // reliability is 0.5.
    for (int k = 0; k < 400'000; ++k) {
        r.Time.push_back(1e-6 * (k + 1));
        r.Current.push_back(1e-9 / (1.0 + 1e-4 * k));
        r.Reliability.push_back(k % 7 == 0 ? 0.5 : 1.0);
    }
    r.NumberOfData = static_cast<int>(r.Time.size());
    r.IndexOfBeginning = 0;
    r.IndexOfEnding = r.NumberOfData - 1;
    r.FilenameDIS0 = dir.file("long.DIS0");
    ASSERT_TRUE(r.WriteDIS0());
    const std::string text = readBytes(r.FilenameDIS0);
    const struct {
        const char *name;
        std::string text;
        const char *message;
    } cases[] = {
        {"as written", text, nullptr},
        // Three values a line no more: every row split after its time.
        {"rows across lines", replaceAll(text, "e-06     ", "e-06\n"), nullptr},
        {"a value refused late", replaceAll(text, "0.399999     ", "0.399999x     "),
         "line 400019: '0.399999x' is not a valid floating point value"},
        {"cut at an end-of-file byte", text.substr(0, text.size() - 5000) + "\x1A" + text.substr(text.size() - 5000),
         "the file ends after 399844 of its 400000 data points"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        writeBytes(r.FilenameDIS0, c.text);
        Analysis whole, pieces;
        whole.Clear();
        pieces.Clear();
        whole.FilenameDIS0 = pieces.FilenameDIS0 = r.FilenameDIS0;
        // ReadDIS0Text parses the given string whole, while ReadDIS0 reads the file; both must
        // report the same message, or both none.
        const Status fromText = whole.ReadDIS0Text(c.text), fromFile = pieces.ReadDIS0();
        EXPECT_EQ(fromText.message, fromFile.message);
        if (c.message) {
            EXPECT_EQ(fromFile.message, c.message);
            continue;
        }
        ASSERT_TRUE(fromFile) << fromFile.message;
        EXPECT_EQ(pieces.Time, whole.Time);
        EXPECT_EQ(pieces.Current, whole.Current);
        EXPECT_EQ(pieces.Reliability, whole.Reliability);
        EXPECT_EQ(pieces.Time.size(), r.Time.size());
        // Index 7 has k % 7 == 0, so its reliability is 0.5.
        EXPECT_EQ(pieces.Reliability[7], 0.5);
    }
}

// A line break or another control character in a text field is written as a blank, so
// the file still reads back; a tab stays.
TEST_F(Dis0File, ControlCharactersInTextsCannotBreakTheFile) {
    Analysis r = goldenRecord();
    // \n, \r, 0x1A and 0x7F each become one blank, which is why two blanks precede the tab that
    // stays.
    r.Comment = "first\nsecond\rthird\x1A\x7F\tend";
    // The string is built with length 3 so that the NUL is part of the text rather than its end;
    // it is written as a blank.
    r.Material = std::string("a\0b", 3);
    r.FilenameDIS0 = dir.file("texts.DIS0");
    ASSERT_TRUE(r.WriteDIS0());
    Analysis back;
    back.Clear();
    back.FilenameDIS0 = r.FilenameDIS0;
    ASSERT_TRUE(back.ReadDIS0()) << back.ReadDIS0().describe();
    EXPECT_EQ(back.Comment, "first second third  \tend");
    EXPECT_EQ(back.Material, "a b");
    EXPECT_EQ(back.Time, r.Time);
}

TEST_F(Dis0File, FailedWriteLeavesTheTargetUntouched) {
    const std::string path = dir.file("keep.DIS0");
    writeBytes(path, "precious");
    Analysis r = goldenRecord();
    // The count exceeds the columns, so formatting fails before the target is replaced, and its
    // old bytes remain.
    r.NumberOfData = 10;  // more than the record holds
    r.FilenameDIS0 = path;
    Status s = r.WriteDIS0();
    EXPECT_FALSE(s);
    EXPECT_EQ(readBytes(path), "precious");

    r = goldenRecord();
    r.FilenameDIS0 = dir.file("no/such/folder/x.DIS0");
    s = r.WriteDIS0();
    EXPECT_FALSE(s);
    EXPECT_EQ(s.path, r.FilenameDIS0);
    EXPECT_EQ(s.message, "cannot create the file: No such file or directory");
    // Neither failed write leaves a file behind: only keep.DIS0 remains.
    EXPECT_EQ(dir.entries(), 1u);
}

}  // namespace
