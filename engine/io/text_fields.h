// The rules by which measured text is read, one home for every reader of it (the column
// import, the scan import): where a line ends, how a line splits into fields, when a field is
// a number, how commas are decided, and how a field or a skipped line is quoted in a report.
#pragma once

#include "engine/base/number_format.h"
#include "engine/base/status.h"

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

// A line that is not read as data, and why ("column 2 does not begin with a number ('Current')").
struct SkippedLine {
    std::size_t line = 0;  // 1-based, as an editor counts
    std::string reason;
};

// Calls read(line, number) for each line of the text, numbered from 1, until it returns
// false; CR, LF and CR LF end a line and a final line end starts none. Returns the lines read.
template <class Read>
std::size_t forEachLine(std::string_view text, Read &&read) {
    const char *p = text.data(), *end = p + text.size();
    std::size_t number = 0;
    while (p < end) {
        const char *stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        if (!read(std::string_view(p, static_cast<std::size_t>(stop - p)), ++number))
            break;
        if (stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n')
            ++stop;
        p = stop + 1;
    }
    return number;
}

// Up to fields.size() fields of a line; returns how many it has, up to that. Blanks, tabs,
// semicolons and commas separate fields, runs counting as one; with decimal commas a comma
// between two digits belongs to its number.
int splitFields(std::string_view line, bool decimalComma, std::span<std::string_view> fields);
// The same into `fields` (emptied first), at most `most` of them.
void splitFields(std::string_view line, bool decimalComma, std::size_t most, std::vector<std::string_view> &fields);

// What may follow a number in a field: a unit ("pA", "s", "µA", "%"). Anything else
// ("2024-05-17", "14:02:11", "1.5.3") makes the field no number.
bool isUnit(std::string_view rest);
// "p" in "1199pA" or "1199p": a metric prefix before a unit of current, voltage or time, or
// alone. Empty when the text after the number does not start so.
std::string unitPrefix(std::string_view rest);
// A field is a number when it is one whole, or one followed by a unit, and within range.
bool isWholeNumber(const FieldNumber &number, std::string_view field);
// Why the field in that column is no number, for a report; empty when it is one.
std::string whyNotNumber(const FieldNumber &number, std::string_view field, int column);

// A piece of the text fit to quote in a message on any terminal, in quotes: at most 24
// bytes, tabs as blanks, other control bytes and bytes that are not UTF-8 as escapes
// ("\x1B", "\xE9"), never cut inside a character or an escape.
std::string fieldExcerpt(std::string_view text);

// "3 lines", "1 line".
std::string countedText(std::size_t n, const char *one, const char *many);
// "line 12".
std::string lineNumberText(std::size_t line);
// "line 1 (...); line 2 (...) and 4 more": the detailed lines of a count of skipped lines.
std::string describeSkipped(std::size_t skippedLines, const std::vector<SkippedLine> &skipped);

std::string_view withoutByteOrderMark(std::string_view text);

// The first line of each way of using commas, in a piece or in the whole text. Only lines
// that look like data vote: those beginning with a number, or holding two numbers.
struct CommaVotes {
    struct Example {
        std::size_t line = 0;
        std::string text;
    } decimal, separator, commaOnly, ambiguous;

    void vote(std::string_view line, std::size_t number);
    // Those of a later piece, whose lines start after `lines`.
    void add(const CommaVotes &later, std::size_t lines);
};

struct CommaDecision {
    bool decimalComma = false;             // commas between digits read as decimal points
    std::size_t firstDecimalCommaLine = 0;  // the first line that showed them, when decimalComma
    // A line such as "1,5" with commas as its only separators, read as two columns although
    // it could have been meant as a decimal comma (0 when there is none).
    std::size_t commaOnlyLine = 0;
};

// Whether commas between digits are decimal points, for the whole text: so when some line
// uses them so and no line uses commas between columns. Fails where the text allows both
// readings: a line that is ambiguous itself, or decimal commas beside comma-separated
// columns, whichever comes first.
Status decideCommas(const CommaVotes &votes, CommaDecision &out);

}  // namespace kest
