/*
 * Tests number spelling and parsing. formatGeneral uses up to 15 significant digits and an
 * uppercase, unpadded exponent, while formatData follows printf "%g". The fast writers
 * writeGeneralDigits and writeData are checked against std::to_chars on a large value set. Label
 * and axis patterns are checked too. parseReal, parseInteger, parseDataToken, parseLeadingNumber
 * and readFieldNumber are tested on accepted and refused forms; the throwing parsers report a
 * ConvertError that quotes the text.
 */
#include "engine/base/errors.h"
#include "engine/base/number_format.h"

#include <gtest/gtest.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <random>
#include <string>

using namespace kest;

namespace {

struct FormatCase {
    double value;
    const char *text;
};

TEST(NumberFormat, GeneralRealTable) {
    // Plain decimals run from 0.0001 up to 15 integer digits: 0.00009 gives 9E-5 and 1e15 gives
    // 1E15. Negative zero prints "0", and rounding to 15 digits turns 123456789012345678 into
    // 1.23456789012346E17. It also makes the value built with pow and log10 spell like the literal
    // beside it.
    const FormatCase cases[] = {
        {0.0, "0"},
        {-0.0, "0"},
        {293.0, "293"},
        {293.15, "293.15"},
        {0.001, "0.001"},
        {0.0001, "0.0001"},
        {0.00009, "9E-5"},
        {1.5e-12, "1.5E-12"},
        {1.5e-7, "1.5E-7"},
        {1e20, "1E20"},
        {3.2e12, "3200000000000"},
        {999999999999999.0, "999999999999999"},
        {1e15, "1E15"},
        {-0.5, "-0.5"},
        {0.1, "0.1"},
        {1.0 / 3.0, "0.333333333333333"},
        {0.000125892541179417, "0.000125892541179417"},
        {0.794328234724286, "0.794328234724286"},
        {3.97164117362141, "3.97164117362141"},
        {0.786384952377039, "0.786384952377039"},
        {std::pow(10.0, std::log10(0.99) - 0.1), "0.786384952377039"},
        {123456789012345678.0, "1.23456789012346E17"},
        {-2.5e-300, "-2.5E-300"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatGeneral(c.value), c.text) << c.text;
}

TEST(NumberFormat, DataRealIsPrintfG) {
    // Six significant digits, and an exponent of at least two digits with its sign, plain from
    // 1e-4 up to below 1e6: 100000 stays plain, 1000000 gives 1e+06, and 0.99999999999996 rounds
    // to "1".
    const FormatCase cases[] = {
        {0.001, "0.001"},          {1.234567891e-12, "1.23457e-12"}, {1.23456789e-9, "1.23457e-09"},
        {2.5e6, "2.5e+06"},        {0.00102329, "0.00102329"},       {3.45678e-09, "3.45678e-09"},
        {0.00125893, "0.00125893"}, {1.23457e12, "1.23457e+12"},     {0.0, "0"},
        {3.2e12, "3.2e+12"},       {1.5e-7, "1.5e-07"},             {-0.5, "-0.5"},
        {0.000102329, "0.000102329"}, {1.23457e11, "1.23457e+11"},   {100000.0, "100000"},
        {1000000.0, "1e+06"},      {0.0001, "0.0001"},              {0.00001, "1e-05"},
        {1.0, "1"},                {0.99999999999996, "1"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(formatData(c.value), c.text) << c.text;
}

// The column writers spell numbers themselves, for speed; every spelling must be the one of
// printf "%.<p>g" (std::to_chars), bit for bit, at every precision the files use.
TEST(NumberFormat, ColumnSpellingIsThatOfToChars) {
    // Edge values: zeros of both signs, values such as 9.99995e-5 and 999999.5 that round up
    // across a digit, large and small powers of ten, the largest double, and the smallest normal
    // and subnormal ones.
    std::vector<double> values = {0.0, -0.0, 1.0, 0.5, 0.125, 2.5, 1e-5, 1e-4, 9.99995e-5, 999999.5, 9999995.0,
                                  999999.4999999999, 0.99999949999999, 1e15, 1e16, 1e17, 1e22, 1e23, 1e-22, 1e-23,
                                  1.7976931348623157e308, 4.9e-324, 2.2250738585072014e-308, 123456.5, 1234565.0,
                                  0.000123456500000, 5e-324, 1e300, 3e-300};
    // Each power of ten from 1e-30 to 1e30 comes with its two neighbouring doubles and with
    // multiples lying near a rounding boundary.
    for (int k = -30; k <= 30; ++k) {
        const double p = std::pow(10.0, k);
        values.insert(values.end(), {p, std::nextafter(p, 0.0), std::nextafter(p, 2 * p), 5 * p, 9.5 * p, 9.9999995 * p});
    }
    // The fixed seed repeats the 200,000 values, spread log-uniformly over 1e-25 to 1e25 with
    // alternating signs.
    std::mt19937_64 random(24);
    std::uniform_real_distribution<double> exponent(-25.0, 25.0), unit(0.0, 1.0);
    for (int i = 0; i < 200'000; ++i)
        values.push_back((i % 2 ? -1.0 : 1.0) * std::pow(10.0, exponent(random)));
    // Halfway cases of six digits, and times of a dense linear record.
    for (int i = 0; i < 20'000; ++i) {
        // A six-digit integer plus one half, times a power of ten whose exponent the cast
        // truncates to -24..24, lies at or next to a tie at precision 6. The second value, 1 +
        // 1e-6·(i + 1), gives closely spaced times near 1.
        values.push_back((100000 + static_cast<int>(unit(random) * 900000) + 0.5) * std::pow(10.0, static_cast<int>(exponent(random))));
        values.push_back(1e-6 * (i + 1) + 1.0);
    }
    // Every precision from 1 to 17 must match to_chars exactly, and the output must fit in
    // kMaxDataChars. 17 digits are enough to tell any two doubles apart.
    for (int precision = 1; precision <= 17; ++precision) {
        for (const double v : values) {
            char expected[64], actual[kMaxDataChars];
            const auto end = std::to_chars(expected, expected + sizeof expected, v, std::chars_format::general, precision).ptr;
            ASSERT_EQ(std::string(actual, writeGeneralDigits(actual, v, precision)), std::string(expected, end))
                << "precision " << precision;
        }
    }
    // writeData and formatData must agree on every value; formatData spells NaN and negative
    // infinity in lowercase.
    for (const double v : values) {
        char buffer[kMaxDataChars];
        ASSERT_EQ(std::string(buffer, writeData(buffer, v)), formatData(v));
    }
    EXPECT_EQ(formatData(std::nan("")), "nan");
    EXPECT_EQ(formatData(-INFINITY), "-inf");
}

TEST(NumberFormat, PatternsOfLabelsAndAxes) {
    // The given number of decimals, with an exponent of at least two digits and its sign: three
    // digits for 1e100, and 0.000E+00 for zero.
    EXPECT_EQ(formatScientific(1.234e11, 3), "1.234E+11");
    EXPECT_EQ(formatScientific(0.005, 3), "5.000E-03");
    EXPECT_EQ(formatScientific(0.0, 3), "0.000E+00");
    EXPECT_EQ(formatScientific(-123456.0, 3), "-1.235E+05");
    EXPECT_EQ(formatScientific(2.5e-12, 2), "2.50E-12");
    EXPECT_EQ(formatScientific(1e100, 3), "1.000E+100");

    // Commas group thousands, and the value is rounded to the given decimals with trailing zeros
    // and a bare point dropped: 1e-9 at six decimals gives "0".
    EXPECT_EQ(formatGrouped(1234567.125, 6), "1,234,567.125");
    EXPECT_EQ(formatGrouped(0.0001, 6), "0.0001");
    EXPECT_EQ(formatGrouped(0.001, 4), "0.001");
    EXPECT_EQ(formatGrouped(100.0, 6), "100");
    EXPECT_EQ(formatGrouped(-1000.5, 4), "-1,000.5");
    EXPECT_EQ(formatGrouped(1e-9, 6), "0");
    EXPECT_EQ(formatInteger(-12), "-12");
}

TEST(NumberFormat, ParseRealAcceptsHeaderForms) {
    // Surrounding blanks, a leading plus, a leading or trailing point and either exponent letter
    // are accepted; 1e-400 underflows to 0, while 1e400 below is refused.
    EXPECT_EQ(parseReal("293"), 293.0);
    EXPECT_EQ(parseReal("  293.15  "), 293.15);
    EXPECT_EQ(parseReal("1.5E-12"), 1.5e-12);
    EXPECT_EQ(parseReal("1.5e-12"), 1.5e-12);
    EXPECT_EQ(parseReal("1E20"), 1e20);
    EXPECT_EQ(parseReal("-0.5"), -0.5);
    EXPECT_EQ(parseReal("+.5"), 0.5);
    EXPECT_EQ(parseReal("5."), 5.0);
    EXPECT_EQ(parseReal("1e-400"), 0.0);
}

TEST(NumberFormat, ParseRealRefusesWithTheConversionMessage) {
    // Refused: empty or blank text, a blank inside, NaN and infinity words, overflow, a decimal
    // comma, hex and trailing text.
    for (const char *text : {"", " ", "abc", "1.2.3", "1e", "nan", "inf", "1e400", "1,5", "0x10", "12abc", "- 1"}) {
        try {
            parseReal(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConvertError &e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid floating point value");
        }
    }
}

TEST(NumberFormat, ParseIntegerAcceptsAndRefuses) {
    // Leading blanks pass but a trailing blank does not; the range is that of a 32-bit int.
    EXPECT_EQ(parseInteger("101"), 101);
    EXPECT_EQ(parseInteger("  -5"), -5);
    EXPECT_EQ(parseInteger("+7"), 7);
    EXPECT_EQ(parseInteger("2147483647"), 2147483647);
    // Written this way because the literal 2147483648 does not fit in int, so -2147483648 would
    // have a wider type.
    EXPECT_EQ(parseInteger("-2147483648"), -2147483647 - 1);
    for (const char *text : {"", "1.0", "12 ", "abc", "2147483648", "-2147483649", "99999999999999999999", "1e3"}) {
        try {
            parseInteger(text);
            ADD_FAILURE() << "accepted '" << text << "'";
        } catch (const ConvertError &e) {
            EXPECT_EQ(std::string(e.what()), "'" + std::string(text) + "' is not a valid integer value");
        }
    }
}

TEST(NumberFormat, DataTokensAndLeadingNumbers) {
    double v = 0.0;
    // parseDataToken must take the whole token and reports a refusal by returning false rather
    // than throwing.
    EXPECT_TRUE(parseDataToken("1.23457e-09", v));
    EXPECT_EQ(v, 1.23457e-09);
    EXPECT_TRUE(parseDataToken("-7", v));
    EXPECT_EQ(v, -7.0);
    for (const char *bad : {"abc", "1.5x", "nan", "inf", "1e999", "", "--1"})
        EXPECT_FALSE(parseDataToken(bad, v)) << bad;

    // The longest number at the start is read: "1e" gives 1, because an exponent letter without
    // digits is not taken; no number, "inf" or an overflow give 0.
    EXPECT_EQ(parseLeadingNumber("2.5e-9"), 2.5e-9);
    EXPECT_EQ(parseLeadingNumber("20.000\r"), 20.0);
    EXPECT_EQ(parseLeadingNumber("ch0"), 0.0);
    EXPECT_EQ(parseLeadingNumber("12abc"), 12.0);
    EXPECT_EQ(parseLeadingNumber("1e"), 1.0);
    EXPECT_EQ(parseLeadingNumber("-3E+2V"), -300.0);
    EXPECT_EQ(parseLeadingNumber("inf"), 0.0);
    EXPECT_EQ(parseLeadingNumber("1e400"), 0.0);
}

// The number at the start of a raw column field: its length and value, read in one
// conversion for the common field and the long way for Fortran exponents and decimal commas.
TEST(NumberFormat, FieldNumbersTakeTheirWholeLength) {
    // Length counts the bytes taken as the number. D or d serve as exponent letters, a comma is
    // the point only with decimalComma, and a lone sign or point takes 0 bytes. An overflow takes
    // its whole length but reads as 0 and out of range, while underflow stays in range.
    // "2024-05-17" stops at the dash, giving 2024.
    const struct {
        const char *field;
        bool decimalComma;
        std::size_t length;
        double value;
        bool inRange;
    } cases[] = {
        {"1.5e-9A", false, 6, 1.5e-9, true}, {"1.5e", false, 3, 1.5, true},      {"1e+", false, 1, 1.0, true},
        {"5.", false, 2, 5.0, true},         {".5", false, 2, 0.5, true},        {"-.5e-3x", false, 6, -0.5e-3, true},
        {"+2", false, 2, 2.0, true},         {"-", false, 0, 0.0, true},         {".", false, 0, 0.0, true},
        {"x1", false, 0, 0.0, true},         {"inf", false, 0, 0.0, true},       {"1d-3", false, 4, 1e-3, true},
        {"2.5D9s", false, 5, 2.5e9, true},   {"1d", false, 1, 1.0, true},        {"1,5", false, 1, 1.0, true},
        {"1,5", true, 3, 1.5, true},         {"-1,5e-3", true, 7, -1.5e-3, true}, {"1e400", false, 5, 0.0, false},
        {"-1e-400", false, 7, -0.0, true},   {"2024-05-17", false, 4, 2024.0, true},
    };
    for (const auto &c : cases) {
        const FieldNumber n = readFieldNumber(c.field, c.decimalComma);
        EXPECT_EQ(n.length, c.length) << c.field;
        EXPECT_EQ(n.value, c.value) << c.field;
        EXPECT_EQ(n.inRange, c.inRange) << c.field;
    }
}

}  // namespace
