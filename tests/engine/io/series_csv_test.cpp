// The two tables of a temperature series as CSV: quoting, line ends, empty fields for values
// that do not exist, the rows of failed files left out, and each warning on the row of the
// trap it is about.
#include "engine/io/series_csv.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

using namespace kest;

namespace {

TEST(SeriesCsv, QuotesFieldsAsRfc4180Says) {
    const std::pair<const char *, const char *> cases[] = {
        {"", ""},
        {"plain name.DIS0", "plain name.DIS0"},
        {"a,b.DIS0", "\"a,b.DIS0\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"line\nfeed", "\"line\nfeed\""},
        {"'single' ; semicolon", "'single' ; semicolon"},
    };
    for (const auto &[text, field] : cases)
        EXPECT_EQ(csvField(text), field) << text;
}

// A text cell that a spreadsheet would take for a formula (=, +, -, @, or a tab or CR before
// one) gets a single quote in front, so that it is shown and never run.
TEST(SeriesCsv, TextThatASpreadsheetWouldRunIsWrittenAsText) {
    const std::pair<const char *, const char *> cases[] = {
        {"=HYPERLINK(\"http://x\",\"y\")", "\"'=HYPERLINK(\"\"http://x\"\",\"\"y\"\")\""},
        {"@SUM(1+1).DIS0", "'@SUM(1+1).DIS0"},
        {"+1.DIS0", "'+1.DIS0"},
        {"-2+3.DIS0", "'-2+3.DIS0"},
        {"=1,2", "\"'=1,2\""},
        {"\t=1+1", "'\t=1+1"},
        {"\r=1+1", "\"'\r=1+1\""},
        {"a=b+c", "a=b+c"},
        {"'quoted", "'quoted"},
        {"/data/=x.DIS0", "/data/=x.DIS0"},
        {"", ""},
    };
    for (const auto &[text, field] : cases)
        EXPECT_EQ(csvTextField(text), field) << text;
}

FittedTrap trap(double rate, double density, double spread = 1.01) {
    return {rate, rate / spread, rate * spread, density, density / spread, density * spread};
}

// Three files at 300, 310 and 320 K of a trap of 0.7 eV and one of 0.8 eV, the second file
// with a comma in its name and a warning about its second trap; a fourth that failed.
std::vector<SeriesFileResult> threeFiles() {
    std::vector<SeriesFileResult> files;
    for (const double t : {300.0, 310.0, 320.0}) {
        SeriesFileResult f;
        f.file = "run " + std::to_string(static_cast<int>(t)) + ".DIS0";
        f.temperature_K = t;
        f.fit.level = 0.95;
        f.fit.degreesOfFreedom = 100;
        f.fit.traps = {trap(emissionRate(t, 0.7, 1e-15), 2e12), trap(emissionRate(t, 0.8, 1e-15), 5e11)};
        files.push_back(f);
    }
    files[1].file = "run,310.DIS0";
    files[1].fit.warnings = {"Trap 2 (e_t = 0.02 s^-1) has not finished emitting.",
                             "The residuals have structure (40 runs)."};
    files[1].fit.traps[0].rateLow = NAN;
    files[1].fit.traps[0].rateHigh = NAN;
    SeriesFileResult failed;
    failed.file = "broken.DIS0";
    failed.status = Status::failure("the file ends early", failed.file);
    files.insert(files.begin() + 1, failed);
    return files;
}

std::vector<std::string> linesOf(const std::string &text) {
    std::vector<std::string> lines;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        lines.push_back(text.substr(start, end - start));
    EXPECT_EQ(start, text.size()) << "every line ends in CR LF";
    return lines;
}

TEST(SeriesCsv, SummaryHasARowPerFittedFileAndTrap) {
    const std::vector<SeriesFileResult> files = threeFiles();
    TemperatureSeries series;
    ASSERT_TRUE(analyseSeries(files, {}, series));
    const std::vector<std::string> lines = linesOf(seriesSummaryCsv(files, series));
    ASSERT_EQ(lines.size(), 7u);
    EXPECT_EQ(lines[0], "file,temperature_K,trap,e_t,e_t_low,e_t_high,N_t,N_t_low,N_t_high,warnings");
    const double rate300 = emissionRate(300.0, 0.7, 1e-15);
    char expected[256];
    std::snprintf(expected, sizeof expected, "run 300.DIS0,300,1,%g,%g,%g,2e+12,%g,%g,", rate300, rate300 / 1.01,
                  rate300 * 1.01, 2e12 / 1.01, 2e12 * 1.01);
    EXPECT_EQ(lines[1], expected);
    EXPECT_EQ(lines[2].substr(0, 18), "run 300.DIS0,300,2");
    // The failed file has no row; a rate without interval has empty bounds; the warning
    // about trap 2 stays on its row, the one about the file goes on both.
    const double rate310 = emissionRate(310.0, 0.7, 1e-15);
    std::snprintf(expected, sizeof expected, "\"run,310.DIS0\",310,1,%g,,,2e+12,", rate310);
    EXPECT_EQ(lines[3].substr(0, std::string(expected).size()), expected);
    EXPECT_EQ(lines[3].substr(lines[3].rfind(',') + 1), "The residuals have structure (40 runs).");
    EXPECT_EQ(lines[4].substr(lines[4].find(",Trap")),
              ",Trap 2 (e_t = 0.02 s^-1) has not finished emitting.; The residuals have structure (40 runs).");
    EXPECT_EQ(lines[4].substr(0, 21), "\"run,310.DIS0\",310,2,");
    EXPECT_EQ(lines[6].substr(0, 18), "run 320.DIS0,320,2");
}

TEST(SeriesCsv, ArrheniusTableHasARowPerTrack) {
    std::vector<SeriesFileResult> files = threeFiles();
    files[2].fit.traps[0] = trap(files[2].fit.traps[0].rate, 2e12);
    // A third trap in the last file only: a track without a fit.
    files.back().fit.traps.insert(files.back().fit.traps.begin(), trap(1e3, 1e11));
    TemperatureSeries series;
    ASSERT_TRUE(analyseSeries(files, {}, series));
    const std::vector<std::string> lines = linesOf(seriesArrheniusCsv(series));
    ASSERT_EQ(lines.size(), 4u);
    EXPECT_EQ(lines[0],
              "trap,E_a_eV,E_a_low_eV,E_a_high_eV,sigma_cm2,sigma_low_cm2,sigma_high_cm2,temperatures,"
              "mean_N_t_cm2");
    EXPECT_EQ(lines[1], "1,,,,,,,1,1e+11");
    const SeriesTrack &second = series.tracks[1];
    ASSERT_TRUE(second.fitted);
    char expected[256];
    std::snprintf(expected, sizeof expected, "2,%g,%g,%g,%g,%g,%g,3,2e+12", second.arrhenius.activationEnergy_eV,
                  second.arrhenius.activationEnergyLow_eV, second.arrhenius.activationEnergyHigh_eV,
                  second.arrhenius.crossSection_cm2, second.arrhenius.crossSectionLow_cm2,
                  second.arrhenius.crossSectionHigh_cm2);
    EXPECT_EQ(lines[2], expected);
    EXPECT_EQ(lines[2].substr(0, 4), "2,0.");
    EXPECT_EQ(lines[3].substr(0, 4), "3,0.");
    EXPECT_EQ(lines[3].substr(lines[3].size() - 8), ",3,5e+11");
}

// The summary's text cells, the file and the warnings, are neutralised; numbers are written
// as numbers, a negative one too, and a bound beyond the range of numbers as inf, never as
// the empty field that means "no interval".
TEST(SeriesCsv, TextCellsAreNeutralisedAndNumbersStayNumbers) {
    std::vector<SeriesFileResult> files = threeFiles();
    files[0].file = "=HYPERLINK(\"http://x\").DIS0";
    files[3].file = "@SUM(1+1).DIS0";
    files[3].fit.warnings = {"-1+1 is a warning"};
    // The middle rates off their lines, so that the scatter sets the intervals.
    files[2].fit.traps[0] = trap(1.05 * files[2].fit.traps[0].rate, 2e12);
    files[2].fit.traps[1] = trap(1.05 * files[2].fit.traps[1].rate, 5e11);
    TemperatureSeries series;
    // One degree of freedom at this level: E_a's interval reaches below zero and sigma's
    // upper bound beyond the largest double.
    ASSERT_TRUE(analyseSeries(files, {3.25e21, 0.999999999999}, series));
    const std::vector<std::string> summary = linesOf(seriesSummaryCsv(files, series));
    ASSERT_EQ(summary.size(), 7u);
    EXPECT_EQ(summary[1].rfind("\"'=HYPERLINK(\"\"http://x\"\").DIS0\",300,", 0), 0u) << summary[1];
    EXPECT_EQ(summary[5].rfind("'@SUM(1+1).DIS0,320,", 0), 0u) << summary[5];
    EXPECT_EQ(summary[5].substr(summary[5].rfind(',')), ",'-1+1 is a warning");

    const std::vector<std::string> arrhenius = linesOf(seriesArrheniusCsv(series));
    ASSERT_EQ(arrhenius.size(), 3u);
    for (std::size_t k = 1; k < 3; ++k) {
        std::vector<std::string> fields;
        std::size_t from = 0;
        for (std::size_t comma; (comma = arrhenius[k].find(',', from)) != std::string::npos; from = comma + 1)
            fields.push_back(arrhenius[k].substr(from, comma - from));
        ASSERT_EQ(fields.size(), 8u) << arrhenius[k];
        EXPECT_EQ(fields[2].substr(0, 1), "-") << arrhenius[k];
        EXPECT_LT(std::stod(fields[2]), -1.0);
        EXPECT_EQ(fields[5], "0") << arrhenius[k];
        EXPECT_EQ(fields[6], "inf") << arrhenius[k];
    }
}

}  // namespace
