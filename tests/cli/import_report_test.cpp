// What kest-batch import and run say on stderr about a raw column file: nothing for a clean
// one, every skipped line, dropped unit and ignored tail for a messy one, while stdout and
// the files stay as they are.
#include "kest_batch_support.h"

#include "engine/base/number_format.h"
#include "engine/model/physics.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <sstream>

using namespace kest;

namespace {

// The data rows of a *.DIS0 file.
std::string dataRows(const std::string &dis0) {
    // The data rows follow the column heading line that ends with "Reliability" padded by three
    // blanks and a CRLF.
    const std::string marker = "Reliability   \r\n";
    return dis0.substr(dis0.find(marker) + marker.size());
}

TEST(ImportReport, ImportSaysWhatItSkippedAndPairsByLine) {
    const struct {
        const char *name, *text;
        std::string rows;
        std::vector<std::string> report;
    } cases[] = {
        {"clean", "0.001 -2.5e-9\r\n0.002 -1.9e-9\r\n", "0.001     2.5e-09     1\r\n0.002     1.9e-09     1\r\n", {}},
        {"messy",
         "\xEF\xBB\xBFTime [s]\tCurrent [A]\r\n0.001\t2.5e-9\r\n0.002\r\n0.003\t1.9e-9\r\n0.004\t-1e-13\r\n"
         "0.005\t1.0e-9\r\n",
         "0.001     2.5e-09     1\r\n0.003     1.9e-09     1\r\n",
         {"2 points from line 2 to line 4.",
          "Skipped 2 lines that are not data: line 1 (column 1 does not begin with a number ('Time')); line 3 (only 1 "
          "field, no column 2).",
          "The current changes sign at line 5 (-1E-13), so the data end there; 2 data lines from there on are not "
          "used."}},
        {"decimal commas and units", "0,001;1,5nA\r\n0,002;1,2nA\r\n",
         "0.001     1.5     1\r\n0.002     1.2     1\r\n",
         {"2 points from line 1 to line 2.",
          "Ignored the text after the number in 2 fields: line 1, column 2: '1,5nA' read as 1.5, the unit prefix 'n' "
          "is not applied; line 2, column 2: '1,2nA' read as 1.2, the unit prefix 'n' is not applied.",
          "Read commas between digits as decimal points (decimal commas, first in line 1)."}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        const std::string raw = dir.file("raw.txt"), out = dir.file("x.DIS0");
        writeBytes(raw, c.text);
        const Outcome r = kestBatch({"import", raw, "--columns", "1,2", "-o", out}, dir);
        ASSERT_EQ(r.status, 0) << r.err;
        // The expected point count is the number of rows, one per newline.
        const int points = static_cast<int>(std::count(c.rows.begin(), c.rows.end(), '\n'));
        EXPECT_EQ(r.out, "imported " + std::to_string(points) + " points from " + raw +
                             " (time column 1, current column 2) into " + out + "\n");
        std::string err;
        for (const std::string &line : c.report)
            err += "kest-batch: " + raw + ": " + line + "\n";
        EXPECT_EQ(r.err, err);
        EXPECT_EQ(dataRows(readBytes(out)), c.rows);
    }
}

// A point at t = 0 is left out and points of one time are merged, each with a note, and the
// merged point keeps the sum of the weights; the report quotes the text's bytes escaped, never
// raw (a terminal would act on ESC) and never as '?'.
TEST(ImportReport, TidiesTimesWithANoteAndEscapesTheTextsBytes) {
    TempDir dir;
    const std::string raw = dir.file("logger.txt"), out = dir.file("x.DIS0");
    writeBytes(raw, "Temp\xE9rature\x1B[31m\tx\r\nDate:\t2024-05-17 14:02:11\r\n0\t3e-9\r\n0.001\t2.5e-9\r\n"
                    "0.002\t2e-9\r\n0.002\t1e-9\r\n0.003\t1.2e-9\r\n");
    const Outcome r = kestBatch({"import", raw, "--columns", "1,2", "-o", out}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string prefix = "kest-batch: " + raw + ": ";
    // Bytes of the text are quoted as \xNN escapes, e.g. the byte E9 appears as \xE9.
    EXPECT_EQ(r.err, prefix + "3 points from line 3 to line 7.\n" + prefix +
                         "Skipped 2 lines that are not data: line 1 (column 1 does not begin with a number "
                         "('Temp\\xE9rature\\x1B[31m')); line 2 (column 1 does not begin with a number ('Date:')).\n" +
                         prefix +
                         "1 point at t = 0 s left out: the current at the very start of the discharge is not part of "
                         "the transient's decay.\n" +
                         prefix + "2 points at 1 repeated time merged into one point each (their mean current, the sum "
                                  "of their weights).\n");
    // The merged point has the mean current (2e-9 + 1e-9) / 2 = 1.5e-9 A and the sum of weights 1
    // + 1 = 2.
    EXPECT_EQ(dataRows(readBytes(out)), "0.001     2.5e-09     1\r\n0.002     1.5e-09     2\r\n0.003     1.2e-09     1\r\n");
}

TEST(ImportReport, RunPrintsTheReportOnceTheResultsAreWritten) {
    TempDir dir;
    const std::string raw = dir.file("noisy.txt");
    std::ostringstream text;
    text << "# charged 600 s at 5 V\r\ntime\tcurrent\r\n";
    // k from 0 to 40 gives 41 times, 10 a decade from 1e-3 s to 10 s.
    for (int k = 0; k <= 40; ++k) {
        const double t = std::pow(10.0, -3.0 + k / 10.0);
        // One trap emitting at rate 2 per second plus a constant 1e-13 A leakage.
        const double current = kElementaryCharge_C * kAreaFactor_cm2PerMm2 * 1e12 * 2.0 * std::exp(-2.0 * t) + 1e-13;
        text << formatData(t) << "\t" << formatData(current) << "\r\n";
    }
    text << "20\t-1e-13\r\n21\t1e-13\r\n";
    writeBytes(raw, text.str());
    const std::filesystem::path out = dir.path() / "results";
    const Outcome r = kestBatch({"run", raw, "--columns", "1,2", "--no-sweeps", "--out-dir", out.string()}, dir);
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string prefix = "kest-batch: " + raw + ": ";
    EXPECT_EQ(r.err, prefix + "41 points from line 3 to line 43.\n" + prefix +
                         "Skipped 2 lines that are not data: line 1 (column 1 does not begin with a number ('#')); line "
                         "2 (column 1 does not begin with a number ('time')).\n" +
                         prefix +
                         "The current changes sign at line 44 (-1E-13), so the data end there; 2 data lines from "
                         "there on are not used.\n");
    // stdout still reports the run's results, starting with the smoothing line.
    EXPECT_EQ(r.out.rfind("smoothed " + raw, 0), 0u) << r.out;
    // The record the run wrote holds the 41 points the report counted.
    EXPECT_NE(readBytes((out / "noisy.DIS0").string()).find("% Number of data: 41\r\n"), std::string::npos);
}

}  // namespace
