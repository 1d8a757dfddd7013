// The smoothed current on its grid of 0.001 decade: what the smoothing makes and a *.DIS1
// file holds, and what the KEST signal and the sweeps read.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/status.h"

#include <cstdint>

namespace kest {

struct InterpolatedCurve {
    double CurrentAtEnd = 0.0;  // A, the last interpolated current
    std::int32_t NumberOfInterpolatedData = 0;
    DynArray InterpolatedCurrent;  // A
    DynArray InterpolatedTime;     // s
};

// Whether the arrays hold the curve's count of points; fails with "there is no interpolated
// curve of N points; smooth the data or load a *.DIS1 file first".
Status checkInterpolatedCurve(const InterpolatedCurve &curve);

}  // namespace kest
