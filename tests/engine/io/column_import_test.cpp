/*
 * Tests the import of a time column and a current column from text. parseColumns reads text into a
 * ColumnImport holding points, skipped and trimmed lines, the comma reading, tidied times and
 * report lines; parseColumnsFile does the same from a file. Analysis::ImportText applies a
 * successful import to the record and leaves the record untouched when the import fails. The cases
 * cover separators, decimal commas, units after numbers, headers and comments, the sign change
 * that ends the run, text encodings, time order, long input read in pieces, and cancellation.
 */
#include "engine/session/analysis.h"
#include "engine/io/column_import.h"
#include "engine/base/progress.h"

#include <gtest/gtest.h>

#include "tests/engine/test_support.h"

#include <algorithm>
#include <cmath>
#include <string>

using namespace kest;

namespace {

// Columns are numbered from 1; time and current hold the points the import must give.
struct ImportCase {
    const char *name;
    std::string text;
    int timeColumn, currentColumn;
    std::vector<double> time, current;
};

TEST(ColumnImport, FillsTheRecordLikeTheImportWindow) {
    const std::vector<double> t{0.001, 0.002, 0.003}, i{2.5e-9, 1.9e-9, 1.2e-9};
    // Negative currents are made positive, and the first current that is zero or of the other sign
    // ends the run: "1 -5, 2 -4, 3 0" keeps two points. A line without the current column is
    // skipped on its own. A header whose first word is a number is skipped because its second
    // field is not one. A point-written time still reads among decimal commas.
    const ImportCase cases[] = {
        {"one blank", "0.001 2.5e-9\n0.002 1.9e-9\n0.003 1.2e-9\n", 1, 2, t, i},
        {"comma", "0.001,2.5e-9\n0.002,1.9e-9\n0.003,1.2e-9", 1, 2, t, i},
        {"tab and CR LF", "0.001\t2.5e-9\r\n0.002\t1.9e-9\r\n0.003\t1.2e-9\r\n", 1, 2, t, i},
        {"two commas and leading blanks", "  0.001,,2.5e-9\n\t0.002,,1.9e-9\n 0.003 ,, 1.2e-9\n", 1, 2, t, i},
        {"semicolon", "0.001;2.5e-9\n0.002; 1.9e-9\n0.003;;1.2e-9\n", 1, 2, t, i},
        {"negative currents made positive", "0.001 -2.5e-9\n0.002 -1.9e-9\n0.003 -1.2e-9\n", 1, 2, t, i},
        {"sign change ends the data", "0.001 2.5e-9\n0.002 1.9e-9\n0.003 -0.1e-9\n0.004 1.0e-9\n", 1, 2,
         {0.001, 0.002}, {2.5e-9, 1.9e-9}},
        {"zero ends the data", "1 -5\n2 -4\n3 0\n4 -3\n", 1, 2, {1, 2}, {5, 4}},
        {"columns 2 and 4 with text fields", "0 0.001 ch0 -1.9e-09 20\n1\t0.002\tch1\t-1.8e-09\t20.01\r\n", 2, 4,
         {0.001, 0.002}, {1.9e-9, 1.8e-9}},
        {"time equal to current column", "5 1e-3\n6 2e-3\n", 2, 2, {1e-3, 2e-3}, {1e-3, 2e-3}},
        {"CR-only line ends", "0.001 2.5e-9\r0.002 1.9e-9\r", 1, 2, {0.001, 0.002}, {2.5e-9, 1.9e-9}},
        {"empty line between data", "0.001 2.5e-9\n\n0.002 1.9e-9\n", 1, 2, {0.001, 0.002}, {2.5e-9, 1.9e-9}},
        // A line with one value no longer shifts the currents of the lines after it.
        {"short line in the middle", "0.001 2.5e-9\n0.002\n0.003 1.2e-9\n", 1, 2, {0.001, 0.003}, {2.5e-9, 1.2e-9}},
        {"short line at the end", "0.001 2.5e-9\n0.002 1.9e-9\n0.003\n", 1, 2, {0.001, 0.002}, {2.5e-9, 1.9e-9}},
        {"header first", "Time Current\n0.001 2.5e-9\n0.002 1.9e-9\n0.003 1.2e-9\n", 1, 2, t, i},
        {"comments between data", "% start\n0.001 2.5e-9\n# pause\n0.002 1.9e-9\n--\n0.003 1.2e-9\nend\n", 1, 2, t, i},
        {"header whose first word is a number", "2 channels: time current\n0.001 2.5e-9\n0.002 1.9e-9\n0.003 1.2e-9\n", 1,
         2, t, i},
        {"UTF-8 byte-order mark", "\xEF\xBB\xBF" "0.001 2.5e-9\n0.002 1.9e-9\n0.003 1.2e-9\n", 1, 2, t, i},
        {"Fortran exponents", "1.0D-03 2.5D-09\n2.0d-3 1.9d-9\n3.0D-03 1.2D-09\n", 1, 2, t, i},
        {"unit after the number", "0.001s 2.5e-9A\n0.002s 1.9e-9A\n0.003s 1.2e-9A\n", 1, 2, t, i},
        {"decimal commas with tabs", "0,001\t2,5e-9\n0,002\t1,9e-9\n0,003\t1,2e-9\n", 1, 2, t, i},
        {"decimal commas with semicolons", "0,001;2,5e-9\n0,002;1,9e-9\n0,003;1,2e-9\n", 1, 2, t, i},
        {"decimal commas with blanks and a header", "Zeit, Strom\n0,001 2,5e-9\n0,002 1,9e-9\n0,003 1,2e-9\n", 1, 2,
         t, i},
        {"decimal commas beside a date and points", "01.02.2024;0,001;2,5e-9\n01.02.2024;0.002;1,9e-9\n"
                                                    "01.02.2024;0,003;1,2e-9\n",
         2, 3, t, i},
    };
    // On success the points start at index 0, each reliability is 1, and the temperature is 293.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Analysis r;
        r.Clear();
        const Status s = r.ImportText(c.text, c.timeColumn, c.currentColumn);
        ASSERT_TRUE(s) << s.message;
        const auto n = static_cast<int>(c.time.size());
        EXPECT_EQ(r.NumberOfData, n);
        EXPECT_EQ(r.IndexOfBeginning, 0);
        EXPECT_EQ(r.IndexOfEnding, n - 1);
        EXPECT_EQ(std::vector<double>(r.Time.begin(), r.Time.begin() + n), c.time);
        EXPECT_EQ(std::vector<double>(r.Current.begin(), r.Current.begin() + n), c.current);
        EXPECT_EQ(r.Reliability, std::vector<double>(c.time.size(), 1.0));
        EXPECT_EQ(r.Temperature, 293.0);
    }
}

TEST(ColumnImport, RefusesWhatItCannotReadAndChangesNothing) {
    // The UTF-16 texts are built with an explicit length because they hold NUL bytes, which would
    // end a plain literal.
    const struct {
        const char *name;
        std::string text;
        int timeColumn, currentColumn;
        const char *message;  // a part of it
    } cases[] = {
        {"no text", "", 1, 2, "At least 2 points are needed, but the text is empty."},
        {"empty lines only", "\n \n\t\n", 1, 2, "the text has only empty lines"},
        {"one point", "0.001 2.5e-9\n", 1, 2, "but only line 1 is data."},
        {"comment and one point", "Time Current\n0.001 2.5e-9\n", 1, 2,
         "only line 2 of its 2 lines is data. Not data: line 1 (column 1 does not begin with a number ('Time'))."},
        {"no data line", "Time Current\nx y\n\n", 1, 2,
         "none of its 2 lines is data. Not data: line 1 (column 1 does not begin with a number ('Time')); line 2 "
         "(column 1 does not begin with a number ('x')). 1 line is empty."},
        {"sign changes at once", "0.001 2.5e-9\n0.002 -1.9e-9\n0.003 1.2e-9\n", 1, 2,
         "3 lines are data and the current changes sign at line 2 (-1.9E-9), right after the first point."},
        {"first current 0", "0.001 0\n0.002 1.9e-9\n", 1, 2, "the current is 0 at line 1, at the first point"},
        {"number beyond the range", "1e400 2.5e-9\n0.002 1.9e-9\n", 1, 2,
         "line 1 (column 1 is beyond the range of numbers ('1e400'))"},
        {"no time column", "0.001 2.5e-9\n0.002 1.9e-9\n", 0, 2, "Choose the column of time (1 to 9)."},
        {"no current column", "0.001 2.5e-9\n0.002 1.9e-9\n", 1, 0, "Choose the column of the transient current"},
        {"current column missing", "0.001 2.5e-9\n0.002 1.9e-9\n", 1, 5, "line 1 (only 2 fields, no column 5)"},
        {"UTF-16 with its mark", std::string("\xFF\xFE" "0\0.\0" "1\0 \0" "2\0\n\0", 14), 1, 2, "UTF-16"},
        {"big-endian UTF-16", std::string("\xFE\xFF\0" "0\0 \0" "1\0\n", 10), 1, 2, "UTF-16"},
        {"UTF-16 without its mark", std::string("0\0.\0" "1\0 \0" "2\0\n\0" "0\0.\0" "2\0 \0" "1\0\n\0", 24), 1, 2,
         "UTF-16 (every second byte is NUL)"},
        {"decimal commas and comma-separated columns",
         "0,001\t2,5e-9\n0,002\t1,9e-9\n0.003,1.2e-9\n", 1, 2,
         "line 1 ('0,001 2,5e-9') reads as numbers with a decimal comma, but line 3 ('0.003,1.2e-9') has commas "
         "between its columns"},
        {"thousands separators", "1,000.5 2.5e-9\n1,001.5 1.9e-9\n", 1, 2,
         "Line 1 ('1,000.5 2.5e-9') has blanks, tabs or semicolons between its numbers and, inside one of them, a "
         "comma that could be a decimal comma"},
        {"thousands points and decimal commas", "0,5;2,5e-9\n1.000,5;1,9e-9\n", 1, 2,
         "Line 2 ('1.000,5;1,9e-9') has blanks"},
    };
    // Before each failed import the record gets a material, two times and a count; all three must
    // survive, and the message must be a single line.
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Analysis r;
        r.Clear();
        r.Material = "kept";
        r.Time = {1, 2};
        r.NumberOfData = 2;
        const Status s = r.ImportText(c.text, c.timeColumn, c.currentColumn);
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find(c.message), std::string::npos) << s.message;
        EXPECT_EQ(s.message.find('\n'), std::string::npos) << "one line";
        EXPECT_EQ(r.Material, "kept");
        EXPECT_EQ(r.Time, (Sequence{1, 2}));
        EXPECT_EQ(r.NumberOfData, 2);
    }
}

// The commas of a text are read in one way for all its lines: as decimal points where a line
// has one between digits of each number and other separators between the numbers, else as
// separators.
TEST(ColumnImport, ReadsCommasOneWayForTheWholeText) {
    // "1,5" on lines without another separator must be two columns, since as one number it leaves
    // no current. Among tab-separated decimal-comma lines, the same "1,5" reads as 1.5 and its
    // line is skipped for lack of a second column. Commas found only in a header do not make the
    // text decimal-comma.
    const struct {
        const char *name, *text;
        int timeColumn;
        bool decimalComma;
        std::vector<double> time, current;
    } cases[] = {
        {"decimal commas", "0,001\t1,1991e-09\n0,002\t1,0e-09\n", 1, true, {0.001, 0.002}, {1.1991e-9, 1e-9}},
        {"comma between dotted numbers", "0.001,2.5e-9\n0.002,1.9e-9\n", 1, false, {0.001, 0.002}, {2.5e-9, 1.9e-9}},
        {"comma and blank", "1, 5\n2, 4\n", 1, false, {1, 2}, {5, 4}},
        {"integers in three columns", "1,2,3\n2,3,4\n", 1, false, {1, 2}, {2, 3}},
        // Read as one number, "1,5" would leave no second column: the comma must separate.
        {"one comma, no other separator", "1,5\n2,4\n", 1, false, {1, 2}, {5, 4}},
        {"a lone comma-only line among decimal commas", "0,001\t2,5e-9\n1,5\n0,002\t1,9e-9\n", 1, true,
         {0.001, 0.002}, {2.5e-9, 1.9e-9}},
        {"commas in a header only", "time, current\n0.001 2.5e-9\n0.002 1.9e-9\n", 1, false, {0.001, 0.002},
         {2.5e-9, 1.9e-9}},
        {"text in the first column", "ch0\t0,001\t2,5e-9\nch1\t0,002\t1,9e-9\n", 2, true, {0.001, 0.002},
         {2.5e-9, 1.9e-9}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        ColumnImport parsed;
        const Status s = parseColumns(c.text, c.timeColumn, c.timeColumn + 1, parsed);
        ASSERT_TRUE(s) << s.message;
        EXPECT_EQ(parsed.decimalComma, c.decimalComma);
        EXPECT_EQ(parsed.time, c.time);
        EXPECT_EQ(parsed.current, c.current);
    }
}

TEST(ColumnImport, ReportsEverythingNotTakenAsItStands) {
    const std::string text = "Instrument K-11\r\n"        // 1
                             "time\tcurrent\r\n"           // 2
                             "0.001\t1199pA\r\n"           // 3
                             "\r\n"                        // 4
                             "0.002\t1100.5pA\r\n"         // 5
                             "0.003\r\n"                   // 6
                             "0.004\t-1.0e-09\r\n"         // 7: the sign changes
                             "0.005\t1.0e-09\r\n"          // 8
                             "# a\r\n# b\r\n# c\r\n# d\r\n";  // 9 to 12
    ColumnImport parsed;
    ASSERT_TRUE(parseColumns(text, 1, 2, parsed));
    EXPECT_EQ(parsed.lines, 12u);
    EXPECT_EQ(parsed.dataLines(), 4u);
    ASSERT_EQ(parsed.firstPoints.size(), 2u);
    EXPECT_EQ(parsed.firstPoints[0].line, 3u);
    EXPECT_EQ(parsed.firstPoints[1].line, 5u);
    EXPECT_EQ(parsed.runEnd->line, 7u);
    EXPECT_EQ(parsed.used, 2u);
    EXPECT_FALSE(parsed.clean());
    // The skipped list names five lines and counts the rest; "1199pA" is read as 1199, the unit
    // prefix is reported as not applied.
    const std::vector<std::string> expected = {
        "2 points from line 3 to line 5.",
        "Skipped 7 lines that are not data: line 1 (column 1 does not begin with a number ('Instrument')); line 2 "
        "(column 1 does not begin with a number ('time')); line 6 (only 1 field, no column 2); line 9 (column 1 does "
        "not begin with a number ('#')); line 10 (column 1 does not begin with a number ('#')) and 2 more.",
        "Skipped 1 empty line.",
        "The current changes sign at line 7 (-1E-9), so the data end there; 2 data lines from there on are not used.",
        "Ignored the text after the number in 2 fields: line 3, column 2: '1199pA' read as 1199, the unit prefix 'p' "
        "is not applied; line 5, column 2: '1100.5pA' read as 1100.5, the unit prefix 'p' is not applied.",
    };
    EXPECT_EQ(parsed.reportLines(), expected);

    ColumnImport negative;
    // Negative currents and an empty line keep the import clean, but both are still reported.
    ASSERT_TRUE(parseColumns("0.001,-2.5e-9\n0.002,-1.9e-9\n\n", 1, 2, negative));
    EXPECT_TRUE(negative.clean());
    EXPECT_EQ(negative.reportLines(),
              (std::vector<std::string>{"2 points from line 1 to line 2, currents made positive.", "Skipped 1 empty line."}));
    EXPECT_EQ(negative.current[1], 1.9e-9);

    ColumnImport commas;
    // Reading decimal commas makes the import not clean. The same ColumnImport is parsed again,
    // and its last report line then describes the second text.
    ASSERT_TRUE(parseColumns("0,001\t2,5e-9\n0,002\t1,9e-9\n", 1, 2, commas));
    EXPECT_FALSE(commas.clean());
    EXPECT_EQ(commas.reportLines().back(), "Read commas between digits as decimal points (decimal commas, first in line 1).");
    ASSERT_TRUE(parseColumns("1,5\n2,4\n", 1, 2, commas));
    EXPECT_EQ(commas.reportLines().back(), "Read the commas as column separators (line 1 has no other separator); "
                                           "decimal commas need tabs, semicolons or blanks between the columns.");
}

// Whatever a line holds, a message quotes a short, printable piece of it: control bytes and
// bytes that are not UTF-8 as escapes, never raw.
TEST(ColumnImport, QuotesAShortPrintablePieceOfALine) {
    // The first line is 100,000 nines and an 'x', and the second holds control bytes; neither is a
    // point, so the import fails.
    const std::string hostile = std::string(100'000, '9') + "x 1e-9\nx\x1b[31mred\x07 1e-9\n";
    ColumnImport parsed;
    const Status s = parseColumns(hostile, 1, 2, parsed);
    ASSERT_FALSE(s);
    EXPECT_LT(s.message.size(), 400u) << s.message;
    EXPECT_EQ(std::count_if(s.message.begin(), s.message.end(), [](char c) { return static_cast<unsigned char>(c) < 0x20; }),
              0);
    // Quotes in line reasons stop at 24 bytes. The long field shows 24 nines and an ellipsis,
    // while the second field escapes to 1 + 4 + 7 + 4 = 16 bytes and is shown whole.
    EXPECT_NE(s.message.find("('" + std::string(24, '9') + "...')"), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("('x\\x1B[31mred\\x07')"), std::string::npos) << s.message;
    // A UTF-8 character is not cut in half.
    ASSERT_FALSE(parseColumns(std::string(23, 'a') + "\xC3\xA9 1\n", 1, 2, parsed));
    // 23 bytes of 'a' plus the two-byte character make 25, over the limit, so the whole character
    // is dropped rather than its first byte.
    EXPECT_EQ(parsed.skipped.at(0).reason, "column 1 does not begin with a number ('" + std::string(23, 'a') + "...')");
}

// A field is a number only when the whole of it is one, or a number with a unit after it:
// a date or a clock time that begins with digits is no point.
TEST(ColumnImport, AFieldIsANumberOnlyWhenWholeOrFollowedByAUnit) {
    // Each case line precedes two good points, with time in column 2 and current in column 3. A
    // field that begins with digits but is neither a whole number nor a number with a unit is
    // refused, and its line is skipped. A byte after the number that is not valid UTF-8 is no
    // unit.
    const struct {
        const char *name, *line;
        bool point;
        const char *reason;  // of the skipped line
    } cases[] = {
        {"header of a logger", "Date:\t2024-05-17 14:02:11", false, "column 2 is not a number ('2024-05-17')"},
        {"clock time as current", "x\t1.5 14:02:11", false, "column 3 is not a number ('14:02:11')"},
        {"two points in a number", "x\t1.5.3 2e-9", false, "column 2 is not a number ('1.5.3')"},
        {"unit of current", "x\t0.001 1199pA", true, nullptr},
        {"unit of time and micro sign", "x\t0.001s 2\xC2\xB5" "A", true, nullptr},
        {"percent", "x\t0.0005 3%", true, nullptr},
        {"byte that is not UTF-8", "x\t0.0005 3\xE9", false, "column 3 is not a number ('3\\xE9')"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = std::string(c.line) + "\nx\t0.002 1e-9\nx\t0.003 0.5e-9\n";
        ColumnImport parsed;
        const Status s = parseColumns(text, 2, 3, parsed);
        ASSERT_TRUE(s) << s.message;
        EXPECT_EQ(parsed.used, c.point ? 3u : 2u);
        if (!c.point) {
            ASSERT_EQ(parsed.skipped.size(), 1u);
            EXPECT_EQ(parsed.skipped[0].reason, c.reason);
        } else {
            // Each accepted line trims one unit, or two where the name mentions time, because that
            // line also has "s" after its time.
            EXPECT_EQ(parsed.trimmedFields, 1u + (std::string(c.name).find("time") != std::string::npos));
        }
    }
}

// The times of the imported run must ascend: a time earlier than the one before is refused
// with its lines; a point at t = 0 is left out and points of one time are merged (mean
// current, summed weight), each with a note in the report.
TEST(ColumnImport, TimesAscendOrAreTidiedWithANote) {
    ColumnImport parsed;
    Status s = parseColumns("1 5\n2 4\n1.5 3\n3 2\n2.5 1\n", 1, 2, parsed);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message, "The times do not ascend: line 3 (1.5 s) comes after line 2 (2 s); line 5 (2.5 s) comes "
                         "after line 4 (3 s). Sort the lines by time, or remove those that do not belong to the "
                         "transient.");
    // Only the imported run counts: a falling time after the sign changed is not looked at.
    ASSERT_TRUE(parseColumns("1 5\n2 4\n3 -1\n1 2\n", 1, 2, parsed));

    ASSERT_TRUE(parseColumns("0 9\n0.001 4\n0.002 3\n0.002 1\n0.003 2\n", 1, 2, parsed));
    EXPECT_EQ(parsed.time, (std::vector<double>{0.001, 0.002, 0.003}));
    EXPECT_EQ(parsed.current, (std::vector<double>{4, 2, 2}));
    EXPECT_EQ(parsed.weight, (std::vector<double>{1, 2, 1}));
    EXPECT_FALSE(parsed.clean());
    const std::vector<std::string> report = parsed.reportLines();
    EXPECT_EQ(report.front(), "3 points from line 1 to line 5.");
    EXPECT_NE(std::find(report.begin(), report.end(), parsed.tidied.notes()[0]), report.end());
    EXPECT_NE(std::find(report.begin(), report.end(), parsed.tidied.notes()[1]), report.end());

    Analysis r;
    r.Clear();
    // ImportText carries the merged weights into Reliability.
    ASSERT_TRUE(r.ImportText("0 9\n0.001 4\n0.002 3\n0.002 1\n0.003 2\n", 1, 2));
    EXPECT_EQ(r.NumberOfData, 3);
    EXPECT_EQ(r.Reliability, (Sequence{1, 2, 1}));

    // Both points at t = 0 are dropped, leaving one point where two are needed.
    s = parseColumns("0 1\n0 2\n1 3\n", 1, 2, parsed);
    ASSERT_FALSE(s);
    EXPECT_EQ(s.message, "At least 2 points are needed, but the 3 data lines from line 1 to line 3 give 1 point: 2 "
                         "points at t = 0 s left out: the current at the very start of the discharge is not part of "
                         "the transient's decay.");
}

TEST(ColumnImport, NamesUtf32AsUtf32) {
    // The little-endian mark begins with the same two bytes as the UTF-16 mark above, yet must be
    // named UTF-32. The bare text is known by the three NUL bytes after each character byte.
    const std::string le("\xFF\xFE\0\0" "1\0\0\0 \0\0\0" "2\0\0\0\n\0\0\0", 20), be("\0\0\xFE\xFF\0\0\0" "1", 8);
    const std::string bare("1\0\0\0 \0\0\0" "2\0\0\0\n\0\0\0" "3\0\0\0 \0\0\0" "4\0\0\0\n\0\0\0", 32);
    for (const std::string &text : {le, be, bare}) {
        ColumnImport parsed;
        const Status s = parseColumns(text, 1, 2, parsed);
        ASSERT_FALSE(s);
        // rfind at position 0 checks that the message begins with the phrase.
        EXPECT_EQ(s.message.rfind("The text is UTF-32", 0), 0u) << s.message;
    }
}

// A long text is read in pieces, two at once: the file read piece by piece and the text read
// whole give the same import, line numbers, details and commas included.
TEST(ColumnImport, ReadsALongTextInPiecesAsAWhole) {
    TempDir dir;
    // There are 700,000 semicolon-separated rows after a header, a comment after each 100,003rd
    // row (six in all), and a row with a unit after rows 250,001 and 500,002. With decimal commas,
    // the points in the rows become commas.
    const auto longText = [](bool decimalCommas) {
        std::string text = "time;current\r\n";
        for (int k = 1; k <= 700'000; ++k) {
            std::string row = std::to_string(k) + "e-6;" + std::to_string(1.0 + 1e-7 * k) + "e-9\r\n";
            if (decimalCommas)
                std::replace(row.begin(), row.end(), '.', ',');
            text += row;
            if (k % 100'003 == 0)
                text += "# note " + std::to_string(k) + "\r\n";
            if (k % 250'001 == 0)
                text += std::to_string(k + 1) + "e-6;1e-9A\r\n";
        }
        return text + "\r\n\r\n";
    };
    for (const bool decimalCommas : {false, true}) {
        SCOPED_TRACE(decimalCommas ? "decimal commas" : "points");
        const std::string text = longText(decimalCommas), path = dir.file("long.txt");
        writeBytes(path, text);
        ColumnImport whole, pieces;
        ASSERT_TRUE(parseColumns(text, 1, 2, whole));
        const Status s = parseColumnsFile(path, 1, 2, pieces);
        ASSERT_TRUE(s) << s.message;
        EXPECT_EQ(whole.decimalComma, decimalCommas);
        EXPECT_EQ(pieces.lines, whole.lines);
        EXPECT_EQ(pieces.reportLines(), whole.reportLines());
        EXPECT_EQ(pieces.time, whole.time);
        EXPECT_EQ(pieces.current, whole.current);
        // Each extra row repeats the time of the row after it, so the two merge: 700,002 data
        // lines give 700,000 points and two repeated times.
        EXPECT_EQ(whole.used, 700'000u);  // the two lines with a unit repeat the next time
        EXPECT_EQ(whole.tidied.repeatedTimes, 2u);
        EXPECT_EQ(whole.skippedLines, 7u);
        EXPECT_EQ(whole.skipped[1].line, 100'005u);
        EXPECT_EQ(whole.trimmed[1].line, 500'009u);
        EXPECT_EQ(whole.lastRunLine, 700'009u);
    }
}

TEST(ColumnImport, OnlyTheFirstNineFieldsCanBeChosenAndNumberingSkipsEmptyFields) {
    ColumnImport parsed;
    // Empty fields between repeated separators are not counted, so each line has ten numbered
    // fields: column 9 holds 9 or 10, and column 3 holds 3 or 4.
    ASSERT_TRUE(parseColumns("1,,2,,,3 4\t5  6,7,8,9,10\n2,,3,,,4 5\t6  7,8,9,10,11\n", 9, 3, parsed));
    EXPECT_EQ(parsed.time, (std::vector<double>{9, 10}));
    EXPECT_EQ(parsed.current, (std::vector<double>{3, 4}));
}

TEST(ColumnImport, StopsWhenCancelled) {
    std::string text;
    for (int k = 0; k < 70'000; ++k)
        text += std::to_string(k + 1) + " 2.5e-9\n";
    Progress progress;
    // With cancellation requested before the start, parseColumns returns a cancelled status.
    progress.cancelRequested = true;
    ColumnImport parsed;
    const Status s = parseColumns(text, 1, 2, parsed, &progress);
    EXPECT_TRUE(s.cancelled);
    // Once the request is cleared, the same objects read all 70,000 lines, and the progress ends
    // with done equal to total.
    progress.cancelRequested = false;
    ASSERT_TRUE(parseColumns(text, 1, 2, parsed, &progress));
    EXPECT_EQ(parsed.used, 70'000u);
    EXPECT_EQ(progress.done.load(), progress.total.load());
}

}  // namespace
