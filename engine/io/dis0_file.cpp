#include "engine/io/dis0_file.h"

#include "engine/base/errors.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <vector>

namespace kest {

namespace {

// "%g" with `digits` significant digits.
std::string formatDigits(double value, int digits) {
    char buffer[64];
    const auto written = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, digits);
    return std::string(buffer, written.ptr);
}

// The time column in "%g", except where six digits would make ascending times equal or
// out of order (dense linear sampling: 1000.000 and 1000.001 both print as 1000): there
// both neighbours get as many digits as keep them apart, so the file reads back as the
// measurement it was.
std::vector<std::string> timeColumn(const Sequence &time, int count) {
    std::vector<std::string> text(static_cast<std::size_t>(count));
    std::vector<int> digits(static_cast<std::size_t>(count), 6);
    for (int i = 0; i < count; ++i)
        text[i] = formatData(time[i]);
    const auto written = [&](int i) { return std::strtod(text[i].c_str(), nullptr); };
    for (bool changed = true; changed;) {
        changed = false;
        for (int i = 1; i < count; ++i) {
            if (!(time[i] > time[i - 1]) || written(i) > written(i - 1))
                continue;
            // 17 digits are exact, so this ends.
            while (written(i) <= written(i - 1) && digits[i] < 17) {
                digits[i] = digits[i - 1] = std::max(digits[i], digits[i - 1]) + 1;
                text[i] = formatDigits(time[i], digits[i]);
                text[i - 1] = formatDigits(time[i - 1], digits[i - 1]);
            }
            changed = true;
        }
    }
    return text;
}

}  // namespace

Status formatDis0(const StageFiles &files, const Measurement &m, std::string &out) {
    if (m.NumberOfData < 0 ||
        static_cast<std::size_t>(m.NumberOfData) > std::min({m.Time.size(), m.Current.size(), m.Reliability.size()}))
        return Status::failure("the record holds fewer measured points than its number of data (" +
                               formatInteger(m.NumberOfData) + ")");
    out.clear();
    appendLine(out, kDis0Title);
    appendFields(out, headerOf(files, m), kDis0HeaderFields);
    appendLine(out, "% Time [s]   Current [A]   Reliability   ");
    const std::vector<std::string> times = timeColumn(m.Time, m.NumberOfData);
    for (int i = 0; i < m.NumberOfData; ++i) {
        out += times[i];
        out += "     ";
        out += formatData(m.Current[i]);
        out += "     ";
        out += formatData(m.Reliability[i]);
        out += kLineEnd;
    }
    return Status::success();
}

Status parseDis0(std::string_view text, Dis0Content &content) {
    HeaderRecord header;
    Measurement m;
    try {
        const TextLines lines(untilEndOfFileByte(text));
        HeaderReader in(lines, 0);
        in.skip();
        in.read(header, kDis0HeaderFields);
        static_cast<SampleInfo &>(m) = header;
        m.NumberOfData = header.NumberOfData;
        m.IndexOfBeginning = header.IndexOfBeginning;
        m.IndexOfEnding = header.IndexOfEnding;
        if (Status range = checkRange(m); !range)
            return range;
        in.skip();
        readDataRows(lines, in.nextLine(), m.NumberOfData, {&m.Time, &m.Current, &m.Reliability}, "data points");
    } catch (const ConvertError &e) {
        return Status::failure(e.what());
    }
    content.FilenameOriginal = std::move(header.FilenameOriginal);
    content.FilenameDIS0 = std::move(header.FilenameDIS0);
    content.measurement = std::move(m);
    return Status::success();
}

Status readDis0File(const std::string &path, Dis0Content &content) {
    std::string text;
    if (Status s = readTextFile(path, text); !s)
        return s;
    if (Status s = parseDis0(text, content); !s)
        return Status::failure(s.message, path);
    return Status::success();
}

}  // namespace kest
