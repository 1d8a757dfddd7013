// Matching the traps of a temperature series into tracks and fitting each track: on files
// whose fit results are made here from known traps (1 % scatter in e_t, honest intervals),
// so that every case is exact about which trap appears where.
#include "engine/methods/series/temperature_series.h"
#include "engine/synthetic/synthetic_transient.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <vector>

using namespace kest;

namespace {

struct Trap {
    double energy_eV;
    double crossSection_cm2;
    double density_cm2 = 1e12;
    // The trap is seen in the files from `coldest` to `hottest` only (its rate leaves the
    // record's window beyond).
    double coldest_K = 0.0;
    double hottest_K = 1e9;
};

constexpr double kDeviation = 0.01;  // of ln e_t

// A fitted file at temperature T with the traps seen there, fastest first as the fit lists
// them, each rate scattered by the seeded generator.
SeriesFileResult fileAt(double temperature, const std::vector<Trap> &traps, NormalGenerator &gauss) {
    SeriesFileResult file;
    file.file = "T" + std::to_string(static_cast<int>(temperature)) + ".DIS0";
    file.temperature_K = temperature;
    file.fit.level = 0.95;
    file.fit.degreesOfFreedom = 175;
    const double halfWidth = studentHalfWidth(0.95, 175) * kDeviation;
    for (const Trap &trap : traps) {
        if (temperature < trap.coldest_K || temperature > trap.hottest_K)
            continue;
        FittedTrap fitted;
        fitted.rate =
            emissionRate(temperature, trap.energy_eV, trap.crossSection_cm2) * std::exp(kDeviation * gauss.next());
        fitted.rateLow = fitted.rate * std::exp(-halfWidth);
        fitted.rateHigh = fitted.rate * std::exp(halfWidth);
        fitted.density = trap.density_cm2;
        fitted.densityLow = 0.99 * trap.density_cm2;
        fitted.densityHigh = 1.01 * trap.density_cm2;
        file.fit.traps.push_back(fitted);
    }
    std::sort(file.fit.traps.begin(), file.fit.traps.end(),
              [](const FittedTrap &a, const FittedTrap &b) { return a.rate > b.rate; });
    return file;
}

std::vector<SeriesFileResult> seriesOf(const std::vector<double> &temperatures, const std::vector<Trap> &traps,
                                       std::uint64_t seed = 3) {
    NormalGenerator gauss(seed);
    std::vector<SeriesFileResult> files;
    for (const double t : temperatures)
        files.push_back(fileAt(t, traps, gauss));
    return files;
}

TemperatureSeries analysed(const std::vector<SeriesFileResult> &files, const SeriesOptions &options = {}) {
    TemperatureSeries series;
    const Status status = analyseSeries(files, options, series);
    EXPECT_TRUE(status) << status.message;
    return series;
}

// Each track holds the points of one true trap, with E_a and sigma recovered within their
// intervals; tracks listed as the traps are (fastest first).
void expectTracks(const TemperatureSeries &series, const std::vector<Trap> &traps,
                  const std::vector<std::size_t> &counts, const std::string &where) {
    ASSERT_EQ(series.tracks.size(), traps.size()) << where;
    for (std::size_t k = 0; k < traps.size(); ++k) {
        const SeriesTrack &track = series.tracks[k];
        EXPECT_EQ(track.number, static_cast<int>(k + 1)) << where;
        EXPECT_EQ(track.temperatures(), counts[k]) << where << ", track " << k + 1;
        for (const SeriesPoint &p : track.points) {
            const double truth = emissionRate(p.temperature_K, traps[k].energy_eV, traps[k].crossSection_cm2);
            EXPECT_NEAR(std::log(p.rate / truth), 0.0, 5 * kDeviation)
                << where << ", track " << k + 1 << " holds a point of another trap at " << p.temperature_K << " K";
            EXPECT_EQ(series.trackOf[p.file][p.trap], track.number) << where;
        }
        if (counts[k] < 3) {
            EXPECT_FALSE(track.fitted) << where;
            continue;
        }
        ASSERT_TRUE(track.fitted) << where << ", track " << k + 1 << ": " << track.notFitted;
        const ArrheniusFit &a = track.arrhenius;
        EXPECT_LE(a.activationEnergyLow_eV, traps[k].energy_eV) << where << ", track " << k + 1;
        EXPECT_GE(a.activationEnergyHigh_eV, traps[k].energy_eV) << where << ", track " << k + 1;
        EXPECT_LE(a.crossSectionLow_cm2, traps[k].crossSection_cm2) << where << ", track " << k + 1;
        EXPECT_GE(a.crossSectionHigh_cm2, traps[k].crossSection_cm2) << where << ", track " << k + 1;
        EXPECT_NEAR(track.meanDensity_cm2, traps[k].density_cm2, 1e-6 * traps[k].density_cm2);
    }
}

std::vector<double> evenly(double from, double to, int count) {
    std::vector<double> t;
    for (int i = 0; i < count; ++i)
        t.push_back(from + (to - from) * i / (count - 1));
    return t;
}

TEST(TemperatureSeries, FollowsEachTrapThroughTheArrheniusPlane) {
    struct Case {
        const char *what;
        std::vector<double> temperatures;
        std::vector<Trap> traps;  // fastest first at the middle temperature
        std::vector<std::size_t> counts;
    };
    const Case cases[] = {
        {"two traps a decade apart, 10 K steps", evenly(290, 340, 6), {{0.74, 1e-15}, {0.80, 1e-15}}, {6, 6}},
        // A decade apart, the traps move by more than that between two temperatures.
        {"25 K steps", evenly(290, 340, 3), {{0.74, 1e-15}, {0.80, 1e-15}}, {3, 3}},
        {"25 K steps, sigma far from the typical", evenly(290, 340, 3), {{0.64, 1e-17}, {0.70, 1e-17}}, {3, 3}},
        // Traps that leave the window: the fastest is gone at the hottest temperatures, the
        // slowest at the coldest, so the k-th trap of a file is not the k-th trap of another.
        {"traps at some temperatures only",
         evenly(280, 350, 8),
         {{0.45, 1e-15, 1e12, 0, 320}, {0.60, 1e-15}, {0.74, 1e-15}, {0.90, 1e-14, 1e12, 300, 1e9}},
         {5, 8, 8, 6}},
        // The deeper trap emits faster: their order in E_a is not their order in time.
        {"deeper trap faster", evenly(290, 340, 6), {{0.80, 1e-13}, {0.74, 1e-16}}, {6, 6}},
        {"a trap at one temperature", evenly(290, 340, 6), {{0.60, 1e-15, 1e12, 335, 345}, {0.74, 1e-15}}, {1, 6}},
    };
    for (const Case &c : cases)
        expectTracks(analysed(seriesOf(c.temperatures, c.traps)), c.traps, c.counts, c.what);
}

TEST(TemperatureSeries, GivesTheSameTracksWhateverTheOrderOfTheFiles) {
    const std::vector<Trap> traps = {{0.45, 1e-15, 1e12, 0, 320}, {0.60, 1e-15}, {0.74, 1e-15}};
    const std::vector<SeriesFileResult> files = seriesOf(evenly(280, 350, 8), traps);
    const TemperatureSeries reference = analysed(files);
    const std::size_t orders[][8] = {{7, 6, 5, 4, 3, 2, 1, 0}, {3, 0, 6, 1, 7, 2, 5, 4}};
    for (const auto &order : orders) {
        std::vector<SeriesFileResult> shuffled;
        for (const std::size_t f : order)
            shuffled.push_back(files[f]);
        const TemperatureSeries series = analysed(shuffled);
        ASSERT_EQ(series.tracks.size(), reference.tracks.size());
        for (std::size_t k = 0; k < series.tracks.size(); ++k) {
            EXPECT_EQ(series.tracks[k].arrhenius.activationEnergy_eV,
                      reference.tracks[k].arrhenius.activationEnergy_eV);
            EXPECT_EQ(series.tracks[k].temperatures(), reference.tracks[k].temperatures());
        }
        for (std::size_t i = 0; i < 8; ++i)
            EXPECT_EQ(series.trackOf[i], reference.trackOf[order[i]]);
    }
}

TEST(TemperatureSeries, LeavesOutFailedFilesAndKeepsAStrayTrapApart) {
    const std::vector<Trap> traps = {{0.74, 1e-15}, {0.80, 1e-15}};
    std::vector<SeriesFileResult> files = seriesOf(evenly(290, 340, 6), traps);
    // A file that failed keeps whatever its fit held; it must not count.
    files[2].status = Status::failure("Trap fit: too few points", files[2].file);
    // A trap of noise in one file, between the two.
    FittedTrap stray = files[4].fit.traps[0];
    stray.rate = std::sqrt(files[4].fit.traps[0].rate * files[4].fit.traps[1].rate);
    stray.rateLow = stray.rate / 3.0;
    stray.rateHigh = stray.rate * 3.0;
    files[4].fit.traps.insert(files[4].fit.traps.begin() + 1, stray);

    const TemperatureSeries series = analysed(files);
    EXPECT_EQ(series.filesUsed, 5u);
    EXPECT_TRUE(series.trackOf[2].empty());
    ASSERT_EQ(series.tracks.size(), 3u);
    EXPECT_EQ(series.trackOf[4][1], 2) << "the stray trap has a track of its own, between the two";
    EXPECT_EQ(series.tracks[1].temperatures(), 1u);
    EXPECT_FALSE(series.tracks[1].fitted);
    EXPECT_NE(series.tracks[1].notFitted.find("three"), std::string::npos) << series.tracks[1].notFitted;
    for (const int k : {0, 2}) {
        EXPECT_EQ(series.tracks[k].temperatures(), 5u);
        ASSERT_TRUE(series.tracks[k].fitted);
        const double truth = traps[k / 2].energy_eV;
        EXPECT_LE(series.tracks[k].arrhenius.activationEnergyLow_eV, truth);
        EXPECT_GE(series.tracks[k].arrhenius.activationEnergyHigh_eV, truth);
    }
}

TEST(TemperatureSeries, DrawsButDoesNotFitRatesWithoutIntervals) {
    std::vector<SeriesFileResult> files = seriesOf(evenly(290, 340, 4), {{0.74, 1e-15}});
    files[1].fit.traps[0].rateLow = NAN;
    files[1].fit.traps[0].rateHigh = NAN;
    const TemperatureSeries series = analysed(files);
    ASSERT_EQ(series.tracks.size(), 1u);
    const SeriesTrack &track = series.tracks[0];
    EXPECT_EQ(track.temperatures(), 4u);
    ASSERT_TRUE(track.fitted);
    EXPECT_EQ(track.arrhenius.points, 3u);
    ASSERT_EQ(track.warnings.size(), 1u);
    EXPECT_NE(track.warnings[0].find("no confidence interval"), std::string::npos);
    // Points hottest first, with the chart's coordinates; no error bar where no interval.
    EXPECT_EQ(track.points[0].temperature_K, 340.0);
    EXPECT_TRUE(std::isnan(track.points[2].lnRateOverT2Low));
    const SeriesPoint &p = track.points[0];
    EXPECT_DOUBLE_EQ(p.inverseTemperature_1000PerK, 1000.0 / 340.0);
    EXPECT_DOUBLE_EQ(p.lnRateOverT2, std::log(p.rate / (340.0 * 340.0)));
    EXPECT_LT(p.lnRateOverT2Low, p.lnRateOverT2);
    EXPECT_GT(p.lnRateOverT2High, p.lnRateOverT2);
    EXPECT_NEAR(p.lnRateDeviation, kDeviation, 1e-9);
}

TEST(TemperatureSeries, WarnsWhenATrackScattersBeyondItsIntervals) {
    std::vector<SeriesFileResult> files = seriesOf(evenly(290, 340, 6), {{0.74, 1e-15}});
    files[3].fit.traps[0].rate *= 1.15;  // a temperature 1.5 K off
    const TemperatureSeries series = analysed(files);
    ASSERT_EQ(series.tracks.size(), 1u);
    ASSERT_EQ(series.tracks[0].warnings.size(), 1u);
    EXPECT_NE(series.tracks[0].warnings[0].find("scatter"), std::string::npos);
    EXPECT_GT(series.tracks[0].arrhenius.reducedChiSquare, 10.0);
    EXPECT_LE(series.tracks[0].arrhenius.activationEnergyLow_eV, 0.74);
    EXPECT_GE(series.tracks[0].arrhenius.activationEnergyHigh_eV, 0.74);
}

TEST(TemperatureSeries, RefusesBadOptionsAndTemperatures) {
    const std::vector<SeriesFileResult> files = seriesOf(evenly(290, 340, 3), {{0.74, 1e-15}});
    TemperatureSeries series;
    series.filesUsed = 42;
    EXPECT_FALSE(analyseSeries(files, {0.0, 0.95}, series));
    EXPECT_FALSE(analyseSeries(files, {1e300, 0.95}, series));
    EXPECT_FALSE(analyseSeries(files, {3.25e21, 0.0}, series));
    EXPECT_FALSE(analyseSeries(files, {3.25e21, 1.0}, series));
    for (const double temperature : {0.0, 1e-300, 2001.0, 1e300}) {
        std::vector<SeriesFileResult> absurd = files;
        absurd[1].temperature_K = temperature;
        const Status status = analyseSeries(absurd, {}, series);
        EXPECT_FALSE(status) << temperature;
        EXPECT_EQ(status.path, absurd[1].file);
        EXPECT_NE(status.message.find("1 to 2000 K"), std::string::npos) << status.message;
    }
    EXPECT_EQ(series.filesUsed, 42u) << "a refused series changes nothing";

    // No file fitted: no tracks, and no failure.
    std::vector<SeriesFileResult> failed = files;
    for (SeriesFileResult &f : failed)
        f.status = Status::failure("unreadable", f.file);
    ASSERT_TRUE(analyseSeries(failed, {}, series));
    EXPECT_EQ(series.filesUsed, 0u);
    EXPECT_TRUE(series.tracks.empty());
}

}  // namespace
