/*
 * Tests the import of a scan, a text table of many transients, into one measurement per transient
 * named by its temperature. parseScan takes the text and ScanOptions for a Rows or Columns layout.
 * It fills a ScanImport with the transients, counters of skipped, empty and trimmed lines and
 * fields, notes on what was left out, and a role for each line and column. On a refusal, its
 * Status message gives the reason. Rows, columns and lines in the options, names and messages
 * count from 1, while lineRoles and columnRoles are indexed from 0.
 */
#include "engine/io/scan_import.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace kest;

namespace {

// Rows layout with a fixed time step. Values are read from column from to column to inclusive, so
// 3 to 5 gives three points.
ScanOptions rowsWithStep(int temperature, int from, int to, double step) {
    ScanOptions o;
    o.layout = ScanLayout::Rows;
    o.temperatureColumn = temperature;
    o.valuesFrom = from;
    o.valuesTo = to;
    o.timeStep_s = step;
    return o;
}

// Copies just the NumberOfData points the measurement counts.
std::vector<double> currents(const ScanTransient &t) {
    return {t.measurement.Current.begin(), t.measurement.Current.begin() + t.measurement.NumberOfData};
}
std::vector<double> times(const ScanTransient &t) {
    return {t.measurement.Time.begin(), t.measurement.Time.begin() + t.measurement.NumberOfData};
}

TEST(ScanImport, RowsWithATimeStepGiveOneMeasurementPerRowNamedByTemperature) {
    const std::string text = "# scan of sample 7\n"
                             "T/K  label  I1 I2 I3\n"
                             "381.1 a -5 -4 -3\n"
                             "\n"
                             "391.25 b 6pA 5 4\n";
    // Temperature is in column 1 and values in columns 3 to 5, 0.5 s apart. unit_A scales every
    // value, so -5 becomes 5e-12 A once the negative transient is made positive.
    ScanOptions o = rowsWithStep(1, 3, 5, 0.5);
    o.unit_A = 1e-12;
    ScanImport scan;
    ASSERT_TRUE(parseScan(text, o, scan)) << parseScan(text, o, scan).message;
    ASSERT_EQ(scan.transients.size(), 2u);
    const ScanTransient &first = scan.transients[0];
    EXPECT_EQ(first.fileName, "T0381.10.DIS0");
    EXPECT_EQ(first.line, 3u);
    EXPECT_DOUBLE_EQ(first.measurement.Temperature, 381.1);
    EXPECT_TRUE(first.negative);
    EXPECT_EQ(times(first), (std::vector<double>{0.5, 1.0, 1.5}));  // the first value at t = DT
    EXPECT_EQ(currents(first), (std::vector<double>{5e-12, 4e-12, 3e-12}));
    EXPECT_EQ(first.measurement.Reliability, (std::vector<double>{1, 1, 1}));
    EXPECT_EQ(scan.transients[1].fileName, "T0391.25.DIS0");
    // The comment and the heading are skipped, the blank line is counted as empty, and the "6pA"
    // field is trimmed to its number.
    EXPECT_EQ(scan.skippedLines, 2u);
    EXPECT_EQ(scan.emptyLines, 1u);
    EXPECT_EQ(scan.trimmedFields, 1u);
    EXPECT_FALSE(scan.clean());
    const std::vector<std::string> report = scan.reportLines();
    ASSERT_GE(report.size(), 3u);
    EXPECT_EQ(report[0], "2 transients from 381.1 K to 391.25 K, 1 of them made positive.");
    EXPECT_NE(report[1].find("line 1 (column 1 does not begin with a number ('#'))"), std::string::npos) << report[1];
    ASSERT_GE(scan.lineRoles.size(), 5u);
    EXPECT_EQ(scan.lineRoles[0], ScanRole::Skipped);
    EXPECT_EQ(scan.lineRoles[2], ScanRole::Transient);
    EXPECT_EQ(scan.lineRoles[3], ScanRole::Empty);
    EXPECT_EQ(scan.columnRoles[0], ScanRole::Temperatures);
    EXPECT_EQ(scan.columnRoles[1], ScanRole::Unused);
    EXPECT_EQ(scan.columnRoles[2], ScanRole::Transient);
}

TEST(ScanImport, RowsWithATimeRowAndDecimalCommas) {
    const std::string text = "t;-;0,001;0,002;0,004\n"
                             "300,5;x;3,0;2,0;1,0\n";
    // A zero time step is accepted here because row 1 supplies the times. The semicolons and
    // decimal commas are recognised from the text itself.
    ScanOptions o = rowsWithStep(1, 3, 5, 0);
    o.timeRow = 1;
    ScanImport scan;
    ASSERT_TRUE(parseScan(text, o, scan)) << parseScan(text, o, scan).message;
    ASSERT_EQ(scan.transients.size(), 1u);
    EXPECT_TRUE(scan.commas.decimalComma);
    EXPECT_EQ(times(scan.transients[0]), (std::vector<double>{0.001, 0.002, 0.004}));
    EXPECT_EQ(currents(scan.transients[0]), (std::vector<double>{3, 2, 1}));
    EXPECT_EQ(scan.lineRoles[0], ScanRole::Times);
}

TEST(ScanImport, ColumnsWithATemperatureRow) {
    const std::string text = "measured 2026-05-01\n"
                             "time\t300\t310\tnote\n"
                             "0\t9\t8\tx\n"  // t = 0 left out, as the column import does
                             "1e-3\t3\t2\ty\n"
                             "2e-3\t2\t1\tz\n"
                             "3e-3\t1\n";  // too short: skipped
    ScanOptions o;
    o.layout = ScanLayout::Columns;
    o.timeColumn = 1;
    o.temperatureRow = 2;
    ScanImport scan;
    ASSERT_TRUE(parseScan(text, o, scan)) << parseScan(text, o, scan).message;
    ASSERT_EQ(scan.transients.size(), 2u);
    // Here column counts from 1, so 2 is the 300 K column.
    EXPECT_EQ(scan.transients[0].column, 2);
    // The t = 0 line is left out and the 3e-3 line is too short, which leaves two points.
    EXPECT_EQ(times(scan.transients[0]), (std::vector<double>{1e-3, 2e-3}));
    EXPECT_EQ(currents(scan.transients[0]), (std::vector<double>{3, 2}));
    EXPECT_EQ(scan.transients[1].fileName, "T0310.00.DIS0");
    EXPECT_EQ(scan.columnRoles[0], ScanRole::Times);
    EXPECT_EQ(scan.columnRoles[3], ScanRole::Unused);
    EXPECT_EQ(scan.skippedLines, 2u);  // the line before the temperatures, the short line
    bool noted = false;
    for (const std::string &note : scan.notes)
        noted = noted || note.find("at t = 0") != std::string::npos;
    EXPECT_TRUE(noted);
}

TEST(ScanImport, LeavesOutWhatCannotBeATransientAndSaysSo) {
    // 0.5 K is outside a series' temperatures; the second row changes sign at once; the third
    // repeats a temperature and is named apart.
    const std::string text = "0.5 3 2 1\n"
                             "300 3 -2 1\n"
                             "310 3 2 1\n"
                             "310.001 3 2 1\n";
    ScanImport scan;
    ASSERT_TRUE(parseScan(text, rowsWithStep(1, 2, 4, 1.0), scan));
    ASSERT_EQ(scan.transients.size(), 2u);
    EXPECT_EQ(scan.transients[0].fileName, "T0310.00.DIS0");
    // 310 and 310.001 both round to 310.00, so the second gets a -2 suffix and does not take the
    // first one's name.
    EXPECT_EQ(scan.transients[1].fileName, "T0310.00-2.DIS0");
    ASSERT_EQ(scan.notes.size(), 3u);
    EXPECT_NE(scan.notes[0].find("T = 0.5 K (line 1) is left out"), std::string::npos) << scan.notes[0];
    EXPECT_NE(scan.notes[1].find("T = 300 K (line 2) is left out"), std::string::npos) << scan.notes[1];
    EXPECT_NE(scan.notes[2].find("comes again"), std::string::npos);
}

TEST(ScanImport, RefusesWhatItCannotReadWithTheReason) {
    // No text below has a row 9.
    ScanOptions timeRow = rowsWithStep(1, 2, 3, 0);
    timeRow.timeRow = 9;
    // The same options with the times in row 1.
    ScanOptions descending = timeRow;
    descending.timeRow = 1;
    ScanOptions columns;
    columns.layout = ScanLayout::Columns;
    columns.temperatureRow = 1;
    // The UTF-16 case gives its length, 6, so the zero bytes stay in the string.
    const struct {
        const char *name;
        std::string text;
        ScanOptions options;
        const char *message;
    } cases[] = {
        {"no data", "a b c\n", rowsWithStep(1, 2, 3, 1.0), "no line or column is read as one"},
        {"missing time row", "300 1 2\n", timeRow, "no row 9 of times"},
        {"descending time row", "t 2 1\n300 1 2\n", descending, "do not ascend"},
        {"time row not numbers", "t 2 x\n300 1 2\n", descending, "column 3 does not begin with a number"},
        {"no temperature in the row", "t a b\n1 2 3\n", columns, "holds no temperature"},
        {"descending time column", "t 300\n2 1\n1 2\n", columns, "line 3 (1 s) comes after line 2 (2 s)"},
        {"two readings of commas", "300,5;1,0;2,0\n300.5,1,2\n", rowsWithStep(1, 2, 3, 1.0), "two ways"},
        {"UTF-16", std::string("\xFF\xFE" "3\0" "0\0", 6), rowsWithStep(1, 2, 3, 1.0), "UTF-16"},
        {"values overlap the temperature", "300 1 2\n", rowsWithStep(2, 1, 3, 1.0), "among the columns of values"},
        {"no time step", "300 1 2\n", rowsWithStep(1, 2, 3, 0.0), "time step"},
        {"from after to", "300 1 2\n", rowsWithStep(1, 3, 2, 1.0), "FROM no later than TO"},
    };
    // Each case must fail, with the given fragment in its message. The name shows which case
    // broke.
    for (const auto &c : cases) {
        ScanImport scan;
        const Status s = parseScan(c.text, c.options, scan);
        EXPECT_FALSE(s) << c.name;
        EXPECT_NE(s.message.find(c.message), std::string::npos) << c.name << ": " << s.message;
    }
}

TEST(ScanImport, UnitsAndFileNames) {
    double unit = 0.0;
    // Units are parsed into amperes, and kA is not among the accepted ones.
    ASSERT_TRUE(parseCurrentUnit("pA", unit));
    EXPECT_DOUBLE_EQ(unit, 1e-12);
    ASSERT_TRUE(parseCurrentUnit("uA", unit));
    EXPECT_DOUBLE_EQ(unit, 1e-6);
    EXPECT_FALSE(parseCurrentUnit("kA", unit));
    // scanFileName rounds to two decimals and pads to four integer digits, so 1999.999 carries
    // over to 2000.00.
    EXPECT_EQ(scanFileName(81.004), "T0081.00.DIS0");
    EXPECT_EQ(scanFileName(1999.999), "T2000.00.DIS0");
}

}  // namespace
