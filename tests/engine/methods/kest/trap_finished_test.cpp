/*
 * Tests how a peak's emission rate and the record's end time are judged for whether a trap's
 * transient has decayed far enough. checkTrapFinished uses the rate of a fitted trap within a
 * factor of three of the peak when fittedTrapNear finds one, and otherwise the peak's own rate. It
 * reports which of the two it used, and the decays as that rate times the end time.
 */
#include "engine/methods/kest/trap_finished.h"

#include <gtest/gtest.h>

#include <initializer_list>
#include <limits>
#include <optional>

using namespace kest;

namespace {

// Each listed rate becomes one fitted trap in list order, so the indices fittedTrapNear returns
// are positions in the list.
TrapFitResult fitOf(std::initializer_list<double> rates) {
    TrapFitResult fit;
    for (const double rate : rates)
        fit.traps.push_back({rate, rate, rate, 1e11, 1e11, 1e11});
    return fit;
}

using Verdict = FinishCheck::Verdict;

}  // namespace

// The record ends at 1000 s throughout, so a rate of x / 1000 s^-1 is x decays.
TEST(TrapFinished, JudgesByTheFittedTrapOfThePeakOrElseDoubtsThePeaksOwnRate) {
    // Against the peak rate 0.0033, both 0.0028 and 0.004 lie within a factor of three, while
    // 0.0005 is 6.6 times lower and is not taken as the peak's trap.
    const TrapFitResult slow = fitOf({0.5, 0.0028});
    const TrapFitResult finishedSlow = fitOf({0.5, 0.004});
    const TrapFitResult unrelated = fitOf({0.5, 0.0005});
    struct Case {
        const char *what;
        double peakRate;
        const TrapFitResult *fit;
        Verdict verdict;
        bool fitted;
        double decays;
    };
    const Case cases[] = {
        {"the fault seen: the peak reads 3.3, its trap is at 2.8", 0.0033, &slow, Verdict::Unfinished, true, 2.8},
        {"no fit: 3.3 decays of the peak's rate may be too few", 0.0033, nullptr, Verdict::MaybeUnfinished, false, 3.3},
        {"no fit: 4.99 decays still doubted", 0.00499, nullptr, Verdict::MaybeUnfinished, false, 4.99},
        {"no fit: 5 decays are enough", 0.005, nullptr, Verdict::Finished, false, 5.0},
        {"the fit finds the trap finished where the peak's rate would doubt it", 0.0033, &finishedSlow,
         Verdict::Finished, true, 4.0},
        {"a fit without a trap near the peak: the peak's own rate", 0.0033, &unrelated, Verdict::MaybeUnfinished, false,
         3.3},
        {"a fast trap is finished either way", 0.5, &slow, Verdict::Finished, true, 500.0},
    };
    for (const Case &c : cases) {
        const FinishCheck check = checkTrapFinished(c.peakRate, 1000.0, c.fit);
        EXPECT_EQ(check.verdict, c.verdict) << c.what;
        EXPECT_EQ(check.fitted, c.fitted) << c.what;
        EXPECT_NEAR(check.decays, c.decays, 1e-9) << c.what;
    }
}

// Zero, negative and NaN rates are answered Finished without a fit.
TEST(TrapFinished, ARateThatIsNoPeakIsNotJudged) {
    for (const double rate : {0.0, -0.002, std::numeric_limits<double>::quiet_NaN()})
        EXPECT_EQ(checkTrapFinished(rate, 1000.0, nullptr).verdict, Verdict::Finished) << rate;
}

TEST(TrapFinished, TheNearestFittedTrapWithinAFactorOfThreeIsThePeaks) {
    // With rates 10, 1 and 0.1: 0.2 is twice 0.1 but five times below 1, so index 2; 2.9 is 2.9
    // times 1 but 3.45 below 10; 0.031 is 3.2 times below 0.1 and 40 is four times 10, both beyond
    // the factor.
    const TrapFitResult fit = fitOf({10.0, 1.0, 0.1});
    EXPECT_EQ(fittedTrapNear(fit, 0.8), std::optional<std::size_t>(1));
    EXPECT_EQ(fittedTrapNear(fit, 0.2), std::optional<std::size_t>(2));
    EXPECT_EQ(fittedTrapNear(fit, 2.9), std::optional<std::size_t>(1));
    EXPECT_EQ(fittedTrapNear(fit, 0.031), std::nullopt);
    EXPECT_EQ(fittedTrapNear(fit, 40.0), std::nullopt);
    EXPECT_EQ(fittedTrapNear(TrapFitResult{}, 1.0), std::nullopt);
}
