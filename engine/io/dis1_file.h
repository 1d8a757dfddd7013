// Interpolated-data files (*.DIS1): the common header, the grid count and one line of grid
// time and smoothed current per grid point.
#pragma once

#include "engine/base/status.h"
#include "engine/io/file_header.h"
#include "engine/model/interpolated_curve.h"
#include "engine/model/measurement.h"
#include "engine/model/stage_files.h"

#include <string>
#include <string_view>

namespace kest {

inline constexpr std::string_view kDis1Title = "% Data of Interpolated Discharge Current";

// What a *.DIS1 file holds: its header (three paths, the sample, the measurement's counts and
// range) and the curve.
struct Dis1Content {
    HeaderRecord header;
    InterpolatedCurve curve;
};

// The file's text; `measurement` gives the sample and the counts. Fails without a curve.
Status formatDis1(const StageFiles &files, const Measurement &measurement, const InterpolatedCurve &curve,
                  std::string &text);

// The text read back; fails with the line and what is wrong (no path), leaving `content`
// alone. Grid times must be positive and ascend.
Status parseDis1(std::string_view text, Dis1Content &content);

// The file read and parsed; a failure names the path.
Status readDis1File(const std::string &path, Dis1Content &content);

}  // namespace kest
