// Whether the trap behind a KEST peak had released its charge by the end of the record. A
// trap that has not (e_t t_end small) makes its peak sit early and low, so the evaluation
// reads e_t too high and N_t too low, exactly where the check needs e_t. The check therefore
// trusts the rate of the trap fit where the fit has a trap for the peak, and otherwise
// judges from the peak's own rate with a wider margin, and only as a possibility.
#pragma once

#include "engine/methods/fit/trap_fit.h"

#include <cstddef>
#include <optional>

namespace kest {

// e_t t_end below this: more than 5 % of the trap's charge is still held at the end.
inline constexpr double kFinishedDecays = 3.0;
// The peak's own rate reads high exactly there (a trap at 2.8 reads as about 3.3), so it is
// doubted below this.
inline constexpr double kFinishedDecaysOfPeak = 5.0;
// A fitted trap within this factor of a peak's rate is the peak's trap.
inline constexpr double kMatchingRateFactor = 3.0;

// The fitted trap whose rate lies nearest to `rate` (in ln e), within kMatchingRateFactor;
// none for a rate that is not positive.
std::optional<std::size_t> fittedTrapNear(const TrapFitResult &fit, double rate);

struct FinishCheck {
    enum class Verdict {
        Finished,         // nothing to say (or not a peak: a rate that is not positive)
        Unfinished,       // the fitted rate says so
        MaybeUnfinished,  // the peak's own rate says it may be so
    };
    Verdict verdict = Verdict::Finished;
    bool fitted = false;  // rate is the fitted trap's
    double rate = 0.0;    // s^-1, the rate judged
    double decays = 0.0;  // rate * endTime
};

// The check of a peak evaluated with `peakRate` [s^-1] on a record ending at `endTime` [s],
// with the record's trap fit when there is one.
FinishCheck checkTrapFinished(double peakRate, double endTime, const TrapFitResult *fit);

}  // namespace kest
