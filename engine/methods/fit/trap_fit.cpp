#include "engine/methods/fit/trap_fit.h"

#include "engine/base/statistics.h"
#include "engine/methods/fit/nnls.h"
#include "engine/model/physics.h"

#include <ceres/ceres.h>
#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <limits>

namespace kest {

namespace {

// The points the solver sees. Currents are divided by a scale near the largest, so that
// every parameter and residual is a number near one; `inverseSigma` is that scale over the
// point's standard deviation. The time moments are empty for single points.
struct FitData {
    std::vector<double> time;
    std::vector<double> value;
    std::vector<double> inverseSigma;
    std::vector<double> moment2, moment3, moment4;
    // The unit of the leakage parameter, in units of the current scale: the smallest
    // current, so that its column of the Jacobian is as large as the traps' and the
    // covariance is not lost to the spread of scales.
    double leakageUnit = 1.0;

    std::size_t size() const { return time.size(); }
};

// The parameters of K traps, one block for the solver: ln e_i and ln n_i of each trap
// (n_i = q A N_i / scale, the trap's charge in units of the current scale times one
// second), then I_leak / (scale leakageUnit). Logarithms keep rates and densities positive and make
// their intervals asymmetric, as the uncertainty of a decay rate is.
using Parameters = std::vector<double>;

int trapCount(const Parameters &x) { return static_cast<int>((x.size() - 1) / 2); }

struct Bounds {
    double logRateLow = 0.0, logRateHigh = 0.0;
    double logAmountLow = 0.0, logAmountHigh = 0.0;
};

// e exp(-e t) averaged over the point's bin (the factor `poly`), and e d(poly)/de.
struct Decay {
    double poly = 1.0;
    double slope = 0.0;
};

Decay binFactor(const FitData &data, std::size_t b, double rate) {
    if (data.moment2.empty())
        return {};
    const double e2 = rate * rate;
    const double m2 = data.moment2[b], m3 = data.moment3[b], m4 = data.moment4[b];
    return {1.0 + e2 * m2 / 2.0 - e2 * rate * m3 / 6.0 + e2 * e2 * m4 / 24.0,
            e2 * m2 - e2 * rate * m3 / 2.0 + e2 * e2 * m4 / 6.0};
}

// All residuals c_b (y_b - m_b) in one block, with the analytic Jacobian: the exponentials
// are the whole cost of the fit, so each is computed once per point and trap.
class TransientCost final : public ceres::CostFunction {
public:
    TransientCost(const FitData &data, int traps) : data_(data), traps_(traps) {
        set_num_residuals(static_cast<int>(data.size()));
        mutable_parameter_block_sizes()->push_back(2 * traps + 1);
    }

    bool Evaluate(double const *const *parameters, double *residuals, double **jacobians) const override {
        const double *x = parameters[0];
        const auto p = static_cast<std::size_t>(2 * traps_ + 1);
        const auto k = static_cast<std::size_t>(traps_);
        std::array<double, kMaximumFittedTraps> rate{};
        for (std::size_t i = 0; i < k; ++i)
            rate[i] = std::exp(x[2 * i]);
        double *jacobian = jacobians != nullptr ? jacobians[0] : nullptr;
        for (std::size_t b = 0; b < data_.size(); ++b) {
            const double c = data_.inverseSigma[b];
            double *row = jacobian != nullptr ? jacobian + b * p : nullptr;
            double model = x[p - 1] * data_.leakageUnit;
            for (std::size_t i = 0; i < k; ++i) {
                const double et = rate[i] * data_.time[b];
                const Decay d = binFactor(data_, b, rate[i]);
                const double term = std::exp(x[2 * i + 1] + x[2 * i] - et);
                model += term * d.poly;
                if (row != nullptr) {
                    row[2 * i] = -c * term * (d.poly * (1.0 - et) + d.slope);
                    row[2 * i + 1] = -c * term * d.poly;
                }
            }
            residuals[b] = c * (data_.value[b] - model);
            if (row != nullptr)
                row[p - 1] = -c * data_.leakageUnit;
        }
        return true;
    }

private:
    const FitData &data_;
    int traps_;
};

class CancelCallback final : public ceres::IterationCallback {
public:
    explicit CancelCallback(const Progress *progress) : progress_(progress) {}
    ceres::CallbackReturnType operator()(const ceres::IterationSummary &) override {
        return progress_ != nullptr && progress_->cancelRequested.load() ? ceres::SOLVER_ABORT
                                                                         : ceres::SOLVER_CONTINUE;
    }

private:
    const Progress *progress_;
};

struct Solved {
    Parameters x;
    double chiSquare = std::numeric_limits<double>::infinity();
    bool converged = false;
    bool covarianceOk = false;
    std::vector<double> covariance;  // p x p, row by row, of the parameters in x
};

Parameters clamped(Parameters x, const Bounds &bounds) {
    const int k = trapCount(x);
    for (int i = 0; i < k; ++i) {
        auto &logRate = x[static_cast<std::size_t>(2 * i)];
        auto &logAmount = x[static_cast<std::size_t>(2 * i + 1)];
        logRate = std::clamp(logRate, bounds.logRateLow, bounds.logRateHigh);
        logAmount = std::clamp(logAmount, bounds.logAmountLow, bounds.logAmountHigh);
    }
    x.back() = std::max(0.0, x.back());
    return x;
}

// Whether the covariance Ceres returned is the inverse of J^T J. Its SVD drops the
// directions the data do not determine without saying so; the product then is a
// projection, not the identity.
bool isFullInverse(const TransientCost &cost, const FitData &data, const Parameters &x,
                   const std::vector<double> &covariance) {
    const auto n = static_cast<Eigen::Index>(data.size());
    const auto p = static_cast<Eigen::Index>(x.size());
    std::vector<double> residuals(static_cast<std::size_t>(n));
    Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor> j(n, p);
    const double *parameters[] = {x.data()};
    double *jacobians[] = {j.data()};
    if (!cost.Evaluate(parameters, residuals.data(), jacobians))
        return false;
    const Eigen::MatrixXd h = j.transpose() * j;
    const Eigen::Map<const Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>> c(covariance.data(),
                                                                                                     p, p);
    const Eigen::MatrixXd product = c * h;
    return c.allFinite() && (product - Eigen::MatrixXd::Identity(p, p)).cwiseAbs().maxCoeff() < 1e-4;
}

// The covariance of the parameters x, (J^T J)^-1, into `covariance` (p x p, by rows).
bool computeCovariance(ceres::Problem &problem, const TransientCost &cost, const FitData &data, Parameters &x,
                       std::vector<double> &covariance) {
    ceres::Covariance::Options options;
    options.algorithm_type = ceres::DENSE_SVD;
    // Truncate instead of refusing: a refusal is logged to stderr, which the engine must not
    // write to; isFullInverse detects the truncation.
    options.null_space_rank = -1;
    options.num_threads = 1;
    ceres::Covariance solver(options);
    const std::vector<std::pair<const double *, const double *>> blocks{{x.data(), x.data()}};
    if (!solver.Compute(blocks, &problem))
        return false;
    covariance.assign(x.size() * x.size(), 0.0);
    solver.GetCovarianceBlock(x.data(), x.data(), covariance.data());
    return isFullInverse(cost, data, x, covariance);
}

// The weighted least-squares fit from `start`, within the bounds; with the covariance of
// the parameters, (J^T J)^-1, when asked.
Solved solveFit(const FitData &data, const Parameters &start, const Bounds &bounds, int maxIterations,
                Progress *progress, bool withCovariance) {
    Solved solved;
    solved.x = clamped(start, bounds);
    const int k = trapCount(solved.x);
    TransientCost cost(data, k);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    double *x = solved.x.data();
    problem.AddResidualBlock(&cost, nullptr, x);
    for (int i = 0; i < k; ++i) {
        problem.SetParameterLowerBound(x, 2 * i, bounds.logRateLow);
        problem.SetParameterUpperBound(x, 2 * i, bounds.logRateHigh);
        problem.SetParameterLowerBound(x, 2 * i + 1, bounds.logAmountLow);
        problem.SetParameterUpperBound(x, 2 * i + 1, bounds.logAmountHigh);
    }
    problem.SetParameterLowerBound(x, 2 * k, 0.0);

    ceres::Solver::Options options;
    options.linear_solver_type = ceres::DENSE_QR;
    options.max_num_iterations = maxIterations;
    options.function_tolerance = 1e-12;
    options.gradient_tolerance = 1e-14;
    options.parameter_tolerance = 1e-10;
    options.logging_type = ceres::SILENT;
    options.minimizer_progress_to_stdout = false;
    options.num_threads = 1;
    CancelCallback cancel(progress);
    options.callbacks.push_back(&cancel);
    ceres::Solver::Summary summary;
    ceres::Solve(options, &problem, &summary);
    solved.chiSquare = 2.0 * summary.final_cost;
    solved.converged = summary.termination_type == ceres::CONVERGENCE;

    if (withCovariance && std::isfinite(solved.chiSquare))
        solved.covarianceOk = computeCovariance(problem, cost, data, solved.x, solved.covariance);
    return solved;
}

// The fit of `solved.x` with its covariance added.
void addCovariance(const FitData &data, Solved &solved) {
    TransientCost cost(data, trapCount(solved.x));
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    problem.AddResidualBlock(&cost, nullptr, solved.x.data());
    solved.covarianceOk = computeCovariance(problem, cost, data, solved.x, solved.covariance);
}

// The largest standard deviation of ln e or ln N of a resolved trap.
constexpr double kResolvedSpread = 0.5;

// Whether every trap of the fit is determined by the data: the covariance exists and gives
// each rate and density to better than a factor e^0.5 (one standard deviation, the noise
// taken from the fit's residuals). A trap that fits a few points' noise, or two traps that
// share one decay, fail this.
bool isResolved(const Solved &solved, std::size_t points) {
    const std::size_t p = solved.x.size();
    if (!solved.covarianceOk || points <= p)
        return false;
    const double noise = solved.chiSquare / static_cast<double>(points - p);
    for (std::size_t i = 0; i + 1 < p; ++i)
        if (!(noise * solved.covariance[i * p + i] < kResolvedSpread * kResolvedSpread))
            return false;
    return true;
}

// The current of the parameters at a point, in scaled units.
double modelValue(const FitData &data, std::size_t b, const Parameters &x) {
    double m = x.back() * data.leakageUnit;
    for (int i = 0; i < trapCount(x); ++i) {
        const double rate = std::exp(x[static_cast<std::size_t>(2 * i)]);
        m += std::exp(x[static_cast<std::size_t>(2 * i + 1)]) * rate * std::exp(-rate * data.time[b]) *
             binFactor(data, b, rate).poly;
    }
    return m;
}

// Starting parameters for the rates: the amounts and the leakage that fit best with the
// rates held, by non-negative least squares. An amount that comes out zero starts small
// instead, so that its logarithm exists.
Parameters startFromRates(const FitData &data, const std::vector<double> &rates, const Bounds &bounds) {
    const std::size_t k = rates.size();
    ColumnMatrix a(data.size(), k + 1);
    std::vector<double> rhs(data.size());
    for (std::size_t b = 0; b < data.size(); ++b) {
        const double c = data.inverseSigma[b];
        for (std::size_t i = 0; i < k; ++i)
            a(b, i) = c * rates[i] * std::exp(-rates[i] * data.time[b]) * binFactor(data, b, rates[i]).poly;
        a(b, k) = c;
        rhs[b] = c * data.value[b];
    }
    const std::vector<double> amounts = solveNnls(a, rhs).x;
    const double largest = *std::max_element(amounts.begin(), amounts.end() - 1);
    const double smallest = largest > 0.0 ? 1e-3 * largest : std::exp(bounds.logAmountHigh - 20.0);
    Parameters x;
    for (std::size_t i = 0; i < k; ++i) {
        x.push_back(std::log(rates[i]));
        x.push_back(std::log(std::max(amounts[i], smallest)));
    }
    x.push_back(amounts[k] / data.leakageUnit);
    return clamped(x, bounds);
}

std::vector<double> ratesOf(const Parameters &x) {
    std::vector<double> rates;
    for (int i = 0; i < trapCount(x); ++i)
        rates.push_back(std::exp(x[static_cast<std::size_t>(2 * i)]));
    return rates;
}

bool closeTo(double a, double b, double factor) { return a < b * factor && b < a * factor; }

// The peak and given rates not within a factor 1.5 of a trap already there.
std::vector<double> newRates(const std::vector<double> &present, const std::vector<double> &peakRates,
                             const std::vector<double> &startRates, const std::vector<double> &moreRates = {}) {
    std::vector<double> rates;
    for (const auto *list : {&peakRates, &startRates, &moreRates})
        for (const double rate : *list) {
            const auto near = [&](double r) { return closeTo(r, rate, 1.5); };
            if (std::none_of(present.begin(), present.end(), near) && std::none_of(rates.begin(), rates.end(), near))
                rates.push_back(rate);
        }
    return rates;
}

// The starting points tried for K traps, each a set of rates whose amounts come from
// startFromRates: the best fit of K - 1 traps with one more trap at each peak of the
// spectrum or each given rate, or with one of its traps split in two; the K largest peaks;
// the K given rates.
std::vector<std::vector<double>> candidateRates(int k, const std::vector<double> &previous,
                                                const std::vector<double> &peakRates,
                                                const std::vector<double> &startRates) {
    std::vector<std::vector<double>> sets;
    for (const double rate : newRates(previous, peakRates, startRates)) {
        std::vector<double> set = previous;
        set.push_back(rate);
        sets.push_back(set);
    }
    for (std::size_t j = 0; j < previous.size(); ++j) {
        std::vector<double> set = previous;
        set[j] = previous[j] / 2.0;
        set.push_back(previous[j] * 2.0);
        sets.push_back(set);
    }
    if (static_cast<int>(peakRates.size()) >= k)
        sets.emplace_back(peakRates.begin(), peakRates.begin() + k);
    if (static_cast<int>(startRates.size()) == k)
        sets.push_back(startRates);

    // Drop repeats: the same rates (within 1 %) in any order.
    for (auto &set : sets)
        std::sort(set.begin(), set.end());
    std::vector<std::vector<double>> distinct;
    for (const auto &set : sets) {
        const bool seen = std::any_of(distinct.begin(), distinct.end(), [&](const std::vector<double> &other) {
            for (std::size_t i = 0; i < set.size(); ++i)
                if (!closeTo(set[i], other[i], 1.01))
                    return false;
            return true;
        });
        if (!seen)
            distinct.push_back(set);
    }
    return distinct;
}

// The best fit of K - 1 traps as it stands with a small trap added: the fit from there can
// only improve on K - 1 traps, so the criterion compares like with like.
Parameters extended(const Parameters &previous, double rate, const Bounds &bounds) {
    double smallest = std::numeric_limits<double>::infinity();
    for (int i = 0; i < trapCount(previous); ++i)
        smallest = std::min(smallest, previous[static_cast<std::size_t>(2 * i + 1)]);
    Parameters x(previous.begin(), previous.end() - 1);
    x.push_back(std::log(rate));
    x.push_back(smallest - std::log(100.0));
    x.push_back(previous.back());
    return clamped(x, bounds);
}

std::string shortNumber(double value) {
    std::array<char, 32> text{};
    const auto end = std::to_chars(text.data(), text.data() + text.size(), value, std::chars_format::general, 3).ptr;
    return std::string(text.data(), end);
}

// Below this score the residuals have structure; a fit that describes the data falls
// below it once in a thousand records.
constexpr double kRunsScoreLimit = -3.09;

FitData binData(const TransientBins &bins, const std::vector<double> &model, const NoiseModel &noise, double scale) {
    FitData data;
    const bool single = bins.points == bins.time.size();
    for (std::size_t b = 0; b < bins.time.size(); ++b) {
        data.time.push_back(bins.time[b]);
        data.value.push_back(bins.current[b] / scale);
        data.inverseSigma.push_back(scale / noise.sigma(model[b], bins.weight[b]));
        if (!single) {
            data.moment2.push_back(bins.moment2[b]);
            data.moment3.push_back(bins.moment3[b]);
            data.moment4.push_back(bins.moment4[b]);
        }
    }
    return data;
}

// Everything the fits of one record share: the bins, the spectrum and its noise, the
// solver's units and limits, and the starting rates.
struct Workspace {
    TransientBins bins;
    RateSpectrum spectrum;
    double scale = 1.0;  // A, the current scale of FitData
    Bounds bounds;
    FitData work;  // the bins, weighted by the spectrum's current
    std::vector<double> peakRates, startRates, decadeRates;
    int largest = 0;  // the most traps tried
};

Status prepare(const TransientPoints &points, const TrapFitOptions &options, Workspace &ws, Progress *progress) {
    ws.bins = binTransientPoints(points);
    const TransientBins &bins = ws.bins;
    RateSpectrumOptions spectrumOptions;
    spectrumOptions.ratesPerDecade = options.ratesPerDecade;
    spectrumOptions.relativeNoise = options.relativeNoise;
    spectrumOptions.noiseFloor_A = options.noiseFloor_A;
    if (Status s = computeRateSpectrum(bins, points.area_mm2, spectrumOptions, ws.spectrum, progress); !s)
        return s;
    const std::size_t binCount = bins.time.size();
    // Bins are never fewer than the points a given number of traps needs (TransientBins).
    ws.largest = options.traps > 0 ? options.traps
                                   : std::min(kMaximumFittedTraps, static_cast<int>((binCount - 2) / 2));

    // Rates two decades beyond the record's ends would change the current by a constant or
    // not at all; amounts are held within wide limits around the charge the record holds,
    // which only keeps a vanishing trap from running away.
    ws.scale = *std::max_element(bins.current.begin(), bins.current.end());
    double recordCharge = 0.0;
    for (std::size_t b = 0; b + 1 < binCount; ++b)
        recordCharge += 0.5 * (bins.current[b] + bins.current[b + 1]) * (bins.time[b + 1] - bins.time[b]);
    recordCharge = std::max(recordCharge, ws.scale * bins.firstTime) / ws.scale;
    ws.bounds.logRateLow = std::log(0.01 / bins.lastTime);
    ws.bounds.logRateHigh = std::log(100.0 / bins.firstTime);
    ws.bounds.logAmountLow = std::log(recordCharge) - 40.0;
    ws.bounds.logAmountHigh = std::log(recordCharge) + 10.0;

    const RateSpectrum &spectrum = ws.spectrum;
    std::vector<double> spectrumCurrent(binCount);
    const double qa = kElementaryCharge_C * points.area_mm2 * kAreaFactor_cm2PerMm2;
    const double step = std::log10(spectrum.rate[1] / spectrum.rate[0]);
    for (std::size_t b = 0; b < binCount; ++b) {
        double m = spectrum.leakage_A;
        for (std::size_t k = 0; k < spectrum.rate.size(); ++k)
            m += qa * step * spectrum.densityPerDecade[k] * meanDecay(bins, b, spectrum.rate[k]);
        spectrumCurrent[b] = noiseCurrent(m, bins.current[b]);
    }
    ws.work = binData(bins, spectrumCurrent, spectrum.noise, ws.scale);
    ws.work.leakageUnit = *std::min_element(bins.current.begin(), bins.current.end()) / ws.scale;

    const double lowest = std::exp(ws.bounds.logRateLow), highest = std::exp(ws.bounds.logRateHigh);
    for (const RatePeak &peak : spectrum.peaks)
        if (ws.peakRates.size() < 8)
            ws.peakRates.push_back(std::clamp(peak.rate, lowest, highest));
    if (ws.peakRates.empty())
        ws.peakRates.push_back(1.0 / std::sqrt(bins.firstTime * bins.lastTime));
    for (const double rate : options.startRates)
        ws.startRates.push_back(std::clamp(rate, lowest, highest));
    // Where a spectrum without a peak there still lets the fit look for one more trap.
    for (double rate = 1.0 / bins.lastTime; rate < 1.0 / bins.firstTime; rate *= 10.0)
        ws.decadeRates.push_back(rate);
    return Status::success();
}

struct Selection {
    std::vector<Solved> byCount;  // [K - 1]
    std::vector<double> criterion;
    int chosen = 0;
};

// Grows the model one trap at a time, each size from the best fit of the size before; with
// the number free, stops two sizes after the criterion's last improvement. The criterion
// takes the noise scale from each fit's own residuals (BIC with the variance unknown), so
// it does not rest on the noise estimate; bins count with the points they hold.
Status selectTraps(const Workspace &ws, const TrapFitOptions &options, Selection &selection, Progress *progress) {
    const FitData &work = ws.work;
    const double penalty = std::log(static_cast<double>(ws.bins.points));
    const auto observations = static_cast<double>(work.size());
    for (int k = 1; k <= ws.largest; ++k) {
        const std::vector<double> previous = k > 1 ? ratesOf(selection.byCount.back().x) : std::vector<double>{};
        std::vector<Parameters> starts;
        for (const std::vector<double> &rates : candidateRates(k, previous, ws.peakRates, ws.startRates))
            starts.push_back(startFromRates(work, rates, ws.bounds));
        if (k > 1)
            for (const double rate : newRates(previous, ws.peakRates, ws.startRates, ws.decadeRates))
                starts.push_back(extended(selection.byCount.back().x, rate, ws.bounds));
        Solved best;
        for (const Parameters &start : starts) {
            Solved solved = solveFit(work, start, ws.bounds, 100, progress, false);
            if (progress && progress->cancelRequested.load())
                return Status::cancel();
            if (best.x.empty() || solved.chiSquare < best.chiSquare)
                best = std::move(solved);
        }
        if (progress)
            progress->done.fetch_add(1);
        selection.criterion.push_back(observations * std::log(best.chiSquare / observations) +
                                      (2.0 * k + 1.0) * penalty);
        if (options.traps == 0) {
            addCovariance(work, best);
            // One trap is always a candidate; more only when every one of them is resolved.
            const double bestSoFar = k > 1 ? selection.criterion[static_cast<std::size_t>(selection.chosen - 1)] : 0.0;
            if (k == 1 || (isResolved(best, work.size()) && selection.criterion.back() < bestSoFar))
                selection.chosen = k;
        } else {
            selection.chosen = k;
        }
        selection.byCount.push_back(std::move(best));
        if (options.traps == 0 && k >= selection.chosen + 2)
            break;
    }
    return Status::success();
}

// Every weighted point (their indexes into `used`), its noise taken at the chosen model.
FitData pointData(const TransientPoints &points, const Workspace &ws, const Parameters &chosen,
                  std::vector<std::size_t> &used) {
    FitData data;
    data.leakageUnit = ws.work.leakageUnit;
    for (std::size_t j = 0; j < points.time.size(); ++j)
        if (points.weight[j] > 0.0) {
            used.push_back(j);
            data.time.push_back(points.time[j]);
        }
    for (std::size_t u = 0; u < used.size(); ++u) {
        const std::size_t j = used[u];
        const double model = ws.scale * modelValue(data, u, chosen);
        data.value.push_back(points.current[j] / ws.scale);
        data.inverseSigma.push_back(ws.scale /
                                    ws.spectrum.noise.sigma(noiseCurrent(model, points.current[j]), points.weight[j]));
    }
    return data;
}

// The traps, leakage and intervals of the final fit in physical units.
void describeParameters(const Workspace &ws, const TrapFitOptions &options, const Solved &fitted, double area_mm2,
                        TrapFitResult &out) {
    const std::size_t p = fitted.x.size();
    // Estimated noise: the intervals take its scale from the fit's own residuals (the
    // covariance times the reduced chi-square), so an error of the estimate does not carry
    // into them. Given noise is known: it only widens them for a model that fits worse.
    const double inflation =
        options.relativeNoise > 0.0 ? std::max(1.0, out.reducedChiSquare) : out.reducedChiSquare;
    const double quantile = studentHalfWidth(options.level, out.degreesOfFreedom);
    auto spread = [&](std::size_t i) {
        return fitted.covarianceOk ? quantile * std::sqrt(inflation * fitted.covariance[i * p + i])
                                   : std::numeric_limits<double>::quiet_NaN();
    };
    const double qa = kElementaryCharge_C * area_mm2 * kAreaFactor_cm2PerMm2;
    const double toDensity = ws.scale / qa;
    for (std::size_t r = 0; r + 1 < p; r += 2) {
        const std::size_t a = r + 1;
        FittedTrap trap;
        trap.rate = std::exp(fitted.x[r]);
        trap.rateLow = std::exp(fitted.x[r] - spread(r));
        trap.rateHigh = std::exp(fitted.x[r] + spread(r));
        trap.density = std::exp(fitted.x[a]) * toDensity;
        trap.densityLow = std::exp(fitted.x[a] - spread(a)) * toDensity;
        trap.densityHigh = std::exp(fitted.x[a] + spread(a)) * toDensity;
        out.traps.push_back(trap);
        out.chargeFitted_C += qa * trap.density;
    }
    std::sort(out.traps.begin(), out.traps.end(), [](const FittedTrap &a, const FittedTrap &b) { return a.rate > b.rate; });
    const double leakageUnit_A = ws.work.leakageUnit * ws.scale;
    out.leakage_A = fitted.x[p - 1] * leakageUnit_A;
    // The leakage cannot be negative, so its interval stops at 0; without a covariance both
    // bounds are unknown (NaN), not 0.
    const double leakageLow_A = out.leakage_A - spread(p - 1) * leakageUnit_A;
    out.leakageLow_A = std::isnan(leakageLow_A) ? leakageLow_A : std::max(0.0, leakageLow_A);
    out.leakageHigh_A = out.leakage_A + spread(p - 1) * leakageUnit_A;
}

// The model and residuals at every point, and the measured charge: the trapezoid rule on
// I - I_fit between the weighted points plus the fitted charge from 0 to infinity.
void describeResiduals(const TransientPoints &points, const std::vector<std::size_t> &used, const FitData &data,
                       double scale, TrapFitResult &out) {
    out.model.resize(points.time.size());
    out.residuals.assign(points.time.size(), std::numeric_limits<double>::quiet_NaN());
    for (std::size_t j = 0; j < points.time.size(); ++j)
        out.model[j] = out.current(points.time[j]);
    double residualCharge = 0.0;
    for (std::size_t u = 0; u < used.size(); ++u) {
        const std::size_t j = used[u];
        const double difference = points.current[j] - out.model[j];
        out.residuals[j] = difference * data.inverseSigma[u] / scale;
        if (u > 0) {
            const std::size_t before = used[u - 1];
            residualCharge +=
                0.5 * (difference + points.current[before] - out.model[before]) * (points.time[j] - points.time[before]);
        }
    }
    out.chargeMeasured_C = out.chargeFitted_C + residualCharge;
}

// Warnings, in the words a user reads them.
void addWarnings(const TrapFitOptions &options, int largest, double tStart, double tEnd, const Solved &fitted,
                 TrapFitResult &out) {
    const double quantile = studentHalfWidth(options.level, out.degreesOfFreedom);
    for (std::size_t i = 0; i < out.traps.size(); ++i) {
        const FittedTrap &trap = out.traps[i];
        const std::string name = "Trap " + std::to_string(i + 1) + " (e_t = " + shortNumber(trap.rate) + " s^-1)";
        // The resolution test of the choice of the number of traps, for a trap it had to keep.
        const double spread = std::max(std::log(trap.rateHigh / trap.rate), std::log(trap.densityHigh / trap.density));
        if (spread / quantile > kResolvedSpread)
            out.warnings.push_back(name + " is not resolved by the record (its rate or density is uncertain by more "
                                   "than a factor of 1.65 at one standard deviation): it may be noise, or part of "
                                   "another trap.");
        if (trap.rate * tEnd < 3.0)
            out.warnings.push_back(name + " has not finished emitting by the end of the record (e_t t_end = " +
                                   shortNumber(trap.rate * tEnd) + ", below 3): its KEST peak is biased.");
        if (trap.rate * tStart > 0.3)
            out.warnings.push_back(name + " was already decaying at the first point (e_t t_start = " +
                                   shortNumber(trap.rate * tStart) +
                                   ", above 0.3): its start is not measured and rests on the model.");
    }
    std::vector<double> residuals;
    for (const double r : out.residuals)
        if (!std::isnan(r))
            residuals.push_back(r);
    const RunsTest runs = runsTest(residuals);
    if (residuals.size() >= 10 && runs.score < kRunsScoreLimit)
        out.warnings.push_back("The residuals have structure (" + shortNumber(runs.runs) +
                               " runs of equal sign where about " + shortNumber(std::round(runs.expected)) +
                               " are expected): the model misses part of the transient.");
    if (options.traps == 0 && static_cast<int>(out.traps.size()) == largest)
        out.warnings.push_back(
            "The number of traps reached its upper limit of " + std::to_string(largest) +
            (largest == kMaximumFittedTraps ? std::string() : std::string(" (as many as the points allow)")) +
            ": the transient may hold more traps, or a spread of rates that discrete traps do not describe.");
    if (!fitted.converged)
        out.warnings.push_back("The fit stopped before converging: the values are the best it reached.");
    if (!fitted.covarianceOk)
        out.warnings.push_back(
            "The confidence intervals could not be computed: the data do not determine every parameter.");
}

}  // namespace

double TrapFitResult::current(double time) const {
    const double qa = kElementaryCharge_C * area_mm2 * kAreaFactor_cm2PerMm2;
    double sum = leakage_A;
    for (const FittedTrap &trap : traps)
        sum += qa * trap.density * trap.rate * std::exp(-trap.rate * time);
    return sum;
}

Status fitTraps(const TransientPoints &points, const TrapFitOptions &options, TrapFitResult &result,
                Progress *progress) {
    if (options.traps < 0 || options.traps > kMaximumFittedTraps)
        return Status::failure("The number of traps must lie between 1 and " + std::to_string(kMaximumFittedTraps) +
                               ", or be 0 to choose it");
    if (!(options.level > 0.0 && options.level < 1.0))
        return Status::failure("The confidence level must lie between 0 and 1");
    for (const double rate : options.startRates)
        if (!(std::isfinite(rate) && rate > 0.0))
            return Status::failure("A starting rate is not positive");
    // More points than parameters, so that the noise can be told from the model.
    const int fewestTraps = options.traps > 0 ? options.traps : 1;
    if (Status s = checkTransientPoints(points, {.minimumWeighted = static_cast<std::size_t>(2 * fewestTraps + 2)}); !s)
        return s;

    Workspace ws;
    if (Status s = prepare(points, options, ws, progress); !s)
        return s;
    if (progress)
        progress->total.fetch_add(ws.largest + 1);
    Selection selection;
    if (Status s = selectTraps(ws, options, selection, progress); !s)
        return s;

    // The final fit on every weighted point, started from the chosen fit of the bins.
    std::vector<std::size_t> used;
    const Parameters &chosen = selection.byCount[static_cast<std::size_t>(selection.chosen - 1)].x;
    const FitData all = pointData(points, ws, chosen, used);
    const Solved fitted = solveFit(all, chosen, ws.bounds, 200, progress, true);
    if (progress && progress->cancelRequested.load())
        return Status::cancel();
    if (!std::isfinite(fitted.chiSquare))
        return Status::failure("The fit failed: the model cannot be evaluated on these points");
    if (progress)
        progress->done.store(progress->total.load());

    TrapFitResult out;
    out.level = options.level;
    out.noise = ws.spectrum.noise;
    out.criterion = selection.criterion;
    out.area_mm2 = points.area_mm2;
    out.degreesOfFreedom = used.size() - fitted.x.size();
    out.reducedChiSquare = fitted.chiSquare / static_cast<double>(out.degreesOfFreedom);
    describeParameters(ws, options, fitted, points.area_mm2, out);
    describeResiduals(points, used, all, ws.scale, out);
    addWarnings(options, ws.largest, points.time[used.front()], points.time[used.back()], fitted, out);
    out.spectrum = std::move(ws.spectrum);
    result = std::move(out);
    return Status::success();
}

}  // namespace kest
