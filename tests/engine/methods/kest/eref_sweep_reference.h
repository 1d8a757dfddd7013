// The e_ref sweeps as a literal scan: every trial evaluates the KEST signal at every grid
// point in ascending order and keeps the first largest value. Far too slow for the program,
// kept as the yardstick that the fast sweep must match bit for bit (tests and benchmarks).
#pragma once

#include "engine/session/analysis.h"
#include "engine/base/errors.h"
#include "engine/model/physics.h"

#include <cfloat>
#include <cmath>
#include <string>
#include <vector>

namespace kest {

namespace reference {

// What one trial found: whether the scan ran to the end, and the first largest signal.
struct TrialMaximum {
    // Stays true unless the scan met a point where t e was below -300 or not a number. smax starts
    // at 0, so only a strictly positive signal is recorded; with none, jmax and smax stay 0.
    bool complete = true;
    int jmax = 0;
    double smax = 0.0;
};

// Rounds a long double result to double. A NaN raises the invalid-operation error, and an infinity
// or a magnitude above DBL_MAX raises the overflow error; results too small for a normal double
// pass through.
inline double storeChecked(long double value) {
    if (std::isnan(value))
        throw MathError(kInvalidOperationMessage);
    if (std::isinf(value) || std::fabs(value) > static_cast<long double>(DBL_MAX))
        throw MathError(kOverflowMessage);
    return static_cast<double>(value);
}

// A zero denominator raises the invalid-operation error for 0/0 or NaN/0 and the division-by-zero
// error otherwise; any other denominator, including NaN, is divided plainly.
inline long double divideChecked(long double numerator, long double denominator) {
    if (denominator == 0.0L)
        throw MathError(numerator == 0.0L || std::isnan(numerator) ? kInvalidOperationMessage : kDivisionByZeroMessage);
    return numerator / denominator;
}

// One trial of reference rate e over the first n grid points of r.
inline TrialMaximum literalTrial(const Analysis &r, int n, double e) {
    // Euler's number, computed once in long double and shared by every trial.
    static const long double kEuler = std::exp(1.0L);
    const long double q = kElementaryCharge_C;
    const long double areaCm2 = static_cast<long double>(r.Area) * static_cast<long double>(kAreaFactor_cm2PerMm2);
    const double *time = r.InterpolatedTime.values().data();
    const double *current = r.InterpolatedCurrent.values().data();
    TrialMaximum found;
    for (int j = 0; j < n; ++j) {
        const double t = time[j];
        // The product is rounded to double before the cutoffs below, so both cutoffs compare the
        // double value.
        const double u = static_cast<double>(static_cast<long double>(t) * e);
        // Where exp(-u) is negligible the point is passed over, so it can never hold the maximum,
        // but the scan goes on.
        if (u > 300.0)
            continue;
        // The negated test also catches a NaN product. For example, e = -0.5 at t = 601 gives u =
        // -300.5 and ends the trial with complete false.
        if (!(u >= -300.0)) {
            found.complete = false;
            return found;
        }
        // The whole signal is formed in long double, (I - I_end) t e^1 exp(-u) / q / area, and is
        // rounded to double only once, by storeChecked.
        const long double numerator =
            (static_cast<long double>(current[j]) - r.CurrentAtEnd) * t * kEuler * std::exp(-static_cast<long double>(u));
        const double s = storeChecked(divideChecked(divideChecked(numerator, q), areaCm2));
        // The strict comparison keeps the earliest of equal maxima.
        if (s > found.smax) {
            found.smax = s;
            found.jmax = j;
        }
    }
    return found;
}

// Mode 0 sweeps 400 positive rates on a logarithmic scale, mode 1 the same rates negated, and mode
// 2 runs linearly between the stored negative and positive limits. Accepted rows are appended to
// the mode's arrays.
inline Status analyzeEref(Analysis &r, int mode, Progress *progress = nullptr) {
    if (mode < 0 || mode > 2)
        return Status::failure("unknown sweep mode " + std::to_string(mode));
    const int n = r.NumberOfInterpolatedData;
    if (n > r.InterpolatedTime.length())
        throw DynArrayOutOfRange(r.InterpolatedTime.length(), r.InterpolatedTime.length());
    if (n > r.InterpolatedCurrent.length())
        throw DynArrayOutOfRange(r.InterpolatedCurrent.length(), r.InterpolatedCurrent.length());

    std::vector<double> trials;
    if (mode < 2) {
        // The exponent is built up by repeated double additions of 0.01 from -4, so the rates run
        // from 10^-3.99 to about 10^0. The tests see the last rate fall just below 1.
        double exponent = -4.0;
        for (int k = 0; k < 400; ++k) {
            exponent += 0.01;
            const double magnitude = static_cast<double>(std::pow(10.0L, static_cast<long double>(exponent)));
            trials.push_back(mode == 0 ? magnitude : -magnitude);
        }
    } else {
        // The first value is pushed before any check, so mode 2 always has at least one trial.
        // Limits of 0 and 0 give the single trial e = 0.
        for (double e = r.LastNegativeEref;;) {
            trials.push_back(e);
            e += 1e-5;
            if (!(e <= r.LastPositiveEref))
                break;
        }
    }

    if (progress) {
        progress->total = static_cast<long long>(trials.size());
        progress->done = 0;
    }
    Sequence eref, emissionRate, density;
    double lastAccepted = 0.0;
    Status outcome = Status::success();
    try {
        for (std::size_t k = 0; k < trials.size(); ++k) {
            if (progress) {
                // A cancel returns before anything is written to the record.
                if (progress->cancelRequested)
                    return Status::cancel();
                progress->done = static_cast<long long>(k);
            }
            const double e = trials[k];
            const TrialMaximum found = literalTrial(r, n, e);
            // A maximum is accepted only for a complete trial with 50 < jmax < n - 300; for n =
            // 1000 that is indexes 51 to 699.
            if (!found.complete || !(found.jmax > 50 && found.jmax < n - 300))
                continue;
            const double t = r.InterpolatedTime.values()[static_cast<std::size_t>(found.jmax)];
            // The emission rate is d / t and the density is smax / d. At e = 0, d is 1, so the
            // rate is 1/t and the density is smax itself.
            const long double d = 1.0L - static_cast<long double>(t) * e;
            const double rate = storeChecked(divideChecked(d, t));
            const double dens = storeChecked(divideChecked(found.smax, d));
            eref.push_back(e);
            emissionRate.push_back(rate);
            density.push_back(dens);
            lastAccepted = e;
        }
        if (progress)
            progress->done = static_cast<long long>(trials.size());
    } catch (const MathError &error) {
        outcome = Status::failure(error.what());
    }

    // The new rows are appended, never replacing earlier rows.
    r.SweepEref[mode].insert(r.SweepEref[mode].end(), eref.begin(), eref.end());
    r.SweepEmissionRate[mode].insert(r.SweepEmissionRate[mode].end(), emissionRate.begin(), emissionRate.end());
    r.SweepDensity[mode].insert(r.SweepDensity[mode].end(), density.begin(), density.end());
    // Modes 0 and 1 set their limit to the last accepted rate, or to 0 if none was accepted. Mode
    // 2 leaves both limits alone.
    if (mode == 0)
        r.LastPositiveEref = lastAccepted;
    else if (mode == 1)
        r.LastNegativeEref = lastAccepted;
    return outcome;
}

}  // namespace reference

}  // namespace kest
