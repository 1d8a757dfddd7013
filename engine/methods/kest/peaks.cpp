#include "engine/methods/kest/peaks.h"

#include "engine/base/checked_arithmetic.h"
#include "engine/base/errors.h"
#include "engine/base/number_format.h"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <cstdio>
#include <vector>

namespace kest {

int indexOfSignalMaximum(std::span<const double> signal) {
    double best = 0.0;
    int index = -1;
    for (std::size_t i = 0; i < signal.size(); ++i) {
        if (signal[i] > best) {
            best = signal[i];
            index = static_cast<int>(i);
        }
    }
    return index;
}

namespace {

// The walks read through the range check on purpose: a marker beyond a shorter signal is
// reported, not read past.
int walkToNextPeak(const DynArray &signal, int n, int from) {
    double v = signal[from];
    int q = from;
    int turn = from;
    for (int i = from + 1; i < n - 1; ++i) {
        if (signal[i] > v) {
            turn = i;
            break;
        }
        v = signal[i];
        q = i;
    }
    // The climb starts again from the point that ended the descent; that point counts only
    // when the one after it is higher still.
    v = signal[turn];
    for (int i = turn + 1; i < n; ++i) {
        if (signal[i] <= v)
            break;
        v = signal[i];
        q = i;
    }
    return q;
}

int walkToPreviousPeak(const DynArray &signal, int from) {
    double v = signal[from];
    int q = from;
    int turn = from;
    for (int i = from - 1; i > 0; --i) {
        if (signal[i] > v) {
            turn = i;
            break;
        }
        v = signal[i];
        q = i;
    }
    v = signal[turn];
    for (int i = turn - 1; i >= 0; --i) {
        if (signal[i] <= v)
            break;
        v = signal[i];
        q = i;
    }
    return q;
}

}  // namespace

Status nextPeakIndex(const DynArray &signal, int n, int from, int &index) {
    try {
        index = walkToNextPeak(signal, n, from);
    } catch (const DynArrayOutOfRange &e) {
        return Status::failure(e.what());
    }
    return Status::success();
}

Status previousPeakIndex(const DynArray &signal, int from, int &index) {
    try {
        index = walkToPreviousPeak(signal, from);
    } catch (const DynArrayOutOfRange &e) {
        return Status::failure(e.what());
    }
    return Status::success();
}

Status evaluatePeak(double time, double value, double eref, PeakResult &trap) {
    const long double t = time, s = value, e = eref;
    // Both results are stored together or not at all, so a failure cannot leave a new
    // emission rate beside an old density.
    try {
        const double rate = storeChecked(divideChecked(1.0L - e * t, t));
        const double density = storeChecked(divideChecked(s, 1.0L - e * t));
        trap = {rate, density};
    } catch (const MathError &error) {
        return Status::failure(error.what());
    }
    return Status::success();
}

Status computeTrapSignal(const InterpolatedCurve &curve, const PeakResult &trap, double eref, DynArray &signal) {
    const int n = curve.NumberOfInterpolatedData;
    if (n < 0 || n > curve.InterpolatedTime.length())
        return Status::failure("there is no interpolated curve of " + formatInteger(n) +
                               " points; smooth the data or load a *.DIS1 file first");
    const long double density = trap.density;
    const long double rate = trap.rate;
    // r + e first: with the results of evaluatePeak it is 1/time, so the exponent never
    // exceeds 1 and the curve tops out at the marker.
    const long double total = rate + static_cast<long double>(eref);
    const std::span<const double> time = curve.InterpolatedTime.values();
    std::vector<double> values(static_cast<std::size_t>(n));
    for (std::size_t i = 0; i < values.size(); ++i) {
        const long double t = time[i];
        const long double value = t * density * rate * std::exp(-t * total + 1.0L);
        if (!std::isfinite(value) || std::fabs(value) > static_cast<long double>(DBL_MAX))
            return Status::failure(kOverflowMessage);
        values[i] = static_cast<double>(value);
    }
    signal.resize(n);
    std::copy(values.begin(), values.end(), signal.values().begin());
    return Status::success();
}

namespace {

constexpr double kFinishedDecays = 3.0;

}  // namespace

std::string unfinishedPeakWarning(double emissionRate, double endTime) {
    const double decays = emissionRate * endTime;
    if (!(decays < kFinishedDecays))
        return {};
    char shown[32];
    std::snprintf(shown, sizeof shown, "%.3g", decays);
    return std::string("Not finished by the end of the record (e_t t_end = ") + shown +
           " < 3): this result is biased. The Traps tab fits it.";
}

}  // namespace kest
