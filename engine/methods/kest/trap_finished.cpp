/*
 * Compares a KEST peak's rate with the nearest fitted trap within a factor of kMatchingRateFactor,
 * then judges from rate times endTime whether the trap emptied; without a matching trap the peak's
 * own rate meets the wider kFinishedDecaysOfPeak margin and can only yield MaybeUnfinished.
 */
#include "engine/methods/kest/trap_finished.h"

#include <cmath>

namespace kest {

std::optional<std::size_t> fittedTrapNear(const TrapFitResult &fit, double rate) {
    if (!(rate > 0.0) || !std::isfinite(rate))
        return std::nullopt;
    std::optional<std::size_t> best;
    // Starting at ln 3 keeps only traps strictly within a factor of 3; fitted 2.5 for a peak at 1
    // gives 0.92 < 1.10 and matches.
    double nearest = std::log(kMatchingRateFactor);
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const double fitted = fit.traps[i].rate;
        if (!(fitted > 0.0))
            continue;
        const double distance = std::fabs(std::log(fitted / rate));
        if (distance < nearest) {
            nearest = distance;
            best = i;
        }
    }
    return best;
}

FinishCheck checkTrapFinished(double peakRate, double endTime, const TrapFitResult *fit) {
    FinishCheck check;
    if (!(peakRate > 0.0) || !std::isfinite(peakRate) || !(endTime > 0.0))
        return check;
    if (fit) {
        if (const std::optional<std::size_t> trap = fittedTrapNear(*fit, peakRate)) {
            check.fitted = true;
            check.rate = fit->traps[*trap].rate;
            check.decays = check.rate * endTime;
            if (check.decays < kFinishedDecays)
                check.verdict = FinishCheck::Verdict::Unfinished;
            // Returning even on Finished keeps the peak-rate fallback from overriding a fitted
            // verdict.
            return check;
        }
    }
    check.rate = peakRate;
    check.decays = peakRate * endTime;
    if (check.decays < kFinishedDecaysOfPeak)
        check.verdict = FinishCheck::Verdict::MaybeUnfinished;
    return check;
}

}  // namespace kest
