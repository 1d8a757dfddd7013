// The KEST signal: every grid point of the interpolated current becomes
//     S(t) = e t (I(t) - I_end) exp(-e_ref t) / (q A),
// in cm^-2, whose peaks mark traps (a single trap of emission rate e_t peaks at
// t = 1/(e_t + e_ref)).
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/status.h"
#include "engine/model/interpolated_curve.h"

namespace kest {

struct KestSignalOptions {
    double eref = 0.0;      // e_ref, s^-1
    double area_mm2 = 0.0;  // the junction area
};

// The signal of the curve. Fails, leaving `signal` as it was, without a curve, with the
// arithmetic's message ("Floating point overflow", ...), or when no value is positive.
Status computeKestSignal(const InterpolatedCurve &curve, const KestSignalOptions &options, DynArray &signal);

// The signal at one grid point, the one expression the signal and the e_ref sweeps share:
// (I - I_end) t e exp(-exponent) / q / (A in cm^2), in this order of factors, which fixes
// the rounding; `exponent` is e_ref t as the caller rounds it. Throws MathError where the
// arithmetic fails (an exponential beyond the double range, a zero area).
double kestSignalAt(long double current, long double currentAtEnd, long double time, long double exponent,
                    long double area_cm2);

}  // namespace kest
