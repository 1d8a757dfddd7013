// The session file: every value read back bit for bit, a newer format refused with a
// message, and a damaged file refused with its line, changing nothing.
#include "engine/io/session_file.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <limits>
#include <string>

using namespace kest;

namespace {

// NaN never equals itself, so the tests compare these by their bits, which also tells apart the
// two signs of NaN.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

// Sizes the array once, then fills it in order; an empty list gives an array of length zero.
DynArray arrayOf(std::initializer_list<double> values) {
    DynArray a;
    a.resize(static_cast<int>(values.size()));
    int i = 0;
    for (const double v : values)
        a[i++] = v;
    return a;
}

// Values that a rounding format would change: the shortest decimal of 0.1, a denormal, -0,
// both signs of NaN and infinity, the largest double; texts with every kind of byte an
// escape must carry.
SessionContent awkwardContent() {
    SessionContent c;
    // The newer-format test finds this exact text and replaces its 10 characters, so its length
    // matters there.
    c.programVersion = "9.9.9 test";
    c.files.FilenameOriginal = " /raw/with blank at both ends ";
    c.files.FilenameDIS0 = "C:\\lab\\run.DIS0";
    c.files.FilenameKEST1 = "tab\there\r\nnewline \x01\x7F \xE9\xFF";
    c.measurement.SampleNumber = "\\x41 is not an escape";
    c.measurement.Comment = "";
    c.measurement.Temperature = 0.1;
    c.measurement.Area = 4.9406564584124654e-324;
    c.measurement.DischargeVoltage = -0.0;
    // Three points, while the arrays below hold four. In the damaged cases, raising this to 5 is
    // refused with "fewer measured points", and moving the ending index to 3 is refused as outside
    // the analysed range.
    c.measurement.NumberOfData = 3;
    c.measurement.IndexOfBeginning = 0;
    c.measurement.IndexOfEnding = 2;
    c.measurement.Time = {1e-3, 0.30000000000000004, 1.7976931348623157e308, 5};  // more columns than points
    c.measurement.Current = {1e-12, 2e-12, 3e-12, 4e-12};
    c.measurement.Reliability = {1, 0.5, 0, 1};
    c.smoothness = 1.0 / 3.0;
    // Matches the two interpolated values. Raising it to 3 in the damaged cases is refused with
    // "no interpolated curve".
    c.curve.NumberOfInterpolatedData = 2;
    c.curve.CurrentAtEnd = 2.5e-13;
    c.curve.InterpolatedTime = arrayOf({1e-3, 1.0023052380778996e-3});
    c.curve.InterpolatedCurrent = arrayOf({1e-12, 9.99e-13});
    c.analyses[0].eref = -0.01;
    c.analyses[0].signal = arrayOf({0.0});  // a record cleared keeps arrays of one element
    c.analyses[1].signal = arrayOf({1e10, 2e10});
    // NaN and -NaN differ only in the sign bit, which the bitwise comparison checks.
    c.analyses[1].trapSignal[1] = arrayOf({kNaN, -kNaN});
    c.analyses[1].emissionRate = {kInf, -kInf};
    c.indexOfPeak = {1, 7};  // a marker may lie beyond a curve smoothed again
    // The damaged cases shorten the Eref and Density lists written from these pairs, which must be
    // refused.
    c.sweeps[2] = {{-1, 1}, {2, 3}, {4, 5}};
    c.lastNegativeEref = -2.5e-5;
    TrapFitResult fit;
    // The traps are written column by column (RateHigh holds 1.6 and 0.03), so cutting one column
    // to a single entry must be refused with "differ in length". The NaN bounds of the first trap
    // must read back as NaN.
    fit.traps = {{1.5, 1.4, 1.6, 1e11, kNaN, kNaN}, {0.02, 0.01, 0.03, 2e11, 1e11, 3e11}};
    fit.leakage_A = 1e-14;
    fit.degreesOfFreedom = 117;
    fit.noise = {0.01, 1e-15};
    fit.criterion = {-10.5, -12.25};
    fit.residuals = {0.5, kNaN, -1.25};
    fit.warnings = {"a warning", "a second one, with \"quotes\" and a tab\t"};
    fit.spectrum.rate = {0.1, 1, 10};
    fit.spectrum.densityPerDecade = {0, 5e10, 0};
    fit.spectrum.peaks = {{1.1, 5e10}};
    fit.area_mm2 = 0.785;
    c.fit = fit;
    c.fitOptions.traps = 2;
    c.fitOptions.level = 0.9;
    c.fitOptions.startRates = {0.5};
    // Keys must be one word; a key with a blank is refused both when writing and when reading.
    c.window = {{"Enabled.Peaks1", "1"}, {"TrapCount", "Auto"}, {"Empty", ""}};
    return c;
}

// Equal bits, unlike ==, tell -0 from +0 and compare NaN with NaN.
std::uint64_t bits(double x) { return std::bit_cast<std::uint64_t>(x); }

// ASSERT_EQ returns from this helper on a length mismatch, before any element is indexed. Each
// differing element is reported with the array's name and its index.
void expectSame(const Sequence &a, const Sequence &b, const char *what) {
    ASSERT_EQ(a.size(), b.size()) << what;
    for (std::size_t i = 0; i < a.size(); ++i)
        EXPECT_EQ(bits(a[i]), bits(b[i])) << what << "[" << i << "]";
}

void expectSame(const DynArray &a, const DynArray &b, const char *what) {
    expectSame(Sequence(a.values().begin(), a.values().end()), Sequence(b.values().begin(), b.values().end()), what);
}

TEST(SessionFile, ReadsBackEveryValueBitForBitAndWritesTheSameText) {
    const SessionContent original = awkwardContent();
    std::string text;
    ASSERT_TRUE(formatSession(original, text));
    SessionContent read;
    const Status parsed = parseSession(text, read);
    ASSERT_TRUE(parsed) << parsed.message;

    // Formatting the read content again must give the very same text, so nothing the writer puts
    // out is lost or altered by the parser.
    std::string again;
    ASSERT_TRUE(formatSession(read, again));
    EXPECT_EQ(again, text);

    EXPECT_EQ(read.programVersion, original.programVersion);
    EXPECT_EQ(read.files.FilenameOriginal, original.files.FilenameOriginal);
    EXPECT_EQ(read.files.FilenameDIS0, original.files.FilenameDIS0);
    EXPECT_EQ(read.files.FilenameKEST1, original.files.FilenameKEST1);
    EXPECT_EQ(read.measurement.SampleNumber, original.measurement.SampleNumber);
    EXPECT_EQ(bits(read.measurement.Area), bits(original.measurement.Area));
    // Compared with -0.0 by bits, because -0.0 == 0.0 would pass even if the sign were lost.
    EXPECT_EQ(bits(read.measurement.DischargeVoltage), bits(-0.0));
    EXPECT_EQ(bits(read.smoothness), bits(original.smoothness));
    expectSame(read.measurement.Time, original.measurement.Time, "Time");
    expectSame(read.curve.InterpolatedTime, original.curve.InterpolatedTime, "InterpolatedTime");
    expectSame(read.analyses[0].signal, original.analyses[0].signal, "Signal 1");
    expectSame(read.analyses[1].trapSignal[1], original.analyses[1].trapSignal[1], "SignalOfTrap 2 2");
    // This array was never set, and it must read back empty rather than as one element.
    EXPECT_EQ(read.analyses[0].trapSignal[0].length(), 0);
    EXPECT_EQ(read.analyses[1].emissionRate, original.analyses[1].emissionRate);
    EXPECT_EQ(read.indexOfPeak, original.indexOfPeak);
    expectSame(read.sweeps[2].eref, original.sweeps[2].eref, "sweep");
    EXPECT_EQ(bits(read.lastNegativeEref), bits(original.lastNegativeEref));
    ASSERT_TRUE(read.fit.has_value());
    ASSERT_EQ(read.fit->traps.size(), 2u);
    EXPECT_EQ(bits(read.fit->traps[0].densityLow), bits(kNaN));
    EXPECT_EQ(read.fit->degreesOfFreedom, 117u);
    EXPECT_EQ(read.fit->warnings, original.fit->warnings);
    expectSame(read.fit->residuals, original.fit->residuals, "residuals");
    ASSERT_EQ(read.fit->spectrum.peaks.size(), 1u);
    EXPECT_EQ(read.fit->spectrum.peaks[0].density, 5e10);
    EXPECT_EQ(read.fitOptions.traps, 2);
    EXPECT_EQ(read.fitOptions.startRates, original.fitOptions.startRates);
    EXPECT_EQ(read.window, original.window);
}

TEST(SessionFile, WithoutAFitHasNoFitSections) {
    SessionContent c = awkwardContent();
    c.fit.reset();
    std::string text;
    ASSERT_TRUE(formatSession(c, text));
    // With no fit, not even the beginning of a fit section header stands in the text.
    EXPECT_EQ(text.find("[fit"), std::string::npos);
    SessionContent read;
    ASSERT_TRUE(parseSession(text, read));
    EXPECT_FALSE(read.fit.has_value());
}

TEST(SessionFile, RefusesANewerFormatNamingTheProgramThatWroteIt) {
    std::string text;
    ASSERT_TRUE(formatSession(awkwardContent(), text));
    // "FormatVersion = 1" is 17 characters long.
    text.replace(text.find("FormatVersion = 1"), 17, "FormatVersion = 2");
    text.replace(text.find("9.9.9 test"), 10, "KEST 2.0.0");
    SessionContent content;
    // A sentinel value: a refused file must leave every field as it was, and this one would
    // otherwise be overwritten from the file.
    content.programVersion = "untouched";
    const Status s = parseSession(text, content);
    ASSERT_FALSE(s);
    EXPECT_NE(s.message.find("newer version"), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("KEST 2.0.0"), std::string::npos) << s.message;
    EXPECT_NE(s.message.find("session format 2"), std::string::npos) << s.message;
    EXPECT_EQ(content.programVersion, "untouched");
}

// Each damage, and the words and the line the message must name.
TEST(SessionFile, RefusesDamagedTextWithItsLineAndChangesNothing) {
    std::string good;
    ASSERT_TRUE(formatSession(awkwardContent(), good));
    // Copies the good text and replaces the first occurrence. The EXPECT_NE flags a pattern that
    // the writer no longer produces, so no case silently tests the good text.
    const auto replaced = [&](std::string_view from, std::string_view to) {
        std::string text = good;
        const std::size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    const auto lineOf = [&](std::string_view what) {
        return "line " + std::to_string(1 + std::count(good.begin(), good.begin() + good.find(what), '\n'));
    };
    struct Case {
        std::string text;
        std::string expected;
    };
    const Case cases[] = {
        {"", "not a session file"},
        {replaced("KEST session", "KEST sessions"), "not a session file"},
        {replaced("FormatVersion = 1", "FormatVersion = one"), "line 2"},
        {replaced("FormatVersion = 1", "FormatVersion = 0"), "does not exist"},
        {replaced("Smoothness = ", "Smoothness = x"), lineOf("Smoothness = ")},
        {replaced("Smoothness = ", "Smoothnes = "), "the key 'Smoothness' is missing"},
        {replaced("Smoothness = ", "Smoothnes = 1\r\nSmoothness = "), "unknown key 'Smoothnes'"},
        {replaced("[peaks]", "[peak]\r\n[peaks]"), "unknown section [peak]"},
        {replaced("IndexOfPeak2 = 7", "IndexOfPeak2 = 3000000000"), lineOf("IndexOfPeak2")},
        {replaced("Temperature = 0.1", "Temperature = 0.1\r\nTemperature = 0.2"), "stands twice"},
        {replaced("SampleNumber = \\\\x41", "SampleNumber = \\q41"), lineOf("SampleNumber")},
        {replaced("NumberOfData = 3", "NumberOfData = 5"), "fewer measured points"},
        {replaced("IndexOfEnding = 2", "IndexOfEnding = 3"), "analysed range"},
        {replaced("NumberOfInterpolatedData = 2", "NumberOfInterpolatedData = 3"), "no interpolated curve"},
        {replaced("Reliability[4] =", "Reliability[400] ="), "fewer lines follow"},
        {replaced("Reliability[4] =", "Reliability ="), "'key = value'"},
        {replaced("Eref[2] =\r\n-1\r\n1\r\n", "Eref[1] =\r\n-1\r\n1 \r\n"), "'key = value'"},
        {replaced("Density[2] =\r\n4\r\n5\r\n", "Density[1] =\r\n4\r\n"), "differ in length"},
        {replaced("RateHigh[2] =\r\n1.6\r\n0.03\r\n", "RateHigh[1] =\r\n1.6\r\n"), "differ in length"},
        {replaced("[window]", "[window]\r\nTwo words = x"), "window setting"},
        {replaced("[files]\r\n", ""), "line " + std::to_string(5)},
        {good.substr(0, good.find("[window]")), "section [window] is missing"},
    };
    // Each case parses into fresh content, so one case's failure cannot hide another's.
    for (const Case &c : cases) {
        SessionContent content;
        content.programVersion = "untouched";
        const Status s = parseSession(c.text, content);
        ASSERT_FALSE(s) << c.expected;
        EXPECT_NE(s.message.find(c.expected), std::string::npos) << "expected '" << c.expected << "' in: " << s.message;
        EXPECT_EQ(content.programVersion, "untouched");
    }
}

// Refused already when writing: the output string keeps its earlier text.
TEST(SessionFile, RefusesAWindowSettingThatIsNotOneWord) {
    SessionContent c;
    c.window = {{"two words", "x"}};
    std::string text = "kept";
    EXPECT_FALSE(formatSession(c, text));
    EXPECT_EQ(text, "kept");
}

}  // namespace
