#include "engine/methods/fit/noise_model.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <exception>
#include <string>

namespace kest {

namespace {

// The relative noise is never taken below this: a noise-free record would otherwise give
// infinite weights.
constexpr double kSmallestRelativeNoise = 1e-9;

// What the noise model is fitted to: per bin, a squared deviation in A^2 per unit weight
// whose expectation is (relative level)^2 + floor^2.
struct NoiseSamples {
    std::vector<double> squares;
    std::vector<double> level;  // A
};

// The deviation of each bin's ln I from a weighted cubic in ln t through its four nearest
// neighbours (the bin itself left out), divided by its standard deviation in units of the
// per-unit-weight noise. A transient is smooth in ln t on that scale, so the deviations are
// noise and nothing else, whatever traps the record holds; the spectrum's own residuals
// would add the misfit of its rate grid. `smooth` receives the cubics' currents.
NoiseSamples localDeviations(const TransientBins &bins, std::vector<double> &smooth) {
    const auto n = static_cast<Eigen::Index>(bins.time.size());
    const Eigen::Index neighbours = std::min<Eigen::Index>(4, n - 1);
    const Eigen::Index degree = std::min<Eigen::Index>(3, neighbours - 1);
    NoiseSamples samples;
    smooth.assign(bins.time.size(), 0.0);
    Eigen::MatrixXd x(neighbours, degree + 1);
    Eigen::VectorXd w(neighbours), y(neighbours);
    for (Eigen::Index j = 0; j < n; ++j) {
        const Eigen::Index first = std::clamp<Eigen::Index>(j - neighbours / 2, 0, n - 1 - neighbours);
        const double origin = std::log(bins.time[static_cast<std::size_t>(j)]);
        double width = 0.0;
        for (Eigen::Index k = first, r = 0; k <= first + neighbours; ++k) {
            if (k == j)
                continue;
            const auto u = static_cast<std::size_t>(k);
            const double dx = std::log(bins.time[u]) - origin;
            width = std::max(width, std::abs(dx));
            x(r, 0) = dx;
            w[r] = bins.weight[u];
            y[r] = std::log(bins.current[u]);
            ++r;
        }
        // Powers of the scaled distance: the normal equations stay well conditioned.
        for (Eigen::Index r = 0; r < neighbours; ++r) {
            const double dx = x(r, 0) / width;
            double power = 1.0;
            for (Eigen::Index c = 0; c <= degree; ++c, power *= dx)
                x(r, c) = power;
        }
        // The fitted value at the bin is c^T y, c the first row of (X^T W X)^-1 X^T W.
        const Eigen::MatrixXd xtw = x.transpose() * w.asDiagonal();
        const Eigen::MatrixXd normal = xtw * x;
        const Eigen::VectorXd c = normal.ldlt().solve(xtw).row(0).transpose();
        const auto i = static_cast<std::size_t>(j);
        const double predicted = c.dot(y);
        const double deviation = std::log(bins.current[i]) - predicted;
        const double variance = 1.0 / bins.weight[i] + c.cwiseAbs2().cwiseQuotient(w).sum();
        smooth[i] = std::exp(predicted);
        samples.squares.push_back(deviation * deviation / variance * smooth[i] * smooth[i]);
        samples.level.push_back(smooth[i]);
    }
    return samples;
}

double negativeLogLikelihood(const NoiseSamples &samples, double relative, double floor) {
    double sum = 0.0;
    for (std::size_t b = 0; b < samples.squares.size(); ++b) {
        const double variance = relative * relative * samples.level[b] * samples.level[b] + floor * floor;
        sum += std::log(variance) + samples.squares[b] / variance;
    }
    return sum;
}

// Maximum likelihood of the noise model. Both free: the ratio floor/relative on a grid,
// the relative noise in closed form for each. A floor is kept only when it raises the
// likelihood by more than its BIC price, so records with purely relative noise get none.
NoiseModel fitNoise(const NoiseSamples &samples, double relativeNoise, double noiseFloor_A) {
    const std::size_t n = samples.squares.size();
    const double smallest = *std::min_element(samples.level.begin(), samples.level.end());
    const double largest = *std::max_element(samples.level.begin(), samples.level.end());
    const double count = static_cast<double>(n);
    const double price = std::log(count);
    const bool relativeGiven = relativeNoise > 0.0;
    const bool floorGiven = noiseFloor_A >= 0.0;
    NoiseModel noise{relativeNoise, std::max(0.0, noiseFloor_A)};
    if (relativeGiven && floorGiven)
        return noise;

    // Floors from a thousandth of the smallest current up to the largest, eight a decade.
    auto floors = [&](double unit, auto visit) {
        for (int k = -24;; ++k) {
            const double floor = smallest * unit * std::pow(10.0, k / 8.0);
            if (floor > largest * unit)
                break;
            visit(floor);
        }
    };
    if (!relativeGiven && !floorGiven) {
        auto meanSquare = [&](double ratio) {
            double s = 0.0;
            for (std::size_t b = 0; b < n; ++b)
                s += samples.squares[b] / (samples.level[b] * samples.level[b] + ratio * ratio);
            return s / count;
        };
        auto profile = [&](double ratio) {
            double logs = 0.0;
            for (std::size_t b = 0; b < n; ++b)
                logs += std::log(samples.level[b] * samples.level[b] + ratio * ratio);
            return count * std::log(meanSquare(ratio)) + logs;
        };
        double bestRatio = 0.0, best = profile(0.0) - price;
        floors(1.0, [&](double ratio) {
            const double value = profile(ratio);
            if (value < best) {
                best = value;
                bestRatio = ratio;
            }
        });
        noise.relative = std::max(kSmallestRelativeNoise, std::sqrt(meanSquare(bestRatio)));
        noise.floor_A = noise.relative * bestRatio;
    } else if (relativeGiven) {
        double best = negativeLogLikelihood(samples, noise.relative, 0.0) - price;
        noise.floor_A = 0.0;
        floors(noise.relative, [&](double floor) {
            const double value = negativeLogLikelihood(samples, noise.relative, floor);
            if (value < best) {
                best = value;
                noise.floor_A = floor;
            }
        });
    } else {
        // Floor given: golden-section search of the relative noise on a log scale.
        double lo = std::log(kSmallestRelativeNoise), hi = std::log(10.0);
        const double g = (std::sqrt(5.0) - 1.0) / 2.0;
        auto f = [&](double logRelative) {
            return negativeLogLikelihood(samples, std::exp(logRelative), noise.floor_A);
        };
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

}  // namespace

double NoiseModel::sigma(double current, double weight) const {
    return std::sqrt((relative * current) * (relative * current) + floor_A * floor_A) / std::sqrt(weight);
}

Status estimateNoise(const TransientBins &bins, double relativeNoise, double noiseFloor_A, NoiseEstimate &estimate) {
    if (bins.time.size() < 4)
        return Status::failure("The noise estimate needs at least 4 weighted points");
    try {
        NoiseEstimate out;
        out.noise = fitNoise(localDeviations(bins, out.smooth), relativeNoise, noiseFloor_A);
        estimate = std::move(out);
        return Status::success();
    } catch (const std::exception &e) {
        return Status::failure(std::string("The noise could not be estimated: ") + e.what());
    }
}

double noiseCurrent(double model, double measured) { return std::max(model, 1e-3 * measured); }

}  // namespace kest
