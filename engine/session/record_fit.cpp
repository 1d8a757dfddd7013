#include "engine/session/record_fit.h"

#include "engine/session/analysis.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"

#include <algorithm>
#include <cmath>
#include <utility>

namespace kest {

namespace {

std::string pointText(int index) { return "point " + std::to_string(index); }

}  // namespace

std::string fitProblem(const Analysis &r) {
    if (std::string problem = rangeProblem(r); !problem.empty())
        return problem;
    const std::size_t count = static_cast<std::size_t>(r.NumberOfData);
    if (r.Time.size() < count || r.Current.size() < count || r.Reliability.size() < count)
        return "the record holds fewer measured points than its number of data (" + formatInteger(r.NumberOfData) +
               ")";
    if (!(r.Area > 0.0) || !std::isfinite(r.Area))
        return "the junction area is " + formatGeneral(r.Area) + " mm^2; it must be a positive number";
    // The same order of checks as the fit's own, so that the first problem it would meet is
    // the one named here, by the measurement's index.
    for (int j = r.IndexOfBeginning; j <= r.IndexOfEnding; ++j) {
        const double t = r.Time[j], i = r.Current[j], w = r.Reliability[j];
        if (!(t > 0.0) || !std::isfinite(t))
            return pointText(j) + " has the time " + formatGeneral(t) +
                   " s; every time in the analysed range must be a positive number";
        if (j > r.IndexOfBeginning && !(t > r.Time[j - 1]))
            return pointText(j) + " has the time " + formatGeneral(t) + " s, not later than " + pointText(j - 1) +
                   " (" + formatGeneral(r.Time[j - 1]) + " s); times must ascend";
        if (!(w >= 0.0) || !std::isfinite(w))
            return pointText(j) + " has the reliability " + formatGeneral(w) +
                   "; reliabilities must be numbers of at least 0";
        if (w > 0.0 && (!(i > 0.0) || !std::isfinite(i)))
            return pointText(j) + " has the current " + formatGeneral(i) +
                   " A; every current of positive reliability in the analysed range must be a positive number";
    }
    return {};
}

TransientPoints analysedPoints(const Analysis &r) {
    TransientPoints points;
    points.area_mm2 = r.Area;
    if (!rangeProblem(r).empty())
        return points;
    const std::size_t stored = std::min({r.Time.size(), r.Current.size(), r.Reliability.size()});
    const auto first = static_cast<std::size_t>(r.IndexOfBeginning);
    const auto last = static_cast<std::size_t>(r.IndexOfEnding);
    if (last >= stored)
        return points;
    points.time.assign(r.Time.begin() + static_cast<std::ptrdiff_t>(first),
                       r.Time.begin() + static_cast<std::ptrdiff_t>(last + 1));
    points.current.assign(r.Current.begin() + static_cast<std::ptrdiff_t>(first),
                          r.Current.begin() + static_cast<std::ptrdiff_t>(last + 1));
    points.weight.assign(r.Reliability.begin() + static_cast<std::ptrdiff_t>(first),
                         r.Reliability.begin() + static_cast<std::ptrdiff_t>(last + 1));
    return points;
}

Status Analysis::FitTraps(const TrapFitOptions &options, Progress *progress) {
    if (std::string problem = fitProblem(*this); !problem.empty())
        return Status::failure(problem);
    TrapFitResult result;
    if (Status s = fitTraps(analysedPoints(*this), options, result, progress); !s)
        return s;
    TrapFit = std::move(result);
    return Status::success();
}

Analysis measurementOf(const TransientPoints &points) {
    Analysis r;
    r.Clear();
    r.Area = points.area_mm2;
    r.Time = points.time;
    r.Current = points.current;
    r.Reliability = points.weight;
    r.NumberOfData = static_cast<std::int32_t>(points.time.size());
    r.IndexOfBeginning = 0;
    r.IndexOfEnding = r.NumberOfData - 1;
    return r;
}

}  // namespace kest
