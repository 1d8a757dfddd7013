/*
 * Computes the KEST signal on each grid point of an interpolated curve. computeKestSignal checks
 * the curve, converts the area to cm^2 and calls kestSignalAt for each point with exponent e_ref
 * t. kestSignalAt builds (I - I_end) t e, scales it by exp(-exponent) through timesExponential,
 * then divides by q and the area with checked division. Any MathError becomes a failed Status.
 */
#include "engine/methods/kest/kest_signal.h"

#include "engine/base/checked_arithmetic.h"
#include "engine/base/errors.h"
#include "engine/model/physics.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <span>
#include <vector>

namespace kest {

namespace {

// x exp(exponent) where the exponential, like the hardware's, has the double range: beyond
// it the exponential overflows, and meeting a zero factor it is an invalid operation.
long double timesExponential(long double x, long double exponent) {
    const long double factor = std::exp(exponent);
    if (std::isnan(x) || std::isnan(factor))
        throw MathError(kInvalidOperationMessage);
    // The long double exponential can exceed DBL_MAX without overflowing, so the double range is
    // checked explicitly. For example, e_ref t = -710 gives exp(710) ≈ 2.2e308, which is above
    // DBL_MAX ≈ 1.8e308.
    if (factor > static_cast<long double>(DBL_MAX))
        throw MathError(x == 0.0L ? kInvalidOperationMessage : kOverflowMessage);
    return x * factor;
}

const long double kEuler = std::exp(1.0L);

}  // namespace

double kestSignalAt(long double current, long double currentAtEnd, long double time, long double exponent,
                    long double area_cm2) {
    const long double q = kElementaryCharge_C;
    // Multiplied in this order so that every caller rounds alike.
    const long double scaled = ((current - currentAtEnd) * time) * kEuler;
    const long double weighted = timesExponential(scaled, -exponent);
    return storeChecked(divideChecked(divideChecked(weighted, q), area_cm2));
}

Status computeKestSignal(const InterpolatedCurve &curve, const KestSignalOptions &options, DynArray &signal) {
    if (Status s = checkInterpolatedCurve(curve); !s)
        return s;
    const int m = curve.NumberOfInterpolatedData;
    const long double end = curve.CurrentAtEnd;
    const long double eref = options.eref;
    const long double area = static_cast<long double>(options.area_mm2) * static_cast<long double>(kAreaFactor_cm2PerMm2);
    const std::span<const double> time = curve.InterpolatedTime.values(), current = curve.InterpolatedCurrent.values();
    // Computed aside, so that a failure leaves the previous signal as it was.
    std::vector<double> values(static_cast<std::size_t>(m));
    try {
        for (std::size_t i = 0; i < values.size(); ++i) {
            const long double t = time[i];
            values[i] = kestSignalAt(current[i], end, t, eref * t, area);
        }
    } catch (const MathError &error) {
        return Status::failure(error.what());
    }
    // With no positive value, the marker search would find no maximum.
    if (std::none_of(values.begin(), values.end(), [](double s) { return s > 0.0; }))
        return Status::failure("the KEST signal has no positive value, so it has no peak to mark");
    // Resized only after every point succeeded.
    signal.resize(m);
    std::copy(values.begin(), values.end(), signal.values().begin());
    return Status::success();
}

}  // namespace kest
