// The trap fit of the analysis record (engine/record_fit.h, Analysis::FitTraps) and its
// result files (*.Fit, *.Spectrum).
#include "engine/session/analysis.h"
#include "engine/io/file_write.h"
#include "engine/base/number_format.h"
#include "engine/session/record_fit.h"
#include "engine/synthetic/synthetic_transient.h"
#include "tests/engine/test_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <vector>

using namespace kest;

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

std::vector<std::string> lines(const std::string &text) {
    std::vector<std::string> out;
    std::size_t start = 0;
    for (std::size_t end; (end = text.find("\r\n", start)) != std::string::npos; start = end + 2)
        out.push_back(text.substr(start, end - start));
    return out;
}

// The value of the first header line that starts with `key`.
std::string headerValue(const std::vector<std::string> &text, const std::string &key) {
    for (const std::string &line : text)
        if (line.rfind(key, 0) == 0)
            return line.substr(key.size());
    ADD_FAILURE() << "no line " << key;
    return {};
}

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

TEST_F(FitFiles, SpectrumMatchesTheGoldenFile) {
    const Analysis r = record();
    ASSERT_TRUE(r.WriteSpectrum());
    // The *.Spectrum file of the same fit, kept under a plain text name.
    EXPECT_EQ(readBytes(r.FilenameSpectrum), golden("golden-rate-density.txt", "Spectrum"));
    EXPECT_EQ(dir.entries(), 1u);
}

TEST_F(FitFiles, NothingIsWrittenWithoutAFitOrWhereTheFolderIsMissing) {
    Analysis r = record();
    r.TrapFit.reset();
    for (const Status &s : {r.WriteFit(), r.WriteSpectrum()}) {
        EXPECT_FALSE(s);
        EXPECT_NE(s.message.find("no trap fit"), std::string::npos) << s.message;
    }
    EXPECT_EQ(r.WriteFit().path, r.FilenameFit);
    EXPECT_EQ(r.WriteSpectrum().path, r.FilenameSpectrum);

    r = record();
    r.TrapFit->spectrum.densityPerDecade.pop_back();
    EXPECT_FALSE(r.WriteSpectrum());

    r = record();
    r.FilenameFit = dir.file("missing/run7.Fit");
    EXPECT_FALSE(r.WriteFit());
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

    ASSERT_EQ(text.size(), 31 + fit.warnings.size() + fit.traps.size());
    EXPECT_EQ(text[30 + fit.warnings.size()].rfind("% e_t [s^-1]", 0), 0u);
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &t = fit.traps[i];
        const std::vector<double> row = rowValues(text[31 + fit.warnings.size() + i]);
        const double expected[] = {t.rate, t.rateLow, t.rateHigh, t.density, t.densityLow, t.densityHigh};
        ASSERT_EQ(row.size(), 6u);
        for (std::size_t c = 0; c < 6; ++c)
            EXPECT_NEAR(row[c], expected[c], 5e-6 * expected[c]) << "trap " << i << " column " << c;
    }

    const std::vector<std::string> spectrum = lines(readBytes(r.FilenameSpectrum));
    const RateSpectrum &s = fit.spectrum;
    EXPECT_NEAR(parseReal(headerValue(spectrum, "% Regularisation (lambda): ")), s.lambda, 1e-14 * s.lambda);
    // Peaks and the lambda sweep ride in header lines, so a reader of the two columns skips them.
    const std::size_t rows = 31 + s.warnings.size() + s.peaks.size() + s.lambdaCurve.size();
    ASSERT_EQ(spectrum.size(), rows + s.rate.size());
    EXPECT_EQ(spectrum[rows - 1].rfind("% e_t [s^-1]   density per decade", 0), 0u);
    for (std::size_t k = 0; k < s.peaks.size(); ++k) {
        const std::string &line = spectrum[29 + s.warnings.size() + k];
        ASSERT_EQ(line.rfind("% Peak: ", 0), 0u) << line;
        EXPECT_NEAR(rowValues(line.substr(8))[0], s.peaks[k].rate, 5e-6 * s.peaks[k].rate);
    }
    ASSERT_FALSE(s.lambdaCurve.empty());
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
    r.IndexOfBeginning = 3;
    r.IndexOfEnding = r.NumberOfData - 5;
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
    EXPECT_TRUE(std::isnan(r.TrapFit->residuals[7]));
    ASSERT_EQ(r.TrapFit->traps.size(), 2u);
    EXPECT_NEAR(r.TrapFit->traps[0].rate, 5.0, 0.25);
    EXPECT_NEAR(r.TrapFit->traps[1].density, 3e11, 3e10);

    // The same as the engine's fit of those points: the record adds nothing of its own.
    TrapFitResult direct;
    ASSERT_TRUE(fitTraps(points, {}, direct));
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
             for (std::size_t j = 3; j < r.Reliability.size(); ++j)
                 r.Reliability[j] = 0.0;
         },
         "holds 3 points of positive reliability; at least 4 are needed"},
    };
    Analysis fitted = measuredRecord();
    ASSERT_TRUE(fitted.FitTraps({}));
    const double rate = fitted.TrapFit->traps[0].rate;
    for (const Case &c : cases) {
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
    r.Current.resize(5);
    EXPECT_TRUE(analysedPoints(r).time.empty());
}

TEST(RecordFit, ACancelledFitChangesNothing) {
    Analysis r = measuredRecord();
    Progress progress;
    progress.cancelRequested = true;
    const Status s = r.FitTraps({}, &progress);
    EXPECT_FALSE(s);
    EXPECT_TRUE(s.cancelled);
    EXPECT_FALSE(r.TrapFit.has_value());
}

}  // namespace
