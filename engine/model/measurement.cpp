/*
 * Validates a measurement in two layers: checkRange judges the header counts alone, and
 * checkMeasurement adds that the stored columns reach that count.
 */
#include "engine/model/measurement.h"

#include "engine/base/number_format.h"

#include <algorithm>

namespace kest {

Status checkRange(const Measurement &m) {
    if (m.NumberOfData < 0)
        return Status::failure("the number of data is negative (" + formatInteger(m.NumberOfData) + ")");
    if (m.NumberOfData < 2)
        return Status::failure("the file holds " + formatInteger(m.NumberOfData) +
                               " data points; at least 2 are needed");
    // With NumberOfData 5, the range 0..4 or 1..3 passes; 2..2 fails, since a range needs two
    // distinct points.
    if (m.IndexOfBeginning < 0 || m.IndexOfBeginning >= m.IndexOfEnding || m.IndexOfEnding > m.NumberOfData - 1)
        return Status::failure("the analysed range " + formatInteger(m.IndexOfBeginning) + " to " +
                               formatInteger(m.IndexOfEnding) + " does not lie inside the " +
                               formatInteger(m.NumberOfData) + " data points (0 <= beginning < ending <= " +
                               formatInteger(m.NumberOfData - 1) + ")");
    return Status::success();
}

Status checkMeasurement(const Measurement &m) {
    // The range check comes first, so the count converted below is known to be at least 2.
    if (Status s = checkRange(m); !s)
        return s;
    const auto count = static_cast<std::size_t>(m.NumberOfData);
    // Columns longer than the count pass; only a column too short to hold every counted point
    // fails.
    if (std::min({m.Time.size(), m.Current.size(), m.Reliability.size()}) < count)
        return Status::failure("the record holds fewer measured points than its number of data (" +
                               formatInteger(m.NumberOfData) + ")");
    return Status::success();
}

}  // namespace kest
