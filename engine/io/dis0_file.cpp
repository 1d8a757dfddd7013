// Measured-data files (*.DIS0): the common header, the analysed range and one line of
// time, current and weight per measured point.
#include "engine/session/analysis.h"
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

Status Analysis::WriteDIS0() const {
    return writeAlone([this](FileSet &files) { return WriteDIS0(files); });
}

Status Analysis::WriteDIS0(FileSet &files) const {
    if (NumberOfData < 0 || static_cast<std::size_t>(NumberOfData) > std::min({Time.size(), Current.size(), Reliability.size()}))
        return Status::failure("the record holds fewer measured points than its number of data (" +
                                   formatInteger(NumberOfData) + ")",
                               FilenameDIS0);
    std::string out;
    appendLine(out, "% Data of Discharge Current");
    appendFields(out, *this, kDis0HeaderFields);
    appendLine(out, "% Time [s]   Current [A]   Reliability   ");
    const std::vector<std::string> times = timeColumn(Time, NumberOfData);
    for (int i = 0; i < NumberOfData; ++i) {
        out += times[i];
        out += "     ";
        out += formatData(Current[i]);
        out += "     ";
        out += formatData(Reliability[i]);
        out += kLineEnd;
    }
    files.add(FilenameDIS0, std::move(out));
    return Status::success();
}

Status Analysis::ReadDIS0() {
    const std::string path = FilenameDIS0;
    std::string text;
    if (Status s = readTextFile(path, text); !s)
        return s;
    return ReadDIS0Text(text);
}

Status Analysis::ReadDIS0Text(std::string_view text) {
    const std::string path = FilenameDIS0;
    // Read into a copy so that a file that fails half-way changes nothing.
    Analysis r = *this;
    try {
        const TextLines lines(untilEndOfFileByte(text));
        HeaderReader in(lines, 0);
        in.skip();
        in.read(r, kDis0HeaderFields);
        if (Status range = checkRange(r); !range)
            return Status::failure(range.message, path);
        in.skip();

        r.Time.clear();
        r.Current.clear();
        r.Reliability.clear();
        readDataRows(lines, in.nextLine(), r.NumberOfData, {&r.Time, &r.Current, &r.Reliability}, "data points");
    } catch (const ConvertError &e) {
        return Status::failure(e.what(), path);
    }
    *this = std::move(r);
    return Status::success();
}

}  // namespace kest
