#include "engine/methods/fit/noise_model.h"

#include <algorithm>
#include <cmath>
#include <exception>
#include <span>
#include <string>

namespace kest {

namespace {

// The relative noise is never taken below this: a noise-free record would otherwise give
// infinite weights.
constexpr double kSmallestRelativeNoise = 1e-9;
// Floors tried per decade, from a thousandth of the smallest level up to the largest, and at
// most this many in all (more than the whole range of doubles needs).
constexpr int kFloorsPerDecade = 8;
constexpr int kMostFloors = 8 * 700;
constexpr int kTrimRounds = 3;

// The scatter of one bin: the mean of its points' normalised squared deviations, whose
// expectation is r^2 + (f / level)^2, their count, and the bin's smooth current.
struct Sample {
    double mean = 0.0;
    double count = 0.0;
    double level = 0.0;
};

double varianceAt(const NoiseModel &noise, double level) {
    const double ratio = noise.floor_A / level;
    return noise.relative * noise.relative + ratio * ratio;
}

double negativeLogLikelihood(std::span<const Sample> samples, const NoiseModel &noise) {
    double sum = 0.0;
    for (const Sample &s : samples) {
        const double variance = varianceAt(noise, s.level);
        sum += s.count * (std::log(variance) + s.mean / variance);
    }
    return sum;
}

// Visits the floor-to-level ratios of the search: from a thousandth of the smallest level up
// to the largest, eight a decade, a bounded number of them.
template <class Visit>
void forEachFloor(std::span<const Sample> samples, double unit, Visit visit) {
    double smallest = samples.front().level, largest = smallest;
    for (const Sample &s : samples) {
        smallest = std::min(smallest, s.level);
        largest = std::max(largest, s.level);
    }
    const double decades = std::log10(largest / smallest) + 3.0;
    const int steps = static_cast<int>(std::min<double>(kMostFloors, std::ceil(decades * kFloorsPerDecade)));
    for (int k = 0; k <= steps; ++k)
        visit(unit * smallest * std::pow(10.0, static_cast<double>(k) / kFloorsPerDecade - 3.0));
}

// Maximum likelihood of the noise model. Both free: the ratio floor/relative on a grid,
// the relative noise in closed form for each. A floor is kept only when it raises the
// likelihood by more than its BIC price, so records with purely relative noise get none.
NoiseModel fitNoise(std::span<const Sample> samples, double relativeNoise, double noiseFloor) {
    double count = 0.0;
    for (const Sample &s : samples)
        count += s.count;
    const double price = std::log(count);
    const bool relativeGiven = relativeNoise > 0.0;
    const bool floorGiven = noiseFloor >= 0.0;
    NoiseModel noise{relativeNoise, std::max(0.0, noiseFloor)};
    if (relativeGiven && floorGiven)
        return noise;

    if (!relativeGiven && !floorGiven) {
        // With the floor a ratio rho of the relative noise, the variance is r^2 (1 + (rho/L)^2)
        // and r^2 has a closed form.
        auto meanSquare = [&](double ratio) {
            double sum = 0.0;
            for (const Sample &s : samples) {
                const double q = ratio / s.level;
                sum += s.count * s.mean / (1.0 + q * q);
            }
            return sum / count;
        };
        auto profile = [&](double ratio) {
            double logs = 0.0;
            for (const Sample &s : samples) {
                const double q = ratio / s.level;
                logs += s.count * std::log1p(q * q);
            }
            return count * std::log(meanSquare(ratio)) + logs;
        };
        double bestRatio = 0.0, best = profile(0.0) - price;
        forEachFloor(samples, 1.0, [&](double ratio) {
            const double value = profile(ratio);
            if (value < best) {
                best = value;
                bestRatio = ratio;
            }
        });
        noise.relative = std::max(kSmallestRelativeNoise, std::sqrt(meanSquare(bestRatio)));
        noise.floor_A = noise.relative * bestRatio;
    } else if (relativeGiven) {
        double best = negativeLogLikelihood(samples, noise) - price;
        forEachFloor(samples, noise.relative, [&](double floor) {
            const double value = negativeLogLikelihood(samples, {noise.relative, floor});
            if (value < best) {
                best = value;
                noise.floor_A = floor;
            }
        });
    } else {
        // Floor given: golden-section search of the relative noise on a log scale.
        double lo = std::log(kSmallestRelativeNoise), hi = std::log(1e3);
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        auto f = [&](double logRelative) { return negativeLogLikelihood(samples, {std::exp(logRelative), noise.floor_A}); };
        double x1 = hi - g * (hi - lo), x2 = lo + g * (hi - lo);
        double f1 = f(x1), f2 = f(x2);
        for (int k = 0; k < 80; ++k) {
            if (f1 < f2) {
                hi = x2;
                x2 = x1;
                f2 = f1;
                x1 = hi - g * (hi - lo);
                f1 = f(x1);
            } else {
                lo = x1;
                x1 = x2;
                f1 = f2;
                x2 = lo + g * (hi - lo);
                f2 = f(x2);
            }
        }
        noise.relative = std::max(kSmallestRelativeNoise, std::exp(0.5 * (lo + hi)));
    }
    return noise;
}

// Above this multiple of its expectation a bin's scatter is not noise but a neighbourhood the
// local cubic does not follow (about 1e-4 of pure noise lies beyond it, at any count).
double outlierLimit(double count) { return 1.0 + 4.0 * std::sqrt(2.0 / count) + 8.0 / count; }

// The fit, with the scatter far beyond it left out, in a few rounds; never more than half of
// the samples go.
NoiseModel fitWithoutOutliers(std::vector<Sample> samples, double relativeNoise, double noiseFloor) {
    const std::size_t keepAtLeast = std::max<std::size_t>(4, samples.size() / 2);
    NoiseModel noise = fitNoise(samples, relativeNoise, noiseFloor);
    for (int round = 0; round < kTrimRounds; ++round) {
        std::vector<Sample> kept;
        for (const Sample &s : samples)
            if (s.mean <= outlierLimit(s.count) * varianceAt(noise, s.level))
                kept.push_back(s);
        if (kept.size() == samples.size() || kept.size() < keepAtLeast)
            break;
        samples = std::move(kept);
        noise = fitNoise(samples, relativeNoise, noiseFloor);
    }
    return noise;
}

std::vector<Sample> samplesOf(const TransientBins &bins, LocalCoordinate c) {
    std::vector<Sample> samples;
    for (std::size_t b = 0; b < bins.time.size(); ++b) {
        const double count = bins.scatterCount[c][b], level = bins.smooth[c][b];
        if (count > 0.0 && level > 0.0 && std::isfinite(level) && std::isfinite(bins.scatter[c][b]))
            samples.push_back({bins.scatter[c][b] / count, count, level});
    }
    return samples;
}

double medianLevel(std::vector<Sample> samples) {
    const auto middle = samples.begin() + static_cast<std::ptrdiff_t>(samples.size() / 2);
    std::nth_element(samples.begin(), middle, samples.end(),
                     [](const Sample &a, const Sample &b) { return a.level < b.level; });
    return middle->level;
}

}  // namespace

double NoiseModel::sigma(double current, double weight) const {
    return std::hypot(relative * current, floor_A) / std::sqrt(weight);
}

NoiseModel noiseInBinUnits(const NoiseModel &noise, const TransientBins &bins) {
    const double root = std::sqrt(bins.weightUnit);
    return {noise.relative / root, noise.floor_A < 0.0 ? noise.floor_A : noise.floor_A / bins.currentUnit_A / root};
}

NoiseModel noiseInPhysicalUnits(const NoiseModel &noise, const TransientBins &bins) {
    const double root = std::sqrt(bins.weightUnit);
    return {noise.relative * root, noise.floor_A * root * bins.currentUnit_A};
}

Status estimateNoise(const TransientBins &bins, double relativeNoise, double noiseFloor, NoiseEstimate &estimate) {
    if (bins.points < 4)
        return Status::failure("The noise estimate needs at least 4 weighted points");
    try {
        // Each coordinate's estimate; the one of less noise at the typical current describes
        // the record better, since a neighbourhood the cubic misses only adds scatter.
        NoiseEstimate out;
        double best = 0.0;
        bool found = false;
        for (const LocalCoordinate c : {kLogTime, kLinearTime}) {
            const std::vector<Sample> samples = samplesOf(bins, c);
            if (samples.size() < 2)
                continue;
            const NoiseModel noise = fitWithoutOutliers(samples, relativeNoise, noiseFloor);
            const double variance = varianceAt(noise, medianLevel(samples));
            if (!found || variance < best) {
                found = true;
                best = variance;
                out.noise = noise;
                out.coordinate = c;
            }
        }
        if (!found)
            return Status::failure("The noise could not be estimated: no point has neighbours apart from it in time");
        out.smooth = bins.smooth[out.coordinate];
        estimate = std::move(out);
        return Status::success();
    } catch (const std::exception &e) {
        return Status::failure(std::string("The noise could not be estimated: ") + e.what());
    }
}

double noiseCurrent(double model, double measured) { return std::max(model, 1e-3 * measured); }

}  // namespace kest
