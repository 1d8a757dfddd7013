// The trap fit of the analysis record (engine/record_fit.h, Analysis::FitTraps) and its
// result files (*.Fit, *.Spectrum).
#include "engine/session/analysis.h"
#include "engine/io/file_write.h"
#include "engine/base/number_format.h"
#include "engine/session/record_fit.h"
#include "engine/synthetic/synthetic_transient.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using namespace kest;

namespace {

// NaN marks an interval the fit could not give. The files write it as "nan".
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// The text is split at each CRLF, and any text after the last CRLF is dropped. A file whose lines
// all end in CRLF yields every line.
std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The value of the first header line that starts with `key`.
std::string headerValue(const std::vector<std::string> &text, const std::string &key) {
    // Only the first line with that prefix counts. Its value is the rest of the line after the
    // key.
    for (const std::string &line : text)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    ADD_FAILURE() << "no line " << key;
    return {};
}

// "nan" becomes NaN without being parsed. Every other token must parse as a data value.
std::vector<double> rowValues(const std::string &row) {
    std::vector<double> values;
    std::istringstream in(row);
    for (std::string token; in >> token;) {
        double value = kNan;
        if (token != "nan") {
            EXPECT_TRUE(parseDataToken(token, value)) << token;
        }
        values.push_back(value);
    }
    return values;
}

// A measured record of a synthetic transient: two traps, 1 ms to 1000 s.
Analysis measuredRecord() {
    SyntheticTransient shape;
    // Each pair is a rate and a density, as the later checks near 5.0 and 3e11 show. A fixed seed
    // makes every run get the same record.
    shape.traps = {{5.0, 1e12}, {0.2, 3e11}};
    shape.area_mm2 = 0.785;
    shape.seed = 11;
    const TransientPoints points = makeSyntheticTransient(shape);
    return measurementOf(points);
}

class FitFiles : public ::testing::Test {
protected:
    // The sample of the golden files and a hand-made fit: a resolved trap, a trap without
    // intervals, a leakage without an interval, and two warnings (one with a line break).
    Analysis record() const {
        Analysis r = goldenSample();
        r.FilenameDIS0 = "/lab/dis/run7.DIS0";
        r.FilenameDIS1 = "/lab/dis/run7.DIS1";
        r.FilenameFit = dir.file("run7.Fit");
        r.FilenameSpectrum = dir.file("run7.Spectrum");
        TrapFitResult fit;
        // The fields are rate, rateLow, rateHigh, density, densityLow and densityHigh. The second
        // trap has no intervals.
        fit.traps = {{12.5, 11.03125, 14.1645, 3.2e12, 2.95e12, 3.4712345e12},
                     {0.0923, kNan, kNan, 699994088318.992, kNan, kNan}};
        fit.leakage_A = 1.5e-13;
        fit.leakageLow_A = kNan;
        fit.leakageHigh_A = kNan;
        fit.level = 0.95;
        fit.reducedChiSquare = 1.0234567890123;
        fit.noise = {0.01, 2e-15};
        fit.chargeFitted_C = 5.12e-7;
        fit.chargeMeasured_C = 5.1234e-7;
        fit.warnings = {"Trap 2 (e_t = 0.0923 s^-1) has not finished emitting by the end of the record.",
                        "The confidence intervals could not be computed:\nthe data do not determine every parameter."};
        fit.spectrum.rate = {0.01, 0.1, 1.0, 10.0};
        fit.spectrum.densityPerDecade = {0.0, 1.5e11, 3.2123456e12, 2.5e-3};
        fit.spectrum.leakage_A = 1.4e-13;
        fit.spectrum.lambda = 0.0316227766016838;
        r.TrapFit = fit;
        return r;
    }

    std::string golden(const std::string &name, const std::string &ext) const {
        // The golden file holds /lab/dis/run7.<ext> as its own path. That path is swapped for the
        // path in the TempDir, which the writer stores.
        return replaceAll(readBytes(testData(name)), "/lab/dis/run7." + ext, dir.file("run7." + ext));
    }

    TempDir dir;
};

TEST_F(FitFiles, FitMatchesTheGoldenFile) {
    const Analysis r = record();
    ASSERT_TRUE(r.WriteFit());
    EXPECT_EQ(readBytes(r.FilenameFit), golden("golden.Fit", "Fit"));
    EXPECT_EQ(dir.entries(), 1u);
}

// The lines a model beyond discrete traps adds: the power law with its interval, a line per
// edge component (never a row), the model table, and the width columns of a broadened trap.
TEST_F(FitFiles, WritesThePowerLawTheEdgeComponentsAndTheModelTable) {
    Analysis r = record();
    TrapFitResult &fit = *r.TrapFit;
    // A broadened trap fills the three width columns of its row. A discrete trap writes 0 in all
    // three.
    fit.traps[0].broadened = true;
    fit.traps[0].width = 0.75;
    fit.traps[0].widthLow = 0.5;
    fit.traps[0].widthHigh = 1.0;
    fit.powerLaw = {true, 1e-11, 0.9e-11, 1.1e-11, 0.8, 0.78, 0.82};
    // The edge components appear only as header lines, with values in E notation (2.0E4). They
    // never appear as rows.
    fit.edges = {{EdgeKind::Early, {2e4, 1e4, 4e4, 3e11, 1e11, 9e11}},
                 {EdgeKind::Baseline, {5.1e-5, 1e-5, 1e-4, 2.0e12, 1e12, 4e12}}};
    ModelCandidate one, two;
    one.name = "1 discrete trap over a leakage";
    one.components = 1;
    one.parameters = 3;
    one.chiSquare = 900.0;
    one.reducedChiSquare = 7.5;
    one.criterion = 250.5;
    one.deltaCriterion = 230.25;
    two.name = "1 discrete and 1 broadened trap and a power law over a leakage";
    two.components = 3;
    two.parameters = 8;
    two.chiSquare = 110.0;
    two.reducedChiSquare = 0.97;
    two.criterion = 20.25;
    two.chosen = true;
    fit.candidates = {one, two};
    ASSERT_TRUE(r.WriteFit());

    const std::vector<std::string> text = lines(readBytes(r.FilenameFit));
    const std::vector<std::string> expected = {
        "% Power-law exponent: 0.8",
        "% Power-law exponent low: 0.78",
        "% Power-law exponent high: 0.82",
        "% Power-law amplitude [A s^n]: 1E-11",
        "% Power-law amplitude low [A s^n]: 9E-12",
        "% Power-law amplitude high [A s^n]: 1.1E-11",
        "% Early component: e_t [s^-1] 2.0E4, N_t [cm^-2] 3.0E11 (decayed before the first point)",
        "% Baseline component: e_t [s^-1] 5.1E-5, N_t [cm^-2] 2.0E12 (slower than the record)",
        "% Candidate model 1: 1 discrete trap over a leakage; components 1; parameters 3; chi-square 900; "
        "reduced chi-square 7.5; BIC 250.5; delta-BIC 230.25",
        "% Candidate model 2: 1 discrete and 1 broadened trap and a power law over a leakage; components 3; "
        "parameters 8; chi-square 110; reduced chi-square 0.97; BIC 20.25; delta-BIC 0; chosen",
    };
    const auto first = std::find(text.begin(), text.end(), expected.front());
    ASSERT_NE(first, text.end());
    ASSERT_GE(text.end() - first, static_cast<std::ptrdiff_t>(expected.size()));
    EXPECT_EQ(std::vector<std::string>(first, first + static_cast<std::ptrdiff_t>(expected.size())), expected);
    EXPECT_EQ(headerValue(text, "% Number of traps: "), "2");
    // The file has 30 fixed lines, the added header lines, one line per warning, the column
    // header, and one row per trap.
    ASSERT_EQ(text.size(), 30 + expected.size() + fit.warnings.size() + 1 + fit.traps.size());
    // Rows use six significant digits, so 11.03125 is written as 11.0312.
    EXPECT_EQ(text[text.size() - 2], "12.5   11.0312   14.1645   3.2e+12   2.95e+12   3.47123e+12   0.75   0.5   1");
    EXPECT_EQ(text.back(), "0.0923   nan   nan   6.99994e+11   nan   nan   0   0   0");
}

TEST_F(FitFiles, SpectrumMatchesTheGoldenFile) {
    const Analysis r = record();
    ASSERT_TRUE(r.WriteSpectrum());
    // The *.Spectrum file of the same fit, kept under a plain text name.
    EXPECT_EQ(readBytes(r.FilenameSpectrum), golden("golden-rate-density.txt", "Spectrum"));
    EXPECT_EQ(dir.entries(), 1u);
}

TEST_F(FitFiles, NothingIsWrittenWithoutAFitOrWhereTheFolderIsMissing) {
    Analysis r = record();
    // Without a fit, both writers refuse, and the status names the file each would have written.
    r.TrapFit.reset();
    for (const Status &s : {r.WriteFit(), r.WriteSpectrum()}) {
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find("no trap fit"), std::string::npos) << s.message;
    }
    EXPECT_EQ(r.WriteFit().path, r.FilenameFit);
    EXPECT_EQ(r.WriteSpectrum().path, r.FilenameSpectrum);

    r = record();
    // The spectrum now has four rates and three densities. The mismatch is refused.
    r.TrapFit->spectrum.densityPerDecade.pop_back();
    EXPECT_FALSE(r.WriteSpectrum());

    r = record();
    r.FilenameFit = dir.file("missing/run7.Fit");
    EXPECT_FALSE(r.WriteFit());
    // Every refusal and the missing folder left no file in the TempDir.
    EXPECT_EQ(dir.entries(), 0u);
}

// A real fit written and read back: every header value to its 15 digits, every row value
// to the 6 digits of the data columns.
TEST_F(FitFiles, NumbersReadBackAsFitted) {
    Analysis r = measuredRecord();
    r.FilenameFit = dir.file("run.Fit");
    r.FilenameSpectrum = dir.file("run.Spectrum");
    ASSERT_TRUE(r.FitTraps({}));
    const TrapFitResult &fit = *r.TrapFit;
    ASSERT_EQ(fit.traps.size(), 2u);
    // Both files are written through one FileSet and are read only after commit.
    FileSet files;
    ASSERT_TRUE(r.WriteFit(files));
    ASSERT_TRUE(r.WriteSpectrum(files));
    ASSERT_TRUE(files.commit());

    const std::vector<std::string> text = lines(readBytes(r.FilenameFit));
    EXPECT_EQ(text.front(), "% Result of Trap Fit");
    EXPECT_EQ(headerValue(text, "% Fit file: "), r.FilenameFit);
    EXPECT_EQ(headerValue(text, "% Number of traps: "), "2");
    const struct {
        const char *key;
        double value;
    } header[] = {
        {"% Leakage current [A]: ", fit.leakage_A},
        {"% Leakage current low [A]: ", fit.leakageLow_A},
        {"% Leakage current high [A]: ", fit.leakageHigh_A},
        {"% Confidence level: ", fit.level},
        {"% Reduced chi-square: ", fit.reducedChiSquare},
        {"% Relative noise: ", fit.noise.relative},
        {"% Noise floor [A]: ", fit.noise.floor_A},
        {"% Charge of the traps [C]: ", fit.chargeFitted_C},
        {"% Charge measured [C]: ", fit.chargeMeasured_C},
    };
    for (const auto &h : header)
        EXPECT_NEAR(parseReal(headerValue(text, h.key)), h.value, 1e-14 * std::abs(h.value)) << h.key;

    std::size_t warnings = 0;
    for (const std::string &line : text)
        warnings += line.rfind("% Warning: ", 0) == 0;
    EXPECT_EQ(warnings, fit.warnings.size());

    // The table of the models compared, one header line each, the chosen one marked.
    std::size_t candidates = 0, chosen = 0;
    for (const std::string &line : text) {
        candidates += line.rfind("% Candidate model ", 0) == 0;
        chosen += line.rfind("% Candidate model ", 0) == 0 && line.ends_with("; chosen");
    }
    EXPECT_EQ(candidates, fit.candidates.size());
    EXPECT_GE(candidates, 2u);
    EXPECT_EQ(chosen, 1u);

    // The number of candidate and edge lines varies with the fit, so the start of the table is
    // counted rather than taken as a fixed number.
    const std::size_t head = 30 + candidates + fit.edges.size() + fit.warnings.size();
    ASSERT_EQ(text.size(), head + 1 + fit.traps.size());
    EXPECT_EQ(text[head].rfind("% e_t [s^-1]", 0), 0u);
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &t = fit.traps[i];
        const std::vector<double> row = rowValues(text[head + 1 + i]);
        const double expected[] = {t.rate, t.rateLow, t.rateHigh, t.density, t.densityLow, t.densityHigh};
        // Each row has six fitted values and three width columns.
        ASSERT_EQ(row.size(), 9u);
        for (std::size_t c = 0; c < 6; ++c)
            EXPECT_NEAR(row[c], expected[c], 5e-6 * expected[c]) << "trap " << i << " column " << c;
        EXPECT_EQ(row[6], 0.0);  // discrete: no width
    }

    const std::vector<std::string> spectrum = lines(readBytes(r.FilenameSpectrum));
    const RateSpectrum &s = fit.spectrum;
    EXPECT_NEAR(parseReal(headerValue(spectrum, "% Regularisation (lambda): ")), s.lambda, 1e-14 * s.lambda);
    // Peaks and the lambda sweep ride in header lines, so a reader of the two columns skips them.
    const std::size_t rows = 31 + s.warnings.size() + s.peaks.size() + s.lambdaCurve.size();
    ASSERT_EQ(spectrum.size(), rows + s.rate.size());
    EXPECT_EQ(spectrum[rows - 1].rfind("% e_t [s^-1]   density per decade", 0), 0u);
    for (std::size_t k = 0; k < s.peaks.size(); ++k) {
        // Peak lines start after 29 fixed lines and the warnings.
        const std::string &line = spectrum[29 + s.warnings.size() + k];
        ASSERT_EQ(line.rfind("% Peak: ", 0), 0u) << line;
        EXPECT_NEAR(rowValues(line.substr(8))[0], s.peaks[k].rate, 5e-6 * s.peaks[k].rate);
    }
    ASSERT_FALSE(s.lambdaCurve.empty());
    // The last lambda-curve line sits directly above the column header.
    EXPECT_EQ(spectrum[rows - 2].rfind("% Lambda curve: ", 0), 0u);
    for (std::size_t k = 0; k < s.rate.size(); ++k) {
        const std::vector<double> row = rowValues(spectrum[rows + k]);
        ASSERT_EQ(row.size(), 2u);
        EXPECT_NEAR(row[0], s.rate[k], 5e-6 * s.rate[k]);
        EXPECT_NEAR(row[1], s.densityPerDecade[k], 5e-6 * s.densityPerDecade[k]);
    }
}

TEST(RecordFit, FitsTheAnalysedRangeWithItsReliabilities) {
    Analysis r = measuredRecord();
    // The range 3 to NumberOfData-5 is inclusive, so it holds NumberOfData-7 points.
    r.IndexOfBeginning = 3;
    r.IndexOfEnding = r.NumberOfData - 5;
    // Record index 10 is point 7 of the range (10-3). Its weight of 0 lets the negative current at
    // that index pass.
    r.Reliability[10] = 0.0;
    r.Current[10] = -1.0;  // left out by its weight, so not refused
    r.Reliability[11] = 2.5;
    const TransientPoints points = analysedPoints(r);
    ASSERT_EQ(points.time.size(), static_cast<std::size_t>(r.NumberOfData - 7));
    EXPECT_EQ(points.time.front(), r.Time[3]);
    EXPECT_EQ(points.current.back(), r.Current[static_cast<std::size_t>(r.NumberOfData - 5)]);
    EXPECT_EQ(points.weight[7], 0.0);
    EXPECT_EQ(points.weight[8], 2.5);
    EXPECT_EQ(points.area_mm2, 0.785);

    ASSERT_TRUE(r.FitTraps({}));
    ASSERT_TRUE(r.TrapFit.has_value());
    EXPECT_EQ(r.TrapFit->model.size(), points.time.size());
    // A point of weight 0 gets a NaN residual.
    EXPECT_TRUE(std::isnan(r.TrapFit->residuals[7]));
    ASSERT_EQ(r.TrapFit->traps.size(), 2u);
    EXPECT_NEAR(r.TrapFit->traps[0].rate, 5.0, 0.25);
    EXPECT_NEAR(r.TrapFit->traps[1].density, 3e11, 3e10);

    // The same as the engine's fit of those points: the record adds nothing of its own.
    TrapFitResult direct;
    ASSERT_TRUE(fitTraps(points, {}, direct));
    // Exact equality shows the record passes its points to fitTraps unchanged.
    EXPECT_EQ(direct.traps[0].rate, r.TrapFit->traps[0].rate);
    EXPECT_EQ(direct.leakage_A, r.TrapFit->leakage_A);

    // A copy carries the fit; Clear drops it with the file names.
    Analysis copy = r;
    ASSERT_TRUE(copy.TrapFit.has_value());
    EXPECT_EQ(copy.TrapFit->traps[1].density, r.TrapFit->traps[1].density);
    copy.FilenameFit = "a.Fit";
    copy.FilenameSpectrum = "a.Spectrum";
    copy.Clear();
    EXPECT_FALSE(copy.TrapFit.has_value());
    EXPECT_TRUE(copy.FilenameFit.empty());
    EXPECT_TRUE(copy.FilenameSpectrum.empty());
}

TEST(RecordFit, RefusesARecordItCannotFitAndKeepsTheLastFit) {
    struct Case {
        const char *name;
        void (*spoil)(Analysis &);
        const char *message;
    };
    // Each case spoils one fitted copy, and the match is on part of the message.
    const Case cases[] = {
        {"range beyond the data", [](Analysis &r) { r.IndexOfEnding = r.NumberOfData; }, "does not lie inside"},
        {"fewer points than counted", [](Analysis &r) { r.Current.pop_back(); }, "fewer measured points"},
        {"zero area", [](Analysis &r) { r.Area = 0.0; }, "junction area is 0 mm^2"},
        {"negative current", [](Analysis &r) { r.Current[7] = -1e-12; }, "point 7 has the current -1E-12 A"},
        {"time falling", [](Analysis &r) { r.Time[9] = 0.5 * r.Time[8]; }, "point 9 has the time"},
        {"negative time", [](Analysis &r) { r.Time[0] = -1.0; }, "point 0 has the time -1 s"},
        {"negative reliability", [](Analysis &r) { r.Reliability[4] = -1.0; }, "point 4 has the reliability -1"},
        {"too few weighted points",
         [](Analysis &r) {
             // Only points 0, 1 and 2 keep a positive reliability, which is one short of the 4
             // needed.
             for (std::size_t j = 3; j < r.Reliability.size(); ++j)
                 r.Reliability[j] = 0.0;
         },
         "holds 3 points of positive reliability; at least 4 are needed"},
    };
    Analysis fitted = measuredRecord();
    ASSERT_TRUE(fitted.FitTraps({}));
    const double rate = fitted.TrapFit->traps[0].rate;
    for (const Case &c : cases) {
        // Each copy starts from the fitted record, so a refusal must leave that earlier fit in
        // place.
        Analysis r = fitted;
        c.spoil(r);
        const Status s = r.FitTraps({});
        EXPECT_FALSE(s) << c.name;
        EXPECT_NE(s.message.find(c.message), std::string::npos) << c.name << ": " << s.message;
        ASSERT_TRUE(r.TrapFit.has_value()) << c.name;
        EXPECT_EQ(r.TrapFit->traps[0].rate, rate) << c.name;
    }
    // analysedPoints never reads beyond the stored data.
    Analysis r = fitted;
    // With Current shorter than NumberOfData, analysedPoints returns no points.
    r.Current.resize(5);
    EXPECT_TRUE(analysedPoints(r).time.empty());
}

TEST(RecordFit, ACancelledFitChangesNothing) {
    Analysis r = measuredRecord();
    Progress progress;
    // The cancel is already requested when the fit starts. The status is marked cancelled, and no
    // fit is stored.
    progress.cancelRequested = true;
    const Status s = r.FitTraps({}, &progress);
    EXPECT_FALSE(s);
    EXPECT_TRUE(s.cancelled);
    EXPECT_FALSE(r.TrapFit.has_value());
}

}  // namespace
