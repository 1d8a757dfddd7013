// Every number-to-text and text-to-number conversion of the program, in one place,
// so files, labels, edit fields and charts agree.
#pragma once

#include "engine/base/status.h"

#include <cstdint>
#include <string>
#include <string_view>

namespace kest {

// Header values, edit fields, labels: at most 15 significant digits, trailing zeros
// removed; fixed for 0 and 1e-4 <= |x| < 1e15, otherwise "1.5E-12", "1E20".
std::string formatGeneral(double value);

// Numeric columns of every file: printf "%g" (6 significant digits).
std::string formatData(double value);

// Room for any text of writeData and writeGeneralDigits.
inline constexpr std::size_t kMaxDataChars = 32;

// formatData into a buffer of at least kMaxDataChars bytes; returns the end of the text.
// For writers of long columns, which would spend more on the strings than on the digits.
char *writeData(char *out, double value);

// printf "%.<precision>g" of a finite value, precision 1 to 17, into a buffer of at least
// kMaxDataChars bytes; returns the end of the text.
char *writeGeneralDigits(char *out, double value, int precision);

// A finite value rounded to `precision` significant digits (1 to 17) as printf rounds it:
// value = (negative ? -1 : 1) * digits * 10^(exponent - precision + 1), with digits in
// [10^(precision-1), 10^precision), or digits 0 for a zero.
struct RoundedDecimal {
    bool negative = false;
    std::uint64_t digits = 0;
    int exponent = 0;
};
RoundedDecimal roundDecimal(double value, int precision);

// Counts and indexes.
std::string formatInteger(long long value);

// The pattern "0.000E+00" (decimals = 3) or "0.00E+00" (decimals = 2): one digit before
// the point, the exponent always signed and at least two digits.
std::string formatScientific(double value, int decimals);

// The patterns "#,##0.######" (maxDecimals = 6) and "#,##0.####" (maxDecimals = 4):
// thousands separated by commas, at most that many decimals, no trailing zeros.
std::string formatGrouped(double value, int maxDecimals);

// Header and edit-field reals: leading and trailing blanks allowed, sign, digits with
// an optional point, an exponent letter of either case. Throws ConvertError with
// "'text' is not a valid floating point value"; values beyond the double range and
// texts such as "nan" or "inf" are refused the same way.
double parseReal(std::string_view text);

// Header integers: leading blanks, an optional sign, decimal digits, nothing after,
// within 32 bits. Throws ConvertError with "'text' is not a valid integer value".
int parseInteger(std::string_view text);

// The same two with a Status in place of the exception, for callers above the engine (a
// window's field, an option): the message is the conversion's own.
Status readReal(std::string_view text, double &value);
Status readInteger(std::string_view text, int &value);

// One whole blank-separated data token: optional sign, digits with an optional point,
// optional exponent. Returns false for anything else or a non-finite value.
bool parseDataToken(std::string_view token, double &value);

// The decimal number at the start of a column field, 0 when the field does not start
// with one; what follows the number is ignored.
double parseLeadingNumber(std::string_view field);

// The number at the start of a field of raw column text.
struct FieldNumber {
    std::size_t length = 0;  // characters the number takes; 0 when the field does not start with one
    double value = 0.0;      // 0 when not in range
    bool inRange = true;     // false beyond the double range ("1e400"); an underflow reads as 0
};

// As parseLeadingNumber reads it, and also with a Fortran exponent letter ("1.0D-03",
// "2.5d-9") and, when decimalComma, with a comma as the decimal point ("1,5"; a point is
// still accepted).
FieldNumber readFieldNumber(std::string_view field, bool decimalComma);

}  // namespace kest
