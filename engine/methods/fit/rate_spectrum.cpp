#include "engine/methods/fit/rate_spectrum.h"

#include "engine/methods/fit/nnls.h"
#include "engine/model/physics.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <exception>
#include <limits>
#include <string>

namespace kest {

namespace {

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
    const double qa = chargePerDensity_C(area_mm2);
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

Status spectrumOfBins(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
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
    NoiseEstimate estimate;
    if (Status s = estimateNoise(bins, options.relativeNoise, options.noiseFloor_A, estimate); !s)
        return s;
    const NoiseModel &noise = estimate.noise;
    std::vector<double> sigma(n);
    for (std::size_t b = 0; b < n; ++b)
        sigma[b] = noise.sigma(estimate.smooth[b], 1.0);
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

}  // namespace

double RateSpectrum::current(double time) const {
    const double qa = chargePerDensity_C(area_mm2);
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
    try {
        return spectrumOfBins(binTransientPoints(points), points.area_mm2, options, spectrum, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The rate spectrum could not be computed: ") + e.what());
    }
}

Status computeRateSpectrum(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                           RateSpectrum &spectrum, Progress *progress) {
    try {
        return spectrumOfBins(bins, area_mm2, options, spectrum, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The rate spectrum could not be computed: ") + e.what());
    }
}

}  // namespace kest
