/*
 * Splits lines of numeric text into fields and works out what the commas in them mean. Each data
 * line is classified by commaUse, and CommaVotes::vote records the first line of each kind.
 * CommaVotes::add merges votes counted over a later stretch of text, shifting its line numbers.
 * decideCommas then turns the votes into a CommaDecision or a message naming the lines that
 * conflict, and splitFields splits lines by that decision. The remaining helpers build message
 * text: quoted excerpts, why a field is not a number, and summaries of skipped lines.
 */
#include "engine/io/text_fields.h"

#include "engine/base/message_text.h"
#include "engine/base/number_format.h"

#include <algorithm>

namespace kest {

namespace {

// fieldExcerpt copies at most four times this many bytes and passes this length as the limit to
// quoteForMessage.
constexpr std::size_t kExcerptLength = 24;  // bytes of a field or line quoted in a message


bool isDigit(char c) { return c >= '0' && c <= '9'; }
// The cast to unsigned char keeps bytes above 0x7F, such as parts of UTF-8 characters, from
// counting as blanks.
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }
// Separators that are never part of a number: the columns of decimal-comma text.
bool isBlankSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }
// A comma at either end of the text has no neighbour on one side, so it is never between digits.
bool commaBetweenDigits(std::string_view text, std::size_t i) {
    return i > 0 && i + 1 < text.size() && isDigit(text[i - 1]) && isDigit(text[i + 1]);
}
// A comma as in "1,234.5" or "1,234,567": a digit before it, exactly three after.
bool groupsThousands(std::string_view text, std::size_t i) {
    // For "1,234.5" at i = 1: '1' comes before, "234" follows and '.' ends the group, so the
    // result is true. For "1,2345" a fourth digit follows, so the result is false.
    if (i == 0 || !isDigit(text[i - 1]) || i + 4 > text.size())
        return false;
    for (std::size_t j = i + 1; j <= i + 3; ++j)
        if (!isDigit(text[j]))
            return false;
    return i + 4 == text.size() || !isDigit(text[i + 4]);
}

std::string_view withoutLeadingBlanks(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlankOrControl(line[i]))
        ++i;
    return line.substr(i);
}

// What the commas of one line say about the text. Only lines that look like data vote:
// those beginning with a number, or holding two numbers.
enum class CommaUse {
    None,       // no comma in a number
    Decimal,    // "0,001\t1,2e-9": one comma between digits per number, other separators between them
    Separator,  // "0.001,2.5e-9", "1, 2", "1,2,3": commas that cannot be decimal commas
    CommaOnly,  // "1,5": either one decimal number or two columns
    Ambiguous,  // "1,234.5 2.5e-9", "1.234,5;2,5": thousands separators, or commas beside other separators
};

// Accepts "-3", "+7" and ".5", but not "-", "." or "e5".
bool startsWithNumber(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    if (i < token.size() && isDigit(token[i]))
        return true;
    return i + 1 < token.size() && token[i] == '.' && isDigit(token[i + 1]);
}

// Tokens end only at blanks, tabs or semicolons, so commas stay inside tokens. "0.001,2.5e-9" is
// one number token holding a point and a comma, which gives Separator. "1,5" is one token with one
// comma between digits, which gives CommaOnly.
CommaUse commaUse(std::string_view line) {
    line = withoutLeadingBlanks(line);
    int numbers = 0;
    bool firstIsNumber = false, decimalToken = false, separatorToken = false, grouped = false;
    std::size_t i = 0;
    // first is true only for the first token; later tokens that are not numbers are skipped and do
    // not count.
    for (bool first = true; i < line.size(); first = false) {
        while (i < line.size() && isBlankSeparator(line[i]))
            ++i;
        if (i >= line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && !isBlankSeparator(line[i]))
            ++i;
        const std::string_view token = line.substr(start, i - start);
        const bool number = startsWithNumber(token);
        if (first)
            firstIsNumber = number;
        if (!number)
            continue;
        ++numbers;
        int commas = 0;
        bool dot = false, allBetweenDigits = true, groupedDigits = false;
        for (std::size_t j = 0; j < token.size(); ++j) {
            dot = dot || token[j] == '.';
            if (token[j] != ',')
                continue;
            ++commas;
            const bool between = commaBetweenDigits(token, j);
            allBetweenDigits = allBetweenDigits && between;
            // "1,234.5" (thousands and a point) or "1.234,5" (thousands and a decimal comma)
            groupedDigits = groupedDigits || groupsThousands(token, j) || (dot && between);
        }
        if (commas == 0)
            continue;
        if (commas == 1 && allBetweenDigits && !dot) {
            decimalToken = true;
        } else {
            separatorToken = true;
            grouped = grouped || groupedDigits;
        }
    }
    // A header such as "Time 1,5" starts with a word and holds only one number, so it does not
    // vote.
    if (!firstIsNumber && numbers < 2)
        return CommaUse::None;
    // A comma that cannot be decimal outweighs any decimal-looking token on the same line.
    if (separatorToken)
        return numbers >= 2 && grouped ? CommaUse::Ambiguous : CommaUse::Separator;
    if (decimalToken)
        return numbers >= 2 ? CommaUse::Decimal : CommaUse::CommaOnly;
    return CommaUse::None;
}

}  // namespace

// Tabs become blanks so the excerpt stays on one line. "..." is added when the text was cut at the
// copy length, unless the quoted text already ends with it.
std::string fieldExcerpt(std::string_view text) {
    std::string shown(text.substr(0, 4 * kExcerptLength));
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    std::string quoted = quoteForMessage(shown, kExcerptLength);
    if (shown.size() < text.size() && (quoted.size() < 3 || quoted.compare(quoted.size() - 3, 3, "...") != 0))
        quoted += "...";
    return "'" + quoted + "'";
}

// A line of 0 marks a kind with no example yet, so only the first line of each kind is kept.
void CommaVotes::vote(std::string_view line, std::size_t number) {
    Example *example = nullptr;
    switch (commaUse(line)) {
    case CommaUse::None: break;
    case CommaUse::Decimal: example = &decimal; break;
    case CommaUse::Separator: example = &separator; break;
    case CommaUse::CommaOnly: example = &commaOnly; break;
    case CommaUse::Ambiguous: example = &ambiguous; break;
    }
    if (example && example->line == 0)
        *example = {number, fieldExcerpt(withoutLeadingBlanks(line))};
}

// Examples already held are kept. The later ones are offset by `lines`, the number of lines before
// the later stretch.
void CommaVotes::add(const CommaVotes &later, std::size_t lines) {
    for (auto [mine, theirs] : {std::pair{&decimal, &later.decimal}, std::pair{&separator, &later.separator},
                                std::pair{&commaOnly, &later.commaOnly}, std::pair{&ambiguous, &later.ambiguous}})
        if (mine->line == 0 && theirs->line != 0)
            *mine = {theirs->line + lines, theirs->text};
}

// On failure, `out` is not touched.
Status decideCommas(const CommaVotes &votes, CommaDecision &out) {
    const CommaVotes::Example &decimal = votes.decimal, &separator = votes.separator, &ambiguous = votes.ambiguous;
    const bool conflict = decimal.line != 0 && separator.line != 0;
    if (ambiguous.line != 0 && (!conflict || ambiguous.line < std::max(decimal.line, separator.line)))
        return Status::failure("Line " + formatInteger(static_cast<long long>(ambiguous.line)) + " (" + ambiguous.text +
                               ") has blanks, tabs or semicolons between its numbers and, inside one of them, a "
                               "comma that could be a decimal comma, a thousands separator or a column separator. "
                               "Remove the thousands separators or separate the columns in one way only.");
    if (conflict)
        return Status::failure("The commas can be read in two ways: line " +
                               formatInteger(static_cast<long long>(decimal.line)) + " (" + decimal.text +
                               ") reads as numbers with a decimal comma, but line " +
                               formatInteger(static_cast<long long>(separator.line)) + " (" + separator.text +
                               ") has commas between its columns. Use decimal commas with tabs, semicolons or blanks "
                               "between the columns throughout, or decimal points.");
    out.decimalComma = decimal.line != 0;
    out.firstDecimalCommaLine = decimal.line;
    // A comma-only line such as "1,5" is passed on only when no other line settles the question.
    // Otherwise the decimal or separator lines decide how it reads.
    if (!out.decimalComma && separator.line == 0)
        out.commaOnlyLine = votes.commaOnly.line;
    return Status::success();
}

namespace {

// Hands each field of the line to emit(field) while it returns true.
template <class Emit>
void eachField(std::string_view line, bool decimalComma, Emit &&emit) {
    // Blanks and control bytes are skipped only at the start of the line. Runs of separators count
    // as one, so "1,,2" gives two fields and no empty field is ever emitted. With decimalComma,
    // only a comma between two digits stays inside a field.
    const char *p = line.data(), *end = p + line.size();
    auto separates = [&](const char *c) {
        if (*c == ',')
            return !(decimalComma && c > line.data() && c + 1 < end && isDigit(c[-1]) && isDigit(c[1]));
        return isBlankSeparator(*c);
    };
    while (p < end && isBlankOrControl(*p))
        ++p;
    for (;;) {
        while (p < end && separates(p))
            ++p;
        if (p >= end)
            return;
        const char *start = p;
        while (p < end && !separates(p))
            ++p;
        if (!emit(std::string_view(start, static_cast<std::size_t>(p - start))))
            return;
    }
}

}  // namespace

// Stops once the span is full, ignoring further fields, and returns how many were stored.
int splitFields(std::string_view line, bool decimalComma, std::span<std::string_view> fields) {
    std::size_t found = 0;
    if (!fields.empty())
        eachField(line, decimalComma, [&](std::string_view field) {
            fields[found++] = field;
            return found < fields.size();
        });
    return static_cast<int>(found);
}

// `fields` is cleared first. `most` caps the number stored, and a value of 0 leaves the vector
// empty.
void splitFields(std::string_view line, bool decimalComma, std::size_t most, std::vector<std::string_view> &fields) {
    fields.clear();
    if (most > 0)
        eachField(line, decimalComma, [&](std::string_view field) {
            fields.push_back(field);
            return fields.size() < most;
        });
}

// A prefix counts only when nothing follows it or an A, V, s or W does. "mV", "ms" and "m" give
// "m", while "kHz" and "min" give an empty string.
std::string unitPrefix(std::string_view rest) {
    std::size_t length = 0;
    if (!rest.empty() && std::string_view("fpnumkMGT").find(rest[0]) != std::string_view::npos)
        length = 1;
    else if (rest.substr(0, 2) == "\xC2\xB5" || rest.substr(0, 2) == "\xCE\xBC")  // micro sign, Greek mu
        length = 2;
    else if (!rest.empty() && rest[0] == '\xB5')  // micro sign in Latin-1
        length = 1;
    if (length == 0)
        return {};
    const std::string_view unit = rest.substr(length);
    if (unit.empty() || std::string_view("AVsW").find(unit[0]) != std::string_view::npos)
        return std::string(rest.substr(0, length));
    return {};
}

// `rest` must not be empty. Only its first byte or byte pair is checked, so "5abc" counts as a
// number followed by a unit.
bool isUnit(std::string_view rest) {
    const auto c = static_cast<unsigned char>(rest.front());
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == 0xB5 ||
           rest.substr(0, 2) == "\xC2\xB5" || rest.substr(0, 2) == "\xCE\xBC" || rest.substr(0, 2) == "\xC2\xB0";
}
bool isWholeNumber(const FieldNumber &number, std::string_view field) {
    return number.length > 0 && number.inRange &&
           (number.length == field.size() || isUnit(field.substr(number.length)));
}

// An empty result means the field reads as a number. Otherwise the reason is chosen in this order:
// no number at the start, then extra text after it, then out of range.
std::string whyNotNumber(const FieldNumber &number, std::string_view field, int column) {
    const bool whole = number.length == field.size() || (number.length > 0 && isUnit(field.substr(number.length)));
    if (number.length > 0 && number.inRange && whole)
        return {};
    const char *what = number.length == 0 ? " does not begin with a number ("
                       : !whole           ? " is not a number ("
                                          : " is beyond the range of numbers (";
    return "column " + formatInteger(column) + what + fieldExcerpt(field) + ")";
}

// countedText(1, "line", "lines") gives "1 line", and 3 gives "3 lines".
std::string countedText(std::size_t n, const char *one, const char *many) {
    return formatInteger(static_cast<long long>(n)) + " " + (n == 1 ? one : many);
}

std::string lineNumberText(std::size_t line) { return "line " + formatInteger(static_cast<long long>(line)); }

// `skipped` may list fewer lines than skippedLines. With 5 skipped and 2 listed, the text ends
// "and 3 more".
std::string describeSkipped(std::size_t skippedLines, const std::vector<SkippedLine> &skipped) {
    std::string text;
    for (std::size_t i = 0; i < skipped.size(); ++i)
        text += (i == 0 ? "" : "; ") + lineNumberText(skipped[i].line) + " (" + skipped[i].reason + ")";
    if (skippedLines > skipped.size())
        text += " and " + formatInteger(static_cast<long long>(skippedLines - skipped.size())) + " more";
    return text;
}

// Drops a UTF-8 byte order mark at the start, if there is one.
std::string_view withoutByteOrderMark(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

}  // namespace kest
