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
    EXPECT_NEAR(p.lnRateDeviation, kDeviation, 1e-8);  // the least deviation adds about 1e-9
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

// A file of one trap with an interval of `deviation` in ln e_t, read at `read` K.
SeriesFileResult oneTrapAt(double read, double rate, double deviation) {
    SeriesFileResult file;
    file.file = "T" + std::to_string(read) + ".DIS0";
    file.temperature_K = read;
    file.fit.level = 0.95;
    file.fit.degreesOfFreedom = 175;
    FittedTrap trap;
    trap.rate = rate;
    trap.rateLow = rate * std::exp(-studentHalfWidth(0.95, 175) * deviation);
    trap.rateHigh = rate * std::exp(studentHalfWidth(0.95, 175) * deviation);
    trap.density = trap.densityLow = trap.densityHigh = 1e12;
    file.fit.traps.push_back(trap);
    return file;
}

// The two hottest readings 1 K apart, each 0.3 K off, with rates known far better than the
// temperatures: the line through them misses the colder files by more than matching allows,
// and the trap starts a second track. Their union fits one line once the readings are
// allowed for.
TEST(TemperatureSeries, MergesTheTracksOfOneTrapSplitByItsReadings) {
    std::vector<SeriesFileResult> files;
    const std::pair<double, double> readAndTrue[] = {{341, 341.3}, {340, 339.7}, {320, 320},
                                                     {315, 315},   {310, 310},   {305, 305}};
    for (const auto &[read, truth] : readAndTrue)
        files.push_back(oneTrapAt(read, emissionRate(truth, 0.45, 1e-15), 0.001));
    const TemperatureSeries series = analysed(files);
    ASSERT_EQ(series.tracks.size(), 1u);
    EXPECT_EQ(series.tracks[0].temperatures(), 6u);
    ASSERT_TRUE(series.tracks[0].fitted);
    EXPECT_NEAR(series.tracks[0].arrhenius.activationEnergy_eV, 0.45, 0.01);
    // Points hottest first after the merge, as matching leaves them.
    EXPECT_EQ(series.tracks[0].points.front().temperature_K, 341.0);
    EXPECT_EQ(series.tracks[0].points.back().temperature_K, 305.0);
}

// Two components of one file never share a track, however well they would fit one line
// with the rest; nor are two distinct traps seen in the same files merged.
TEST(TemperatureSeries, NeverPutsTwoComponentsOfOneFileOnATrack) {
    std::vector<SeriesFileResult> files;
    for (const double t : evenly(290, 340, 6))
        files.push_back(oneTrapAt(t, emissionRate(t, 0.74, 1e-15), 0.2));
    // The middle file also holds a component close to the same line (a split peak).
    FittedTrap twin = files[2].fit.traps[0];
    twin.rate *= 1.3;
    twin.rateLow *= 1.3;
    twin.rateHigh *= 1.3;
    files[2].fit.traps.push_back(twin);
    const TemperatureSeries series = analysed(files);
    for (const SeriesTrack &track : series.tracks) {
        std::vector<std::size_t> seen;
        for (const SeriesPoint &p : track.points) {
            EXPECT_EQ(std::count(seen.begin(), seen.end(), p.file), 0) << "track " << track.number;
            seen.push_back(p.file);
        }
    }
    ASSERT_EQ(series.tracks.size(), 2u);
    EXPECT_EQ(series.tracks[0].temperatures() + series.tracks[1].temperatures(), 7u);

    const std::vector<SeriesFileResult> two = seriesOf(evenly(290, 340, 6), {{0.74, 1e-15}, {0.80, 1e-15}});
    EXPECT_EQ(analysed(two).tracks.size(), 2u);
}

// Noise-free rates stored with 6 significant digits come with zero-width intervals: they get
// the least deviation, enter the fit, and give the energy exactly and a normal chi-square.
TEST(TemperatureSeries, ZeroWidthIntervalsGiveTinyDeviationsAndANormalFit) {
    std::vector<SeriesFileResult> files;
    for (const double t : evenly(290, 340, 6)) {
        char stored[32];
        std::snprintf(stored, sizeof stored, "%.6g", emissionRate(t, 0.74, 1e-15));
        files.push_back(oneTrapAt(t, std::stod(stored), 0.0));
    }
    const TemperatureSeries series = analysed(files);
    ASSERT_EQ(series.tracks.size(), 1u);
    const SeriesTrack &track = series.tracks[0];
    EXPECT_TRUE(track.warnings.empty()) << track.warnings.front();
    ASSERT_TRUE(track.fitted);
    EXPECT_EQ(track.arrhenius.points, 6u);
    EXPECT_NEAR(track.arrhenius.activationEnergy_eV, 0.74, 1e-4);
    EXPECT_LT(track.arrhenius.reducedChiSquare, 3.0);
    EXPECT_GT(track.arrhenius.activationEnergyHigh_eV, track.arrhenius.activationEnergyLow_eV);
    for (const SeriesPoint &p : track.points) {
        EXPECT_TRUE(std::isfinite(p.lnRateDeviation));
        EXPECT_GT(p.lnRateDeviation, 0.0);
        EXPECT_LT(p.lnRateDeviation, 1e-4);
    }
    EXPECT_TRUE(track.flags.empty()) << track.flagText();
}

TEST(TemperatureSeries, FlagsEnergiesToDoubt) {
    const struct {
        const char *name;
        std::vector<double> temperatures;
        double crossSection_cm2;
        double deviation;
        double scatter;  // the middle rate off its line by this factor
        const char *flags;
    } cases[] = {
        {"sound", evenly(290, 340, 6), 1e-15, 0.01, 1.0, ""},
        {"three temperatures", evenly(290, 340, 3), 1e-15, 0.01, 1.0, "fewer than 4 temperatures"},
        {"narrow span", evenly(300, 315, 6), 1e-15, 0.01, 1.0, "temperature span under 20 K"},
        {"wide interval", evenly(300, 325, 4), 1e-15, 0.3, 1.0, "E_a interval wider than 0.1 eV"},
        {"tiny sigma", evenly(290, 340, 6), 1e-24, 0.01, 1.0, "sigma outside 1e-22 to 1e-10 cm^2"},
        {"scatter", evenly(290, 340, 6), 1e-15, 0.01, 1.2, "reduced chi-square above 3"},
        {"two points", evenly(290, 300, 2), 1e-15, 0.01, 1.0, "fewer than 4 temperatures; temperature span under 20 K"},
    };
    for (const auto &c : cases) {
        std::vector<SeriesFileResult> files;
        for (std::size_t k = 0; k < c.temperatures.size(); ++k) {
            const double t = c.temperatures[k];
            const double off = k == c.temperatures.size() / 2 ? c.scatter : 1.0;
            files.push_back(oneTrapAt(t, off * emissionRate(t, 0.74, c.crossSection_cm2), c.deviation));
        }
        const TemperatureSeries series = analysed(files);
        ASSERT_EQ(series.tracks.size(), 1u) << c.name;
        EXPECT_EQ(series.tracks[0].flagText(), c.flags) << c.name;
    }
}

// Files that name other samples are warned about; mixed areas leave the densities
// uncompared but the energies fitted.
TEST(TemperatureSeries, WarnsAboutFilesOfOtherSamples) {
    std::vector<SeriesFileResult> files = seriesOf(evenly(290, 340, 4), {{0.74, 1e-15}});
    for (SeriesFileResult &f : files)
        f.sample = SeriesSample{"S7", "Si", 1.0};
    EXPECT_TRUE(analysed(files).warnings.empty());

    files[2].sample = SeriesSample{"S8", "Ge", 1.0};
    files[3].sample = SeriesSample{"S7", "Si", 2.5};
    const TemperatureSeries series = analysed(files);
    ASSERT_EQ(series.warnings.size(), 3u);
    EXPECT_NE(series.warnings[0].find("sample numbers 'S7', 'S8'"), std::string::npos) << series.warnings[0];
    EXPECT_NE(series.warnings[1].find("materials ('Si', 'Ge')"), std::string::npos) << series.warnings[1];
    EXPECT_NE(series.warnings[2].find("junction areas (2.5 mm^2, 1 mm^2)"), std::string::npos) << series.warnings[2];
    ASSERT_EQ(series.tracks.size(), 1u);
    EXPECT_TRUE(series.tracks[0].fitted);
    EXPECT_TRUE(std::isnan(series.tracks[0].meanDensity_cm2));
}

}  // namespace
