/*
 * Builds and reads the header blocks and data rows of the program's text files. Writers walk a
 * HeaderField table with appendFields, which dispatches on the member pointer each field holds and
 * writes key and value through appendLine. Readers take header lines by position with
 * HeaderReader, which throws ConvertError, and then push the data rows through a DataRowReader,
 * which splits them into tokens with readPiece and readToken and hands the values to the columns
 * in turn. leadingLines marks off the header so that only it is split into lines.
 */
#include "engine/io/file_header.h"

#include "engine/base/errors.h"
#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <future>
#include <thread>

namespace kest {

void appendLine(std::string &out, std::string_view text) {
    out += text;
    out += kLineEnd;
}

// Only the value is filtered; the key is written as given.
void appendLine(std::string &out, std::string_view key, std::string_view value) {
    out += key;
    // A line break, an end-of-file byte or another control character in a text would
    // break the file for every reader: each becomes a blank. A tab stays.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        // For example the value "a\r\nb" becomes "a  b", one blank for each of the two bytes.
        out += (byte < 0x20 && byte != '\t') || byte == 0x7F ? ' ' : c;
    }
    out += kLineEnd;
}

namespace {

// Joins the lambdas into one visitor for std::visit; the deduction guide lets Overloaded{...} be
// written without template arguments.
template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void appendFields(std::string &out, const HeaderRecord &r, std::span<const HeaderField> fields) {
    // std::visit picks the lambda by the member pointer's type: a text goes through the
    // control-character filter, a real through formatGeneral, an integer through formatInteger.
    for (const HeaderField &f : fields)
        std::visit(Overloaded{[&](std::string HeaderRecord::*text) { appendLine(out, f.key, r.*text); },
                              [&](double HeaderRecord::*real) { appendLine(out, f.key, formatGeneral(r.*real)); },
                              [&](std::int32_t HeaderRecord::*integer) { appendLine(out, f.key, formatInteger(r.*integer)); }},
                   f.field);
}

void appendFields(std::string &out, const HeaderRecord &r, std::initializer_list<HeaderField> fields) {
    appendFields(out, r, std::span<const HeaderField>(fields.begin(), fields.size()));
}

HeaderRecord headerOf(const StageFiles &files, const Measurement &measurement, std::int32_t interpolatedCount) {
    HeaderRecord header;
    // Assigning through the base references copies only the StageFiles and SampleInfo parts; the
    // counts are set one by one below.
    static_cast<StageFiles &>(header) = files;
    static_cast<SampleInfo &>(header) = measurement;
    header.NumberOfData = measurement.NumberOfData;
    header.IndexOfBeginning = measurement.IndexOfBeginning;
    header.IndexOfEnding = measurement.IndexOfEnding;
    header.NumberOfInterpolatedData = interpolatedCount;
    return header;
}

// Drops the next line whatever it holds, such as a title or column titles; it still throws when
// the header has run out.
void HeaderReader::skip() { (void)take(0); }

std::string_view HeaderReader::take(std::size_t keyLength) {
    // The line number in the message is next_ + 1, the 1-based number of the line that is missing.
    if (next_ >= lines_.count())
        throw ConvertError("line " + std::to_string(next_ + 1) + ": the file ends inside its header");
    const std::string_view line = lines_.line(next_++);
    // The key is not compared: its length alone is cut off, and a line no longer than that gives
    // an empty value.
    return line.size() > keyLength ? line.substr(keyLength) : std::string_view{};
}

std::string HeaderReader::text(std::size_t keyLength) { return std::string(take(keyLength)); }

double HeaderReader::real(std::size_t keyLength) {
    const std::string_view value = take(keyLength);
    try {
        return parseReal(value);
    } catch (const ConvertError &e) {
        // take has already advanced next_, so next_ here is the 1-based number of the line just
        // read.
        throw ConvertError("line " + std::to_string(next_) + ": " + e.what());
    }
}

int HeaderReader::integer(std::size_t keyLength) {
    const std::string_view value = take(keyLength);
    try {
        return parseInteger(value);
    } catch (const ConvertError &e) {
        throw ConvertError("line " + std::to_string(next_) + ": " + e.what());
    }
}

void HeaderReader::read(HeaderRecord &r, std::span<const HeaderField> fields) {
    // Each field takes exactly one line, in table order, so the table must follow the file's line
    // order.
    for (const HeaderField &f : fields)
        std::visit(Overloaded{[&](std::string HeaderRecord::*text) { r.*text = this->text(f.key.size()); },
                              [&](double HeaderRecord::*value) { r.*value = real(f.key.size()); },
                              [&](std::int32_t HeaderRecord::*value) { r.*value = integer(f.key.size()); }},
                   f.field);
}

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

// The values of one piece, up to `wanted` of them, and where a value was refused.
struct PieceValues {
    std::vector<double> values;
    std::size_t lineEnds = 0;        // before the refused value, or in the whole piece
    std::string_view refused;        // the token that is not a number; empty when none
};

// A data token: an optional sign, digits with an optional point, an optional exponent,
// nothing else (as parseDataToken reads it); beyond the double range it is refused, below
// it reads as 0.
bool readToken(const char *begin, const char *end, double &value) {
    const char *p = begin;
    const bool negative = *p == '-';
    if (*p == '+' || *p == '-')
        ++p;
    // The first character after the sign must be a digit, or a point with a digit after it: "inf",
    // "nan", ".", "e5" and a second sign as in "--1" are refused here.
    if (p == end || !((*p >= '0' && *p <= '9') || (*p == '.' && p + 1 < end && p[1] >= '0' && p[1] <= '9')))
        return false;
    double magnitude = 0.0;
    const auto [stop, ec] = std::from_chars(p, end, magnitude);
    // from_chars must use the whole token; "1.5x", "1e" and "0x1" stop early and are refused.
    if (stop != end)
        return false;
    // For a value out of the double range, the whole token, sign included, is left to
    // parseDataToken to accept or refuse.
    if (ec == std::errc::result_out_of_range)
        return parseDataToken(std::string_view(begin, static_cast<std::size_t>(end - begin)), value);
    if (ec != std::errc() || !std::isfinite(magnitude))
        return false;
    // The sign is applied after the magnitude is read, so "-0" gives negative zero.
    value = negative ? -magnitude : magnitude;
    return true;
}

PieceValues readPiece(std::string_view piece, std::size_t wanted) {
    PieceValues out;
    // A value takes at least one byte and a blank after it, so a piece holds at most size/2 + 1
    // values; this caps the reservation when `wanted` is large.
    out.values.reserve(std::min(wanted, piece.size() / 2 + 1));
    const char *p = piece.data(), *end = p + piece.size();
    while (out.values.size() < wanted) {
        while (p < end && isBlank(*p)) {
            out.lineEnds += *p == '\n';
            ++p;
        }
        if (p == end)
            break;
        const char *start = p;
        while (p < end && !isBlank(*p))
            ++p;
        double value = 0.0;
        // A refused token ends the piece at once, and lineEnds then counts only the line ends
        // before it, so the caller can name its line: for "1 2\nx" the values are 1 and 2,
        // lineEnds is 1 and "x" is refused.
        if (!readToken(start, p, value)) {
            out.refused = std::string_view(start, static_cast<std::size_t>(p - start));
            return out;
        }
        out.values.push_back(value);
    }
    return out;
}

constexpr std::size_t kHalvedPieceBytes = 1 << 20;  // pieces longer than this are read in two halves at once

}  // namespace

DataRowReader::DataRowReader(std::size_t firstLine, int count, std::initializer_list<std::vector<double> *> columns,
                             std::string_view rowNoun, std::uint64_t bytes)
    : columns_(columns), wanted_(static_cast<std::size_t>(std::max(count, 0)) * columns.size()), line_(firstLine + 1),
      count_(count), rowNoun_(rowNoun) {
    // A row takes at least two bytes a value; a count far beyond the text is not believed.
    const std::size_t rows = static_cast<std::size_t>(
        std::min<std::uint64_t>(static_cast<std::uint64_t>(std::max(count, 0)), bytes / (2 * columns.size()) + 1));
    // For example a count of 1000000 over 1000 bytes in two columns reserves 251 rows per column,
    // on top of what each column already holds.
    for (std::vector<double> *column : columns_)
        column->reserve(column->size() + rows);
}

bool DataRowReader::feed(std::string_view piece) {
    if (values_ >= wanted_ || !refused_.empty())
        return false;
    // Both halves are asked for every remaining value, since how many the first half holds is
    // unknown until it is read; the surplus is dropped below.
    const std::size_t wanted = wanted_ - values_;
    std::vector<PieceValues> parts;
    if (piece.size() > kHalvedPieceBytes && std::thread::hardware_concurrency() >= 2) {
        // Halves meet at a line end, so no value is cut; the second may hold more than is wanted.
        std::size_t middle = piece.find('\n', piece.size() / 2);
        // With no line end past the middle, the whole piece goes to the first half and the second
        // is empty.
        middle = middle == std::string_view::npos ? piece.size() : middle + 1;
        // The second half is read on another thread while this one reads the first; get() waits
        // for it, which keeps the lambda's references to `piece`, `middle` and `wanted` valid.
        auto second = std::async(std::launch::async, [&] { return readPiece(piece.substr(middle), wanted); });
        parts.push_back(readPiece(piece.substr(0, middle), wanted));
        parts.push_back(second.get());
    } else {
        parts.push_back(readPiece(piece, wanted));
    }
    const std::size_t width = columns_.size();
    for (const PieceValues &part : parts) {
        for (const double value : part.values) {
            if (values_ == wanted_)
                return false;
            // Values go to the columns in turn, so a row may run across lines and across the two
            // halves.
            columns_[values_ % width]->push_back(value);
            ++values_;
        }
        // Once every value is in, the line count and any refusal in this or a later part are
        // ignored.
        if (values_ == wanted_)
            return false;
        // The first half ends just after a line end, so adding its count brings line_ to the line
        // where the second half starts.
        line_ += part.lineEnds;
        if (!part.refused.empty()) {
            refused_ = "line " + std::to_string(line_) + ": '" + quoteForMessage(part.refused) +
                       "' is not a valid floating point value";
            return false;
        }
    }
    return true;
}

Status DataRowReader::finish() const {
    if (!refused_.empty())
        return Status::failure(refused_);
    if (values_ < wanted_)
        return Status::failure("the file ends after " + formatInteger(static_cast<long long>(values_ / columns_.size())) +
                               " of its " + formatInteger(count_) + " " + rowNoun_);
    return Status::success();
}

std::string_view leadingLines(std::string_view text, std::size_t count) {
    std::size_t end = 0;
    // Stops early when the text runs out, so fewer lines than `count` give the whole text; for
    // "a\nb\nc" and a count of 2 the result is "a\nb\n".
    for (std::size_t k = 0; k < count && end < text.size(); ++k) {
        const std::size_t lf = text.find('\n', end);
        end = lf == std::string_view::npos ? text.size() : lf + 1;
    }
    return text.substr(0, end);
}

}  // namespace kest
