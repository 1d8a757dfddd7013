#include "engine/methods/fit/trap_fit.h"

#include "engine/base/statistics.h"
#include "engine/methods/fit/transient_model.h"
#include "engine/model/physics.h"

#include <ceres/ceres.h>
#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <span>

namespace kest {

namespace {

using Parameters = std::vector<double>;

// All residuals c_b (y_b - m_b) in one block: one call of the model per evaluation, which
// adds each component's current and Jacobian columns at every point.
class ModelCost final : public ceres::CostFunction {
public:
    ModelCost(const FitData &data, const TransientModel &model) : data_(data), model_(model) {
        set_num_residuals(static_cast<int>(data.size()));
        mutable_parameter_block_sizes()->push_back(static_cast<int>(model.parameterCount()));
    }

    bool Evaluate(double const *const *parameters, double *residuals, double **jacobians) const override {
        // The model's current goes where the residuals go, and becomes them.
        model_.evaluate(data_, parameters[0], residuals, jacobians != nullptr ? jacobians[0] : nullptr);
        for (std::size_t b = 0; b < data_.size(); ++b)
            residuals[b] = data_.inverseSigma[b] * (data_.value[b] - residuals[b]);
        return true;
    }

private:
    const FitData &data_;
    const TransientModel &model_;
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

Parameters clamped(Parameters x, const TransientModel &model) {
    for (std::size_t i = 0; i < x.size(); ++i)
        x[i] = std::clamp(x[i], model.parameters()[i].lower, model.parameters()[i].upper);
    return x;
}

// Whether the covariance Ceres returned is the inverse of J^T J. Its SVD drops the
// directions the data do not determine without saying so; the product then is a
// projection, not the identity.
bool isFullInverse(const ModelCost &cost, const FitData &data, const Parameters &x,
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
bool computeCovariance(ceres::Problem &problem, const ModelCost &cost, const FitData &data, Parameters &x,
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
Solved solveFit(const FitData &data, const TransientModel &model, const Parameters &start, int maxIterations,
                Progress *progress, bool withCovariance) {
    Solved solved;
    solved.x = clamped(start, model);
    ModelCost cost(data, model);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    double *x = solved.x.data();
    problem.AddResidualBlock(&cost, nullptr, x);
    for (std::size_t i = 0; i < model.parameterCount(); ++i) {
        const ParameterInfo &parameter = model.parameters()[i];
        if (std::isfinite(parameter.lower))
            problem.SetParameterLowerBound(x, static_cast<int>(i), parameter.lower);
        if (std::isfinite(parameter.upper))
            problem.SetParameterUpperBound(x, static_cast<int>(i), parameter.upper);
    }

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
void addCovariance(const FitData &data, const TransientModel &model, Solved &solved) {
    ModelCost cost(data, model);
    ceres::Problem::Options problemOptions;
    problemOptions.cost_function_ownership = ceres::DO_NOT_TAKE_OWNERSHIP;
    ceres::Problem problem(problemOptions);
    problem.AddResidualBlock(&cost, nullptr, solved.x.data());
    solved.covarianceOk = computeCovariance(problem, cost, data, solved.x, solved.covariance);
}

// The largest standard deviation of a logarithmic parameter (ln e, ln N) of a resolved model.
constexpr double kResolvedSpread = 0.5;

// Whether every component of the fit is determined by the data: the covariance exists and
// gives each logarithmic parameter (a trap's rate and density) to better than a factor e^0.5
// (one standard deviation, the noise taken from the fit's residuals). A trap that fits a few
// points' noise, or two traps that share one decay, fail this.
bool isResolved(const Solved &solved, const TransientModel &model, std::size_t points) {
    const std::size_t p = solved.x.size();
    if (!solved.covarianceOk || points <= p)
        return false;
    const double noise = solved.chiSquare / static_cast<double>(points - p);
    for (std::size_t i = 0; i < p; ++i)
        if (model.parameters()[i].logarithm &&
            !(noise * solved.covariance[i * p + i] < kResolvedSpread * kResolvedSpread))
            return false;
    return true;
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

// The starting points tried for K traps, each a set of rates whose amounts come from the
// model's start: the best fit of K - 1 traps with one more trap at each peak of the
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

// Everything the fits of one record share: the models, the bins, the spectrum and its noise,
// the solver's units and limits, and the starting rates.
struct Workspace {
    const TransientModelFamily *models = nullptr;
    TransientBins bins;
    RateSpectrum spectrum;
    FitScale scale;
    FitData work;  // the bins, weighted by the spectrum's current
    std::vector<double> peakRates, startRates, decadeRates;
    int largest = 0;  // the most components tried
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
    // More bins than parameters; the bins are never fewer than the points a given number of
    // components needs (TransientBins).
    const std::size_t binCount = bins.time.size();
    if (options.traps > 0) {
        ws.largest = options.traps;
    } else {
        while (ws.largest < kMaximumFittedTraps && ws.models->parameterCount(ws.largest + 1) < binCount)
            ++ws.largest;
        if (ws.largest == 0)
            return Status::failure("The record has too few points for the model");
    }

    // The current unit, the record's charge and the rates it can show, from which the
    // components take their units and bounds.
    FitScale &scale = ws.scale;
    scale.current_A = *std::max_element(bins.current.begin(), bins.current.end());
    double recordCharge = 0.0;
    for (std::size_t b = 0; b + 1 < binCount; ++b)
        recordCharge += 0.5 * (bins.current[b] + bins.current[b + 1]) * (bins.time[b + 1] - bins.time[b]);
    scale.charge = std::max(recordCharge, scale.current_A * bins.firstTime) / scale.current_A;
    scale.logRateLow = std::log(0.01 / bins.lastTime);
    scale.logRateHigh = std::log(100.0 / bins.firstTime);
    scale.smallestCurrent = *std::min_element(bins.current.begin(), bins.current.end()) / scale.current_A;
    scale.firstTime = bins.firstTime;
    scale.lastTime = bins.lastTime;
    scale.area_mm2 = points.area_mm2;

    const RateSpectrum &spectrum = ws.spectrum;
    std::vector<double> spectrumCurrent(binCount);
    const double qa = chargePerDensity_C(points.area_mm2);
    const double step = std::log10(spectrum.rate[1] / spectrum.rate[0]);
    for (std::size_t b = 0; b < binCount; ++b) {
        double m = spectrum.leakage_A;
        for (std::size_t k = 0; k < spectrum.rate.size(); ++k)
            m += qa * step * spectrum.densityPerDecade[k] * meanDecay(bins, b, spectrum.rate[k]);
        spectrumCurrent[b] = noiseCurrent(m, bins.current[b]);
    }
    ws.work = binData(bins, spectrumCurrent, spectrum.noise, scale.current_A);

    const double lowest = std::exp(scale.logRateLow), highest = std::exp(scale.logRateHigh);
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
    std::vector<TransientModel> models;  // [K - 1]
    std::vector<Solved> byCount;         // [K - 1]
    std::vector<double> criterion;
    int chosen = 0;
};

// Grows the model one component at a time, each size from the best fit of the size before;
// with the number free, stops two sizes after the criterion's last improvement. The
// criterion takes the noise scale from each fit's own residuals (BIC with the variance
// unknown), so it does not rest on the noise estimate; bins count with the points they hold.
Status selectModel(const Workspace &ws, const TrapFitOptions &options, Selection &selection, Progress *progress) {
    const FitData &work = ws.work;
    const double penalty = std::log(static_cast<double>(ws.bins.points));
    const auto observations = static_cast<double>(work.size());
    for (int k = 1; k <= ws.largest; ++k) {
        TransientModel model;
        if (Status s = ws.models->model(k, ws.scale, model); !s)
            return s;
        const TransientModel *smaller = k > 1 ? &selection.models.back() : nullptr;
        const std::vector<double> previous =
            smaller != nullptr ? smaller->rates(selection.byCount.back().x.data()) : std::vector<double>{};
        std::vector<Parameters> starts;
        for (const std::vector<double> &rates : candidateRates(k, previous, ws.peakRates, ws.startRates))
            starts.push_back(clamped(model.start(work, rates), model));
        if (smaller != nullptr)
            for (const double rate : newRates(previous, ws.peakRates, ws.startRates, ws.decadeRates))
                starts.push_back(clamped(model.grownFrom(*smaller, selection.byCount.back().x, rate), model));
        Solved best;
        for (const Parameters &start : starts) {
            Solved solved = solveFit(work, model, start, 100, progress, false);
            if (progress && progress->cancelRequested.load())
                return Status::cancel();
            if (best.x.empty() || solved.chiSquare < best.chiSquare)
                best = std::move(solved);
        }
        if (progress)
            progress->done.fetch_add(1);
        selection.criterion.push_back(observations * std::log(best.chiSquare / observations) +
                                      static_cast<double>(model.parameterCount()) * penalty);
        if (options.traps == 0) {
            addCovariance(work, model, best);
            // One component is always a candidate; more only when every one of them is resolved.
            const double bestSoFar = k > 1 ? selection.criterion[static_cast<std::size_t>(selection.chosen - 1)] : 0.0;
            if (k == 1 || (isResolved(best, model, work.size()) && selection.criterion.back() < bestSoFar))
                selection.chosen = k;
        } else {
            selection.chosen = k;
        }
        selection.models.push_back(std::move(model));
        selection.byCount.push_back(std::move(best));
        if (options.traps == 0 && k >= selection.chosen + 2)
            break;
    }
    return Status::success();
}

// Every weighted point (their indexes into `used`), its noise taken at the chosen model.
FitData pointData(const TransientPoints &points, const Workspace &ws, const TransientModel &model,
                  const Parameters &chosen, std::vector<std::size_t> &used) {
    FitData data;
    for (std::size_t j = 0; j < points.time.size(); ++j)
        if (points.weight[j] > 0.0) {
            used.push_back(j);
            data.time.push_back(points.time[j]);
        }
    const double scale = ws.scale.current_A;
    for (std::size_t u = 0; u < used.size(); ++u) {
        const std::size_t j = used[u];
        const double current = scale * model.currentAt(chosen.data(), data.time[u]);
        data.value.push_back(points.current[j] / scale);
        data.inverseSigma.push_back(scale /
                                    ws.spectrum.noise.sigma(noiseCurrent(current, points.current[j]), points.weight[j]));
    }
    return data;
}

// The result's traps, leakage and intervals in physical units, as the model describes them,
// the traps fastest first.
void describeParameters(const TrapFitOptions &options, const TransientModel &model, const Solved &fitted,
                        TrapFitResult &out) {
    // Estimated noise: the intervals take its scale from the fit's own residuals (the
    // covariance times the reduced chi-square), so an error of the estimate does not carry
    // into them. Given noise is known: it only widens them for a model that fits worse.
    const double inflation =
        options.relativeNoise > 0.0 ? std::max(1.0, out.reducedChiSquare) : out.reducedChiSquare;
    const double quantile = studentHalfWidth(options.level, out.degreesOfFreedom);
    const std::span<const double> covariance =
        fitted.covarianceOk ? std::span<const double>(fitted.covariance) : std::span<const double>();
    model.describe(fitted.x.data(), ParameterIntervals(quantile, inflation, covariance, fitted.x.size()), out);
    std::sort(out.traps.begin(), out.traps.end(), [](const FittedTrap &a, const FittedTrap &b) { return a.rate > b.rate; });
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
void addWarnings(const TrapFitOptions &options, const Workspace &ws, int chosen, const Solved &fitted,
                 TrapFitResult &out) {
    const double tStart = ws.scale.firstTime, tEnd = ws.scale.lastTime;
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
    if (options.traps == 0 && chosen == ws.largest)
        out.warnings.push_back(ws.models->limitWarning(ws.largest, ws.largest != kMaximumFittedTraps));
    if (!fitted.converged)
        out.warnings.push_back("The fit stopped before converging: the values are the best it reached.");
    if (!fitted.covarianceOk)
        out.warnings.push_back(
            "The confidence intervals could not be computed: the data do not determine every parameter.");
}

Status fitModel(const TransientPoints &points, const TrapFitOptions &options, TrapFitResult &result,
                Progress *progress) {
    Workspace ws;
    ws.models = options.models ? options.models.get() : &defaultTransientModels();
    // More points than parameters, so that the noise can be told from the model.
    const int fewest = options.traps > 0 ? options.traps : 1;
    if (Status s = checkTransientPoints(points, {.minimumWeighted = ws.models->parameterCount(fewest) + 1}); !s)
        return s;
    if (Status s = prepare(points, options, ws, progress); !s)
        return s;
    if (progress)
        progress->total.fetch_add(ws.largest + 1);
    Selection selection;
    if (Status s = selectModel(ws, options, selection, progress); !s)
        return s;

    // The final fit on every weighted point, started from the chosen fit of the bins.
    std::vector<std::size_t> used;
    const auto chosen = static_cast<std::size_t>(selection.chosen - 1);
    const TransientModel &model = selection.models[chosen];
    const FitData all = pointData(points, ws, model, selection.byCount[chosen].x, used);
    const Solved fitted = solveFit(all, model, selection.byCount[chosen].x, 200, progress, true);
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
    describeParameters(options, model, fitted, out);
    describeResiduals(points, used, all, ws.scale.current_A, out);
    addWarnings(options, ws, selection.chosen, fitted, out);
    out.spectrum = std::move(ws.spectrum);
    result = std::move(out);
    return Status::success();
}

}  // namespace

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
    try {
        return fitModel(points, options, result, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The fit could not be completed: ") + e.what());
    }
}

}  // namespace kest
