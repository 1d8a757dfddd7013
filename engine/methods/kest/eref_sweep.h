// The e_ref sweeps: for a series of reference rates, the global maximum of the KEST signal
// gives an emission rate and a trap density whenever it lies well inside the grid. Mode 0
// steps e_ref over positive values (10^-3.99 to 10^0 s^-1 by 0.01 decade), mode 1 over the
// same negative values, mode 2 linearly by 1e-5 s^-1 between the last rates the other two
// accepted.
//
// The search at the heart of the sweeps: for one trial rate e, the first largest value
// of the KEST signal S_j = B_j * exp(-t_j * e) over the grid. A plain scan evaluates all n
// points with an extended-precision exponential each; a sweep runs up to 200,000 trials, so
// SignalMaximumFinder prepares the grid once and then evaluates S exactly at only the few
// points that can hold the maximum, with the same result and the same errors as the scan.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/model/interpolated_curve.h"

#include <string>
#include <vector>

namespace kest {

// The grid a sweep reads: the first n interpolated points, the baseline current and the area.
struct SweepGrid {
    const double *time = nullptr;     // s, t_j
    const double *current = nullptr;  // A, I_j
    int n = 0;
    double currentAtEnd = 0.0;  // A
    double area = 0.0;          // mm^2
};

// What one trial finds. complete is false when the trial was abandoned (a negative rate
// whose factor exp(-t_j e) would exceed exp(300) somewhere on the grid); otherwise jmax and
// smax are the first largest positive signal, or 0 and 0.0 when no value is positive.
struct SignalMaximum {
    bool complete = true;
    int jmax = 0;
    double smax = 0.0;
};

// The rule itself: points in ascending time, those with t_j e (as a double) above 300
// skipped, the trial abandoned at the first below -300, a later equal value never replacing
// an earlier one. Throws MathError where the arithmetic fails.
SignalMaximum scanSignalMaximum(const SweepGrid &grid, double e);

// The same search, prepared once per grid. In log space each point is a line,
// log S_j = log B_j - t_j e, so for every e the largest value lies on the upper convex hull
// of the points (t_j, log B_j): a binary search finds it, and only points within a small
// margin of that line are evaluated exactly, with the scan's own expression. Grids or trials
// where that argument needs care (times not ascending, values that are not finite, a zero
// area, signals near the overflow or underflow of a double) go to the plain scan.
class SignalMaximumFinder {
public:
    explicit SignalMaximumFinder(const SweepGrid &grid);

    // Identical to scanSignalMaximum(grid, e), including the MathError it would throw.
    SignalMaximum find(double e) const;

    // False when every trial takes the plain scan.
    bool prepared() const noexcept { return prepared_; }

private:
    struct Candidate {
        int j;
        double t;
        double logB;  // log of the signal at e = 0
    };

    SignalMaximum pickExact(const std::vector<int> &points, double e) const;
    SignalMaximum findBelow(double e, int hi) const;

    SweepGrid grid_;
    bool prepared_ = false;
    double largestLogMagnitude_ = 0.0;  // over every point, for the overflow check
    std::vector<Candidate> candidates_; // the points whose signal can be positive
    std::vector<int> hull_;             // indexes into candidates_, ascending t
    std::vector<double> slope_;         // of hull edge k, from hull_[k] to hull_[k + 1]
    std::vector<int> nearBegin_;        // per edge: start of its points just below the hull
    std::vector<int> near_;             // indexes into candidates_
};

struct SweepOptions {
    int mode = 0;           // 0 positive, 1 negative, 2 combined
    double area_mm2 = 0.0;  // the junction area
    // Mode 2 sweeps from the last e_ref the negative sweep accepted to the last the positive
    // one accepted.
    double lastNegativeEref = 0.0;
    double lastPositiveEref = 0.0;
};

struct SweepResult {
    Sequence eref;          // s^-1, the accepted trials
    Sequence emissionRate;  // s^-1, e_t at each
    Sequence density;       // cm^-2, N_t at each
    double lastAccepted = 0.0;
    // Empty, or the arithmetic failure that stopped the sweep at a trial; the rows before it
    // stand.
    std::string stoppedBy;
};

// Runs one sweep. Fails on an unknown mode or a curve whose arrays are shorter than its
// count; a cancel returns Status::cancel() and leaves `result` alone.
Status sweepEref(const InterpolatedCurve &curve, const SweepOptions &options, SweepResult &result,
                 Progress *progress = nullptr);

// A maximum the sweep accepted is the top of a trap's peak only when the signal stays near
// it for 0.1 decade (kPeakShoulderPoints grid points) to either side: a single trap's peak
// keeps 97 % of its height there, and traps added together keep more. A maximum the signal
// falls away from faster, to below kPeakShoulderFraction of it, is an edge of what the
// signal sees: where the analysed range ends, or where the current comes down to its final
// value on a flat leakage tail, which a negative e_ref magnifies by up to exp(150) into
// densities of 1E36 and beyond.
inline constexpr int kPeakShoulderPoints = 100;
inline constexpr double kPeakShoulderFraction = 0.5;

// For each row k of a sweep of `curve` (eref[k] and the emission rate it gave), whether its
// maximum is such an edge and no peak. The maximum is found again on the grid from the
// row alone, at t = 1 / (e_t + e_ref). The rows themselves stay as the sweep gave them.
// Fails, changing nothing, on columns of different lengths or a curve shorter than its count.
Status findEdgeMaxima(const InterpolatedCurve &curve, double area_mm2, const Sequence &eref,
                      const Sequence &emissionRate, std::vector<bool> &atEdge);

}  // namespace kest
