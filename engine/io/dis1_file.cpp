/*
 * Writes and reads interpolated-data files. formatDis1 builds the header from the stage paths and
 * the measurement through headerOf, then appends one row of grid time and current per interpolated
 * point. parseDis1 reads the fixed-length head with a HeaderReader and hands the rest of the text
 * to a DataRowReader. It then checks the grid and only after that fills `content`, so a failure
 * leaves it as it was. readDis1File adds the path to a parse failure.
 */
#include "engine/io/dis1_file.h"

#include "engine/base/errors.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <vector>

namespace kest {

Status formatDis1(const StageFiles &files, const Measurement &measurement, const InterpolatedCurve &curve,
                  std::string &out) {
    const int m = curve.NumberOfInterpolatedData;
    const int available = std::min(curve.InterpolatedTime.length(), curve.InterpolatedCurrent.length());
    // m must lie between 1 and the length of the shorter column; a count of 0, or a count of 5
    // over a column of 3 points, fails before `out` is cleared, so `out` is left untouched.
    if (m < 1 || m > available)
        return Status::failure("there is no interpolated curve of " + formatInteger(m) +
                               " points to save; smooth the data first");
    out.clear();
    const HeaderRecord header = headerOf(files, measurement, m);
    appendLine(out, kDis1Title);
    appendFields(out, header, kDis1HeaderFields);
    appendFields(out, header, {kInterpolatedCountField});
    appendLine(out, "% Time [s]   Interpolated Current [A] ");
    const auto time = curve.InterpolatedTime.values(), current = curve.InterpolatedCurrent.values();
    // Each row is the time, five blanks and the current, ended by kLineEnd.
    for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
        out += formatData(time[i]);
        out += "     ";
        out += formatData(current[i]);
        out += kLineEnd;
    }
    return Status::success();
}

Status parseDis1(std::string_view text, Dis1Content &content) {
    HeaderRecord header;
    std::vector<double> times, currents;
    text = untilEndOfFileByte(text);
    // Title, the header fields, the grid count and the column titles.
    const std::string_view head = leadingLines(text, kDis1HeaderFields.size() + 3);
    try {
        // Only the head is split into lines; the rows, which can be many, are scanned straight
        // from the text.
        const TextLines lines(head);
        HeaderReader in(lines, 0);
        in.skip();
        in.read(header, kDis1HeaderFields);
        // checkRange takes a Measurement, so the three counts read from the header are copied into
        // an otherwise empty one; its failure is returned as is, before the grid count is read.
        Measurement counts;
        counts.NumberOfData = header.NumberOfData;
        counts.IndexOfBeginning = header.IndexOfBeginning;
        counts.IndexOfEnding = header.IndexOfEnding;
        if (Status range = checkRange(counts); !range)
            return range;
        in.read(header, std::array{kInterpolatedCountField});
        const int count = header.NumberOfInterpolatedData;
        if (count < 1)
            return Status::failure("the number of interpolated data is " + formatInteger(count) +
                                   "; at least 1 is needed");
        // Skips the column-title line; nextLine() is then the 0-based index of the first row,
        // which DataRowReader turns into 1-based line numbers for its messages.
        in.skip();

        const std::string_view rows = text.substr(head.size());
        // The remaining byte count bounds what the columns reserve, so an overstated count cannot
        // make them allocate far beyond the text.
        DataRowReader reader(in.nextLine(), count, {&times, &currents}, "interpolated points", rows.size());
        // The rows go in as one piece; the reader stops after `count` rows, so anything after them
        // is not looked at.
        reader.feed(rows);
        if (Status s = reader.finish(); !s)
            return s;
        // Every use of the grid takes it as positive and ascending; a repeated time makes
        // the sweeps crawl and a falling one gives meaningless results.
        for (int g = 0; g < count; ++g)
            if (!(times[g] > 0.0) || (g > 0 && !(times[g] > times[g - 1])))
                return Status::failure("interpolated point " + formatInteger(g + 1) + ": the grid time " +
                                       formatData(times[g]) +
                                       (g > 0 && times[g] > 0.0 ? " does not follow " + formatData(times[g - 1]) +
                                                                      "; grid times must ascend"
                                                                : " is not positive"));
    } catch (const ConvertError &e) {
        // HeaderReader throws ConvertError for a header cut short or a bad value, its message
        // already carrying the line number.
        return Status::failure(e.what());
    }

    // Reached only when every check passed; after a successful finish both vectors hold exactly
    // `count` values, so the copies fill the curve and back() is the last grid point's current.
    InterpolatedCurve curve;
    curve.NumberOfInterpolatedData = header.NumberOfInterpolatedData;
    curve.InterpolatedTime.resize(curve.NumberOfInterpolatedData);
    curve.InterpolatedCurrent.resize(curve.NumberOfInterpolatedData);
    std::copy(times.begin(), times.end(), curve.InterpolatedTime.values().begin());
    std::copy(currents.begin(), currents.end(), curve.InterpolatedCurrent.values().begin());
    curve.CurrentAtEnd = currents.back();
    content.header = std::move(header);
    content.curve = std::move(curve);
    return Status::success();
}

Status readDis1File(const std::string &path, Dis1Content &content) {
    std::string text;
    if (Status s = readTextFile(path, text); !s)
        return s;
    // A read failure is returned as it came; a parse failure gets the path added.
    if (Status s = parseDis1(text, content); !s)
        return Status::failure(s.message, path);
    return Status::success();
}

}  // namespace kest
