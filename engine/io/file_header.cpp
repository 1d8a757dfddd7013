#include "engine/io/file_header.h"

#include "engine/base/errors.h"
#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

namespace kest {

void appendLine(std::string &out, std::string_view text) {
    out += text;
    out += kLineEnd;
}

void appendLine(std::string &out, std::string_view key, std::string_view value) {
    out += key;
    // A line break, an end-of-file byte or another control character in a text would
    // break the file for every reader: each becomes a blank. A tab stays.
    for (const char c : value) {
        const auto byte = static_cast<unsigned char>(c);
        out += (byte < 0x20 && byte != '\t') || byte == 0x7F ? ' ' : c;
    }
    out += kLineEnd;
}

namespace {

template <class... F>
struct Overloaded : F... {
    using F::operator()...;
};
template <class... F>
Overloaded(F...) -> Overloaded<F...>;

}  // namespace

void appendFields(std::string &out, const HeaderRecord &r, std::span<const HeaderField> fields) {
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
    static_cast<StageFiles &>(header) = files;
    static_cast<SampleInfo &>(header) = measurement;
    header.NumberOfData = measurement.NumberOfData;
    header.IndexOfBeginning = measurement.IndexOfBeginning;
    header.IndexOfEnding = measurement.IndexOfEnding;
    header.NumberOfInterpolatedData = interpolatedCount;
    return header;
}

void HeaderReader::skip() { (void)take(0); }

std::string_view HeaderReader::take(std::size_t keyLength) {
    if (next_ >= lines_.count())
        throw ConvertError("line " + std::to_string(next_ + 1) + ": the file ends inside its header");
    const std::string_view line = lines_.line(next_++);
    return line.size() > keyLength ? line.substr(keyLength) : std::string_view{};
}

std::string HeaderReader::text(std::size_t keyLength) { return std::string(take(keyLength)); }

double HeaderReader::real(std::size_t keyLength) {
    const std::string_view value = take(keyLength);
    try {
        return parseReal(value);
    } catch (const ConvertError &e) {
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
    for (const HeaderField &f : fields)
        std::visit(Overloaded{[&](std::string HeaderRecord::*text) { r.*text = this->text(f.key.size()); },
                              [&](double HeaderRecord::*value) { r.*value = real(f.key.size()); },
                              [&](std::int32_t HeaderRecord::*value) { r.*value = integer(f.key.size()); }},
                   f.field);
}

void readDataRows(const TextLines &lines, std::size_t firstLine, int count, std::initializer_list<std::vector<double> *> columns,
                  std::string_view rowNoun) {
    TokenReader tokens(lines.restFrom(firstLine), firstLine + 1);
    for (int i = 0; i < count; ++i) {
        for (std::vector<double> *column : columns) {
            std::string_view token;
            if (!tokens.next(token))
                throw ConvertError("the file ends after " + formatInteger(i) + " of its " + formatInteger(count) + " " +
                                   std::string(rowNoun));
            double value = 0.0;
            if (!parseDataToken(token, value))
                throw ConvertError("line " + std::to_string(tokens.lineNumber()) + ": '" + quoteForMessage(token) +
                                   "' is not a valid floating point value");
            column->push_back(value);
        }
    }
}


}  // namespace kest
