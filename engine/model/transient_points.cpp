/*
 * Takes the analysed range of a measurement as owned points, as a view without ownership or as
 * points moved out of its columns, and checks or tidies them. checkTransientPoints works on the
 * view form, and the TransientPoints overload converts through viewOf. Its tidied mode judges the
 * points as tidyTransientPoints would leave them, so callers can check without changing anything.
 * measurementOf goes the other way and wraps points back into a measurement whose range covers all
 * of them.
 */
#include "engine/model/transient_points.h"

#include "engine/base/number_format.h"

#include <algorithm>
#include <cmath>

namespace kest {

namespace {

std::string pointText(std::size_t index) { return "point " + std::to_string(index); }

}  // namespace

TransientPointsView viewOf(const TransientPoints &points) {
    // The spans point into the vectors, so the view is valid only while they are not resized or
    // destroyed.
    return {points.time, points.current, points.weight, points.area_mm2, points.firstIndex};
}

Status checkTransientPoints(const TransientPoints &points, const PointRequirements &requirements) {
    return checkTransientPoints(viewOf(points), requirements);
}

Status checkTransientPoints(const TransientPointsView &points, const PointRequirements &requirements) {
    const std::size_t n = points.time.size();
    if (points.current.size() != n || points.weight.size() != n)
        return Status::failure("the time, current and weight columns differ in length (" + std::to_string(n) + ", " +
                               std::to_string(points.current.size()) + " and " + std::to_string(points.weight.size()) +
                               " values)");
    if (requirements.area && !(std::isfinite(points.area_mm2) && points.area_mm2 > 0.0))
        return Status::failure("the junction area is " + formatGeneral(points.area_mm2) +
                               " mm^2; it must be a positive number");
    std::size_t weighted = 0;
    bool previous = false;  // whether a point before this one is judged
    std::size_t before = 0;  // and which
    bool runWeighted = false;  // whether the point before, with any that share its time, is weighted
    for (std::size_t k = 0; k < n; ++k) {
        const std::size_t j = points.firstIndex + k;
        const double t = points.time[k], i = points.current[k], w = points.weight[k];
        // In tidied mode a zero time anywhere is passed over before any other test, as
        // tidyTransientPoints drops it; before then stays on the last point judged.
        if (requirements.tidied && t == 0.0)
            continue;
        if (!(t > 0.0) || !std::isfinite(t))
            return Status::failure(pointText(j) + " has the time " + formatGeneral(t) +
                                   " s; every time in the analysed range must be a positive number");
        // A repeated time joins the point before only in tidied mode; otherwise an equal time
        // fails the ascending test below.
        const bool joins = previous && requirements.tidied && t == points.time[before];
        if (previous && !joins && !(t > points.time[before]))
            return Status::failure(pointText(j) + " has the time " + formatGeneral(t) + " s, not later than " +
                                   pointText(points.firstIndex + before) + " (" +
                                   formatGeneral(points.time[before]) + " s); times must ascend");
        if (!(w >= 0.0) || !std::isfinite(w))
            return Status::failure(pointText(j) + " has the reliability " + formatGeneral(w) +
                                   "; reliabilities must be numbers of at least 0");
        if ((w > 0.0 || requirements.everyCurrent) && (!(i > 0.0) || !std::isfinite(i)))
            return Status::failure(pointText(j) + " has the current " + formatGeneral(i) + " A; every current " +
                                   (requirements.everyCurrent ? "" : "of positive reliability ") +
                                   "in the analysed range must be a positive number");
        // A run of equal times counts once, at its first weighted point: times 1, 1, 2 with
        // weights 0, 2, 1 bring the count to 2, the two weighted points tidying would leave.
        if (w > 0.0 && !(joins && runWeighted))
            ++weighted;
        runWeighted = (joins && runWeighted) || w > 0.0;
        previous = true;
        before = k;
    }
    if (weighted < requirements.minimumWeighted) {
        // With no points there is no index range to name, and firstIndex + n - 1 would wrap below
        // zero.
        const std::string range = n == 0 ? std::string("the analysed range holds ")
                                         : "the analysed range (points " + std::to_string(points.firstIndex) + " to " +
                                               std::to_string(points.firstIndex + n - 1) + ") holds ";
        return Status::failure(range + std::to_string(weighted) + (weighted == 1 ? " point" : " points") +
                               " of positive reliability; at least " + std::to_string(requirements.minimumWeighted) +
                               " are needed");
    }
    return Status::success();
}

std::vector<std::string> TidiedPoints::notes() const {
    std::vector<std::string> lines;
    if (atTimeZero > 0)
        lines.push_back(std::to_string(atTimeZero) + (atTimeZero == 1 ? " point" : " points") +
                        " at t = 0 s left out: the current at the very start of the discharge is not part of the "
                        "transient's decay.");
    if (repeatedTimes > 0)
        lines.push_back(std::to_string(mergedPoints) + " points at " + std::to_string(repeatedTimes) +
                        (repeatedTimes == 1 ? " repeated time" : " repeated times") +
                        " merged into one point each (their mean current, the sum of their weights).");
    return lines;
}

TidiedPoints tidyTransientPoints(TransientPoints &points) {
    TidiedPoints tidied;
    // Only the length shared by all three columns is read; the resizes below cut every column to
    // the tidied count.
    const std::size_t n = std::min({points.time.size(), points.current.size(), points.weight.size()});
    std::size_t out = 0;
    for (std::size_t k = 0; k < n;) {
        if (points.time[k] == 0.0) {
            ++tidied.atTimeZero;
            ++k;
            continue;
        }
        // The run of points at this time.
        std::size_t end = k + 1;
        // Only adjacent equal times form a run, so equal times separated by another time stay
        // separate points.
        while (end < n && points.time[end] == points.time[k])
            ++end;
        double weight = 0.0, weighted = 0.0, plain = 0.0;
        for (std::size_t j = k; j < end; ++j) {
            weight += points.weight[j];
            weighted += points.weight[j] * points.current[j];
            plain += points.current[j];
        }
        // Currents 2e-12 and 4e-12 with weights 1 and 3 give (2e-12 + 12e-12) / 4 = 3.5e-12 A and
        // weight 4; with weights 0 and 0 they give the plain mean 3e-12 A and weight 0. A single
        // point keeps its current whatever its weight.
        const double current =
            end - k == 1 ? points.current[k]
                         : (weight > 0.0 ? weighted / weight : plain / static_cast<double>(end - k));
        if (end - k > 1) {
            ++tidied.repeatedTimes;
            tidied.mergedPoints += end - k;
        }
        // out never passes k, so writing to the front overwrites only points already read.
        points.time[out] = points.time[k];
        points.current[out] = current;
        points.weight[out] = end - k == 1 ? points.weight[k] : weight;
        ++out;
        k = end;
    }
    points.time.resize(out);
    points.current.resize(out);
    points.weight.resize(out);
    return tidied;
}

TransientPointsView analysedView(const Measurement &m) {
    TransientPointsView points;
    points.area_mm2 = m.Area;
    // The area is set even when the range is rejected, and the view then has empty columns.
    if (!checkRange(m))
        return points;
    const std::size_t stored = std::min({m.Time.size(), m.Current.size(), m.Reliability.size()});
    const auto first = static_cast<std::size_t>(m.IndexOfBeginning);
    const auto last = static_cast<std::size_t>(m.IndexOfEnding);
    // A valid range that runs past the end of the stored columns also gives empty columns rather
    // than reading beyond them.
    if (last >= stored)
        return points;
    // checkRange guarantees first < last, so count is at least 2: the range 3..7 gives 5 points
    // with firstIndex 3.
    const std::size_t count = last + 1 - first;
    points.time = std::span<const double>(m.Time).subspan(first, count);
    points.current = std::span<const double>(m.Current).subspan(first, count);
    points.weight = std::span<const double>(m.Reliability).subspan(first, count);
    points.firstIndex = first;
    return points;
}

TransientPoints analysedPoints(const Measurement &m) {
    const TransientPointsView view = analysedView(m);
    TransientPoints points;
    points.area_mm2 = view.area_mm2;
    // Copies the viewed range, so the result stays valid after the measurement changes.
    points.time.assign(view.time.begin(), view.time.end());
    points.current.assign(view.current.begin(), view.current.end());
    points.weight.assign(view.weight.begin(), view.weight.end());
    points.firstIndex = view.firstIndex;
    return points;
}

TransientPoints takeAnalysedPoints(Measurement &m) {
    const TransientPointsView view = analysedView(m);
    TransientPoints points;
    points.area_mm2 = view.area_mm2;
    points.firstIndex = view.firstIndex;
    const std::size_t first = view.firstIndex, count = view.time.size();
    // In place: the range moves to the front of each column, which is then cut to it.
    auto take = [&](Sequence &column, std::vector<double> &into) {
        // When the range was rejected, count is 0 and nothing is moved; the column is still
        // emptied below.
        if (count > 0) {
            std::copy(column.begin() + static_cast<std::ptrdiff_t>(first),
                      column.begin() + static_cast<std::ptrdiff_t>(first + count), column.begin());
            column.resize(count);
            into = std::move(column);
        }
        // Resets the column to an empty Sequence in both cases, as the declaration promises.
        column = Sequence();
    };
    take(m.Time, points.time);
    take(m.Current, points.current);
    take(m.Reliability, points.weight);
    return points;
}

Measurement measurementOf(const TransientPoints &points) {
    Measurement m;
    // Defaults come first, so every sample field but the area takes its default, such as 293 K for
    // Temperature.
    resetSampleInfo(m);
    m.Area = points.area_mm2;
    m.Time = points.time;
    m.Current = points.current;
    m.Reliability = points.weight;
    m.NumberOfData = static_cast<std::int32_t>(points.time.size());
    m.IndexOfBeginning = 0;
    // The range spans every point; with fewer than two points, checkRange rejects the result.
    m.IndexOfEnding = m.NumberOfData - 1;
    return m;
}

}  // namespace kest
