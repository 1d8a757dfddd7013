// The measured points an analysis works on, and the one check of them. A point's weight is
// its reliability: 0 leaves the point out, any other value multiplies its weight (its
// variance is divided by it). Points are named in messages by their index in the
// measurement, as the *.DIS0 file's range counts them.
#pragma once

#include "engine/base/status.h"
#include "engine/model/measurement.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kest {

struct TransientPoints {
    std::vector<double> time;     // s, ascending
    std::vector<double> current;  // A
    std::vector<double> weight;
    double area_mm2 = 0.0;
    std::size_t firstIndex = 0;  // the index of the first point in its measurement, for messages
};

// The same columns without owning them: the analysed range of a measurement seen in place,
// where a copy of ten million points would cost more than the work on them.
struct TransientPointsView {
    std::span<const double> time, current, weight;
    double area_mm2 = 0.0;
    std::size_t firstIndex = 0;
};

TransientPointsView viewOf(const TransientPoints &points);

struct PointRequirements {
    std::size_t minimumWeighted = 1;  // points of positive weight
    bool everyCurrent = false;        // every current positive, not only those of weighted points
    bool area = true;                 // a positive area
    // Judge the points as tidyTransientPoints leaves them (without changing them): points at
    // t = 0 are passed over, a time equal to the one before joins that point, and the weighted
    // points are counted after that. Messages still name the points as given.
    bool tidied = false;
};

// Equal column lengths, a positive area, and per point in this order: a positive finite time
// later than the one before, a finite weight of at least 0, a positive finite current (of a
// weighted point, or of every point); then enough weighted points. The message names the
// first offending point.
Status checkTransientPoints(const TransientPointsView &points, const PointRequirements &requirements = {});
Status checkTransientPoints(const TransientPoints &points, const PointRequirements &requirements = {});

// What tidyTransientPoints did, in numbers and in words.
struct TidiedPoints {
    std::size_t atTimeZero = 0;     // points at t = 0, left out
    std::size_t repeatedTimes = 0;  // times that several points shared
    std::size_t mergedPoints = 0;   // the points that were merged into those
    bool changed() const { return atTimeZero > 0 || repeatedTimes > 0; }
    // One sentence each, empty when nothing changed.
    std::vector<std::string> notes() const;
};

// What a measurement really contains but no analysis can use as it stands: a point at t = 0
// (the start of the discharge) is left out, and points that share one time become one point
// with their mean current (weighted by reliability, a plain mean when all weights are 0) and
// the sum of their weights. Everything else is left as it is, for checkTransientPoints to
// judge. The notes say what was done, so that nothing changes silently.
TidiedPoints tidyTransientPoints(TransientPoints &points);

// The points IndexOfBeginning..IndexOfEnding with their reliabilities as weights and the
// junction area. Reads only what the measurement holds: a range outside its columns gives
// no points.
TransientPoints analysedPoints(const Measurement &measurement);
// The same points seen in the measurement's own columns, valid while they are unchanged.
TransientPointsView analysedView(const Measurement &measurement);
// The same points taken out of the measurement, whose columns are left empty: for a caller
// that needs the points and no longer the measurement's columns.
TransientPoints takeAnalysedPoints(Measurement &measurement);

// A measurement of the points, every one of them in its range, the sample at its defaults
// but for the area. What a generated transient becomes before it is saved or analysed.
Measurement measurementOf(const TransientPoints &points);

}  // namespace kest
