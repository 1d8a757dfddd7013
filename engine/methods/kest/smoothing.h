// The log-log smoothing spline and its interpolation grid: the measured points of the
// analysed range are fitted, in x = log10(time) and y = log10(current), by the natural cubic
// smoothing spline that minimises
//     sum w_j (y_j - s(x_j))^2 + smoothness * integral s''(x)^2 dx,
// with w_j the reliability of point j, and the spline is sampled every 0.001 decade.
#pragma once

#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/model/interpolated_curve.h"
#include "engine/model/measurement.h"

namespace kest {

struct SmoothingOptions {
    double smoothness = 0.001;
};

// The curve of the measurement's analysed range. Fails, leaving `curve` as it was, on a
// smoothness that is not positive, a range outside the data, a bad point of the range (every
// current must be positive, those of weight 0 too), fewer than two weighted points, or a
// range without a whole thousandth of a decade.
Status smoothTransient(const Measurement &measurement, const SmoothingOptions &options, InterpolatedCurve &curve,
                       Progress *progress = nullptr);

}  // namespace kest
