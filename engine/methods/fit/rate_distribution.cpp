#include "engine/methods/fit/rate_distribution.h"

#include "engine/methods/fit/nnls.h"
#include "engine/model/physics.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace kest {

namespace {

// The relative noise is never taken below this: a noise-free record would otherwise give
// infinite weights.
constexpr double kSmallestRelativeNoise = 1e-9;

// Penalty weights tried for generalised cross-validation, from heavy to light, three per decade.
constexpr double kLargestLambda = 10.0;
constexpr int kLambdaCount = 28;

double lambdaOfStep(int k) { return kLargestLambda * std::pow(10.0, -static_cast<double>(k) / 3.0); }

struct RateGrid {
    std::vector<double> rate;
    double step = 0.0;  // decades between neighbours
};

// A decade beyond 1/t_end and 1/t_start: a trap outside that range changes the current by
// a constant or not at all.
RateGrid rateGrid(const TransientBins &bins, int perDecade) {
    const double lo = std::log10(0.1 / bins.lastTime);
    const double hi = std::log10(10.0 / bins.firstTime);
    const int count = std::max(2, static_cast<int>(std::ceil((hi - lo) * perDecade - 1e-9)) + 1);
    RateGrid grid;
    grid.step = (hi - lo) / (count - 1);
    for (int k = 0; k < count; ++k)
        grid.rate.push_back(std::pow(10.0, lo + k * grid.step));
    return grid;
}

// Columns: the current of one decade of density at each grid rate, then the leakage.
Eigen::MatrixXd spectrumKernel(const TransientBins &bins, const RateGrid &grid, double area_mm2) {
    const double qa = kElementaryCharge_C * area_mm2 * kAreaFactor_cm2PerMm2;
    const auto rows = static_cast<Eigen::Index>(bins.time.size());
    const auto m = static_cast<Eigen::Index>(grid.rate.size());
    Eigen::MatrixXd k(rows, m + 1);
    for (Eigen::Index b = 0; b < rows; ++b) {
        for (Eigen::Index j = 0; j < m; ++j)
            k(b, j) = qa * grid.step * meanDecay(bins, static_cast<std::size_t>(b), grid.rate[static_cast<std::size_t>(j)]);
        k(b, m) = 1.0;
    }
    return k;
}

struct Regularised {
    Eigen::VectorXd x;  // densities per decade, then the leakage
    double lambda = 0.0;
    double dof = 0.0;
};

// Non-negative Tikhonov: min |C (K x - I)|^2 + lambda^2 tau |D g|^2 over x >= 0, C the
// inverse noise of each bin, D the second differences of the densities (zero beyond both
// ends, so a density cannot climb off the grid unpenalised), tau scaling the penalty to the
// data term so lambda is dimensionless. The leakage is not penalised.
Status solveRegularised(const Eigen::MatrixXd &kernel, const TransientBins &bins, const std::vector<double> &sigma,
                        double lambdaOption, Regularised &out, Progress *progress) {
    const Eigen::Index rows = kernel.rows();
    const Eigen::Index m = kernel.cols() - 1;
    Eigen::VectorXd c(rows), y(rows);
    for (Eigen::Index b = 0; b < rows; ++b) {
        const auto i = static_cast<std::size_t>(b);
        c[b] = std::sqrt(bins.weight[i]) / sigma[i];
        y[b] = c[b] * bins.current[i];
    }
    // Rows to unit noise and columns to unit size: the normal equations then hold numbers
    // near one instead of 1e-10 against 1e12.
    Eigen::MatrixXd a = c.asDiagonal() * kernel;
    double densityScale = 0.0;
    for (Eigen::Index j = 0; j < m; ++j)
        densityScale = std::max(densityScale, a.col(j).norm());
    const double leakageScale = a.col(m).norm();
    if (!(densityScale > 0.0) || !(leakageScale > 0.0))
        return Status::failure("The rate spectrum has no usable points");
    a.leftCols(m) /= densityScale;
    a.col(m) /= leakageScale;

    const Eigen::MatrixXd h = a.transpose() * a;
    const Eigen::VectorXd aty = a.transpose() * y;
    Eigen::MatrixXd d = Eigen::MatrixXd::Zero(m, m + 1);
    for (Eigen::Index k = 0; k < m; ++k) {
        if (k > 0)
            d(k, k - 1) = 1.0;
        d(k, k) = -2.0;
        if (k + 1 < m)
            d(k, k + 1) = 1.0;
    }
    const Eigen::MatrixXd penalty = d.transpose() * d;
    const double tau = h.topLeftCorner(m, m).trace() / penalty.trace();

    ColumnMatrix gram(static_cast<std::size_t>(m + 1), static_cast<std::size_t>(m + 1));
    const std::vector<double> rhs(aty.data(), aty.data() + aty.size());
    std::vector<double> start;
    auto evaluate = [&](double lambda, Eigen::VectorXd &x, double &rss, double &dof) {
        const Eigen::MatrixXd g = h + (lambda * lambda * tau) * penalty;
        std::copy(g.data(), g.data() + g.size(), gram.values.begin());
        const NnlsSolution s = solveNnlsNormal(gram, rhs, start);
        start = s.x;
        x = Eigen::Map<const Eigen::VectorXd>(s.x.data(), m + 1);
        rss = (a * x - y).squaredNorm();
        // Degrees of freedom of a non-negative solution: the influence matrix of the free
        // (positive) variables alone.
        std::vector<Eigen::Index> free;
        for (Eigen::Index j = 0; j <= m; ++j)
            if (x[j] > 0.0)
                free.push_back(j);
        dof = 0.0;
        if (!free.empty()) {
            const Eigen::MatrixXd gf = g(free, free);
            const Eigen::MatrixXd hf = h(free, free);
            dof = gf.ldlt().solve(hf).trace();
        }
    };

    Eigen::VectorXd x, best;
    double rss = 0.0, dof = 0.0;
    if (lambdaOption > 0.0) {
        evaluate(lambdaOption, best, rss, dof);
        out.lambda = lambdaOption;
        out.dof = dof;
    } else {
        double bestScore = std::numeric_limits<double>::infinity();
        const auto n = static_cast<double>(rows);
        for (int k = 0; k < kLambdaCount; ++k) {
            if (progress && progress->cancelRequested.load())
                return Status::cancel();
            const double lambda = lambdaOfStep(k);
            evaluate(lambda, x, rss, dof);
            if (progress)
                progress->done.fetch_add(1);
            const double left = n - dof;
            const double score = left >= 0.5 ? n * rss / (left * left) : std::numeric_limits<double>::infinity();
            if (score < bestScore || best.size() == 0) {
                bestScore = score;
                best = x;
                out.lambda = lambda;
                out.dof = dof;
            }
        }
    }
    best.head(m) /= densityScale;
    best[m] /= leakageScale;
    out.x = best;
    return Status::success();
}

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
NoiseModel fitNoise(const NoiseSamples &samples, const RateSpectrumOptions &options) {
    const std::size_t n = samples.squares.size();
    const double smallest = *std::min_element(samples.level.begin(), samples.level.end());
    const double largest = *std::max_element(samples.level.begin(), samples.level.end());
    const double count = static_cast<double>(n);
    const double price = std::log(count);
    const bool relativeGiven = options.relativeNoise > 0.0;
    const bool floorGiven = options.noiseFloor_A >= 0.0;
    NoiseModel noise{options.relativeNoise, std::max(0.0, options.noiseFloor_A)};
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
        auto f = [&](double logRelative) { return negativeLogLikelihood(samples, std::exp(logRelative), noise.floor_A); };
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

// Local maxima of the density, each with the density down to the minima either side (a
// minimum between two peaks shared half and half).
std::vector<RatePeak> findPeaks(const std::vector<double> &rate, const std::vector<double> &g, double step) {
    const std::size_t m = g.size();
    double total = 0.0;
    for (const double v : g)
        total += v * step;
    std::vector<RatePeak> peaks;
    for (std::size_t k = 0; k < m; ++k) {
        const double left = k > 0 ? g[k - 1] : 0.0;
        const double right = k + 1 < m ? g[k + 1] : 0.0;
        if (!(g[k] > 0.0 && g[k] > left && g[k] >= right))
            continue;
        std::size_t lo = k, hi = k;
        while (lo > 0 && g[lo - 1] > 0.0 && g[lo - 1] <= g[lo])
            --lo;
        while (hi + 1 < m && g[hi + 1] > 0.0 && g[hi + 1] <= g[hi])
            ++hi;
        double density = 0.0, logSum = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) {
            const bool shared = (j == lo && j != k && j > 0 && g[j - 1] > g[j]) ||
                                (j == hi && j != k && j + 1 < m && g[j + 1] > g[j]);
            const double part = g[j] * step * (shared ? 0.5 : 1.0);
            density += part;
            logSum += part * std::log(rate[j]);
        }
        if (density >= 1e-3 * total)
            peaks.push_back({std::exp(logSum / density), density});
    }
    std::sort(peaks.begin(), peaks.end(), [](const RatePeak &a, const RatePeak &b) { return a.density > b.density; });
    return peaks;
}

}  // namespace

TransientBins binTransientPoints(const TransientPoints &points) {
    TransientBins bins;
    std::vector<std::size_t> used;
    for (std::size_t k = 0; k < points.time.size(); ++k)
        if (points.weight[k] > 0.0)
            used.push_back(k);
    bins.points = used.size();
    if (used.empty())
        return bins;
    bins.firstTime = points.time[used.front()];
    bins.lastTime = points.time[used.back()];

    auto addBin = [&](std::size_t begin, std::size_t end) {
        double w = 0.0, wt = 0.0, wi = 0.0;
        for (std::size_t u = begin; u < end; ++u) {
            const std::size_t k = used[u];
            w += points.weight[k];
            wt += points.weight[k] * points.time[k];
            wi += points.weight[k] * points.current[k];
        }
        const double mean = wt / w;
        double m2 = 0.0, m3 = 0.0, m4 = 0.0;
        for (std::size_t u = begin; u < end; ++u) {
            const std::size_t k = used[u];
            const double d = points.time[k] - mean;
            m2 += points.weight[k] * d * d;
            m3 += points.weight[k] * d * d * d;
            m4 += points.weight[k] * d * d * d * d;
        }
        bins.time.push_back(mean);
        bins.current.push_back(wi / w);
        bins.weight.push_back(w);
        bins.moment2.push_back(m2 / w);
        bins.moment3.push_back(m3 / w);
        bins.moment4.push_back(m4 / w);
    };

    if (used.size() > kMaximumUnbinnedPoints) {
        const double origin = std::log(bins.firstTime);
        const double width = std::log(10.0) / kBinsPerDecade;
        auto binOf = [&](std::size_t u) { return std::floor((std::log(points.time[used[u]]) - origin) / width); };
        std::size_t begin = 0;
        for (std::size_t u = 1; u <= used.size(); ++u)
            if (u == used.size() || binOf(u) != binOf(begin)) {
                addBin(begin, u);
                begin = u;
            }
        if (bins.time.size() >= kMinimumBins)
            return bins;
    }
    // Short records, and long ones crowded into too few bins: every point its own bin.
    const std::size_t count = bins.points;
    const double first = bins.firstTime, last = bins.lastTime;
    bins = TransientBins{};
    bins.points = count;
    bins.firstTime = first;
    bins.lastTime = last;
    for (std::size_t u = 0; u < used.size(); ++u)
        addBin(u, u + 1);
    return bins;
}

double meanDecay(const TransientBins &bins, std::size_t b, double rate) {
    // The mean of exp(-e (t - t_mean)) over the bin by its Taylor series to the fourth
    // power: even-degree truncations of exp are positive, so this never turns negative.
    const double e2 = rate * rate;
    const double p = 1.0 + e2 * bins.moment2[b] / 2.0 - e2 * rate * bins.moment3[b] / 6.0 + e2 * e2 * bins.moment4[b] / 24.0;
    return rate * std::exp(-rate * bins.time[b]) * p;
}

double NoiseModel::sigma(double current, double weight) const {
    return std::sqrt((relative * current) * (relative * current) + floor_A * floor_A) / std::sqrt(weight);
}

double RateSpectrum::current(double time) const {
    const double qa = kElementaryCharge_C * area_mm2 * kAreaFactor_cm2PerMm2;
    const double step = rate.size() > 1 ? std::log10(rate[1] / rate[0]) : 1.0;
    double sum = leakage_A;
    for (std::size_t k = 0; k < rate.size(); ++k)
        sum += qa * densityPerDecade[k] * step * rate[k] * std::exp(-rate[k] * time);
    return sum;
}

Status computeRateSpectrum(const TransientPoints &points, const RateSpectrumOptions &options, RateSpectrum &spectrum,
                           Progress *progress) {
    if (Status s = checkTransientPoints(points, {.minimumWeighted = 4}); !s)
        return s;
    return computeRateSpectrum(binTransientPoints(points), points.area_mm2, options, spectrum, progress);
}

Status computeRateSpectrum(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                           RateSpectrum &spectrum, Progress *progress) {
    if (options.ratesPerDecade < 1 || options.ratesPerDecade > 100)
        return Status::failure("The rates per decade must lie between 1 and 100");
    if (!(options.lambda >= 0.0) || !std::isfinite(options.lambda))
        return Status::failure("The penalty weight must not be negative");
    if (bins.time.size() < 4)
        return Status::failure("The rate spectrum needs at least 4 weighted points");
    if (progress)
        progress->total.fetch_add(options.lambda > 0.0 ? 0 : kLambdaCount);

    const RateGrid grid = rateGrid(bins, options.ratesPerDecade);
    const Eigen::MatrixXd kernel = spectrumKernel(bins, grid, area_mm2);
    const auto m = static_cast<Eigen::Index>(grid.rate.size());
    const std::size_t n = bins.time.size();

    // The noise first, from the record alone; then the spectrum weighted by it, taken at the
    // smooth current so that no point's own noise sets its weight.
    std::vector<double> smooth;
    const NoiseModel noise = fitNoise(localDeviations(bins, smooth), options);
    std::vector<double> sigma(n);
    for (std::size_t b = 0; b < n; ++b)
        sigma[b] = noise.sigma(smooth[b], 1.0);
    Regularised solution;
    if (Status s = solveRegularised(kernel, bins, sigma, options.lambda, solution, progress); !s)
        return s;

    RateSpectrum result;
    result.rate = grid.rate;
    result.densityPerDecade.assign(solution.x.data(), solution.x.data() + m);
    result.leakage_A = solution.x[m];
    result.lambda = solution.lambda;
    result.effectiveParameters = solution.dof;
    result.noise = noise;
    result.peaks = findPeaks(result.rate, result.densityPerDecade, grid.step);
    result.area_mm2 = area_mm2;
    spectrum = std::move(result);
    return Status::success();
}

}  // namespace kest
