// The trap fit on synthetic transients of known traps: what it finds, how sure it says it
// is, what it warns about, what it refuses, and that it is a pure function of its input.
#include "engine/model/physics.h"
#include "engine/synthetic/synthetic_transient.h"
#include "engine/methods/fit/trap_fit.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

using namespace kest;

namespace {

TransientPoints record(std::vector<SyntheticTrap> traps, std::uint64_t seed, double noise = 0.01) {
    SyntheticTransient shape;
    shape.traps = std::move(traps);
    shape.seed = seed;
    shape.relativeNoise = noise;
    return makeSyntheticTransient(shape);
}

TrapFitResult fitted(const TransientPoints &points, const TrapFitOptions &options = {}) {
    TrapFitResult result;
    const Status status = fitTraps(points, options, result);
    EXPECT_TRUE(status) << status.message;
    return result;
}

bool hasWarning(const TrapFitResult &result, const std::string &part) {
    for (const std::string &w : result.warnings)
        if (w.find(part) != std::string::npos)
            return true;
    return false;
}

void expectTrap(const FittedTrap &trap, const SyntheticTrap &truth, const std::string &where) {
    EXPECT_NEAR(trap.rate, truth.rate, 0.03 * truth.rate) << where;
    EXPECT_NEAR(trap.density, truth.density, 0.05 * truth.density) << where;
    EXPECT_LT(trap.rateLow, trap.rate) << where;
    EXPECT_GT(trap.rateHigh, trap.rate) << where;
    EXPECT_LT(trap.densityLow, trap.density) << where;
    EXPECT_GT(trap.densityHigh, trap.density) << where;
}

TEST(TrapFit, FindsOneTrapAcrossTheRecordedDecades) {
    // qa turns an areal density into a charge, so a trap of density 2e12 should leave a fitted
    // charge of qa * 2e12.
    const double qa = kElementaryCharge_C * kAreaFactor_cm2PerMm2;
    // Four decades of rate, chosen so that each trap empties somewhere inside the default record
    // of 1e-3 s to 1e3 s.
    for (const double rate : {0.01, 0.3, 10.0, 100.0}) {
        const SyntheticTrap truth{rate, 2e12};
        const TrapFitResult result = fitted(record({truth}, 11));
        const std::string where = "e = " + std::to_string(rate);
        ASSERT_EQ(result.traps.size(), 1u) << where;
        expectTrap(result.traps[0], truth, where);
        // 1e-13 A is the generator's default leakage; only KeepsTheLeakageNonNegative sets it to
        // zero.
        EXPECT_NEAR(result.leakage_A, 1e-13, 0.1e-13) << where;
        EXPECT_LE(result.leakageLow_A, result.leakage_A);
        EXPECT_GE(result.leakageHigh_A, result.leakage_A);
        EXPECT_NEAR(result.reducedChiSquare, 1.0, 0.3) << where;
        // 181 points less three free parameters: the trap's rate and density and the leakage.
        EXPECT_EQ(result.degreesOfFreedom, 181u - 3u);
        EXPECT_NEAR(result.noise.relative, 0.01, 0.0015) << where;
        EXPECT_NEAR(result.chargeFitted_C, qa * 2e12, 0.05 * qa * 2e12) << where;
        // The measured charge agrees within what 1 % noise leaves in the integral.
        EXPECT_NEAR(result.chargeMeasured_C, result.chargeFitted_C, 0.01 * result.chargeFitted_C) << where;
        // The criterion of one trap is the smallest.
        ASSERT_GE(result.criterion.size(), 2u);
        EXPECT_LT(result.criterion[0], result.criterion[1]) << where;
    }
}

TEST(TrapFit, SeparatesTwoTrapsFastestFirst) {
    struct Case {
        SyntheticTrap slow, fast;
    };
    // Each case lists the slow trap first; the fit must return them in the opposite order.
    const Case cases[] = {
        {{0.2, 1e12}, {2.0, 1e11}},   // a decade apart, the fast one small
        {{0.2, 1e11}, {0.8, 1e12}},   // a factor 4 apart, the slow one small
        {{0.05, 5e11}, {0.2, 5e11}},  // a factor 4 apart, equal
    };
    for (const Case &c : cases) {
        // Every case uses seed 21, so only the traps differ between cases.
        const TrapFitResult result = fitted(record({c.slow, c.fast}, 21));
        const std::string where = "rates " + std::to_string(c.slow.rate) + ", " + std::to_string(c.fast.rate);
        ASSERT_EQ(result.traps.size(), 2u) << where;
        // traps[0] is the fast trap: the result orders traps by falling rate.
        expectTrap(result.traps[0], c.fast, where + " fast");
        expectTrap(result.traps[1], c.slow, where + " slow");
        EXPECT_TRUE(result.warnings.empty()) << where << ": " << result.warnings.front();
    }
}

TEST(TrapFit, IntervalsFollowTheLevelAndCoverTheTruth) {
    const SyntheticTrap truth{1.5, 1e12};
    TrapFitOptions options;
    int covered = 0;
    // Twenty seeds give 40 intervals, two per fit, to count against the stated level.
    for (std::uint64_t seed = 1; seed <= 20; ++seed) {
        const TrapFitResult result = fitted(record({truth}, seed), options);
        ASSERT_EQ(result.traps.size(), 1u);
        const FittedTrap &t = result.traps[0];
        // Each comparison adds 1 when the interval holds the true value.
        covered += t.rateLow <= truth.rate && truth.rate <= t.rateHigh;
        covered += t.densityLow <= truth.density && truth.density <= t.densityHigh;
        // Asymmetric in e and N, symmetric in their logarithms.
        EXPECT_NEAR(std::log(t.rateHigh / t.rate), std::log(t.rate / t.rateLow), 1e-9);
    }
    EXPECT_GE(covered, 36);  // of 40; at 95 % fewer than 36 happens once in a hundred runs

    // One standard deviation is about half the width of 95 %.
    options.level = 0.6826894921370859;
    const TrapFitResult narrow = fitted(record({truth}, 1), options);
    // wide uses the default level, which the comments above take as 95 %. With the same seed, the
    // ratio of log half-widths should match the normal quantile ratio, 1.96 against 1.00, within
    // the 0.02 allowed around 1.97.
    const TrapFitResult wide = fitted(record({truth}, 1));
    EXPECT_NEAR(std::log(wide.traps[0].rateHigh / wide.traps[0].rate) /
                    std::log(narrow.traps[0].rateHigh / narrow.traps[0].rate),
                1.97, 0.02);
    // The result echoes the level it was computed at.
    EXPECT_EQ(narrow.level, options.level);
}

TEST(TrapFit, HonoursAGivenNumberOfTrapsAndStartingRates) {
    // A slow trap and a ten times faster, smaller one, fitted below with the count fixed.
    const TransientPoints points = record({{0.2, 1e12}, {2.0, 1e11}}, 5);
    TrapFitOptions options;
    options.traps = 1;
    const TrapFitResult one = fitted(points, options);
    ASSERT_EQ(one.traps.size(), 1u);
    // One trap cannot describe two: the residuals say so, and the fit is far off the noise.
    EXPECT_TRUE(hasWarning(one, "The residuals have structure"));
    EXPECT_GT(one.reducedChiSquare, 10.0);
    // With the count fixed, only that one model is tried, so criterion has a single entry.
    EXPECT_EQ(one.criterion.size(), 1u);

    options.traps = 3;
    // One starting rate per requested trap; the third, 20, lies above both true rates.
    options.startRates = {0.2, 2.0, 20.0};
    const TrapFitResult three = fitted(points, options);
    // The third has nothing to fit and may end at an edge of the record, reported apart.
    EXPECT_EQ(three.traps.size() + three.edges.size(), 3u);
    EXPECT_GE(three.traps.size(), 2u);
    EXPECT_EQ(three.criterion.size(), 3u);
}

TEST(TrapFit, WarnsAboutTrapsTheRecordDoesNotCover) {
    // e t_end = 1: still emitting at the end.
    const TrapFitResult slow = fitted(record({{1e-3, 1e12}}, 3));
    ASSERT_EQ(slow.traps.size(), 1u);
    EXPECT_TRUE(hasWarning(slow, "has not finished emitting by the end of the record"));
    EXPECT_FALSE(hasWarning(slow, "already decaying"));
    // The tolerances are wider than expectTrap's (10 % and 15 %) because the tail of the emission
    // is missing.
    EXPECT_NEAR(slow.traps[0].rate, 1e-3, 0.1e-3);
    EXPECT_NEAR(slow.traps[0].density, 1e12, 0.15e12);

    // e t_start = 0.5: decaying from the first point on.
    const TrapFitResult fast = fitted(record({{500.0, 1e12}}, 3));
    ASSERT_EQ(fast.traps.size(), 1u);
    EXPECT_TRUE(hasWarning(fast, "was already decaying at the first point"));
    EXPECT_FALSE(hasWarning(fast, "has not finished"));

    // e = 1 decays well inside the record, so neither warning, nor any other, should appear.
    const TrapFitResult clean = fitted(record({{1.0, 1e12}}, 3));
    EXPECT_TRUE(clean.warnings.empty()) << clean.warnings.front();
}

TEST(TrapFit, FindsNoTrapInLeakageAloneOrWarnsAboutOneItMustHold) {
    for (const std::uint64_t seed : {12u, 13u}) {
        // With the number free: a success without traps, which says so.
        const TrapFitResult none = fitted(record({}, seed));
        EXPECT_TRUE(none.traps.empty()) << seed;
        // rfind from position 0 returns 0 only when the message starts with the phrase.
        EXPECT_EQ(none.noTrapFound.rfind("No trap found", 0), 0u) << none.noTrapFound;
        // The leakage tolerance is 1 %, not 10 %: with no trap, the whole record measures the
        // leakage.
        EXPECT_NEAR(none.leakage_A, 1e-13, 0.01e-13);
        EXPECT_NEAR(none.reducedChiSquare, 1.0, 0.3);

        // One trap asked for: fitted noise, either apart from the traps at an edge of the
        // record, or a trap that the warnings doubt one way or the other.
        TrapFitOptions one;
        one.traps = 1;
        const TrapFitResult result = fitted(record({}, seed), one);
        ASSERT_EQ(result.traps.size() + result.edges.size(), 1u);
        EXPECT_TRUE(result.noTrapFound.empty());
        // Any one of three outcomes passes: an edge, a trap flagged as unresolved, or a trap whose
        // intervals failed.
        EXPECT_TRUE(result.edges.size() == 1 || hasWarning(result, "is not resolved by the record") ||
                    hasWarning(result, "The confidence intervals could not be computed"))
            << seed;
        EXPECT_NEAR(result.leakage_A, 1e-13, 0.01e-13);
    }
}

TEST(TrapFit, WarnsWhenTheTrapCountReachesItsLimit) {
    // One point a decade, seven in all: too few for more than two traps.
    TransientPoints points = record({{0.03, 1e12}, {3.0, 1e12}}, 8);
    // Keeping only every 30th point leaves k = 0, 30, ..., 180: seven points. Three traps need
    // seven parameters and, as the refusal test shows, eight points, so two is the most the fit
    // can try.
    for (std::size_t k = 0; k < points.weight.size(); ++k)
        if (k % 30 != 0)
            points.weight[k] = 0.0;
    const TrapFitResult result = fitted(points);
    EXPECT_EQ(result.traps.size(), 2u);
    EXPECT_TRUE(hasWarning(result, "reached its upper limit of 2 (as many as the points allow)"));
}

TEST(TrapFit, LeavesOutPointsOfWeightZero) {
    TransientPoints points = record({{1.0, 1e12}}, 4);
    const TrapFitResult clean = fitted(points);
    // The spike is fifty times the true current, large enough to wreck the fit if the point were
    // used.
    points.current[60] *= 50.0;  // a spike
    points.weight[60] = 0.0;
    const TrapFitResult result = fitted(points);
    ASSERT_EQ(result.traps.size(), 1u);
    // All other points are unchanged, so the rate must match the clean fit to 0.2 %.
    EXPECT_NEAR(result.traps[0].rate, clean.traps[0].rate, 0.002 * clean.traps[0].rate);
    ASSERT_EQ(result.residuals.size(), points.time.size());
    ASSERT_EQ(result.model.size(), points.time.size());
    // A point left out has no residual, but the model is still evaluated there and equals
    // result.current at its time.
    EXPECT_TRUE(std::isnan(result.residuals[60]));
    EXPECT_FALSE(std::isnan(result.residuals[59]));
    EXPECT_DOUBLE_EQ(result.model[60], result.current(points.time[60]));
    // 180 weighted points less three parameters.
    EXPECT_EQ(result.degreesOfFreedom, 180u - 3u);
    // A larger weight pulls the fit towards the point.
    points.weight[60] = 1.0;
    // A point 5 % above the clean model; with weight 50 it must pull the model there up by more
    // than 0.2 % compared with weight 1.
    points.current[60] = clean.model[60] * 1.05;
    const TrapFitResult plain = fitted(points);
    points.weight[60] = 50.0;
    const TrapFitResult heavy = fitted(points);
    EXPECT_GT(heavy.model[60] - plain.model[60], 0.002 * plain.model[60]);
}

TEST(TrapFit, RefusesWhatItCannotFit) {
    const TransientPoints good = record({{1.0, 1e12}}, 1);
    struct Case {
        const char *name;
        TrapFitOptions options;
        TransientPoints points;
        const char *message;
    };
    TransientPoints negative = good;
    negative.current[10] = -1e-12;
    TransientPoints tiny = good;
    // Seven points, one fewer than the eight a three-trap fit needs.
    tiny.time.resize(7);
    tiny.current.resize(7);
    tiny.weight.resize(7);
    TrapFitOptions sevenTraps, badLevel, badStart, threeTraps;
    sevenTraps.traps = 7;
    badLevel.level = 1.0;
    badStart.startRates = {1.0, 0.0};
    threeTraps.traps = 3;
    // The messages are compared whole, so any change in their wording or number format breaks
    // these cases.
    const Case cases[] = {
        {"traps", sevenTraps, good, "The number of traps must lie between 1 and 6, or be 0 to choose it"},
        {"level", badLevel, good, "The confidence level must lie between 0 and 1"},
        {"start", badStart, good, "A starting rate is not positive"},
        {"current", {}, negative, "point 10 has the current -1E-12 A; every current of positive reliability in the analysed range must be a positive number"},
        {"points", threeTraps, tiny, "the analysed range (points 0 to 6) holds 7 points of positive reliability; at least 8 are needed"},
    };
    for (const Case &c : cases) {
        TrapFitResult result;
        // The sentinel 42 shows whether a refused fit wrote to its result.
        result.leakage_A = 42.0;
        const Status status = fitTraps(c.points, c.options, result);
        EXPECT_FALSE(status) << c.name;
        EXPECT_EQ(status.message, c.message) << c.name;
        EXPECT_EQ(result.leakage_A, 42.0) << c.name << ": a failure leaves the result alone";
    }
}

TEST(TrapFit, IsDeterministicAndRunsOnManyThreads) {
    // Two traps, so the threads also go through the model choice.
    const TransientPoints points = record({{0.3, 1e12}, {3.0, 3e11}}, 9);
    const TrapFitResult reference = fitted(points);
    std::vector<TrapFitResult> results(4);
    std::vector<std::thread> workers;
    for (TrapFitResult &r : results)
        workers.emplace_back([&points, &r] { fitTraps(points, {}, r); });
    for (std::thread &w : workers)
        w.join();
    for (const TrapFitResult &r : results) {
        ASSERT_EQ(r.traps.size(), reference.traps.size());
        for (std::size_t i = 0; i < r.traps.size(); ++i) {
            // Exact equality, not EXPECT_NEAR: the fit must give identical doubles on every
            // thread.
            EXPECT_EQ(r.traps[i].rate, reference.traps[i].rate);
            EXPECT_EQ(r.traps[i].densityHigh, reference.traps[i].densityHigh);
        }
        EXPECT_EQ(r.residuals, reference.residuals);
        EXPECT_EQ(r.spectrum.densityPerDecade, reference.spectrum.densityPerDecade);
    }
}

TEST(TrapFit, ReportsProgressAndStopsWhenCancelled) {
    const TransientPoints points = record({{1.0, 1e12}}, 2);
    Progress progress;
    TrapFitResult result;
    ASSERT_TRUE(fitTraps(points, {}, result, &progress));
    // total is set during the fit, and done must reach it by the end.
    EXPECT_GT(progress.total.load(), 0);
    EXPECT_EQ(progress.done.load(), progress.total.load());

    Progress cancelled;
    // Cancellation is requested before the call, so the fit stops with status.cancelled and fills
    // in no traps.
    cancelled.cancelRequested = true;
    TrapFitResult untouched;
    const Status status = fitTraps(points, {}, untouched, &cancelled);
    EXPECT_TRUE(status.cancelled);
    EXPECT_TRUE(untouched.traps.empty());
}

TEST(TrapFit, LongRecordsAgreeWithShortOnes) {
    SyntheticTransient shape;
    shape.traps = {{0.05, 1e12}, {2.0, 3e11}};
    shape.seed = 17;
    // 3000 points per decade is 100 times the default 30.
    shape.pointsPerDecade = 3000;
    const TransientPoints points = makeSyntheticTransient(shape);
    const TrapFitResult result = fitted(points);
    ASSERT_EQ(result.traps.size(), 2u);
    // 100 times the points: ten times the precision.
    EXPECT_NEAR(result.traps[0].rate, 2.0, 0.005 * 2.0);
    EXPECT_NEAR(result.traps[1].rate, 0.05, 0.003 * 0.05);
    EXPECT_NEAR(result.traps[0].density, 3e11, 0.005 * 3e11);
    EXPECT_NEAR(result.traps[1].density, 1e12, 0.003 * 1e12);
    // The density interval of the strong slow trap must lie within 1 % of the truth.
    EXPECT_GT(result.traps[1].densityLow, 0.99 * 1e12);
    EXPECT_LT(result.traps[1].densityHigh, 1.01 * 1e12);
    EXPECT_NEAR(result.reducedChiSquare, 1.0, 0.2);
    EXPECT_EQ(result.residuals.size(), points.time.size());
}

TEST(TrapFit, KeepsTheLeakageNonNegative) {
    SyntheticTransient shape;
    shape.traps = {{0.02, 1e12}};
    // With no true leakage, an unconstrained fit could go negative; the test asks for leakage and
    // its lower bound to stay at or above zero.
    shape.leakage_A = 0.0;
    shape.seed = 6;
    const TrapFitResult result = fitted(makeSyntheticTransient(shape));
    ASSERT_EQ(result.traps.size(), 1u);
    EXPECT_GE(result.leakage_A, 0.0);
    EXPECT_GE(result.leakageLow_A, 0.0);
    // The leakage may only be a leftover, under 1e-15 A.
    EXPECT_LT(result.leakage_A, 1e-15);
    expectTrap(result.traps[0], shape.traps[0], "no leakage");
}

TEST(TrapFit, IgnoresAPeakRateThatFitsNoise) {
    // 5 % noise: the fit must not turn the noise into a second trap.
    int extra = 0;
    for (std::uint64_t seed = 1; seed <= 10; ++seed)
        extra += fitted(record({{0.5, 1e12}}, 100 + seed, 0.05)).traps.size() != 1;
    EXPECT_EQ(extra, 0);
}

}  // namespace

// Records at the edges of the numbers: each either fits, with finite traps, or is refused with
// a message; none ends the process or runs without end, and nothing reaches stderr.
TEST(TrapFit, SurvivesRecordsAtTheEdgesOfTheNumbers) {
    const TransientPoints good = record({{1.0, 1e12}}, 3);
    // Copies good and applies one change to the copy, so each case alters a single aspect of the
    // same record.
    const auto changed = [&](auto change) {
        TransientPoints p = good;
        change(p);
        return p;
    };
    struct Case {
        const char *name;
        TransientPoints points;
        const char *refusal;  // nullptr: it fits, with the trap of `good`
    };
    const Case cases[] = {
        {"currents near 1e-300 A", changed([](TransientPoints &p) { for (double &i : p.current) i *= 1e-289; }),
         nullptr},
        {"denormal currents", changed([](TransientPoints &p) { for (double &i : p.current) i *= 1e-310; }), nullptr},
        {"reliabilities near 1e-300", changed([](TransientPoints &p) { for (double &w : p.weight) w = 1e-300; }),
         nullptr},
        {"one reliability of 1e-315", changed([](TransientPoints &p) { p.weight[40] = 1e-315; }), nullptr},
        {"every reliability 1e-315", changed([](TransientPoints &p) { for (double &w : p.weight) w = 1e-315; }),
         nullptr},
        {"two times 1e-5 s apart near 171 s", changed([](TransientPoints &p) {
             std::size_t j = 0;
             // Finds the last point before 171 s; the default record runs to 1e3 s, so the loop
             // stops inside the vector.
             while (p.time[j + 1] < 171.0)
                 ++j;
             p.time[j] = 171.0 - 1e-5;
             p.time[j + 1] = 171.0;
         }),
         nullptr},
        {"two times 1e-7 s apart", changed([](TransientPoints &p) { p.time[50] = p.time[49] + 1e-7; }), nullptr},
        {"times over 50 decades", changed([](TransientPoints &p) {
             // Point k sits at 10^(-25 + 50 k / 180): 181 points from 1e-25 s to 1e25 s, all
             // within the accepted 1e-30 s to 1e30 s.
             for (std::size_t k = 0; k < p.time.size(); ++k)
                 p.time[k] = std::pow(10.0, -25.0 + 50.0 * static_cast<double>(k) / 180.0);
         }),
         nullptr},
        {"times over 100 decades", changed([](TransientPoints &p) {
             // The times run from 1e-20 s to 1e80 s; the expected message names the last point, at
             // 1e80 s.
             for (std::size_t k = 0; k < p.time.size(); ++k)
                 p.time[k] = std::pow(10.0, -20.0 + 100.0 * static_cast<double>(k) / 180.0);
         }),
         "point 180 has the time 1E80 s; the fit takes times from 1E-30 s to 1E30 s"},
        {"times over 200 decades", changed([](TransientPoints &p) {
             // The first point, at 1e-100 s, lies below the accepted range, so the message is
             // matched only up to the range.
             for (std::size_t k = 0; k < p.time.size(); ++k)
                 p.time[k] = std::pow(10.0, -100.0 + 200.0 * static_cast<double>(k) / 180.0);
         }),
         "has the time 1E-100 s; the fit takes times from"},
        {"no point of positive reliability", changed([](TransientPoints &p) { for (double &w : p.weight) w = 0.0; }),
         "holds 0 points of positive reliability"},
        {"only points at t = 0 weighted", changed([](TransientPoints &p) {
             // Only points 0 to 2 keep weight, and point 0 is moved to t = 0.
             for (std::size_t k = 0; k < p.time.size(); ++k)
                 p.weight[k] = k < 3 ? 1.0 : 0.0;
             p.time[0] = 0.0;
         }),
         "points of positive reliability"},
    };
    // Everything the fits write to stderr is captured, so the final check can require that nothing
    // was written.
    testing::internal::CaptureStderr();
    for (const Case &c : cases) {
        TrapFitResult result;
        const Status status = fitTraps(c.points, {}, result);
        if (c.refusal != nullptr) {
            EXPECT_FALSE(status) << c.name;
            EXPECT_NE(status.message.find(c.refusal), std::string::npos) << c.name << ": " << status.message;
            continue;
        }
        ASSERT_TRUE(status) << c.name << ": " << status.message;
        // Six is the largest trap count the options accept.
        EXPECT_LE(result.traps.size(), 6u) << c.name;
        for (const FittedTrap &t : result.traps)
            EXPECT_TRUE(std::isfinite(t.rate) && t.rate > 0.0 && std::isfinite(t.density)) << c.name;
        EXPECT_TRUE(std::isfinite(result.leakage_A)) << c.name;
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

// The noise estimate on every sampling: a correct model leaves a reduced chi-square near 1
// and the relative noise is found. A coarse linear-time record once gave 0.003: its noise
// taken 18 times too high.
TEST(TrapFit, EstimatesTheNoiseHonestlyOnEverySampling) {
    struct Case {
        const char *name;
        double start, end;
        // count points spread between start and end, in equal steps of time if linear, otherwise
        // of log time.
        std::size_t count;
        bool linear;
    };
    const Case cases[] = {
        {"log-spaced", 1e-3, 1e3, 181, false},
        {"linear time", 0.05, 10.0, 400, true},
        {"coarse, 100 points over two decades", 0.01, 1.0, 100, false},
        {"coarse linear time", 0.05, 5.0, 100, true},
        {"dense", 1e-3, 1e3, 6001, false},
    };
    SyntheticTransient shape;
    shape.traps = {{2.0, 1e12}};
    for (const Case &c : cases) {
        double chiSquare = 0.0, relative = 0.0;
        // Averaging over five seeds narrows the spread of both estimates, so the tolerances can be
        // tighter.
        const int repeats = 5;
        for (int seed = 0; seed < repeats; ++seed) {
            NormalGenerator gauss(100u + static_cast<std::uint64_t>(seed));
            TransientPoints points;
            // Built by hand, the record needs its area set; the generator's record is not used
            // here.
            points.area_mm2 = 1.0;
            for (std::size_t k = 0; k < c.count; ++k) {
                // f runs from 0 to 1; the division needs count of at least 2.
                const double f = static_cast<double>(k) / static_cast<double>(c.count - 1);
                // Geometric interpolation for log spacing: for 1e-3 to 1e3 s, f = 0.5 gives 1 s.
                const double t = c.linear ? c.start + f * (c.end - c.start) : c.start * std::pow(c.end / c.start, f);
                points.time.push_back(t);
                // The relative noise is 1 %: gauss.next() scaled by 0.01 around the exact current.
                points.current.push_back(syntheticCurrent(shape, t) * (1.0 + 0.01 * gauss.next()));
                points.weight.push_back(1.0);
            }
            TrapFitOptions one;
            // The count is fixed at one, so only the noise estimate is tested, not the model
            // choice.
            one.traps = 1;
            const TrapFitResult result = fitted(points, one);
            chiSquare += result.reducedChiSquare / repeats;
            relative += result.noise.relative / repeats;
        }
        EXPECT_NEAR(chiSquare, 1.0, 0.25) << c.name;
        // The estimated relative noise must average 0.01 within 25 %.
        EXPECT_NEAR(relative, 0.01, 0.0025) << c.name;
    }
}
