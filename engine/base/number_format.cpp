/*
 * Converts between doubles and text without using the process locale. For output it writes
 * general, data, scientific and grouped forms; for input it parses option values strictly and data
 * tokens and column fields more leniently. Output goes through std::to_chars, except that the data
 * form rounds with roundDecimal: that tries a scaled double, then long double, and falls back to
 * the to_chars spelling near a tie. Input is first measured by numberPrefix, then converted by
 * convertNumber, which refuses overflow but turns underflow into a signed zero. readReal and
 * readInteger turn the throwing parsers into a Status.
 */
#include "engine/base/number_format.h"

#include "engine/base/errors.h"
#include "engine/base/message_text.h"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <limits>

namespace kest {

// All conversions go through std::to_chars/std::from_chars: printf and strtod follow
// the process locale, which the GUI toolkit sets from the desktop, and a decimal comma
// must never reach a file.

namespace {

// On any conversion error, such as a buffer too small for the precision asked, the result is "0".
std::string toChars(double value, std::chars_format format, int precision) {
    std::array<char, 400> buffer{};
    auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), value, format, precision);
    if (ec != std::errc())
        return "0";
    return std::string(buffer.data(), end);
}

bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Length of the longest prefix of text that is a decimal number: optional sign, digits
// with an optional point (at least one digit), optional exponent with digits. Column
// fields also take a Fortran exponent letter (d, D) and may take a comma as the point.
std::size_t numberPrefix(std::string_view text, bool fortranExponent = false, bool commaPoint = false) {
    // Examples: "1.5e" gives 3, because an exponent without digits is not taken; "-.5x" gives 3;
    // "." and "+" give 0; "1,5" gives 3 only when commaPoint is set.
    std::size_t i = 0;
    if (i < text.size() && (text[i] == '+' || text[i] == '-'))
        ++i;
    std::size_t digits = 0;
    while (i < text.size() && isDigit(text[i])) {
        ++i;
        ++digits;
    }
    if (i < text.size() && (text[i] == '.' || (commaPoint && text[i] == ','))) {
        ++i;
        while (i < text.size() && isDigit(text[i])) {
            ++i;
            ++digits;
        }
    }
    // Digits on both sides of the point count, so "5." and ".5" are numbers but "." alone is not.
    if (digits == 0)
        return 0;
    if (i < text.size() &&
        (text[i] == 'e' || text[i] == 'E' || (fortranExponent && (text[i] == 'd' || text[i] == 'D')))) {
        std::size_t j = i + 1;
        if (j < text.size() && (text[j] == '+' || text[j] == '-'))
            ++j;
        if (j < text.size() && isDigit(text[j])) {
            while (j < text.size() && isDigit(text[j]))
                ++j;
            i = j;
        }
    }
    return i;
}

enum class Conversion { Ok, Overflow, Underflow };

// Converts a text that numberPrefix accepted whole.
Conversion convertNumber(std::string_view number, double &value) {
    // Both signs are removed before from_chars, which reads neither a leading '+' nor, here, a
    // sign at all once stripped. The sign is put back on the result.
    std::string_view body = number;
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    double magnitude = 0.0;
    auto [ptr, ec] = std::from_chars(body.data(), body.data() + body.size(), magnitude);
    // Out of range with a negative exponent is underflow: "1e-999" gives 0.0 and "-1e-999" gives
    // -0.0. Callers refuse only Overflow, so such text still reads as zero, while "1e999" is
    // refused.
    if (ec == std::errc::result_out_of_range) {
        const auto e = body.find_first_of("eE");
        const bool negativeExponent = e != std::string_view::npos && e + 1 < body.size() && body[e + 1] == '-';
        if (negativeExponent) {
            value = negative ? -0.0 : 0.0;
            return Conversion::Underflow;
        }
        return Conversion::Overflow;
    }
    if (ec != std::errc() || ptr != body.data() + body.size() || !std::isfinite(magnitude))
        return Conversion::Overflow;
    value = negative ? -magnitude : magnitude;
    return Conversion::Ok;
}

// A comma goes before position i when the digits left, n - i, are a multiple of three: "1234567"
// becomes "1,234,567".
std::string insertThousands(std::string_view digits) {
    std::string out;
    const std::size_t n = digits.size();
    for (std::size_t i = 0; i < n; ++i) {
        if (i > 0 && (n - i) % 3 == 0)
            out += ',';
        out += digits[i];
    }
    return out;
}

}  // namespace

// Up to 15 significant digits with trailing zeros dropped. Decimal exponents -4 to 14 print in
// fixed form, others as a mantissa with "E" and an unpadded exponent. Traces: 1234.5 gives digits
// 12345 with exponent 3 and prints "1234.5"; 0.00012 gives "0.00012"; 1e20 gives "1E20".
std::string formatGeneral(double value) {
    if (std::isnan(value))
        return "NAN";
    if (std::isinf(value))
        return value < 0 ? "-INF" : "INF";
    if (value == 0.0)
        return "0";
    std::string s = toChars(value, std::chars_format::scientific, 14);  // d.dddddddddddddde±x
    std::string sign;
    if (s.front() == '-') {
        sign = "-";
        s.erase(0, 1);
    }
    const auto e = s.find('e');
    const int exponent = std::atoi(s.c_str() + e + 1);
    // The leading digit followed by those after the point, with the point left out.
    std::string digits = s.substr(0, 1) + s.substr(2, e - 2);
    while (digits.size() > 1 && digits.back() == '0')
        digits.pop_back();
    std::string out;
    if (exponent >= -4 && exponent < 15) {
        if (exponent >= 0) {
            const std::size_t integerLength = static_cast<std::size_t>(exponent) + 1;
            if (digits.size() <= integerLength)
                out = digits + std::string(integerLength - digits.size(), '0');
            else
                out = digits.substr(0, integerLength) + "." + digits.substr(integerLength);
        } else {
            out = "0." + std::string(static_cast<std::size_t>(-exponent - 1), '0') + digits;
        }
    } else {
        out = digits.substr(0, 1);
        if (digits.size() > 1)
            out += "." + digits.substr(1);
        out += "E" + std::string(exponent < 0 ? "-" : "") + std::to_string(std::abs(exponent));
    }
    return sign + out;
}

namespace {

// 10^k, exact in the 64-bit significand of long double up to k = 27 (5^27 < 2^64).
constexpr int kExactPowers = 27;
constexpr std::array<long double, kExactPowers + 1> kPowersOfTen = [] {
    std::array<long double, kExactPowers + 1> p{};
    p[0] = 1.0L;
    for (int k = 1; k <= kExactPowers; ++k)
        p[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k - 1)] * 10.0L;
    return p;
}();
// 10^k, exact in a double up to k = 22; a double rounds a dozen digits safely.
constexpr int kExactDoublePowers = 22;
constexpr int kDoubleDigits = 13;
constexpr std::array<double, kExactDoublePowers + 1> kDoublePowersOfTen = [] {
    std::array<double, kExactDoublePowers + 1> p{};
    p[0] = 1.0;
    for (int k = 1; k <= kExactDoublePowers; ++k)
        p[static_cast<std::size_t>(k)] = p[static_cast<std::size_t>(k - 1)] * 10.0;
    return p;
}();
// Powers 10^0 to 10^17. They are indexed by precision and precision - 1 below, which keeps the
// precision given to roundDecimal within 1 to 17.
constexpr std::array<std::uint64_t, 18> kIntegerPowersOfTen = [] {
    std::array<std::uint64_t, 18> p{};
    p[0] = 1;
    for (std::size_t k = 1; k < p.size(); ++k)
        p[k] = p[k - 1] * 10;
    return p;
}();

// The rounding as std::to_chars makes it, from its scientific text: always right, slower.
RoundedDecimal roundBySpelling(double magnitude, int precision) {
    // Fourteen fewer decimals than... no: precision - 1 decimals after the point give exactly
    // precision significant digits. The digits are gathered without the point, and the exponent is
    // read after 'e', skipping a '+' that from_chars does not accept. For 0.000123456 at precision
    // 3, "1.23e-04" gives digits 123 and exponent -4.
    std::array<char, 64> buffer{};
    const auto [end, ec] = std::to_chars(buffer.data(), buffer.data() + buffer.size(), magnitude,
                                         std::chars_format::scientific, precision - 1);
    RoundedDecimal r;
    const char *p = buffer.data();
    for (; p < end && *p != 'e'; ++p)
        if (isDigit(*p))
            r.digits = r.digits * 10 + static_cast<std::uint64_t>(*p - '0');
    int exponent = 0;
    (void)std::from_chars(p + 1 + (p + 1 < end && p[1] == '+'), end, exponent);
    r.exponent = exponent;
    (void)ec;
    return r;
}

// Two characters for each value 0 to 99, "00" to "99", so writeDigits produces two digits per
// division.
constexpr std::array<char, 200> kDigitPairs = [] {
    std::array<char, 200> pairs{};
    for (int i = 0; i < 100; ++i) {
        pairs[static_cast<std::size_t>(2 * i)] = static_cast<char>('0' + i / 10);
        pairs[static_cast<std::size_t>(2 * i + 1)] = static_cast<char>('0' + i % 10);
    }
    return pairs;
}();

// Decimal digits of an unsigned value, `count` of them with leading zeros, at out.
void writeDigits(char *out, std::uint64_t value, int count) {
    // Fills from the right, two digits at a time; an odd count ends with one single digit at
    // out[0]. Digits beyond count are dropped, and (7, 2) writes "07".
    int i = count;
    while (i >= 2) {
        i -= 2;
        std::memcpy(out + i, kDigitPairs.data() + 2 * (value % 100), 2);
        value /= 100;
    }
    if (i == 1)
        out[0] = static_cast<char>('0' + value % 10);
}

}  // namespace

// Returns the value as digits × 10^(exponent - precision + 1), where digits is exactly precision
// long, with the sign kept apart; zero gives digits 0. Trace: 123.456 at precision 4 has binary
// exponent 6, so the estimate is (6 × 78913) >> 18 = 1. The shift of 2 gives 12345.6, which is too
// large, so the exponent becomes 2, the shift 1 and the scaled value 1234.56. That rounds to
// digits 1235 with exponent 2.
RoundedDecimal roundDecimal(double value, int precision) {
    RoundedDecimal r;
    r.negative = std::signbit(value);
    const double magnitude = std::fabs(value);
    if (magnitude == 0.0)
        return r;
    // The decimal exponent from the binary one, at most one too small (log10 2 ~ 78913 / 2^18).
    const auto biased = static_cast<int>((std::bit_cast<std::uint64_t>(magnitude) >> 52) & 0x7FF);
    int exponent = ((biased - 1023) * 78913) >> 18;
    // The significant digits are those of magnitude * 10^shift, computed with one rounding in
    // extended precision; only where that rounding could decide the last digit (a fraction
    // within a few units in the last place of one half) are they taken from the spelling.
    auto scaled = [&](int shift) {
        const auto m = static_cast<long double>(magnitude);
        return shift >= 0 ? m * kPowersOfTen[static_cast<std::size_t>(shift)]
                          : m / kPowersOfTen[static_cast<std::size_t>(-shift)];
    };
    int shift = precision - 1 - exponent;
    // The double path takes only normal values, at most 13 digits and shifts whose powers of ten
    // are exact in a double.
    if (precision <= kDoubleDigits && biased != 0 && shift <= kExactDoublePowers && shift > -kExactDoublePowers) {
        // The same in double precision, enough for a dozen digits and faster.
        auto scaledDouble = [&](int k) {
            return k >= 0 ? magnitude * kDoublePowersOfTen[static_cast<std::size_t>(k)]
                          : magnitude / kDoublePowersOfTen[static_cast<std::size_t>(-k)];
        };
        double d = scaledDouble(shift);
        // When the estimate was one too small, the scaled value has precision + 1 integer digits,
        // so the exponent goes up by one and the value is scaled again.
        if (d >= static_cast<double>(kIntegerPowersOfTen[static_cast<std::size_t>(precision)])) {
            ++exponent;
            --shift;
            d = scaledDouble(shift);
        }
        const auto whole = static_cast<std::uint64_t>(d);
        const double fraction = d - static_cast<double>(whole);
        // A fraction this close to one half may have been pushed across it by the scaling, so such
        // values go on to the slower paths instead.
        if (std::fabs(fraction - 0.5) > d * 0x1p-50) {
            r.digits = whole + (fraction > 0.5 ? 1 : 0);
            r.exponent = exponent;
            // Rounding up can carry into a new digit: 9999.5 at precision 4 gives 10000, stored as
            // 1000 with the exponent one higher.
            if (r.digits == kIntegerPowersOfTen[static_cast<std::size_t>(precision)]) {
                r.digits = kIntegerPowersOfTen[static_cast<std::size_t>(precision - 1)];
                ++r.exponent;
            }
            return r;
        }
    }
    // Subnormals, and shifts beyond the exact long double powers, go straight to the spelling.
    if (biased == 0 || shift > kExactPowers || shift < -kExactPowers + 1) {
        RoundedDecimal spelled = roundBySpelling(magnitude, precision);
        spelled.negative = r.negative;
        return spelled;
    }
    long double s = scaled(shift);
    const auto top = static_cast<long double>(kIntegerPowersOfTen[static_cast<std::size_t>(precision)]);
    if (s >= top) {
        ++exponent;
        --shift;
        s = scaled(shift);
    }
    const long double whole = std::floor(s);
    const long double fraction = s - whole;
    // The same tie test with the finer tolerance of the long double.
    if (std::fabs(fraction - 0.5L) <= s * 0x1p-61L) {
        RoundedDecimal spelled = roundBySpelling(magnitude, precision);
        spelled.negative = r.negative;
        return spelled;
    }
    r.digits = static_cast<std::uint64_t>(whole) + (fraction > 0.5L ? 1 : 0);
    r.exponent = exponent;
    if (r.digits == kIntegerPowersOfTen[static_cast<std::size_t>(precision)]) {
        r.digits = kIntegerPowersOfTen[static_cast<std::size_t>(precision - 1)];
        ++r.exponent;
    }
    return r;
}

// Works like printf's %g: precision significant digits with trailing zeros dropped, and scientific
// form when the exponent is below -4 or at least precision, using at least two exponent digits. At
// precision 6, 1234567 gives "1.23457e+06", 0.0001 gives "0.0001" and -0.0 gives "-0".
char *writeGeneralDigits(char *out, double value, int precision) {
    const RoundedDecimal r = roundDecimal(value, precision);
    if (r.negative)
        *out++ = '-';
    if (r.digits == 0) {
        *out++ = '0';
        return out;
    }
    char digits[20];
    writeDigits(digits, r.digits, precision);
    int kept = precision;  // without trailing zeros
    while (kept > 1 && digits[kept - 1] == '0')
        --kept;
    const int x = r.exponent;
    if (x < -4 || x >= precision) {
        *out++ = digits[0];
        if (kept > 1) {
            *out++ = '.';
            for (int i = 1; i < kept; ++i)
                *out++ = digits[i];
        }
        *out++ = 'e';
        *out++ = x < 0 ? '-' : '+';
        const int e = x < 0 ? -x : x;
        const int width = e >= 100 ? 3 : 2;
        writeDigits(out, static_cast<std::uint64_t>(e), width);
        return out + width;
    }
    if (x >= 0) {
        for (int i = 0; i <= x; ++i)
            *out++ = digits[i];
        if (kept > x + 1) {
            *out++ = '.';
            for (int i = x + 1; i < kept; ++i)
                *out++ = digits[i];
        }
        return out;
    }
    *out++ = '0';
    *out++ = '.';
    for (int i = -1; i > x; --i)
        *out++ = '0';
    for (int i = 0; i < kept; ++i)
        *out++ = digits[i];
    return out;
}

// Non-finite values print as "nan", "-nan", "inf" or "-inf"; all others print with six significant
// digits. The caller's buffer must hold kMaxDataChars.
char *writeData(char *out, double value) {
    if (!std::isfinite(value)) {
        const std::string_view text = std::isnan(value) ? (std::signbit(value) ? "-nan" : "nan")
                                                        : (value < 0 ? "-inf" : "inf");
        return std::copy(text.begin(), text.end(), out);
    }
    return writeGeneralDigits(out, value, 6);
}

std::string formatData(double value) {
    char buffer[kMaxDataChars];
    return std::string(buffer, writeData(buffer, value));
}

std::string formatInteger(long long value) { return std::to_string(value); }

// Uses decimals digits after the point and an uppercase E: 0.00123 with 2 gives "1.23E-03".
// Non-finite values take formatGeneral's "NAN" or "INF".
std::string formatScientific(double value, int decimals) {
    if (!std::isfinite(value))
        return formatGeneral(value);
    std::string s = toChars(value, std::chars_format::scientific, decimals);
    for (char &c : s)
        if (c == 'e')
            c = 'E';
    return s;
}

// At most maxDecimals decimals, trailing zeros dropped, thousands grouped: 1234567.5 with 2 gives
// "1,234,567.5". A sign is shown only when the result is not "0", so -0.001 with 2 decimals gives
// "0".
std::string formatGrouped(double value, int maxDecimals) {
    if (!std::isfinite(value))
        return formatGeneral(value);
    std::string s = toChars(value, std::chars_format::fixed, maxDecimals);
    bool negative = false;
    if (!s.empty() && s.front() == '-') {
        negative = true;
        s.erase(0, 1);
    }
    std::string integer = s, fraction;
    if (const auto dot = s.find('.'); dot != std::string::npos) {
        integer = s.substr(0, dot);
        fraction = s.substr(dot + 1);
    }
    while (!fraction.empty() && fraction.back() == '0')
        fraction.pop_back();
    std::string out = insertThousands(integer);
    if (!fraction.empty())
        out += "." + fraction;
    if (negative && out != "0")
        out = "-" + out;
    return out;
}

// Only spaces are trimmed, not tabs, and the rest must be a number as a whole, so "1.5x" and "1e"
// fail. Underflow reads as zero, while overflow fails. The message shows the text escaped and
// shortened.
double parseReal(std::string_view text) {
    auto fail = [&]() { return ConvertError("'" + quoteForMessage(text) + "' is not a valid floating point value"); };
    std::string_view body = text;
    while (!body.empty() && body.front() == ' ')
        body.remove_prefix(1);
    while (!body.empty() && body.back() == ' ')
        body.remove_suffix(1);
    if (body.empty() || numberPrefix(body) != body.size())
        throw fail();
    double value = 0.0;
    if (convertNumber(body, value) == Conversion::Overflow)
        throw fail();
    return value;
}

// Only leading spaces are skipped; a trailing space is not a digit and fails. The long long stops
// growing just past 2147483648, so a long run of digits cannot overflow it. That bound still
// admits "-2147483648", and the int range check then refuses "2147483648".
int parseInteger(std::string_view text) {
    auto fail = [&]() { return ConvertError("'" + quoteForMessage(text) + "' is not a valid integer value"); };
    std::string_view body = text;
    while (!body.empty() && body.front() == ' ')
        body.remove_prefix(1);
    bool negative = false;
    if (!body.empty() && (body.front() == '+' || body.front() == '-')) {
        negative = body.front() == '-';
        body.remove_prefix(1);
    }
    if (body.empty())
        throw fail();
    long long value = 0;
    for (char c : body) {
        if (!isDigit(c))
            throw fail();
        value = value * 10 + (c - '0');
        if (value > 2147483648LL)
            throw fail();
    }
    if (negative)
        value = -value;
    if (value > std::numeric_limits<int>::max() || value < std::numeric_limits<int>::min())
        throw fail();
    return static_cast<int>(value);
}

// The whole token must be a number, with no trimming; a bad token gives false rather than an
// exception.
bool parseDataToken(std::string_view token, double &value) {
    if (token.empty() || numberPrefix(token) != token.size())
        return false;
    return convertNumber(token, value) != Conversion::Overflow;
}

// Reads the leading number and ignores the rest, so "12abc" gives 12. With no number, or on
// overflow, the result is 0.0.
double parseLeadingNumber(std::string_view field) {
    const std::size_t length = numberPrefix(field);
    double value = 0.0;
    if (length == 0 || convertNumber(field.substr(0, length), value) == Conversion::Overflow)
        return 0.0;
    return value;
}

// A length of 0 means no number was found. On overflow, inRange is false, the value is 0 and the
// length still covers the text.
FieldNumber readFieldNumber(std::string_view field, bool decimalComma) {
    FieldNumber number;
    // The common field, "1.5e-9" or "-0.001" and what may follow, in one conversion: the
    // length from_chars takes is the length numberPrefix gives, unless a Fortran exponent or
    // a decimal comma follows, which take the general way below.
    {
        const char *begin = field.data(), *end = begin + field.size(), *p = begin;
        const bool negative = p < end && *p == '-';
        if (p < end && (*p == '+' || *p == '-'))
            ++p;
        if (p < end && (isDigit(*p) || (*p == '.' && p + 1 < end && isDigit(p[1])))) {
            double magnitude = 0.0;
            const auto [stop, ec] = std::from_chars(p, end, magnitude);
            // from_chars stops early at a Fortran exponent letter or a decimal comma: "1.5d3"
            // stops at 'd' with 1.5. Such fields, and any conversion error, go on to the general
            // path.
            const bool special = stop < end && (*stop == 'd' || *stop == 'D' || (decimalComma && *stop == ','));
            if (!special && ec != std::errc::result_out_of_range && ec == std::errc()) {
                number.length = static_cast<std::size_t>(stop - begin);
                number.value = negative ? -magnitude : magnitude;
                return number;
            }
        }
    }
    number.length = numberPrefix(field, true, decimalComma);
    if (number.length == 0)
        return number;
    std::string_view text = field.substr(0, number.length);
    // from_chars knows only the point and e/E.
    std::string spelled;
    // Rewrites the text for from_chars: "1,5D-3" with decimalComma becomes "1.5e-3".
    if (std::any_of(text.begin(), text.end(), [](char c) { return c == ',' || c == 'd' || c == 'D'; })) {
        spelled.assign(text);
        for (char &c : spelled)
            c = c == ',' ? '.' : c == 'd' || c == 'D' ? 'e' : c;
        text = spelled;
    }
    number.inRange = convertNumber(text, number.value) != Conversion::Overflow;
    if (!number.inRange)
        number.value = 0.0;
    return number;
}

// The message of the ConvertError becomes the failure Status, and value is left unchanged on
// failure.
Status readReal(std::string_view text, double &value) {
    try {
        value = parseReal(text);
    } catch (const ConvertError &e) {
        return Status::failure(e.what());
    }
    return Status::success();
}

Status readInteger(std::string_view text, int &value) {
    try {
        value = parseInteger(text);
    } catch (const ConvertError &e) {
        return Status::failure(e.what());
    }
    return Status::success();
}

}  // namespace kest
