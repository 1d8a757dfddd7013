// The trap fit of the analysis record, with the one start policy every caller shares (the
// window, `kest-batch fit`, `run --fit` and the series): the fit takes the measured points
// of the analysed range, each weighted by its reliability, and nothing else of the record.
// It starts from the rate spectrum of those points alone, never from the KEST peaks that
// may have been evaluated, so one measurement gives one fit wherever it is fitted.
#pragma once

#include "engine/base/status.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/transient_points.h"
#include "engine/session/analysis.h"

namespace kest {

// The points and options the record's fit runs on: the analysed range (a range outside the
// stored data fails) and the caller's options. The window runs fitTraps on these on a
// worker; Analysis::FitTraps runs it in place.
Status recordFitInput(const Analysis &record, const TrapFitOptions &options, TransientPoints &points,
                      TrapFitOptions &fitOptions);

}  // namespace kest
