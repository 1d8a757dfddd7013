/*
 * Checks that an interpolated curve's point count can be used before anything reads its arrays.
 */
#include "engine/model/interpolated_curve.h"

#include "engine/base/number_format.h"

namespace kest {

Status checkInterpolatedCurve(const InterpolatedCurve &c) {
    const int m = c.NumberOfInterpolatedData;
    // A count of 0, as in a fresh record, fails here.
    if (m < 1 || m > c.InterpolatedTime.length() || m > c.InterpolatedCurrent.length())
        return Status::failure("there is no interpolated curve of " + formatInteger(m) +
                               " points; smooth the data or load a *.DIS1 file first");
    return Status::success();
}

}  // namespace kest
