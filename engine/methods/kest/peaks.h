// The peaks of a KEST signal: where "Calculate KEST" puts the markers, how "Next peak" and
// "Previous peak" move them, and a marked peak read as one trap. The single-trap signal
// N e_t t exp(1 - (e_t + e_ref) t) peaks at t = 1/(e_t + e_ref) with height N e_t t, so the
// marker's time and value give the emission rate and the sheet density, and from them the
// curve that trap alone would draw.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/status.h"
#include "engine/model/interpolated_curve.h"

#include <span>
#include <string>

namespace kest {

// The index of the largest value: the first of equal maxima, and only a positive value
// counts. -1 when no value is positive.
int indexOfSignalMaximum(std::span<const double> signal);

// "Next peak": from grid index `from` of a grid of n points, walk towards longer times
// downhill (and across level stretches) until a point is higher than the last one visited,
// then uphill while each point is strictly higher than the one before. `index` becomes the
// last index either walk visited, `from` when neither moved. The descent stops before
// n - 1. A signal shorter than the walk fails with the range error's message.
Status nextPeakIndex(const DynArray &signal, int n, int from, int &index);

// "Previous peak": the same walks towards shorter times; the descent stops before index 0,
// the climb may reach it.
Status previousPeakIndex(const DynArray &signal, int from, int &index);

struct PeakResult {
    double rate = 0.0;     // e_t, s^-1
    double density = 0.0;  // N_t, cm^-2
};

// The trap of a peak marked at `time` [s] with the signal `value` [cm^-2]: e_t = (1 - e_ref
// t) / t and N_t = value / (1 - e_ref t). Fails with the arithmetic's message, changing nothing.
Status evaluatePeak(double time, double value, double eref, PeakResult &trap);

// The single-trap signal of `trap` on the curve's grid. Fails, changing nothing, when the
// grid is shorter than its count or the curve leaves the double range.
Status computeTrapSignal(const InterpolatedCurve &curve, const PeakResult &trap, double eref, DynArray &signal);

// Why an evaluated peak may mislead, in plain words, or nothing: a trap that has not released
// most of its charge by the end of the record, endTime [s] (e_t t_end below 3: more than 5 %
// of it left), makes its peak sit early and low, so the evaluation overestimates e_t and
// underestimates N_t.
std::string unfinishedPeakWarning(double emissionRate, double endTime);

}  // namespace kest
