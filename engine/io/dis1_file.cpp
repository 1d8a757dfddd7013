// Interpolated-data files (*.DIS1): the common header, the grid count and one line of
// grid time and smoothed current per grid point.
#include "engine/session/analysis.h"
#include "engine/base/errors.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <vector>

namespace kest {

Status Analysis::WriteDIS1() const {
    return writeAlone([this](FileSet &files) { return WriteDIS1(files); });
}

Status Analysis::WriteDIS1(FileSet &files) const {
    const int available = std::min(InterpolatedTime.length(), InterpolatedCurrent.length());
    if (NumberOfInterpolatedData < 1 || NumberOfInterpolatedData > available)
        return Status::failure("there is no interpolated curve of " + formatInteger(NumberOfInterpolatedData) +
                                   " points to save; smooth the data first",
                               FilenameDIS1);
    std::string out;
    appendLine(out, "% Data of Interpolated Discharge Current");
    appendFields(out, *this, kDis1HeaderFields);
    appendFields(out, *this, {kInterpolatedCountField});
    appendLine(out, "% Time [s]   Interpolated Current [A] ");
    for (int i = 0; i < NumberOfInterpolatedData; ++i) {
        out += formatData(InterpolatedTime[i]);
        out += "     ";
        out += formatData(InterpolatedCurrent[i]);
        out += kLineEnd;
    }
    files.add(FilenameDIS1, std::move(out));
    return Status::success();
}

Status Analysis::ReadDIS1() {
    const std::string path = FilenameDIS1;
    std::string text;
    if (Status s = readTextFile(path, text); !s)
        return s;
    return ReadDIS1Text(text);
}

Status Analysis::ReadDIS1Text(std::string_view text) {
    const std::string path = FilenameDIS1;

    // Only the header fields, the grid and CurrentAtEnd change; they are collected apart
    // and stored together once the whole file has been read.
    Analysis header;
    std::vector<double> times, currents;
    try {
        const TextLines lines(untilEndOfFileByte(text));
        HeaderReader in(lines, 0);
        in.skip();
        in.read(header, kDis1HeaderFields);
        if (Status range = checkRange(header); !range)
            return Status::failure(range.message, path);
        in.read(header, std::array{kInterpolatedCountField});
        const int count = header.NumberOfInterpolatedData;
        if (count < 1)
            return Status::failure("the number of interpolated data is " + formatInteger(count) +
                                       "; at least 1 is needed",
                                   path);
        in.skip();

        readDataRows(lines, in.nextLine(), count, {&times, &currents}, "interpolated points");
        // Every use of the grid takes it as positive and ascending; a repeated time makes
        // the sweeps crawl and a falling one gives meaningless results.
        for (int g = 0; g < count; ++g)
            if (!(times[g] > 0.0) || (g > 0 && !(times[g] > times[g - 1])))
                return Status::failure("interpolated point " + formatInteger(g + 1) + ": the grid time " +
                                           formatData(times[g]) +
                                           (g > 0 && times[g] > 0.0 ? " does not follow " + formatData(times[g - 1]) +
                                                                          "; grid times must ascend"
                                                                    : " is not positive"),
                                       path);
    } catch (const ConvertError &e) {
        return Status::failure(e.what(), path);
    }

    copyFields(header, *this, kDis1HeaderFields);
    NumberOfInterpolatedData = header.NumberOfInterpolatedData;
    InterpolatedTime.resize(NumberOfInterpolatedData);
    InterpolatedCurrent.resize(NumberOfInterpolatedData);
    std::copy(times.begin(), times.end(), InterpolatedTime.values().begin());
    std::copy(currents.begin(), currents.end(), InterpolatedCurrent.values().begin());
    CurrentAtEnd = InterpolatedCurrent[NumberOfInterpolatedData - 1];
    return Status::success();
}

}  // namespace kest
