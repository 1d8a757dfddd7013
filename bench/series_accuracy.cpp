// The accuracy of the temperature series on seeded synthetic series, printed as a Markdown
// table. Each series is two traps (E_a 0.74 and 0.80 eV, sigma 1e-15 cm^2 unless a row says
// otherwise, so their rates lie about a factor of 10 apart) measured at evenly spaced
// temperatures, each transient 1 ms to 1000 s at 30 points per decade, 1 mm^2, 0.1 pA
// leakage and 1 % multiplicative noise. Every transient is fitted with the number of traps
// free, the traps are matched into tracks and each track fitted as an Arrhenius line, as
// `kest-batch series` does. A row gives the share of series in which both traps were found
// with E_a within 5 meV and sigma within a factor of 1.5, and the share of 95 % intervals
// of E_a (and of sigma) that hold the truth.
// A second table gives the rows of scans as labs record them (tracks that hold, baselines
// kept out, noise-free energies, flags).
//   build/default/bench/series_accuracy [series per row, default 100] [only the rows whose name holds this;
//   in the second table: scatter, baseline, no noise, 3 temperatures]
#include "engine/session/series_files.h"
#include "engine/synthetic/synthetic_transient.h"
#include "engine/methods/series/temperature_series.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

using namespace kest;

namespace {

constexpr double kEnergyTolerance_eV = 0.005;
constexpr double kCrossSectionFactor = 1.5;

struct TrueTrap {
    double activationEnergy_eV = 0.0;
    double crossSection_cm2 = 1e-15;
    double density_cm2 = 1e12;
};

struct Case {
    std::string name;
    std::vector<TrueTrap> traps;
    double coldest_K = 290.0;
    double hottest_K = 340.0;
    int temperatures = 6;
    double noise = 0.01;
};

struct Tally {
    int series = 0;
    int met = 0;         // every trap within both tolerances
    int trapsFound = 0;  // true traps with a fitted track
    int trapsExpected = 0;
    int energyCovered = 0;  // E_a intervals holding the truth, of trapsFound
    int crossSectionCovered = 0;
    int spuriousTracks = 0;                 // tracks beyond the true traps, over all series
    std::vector<double> energyErrors_eV;    // |error| of every trap found
    std::vector<double> reducedChiSquares;  // of the Arrhenius fits of the traps found
};

std::vector<double> temperaturesOf(const Case &c) {
    std::vector<double> t;
    for (int i = 0; i < c.temperatures; ++i)
        t.push_back(c.coldest_K + (c.hottest_K - c.coldest_K) * i / (c.temperatures - 1));
    return t;
}

std::vector<SeriesTransient> seriesOf(const Case &c, std::uint64_t seed) {
    std::vector<SeriesTransient> series;
    int index = 0;
    for (const double temperature : temperaturesOf(c)) {
        SyntheticTransient shape;
        for (const TrueTrap &trap : c.traps)
            shape.traps.push_back(
                {emissionRate(temperature, trap.activationEnergy_eV, trap.crossSection_cm2), trap.density_cm2});
        shape.relativeNoise = c.noise;
        shape.seed = seed * 1000 + static_cast<std::uint64_t>(index++);
        series.push_back({std::to_string(temperature) + " K", temperature, makeSyntheticTransient(shape)});
    }
    return series;
}

// The fitted track of each true trap: the one whose line passes nearest its rate at the
// middle temperature, each track given to one trap at most. nullptr where none is left.
std::vector<const SeriesTrack *> tracksOfTraps(const Case &c, const TemperatureSeries &series) {
    const double middle = 0.5 * (c.coldest_K + c.hottest_K);
    std::vector<const SeriesTrack *> chosen(c.traps.size(), nullptr);
    std::vector<bool> taken(series.tracks.size(), false);
    for (std::size_t i = 0; i < c.traps.size(); ++i) {
        const double truth =
            std::log(emissionRate(middle, c.traps[i].activationEnergy_eV, c.traps[i].crossSection_cm2));
        double best = 1.0;  // within a factor e, or not found
        for (std::size_t k = 0; k < series.tracks.size(); ++k) {
            const SeriesTrack &track = series.tracks[k];
            if (!track.fitted || taken[k])
                continue;
            const double distance = std::abs(std::log(track.arrhenius.rate(middle)) - truth);
            if (distance < best) {
                best = distance;
                chosen[i] = &track;
            }
        }
        if (chosen[i] != nullptr)
            taken[static_cast<std::size_t>(chosen[i] - series.tracks.data())] = true;
    }
    return chosen;
}

Tally run(const Case &c, int repeats, std::uint64_t firstSeed) {
    Tally tally;
    for (int r = 0; r < repeats; ++r) {
        std::vector<SeriesFileResult> files;
        fitSeriesTransients(seriesOf(c, firstSeed + static_cast<std::uint64_t>(r)), {}, files);
        TemperatureSeries series;
        analyseSeries(files, {}, series);
        const std::vector<const SeriesTrack *> found = tracksOfTraps(c, series);
        bool all = true;
        ++tally.series;
        for (std::size_t i = 0; i < c.traps.size(); ++i) {
            ++tally.trapsExpected;
            const SeriesTrack *track = found[i];
            if (track == nullptr) {
                all = false;
                continue;
            }
            ++tally.trapsFound;
            const ArrheniusFit &a = track->arrhenius;
            const TrueTrap &truth = c.traps[i];
            const double error = a.activationEnergy_eV - truth.activationEnergy_eV;
            tally.energyErrors_eV.push_back(std::abs(error));
            tally.reducedChiSquares.push_back(a.reducedChiSquare);
            const double factor = std::exp(std::abs(std::log(a.crossSection_cm2 / truth.crossSection_cm2)));
            all = all && std::abs(error) <= kEnergyTolerance_eV && factor <= kCrossSectionFactor;
            tally.energyCovered += a.activationEnergyLow_eV <= truth.activationEnergy_eV &&
                                   truth.activationEnergy_eV <= a.activationEnergyHigh_eV;
            tally.crossSectionCovered +=
                a.crossSectionLow_cm2 <= truth.crossSection_cm2 && truth.crossSection_cm2 <= a.crossSectionHigh_cm2;
        }
        tally.met += all;
        tally.spuriousTracks += static_cast<int>(series.tracks.size()) - static_cast<int>(c.traps.size());
    }
    return tally;
}

std::string percent(int part, int whole) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", whole > 0 ? 100.0 * part / whole : 0.0);
    return text;
}

std::string millielectronvolts(double value_eV) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f", 1000.0 * value_eV);
    return text;
}

double mean(const std::vector<double> &values) {
    double sum = 0.0;
    for (const double v : values)
        sum += v;
    return values.empty() ? std::nan("") : sum / static_cast<double>(values.size());
}

double quantile(std::vector<double> values, double p) {
    if (values.empty())
        return std::nan("");
    std::sort(values.begin(), values.end());
    return values[static_cast<std::size_t>(p * static_cast<double>(values.size() - 1) + 0.5)];
}

// The rows of how tracks hold on scans as labs record them: each gives the share of series
// that came out right.
struct ScanRow {
    std::string name;
    std::string outcome;
    int series = 0, right = 0;
};

// A fitted file made here: one trap's rate with an honest interval, filed under the
// temperature as read.
SeriesFileResult fittedFile(double readTemperature, double rate, double deviation) {
    SeriesFileResult file;
    file.file = std::to_string(readTemperature) + " K";
    file.temperature_K = readTemperature;
    file.fit.level = 0.95;
    file.fit.degreesOfFreedom = 200;
    const double halfWidth = studentHalfWidth(0.95, 200) * deviation;
    FittedTrap trap;
    trap.rate = rate;
    trap.rateLow = rate * std::exp(-halfWidth);
    trap.rateHigh = rate * std::exp(halfWidth);
    trap.density = trap.densityLow = trap.densityHigh = 1e12;
    file.fit.traps.push_back(trap);
    return file;
}

// One trap (0.45 eV) read at 12 temperatures 5 K apart, its rates with 5 % scatter, the
// temperatures read to whole kelvins off the true ones by up to half a kelvin.
ScanRow scatteredTrap(int repeats) {
    ScanRow row{"one trap, 12 temperatures 290 to 345 K, 5 % scatter of e_t, temperatures read to whole kelvins",
                "one track"};
    for (int r = 0; r < repeats; ++r) {
        NormalGenerator gauss(static_cast<std::uint64_t>(7000 + r));
        std::vector<SeriesFileResult> files;
        for (int i = 0; i < 12; ++i) {
            const double read = 290.0 + 5.0 * i;
            const double truth = read + 0.5 * std::erf(gauss.next());  // within half a kelvin
            const double rate = emissionRate(truth, 0.45, 1e-15) * std::exp(0.05 * gauss.next());
            files.push_back(fittedFile(read, rate, 0.05));
        }
        TemperatureSeries series;
        analyseSeries(files, {}, series);
        ++row.series;
        row.right += series.tracks.size() == 1;
    }
    return row;
}

// The two traps of the table above plus a slow baseline, a component at 2 / t_end, in every
// transient: fitted from transients, as `kest-batch series` does.
ScanRow baselineInEveryFile(int repeats) {
    ScanRow row{"two traps and a baseline at 2 / t_end in every transient, 6 temperatures 290 to 340 K",
                "no track from the baseline"};
    Case c{"", {{0.74}, {0.80}}};
    for (int r = 0; r < repeats; ++r) {
        std::vector<SeriesTransient> transients = seriesOf(c, 900000 + static_cast<std::uint64_t>(r));
        for (SeriesTransient &t : transients)
            for (std::size_t k = 0; k < t.points.time.size(); ++k)
                t.points.current[k] += 2e-13 * std::exp(-2.0 / 1000.0 * t.points.time[k]);
        std::vector<SeriesFileResult> files;
        fitSeriesTransients(transients, {}, files);
        TemperatureSeries series;
        analyseSeries(files, {}, series);
        ++row.series;
        bool baseline = false;
        for (const SeriesTrack &track : series.tracks)
            for (const SeriesPoint &p : track.points)
                baseline = baseline || p.rate < 0.02;  // ten times the baseline's rate
        row.right += !baseline;
    }
    return row;
}

// The two traps without noise: both energies within 1 meV.
ScanRow noiseFree(int repeats) {
    ScanRow row{"two traps, no noise, 6 temperatures 290 to 340 K", "both E_a within 1 meV"};
    Case c{"", {{0.74}, {0.80}}, 290.0, 340.0, 6, 0.0};
    for (int r = 0; r < repeats; ++r) {
        std::vector<SeriesFileResult> files;
        fitSeriesTransients(seriesOf(c, 800000 + static_cast<std::uint64_t>(r)), {}, files);
        TemperatureSeries series;
        analyseSeries(files, {}, series);
        ++row.series;
        const std::vector<const SeriesTrack *> found = tracksOfTraps(c, series);
        bool both = true;
        for (std::size_t i = 0; i < found.size(); ++i)
            both = both && found[i] != nullptr &&
                   std::abs(found[i]->arrhenius.activationEnergy_eV - c.traps[i].activationEnergy_eV) <= 0.001;
        row.right += both;
    }
    return row;
}

// A trap found at 3 temperatures only: its track carries the flag.
ScanRow threeTemperatures(int repeats) {
    ScanRow row{"one trap at 3 temperatures, 300 to 320 K, 1 % scatter", "flagged"};
    for (int r = 0; r < repeats; ++r) {
        NormalGenerator gauss(static_cast<std::uint64_t>(5000 + r));
        std::vector<SeriesFileResult> files;
        for (const double t : {300.0, 310.0, 320.0})
            files.push_back(fittedFile(t, emissionRate(t, 0.6, 1e-15) * std::exp(0.01 * gauss.next()), 0.01));
        TemperatureSeries series;
        analyseSeries(files, {}, series);
        ++row.series;
        row.right += series.tracks.size() == 1 && !series.tracks[0].flags.empty();
    }
    return row;
}

}  // namespace

int main(int argc, char **argv) {
    const int repeats = argc > 1 ? std::max(1, std::atoi(argv[1])) : 100;
    const std::string only = argc > 2 ? argv[2] : "";
    const TrueTrap shallow{0.74}, deep{0.80};
    const std::vector<Case> cases = {
        {"6 temperatures, 290 to 340 K", {shallow, deep}},
        {"4 temperatures, 290 to 340 K", {shallow, deep}, 290.0, 340.0, 4},
        {"11 temperatures, 290 to 340 K", {shallow, deep}, 290.0, 340.0, 11},
        {"3 temperatures, 290 to 340 K", {shallow, deep}, 290.0, 340.0, 3},
        {"6 temperatures, 280 to 350 K", {shallow, deep}, 280.0, 350.0, 6},
        {"6 temperatures, 300 to 330 K", {shallow, deep}, 300.0, 330.0, 6},
        {"8 temperatures, 270 to 340 K: e_t t_end of the 0.80 eV trap down to 0.3", {shallow, deep}, 270.0, 340.0, 8},
        {"N_t 1e12 (0.74 eV), 1e11 (0.80 eV)", {shallow, {0.80, 1e-15, 1e11}}},
        {"N_t 1e11 (0.74 eV), 1e12 (0.80 eV)", {{0.74, 1e-15, 1e11}, deep}},
        {"N_t 1e11 each", {{0.74, 1e-15, 1e11}, {0.80, 1e-15, 1e11}}},
        {"sigma 1e-16 (0.74 eV), 1e-14 cm^2 (0.80 eV): the deeper trap the faster", {{0.74, 1e-16}, {0.80, 1e-14}}},
        {"2 % noise", {shallow, deep}, 290.0, 340.0, 6, 0.02},
    };
    std::printf(
        "| Series (two traps, 0.74 and 0.80 eV, sigma 1e-15 cm^2, N_t 1e12 cm^-2 unless stated) | Series | "
        "Both traps: E_a within 5 meV, sigma within x1.5 | Traps found | 95 %% E_a intervals covering | "
        "95 %% sigma intervals covering | Median, 95th percentile of abs(E_a error) [meV] | Mean reduced chi-square | "
        "Extra tracks |\n");
    std::printf("|---|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    std::uint64_t seed = 1;
    for (const Case &c : cases) {
        const std::uint64_t first = seed;
        seed += 100000;
        if (c.name.find(only) == std::string::npos)
            continue;
        const Tally t = run(c, repeats, first);
        std::printf(
            "| %s | %d | %s | %s | %s | %s | %s, %s | %.2f | %d |\n", c.name.c_str(), t.series,
            percent(t.met, t.series).c_str(), percent(t.trapsFound, t.trapsExpected).c_str(),
            percent(t.energyCovered, t.trapsFound).c_str(), percent(t.crossSectionCovered, t.trapsFound).c_str(),
            millielectronvolts(quantile(t.energyErrors_eV, 0.5)).c_str(),
            millielectronvolts(quantile(t.energyErrors_eV, 0.95)).c_str(), mean(t.reducedChiSquares), t.spuriousTracks);
        std::fflush(stdout);
    }

    std::printf("\n| Scan | Series | Right when | Right |\n|---|---:|---|---:|\n");
    const std::pair<const char *, ScanRow (*)(int)> rows[] = {{"scatter", scatteredTrap},
                                                                {"baseline", baselineInEveryFile},
                                                                {"no noise", noiseFree},
                                                                {"3 temperatures", threeTemperatures}};
    for (const auto &[key, row] : rows) {
        if (!only.empty() && std::string(key).find(only) == std::string::npos)
            continue;
        const ScanRow r = row(repeats);
        std::printf("| %s | %d | %s | %s |\n", r.name.c_str(), r.series, r.outcome.c_str(),
                    percent(r.right, r.series).c_str());
        std::fflush(stdout);
    }
    return 0;
}
