#include "engine/io/column_import.h"

#include "engine/base/number_format.h"
#include "engine/base/progress.h"

#include <algorithm>
#include <array>

namespace kest {

namespace {

constexpr int kColumns = 9;
constexpr std::size_t kExcerptLength = 24;          // bytes of a field or line quoted in a message
constexpr std::size_t kLinesPerProgress = 1 << 16;  // lines between looks at the cancel flag

bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isBlankOrControl(char c) { return static_cast<unsigned char>(c) <= 0x20; }
// Separators that are never part of a number: the columns of decimal-comma text.
bool isBlankSeparator(char c) { return c == ' ' || c == '\t' || c == ';'; }
bool commaBetweenDigits(std::string_view text, std::size_t i) {
    return i > 0 && i + 1 < text.size() && isDigit(text[i - 1]) && isDigit(text[i + 1]);
}
// A comma as in "1,234.5" or "1,234,567": a digit before it, exactly three after.
bool groupsThousands(std::string_view text, std::size_t i) {
    if (i == 0 || !isDigit(text[i - 1]) || i + 4 > text.size())
        return false;
    for (std::size_t j = i + 1; j <= i + 3; ++j)
        if (!isDigit(text[j]))
            return false;
    return i + 4 == text.size() || !isDigit(text[i + 4]);
}

std::string counted(std::size_t n, const char *one, const char *many) {
    return formatInteger(static_cast<long long>(n)) + " " + (n == 1 ? one : many);
}
std::string lineNumber(std::size_t line) { return "line " + formatInteger(static_cast<long long>(line)); }

// A piece of the text fit to quote in a message on any terminal: tabs as blanks, other
// control characters as '?', at most kExcerptLength bytes and not cut inside a UTF-8
// character.
std::string excerpt(std::string_view text) {
    std::size_t end = text.size();
    if (end > kExcerptLength) {
        end = kExcerptLength;
        while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
    }
    std::string out = "'";
    for (std::size_t i = 0; i < end; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        out += c == '\t' ? ' ' : c < 0x20 || c == 0x7F ? '?' : text[i];
    }
    if (end < text.size())
        out += "...";
    return out + "'";
}

std::string_view withoutLeadingBlanks(std::string_view line) {
    std::size_t i = 0;
    while (i < line.size() && isBlankOrControl(line[i]))
        ++i;
    return line.substr(i);
}

// Calls visit(line, number, endOffset) for every line: CR, LF and CR LF end a line, and a
// final line end starts none. Stops, returning false, when visit does.
template <class Visit>
bool forEachLine(std::string_view text, Visit &&visit) {
    std::size_t start = 0;
    std::size_t number = 0;
    while (start < text.size()) {
        std::size_t end = start;
        while (end < text.size() && text[end] != '\n' && text[end] != '\r')
            ++end;
        if (!visit(text.substr(start, end - start), ++number, end))
            return false;
        if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n')
            ++end;
        start = end + 1;
    }
    return true;
}

bool cancelled(Progress *progress, std::size_t line, std::size_t offset) {
    if (!progress || line % kLinesPerProgress != 0)
        return false;
    progress->done.store(static_cast<long long>(offset));
    return progress->cancelRequested.load();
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

bool startsWithNumber(std::string_view token) {
    std::size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-'))
        ++i;
    if (i < token.size() && isDigit(token[i]))
        return true;
    return i + 1 < token.size() && token[i] == '.' && isDigit(token[i + 1]);
}

CommaUse commaUse(std::string_view line) {
    line = withoutLeadingBlanks(line);
    int numbers = 0;
    bool firstIsNumber = false, decimalToken = false, separatorToken = false, grouped = false;
    std::size_t i = 0;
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
    if (!firstIsNumber && numbers < 2)
        return CommaUse::None;
    if (separatorToken)
        return numbers >= 2 && grouped ? CommaUse::Ambiguous : CommaUse::Separator;
    if (decimalToken)
        return numbers >= 2 ? CommaUse::Decimal : CommaUse::CommaOnly;
    return CommaUse::None;
}

// Decides, for the whole text, whether commas between digits are decimal points: so when
// some line uses them so and no line uses commas between columns. Fails where the text
// allows both readings.
Status decideCommas(std::string_view text, ColumnImport &out, Progress *progress) {
    struct Example {
        std::size_t line = 0;
        std::string text;
    } decimal, separator, commaOnly, ambiguous;
    const bool whole = forEachLine(text, [&](std::string_view line, std::size_t number, std::size_t end) {
        if (cancelled(progress, number, end))
            return false;
        if (line.find(',') == std::string_view::npos)
            return true;
        Example *example = nullptr;
        switch (commaUse(line)) {
        case CommaUse::None: break;
        case CommaUse::Decimal: example = &decimal; break;
        case CommaUse::Separator: example = &separator; break;
        case CommaUse::CommaOnly: example = &commaOnly; break;
        case CommaUse::Ambiguous: example = &ambiguous; break;
        }
        if (example && example->line == 0)
            *example = {number, excerpt(withoutLeadingBlanks(line))};
        return ambiguous.line == 0 && (decimal.line == 0 || separator.line == 0);
    });
    if (ambiguous.line != 0)
        return Status::failure("Line " + formatInteger(static_cast<long long>(ambiguous.line)) + " (" + ambiguous.text +
                               ") has blanks, tabs or semicolons between its numbers and, inside one of them, a "
                               "comma that could be a decimal comma, a thousands separator or a column separator. "
                               "Remove the thousands separators or separate the columns in one way only.");
    if (decimal.line != 0 && separator.line != 0)
        return Status::failure("The commas can be read in two ways: line " +
                               formatInteger(static_cast<long long>(decimal.line)) + " (" + decimal.text +
                               ") reads as numbers with a decimal comma, but line " +
                               formatInteger(static_cast<long long>(separator.line)) + " (" + separator.text +
                               ") has commas between its columns. Use decimal commas with tabs, semicolons or blanks "
                               "between the columns throughout, or decimal points.");
    if (!whole)
        return Status::cancel();
    out.decimalComma = decimal.line != 0;
    out.firstDecimalCommaLine = decimal.line;
    if (!out.decimalComma && separator.line == 0)
        out.commaOnlyLine = commaOnly.line;
    return Status::success();
}

// The first `wanted` fields of a line; returns how many it has, up to `wanted`. Blanks,
// tabs, semicolons and commas separate fields, runs counting as one; with decimal commas
// a comma between two digits belongs to its number.
int splitFields(std::string_view line, bool decimalComma, int wanted, std::array<std::string_view, kColumns> &fields) {
    auto separates = [&](std::size_t i) {
        const char c = line[i];
        if (c == ',')
            return !(decimalComma && commaBetweenDigits(line, i));
        return isBlankSeparator(c);
    };
    std::size_t i = 0;
    while (i < line.size() && isBlankOrControl(line[i]))
        ++i;
    int found = 0;
    while (found < wanted) {
        while (i < line.size() && separates(i))
            ++i;
        if (i >= line.size())
            break;
        const std::size_t start = i;
        while (i < line.size() && !separates(i))
            ++i;
        fields[static_cast<std::size_t>(found++)] = line.substr(start, i - start);
    }
    return found;
}

// "p" in "1199pA" or "1199p": a metric prefix before a unit of current, voltage or time,
// or alone. Empty when the text after the number does not start so.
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

std::size_t signRunLength(const std::vector<double> &current, std::size_t n) {
    std::size_t run = 0;
    if (n > 0 && current[0] > 0) {
        while (run < n && current[run] > 0)
            ++run;
    } else {
        while (run < n && current[run] < 0)
            ++run;
    }
    return run;
}

class ColumnReader {
public:
    ColumnReader(int timeColumn, int currentColumn, ColumnImport &out)
        : time_(timeColumn), current_(currentColumn), wanted_(std::max(timeColumn, currentColumn)), out_(out) {}

    void read(std::string_view line, std::size_t number) {
        std::array<std::string_view, kColumns> fields;
        const int found = splitFields(line, out_.decimalComma, wanted_, fields);
        if (found == 0) {
            ++out_.emptyLines;
            return;
        }
        if (found < wanted_) {
            skip(number, [&] {
                return "only " + counted(static_cast<std::size_t>(found), "field", "fields") + ", no column " +
                       formatInteger(wanted_);
            });
            return;
        }
        const std::string_view timeField = fields[static_cast<std::size_t>(time_ - 1)];
        const std::string_view currentField = fields[static_cast<std::size_t>(current_ - 1)];
        const FieldNumber time = readFieldNumber(timeField, out_.decimalComma);
        if (!usable(time, timeField, time_, number))
            return;
        const FieldNumber current = time_ == current_ ? time : readFieldNumber(currentField, out_.decimalComma);
        if (!usable(current, currentField, current_, number))
            return;
        out_.time.push_back(time.value);
        out_.current.push_back(current.value);
        out_.lineOfPoint.push_back(number);
        noteTrimmed(time, timeField, time_, number);
        if (current_ != time_)
            noteTrimmed(current, currentField, current_, number);
    }

private:
    template <class Reason>
    void skip(std::size_t line, Reason &&reason) {
        if (out_.skippedLines++ < ColumnImport::kDetailedLines)
            out_.skipped.push_back({line, reason()});
    }

    bool usable(const FieldNumber &number, std::string_view field, int column, std::size_t line) {
        if (number.length > 0 && number.inRange)
            return true;
        skip(line, [&] {
            return "column " + formatInteger(column) +
                   (number.length == 0 ? " does not begin with a number (" : " is beyond the range of numbers (") +
                   excerpt(field) + ")";
        });
        return false;
    }

    void noteTrimmed(const FieldNumber &number, std::string_view field, int column, std::size_t line) {
        if (number.length == field.size())
            return;
        if (out_.trimmedFields++ < ColumnImport::kDetailedLines)
            out_.trimmed.push_back({line, column, excerpt(field), number.value, unitPrefix(field.substr(number.length))});
    }

    int time_, current_, wanted_;
    ColumnImport &out_;
};

std::string detailsOfSkipped(const ColumnImport &c) {
    std::string text;
    for (std::size_t i = 0; i < c.skipped.size(); ++i)
        text += (i == 0 ? "" : "; ") + lineNumber(c.skipped[i].line) + " (" + c.skipped[i].reason + ")";
    if (c.skippedLines > c.skipped.size())
        text += " and " + formatInteger(static_cast<long long>(c.skippedLines - c.skipped.size())) + " more";
    return text;
}

std::string whereRunEnds(const SignRunEnd &end) {
    return end.current == 0 ? "the current is 0 at " + lineNumber(end.line)
                            : "the current changes sign at " + lineNumber(end.line) + " (" + formatGeneral(end.current) + ")";
}

// The message for text without two usable points: how many lines were data, and why the
// others were not.
std::string tooFewPoints(const ColumnImport &c) {
    std::string message = "At least 2 points are needed, but ";
    const std::size_t withText = c.lines - c.emptyLines;
    if (c.lines == 0) {
        message += "the text is empty";
    } else if (withText == 0) {
        message += "the text has only empty lines";
    } else if (c.dataLines() == 0) {
        message += withText == 1 ? "its only line is not data" : "none of its " + counted(withText, "", "lines") + " is data";
    } else if (c.dataLines() == 1) {
        message += "only " + lineNumber(c.lineOfPoint[0]) +
                   (withText > 1 ? " of its " + counted(withText, "line", "lines") : std::string()) + " is data";
    } else {
        message += counted(c.dataLines(), "line is", "lines are") + " data and " + whereRunEnds(*c.runEnd) +
                   (c.used == 0 ? ", at the first point" : ", right after the first point");
    }
    message += ".";
    if (c.skippedLines > 0)
        message += " Not data: " + detailsOfSkipped(c) + ".";
    if (c.emptyLines > 0 && withText > 0)
        message += " " + counted(c.emptyLines, "line is", "lines are") + " empty.";
    return message;
}

}  // namespace

bool ColumnImport::clean() const {
    return skippedLines == 0 && trimmedFields == 0 && !runEnd && !decimalComma && commaOnlyLine == 0;
}

std::vector<std::string> ColumnImport::reportLines() const {
    std::vector<std::string> report;
    if (used == 0)
        report.push_back("No points.");
    else
        report.push_back(counted(used, "point", "points") + " from " + lineNumber(lineOfPoint.front()) +
                         (used > 1 ? " to " + lineNumber(lineOfPoint[used - 1]) : std::string()) +
                         (negative ? ", currents made positive." : "."));
    if (skippedLines > 0)
        report.push_back("Skipped " + counted(skippedLines, "line that is", "lines that are") + " not data: " +
                         detailsOfSkipped(*this) + ".");
    if (emptyLines > 0)
        report.push_back("Skipped " + counted(emptyLines, "empty line", "empty lines") + ".");
    if (runEnd) {
        const std::size_t later = runEnd->laterDataLines;
        std::string where = whereRunEnds(*runEnd);
        where[0] = 'T';
        report.push_back(where + ", so the data end there; " + counted(later, "data line", "data lines") +
                         " from there on " + (later == 1 ? "is" : "are") + " not used.");
    }
    if (trimmedFields > 0) {
        std::string line = "Ignored the text after the number in " + counted(trimmedFields, "field", "fields") + ": ";
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const TrimmedField &t = trimmed[i];
            line += (i == 0 ? "" : "; ") + lineNumber(t.line) + ", column " + formatInteger(t.column) + ": " + t.field +
                    " read as " + formatGeneral(t.value);
            if (!t.unitPrefix.empty())
                line += ", the unit prefix '" + t.unitPrefix + "' is not applied";
        }
        if (trimmedFields > trimmed.size())
            line += " and " + formatInteger(static_cast<long long>(trimmedFields - trimmed.size())) + " more";
        report.push_back(line + ".");
    }
    if (decimalComma)
        report.push_back("Read commas between digits as decimal points (decimal commas, first in " +
                         lineNumber(firstDecimalCommaLine) + ").");
    if (commaOnlyLine != 0)
        report.push_back("Read the commas as column separators (" + lineNumber(commaOnlyLine) +
                         " has no other separator); decimal commas need tabs, semicolons or blanks between the "
                         "columns.");
    return report;
}

std::string unreadableEncoding(std::string_view bytes) {
    if (bytes.size() >= 2 && ((bytes[0] == '\xFF' && bytes[1] == '\xFE') || (bytes[0] == '\xFE' && bytes[1] == '\xFF')))
        return "The text is UTF-16 (it begins with a UTF-16 byte-order mark); save it as UTF-8 or 8-bit text and "
               "open it again.";
    // Without the mark: a NUL in every second byte, as text of Latin letters and digits has
    // in UTF-16. Looking at the start is enough.
    const std::size_t pairs = std::min<std::size_t>(bytes.size(), 4096) / 2;
    std::size_t nulFirst = 0, nulSecond = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const bool first = bytes[2 * i] == '\0', second = bytes[2 * i + 1] == '\0';
        nulFirst += first && !second;
        nulSecond += second && !first;
    }
    if (pairs >= 2 && 4 * std::max(nulFirst, nulSecond) >= 3 * pairs)
        return "The text is UTF-16 (every second byte is NUL); save it as UTF-8 or 8-bit text and open it again.";
    return {};
}

Status parseColumns(std::string_view text, int timeColumn, int currentColumn, ColumnImport &out, Progress *progress) {
    out = ColumnImport();
    if (std::string problem = unreadableEncoding(text); !problem.empty())
        return Status::failure(std::move(problem));
    if (timeColumn < 1 || timeColumn > kColumns)
        return Status::failure("Choose the column of time (1 to 9).");
    if (currentColumn < 1 || currentColumn > kColumns)
        return Status::failure("Choose the column of the transient current (1 to 9).");
    if (text.substr(0, 3) == "\xEF\xBB\xBF")  // a UTF-8 byte-order mark
        text.remove_prefix(3);
    if (progress)
        progress->total.store(static_cast<long long>(text.size()));
    if (text.find(',') != std::string_view::npos)
        if (Status s = decideCommas(text, out, progress); !s)
            return s;

    ColumnReader reader(timeColumn, currentColumn, out);
    const bool whole = forEachLine(text, [&](std::string_view line, std::size_t number, std::size_t end) {
        if (cancelled(progress, number, end))
            return false;
        out.lines = number;
        reader.read(line, number);
        return true;
    });
    if (!whole)
        return Status::cancel();
    if (progress)
        progress->done.store(static_cast<long long>(text.size()));

    const std::size_t n = out.dataLines();
    out.used = signRunLength(out.current, n);
    out.negative = n > 0 && out.current[0] < 0;
    if (out.used < n)
        out.runEnd = SignRunEnd{out.lineOfPoint[out.used], out.current[out.used], n - out.used};
    if (out.used < 2)
        return Status::failure(tooFewPoints(out));
    return Status::success();
}

Status applySignRun(Measurement &m) {
    // Only complete (time, current) pairs count.
    const std::size_t n = std::min(m.Time.size(), m.Current.size());
    const std::size_t count = signRunLength(m.Current, n);
    if (n > 0 && !(m.Current[0] > 0))
        for (std::size_t i = 0; i < count; ++i)
            m.Current[i] = -m.Current[i];
    m.NumberOfData = static_cast<std::int32_t>(std::min<std::size_t>(count, 0x7fffffff));
    m.Reliability.insert(m.Reliability.end(), static_cast<std::size_t>(m.NumberOfData), 1.0);
    m.IndexOfBeginning = 0;
    m.IndexOfEnding = m.NumberOfData - 1;
    if (m.NumberOfData < 2)
        return Status::failure("At least 2 points are needed, but the current keeps one sign, without a 0, for " +
                               counted(static_cast<std::size_t>(m.NumberOfData), "point", "points") + " only.");
    return Status::success();
}

Status measurementFromColumns(ColumnImport columns, Measurement &measurement) {
    Measurement m;
    resetSampleInfo(m);
    m.Time = std::move(columns.time);
    m.Current = std::move(columns.current);
    if (Status s = applySignRun(m); !s)
        return s;
    measurement = std::move(m);
    return Status::success();
}

}  // namespace kest
