#include "engine/io/column_import.h"

#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "engine/base/progress.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <future>
#include <thread>

namespace kest {

namespace {

constexpr int kColumns = 9;
constexpr std::size_t kExcerptLength = 24;          // bytes of a field or line quoted in a message
constexpr std::size_t kLinesPerProgress = 1 << 16;  // lines between looks at the cancel flag
constexpr std::size_t kPieceBytes = std::size_t{4} << 20;  // a long text is read in pieces of about this size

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

// A piece of the text fit to quote in a message on any terminal, in quotes: at most
// kExcerptLength bytes, tabs as blanks, other control bytes and bytes that are not UTF-8 as
// escapes ("\x1B", "\xE9"), never cut inside a character or an escape.
std::string excerpt(std::string_view text) {
    std::string shown(text.substr(0, 4 * kExcerptLength));
    std::replace(shown.begin(), shown.end(), '\t', ' ');
    std::string quoted = quoteForMessage(shown, kExcerptLength);
    if (shown.size() < text.size() && (quoted.size() < 3 || quoted.compare(quoted.size() - 3, 3, "...") != 0))
        quoted += "...";
    return "'" + quoted + "'";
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

// The first line of each way of using commas, in a piece or in the whole text.
struct CommaVotes {
    struct Example {
        std::size_t line = 0;
        std::string text;
    } decimal, separator, commaOnly, ambiguous;

    void vote(std::string_view line, std::size_t number) {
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
    }
    // Those of a later piece, whose lines start after `lines`.
    void add(const CommaVotes &later, std::size_t lines) {
        for (auto [mine, theirs] : {std::pair{&decimal, &later.decimal}, std::pair{&separator, &later.separator},
                                    std::pair{&commaOnly, &later.commaOnly}, std::pair{&ambiguous, &later.ambiguous}})
            if (mine->line == 0 && theirs->line != 0)
                *mine = {theirs->line + lines, theirs->text};
    }
};

// Whether commas between digits are decimal points, for the whole text: so when some line
// uses them so and no line uses commas between columns. Fails where the text allows both
// readings: a line that is ambiguous itself, or decimal commas beside comma-separated columns,
// whichever comes first.
Status decideCommas(const CommaVotes &votes, ColumnImport &out) {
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
    if (!out.decimalComma && separator.line == 0)
        out.commaOnlyLine = votes.commaOnly.line;
    return Status::success();
}

// The first `wanted` fields of a line; returns how many it has, up to `wanted`. Blanks,
// tabs, semicolons and commas separate fields, runs counting as one; with decimal commas
// a comma between two digits belongs to its number.
int splitFields(std::string_view line, bool decimalComma, int wanted, std::array<std::string_view, kColumns> &fields) {
    const char *p = line.data(), *end = p + line.size();
    auto separates = [&](const char *c) {
        if (*c == ',')
            return !(decimalComma && c > line.data() && c + 1 < end && isDigit(c[-1]) && isDigit(c[1]));
        return isBlankSeparator(*c);
    };
    while (p < end && isBlankOrControl(*p))
        ++p;
    int found = 0;
    while (found < wanted) {
        while (p < end && separates(p))
            ++p;
        if (p >= end)
            break;
        const char *start = p;
        while (p < end && !separates(p))
            ++p;
        fields[static_cast<std::size_t>(found++)] = std::string_view(start, static_cast<std::size_t>(p - start));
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

// What may follow a number in a field: a unit ("pA", "s", "µA", "%"). Anything else
// ("2024-05-17", "14:02:11", "1.5.3") makes the field no number.
bool isUnit(std::string_view rest) {
    const auto c = static_cast<unsigned char>(rest.front());
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '%' || c == 0xB5 ||
           rest.substr(0, 2) == "\xC2\xB5" || rest.substr(0, 2) == "\xCE\xBC" || rest.substr(0, 2) == "\xC2\xB0";
}

// What one piece of whole lines holds, its lines counted from 1.
struct PieceRead {
    std::size_t lines = 0, emptyLines = 0, skippedLines = 0, trimmedFields = 0;
    std::vector<SkippedLine> skipped;
    std::vector<TrimmedField> trimmed;
    std::vector<double> time, current;
    std::vector<std::uint32_t> line;  // of each point
    CommaVotes votes;
    bool cancelled = false;
};

struct Layout {
    int time = 0, current = 0;
    bool decimalComma = false;
    bool vote = false;  // look at the commas
};

class PieceReader {
public:
    PieceReader(const Layout &layout, PieceRead &out)
        : layout_(layout), wanted_(std::max(layout.time, layout.current)), out_(out) {}

    void read(std::string_view line, std::size_t number) {
        if (layout_.vote && std::memchr(line.data(), ',', line.size()) &&
            (out_.votes.separator.line == 0 || line.find_first_of(" \t;") != std::string_view::npos))
            out_.votes.vote(line, number);
        std::array<std::string_view, kColumns> fields;
        const int found = splitFields(line, layout_.decimalComma, wanted_, fields);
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
        const std::string_view timeField = fields[static_cast<std::size_t>(layout_.time - 1)];
        const std::string_view currentField = fields[static_cast<std::size_t>(layout_.current - 1)];
        const FieldNumber time = readFieldNumber(timeField, layout_.decimalComma);
        if (!usable(time, timeField, layout_.time, number))
            return;
        const FieldNumber current =
            layout_.time == layout_.current ? time : readFieldNumber(currentField, layout_.decimalComma);
        if (!usable(current, currentField, layout_.current, number))
            return;
        out_.time.push_back(time.value);
        out_.current.push_back(current.value);
        out_.line.push_back(static_cast<std::uint32_t>(number));
        noteTrimmed(time, timeField, layout_.time, number);
        if (layout_.current != layout_.time)
            noteTrimmed(current, currentField, layout_.current, number);
    }

private:
    template <class Reason>
    void skip(std::size_t line, Reason &&reason) {
        if (out_.skippedLines++ < ColumnImport::kDetailedLines)
            out_.skipped.push_back({line, reason()});
    }

    bool usable(const FieldNumber &number, std::string_view field, int column, std::size_t line) {
        const bool whole = number.length == field.size() || (number.length > 0 && isUnit(field.substr(number.length)));
        if (number.length > 0 && number.inRange && whole)
            return true;
        skip(line, [&] {
            const char *what = number.length == 0 ? " does not begin with a number ("
                               : !whole           ? " is not a number ("
                                                  : " is beyond the range of numbers (";
            return "column " + formatInteger(column) + what + excerpt(field) + ")";
        });
        return false;
    }

    void noteTrimmed(const FieldNumber &number, std::string_view field, int column, std::size_t line) {
        if (number.length == field.size())
            return;
        if (out_.trimmedFields++ < ColumnImport::kDetailedLines)
            out_.trimmed.push_back({line, column, excerpt(field), number.value, unitPrefix(field.substr(number.length))});
    }

    const Layout &layout_;
    int wanted_;
    PieceRead &out_;
};

// Reads a piece: CR, LF and CR LF end a line, a final line end starts none.
PieceRead readPiece(std::string_view piece, const Layout &layout, const Progress *progress) {
    PieceRead out;
    Layout used = layout;
    used.vote = layout.vote && std::memchr(piece.data(), ',', piece.size()) != nullptr;
    PieceReader reader(used, out);
    const std::size_t guess = piece.size() / 24 + 16;
    out.time.reserve(guess);
    out.current.reserve(guess);
    out.line.reserve(guess);
    const char *p = piece.data(), *end = p + piece.size();
    std::size_t number = 0;
    while (p < end) {
        const char *stop = p;
        while (stop < end && *stop != '\n' && *stop != '\r')
            ++stop;
        reader.read(std::string_view(p, static_cast<std::size_t>(stop - p)), ++number);
        if (stop < end && *stop == '\r' && stop + 1 < end && stop[1] == '\n')
            ++stop;
        p = stop + 1;
        if (number % kLinesPerProgress == 0 && progress && progress->cancelRequested.load()) {
            out.cancelled = true;
            break;
        }
    }
    out.lines = number;
    return out;
}

// Where the piece that starts at `from` ends: after a line end about kPieceBytes on, or at
// the end of the text.
std::size_t pieceEnd(std::string_view text, std::size_t from) {
    if (text.size() - from <= kPieceBytes)
        return text.size();
    std::size_t i = from + kPieceBytes;
    while (i < text.size() && text[i] != '\n' && text[i] != '\r')
        ++i;
    if (i < text.size() && text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
        ++i;
    return std::min(text.size(), i + 1);
}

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

// The message for text without two points: how many lines were data, and why the others
// were not, or what the tidying left.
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
        message += "only " + lineNumber(c.firstDataLine) +
                   (withText > 1 ? " of its " + counted(withText, "line", "lines") : std::string()) + " is data";
    } else if (c.runLines < 2) {
        message += counted(c.dataLines(), "line is", "lines are") + " data and " + whereRunEnds(*c.runEnd) +
                   (c.runLines == 0 ? ", at the first point" : ", right after the first point");
    } else {
        message += "the " + counted(c.runLines, "data line", "data lines") + " from " + lineNumber(c.firstRunLine) +
                   " to " + lineNumber(c.lastRunLine) + " give " + counted(c.used, "point", "points");
        for (const std::string &note : c.tidied.notes())
            message += ": " + note.substr(0, note.size() - 1);
    }
    message += ".";
    if (c.skippedLines > 0)
        message += " Not data: " + detailsOfSkipped(c) + ".";
    if (c.emptyLines > 0 && withText > 0)
        message += " " + counted(c.emptyLines, "line is", "lines are") + " empty.";
    return message;
}

std::string notAscending(const ColumnImport &c) {
    std::string message = "The times do not ascend: ";
    for (std::size_t i = 0; i < c.descending.size(); ++i) {
        const TimeDescent &d = c.descending[i];
        message += (i == 0 ? "" : "; ") + lineNumber(d.line) + " (" + formatGeneral(d.time) + " s) comes after " +
                   lineNumber(d.previousLine) + " (" + formatGeneral(d.previousTime) + " s)";
    }
    if (c.descents > c.descending.size())
        message += " and " + formatInteger(static_cast<long long>(c.descents - c.descending.size())) + " more";
    return message + ". Sort the lines by time, or remove those that do not belong to the transient.";
}

// Puts the pieces together in text order: counts, details with their lines, and the points
// of the leading sign run.
class Assembler {
public:
    explicit Assembler(ColumnImport &out) : out_(out) {}

    void reserve(std::size_t points) {
        out_.time.reserve(points);
        out_.current.reserve(points);
    }

    void add(const PieceRead &piece) {
        const std::size_t base = out_.lines;
        for (const SkippedLine &s : piece.skipped)
            if (out_.skipped.size() < ColumnImport::kDetailedLines)
                out_.skipped.push_back({s.line + base, s.reason});
        for (const TrimmedField &t : piece.trimmed)
            if (out_.trimmed.size() < ColumnImport::kDetailedLines)
                out_.trimmed.push_back({t.line + base, t.column, t.field, t.value, t.unitPrefix});
        out_.lines += piece.lines;
        out_.emptyLines += piece.emptyLines;
        out_.skippedLines += piece.skippedLines;
        out_.trimmedFields += piece.trimmedFields;
        votes_.add(piece.votes, base);
        for (std::size_t k = 0; k < piece.time.size(); ++k)
            point(piece.time[k], piece.current[k], piece.line[k] + base);
    }

    const CommaVotes &votes() const { return votes_; }

private:
    void point(double time, double current, std::size_t line) {
        if (out_.dataLineCount++ == 0)
            out_.firstDataLine = line;
        if (out_.runEnd) {
            ++out_.runEnd->laterDataLines;
            return;
        }
        if (out_.runLines == 0)
            out_.negative = !(current > 0);
        if (!(out_.negative ? current < 0 : current > 0)) {
            out_.runEnd = SignRunEnd{line, current, 1};
            return;
        }
        if (out_.runLines > 0 && time < out_.time.back()) {
            if (out_.descents++ < ColumnImport::kDetailedLines)
                out_.descending.push_back({line, out_.lastRunLine, time, out_.time.back()});
        }
        const double positive = out_.negative ? -current : current;
        out_.time.push_back(time);
        out_.current.push_back(positive);
        if (out_.firstPoints.size() < ColumnImport::kListedPoints)
            out_.firstPoints.push_back({line, time, positive});
        if (out_.runLines++ == 0)
            out_.firstRunLine = line;
        out_.lastRunLine = line;
    }

    ColumnImport &out_;
    CommaVotes votes_;
};

// The pieces of a text as a source reads them: next(piece) gives an empty piece at the end.
template <class Next>
Status readAll(Next &&next, const Layout &layout, ColumnImport &out, std::uint64_t bytes, Progress *progress) {
    Assembler assembler(out);
    const bool parallel = std::thread::hardware_concurrency() >= 2;
    long long done = 0;
    bool reserved = false;
    for (;;) {
        std::string_view first, second;
        if (Status s = next(first); !s)
            return s;
        if (first.empty())
            break;
        if (parallel)
            if (Status s = next(second); !s)
                return s;
        std::future<PieceRead> other;
        if (!second.empty())
            other = std::async(std::launch::async, [&] { return readPiece(second, layout, progress); });
        const PieceRead a = readPiece(first, layout, progress);
        const PieceRead b = other.valid() ? other.get() : PieceRead{};
        if (a.cancelled || b.cancelled)
            return Status::cancel();
        if (!reserved) {
            // The columns sized once, from how densely the first piece holds points.
            reserved = true;
            const double perByte = static_cast<double>(a.time.size()) / static_cast<double>(first.size());
            assembler.reserve(static_cast<std::size_t>(perByte * 1.02 * static_cast<double>(bytes)) + 64);
        }
        assembler.add(a);
        assembler.add(b);
        done += static_cast<long long>(first.size() + second.size());
        if (progress) {
            progress->done.store(done);
            if (progress->cancelRequested.load())
                return Status::cancel();
        }
    }
    if (layout.vote)
        if (Status s = decideCommas(assembler.votes(), out); !s)
            return s;
    return Status::success();
}

// The text read with the commas decided: read as if no comma were a decimal point, while
// counting how commas are used, and read once more with decimal commas when they are.
template <class Source>
Status readColumns(Source &source, int timeColumn, int currentColumn, ColumnImport &out, std::uint64_t bytes,
                   Progress *progress) {
    if (progress)
        progress->total.store(static_cast<long long>(bytes));
    Layout layout{timeColumn, currentColumn, false, true};
    if (Status s = readAll(source.reader(), layout, out, bytes, progress); !s)
        return s;
    if (out.decimalComma) {
        const std::size_t firstDecimalCommaLine = out.firstDecimalCommaLine;
        out = ColumnImport();
        out.decimalComma = true;
        out.firstDecimalCommaLine = firstDecimalCommaLine;
        layout = {timeColumn, currentColumn, true, false};
        if (Status s = source.rewind(); !s)
            return s;
        if (Status s = readAll(source.reader(), layout, out, bytes, progress); !s)
            return s;
    }
    if (progress)
        progress->done.store(static_cast<long long>(bytes));
    if (out.descents > 0)
        return Status::failure(notAscending(out));
    // Left out and merged with a note each, by the one rule of the model.
    TransientPoints points;
    points.time = std::move(out.time);
    points.current = std::move(out.current);
    points.weight.assign(points.time.size(), 1.0);
    out.tidied = tidyTransientPoints(points);
    out.time = std::move(points.time);
    out.current = std::move(points.current);
    out.weight = std::move(points.weight);
    out.used = out.time.size();
    if (out.used < 2)
        return Status::failure(tooFewPoints(out));
    return Status::success();
}

Status checkColumns(int timeColumn, int currentColumn) {
    if (timeColumn < 1 || timeColumn > kColumns)
        return Status::failure("Choose the column of time (1 to 9).");
    if (currentColumn < 1 || currentColumn > kColumns)
        return Status::failure("Choose the column of the transient current (1 to 9).");
    return Status::success();
}

std::string_view withoutByteOrderMark(std::string_view text) {
    return text.substr(0, 3) == "\xEF\xBB\xBF" ? text.substr(3) : text;
}

// A text in memory, in pieces.
struct TextSource {
    std::string_view text;
    std::size_t at = 0;
    auto reader() {
        return [this](std::string_view &piece) {
            const std::size_t end = pieceEnd(text, at);
            piece = text.substr(at, end - at);
            at = end;
            return Status::success();
        };
    }
    Status rewind() {
        at = 0;
        return Status::success();
    }
};

// A file, in pieces; the byte-order mark and the encoding are looked at in the first. Two
// pieces are read at once, so each is held apart from the reader's buffer.
struct FileSource {
    TextFileReader file{kPieceBytes};
    bool first = true;
    std::array<std::string, 2> held;
    std::size_t turn = 0;
    auto reader() {
        return [this](std::string_view &piece) {
            if (Status s = next(piece); !s)
                return s;
            std::string &copy = held[turn ^= 1];
            copy.assign(piece);
            piece = copy;
            return Status::success();
        };
    }
    Status next(std::string_view &piece) {
        {
            if (Status s = file.next(piece); !s)
                return s;
            if (first) {
                first = false;
                if (std::string problem = unreadableEncoding(piece); !problem.empty()) {
                    piece = {};
                    return Status::failure(std::move(problem));
                }
                piece = withoutByteOrderMark(piece);
                // A piece of nothing but a mark is not the end of the text.
                if (piece.empty() && file.size() > 3)
                    return file.next(piece);
            }
            return Status::success();
        }
    }
    Status rewind() {
        first = true;
        return file.rewind();
    }
};

}  // namespace

bool ColumnImport::clean() const {
    return skippedLines == 0 && trimmedFields == 0 && !runEnd && !decimalComma && commaOnlyLine == 0 && !tidied.changed();
}

std::vector<std::string> ColumnImport::reportLines() const {
    std::vector<std::string> report;
    if (used == 0)
        report.push_back("No points.");
    else
        report.push_back(counted(used, "point", "points") + " from " + lineNumber(firstRunLine) +
                         (lastRunLine != firstRunLine ? " to " + lineNumber(lastRunLine) : std::string()) +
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
    for (const std::string &note : tidied.notes())
        report.push_back(note);
    if (trimmedFields > 0) {
        std::string line = "Ignored the text after the number in " + counted(trimmedFields, "field", "fields") + ": ";
        for (std::size_t i = 0; i < trimmed.size(); ++i) {
            const TrimmedField &t = trimmed[i];
            line += (i == 0 ? "" : "; ") + lineNumber(t.line) + ", column " + formatInteger(t.column) + ": " + t.field +
                    " read as " + formatGeneral(t.value);
            if (!t.unitPrefix.empty())
                line += ", the unit prefix '" + quoteForMessage(t.unitPrefix) + "' is not applied";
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
    auto startsWith = [&](std::string_view mark) { return bytes.substr(0, mark.size()) == mark; };
    const std::string_view kUtf32Le("\xFF\xFE\0\0", 4), kUtf32Be("\0\0\xFE\xFF", 4);
    const char *const save = "; save it as UTF-8 or 8-bit text and open it again.";
    if (startsWith(kUtf32Le) || startsWith(kUtf32Be))
        return std::string("The text is UTF-32 (it begins with a UTF-32 byte-order mark)") + save;
    if (startsWith("\xFF\xFE") || startsWith("\xFE\xFF"))
        return std::string("The text is UTF-16 (it begins with a UTF-16 byte-order mark)") + save;
    // Without the mark: NULs where text of Latin letters and digits has them, three bytes of
    // every four in UTF-32, every second byte in UTF-16. Looking at the start is enough.
    const std::size_t head = std::min<std::size_t>(bytes.size(), 4096);
    const std::size_t quads = head / 4;
    std::size_t threeNul = 0;
    for (std::size_t i = 0; i < quads; ++i) {
        const std::string_view q = bytes.substr(4 * i, 4);
        const std::size_t nuls = static_cast<std::size_t>(std::count(q.begin(), q.end(), '\0'));
        threeNul += nuls == 3;
    }
    if (quads >= 2 && 4 * threeNul >= 3 * quads)
        return std::string("The text is UTF-32 (three bytes of every four are NUL)") + save;
    const std::size_t pairs = head / 2;
    std::size_t nulFirst = 0, nulSecond = 0;
    for (std::size_t i = 0; i < pairs; ++i) {
        const bool first = bytes[2 * i] == '\0', second = bytes[2 * i + 1] == '\0';
        nulFirst += first && !second;
        nulSecond += second && !first;
    }
    if (pairs >= 2 && 4 * std::max(nulFirst, nulSecond) >= 3 * pairs)
        return std::string("The text is UTF-16 (every second byte is NUL)") + save;
    return {};
}

Status parseColumns(std::string_view text, int timeColumn, int currentColumn, ColumnImport &out, Progress *progress) {
    out = ColumnImport();
    if (std::string problem = unreadableEncoding(text); !problem.empty())
        return Status::failure(std::move(problem));
    if (Status s = checkColumns(timeColumn, currentColumn); !s)
        return s;
    TextSource source{withoutByteOrderMark(text)};
    return readColumns(source, timeColumn, currentColumn, out, source.text.size(), progress);
}

Status parseColumnsFile(const std::string &path, int timeColumn, int currentColumn, ColumnImport &out,
                        Progress *progress) {
    out = ColumnImport();
    if (Status s = checkColumns(timeColumn, currentColumn); !s)
        return s;
    FileSource source;
    if (Status s = source.file.open(path); !s)
        return s;
    return readColumns(source, timeColumn, currentColumn, out, source.file.size(), progress);
}

namespace {

std::size_t signRunLengthOf(const std::vector<double> &current, std::size_t n) {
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

}  // namespace

Status applySignRun(Measurement &m) {
    // Only complete (time, current) pairs count.
    const std::size_t n = std::min(m.Time.size(), m.Current.size());
    const std::size_t count = signRunLengthOf(m.Current, n);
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
    const std::size_t n = std::min({columns.time.size(), columns.current.size(), columns.weight.size()});
    if (n < 2)
        return Status::failure("At least 2 points are needed, but the import gives " +
                               counted(n, "point", "points") + ".");
    if (n > 0x7fffffff)
        return Status::failure("The import gives " + formatInteger(static_cast<long long>(n)) +
                               " points, more than a measurement can hold (2147483647).");
    Measurement m;
    resetSampleInfo(m);
    m.Time = std::move(columns.time);
    m.Current = std::move(columns.current);
    m.Reliability = std::move(columns.weight);
    m.NumberOfData = static_cast<std::int32_t>(n);
    m.IndexOfBeginning = 0;
    m.IndexOfEnding = m.NumberOfData - 1;
    measurement = std::move(m);
    return Status::success();
}

}  // namespace kest
