// A measured discharge transient: the sample it was measured on, its points and the
// analysed range. The names are the record's, since the record (session/analysis.h) is a
// measurement with its analysis beside it.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/status.h"
#include "engine/model/sample_info.h"

#include <cstdint>

namespace kest {

struct Measurement : SampleInfo {
    std::int32_t NumberOfData = 0;      // points in use; the columns may hold more
    std::int32_t IndexOfBeginning = 0;  // first and last point of the analysed range
    std::int32_t IndexOfEnding = 0;
    Sequence Current;      // A
    Sequence Time;         // s
    Sequence Reliability;  // weight of each point in the smoothing and the fit
};

// The counts alone, as a file header gives them: at least two points, and
// 0 <= beginning < ending <= count - 1.
Status checkRange(const Measurement &measurement);

// The range, and columns that hold the points it names.
Status checkMeasurement(const Measurement &measurement);

}  // namespace kest
