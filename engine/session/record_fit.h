// The trap fit of the analysis record: the points it fits, taken from the record the way
// the smoothing takes them, and the check that names a bad point by its index in the
// measurement. Analysis::FitTraps runs the fit on them and keeps the result; the window
// takes the points here and runs fitTraps on a worker thread over that copy.
#pragma once

#include "engine/methods/fit/trap_fit.h"

#include <string>

#include "engine/session/analysis.h"

namespace kest {

// Why the analysed range cannot be fitted, or an empty string when it can: the range must
// lie inside the stored data, and every weighted point must have a positive, finite time
// later than the point before and a positive, finite current. Points are named by their
// index in the measurement, as in the *.DIS0 file.
std::string fitProblem(const Analysis &record);

// A cleared record whose measurement is the points: each weight its point's reliability,
// all of them the analysed range, and their area. What a generated transient becomes before
// it is saved or analysed as a measurement.
Analysis measurementOf(const TransientPoints &points);

// The measured points IndexOfBeginning..IndexOfEnding with their reliabilities as weights
// (0 leaves a point out) and the junction area. Reads only what the record holds: a range
// outside the stored data gives no points.
TransientPoints analysedPoints(const Analysis &record);

}  // namespace kest
