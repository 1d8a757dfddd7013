// The rate spectrum, and what it shares with the trap fit: the bins of long records and the
// noise estimate.
#include "engine/methods/fit/rate_distribution.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <span>

using namespace kest;

namespace {

// Two traps at rates 0.1 and 10 s^-1 with densities 1e12 and 3e11, as the peak checks expect, over
// the synthetic defaults for time span, noise and leakage; only the seed and the point density
// vary.
TransientPoints twoTraps(std::uint64_t seed = 1, int pointsPerDecade = 30) {
    SyntheticTransient shape;
    shape.traps = {{0.1, 1e12}, {10.0, 3e11}};
    shape.seed = seed;
    shape.pointsPerDecade = pointsPerDecade;
    return makeSyntheticTransient(shape);
}

TEST(RateSpectrum, PeaksAtTheTraps) {
    RateSpectrum spectrum;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(), {}, spectrum));
    // The grid holds the rates the record covers, 1/t_end to 1/t_start, 20 a decade.
    EXPECT_NEAR(spectrum.rate.front(), 1e-3, 1e-12);
    EXPECT_NEAR(spectrum.rate.back(), 1e3, 1e-9);
    // Six decades at 20 rates each, plus the closing point: 6 x 20 + 1 = 121.
    EXPECT_EQ(spectrum.rate.size(), 6u * 20u + 1u);
    // With default options the covered range is the whole grid.
    EXPECT_EQ(spectrum.coveredLow, spectrum.rate.front());
    EXPECT_EQ(spectrum.coveredHigh, spectrum.rate.back());
    EXPECT_FALSE(spectrum.lambdaCurve.empty());
    ASSERT_GE(spectrum.peaks.size(), 2u);
    // The two largest peaks are the traps, the larger first.
    EXPECT_NEAR(spectrum.peaks[0].rate, 0.1, 0.005);
    EXPECT_NEAR(spectrum.peaks[0].density, 1e12, 0.03e12);
    EXPECT_NEAR(spectrum.peaks[1].rate, 10.0, 0.5);
    EXPECT_NEAR(spectrum.peaks[1].density, 3e11, 0.1e11);
    // The constant leakage is fitted beside the traps and must come within 5 % of 1e-13 A.
    EXPECT_NEAR(spectrum.leakage_A, 1e-13, 0.05e-13);
    for (const double g : spectrum.densityPerDecade)
        EXPECT_GE(g, 0.0);
    // The spectrum's current matches the record within its noise.
    const TransientPoints points = twoTraps();
    // Every 20th point, indices 0 to 180, is checked within 4 % of the recorded current.
    for (std::size_t k = 0; k < points.time.size(); k += 20)
        EXPECT_NEAR(spectrum.current(points.time[k]), points.current[k], 0.04 * points.current[k]) << k;
    EXPECT_GT(spectrum.lambda, 0.0);
    EXPECT_GT(spectrum.effectiveParameters, 2.0);
}

TEST(RateSpectrum, EstimatesTheNoiseOrKeepsTheGivenOne) {
    RateSpectrum spectrum;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(5), {}, spectrum));
    // With no noise given, the relative noise is estimated from the record itself.
    EXPECT_NEAR(spectrum.noise.relative, 0.01, 0.002);
    EXPECT_EQ(spectrum.noise.floor_A, 0.0);  // purely relative noise earns no floor

    RateSpectrumOptions given;
    given.relativeNoise = 0.02;
    given.noiseFloor_A = 1e-15;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(5), given, spectrum));
    // Given noise values come back exactly as set, not re-estimated.
    EXPECT_EQ(spectrum.noise.relative, 0.02);
    EXPECT_EQ(spectrum.noise.floor_A, 1e-15);
}

TEST(RateSpectrum, FindsTheFloorOfAdditiveNoise) {
    // A decay down to nothing, measured with 0.5 % relative noise over a floor of 2 fA.
    SyntheticTransient shape;
    shape.traps = {{1.0, 1e12}};
    shape.leakage_A = 0.0;
    shape.relativeNoise = 0.0;
    shape.end_s = 20.0;
    TransientPoints points = makeSyntheticTransient(shape);
    NormalGenerator gauss(9);
    // Each point takes two draws: one scales the current by 0.5 % noise, the other adds 2 fA. The
    // 1e-14 added on top acts as a constant leakage, since the synthetic leakage is 0.
    for (double &current : points.current)
        current = current * (1.0 + 0.005 * gauss.next()) + 2e-15 * gauss.next() + 1e-14;
    RateSpectrum spectrum;
    ASSERT_TRUE(computeRateSpectrum(points, {}, spectrum));
    // The floor must fall within a factor of two of 2e-15 A, and the relative part within 30 % of
    // 0.005.
    EXPECT_GT(spectrum.noise.floor_A, 1e-15);
    EXPECT_LT(spectrum.noise.floor_A, 4e-15);
    EXPECT_NEAR(spectrum.noise.relative, 0.005, 0.0015);
}

TEST(RateSpectrum, RefusesBadOptionsAndHonoursCancel) {
    RateSpectrum spectrum;
    RateSpectrumOptions options;
    // A zero grid density is refused; the reset before the next case keeps each refusal down to
    // one bad option.
    options.ratesPerDecade = 0;
    EXPECT_FALSE(computeRateSpectrum(twoTraps(), options, spectrum));
    options = {};
    options.lambda = -1.0;
    EXPECT_FALSE(computeRateSpectrum(twoTraps(), options, spectrum));

    Progress progress;
    progress.cancelRequested = true;
    // Cancellation returns a false Status with cancelled set, which tells it apart from the
    // refusals above.
    const Status cancelled = computeRateSpectrum(twoTraps(), {}, spectrum, &progress);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.cancelled);
}

TEST(RateSpectrum, TakesItsGridAndPenaltyFromTheOptions) {
    struct Case {
        const char *name;
        RateSpectrumOptions options;
        double front, back;
        std::size_t size;
        int warned;  // 1 or 0: whether the spectrum warns; -1: either
    };
    // with starts from default options and applies one change, so each case differs from the
    // defaults only in the fields it names.
    const auto with = [](auto change) {
        RateSpectrumOptions o;
        change(o);
        return o;
    };
    // Sizes: 5 a decade over 6 decades is 31. 0.01 to 100 is 4 decades, 81. The cut range runs
    // 1e-3 to 100, 5 decades, 101. Beyond coverage reaches a decade further each way, 8 decades,
    // 161.
    const Case cases[] = {
        {"density", with([](RateSpectrumOptions &o) { o.ratesPerDecade = 5; }), 1e-3, 1e3, 31, 0},
        {"range inside", with([](RateSpectrumOptions &o) { o.rateLow = 0.01, o.rateHigh = 100.0; }), 0.01, 100.0, 81, 0},
        // Beyond the covered rates only with the flag; without it cut, and said so.
        {"range cut", with([](RateSpectrumOptions &o) { o.rateLow = 1e-5, o.rateHigh = 100.0; }), 1e-3, 100.0, 101, 1},
        {"beyond", with([](RateSpectrumOptions &o) { o.beyondCoverage = true; }), 1e-4, 1e4, 161, -1},
    };
    for (const Case &c : cases) {
        RateSpectrum spectrum;
        ASSERT_TRUE(computeRateSpectrum(twoTraps(), c.options, spectrum)) << c.name;
        EXPECT_NEAR(spectrum.rate.front(), c.front, 1e-9 * c.front) << c.name;
        EXPECT_NEAR(spectrum.rate.back(), c.back, 1e-9 * c.back) << c.name;
        EXPECT_EQ(spectrum.rate.size(), c.size) << c.name;
        // The beyond case is marked -1, so whether it warns is not checked.
        if (c.warned >= 0) {
            EXPECT_EQ(!spectrum.warnings.empty(), c.warned == 1) << c.name;
        }
        // covers(0) must hold only when the grid's first rate is at or above 1e-3, so it is false
        // here just for the beyond case.
        EXPECT_EQ(spectrum.covers(0), c.front >= 1e-3) << c.name;
    }

    // The L-curve corner picks a penalty from the same sweep as GCV.
    RateSpectrumOptions corner;
    corner.choice = LambdaChoice::LCurve;
    RateSpectrum gcv, lcurve;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(), {}, gcv));
    ASSERT_TRUE(computeRateSpectrum(twoTraps(), corner, lcurve));
    EXPECT_EQ(lcurve.choice, LambdaChoice::LCurve);
    // Both choices sweep the same number of penalties.
    ASSERT_EQ(gcv.lambdaCurve.size(), lcurve.lambdaCurve.size());
    // The chosen penalty must equal one of the swept values exactly, not lie between them.
    const auto inSweep = [](const RateSpectrum &s) {
        return std::any_of(s.lambdaCurve.begin(), s.lambdaCurve.end(),
                           [&](const LambdaPoint &p) { return p.lambda == s.lambda; });
    };
    EXPECT_TRUE(inSweep(gcv));
    EXPECT_TRUE(inSweep(lcurve));
    ASSERT_GE(lcurve.peaks.size(), 2u);
    // The two largest GCV peaks must carry a finite, positive spread smaller than the density
    // itself.
    for (const RatePeak &peak : std::span(gcv.peaks).first(2)) {
        EXPECT_TRUE(std::isfinite(peak.densitySd) && peak.densitySd > 0.0);
        EXPECT_LT(peak.densitySd, peak.density);
    }
}

TEST(RateSpectrum, HeavierPenaltySmoothsTheSpectrum) {
    // Roughness: the summed squared second differences, relative to the peak.
    auto roughness = [](const RateSpectrum &s) {
        double sum = 0.0;
        // Second differences over interior points: a density of 0, 1, 0 gives d = -2, a sum of 4
        // and a peak of 1, so a roughness of 4; dividing by the squared peak makes it independent
        // of scale.
        for (std::size_t k = 1; k + 1 < s.densityPerDecade.size(); ++k) {
            const double d = s.densityPerDecade[k - 1] - 2.0 * s.densityPerDecade[k] + s.densityPerDecade[k + 1];
            sum += d * d;
        }
        const double peak = *std::max_element(s.densityPerDecade.begin(), s.densityPerDecade.end());
        return sum / (peak * peak);
    };
    RateSpectrumOptions light, heavy;
    light.lambda = 1e-5;
    heavy.lambda = 1e-1;
    RateSpectrum a, b;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(), light, a));
    ASSERT_TRUE(computeRateSpectrum(twoTraps(), heavy, b));
    // A fixed penalty is used as given, not replaced by a chosen one.
    EXPECT_EQ(a.lambda, 1e-5);
    // A penalty 10^4 times heavier must cut roughness more than tenfold and leave fewer effective
    // parameters.
    EXPECT_LT(roughness(b), 0.1 * roughness(a));
    EXPECT_LT(b.effectiveParameters, a.effectiveParameters);
}

TEST(TransientBins, KeepShortRecordsAndSummariseLongOnes) {
    const TransientPoints shortRecord = twoTraps();
    // The 181 points of the short record (6 decades at 30, plus one) are kept unbinned, with times
    // equal and each point counted.
    const TransientBins same = binTransientPoints(shortRecord);
    EXPECT_EQ(same.time, shortRecord.time);
    // Currents in a unit of a power of two: exact.
    for (std::size_t k = 0; k < same.current.size(); ++k)
        EXPECT_EQ(same.current[k] * same.currentUnit_A, shortRecord.current[k]) << k;
    EXPECT_EQ(same.points, 181u);

    // 3001 points per decade over 4.7 decades: point k lies in bin floor(50 k / 3001), never
    // on a border.
    SyntheticTransient shape;
    shape.traps = {{3.0, 1e12}, {40.0, 1e11}};
    shape.start_s = 0.01;
    shape.end_s = 500.0;
    shape.pointsPerDecade = 3001;
    // 0.01 s to 500 s is log10(50000), about 4.7 decades, so roughly 14100 points.
    TransientPoints longRecord = makeSyntheticTransient(shape);
    // A zero weight drops point 100 from the count, hence n - 1 points; 2.5 at point 101 checks
    // that the means are weighted.
    longRecord.weight[100] = 0.0;
    longRecord.weight[101] = 2.5;
    const TransientBins bins = binTransientPoints(longRecord);
    const std::size_t n = longRecord.time.size();
    auto binOf = [](std::size_t k) { return k * kBinsPerDecade / 3001; };
    // Bins must run without a gap from 0 to the last point's bin.
    ASSERT_EQ(bins.time.size(), binOf(n - 1) + 1);
    EXPECT_EQ(bins.points, n - 1);
    EXPECT_DOUBLE_EQ(bins.firstTime, longRecord.time.front());
    EXPECT_DOUBLE_EQ(bins.lastTime, longRecord.time.back());

    // Every 37th bin is rebuilt from its points: the weight is the sum, in weightUnit, and time
    // and current are the weighted means.
    for (std::size_t b = 0; b < bins.time.size(); b += 37) {
        double weight = 0.0, time = 0.0, current = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            if (binOf(k) == b) {
                weight += longRecord.weight[k];
                time += longRecord.weight[k] * longRecord.time[k];
                current += longRecord.weight[k] * longRecord.current[k];
            }
        EXPECT_NEAR(bins.weight[b] * bins.weightUnit, weight, 1e-9) << b;
        EXPECT_NEAR(bins.time[b], time / weight, 1e-12 * bins.time[b]) << b;
        EXPECT_NEAR(bins.current[b] * bins.currentUnit_A, current / weight, 1e-12 * current / weight) << b;
        // The bin's mean decay is the mean over its points, up to rates at which the decay
        // runs its course within the bin.
        for (const double rate : {0.3 / time * weight, 3.0 / time * weight, 10.0 / time * weight}) {
            // time / weight is the bin's mean time, so these rates set rate times mean time to
            // 0.3, 3 and 10.
            double decay = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                if (binOf(k) == b)
                    decay += longRecord.weight[k] * rate * std::exp(-rate * longRecord.time[k]);
            decay /= weight;
            EXPECT_NEAR(meanDecay(bins, b, rate), decay, 1e-6 * decay) << "bin " << b << " rate " << rate;
        }
    }

    // 2000 points within 2 % of a second would make one bin of 1/50 decade: narrower ones keep
    // about kMinimumBins of them.
    shape.start_s = 1.0;
    shape.end_s = 1.02;
    shape.pointsPerDecade = 233000;
    const TransientPoints crowded = makeSyntheticTransient(shape);
    ASSERT_GT(crowded.time.size(), kMaximumUnbinnedPoints);
    const TransientBins narrow = binTransientPoints(crowded);
    // The narrow record keeps at least kMinimumBins bins and fewer than twice that, with every
    // point counted.
    EXPECT_GE(narrow.time.size(), kMinimumBins);
    EXPECT_LT(narrow.time.size(), 2 * kMinimumBins);
    EXPECT_EQ(narrow.points, crowded.time.size());
}

TEST(RateSpectrum, LongRecordGivesTheSameTraps) {
    RateSpectrum spectrum;
    // 3000 points a decade over the same span go through the bins and must place both traps within
    // tighter tolerances than the 30-a-decade record.
    ASSERT_TRUE(computeRateSpectrum(twoTraps(3, 3000), {}, spectrum));
    ASSERT_GE(spectrum.peaks.size(), 2u);
    EXPECT_NEAR(spectrum.peaks[0].rate, 0.1, 0.003);
    EXPECT_NEAR(spectrum.peaks[1].rate, 10.0, 0.3);
    EXPECT_NEAR(spectrum.peaks[0].density, 1e12, 0.02e12);
    EXPECT_NEAR(spectrum.peaks[1].density, 3e11, 0.06e11);
}

}  // namespace
