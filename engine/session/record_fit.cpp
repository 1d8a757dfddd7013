/*
 * Builds the trap fit's input from the record and runs the fit, storing the result only after it
 * succeeds.
 */
#include "engine/session/record_fit.h"

#include <utility>

namespace kest {

Status recordFitInput(const Analysis &record, const TrapFitOptions &options, TransientPoints &points,
                      TrapFitOptions &fitOptions) {
    // An analysed range outside the stored data fails here, before any points are taken.
    if (Status s = checkMeasurement(record); !s)
        return s;
    points = analysedPoints(record);
    fitOptions = options;
    // Any start rates the caller gave are dropped, so the fit starts from the points' own
    // spectrum.
    fitOptions.startRates.clear();
    return Status::success();
}

Status Analysis::FitTraps(const TrapFitOptions &options, Progress *progress) {
    TransientPoints points;
    TrapFitOptions fitOptions;
    if (Status s = recordFitInput(*this, options, points, fitOptions); !s)
        return s;
    TrapFitResult result;
    if (Status s = fitTraps(points, fitOptions, result, progress); !s)
        return s;
    // TrapFit and FitOptions change together, and only after the fit succeeded.
    TrapFit = std::move(result);
    FitOptions = fitOptions;
    return Status::success();
}

}  // namespace kest
