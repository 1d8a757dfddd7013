#include "engine/methods/fit/rate_distribution.h"

#include "engine/base/number_format.h"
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

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();

// Penalty weights of the sweep, from heavy to light, three per decade.
constexpr double kLargestLambda = 10.0;
constexpr int kLambdaCount = 28;

double lambdaOfStep(int k) { return kLargestLambda * std::pow(10.0, -static_cast<double>(k) / 3.0); }

struct RateGrid {
    std::vector<double> rate;
    double step = 0.0;  // decades between neighbours
};

// The grid: the covered rates 1/t_end to 1/t_start (a decade beyond them with the flag), or
// the range given, cut to the covered rates without the flag; at most kMostSpectrumRates rates.
Status rateGrid(const TransientBins &bins, const RateSpectrumOptions &options, RateSpectrum &out, RateGrid &grid) {
    out.coveredLow = 1.0 / bins.lastTime;
    out.coveredHigh = 1.0 / bins.firstTime;
    const double coveredLo = std::log10(out.coveredLow), coveredHi = std::log10(out.coveredHigh);
    double lo = coveredLo, hi = coveredHi;
    if (options.rateLow > 0.0) {
        lo = std::log10(options.rateLow);
        hi = std::log10(options.rateHigh);
        if (!options.beyondCoverage && (lo < coveredLo || hi > coveredHi)) {
            lo = std::max(lo, coveredLo);
            hi = std::min(hi, coveredHi);
            if (!(lo < hi))
                return Status::failure("The spectrum's range " + formatGeneral(options.rateLow) + " to " +
                                       formatGeneral(options.rateHigh) + " s^-1 lies outside the rates the record "
                                       "covers (" + formatGeneral(out.coveredLow) + " to " +
                                       formatGeneral(out.coveredHigh) + " s^-1)");
            out.warnings.push_back("The spectrum's range was cut to the rates the record covers (" +
                                   formatGeneral(out.coveredLow) + " to " + formatGeneral(out.coveredHigh) +
                                   " s^-1, 1/t_end to 1/t_start): a density beyond them is not measured.");
        }
    } else if (options.beyondCoverage) {
        lo -= 1.0;
        hi += 1.0;
    }
    const double wanted = std::ceil((hi - lo) * options.ratesPerDecade - 1e-9) + 1.0;
    std::size_t count = std::max<std::size_t>(2, static_cast<std::size_t>(std::min(wanted, 1e9)));
    if (count > kMostSpectrumRates) {
        count = kMostSpectrumRates;
        out.warnings.push_back("The spectrum has " + formatGeneral(std::floor(static_cast<double>(count - 1) / (hi - lo))) +
                               " rates a decade instead of " + std::to_string(options.ratesPerDecade) + ": its " +
                               formatGeneral(std::round(hi - lo)) + " decades would need more than " +
                               std::to_string(kMostSpectrumRates) + " rates.");
    }
    grid.step = (hi - lo) / static_cast<double>(count - 1);
    for (std::size_t k = 0; k < count; ++k)
        grid.rate.push_back(std::pow(10.0, lo + static_cast<double>(k) * grid.step));
    return Status::success();
}

// Columns: the current (in the bins' unit) of one density unit per decade at each grid rate,
// then the leakage. The density unit is the bins' current unit over q A.
Eigen::MatrixXd spectrumKernel(const TransientBins &bins, const RateGrid &grid) {
    const auto rows = static_cast<Eigen::Index>(bins.time.size());
    const auto m = static_cast<Eigen::Index>(grid.rate.size());
    Eigen::MatrixXd k(rows, m + 1);
    for (Eigen::Index b = 0; b < rows; ++b) {
        for (Eigen::Index j = 0; j < m; ++j)
            k(b, j) = grid.step * meanDecay(bins, static_cast<std::size_t>(b), grid.rate[static_cast<std::size_t>(j)]);
        k(b, m) = 1.0;
    }
    return k;
}

struct Regularised {
    Eigen::VectorXd x;           // densities per decade, then the leakage, in the kernel's units
    Eigen::MatrixXd covariance;  // of the densities, in the same units; empty when not computed
    double lambda = 0.0;
    double dof = 0.0;
    std::vector<LambdaPoint> curve;
};

// The corner of the L-curve: the sharpest turn of (ln |r|, ln |D g|) along the sweep, where
// the residual stops falling and the roughness starts climbing. -1 when the curve has no
// three usable points in a row.
int lCurveCorner(const std::vector<LambdaPoint> &curve) {
    int corner = -1;
    double sharpest = 0.0;
    for (std::size_t k = 1; k + 1 < curve.size(); ++k) {
        double x[3], y[3];
        bool usable = true;
        for (int i = 0; i < 3; ++i) {
            const LambdaPoint &p = curve[k - 1 + static_cast<std::size_t>(i)];
            usable = usable && p.residualNorm > 0.0 && p.roughness > 0.0;
            x[i] = std::log(p.residualNorm);
            y[i] = std::log(p.roughness);
        }
        if (!usable)
            continue;
        const double dx = (x[2] - x[0]) / 2.0, dy = (y[2] - y[0]) / 2.0;
        const double ddx = x[2] - 2.0 * x[1] + x[0], ddy = y[2] - 2.0 * y[1] + y[0];
        const double speed = dx * dx + dy * dy;
        if (!(speed > 0.0))
            continue;
        // Going from heavy to light penalty the curve turns clockwise at its corner.
        const double turn = -(dx * ddy - dy * ddx) / (speed * std::sqrt(speed));
        if (std::isfinite(turn) && (corner < 0 || turn > sharpest)) {
            sharpest = turn;
            corner = static_cast<int>(k);
        }
    }
    return corner;
}

// Non-negative Tikhonov: min |C (K x - I)|^2 + lambda^2 tau |D g|^2 over x >= 0, C the
// inverse noise of each bin, D the second differences of the densities (zero beyond both
// ends, so a density cannot climb off the grid unpenalised), tau scaling the penalty to the
// data term so lambda is dimensionless. The leakage is not penalised. Every penalty weight of
// the sweep is solved, for the curves; the chosen one also gives the covariance.
Status solveRegularised(const Eigen::MatrixXd &kernel, const TransientBins &bins, const std::vector<double> &sigma,
                        const RateSpectrumOptions &options, Regularised &out, Progress *progress) {
    const Eigen::Index rows = kernel.rows();
    const Eigen::Index m = kernel.cols() - 1;
    Eigen::VectorXd c(rows), y(rows);
    for (Eigen::Index b = 0; b < rows; ++b) {
        const auto i = static_cast<std::size_t>(b);
        const double inverse = std::sqrt(bins.weight[i]) / sigma[i];
        c[b] = std::isfinite(inverse) ? inverse : 0.0;
        y[b] = c[b] * bins.current[i];
    }
    // Rows to unit noise and columns to unit size: the normal equations then hold numbers
    // near one.
    Eigen::MatrixXd a = c.asDiagonal() * kernel;
    Eigen::VectorXd columnScale(m + 1);
    double densityScale = 0.0;
    for (Eigen::Index j = 0; j < m; ++j)
        densityScale = std::max(densityScale, a.col(j).norm());
    const double leakageScale = a.col(m).norm();
    if (!(densityScale > 0.0) || !(leakageScale > 0.0) || !std::isfinite(densityScale) || !std::isfinite(leakageScale))
        return Status::failure("The rate spectrum has no usable points");
    columnScale.head(m).setConstant(densityScale);
    columnScale[m] = leakageScale;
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
    const auto n = static_cast<double>(rows);
    struct Solution {
        Eigen::VectorXd x;
        double rss = 0.0, dof = 0.0;
    };
    auto freeSet = [&](const Eigen::VectorXd &x) {
        std::vector<Eigen::Index> free;
        for (Eigen::Index j = 0; j <= m; ++j)
            if (x[j] > 0.0)
                free.push_back(j);
        return free;
    };
    auto evaluate = [&](double lambda) {
        const Eigen::MatrixXd g = h + (lambda * lambda * tau) * penalty;
        std::copy(g.data(), g.data() + g.size(), gram.values.begin());
        const NnlsSolution s = solveNnlsNormal(gram, rhs, start);
        start = s.x;
        Solution solution;
        solution.x = Eigen::Map<const Eigen::VectorXd>(s.x.data(), m + 1);
        solution.rss = (a * solution.x - y).squaredNorm();
        // Degrees of freedom of a non-negative solution: the influence matrix of the free
        // (positive) variables alone.
        const std::vector<Eigen::Index> free = freeSet(solution.x);
        if (!free.empty()) {
            const Eigen::MatrixXd gf = g(free, free);
            const Eigen::MatrixXd hf = h(free, free);
            solution.dof = gf.ldlt().solve(hf).trace();
        }
        return solution;
    };

    std::vector<Solution> sweep;
    for (int k = 0; k < kLambdaCount; ++k) {
        if (progress && progress->cancelRequested.load())
            return Status::cancel();
        const double lambda = lambdaOfStep(k);
        sweep.push_back(evaluate(lambda));
        if (progress)
            progress->done.fetch_add(1);
        const Solution &s = sweep.back();
        const double left = n - s.dof;
        LambdaPoint point;
        point.lambda = lambda;
        point.gcv = left >= 0.5 ? n * s.rss / (left * left) : std::numeric_limits<double>::infinity();
        point.residualNorm = std::sqrt(s.rss);
        point.roughness = (d * s.x).norm();
        point.effectiveParameters = s.dof;
        out.curve.push_back(point);
    }

    Solution chosen;
    if (options.lambda > 0.0) {
        chosen = evaluate(options.lambda);
        out.lambda = options.lambda;
    } else {
        int pick = options.choice == LambdaChoice::LCurve ? lCurveCorner(out.curve) : -1;
        if (pick < 0)
            for (int k = 0; k < kLambdaCount; ++k)
                if (pick < 0 || out.curve[static_cast<std::size_t>(k)].gcv < out.curve[static_cast<std::size_t>(pick)].gcv)
                    pick = k;
        chosen = sweep[static_cast<std::size_t>(pick)];
        out.lambda = lambdaOfStep(pick);
    }
    out.dof = chosen.dof;

    // The covariance of the free densities, the free set held: G^-1 H G^-1 on it, scaled by
    // the solution's own reduced chi-square.
    const std::vector<Eigen::Index> free = freeSet(chosen.x);
    out.covariance = Eigen::MatrixXd::Zero(m, m);
    if (!free.empty()) {
        const Eigen::MatrixXd g = h(free, free) + (out.lambda * out.lambda * tau) * penalty(free, free);
        const Eigen::MatrixXd inverse = g.ldlt().solve(Eigen::MatrixXd::Identity(g.rows(), g.cols()));
        const double left = n - chosen.dof;
        const double scale = left >= 0.5 ? chosen.rss / left : 1.0;
        const Eigen::MatrixXd cov = scale * inverse * h(free, free) * inverse;
        for (std::size_t i = 0; i < free.size(); ++i)
            for (std::size_t j = 0; j < free.size(); ++j)
                if (free[i] < m && free[j] < m)
                    out.covariance(free[i], free[j]) =
                        cov(static_cast<Eigen::Index>(i), static_cast<Eigen::Index>(j)) / (densityScale * densityScale);
    }
    if (!out.covariance.allFinite())
        out.covariance.resize(0, 0);
    out.x = chosen.x.cwiseQuotient(columnScale);
    return Status::success();
}

// Local maxima of the density, each with the density down to the minima either side (a
// minimum between two peaks shared half and half), with its area, mean log rate and width
// and their standard deviations by the delta method from the densities' covariance.
std::vector<RatePeak> findPeaks(const RateSpectrum &spectrum, double step, const Eigen::MatrixXd &covariance,
                                double densityUnit) {
    const std::vector<double> &g = spectrum.densityPerDecade;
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
        std::vector<double> share(hi - lo + 1);
        double density = 0.0, logSum = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) {
            const bool shared = (j == lo && j != k && j > 0 && g[j - 1] > g[j]) ||
                                (j == hi && j != k && j + 1 < m && g[j + 1] > g[j]);
            share[j - lo] = step * (shared ? 0.5 : 1.0);
            density += share[j - lo] * g[j];
            logSum += share[j - lo] * g[j] * std::log10(spectrum.rate[j]);
        }
        if (!(density >= 1e-3 * total))
            continue;
        const double mean = logSum / density;
        double spread = 0.0;
        for (std::size_t j = lo; j <= hi; ++j) {
            const double u = std::log10(spectrum.rate[j]) - mean;
            spread += share[j - lo] * g[j] * u * u;
        }
        const double width = std::sqrt(spread / density);

        RatePeak peak;
        peak.rate = std::pow(10.0, mean);
        peak.density = density;
        peak.width = width;
        peak.beyondCoverage = peak.rate < spectrum.coveredLow || peak.rate > spectrum.coveredHigh;
        if (covariance.size() == 0) {
            peak.rateSpread_decades = peak.densitySd = peak.widthSd_decades = kNan;
        } else {
            // Gradients by the densities in the covariance's unit (densityUnit cm^-2): of the
            // area, of the mean log rate, of the width.
            const double area = density / densityUnit;
            const auto size = static_cast<Eigen::Index>(hi - lo + 1);
            Eigen::VectorXd dArea(size), dMean(size), dWidth(size);
            for (std::size_t j = lo; j <= hi; ++j) {
                const double u = std::log10(spectrum.rate[j]) - mean;
                const auto i = static_cast<Eigen::Index>(j - lo);
                dArea[i] = share[j - lo];
                dMean[i] = share[j - lo] * u / area;
                dWidth[i] = width > 0.0 ? share[j - lo] * (u * u - width * width) / (2.0 * width * area) : 0.0;
            }
            const auto first = static_cast<Eigen::Index>(lo);
            const Eigen::MatrixXd c = covariance.block(first, first, size, size);
            peak.densitySd = densityUnit * std::sqrt(std::max(0.0, dArea.dot(c * dArea)));
            peak.rateSpread_decades = std::sqrt(std::max(0.0, dMean.dot(c * dMean)));
            peak.widthSd_decades = std::sqrt(std::max(0.0, dWidth.dot(c * dWidth)));
        }
        peaks.push_back(peak);
    }
    std::sort(peaks.begin(), peaks.end(), [](const RatePeak &a, const RatePeak &b) { return a.density > b.density; });
    return peaks;
}

Status checkOptions(const RateSpectrumOptions &options) {
    if (options.ratesPerDecade < 1 || options.ratesPerDecade > kMostRatesPerDecade)
        return Status::failure("The rates per decade must lie between 1 and " + std::to_string(kMostRatesPerDecade));
    if (!(options.lambda >= 0.0) || !std::isfinite(options.lambda))
        return Status::failure("The penalty weight must not be negative");
    const bool range = options.rateLow != 0.0 || options.rateHigh != 0.0;
    if (range && !(options.rateLow > 0.0 && options.rateHigh > options.rateLow && std::isfinite(options.rateHigh)))
        return Status::failure("The spectrum's range must be two positive rates, the lower first");
    return Status::success();
}

Status spectrumOfBins(const TransientBins &bins, const NoiseEstimate &estimate, double area_mm2,
                      const RateSpectrumOptions &options, RateSpectrum &spectrum, Progress *progress) {
    if (Status s = checkOptions(options); !s)
        return s;
    if (bins.time.size() < 4)
        return Status::failure("The rate spectrum needs at least 4 weighted points");
    // The density of one current unit: what the kernel's unit density means in cm^-2.
    const double densityUnit = bins.currentUnit_A / chargePerDensity_C(area_mm2);
    if (!(std::isfinite(densityUnit) && densityUnit > 0.0))
        return Status::failure("The currents over the junction area give trap densities beyond the range of numbers");
    if (progress)
        progress->total.fetch_add(kLambdaCount);

    RateSpectrum result;
    RateGrid grid;
    if (Status s = rateGrid(bins, options, result, grid); !s)
        return s;
    const Eigen::MatrixXd kernel = spectrumKernel(bins, grid);
    const auto m = static_cast<Eigen::Index>(grid.rate.size());
    const std::size_t n = bins.time.size();

    // Weighted by the noise at the smooth current, so that no point's own noise sets its weight.
    std::vector<double> sigma(n);
    for (std::size_t b = 0; b < n; ++b)
        sigma[b] = estimate.noise.sigma(estimate.smooth[b], 1.0);
    Regularised solution;
    if (Status s = solveRegularised(kernel, bins, sigma, options, solution, progress); !s)
        return s;

    result.rate = grid.rate;
    result.densityPerDecade.resize(static_cast<std::size_t>(m));
    for (Eigen::Index k = 0; k < m; ++k)
        result.densityPerDecade[static_cast<std::size_t>(k)] = solution.x[k] * densityUnit;
    result.leakage_A = solution.x[m] * bins.currentUnit_A;
    result.lambda = solution.lambda;
    result.lambdaGiven = options.lambda > 0.0;
    result.choice = options.choice;
    result.lambdaCurve = std::move(solution.curve);
    result.effectiveParameters = solution.dof;
    result.noise = noiseInPhysicalUnits(estimate.noise, bins);
    result.area_mm2 = area_mm2;
    result.peaks = findPeaks(result, grid.step, solution.covariance, densityUnit);
    if (options.beyondCoverage) {
        double beyond = 0.0, total = 0.0;
        for (std::size_t k = 0; k < result.rate.size(); ++k) {
            total += result.densityPerDecade[k] * grid.step;
            if (!result.covers(k))
                beyond += result.densityPerDecade[k] * grid.step;
        }
        if (beyond > 1e-3 * total)
            result.warnings.push_back(
                "The spectrum shows " + formatGeneral(beyond) + " cm^-2 at rates beyond those the record covers (" +
                formatGeneral(result.coveredLow) + " to " + formatGeneral(result.coveredHigh) +
                " s^-1, 1/t_end to 1/t_start): a decay there changes the record by a constant or not at all, so "
                "that density is not measured.");
    }
    spectrum = std::move(result);
    return Status::success();
}

Status spectrumOfBinsWithNoise(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                               RateSpectrum &spectrum, Progress *progress) {
    if (Status s = checkOptions(options); !s)
        return s;
    NoiseEstimate estimate;
    const NoiseModel given = noiseInBinUnits({options.relativeNoise, options.noiseFloor_A}, bins);
    if (Status s = estimateNoise(bins, given.relative, given.floor_A, estimate); !s)
        return s;
    return spectrumOfBins(bins, estimate, area_mm2, options, spectrum, progress);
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

bool RateSpectrum::covers(std::size_t k) const {
    // Within rounding of the grid's own powers of ten.
    return rate[k] >= coveredLow * (1.0 - 1e-9) && rate[k] <= coveredHigh * (1.0 + 1e-9);
}

Status computeRateSpectrum(const TransientPoints &points, const RateSpectrumOptions &options, RateSpectrum &spectrum,
                           Progress *progress) {
    if (Status s = checkTransientPoints(points, {.minimumWeighted = 4}); !s)
        return s;
    try {
        const TransientBins bins = binTransientPoints(points, progress);
        if (progress && progress->cancelRequested.load())
            return Status::cancel();
        return spectrumOfBinsWithNoise(bins, points.area_mm2, options, spectrum, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The rate spectrum could not be computed: ") + e.what());
    }
}

Status computeRateSpectrum(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                           RateSpectrum &spectrum, Progress *progress) {
    try {
        return spectrumOfBinsWithNoise(bins, area_mm2, options, spectrum, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The rate spectrum could not be computed: ") + e.what());
    }
}

Status computeRateSpectrum(const TransientBins &bins, const NoiseEstimate &noise, double area_mm2,
                           const RateSpectrumOptions &options, RateSpectrum &spectrum, Progress *progress) {
    try {
        return spectrumOfBins(bins, noise, area_mm2, options, spectrum, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The rate spectrum could not be computed: ") + e.what());
    }
}

const char *lambdaChoiceName(LambdaChoice choice) { return choice == LambdaChoice::LCurve ? "L-curve corner" : "GCV"; }

}  // namespace kest
