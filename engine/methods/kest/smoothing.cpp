// Reinsch's algorithm: a banded system for the second derivatives at the knots, O(n) and
// stable however many points and decades the range holds. (A forward recursion over
// truncated powers gives the same spline in exact arithmetic but multiplies its rounding
// errors by a_i (x_i - x_j)^3 and leaves the points by many decades on ordinary data.)
// Points of weight 0 do not influence the spline at all, so they are left out of the knots.
//
// The system is solved in two passes over the knots in memory that does not grow with them
// (a record of ten million points would otherwise need some 2 GB of extended-precision
// arrays): forward, the factorisation and forward substitution, which carry only the two
// rows before, keeping their state at the start of every block of rows; backward, block by
// block from the last, each block solved again from its checkpoint and substituted back.
// Only the knots next to the grid's times are kept. Every number is computed as the
// whole-array solver computed it, so the curve is the same to the last bit.
#include "engine/methods/kest/smoothing.h"

#include "engine/base/checked_arithmetic.h"
#include "engine/base/errors.h"
#include "engine/model/transient_points.h"
#include "engine/base/number_format.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <future>
#include <iterator>
#include <limits>
#include <string>
#include <vector>

namespace kest {

namespace {

// A weighted point in log-log coordinates: x = log10 t, y = log10 I, and 1 / w.
struct Knot {
    long double x = 0.0L, y = 0.0L, inverseWeight = 0.0L;
};

// The weighted points of the range as knots, in order, from any of them on. Each knot is
// computed again wherever it is needed, and comes out the same every time.
class Knots {
public:
    Knots(const Measurement &m, int end) : m_(m), end_(end) {}
    // The next knot is knot `index`, at point `point` or the first weighted one after it.
    void seek(std::size_t index, int point) {
        index_ = index;
        next_ = point;
    }
    // The next knot and its point; false after the last.
    bool next(Knot &knot, int &point) {
        while (next_ <= end_ && m_.Reliability[static_cast<std::size_t>(next_)] == 0.0)
            ++next_;
        if (next_ > end_)
            return false;
        const auto j = static_cast<std::size_t>(next_);
        knot.x = std::log10(static_cast<long double>(m_.Time[j]));
        knot.y = std::log10(static_cast<long double>(m_.Current[j]));
        knot.inverseWeight = 1.0L / static_cast<long double>(m_.Reliability[j]);
        point = next_++;
        ++index_;
        return true;
    }
    // The index of the knot next() gives next.
    std::size_t index() const { return index_; }

private:
    const Measurement &m_;
    int end_;
    int next_ = 0;
    std::size_t index_ = 0;
};

// The next knots of a walk, computed ahead of their use.
struct KnotBatch {
    static constexpr std::size_t kKnots = 1 << 15;
    std::vector<Knot> knots;
    std::vector<int> points;
    void fill(Knots &from) {
        knots.resize(kKnots);
        points.resize(kKnots);
        std::size_t k = 0;
        while (k < kKnots && from.next(knots[k], points[k]))
            ++k;
        knots.resize(k);
        points.resize(k);
    }
};

// Reinsch: with h_k = x_{k+1} - x_k, the tridiagonal R (R_ii = (h_{i-1} + h_i)/3,
// R_i,i+1 = h_i/6) and the second-difference matrix Q, the interior second derivatives
// solve (R + lambda Q^T W^-1 Q) gamma = Q^T y, and the fitted values are
// g = y - lambda W^-1 Q gamma. The matrix is symmetric, positive definite and
// pentadiagonal, factored as L D L^T. Row r (of m = n - 2) belongs to interior knot
// i = r + 1 and is made of knots i - 1 .. i + 2.
struct SweepState {
    long double d1 = 0, d2 = 0;  // D of the row before and the one before that
    long double f1 = 0;          // L's first subdiagonal, row before
    long double s1 = 0, s2 = 0;  // L's second subdiagonal, the two rows before
    long double u1 = 0, u2 = 0;  // the forward-substituted right-hand side, the two rows before
};

// What the back substitution of a row needs.
struct SolvedRow {
    long double first = 0, second = 0, z = 0;  // L's entries and the right-hand side over D
};

// Row r from its knots k[0..3] = i - 1 .. i + 2 (k[3] is not read in the last row), in the
// order of operations of the in-place factorisation and substitutions it replaces.
SolvedRow sweepRow(std::size_t r, std::size_t m, const Knot *k, long double lambda, SweepState &st) {
    const long double hBefore = k[1].x - k[0].x, hAfter = k[2].x - k[1].x;
    const long double before = 1.0L / hBefore, after = 1.0L / hAfter;
    long double rhs = (k[2].y - k[1].y) * after - (k[1].y - k[0].y) * before;
    long double diagonal = (hBefore + hAfter) / 3.0L + lambda * (k[0].inverseWeight * before * before +
                                                                 k[1].inverseWeight * (before + after) * (before + after) +
                                                                 k[2].inverseWeight * after * after);
    long double first = 0.0L, second = 0.0L;
    if (r + 1 < m) {
        const long double hNext = k[3].x - k[2].x;
        const long double next = 1.0L / hNext;
        first = hAfter / 6.0L -
                lambda * (k[1].inverseWeight * (before + after) * after + k[2].inverseWeight * (after + next) * after);
        if (r + 2 < m)
            second = lambda * k[2].inverseWeight * after / hNext;
    }
    if (r >= 1)
        diagonal -= st.f1 * st.f1 * st.d1;
    if (r >= 2)
        diagonal -= st.s2 * st.s2 * st.d2;
    if (r + 1 < m) {
        if (r >= 1)
            first -= st.f1 * st.s1 * st.d1;
        first /= diagonal;
    }
    if (r + 2 < m)
        second /= diagonal;
    if (r >= 1)
        rhs -= st.f1 * st.u1;
    if (r >= 2)
        rhs -= st.s2 * st.u2;
    const SolvedRow solved{first, second, rhs / diagonal};
    st = {diagonal, st.d1, first, second, st.s1, rhs, st.u1};
    return solved;
}

// Rows solved between two checkpoints: memory against the cost of solving a block again.
constexpr std::size_t kRowsPerBlock = 8192;

// The smoothing spline of the knots, evaluated at ascending grid abscissae.
class StreamingSpline {
public:
    StreamingSpline(const Measurement &m, int begin, int end, long double lambda, const std::vector<double> &grid)
        : m_(m), begin_(begin), end_(end), lambda_(lambda), grid_(grid), places_(grid.size()) {}

    Status fit(Progress *progress) {
        if (Status s = forward(progress); !s)
            return s;
        if (Status s = backward(progress); !s)
            return s;
        fittedValues();
        return Status::success();
    }

    // The spline at grid abscissa g: linear beyond the end knots.
    long double at(std::size_t g) const {
        const long double x = grid_[g];
        const Place &place = places_[g];
        if (place.side == Side::Before) {
            const Kept &a = kept(0), &b = kept(1);
            const long double h = b.knot.x - a.knot.x;
            const long double slope = (b.g - a.g) / h - h * b.gamma / 6.0L;
            return a.g - (a.knot.x - x) * slope;
        }
        if (place.side == Side::After) {
            const Kept &a = kept(n_ - 2), &b = kept(n_ - 1);
            const long double h = b.knot.x - a.knot.x;
            const long double slope = (b.g - a.g) / h + h * a.gamma / 6.0L;
            return b.g + (x - b.knot.x) * slope;
        }
        const Kept &a = kept(place.interval), &b = kept(place.interval + 1);
        const long double h = b.knot.x - a.knot.x;
        const long double left = x - a.knot.x;
        const long double right = b.knot.x - x;
        return (left * b.g + right * a.g) / h -
               left * right / 6.0L * ((1.0L + left / h) * b.gamma + (1.0L + right / h) * a.gamma);
    }

private:
    enum class Side { Before, Inside, After };
    struct Place {
        Side side = Side::Inside;
        std::size_t interval = 0;  // inside: between this knot and the next
    };
    struct Checkpoint {
        SweepState state;  // before the block's first row
        int point = 0;     // of the knot of the block's first row
    };
    // A knot the grid needs, or a neighbour of one: the knot, its second derivative, and
    // for the needed ones the fitted value.
    struct Kept {
        std::size_t index = 0;
        Knot knot;
        long double gamma = 0.0L, g = 0.0L;
        bool needed = false;
    };

    Kept &kept(std::size_t index) {
        return *std::lower_bound(kept_.begin(), kept_.end(), index,
                                 [](const Kept &k, std::size_t i) { return k.index < i; });
    }
    const Kept &kept(std::size_t index) const { return const_cast<StreamingSpline *>(this)->kept(index); }
    // Counts work done, and whether to stop.
    bool stop(Progress *progress, std::size_t done) {
        work_ += static_cast<long long>(done);
        if (!progress)
            return false;
        progress->done.store(work_);
        return progress->cancelRequested.load();
    }

    // The knot count, the checkpoints and where each grid abscissa falls. A row is swept
    // here once the knot two beyond its last has come (so that it is known not to be one
    // of the last two rows, which differ), the last rows once the count is known. The knots
    // of the next batch are computed on a second thread while this one sweeps.
    Status forward(Progress *progress) {
        Knots knots(m_, end_);
        knots.seek(0, begin_);
        std::array<Knot, 5> window{};  // the knots q - 4 .. q
        std::array<int, 5> points{};
        SweepState state;
        std::size_t swept = 0, nextGrid = 0, q = 0;
        auto sweep = [&](std::size_t r, std::size_t m, const Knot *k, int pointOfFirst) {
            if (r % kRowsPerBlock == 0)
                checkpoints_.push_back({state, pointOfFirst});
            (void)sweepRow(r, m, k, lambda_, state);
        };
        std::array<KnotBatch, 2> batches;
        batches[0].fill(knots);
        for (std::size_t current = 0; !batches[current].knots.empty(); current ^= 1) {
            KnotBatch &next = batches[current ^ 1];
            auto ahead = std::async(std::launch::async, [&] { next.fill(knots); });
            const KnotBatch &batch = batches[current];
            for (std::size_t k = 0; k < batch.knots.size(); ++k, ++q) {
                const Knot &knot = batch.knots[k];
                std::copy(window.begin() + 1, window.end(), window.begin());
                std::copy(points.begin() + 1, points.end(), points.begin());
                window[4] = knot;
                points[4] = batch.points[k];
                if (q == 0)
                    firstX_ = knot.x;
                // Grid abscissae up to this knot fall before the first knot or in the
                // interval that ends here.
                for (; nextGrid < grid_.size() && static_cast<long double>(grid_[nextGrid]) <= knot.x; ++nextGrid)
                    places_[nextGrid] = q == 0 ? Place{Side::Before, 0} : Place{Side::Inside, q - 1};
                if (q >= 4) {
                    sweep(swept, std::numeric_limits<std::size_t>::max(), window.data(), points[0]);
                    ++swept;
                }
            }
            ahead.get();
            if (stop(progress, batch.knots.size()))
                return Status::cancel();
        }
        n_ = q;
        for (; nextGrid < grid_.size(); ++nextGrid)
            places_[nextGrid] = {Side::After, 0};
        if (n_ < 2)
            return Status::failure("the analysed range holds fewer than 2 points of positive reliability");
        const long double lastX = window[4].x;
        const std::size_t m = n_ - 2;
        // The rows left: their knots are the last ones of the window.
        for (; swept < m; ++swept) {
            const std::size_t offset = 5 - (n_ - swept);
            sweep(swept, m, window.data() + offset, points[offset]);
        }
        // As the spline decides: before the first knot, after the last, or inside.
        std::vector<std::size_t> needed = {0, 1, n_ - 2, n_ - 1};
        for (std::size_t g = 0; g < grid_.size(); ++g) {
            const long double x = grid_[g];
            if (x <= firstX_)
                places_[g].side = Side::Before;
            else if (x >= lastX)
                places_[g].side = Side::After;
            else
                needed.insert(needed.end(), {places_[g].interval, places_[g].interval + 1});
        }
        std::sort(needed.begin(), needed.end());
        needed.erase(std::unique(needed.begin(), needed.end()), needed.end());
        // A fitted value is made of the second derivatives of the knot and its neighbours.
        for (const std::size_t k : needed)
            for (std::size_t j = k == 0 ? 0 : k - 1; j <= std::min(k + 1, n_ - 1); ++j)
                if (kept_.empty() || kept_.back().index < j)
                    kept_.push_back({j, {}, 0.0L, 0.0L, false});
        for (const std::size_t k : needed)
            kept(k).needed = true;
        return Status::success();
    }

    // The rows of one block solved again from its checkpoint; the knots of [keepFrom,
    // keepTo) that are wanted are kept on the way (blocks keep disjoint knots, so that two
    // blocks can be solved at once).
    void solveBlock(std::size_t block, std::vector<SolvedRow> &rows) {
        const std::size_t m = n_ - 2;
        const std::size_t r0 = block * kRowsPerBlock, r1 = std::min(m, r0 + kRowsPerBlock);
        const std::size_t keepTo = r1 == m ? n_ : r1;
        auto wanted = std::lower_bound(kept_.begin(), kept_.end(), r0,
                                       [](const Kept &k, std::size_t i) { return k.index < i; });
        auto keep = [&](std::size_t index, const Knot &knot) {
            while (wanted != kept_.end() && wanted->index < index)
                ++wanted;
            if (index < keepTo && wanted != kept_.end() && wanted->index == index)
                wanted->knot = knot;
        };
        SweepState state = checkpoints_[block].state;
        Knots knots(m_, end_);
        knots.seek(r0, checkpoints_[block].point);
        std::array<Knot, 4> window{};
        int point = 0;
        for (std::size_t k = 0; k < 3; ++k) {
            knots.next(window[k], point);
            keep(r0 + k, window[k]);
        }
        rows.resize(r1 - r0);
        for (std::size_t r = r0; r < r1; ++r) {
            if (r + 3 < n_) {
                knots.next(window[3], point);
                keep(r + 3, window[3]);
            }
            rows[r - r0] = sweepRow(r, m, window.data(), lambda_, state);
            std::copy(window.begin() + 1, window.end(), window.begin());
        }
    }

    // Block by block from the last, two at a time on two threads: the rows solved again,
    // then substituted back, keeping the wanted second derivatives.
    Status backward(Progress *progress) {
        const std::size_t m = n_ - 2;
        if (m == 0) {  // two knots: a straight line, no system
            Knots knots(m_, end_);
            knots.seek(0, begin_);
            Knot knot;
            int point = 0;
            for (Kept &k : kept_)
                if (knots.next(knot, point))
                    k.knot = knot;
            return Status::success();
        }
        std::array<std::vector<SolvedRow>, 2> rows;
        long double after1 = 0.0L, after2 = 0.0L;  // the solution of the two rows after the block
        auto gammas = std::upper_bound(kept_.begin(), kept_.end(), m,
                                       [](std::size_t i, const Kept &k) { return i < k.index; });
        for (std::size_t block = checkpoints_.size(); block > 0;) {
            const std::size_t pair = block >= 2 ? 2 : 1;
            std::future<void> other;
            if (pair == 2)
                other = std::async(std::launch::async, [&] { solveBlock(block - 2, rows[1]); });
            solveBlock(block - 1, rows[0]);
            if (other.valid())
                other.get();
            for (std::size_t k = 0; k < pair; ++k, --block) {
                const std::size_t r0 = (block - 1) * kRowsPerBlock;
                const std::vector<SolvedRow> &solved = rows[k];
                for (std::size_t r = r0 + solved.size(); r-- > r0;) {
                    const SolvedRow &row = solved[r - r0];
                    long double solution = row.z;
                    if (r + 1 < m)
                        solution -= row.first * after1;
                    if (r + 2 < m)
                        solution -= row.second * after2;
                    after2 = after1;
                    after1 = solution;
                    // gamma at knot r + 1
                    while (gammas != kept_.begin() && std::prev(gammas)->index > r + 1)
                        --gammas;
                    if (gammas != kept_.begin() && std::prev(gammas)->index == r + 1)
                        std::prev(gammas)->gamma = solution;
                }
                if (stop(progress, solved.size()))
                    return Status::cancel();
            }
        }
        return Status::success();
    }

    // g = y - lambda W^-1 Q gamma at the needed knots (the knots themselves when there are
    // only two).
    void fittedValues() {
        for (Kept &k : kept_) {
            if (!k.needed)
                continue;
            if (n_ <= 2) {
                k.g = k.knot.y;
                continue;
            }
            long double qGamma = 0.0L;
            if (k.index > 0) {
                const Kept &before = kept(k.index - 1);
                qGamma += (before.gamma - k.gamma) / (k.knot.x - before.knot.x);
            }
            if (k.index + 1 < n_) {
                const Kept &after = kept(k.index + 1);
                qGamma += (after.gamma - k.gamma) / (after.knot.x - k.knot.x);
            }
            k.g = k.knot.y - lambda_ * k.knot.inverseWeight * qGamma;
        }
    }

    const Measurement &m_;
    int begin_, end_;
    long double lambda_;
    const std::vector<double> &grid_;
    std::vector<Place> places_;
    std::vector<Checkpoint> checkpoints_;
    std::vector<Kept> kept_;  // ascending by index
    std::size_t n_ = 0;
    long double firstX_ = 0.0L;
    long long work_ = 0;
};

// Why the measurement cannot be smoothed, or success.
Status smoothingProblem(const Measurement &m, const SmoothingOptions &options) {
    if (!(options.smoothness > 0.0) || !std::isfinite(options.smoothness))
        return Status::failure("the smoothness is " + formatGeneral(options.smoothness) +
                               "; it must be a positive number");
    if (Status s = checkMeasurement(m); !s)
        return s;
    return checkTransientPoints(analysedView(m), {.minimumWeighted = 2, .everyCurrent = true, .area = false});
}

// log10 as the grid ends see it: evaluated in extended precision and stored as a double,
// so 0.001 (a hair above 10^-3 as a double) gives exactly -3.
double storedLog10(double value) { return static_cast<double>(std::log10(static_cast<long double>(value))); }

}  // namespace

Status smoothTransient(const Measurement &m, const SmoothingOptions &options, InterpolatedCurve &curve,
                       Progress *progress) {
    if (Status problem = smoothingProblem(m, options); !problem)
        return problem;
    const int b = m.IndexOfBeginning, e = m.IndexOfEnding;
    const Sequence &time = m.Time;

    // Grid ends rounded inwards to whole thousandths of a decade. The count takes the
    // products of the stored doubles in extended precision; their difference often lies a
    // hair below the whole number, and the truncation then drops the last step.
    const double xStart = static_cast<double>(std::ceil(1000.0L * storedLog10(time[b])) / 1000.0L);
    const double xStop = static_cast<double>(std::floor(1000.0L * storedLog10(time[e])) / 1000.0L);
    // A range without a whole thousandth has its ends crossed; the count could still come
    // out as 1, a grid point beyond the range.
    if (xStart > xStop)
        return Status::failure("the analysed range from " + formatGeneral(time[b]) + " s to " + formatGeneral(time[e]) +
                               " s holds no whole thousandth of a decade of time; widen it");
    const long double span = 1000.0L * static_cast<long double>(xStop) - 1000.0L * static_cast<long double>(xStart);
    const long double gridPoints = std::trunc(span) + 1.0L;

    const int gridCount = static_cast<int>(gridPoints);
    std::vector<double> grid(static_cast<std::size_t>(gridCount));
    for (int g = 0; g < gridCount; ++g)
        // g times the double nearest 0.001, not an accumulated step.
        grid[static_cast<std::size_t>(g)] = static_cast<double>(static_cast<long double>(g) * 0.001 + xStart);
    if (progress)
        progress->total.store(2 * static_cast<long long>(e - b + 1));
    StreamingSpline spline(m, b, e, options.smoothness, grid);
    if (Status s = spline.fit(progress); !s)
        return s;

    std::vector<double> times(static_cast<std::size_t>(gridCount)), currents(static_cast<std::size_t>(gridCount));
    try {
        for (std::size_t g = 0; g < grid.size(); ++g) {
            times[g] = storeChecked(std::pow(10.0L, static_cast<long double>(grid[g])));
            currents[g] = storeChecked(std::pow(10.0L, spline.at(g)));
        }
    } catch (const MathError &error) {
        return Status::failure(error.what());
    }

    InterpolatedCurve out;
    out.NumberOfInterpolatedData = gridCount;
    out.InterpolatedTime.resize(gridCount);
    out.InterpolatedCurrent.resize(gridCount);
    std::copy(times.begin(), times.end(), out.InterpolatedTime.values().begin());
    std::copy(currents.begin(), currents.end(), out.InterpolatedCurrent.values().begin());
    out.CurrentAtEnd = currents.back();
    curve = std::move(out);
    return Status::success();
}

}  // namespace kest
