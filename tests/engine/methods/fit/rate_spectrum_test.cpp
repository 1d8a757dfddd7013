// The rate spectrum, and what it shares with the trap fit: the bins of long records and the
// noise estimate.
#include "engine/methods/fit/rate_spectrum.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numeric>

using namespace kest;

namespace {

// The same two traps at 0.1 and 10 s^-1 with densities 1e12 and 3e11, over the synthetic defaults;
// only the seed and the point density vary.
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
    // The grid reaches a decade beyond 1/t_end and 1/t_start.
    EXPECT_NEAR(spectrum.rate.front(), 1e-4, 1e-10);
    EXPECT_NEAR(spectrum.rate.back(), 1e4, 1e-6);
    ASSERT_GE(spectrum.peaks.size(), 2u);
    // The two largest peaks are the traps, the larger first.
    EXPECT_NEAR(spectrum.peaks[0].rate, 0.1, 0.005);
    EXPECT_NEAR(spectrum.peaks[0].density, 1e12, 0.03e12);
    EXPECT_NEAR(spectrum.peaks[1].rate, 10.0, 0.5);
    EXPECT_NEAR(spectrum.peaks[1].density, 3e11, 0.1e11);
    // The leakage is fitted beside the traps and must come within 5 % of 1e-13 A.
    EXPECT_NEAR(spectrum.leakage_A, 1e-13, 0.05e-13);
    for (const double g : spectrum.densityPerDecade)
        EXPECT_GE(g, 0.0);
    // The spectrum's current matches the record within its noise.
    const TransientPoints points = twoTraps();
    // Points 0, 20, ..., 180 are checked, each within 4 % of the recorded current.
    for (std::size_t k = 0; k < points.time.size(); k += 20)
        EXPECT_NEAR(spectrum.current(points.time[k]), points.current[k], 0.04 * points.current[k]) << k;
    EXPECT_GT(spectrum.lambda, 0.0);
    EXPECT_GT(spectrum.effectiveParameters, 2.0);
}

TEST(RateSpectrum, EstimatesTheNoiseOrKeepsTheGivenOne) {
    RateSpectrum spectrum;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(5), {}, spectrum));
    // With no noise given, the relative noise is estimated from the record, here within 0.002 of
    // 0.01.
    EXPECT_NEAR(spectrum.noise.relative, 0.01, 0.002);
    EXPECT_EQ(spectrum.noise.floor_A, 0.0);  // purely relative noise earns no floor

    RateSpectrumOptions given;
    given.relativeNoise = 0.02;
    given.noiseFloor_A = 1e-15;
    ASSERT_TRUE(computeRateSpectrum(twoTraps(5), given, spectrum));
    // Given noise is kept exactly, not re-estimated.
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
    // Two draws per point: one for 0.5 % relative noise and one for 2 fA of additive noise. The
    // 1e-14 offset acts as a leakage, since the synthetic shape sets it to 0.
    for (double &current : points.current)
        current = current * (1.0 + 0.005 * gauss.next()) + 2e-15 * gauss.next() + 1e-14;
    RateSpectrum spectrum;
    ASSERT_TRUE(computeRateSpectrum(points, {}, spectrum));
    // The floor must fall within a factor of two of 2e-15 A.
    EXPECT_GT(spectrum.noise.floor_A, 1e-15);
    EXPECT_LT(spectrum.noise.floor_A, 4e-15);
    EXPECT_NEAR(spectrum.noise.relative, 0.005, 0.0015);
}

TEST(RateSpectrum, RefusesBadOptionsAndHonoursCancel) {
    RateSpectrum spectrum;
    RateSpectrumOptions options;
    options.ratesPerDecade = 0;
    EXPECT_FALSE(computeRateSpectrum(twoTraps(), options, spectrum));
    // The reset makes the next refusal come from the negative penalty alone.
    options = {};
    options.lambda = -1.0;
    EXPECT_FALSE(computeRateSpectrum(twoTraps(), options, spectrum));

    Progress progress;
    progress.cancelRequested = true;
    // A requested cancel yields a false Status flagged as cancelled, unlike the refusals above.
    const Status cancelled = computeRateSpectrum(twoTraps(), {}, spectrum, &progress);
    EXPECT_FALSE(cancelled);
    EXPECT_TRUE(cancelled.cancelled);
}

TEST(RateSpectrum, HeavierPenaltySmoothsTheSpectrum) {
    // Roughness: the summed squared second differences, relative to the peak.
    auto roughness = [](const RateSpectrum &s) {
        double sum = 0.0;
        // Second differences over interior points: 0, 1, 0 gives -2. Dividing by the squared peak
        // makes the sum independent of the density's scale.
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
    EXPECT_EQ(a.lambda, 1e-5);
    // Ten thousand times the penalty must cut roughness more than tenfold and lower the effective
    // parameter count.
    EXPECT_LT(roughness(b), 0.1 * roughness(a));
    EXPECT_LT(b.effectiveParameters, a.effectiveParameters);
}

TEST(TransientBins, KeepShortRecordsAndSummariseLongOnes) {
    const TransientPoints shortRecord = twoTraps();
    const TransientBins same = binTransientPoints(shortRecord);
    // The 181 points of the short record pass through with times and currents compared exactly.
    EXPECT_EQ(same.time, shortRecord.time);
    EXPECT_EQ(same.current, shortRecord.current);
    EXPECT_EQ(same.points, 181u);

    // 3001 points per decade over less than a decade: point k lies in bin floor(50 k / 3001),
    // never on a border.
    SyntheticTransient shape;
    shape.traps = {{3.0, 1e12}, {40.0, 1e11}};
    shape.start_s = 0.01;
    shape.end_s = 0.08;
    shape.pointsPerDecade = 3001;
    // 0.01 to 0.08 s is log10(8), about 0.9 decade, so roughly 2700 points in about 46 bins at
    // floor(50 k / 3001).
    TransientPoints longRecord = makeSyntheticTransient(shape);
    // Point 100 gets no weight and drops from the count, hence n - 1; point 101 counts two and a
    // half times in the means.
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

    // Every 37th bin is rebuilt from its points: the weight is the sum, and time and current are
    // the weighted means.
    for (std::size_t b = 0; b < bins.time.size(); b += 37) {
        double weight = 0.0, time = 0.0, current = 0.0;
        for (std::size_t k = 0; k < n; ++k)
            if (binOf(k) == b) {
                weight += longRecord.weight[k];
                time += longRecord.weight[k] * longRecord.time[k];
                current += longRecord.weight[k] * longRecord.current[k];
            }
        EXPECT_NEAR(bins.weight[b], weight, 1e-9) << b;
        EXPECT_NEAR(bins.time[b], time / weight, 1e-12 * bins.time[b]) << b;
        EXPECT_NEAR(bins.current[b], current / weight, 1e-12 * bins.current[b]) << b;
        // The bin's mean decay is the mean over its points, up to rates at which the decay
        // runs its course within the bin.
        for (const double rate : {0.3 / time * weight, 3.0 / time * weight, 10.0 / time * weight}) {
            // time / weight is the bin's mean time, so rate times mean time is 0.3, 3 or 10.
            double decay = 0.0;
            for (std::size_t k = 0; k < n; ++k)
                if (binOf(k) == b)
                    decay += longRecord.weight[k] * rate * std::exp(-rate * longRecord.time[k]);
            decay /= weight;
            EXPECT_NEAR(meanDecay(bins, b, rate), decay, 1e-6 * decay) << "bin " << b << " rate " << rate;
        }
    }

    // 2000 points within 2 % of a second would make one bin: they stay points.
    shape.start_s = 1.0;
    shape.end_s = 1.02;
    shape.pointsPerDecade = 233000;
    const TransientPoints crowded = makeSyntheticTransient(shape);
    ASSERT_GT(crowded.time.size(), kMaximumUnbinnedPoints);
    // Times are compared exactly, so no point may be merged or moved.
    EXPECT_EQ(binTransientPoints(crowded).time, crowded.time);
}

TEST(RateSpectrum, LongRecordGivesTheSameTraps) {
    RateSpectrum spectrum;
    // At 3000 points a decade the record is binned and must still place both traps, within tighter
    // tolerances.
    ASSERT_TRUE(computeRateSpectrum(twoTraps(3, 3000), {}, spectrum));
    ASSERT_GE(spectrum.peaks.size(), 2u);
    EXPECT_NEAR(spectrum.peaks[0].rate, 0.1, 0.003);
    EXPECT_NEAR(spectrum.peaks[1].rate, 10.0, 0.3);
    EXPECT_NEAR(spectrum.peaks[0].density, 1e12, 0.02e12);
    EXPECT_NEAR(spectrum.peaks[1].density, 3e11, 0.06e11);
}

}  // namespace
