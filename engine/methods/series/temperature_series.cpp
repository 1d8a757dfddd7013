#include "engine/methods/series/temperature_series.h"

#include "engine/base/number_format.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <numeric>
#include <tuple>

namespace kest {

namespace {

// While a track holds one point, its slope in the Arrhenius plane is guessed from that
// point with a typical capture cross-section, E_a = kT (ln(gamma sigma) - ln(e_t / T^2)),
// and trusted to a quarter of its value: a cross-section a few decades off moves E_a by
// about that much. Without a slope the same trap moves by about 1 in ln(e_t / T^2) from
// one temperature to the next 10 K away, about half the distance to a neighbour a decade
// away in rate.
constexpr double kTypicalCrossSection_cm2 = 1e-15;
constexpr double kGuessedSlopeSpread = 0.25;
constexpr double kLowestGuessedEnergy_eV = 0.05;
constexpr double kHighestGuessedEnergy_eV = 3.0;

// A trap joins a track when it lies within this many combined standard deviations of the
// track's prediction, and always when within half the factor of 2 in rate that the trap
// fit can just resolve: rates measured better than a temperature is known are not held to
// their own intervals.
constexpr double kMatchingDeviations = 4.0;
constexpr double kMatchingFloor = 0.35;  // in ln e_t
// A rate without an interval is matched as if known to this standard deviation of ln e_t.
constexpr double kUnknownDeviation = 0.5;

// A track's scatter about its line beyond this chi-square quantile earns a warning.
constexpr double kScatterWarningProbability = 0.99;

constexpr double kNoValue = std::numeric_limits<double>::quiet_NaN();

double abscissa(double temperature_K) { return 1.0 / (kBoltzmann_eVPerK * temperature_K); }

double matchingDeviation(const SeriesPoint &p) {
    return std::isfinite(p.lnRateDeviation) ? p.lnRateDeviation : kUnknownDeviation;
}

struct Prediction {
    double value = 0.0;
    double deviation = 0.0;
};

// The track's ln(e_t / T^2) at x = 1/kT: on its line once it has two temperatures, from its
// one point and a guessed slope before.
Prediction predict(const std::vector<SeriesPoint> &points, double x, double lnGammaSigma) {
    std::vector<double> xs, ys, ss;
    for (const SeriesPoint &p : points) {
        xs.push_back(abscissa(p.temperature_K));
        ys.push_back(p.lnRateOverT2);
        ss.push_back(matchingDeviation(p));
    }
    WeightedLine line;
    if (points.size() >= 2 && fitWeightedLine(xs, ys, ss, line)) {
        const double scatter =
            points.size() > 2 ? std::max(1.0, line.chiSquare / static_cast<double>(points.size() - 2)) : 1.0;
        return {line.at(x), std::sqrt(scatter * line.variance(x))};
    }
    // The point nearest in temperature (the last, as points come in order of 1/T).
    const std::size_t k = points.size() - 1;
    const double guessed =
        std::clamp((lnGammaSigma - ys[k]) / xs[k], kLowestGuessedEnergy_eV, kHighestGuessedEnergy_eV);
    const double step = x - xs[k];
    const double slopeSpread = kGuessedSlopeSpread * guessed * step;
    return {ys[k] - guessed * step, std::sqrt(ss[k] * ss[k] + slopeSpread * slopeSpread)};
}

SeriesPoint pointOf(const SeriesFileResult &result, std::size_t file, std::size_t trap) {
    const FittedTrap &t = result.fit.traps[trap];
    const double t2 = result.temperature_K * result.temperature_K;
    SeriesPoint p;
    p.file = file;
    p.trap = trap;
    p.temperature_K = result.temperature_K;
    p.rate = t.rate;
    p.density = t.density;
    p.lnRateDeviation = lnRateDeviation(t, result.fit);
    p.inverseTemperature_1000PerK = 1000.0 / result.temperature_K;
    p.lnRateOverT2 = std::log(t.rate / t2);
    const bool interval = std::isfinite(p.lnRateDeviation);
    p.lnRateOverT2Low = interval ? std::log(t.rateLow / t2) : kNoValue;
    p.lnRateOverT2High = interval ? std::log(t.rateHigh / t2) : kNoValue;
    return p;
}

// The files' traps into tracks, the files in order of 1/T (hottest first). Each trap goes
// to the track whose prediction at its temperature is nearest in ln(e_t / T^2), within the
// tolerance; the closest pairs of the file are linked first, each track taking one trap
// per file. A trap that fits no track starts one.
std::vector<std::vector<SeriesPoint>> matchTraps(std::span<const SeriesFileResult> files,
                                                 const std::vector<std::size_t> &order, double lnGammaSigma) {
    std::vector<std::vector<SeriesPoint>> tracks;
    for (const std::size_t f : order) {
        const SeriesFileResult &result = files[f];
        const double x = abscissa(result.temperature_K);
        const std::size_t existing = tracks.size();
        std::vector<Prediction> predictions;
        for (std::size_t k = 0; k < existing; ++k)
            predictions.push_back(predict(tracks[k], x, lnGammaSigma));

        std::vector<SeriesPoint> traps;
        std::vector<std::tuple<double, std::size_t, std::size_t>> pairs;  // distance, track, trap
        for (std::size_t i = 0; i < result.fit.traps.size(); ++i) {
            traps.push_back(pointOf(result, f, i));
            const double s = matchingDeviation(traps.back());
            for (std::size_t k = 0; k < existing; ++k) {
                const double distance = std::abs(traps.back().lnRateOverT2 - predictions[k].value);
                const double combined = std::hypot(s, predictions[k].deviation);
                if (distance <= std::max(kMatchingFloor, kMatchingDeviations * combined))
                    pairs.emplace_back(distance, k, i);
            }
        }
        std::sort(pairs.begin(), pairs.end());
        std::vector<bool> trackTaken(existing, false), trapPlaced(traps.size(), false);
        for (const auto &[distance, k, i] : pairs) {
            if (trackTaken[k] || trapPlaced[i])
                continue;
            tracks[k].push_back(traps[i]);
            trackTaken[k] = true;
            trapPlaced[i] = true;
        }
        for (std::size_t i = 0; i < traps.size(); ++i)
            if (!trapPlaced[i])
                tracks.push_back({traps[i]});
    }
    return tracks;
}

// The upper `probability` quantile of chi^2 / dof (Wilson and Hilferty's cube).
double reducedChiSquareQuantile(double probability, double dof) {
    const double z = normalHalfWidth(2.0 * probability - 1.0);
    const double c = 2.0 / (9.0 * dof);
    return std::pow(1.0 - c + z * std::sqrt(c), 3.0);
}

std::string shortNumber(double value) { return formatScientific(value, 2); }

void fitTrack(const SeriesOptions &options, SeriesTrack &track) {
    std::vector<ArrheniusPoint> points;
    double densitySum = 0.0;
    for (const SeriesPoint &p : track.points) {
        densitySum += p.density;
        if (std::isfinite(p.lnRateDeviation))
            points.push_back({p.temperature_K, p.rate, p.lnRateDeviation});
    }
    track.meanDensity_cm2 = densitySum / static_cast<double>(track.points.size());
    const std::size_t withoutInterval = track.points.size() - points.size();
    if (withoutInterval > 0)
        track.warnings.push_back(withoutInterval == 1 ? std::string("1 rate has no confidence interval and is left out "
                                                                    "of the Arrhenius fit.")
                                                      : formatInteger(static_cast<long long>(withoutInterval)) +
                                                            " rates have no confidence interval and are left out of "
                                                            "the Arrhenius fit.");
    if (points.size() < 3) {
        auto temperatures = [](std::size_t n) {
            return formatInteger(static_cast<long long>(n)) + (n == 1 ? " temperature" : " temperatures");
        };
        track.notFitted = "Found at " + temperatures(track.points.size()) +
                          (withoutInterval > 0 ? ", with an interval at " + temperatures(points.size()) : std::string()) +
                          ": an Arrhenius fit needs three or more.";
        return;
    }
    Status fitted = fitArrhenius(points, options.prefactor, options.level, track.arrhenius);
    if (!fitted) {
        track.notFitted = fitted.message;
        return;
    }
    track.fitted = true;
    const ArrheniusFit &a = track.arrhenius;
    if (a.reducedChiSquare >
        reducedChiSquareQuantile(kScatterWarningProbability, static_cast<double>(a.degreesOfFreedom)))
        track.warnings.push_back(
            "The rates scatter about the Arrhenius line more than their intervals allow (reduced "
            "chi-square " +
            shortNumber(a.reducedChiSquare) +
            "): the intervals of E_a and sigma are widened to match; check the temperatures "
            "and that the track holds one trap.");
}

}  // namespace

double lnRateDeviation(const FittedTrap &trap, const TrapFitResult &fit) {
    if (!(std::isfinite(trap.rateLow) && std::isfinite(trap.rateHigh) && trap.rateLow > 0.0 &&
          trap.rateHigh > trap.rateLow && fit.degreesOfFreedom > 0 && fit.level > 0.0 && fit.level < 1.0))
        return kNoValue;
    return 0.5 * std::log(trap.rateHigh / trap.rateLow) / studentHalfWidth(fit.level, fit.degreesOfFreedom);
}

Status analyseSeries(std::span<const SeriesFileResult> files, const SeriesOptions &options, TemperatureSeries &series) {
    if (Status s = checkPrefactor(options.prefactor); !s)
        return s;
    if (!(options.level > 0.0 && options.level < 1.0))
        return Status::failure("The confidence level must lie between 0 and 1");
    std::vector<std::size_t> order;
    for (std::size_t f = 0; f < files.size(); ++f) {
        if (!files[f].status)
            continue;
        if (Status s = checkTemperature(files[f].temperature_K); !s)
            return Status::failure(s.message, files[f].file);
        order.push_back(f);
    }
    // Hottest first; files at one temperature in the order given.
    std::stable_sort(order.begin(), order.end(),
                     [&](std::size_t a, std::size_t b) { return files[a].temperature_K > files[b].temperature_K; });

    const double lnGammaSigma = std::log(options.prefactor * kTypicalCrossSection_cm2);
    std::vector<std::vector<SeriesPoint>> tracks = matchTraps(files, order, lnGammaSigma);

    // Numbered fastest first at the middle temperature of the series.
    double middle = 0.0;
    if (!order.empty()) {
        const std::size_t n = order.size();
        middle =
            0.5 * (abscissa(files[order[(n - 1) / 2]].temperature_K) + abscissa(files[order[n / 2]].temperature_K));
    }
    std::vector<double> rank;
    for (const auto &points : tracks)
        rank.push_back(predict(points, middle, lnGammaSigma).value);
    std::vector<std::size_t> byRank(tracks.size());
    std::iota(byRank.begin(), byRank.end(), 0);
    std::stable_sort(byRank.begin(), byRank.end(), [&](std::size_t a, std::size_t b) { return rank[a] > rank[b]; });

    TemperatureSeries out;
    out.options = options;
    out.filesUsed = order.size();
    out.trackOf.resize(files.size());
    for (const std::size_t f : order)
        out.trackOf[f].assign(files[f].fit.traps.size(), 0);
    for (std::size_t r = 0; r < byRank.size(); ++r) {
        SeriesTrack track;
        track.number = static_cast<int>(r + 1);
        track.points = std::move(tracks[byRank[r]]);
        for (const SeriesPoint &p : track.points)
            out.trackOf[p.file][p.trap] = track.number;
        fitTrack(options, track);
        out.tracks.push_back(std::move(track));
    }
    series = std::move(out);
    return Status::success();
}

}  // namespace kest
