#include "engine/methods/fit/trap_fit.h"

#include "engine/base/number_format.h"
#include "engine/base/statistics.h"
#include "engine/methods/fit/solver_logging.h"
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
        double *jacobian = jacobians != nullptr ? jacobians[0] : nullptr;
        model_.evaluate(data_, parameters[0], residuals, jacobian);
        // A value the solver cannot use is a failed evaluation, which it handles by a shorter
        // step, never a number it would trip over.
        for (std::size_t b = 0; b < data_.size(); ++b) {
            residuals[b] = data_.inverseSigma[b] * (data_.value[b] - residuals[b]);
            if (!std::isfinite(residuals[b]))
                return false;
        }
        if (jacobian != nullptr)
            for (std::size_t i = 0, size = data_.size() * model_.parameterCount(); i < size; ++i)
                if (!std::isfinite(jacobian[i]))
                    return false;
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

using RowMajorMatrix = Eigen::Matrix<double, Eigen::Dynamic, Eigen::Dynamic, Eigen::RowMajor>;

// The Jacobian of the residuals at x, when it can be evaluated and is finite.
bool jacobianAt(const ModelCost &cost, const FitData &data, const Parameters &x, RowMajorMatrix &j) {
    std::vector<double> residuals(data.size());
    j.resize(static_cast<Eigen::Index>(data.size()), static_cast<Eigen::Index>(x.size()));
    const double *parameters[] = {x.data()};
    double *jacobians[] = {j.data()};
    return cost.Evaluate(parameters, residuals.data(), jacobians) && j.allFinite();
}

// Whether the covariance Ceres returned is the inverse of J^T J. Its SVD drops the
// directions the data do not determine without saying so; the product then is a
// projection, not the identity.
bool isFullInverse(const RowMajorMatrix &j, const std::vector<double> &covariance) {
    const Eigen::Index p = j.cols();
    const Eigen::MatrixXd h = j.transpose() * j;
    const Eigen::Map<const RowMajorMatrix> c(covariance.data(), p, p);
    const Eigen::MatrixXd product = c * h;
    return c.allFinite() && (product - Eigen::MatrixXd::Identity(p, p)).cwiseAbs().maxCoeff() < 1e-4;
}

// The covariance of the parameters x, (J^T J)^-1, into `covariance` (p x p, by rows). Only
// for a finite Jacobian: the solver's SVD of anything else is undefined.
bool computeCovariance(ceres::Problem &problem, const ModelCost &cost, const FitData &data, Parameters &x,
                       std::vector<double> &covariance) {
    RowMajorMatrix j;
    if (!jacobianAt(cost, data, x, j))
        return false;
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
    return isFullInverse(j, covariance);
}

// Whether the solver may start from x within the model's bounds: finite, inside bounds that
// are ordered, and with residuals it can evaluate. The solver would stop the process on the
// first two.
bool isValidStart(const ModelCost &cost, const FitData &data, const TransientModel &model, const Parameters &x) {
    for (std::size_t i = 0; i < x.size(); ++i) {
        const ParameterInfo &parameter = model.parameters()[i];
        if (!std::isfinite(x[i]) || !(parameter.lower <= parameter.upper) || x[i] < parameter.lower ||
            x[i] > parameter.upper)
            return false;
    }
    std::vector<double> residuals(data.size());
    const double *parameters[] = {x.data()};
    return cost.Evaluate(parameters, residuals.data(), nullptr);
}

// The weighted least-squares fit from `start`, within the bounds; with the covariance of
// the parameters, (J^T J)^-1, when asked.
Solved solveFit(const FitData &data, const TransientModel &model, const Parameters &start, int maxIterations,
                Progress *progress, bool withCovariance) {
    Solved solved;
    solved.x = clamped(start, model);
    ModelCost cost(data, model);
    if (data.size() == 0 || solved.x.size() != model.parameterCount() || !isValidStart(cost, data, model, solved.x))
        return solved;
    // Nothing to solve for (a background held as given): the solver refuses an empty block.
    if (solved.x.empty()) {
        std::vector<double> residuals(data.size());
        const double *parameters[] = {solved.x.data()};
        cost.Evaluate(parameters, residuals.data(), nullptr);
        solved.chiSquare = 0.0;
        for (const double r : residuals)
            solved.chiSquare += r * r;
        solved.converged = true;
        solved.covarianceOk = true;  // of no parameter
        return solved;
    }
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
    solved.chiSquare = std::isfinite(summary.final_cost) ? 2.0 * summary.final_cost
                                                         : std::numeric_limits<double>::infinity();
    solved.converged = summary.termination_type == ceres::CONVERGENCE;

    if (withCovariance && std::isfinite(solved.chiSquare))
        solved.covarianceOk = computeCovariance(problem, cost, data, solved.x, solved.covariance);
    return solved;
}

// The fit of `solved.x` with its covariance added.
void addCovariance(const FitData &data, const TransientModel &model, Solved &solved) {
    if (!std::isfinite(solved.chiSquare) || solved.x.empty())
        return;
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

// Starting points tried for one number of components, at most: the spectrum's peaks and the
// given rates are few, but the decades of a record over many of them are not.
constexpr std::size_t kMostStarts = 24;
constexpr std::size_t kMostPeakRates = 8;
constexpr int kSelectionIterations = 100;
constexpr int kFinalIterations = 200;
// How often the pass over every point looks at the cancel flag.
constexpr std::size_t kPollInterval = std::size_t{1} << 16;

double finiteOrZero(double value) { return std::isfinite(value) ? value : 0.0; }

// The bins in the fit's units (currents over `scale`, in the bins' unit), each weighted by the
// noise at `model` (the bins' unit). A bin whose noise cannot be inverted counts for nothing.
FitData binData(const TransientBins &bins, const std::vector<double> &model, const NoiseModel &noise, double scale) {
    FitData data;
    const bool single = bins.points == bins.time.size();
    for (std::size_t b = 0; b < bins.time.size(); ++b) {
        data.time.push_back(bins.time[b]);
        data.value.push_back(bins.current[b] / scale);
        data.inverseSigma.push_back(
            finiteOrZero(scale / noise.sigma(noiseCurrent(model[b], bins.current[b]), bins.weight[b])));
        if (!single) {
            data.moment2.push_back(bins.moment2[b]);
            data.moment3.push_back(bins.moment3[b]);
            data.moment4.push_back(bins.moment4[b]);
        }
    }
    return data;
}

// Everything the fits of one record share: the models, the bins, the noise and the spectrum,
// the solver's units and limits, and the starting rates. Currents are in the bins' unit
// (transient_bins.h) until the result, so that no record's scale reaches the solver.
struct Workspace {
    const TransientModelFamily *models = nullptr;
    TransientBins bins;
    NoiseEstimate noise;  // in the bins' units
    RateSpectrum spectrum;
    FitScale scale;
    double unit = 1.0;  // the fit's current unit in the bins' unit: FitScale::current_A is this in A
    FitData work;       // the bins, weighted by the spectrum's current
    std::vector<double> peakRates, startRates, decadeRates;
    int largest = 0;       // the most components tried
    bool noTrap = false;   // whether the family has a model of no component, the background alone
};

// At most `most` of the rates, evenly spread over the list.
std::vector<double> spread(const std::vector<double> &rates, std::size_t most) {
    if (rates.size() <= most)
        return rates;
    std::vector<double> kept;
    for (std::size_t k = 0; k < most; ++k)
        kept.push_back(rates[k * (rates.size() - 1) / (most - 1)]);
    return kept;
}

Status prepare(const TransientPoints &points, std::size_t from, const TrapFitOptions &options, Workspace &ws,
               Progress *progress) {
    ws.bins = binTransientPoints(points, from, progress);
    if (progress && progress->cancelRequested.load())
        return Status::cancel();
    const TransientBins &bins = ws.bins;
    const NoiseModel given = noiseInBinUnits({options.relativeNoise, options.noiseFloor_A}, bins);
    if (Status s = estimateNoise(bins, given.relative, given.floor_A, ws.noise); !s)
        return s;
    if (Status s = computeRateSpectrum(bins, ws.noise, points.area_mm2, options.spectrum, ws.spectrum, progress); !s)
        return s;
    // More bins than parameters: a record crowded into few bins offers fewer components.
    const std::size_t binCount = bins.time.size();
    if (options.traps > 0) {
        ws.largest = options.traps;
        if (ws.models->parameterCount(ws.largest) >= binCount)
            return Status::failure("The record's points fall into " + std::to_string(binCount) +
                                   " bins of time, too few for " + std::to_string(options.traps) + " traps");
    } else {
        while (ws.largest < kMaximumFittedTraps && ws.models->parameterCount(ws.largest + 1) < binCount)
            ++ws.largest;
        if (ws.largest == 0)
            return Status::failure("The record has too few points for the model");
    }

    // The current unit, the record's charge and the rates it can show, from which the
    // components take their units and bounds.
    FitScale &scale = ws.scale;
    ws.unit = *std::max_element(bins.current.begin(), bins.current.end());
    scale.current_A = ws.unit * bins.currentUnit_A;
    double recordCharge = 0.0;
    for (std::size_t b = 0; b + 1 < binCount; ++b)
        recordCharge += 0.5 * (bins.current[b] + bins.current[b + 1]) * (bins.time[b + 1] - bins.time[b]);
    scale.charge = std::max(recordCharge, ws.unit * bins.firstTime) / ws.unit;
    scale.logRateLow = std::log(0.01 / bins.lastTime);
    scale.logRateHigh = std::log(100.0 / bins.firstTime);
    scale.smallestCurrent = *std::min_element(bins.current.begin(), bins.current.end()) / ws.unit;
    scale.firstTime = bins.firstTime;
    scale.lastTime = bins.lastTime;
    scale.area_mm2 = points.area_mm2;
    if (!(std::isfinite(scale.current_A) && scale.current_A > 0.0 && std::isfinite(scale.charge) &&
          scale.smallestCurrent > 0.0))
        return Status::failure("The record's currents and times lie beyond the numbers the fit can scale");

    // The spectrum's current (the bins' unit) weights the bins.
    const RateSpectrum &spectrum = ws.spectrum;
    const double densityUnit = bins.currentUnit_A / chargePerDensity_C(points.area_mm2);
    const double step = spectrum.rate.size() > 1 ? std::log10(spectrum.rate[1] / spectrum.rate[0]) : 1.0;
    std::vector<double> spectrumCurrent(binCount);
    for (std::size_t b = 0; b < binCount; ++b) {
        double m = spectrum.leakage_A / bins.currentUnit_A;
        for (std::size_t k = 0; k < spectrum.rate.size(); ++k)
            m += step * (spectrum.densityPerDecade[k] / densityUnit) * meanDecay(bins, b, spectrum.rate[k]);
        spectrumCurrent[b] = m;
    }
    ws.work = binData(bins, spectrumCurrent, ws.noise.noise, ws.unit);

    const double lowest = std::exp(scale.logRateLow), highest = std::exp(scale.logRateHigh);
    for (const RatePeak &peak : spectrum.peaks)
        if (ws.peakRates.size() < kMostPeakRates)
            ws.peakRates.push_back(std::clamp(peak.rate, lowest, highest));
    if (ws.peakRates.empty())
        ws.peakRates.push_back(1.0 / std::sqrt(bins.firstTime * bins.lastTime));
    for (const double rate : options.startRates)
        if (ws.startRates.size() < kMostPeakRates)
            ws.startRates.push_back(std::clamp(rate, lowest, highest));
    // Where a spectrum without a peak there still lets the fit look for one more trap.
    std::vector<double> decades;
    for (double rate = 1.0 / bins.lastTime; rate < 1.0 / bins.firstTime; rate *= 10.0)
        decades.push_back(rate);
    ws.decadeRates = spread(decades, kMostStarts - kMostPeakRates);

    TransientModel background;
    ws.noTrap = options.traps == 0 && ws.models->model(0, scale, background);
    return Status::success();
}

struct Selection {
    std::vector<TransientModel> models;  // [K - 1]
    std::vector<Solved> byCount;         // [K - 1]
    std::vector<double> criterion;
    int chosen = 0;
    // The background alone, when the family has it and the number is free: chosen (K = 0)
    // when no number of components beats it.
    TransientModel background;
    Solved backgroundFit;
    double backgroundCriterion = std::numeric_limits<double>::infinity();
};

// Grows the model one component at a time, each size from the best fit of the size before;
// with the number free, stops two sizes after the criterion's last improvement. The
// criterion takes the noise scale from each fit's own residuals (BIC with the variance
// unknown), so it does not rest on the noise estimate; bins count with the points they hold.
// With the number free the background alone is the first candidate: a record without a
// transient keeps it.
Status selectModel(const Workspace &ws, const TrapFitOptions &options, Selection &selection, Progress *progress) {
    const FitData &work = ws.work;
    const double penalty = std::log(static_cast<double>(ws.bins.points));
    const auto observations = static_cast<double>(work.size());
    auto criterion = [&](const Solved &fit, const TransientModel &model) {
        return observations * std::log(fit.chiSquare / observations) +
               static_cast<double>(model.parameterCount()) * penalty;
    };
    if (ws.noTrap) {
        if (Status s = ws.models->model(0, ws.scale, selection.background); !s)
            return s;
        selection.backgroundFit =
            solveFit(work, selection.background, clamped(selection.background.start(work, {}), selection.background),
                     kSelectionIterations, progress, false);
        // A candidate only when it describes the record within its noise (the chi-square test
        // at 0.001): otherwise the record holds something, which a trap describes better than
        // nothing even where it describes it badly.
        const double degrees = observations - 1.0;
        if (selection.backgroundFit.chiSquare <= degrees + 3.09 * std::sqrt(2.0 * degrees))
            selection.backgroundCriterion = criterion(selection.backgroundFit, selection.background);
    }
    for (int k = 1; k <= ws.largest; ++k) {
        TransientModel model;
        if (Status s = ws.models->model(k, ws.scale, model); !s)
            return s;
        const TransientModel *smaller = k > 1 ? &selection.models.back() : nullptr;
        const std::vector<double> previous =
            smaller != nullptr ? smaller->rates(selection.byCount.back().x.data()) : std::vector<double>{};
        std::vector<Parameters> starts;
        for (const std::vector<double> &rates : candidateRates(k, previous, ws.peakRates, ws.startRates))
            if (starts.size() < kMostStarts)
                starts.push_back(clamped(model.start(work, rates), model));
        // The first component also from each decade, for a spectrum whose peaks miss it.
        if (k == 1)
            for (const double rate : newRates(ws.peakRates, {}, {}, ws.decadeRates))
                starts.push_back(clamped(model.start(work, std::vector<double>{rate}), model));
        if (smaller != nullptr)
            for (const double rate : newRates(previous, ws.peakRates, ws.startRates, ws.decadeRates))
                if (starts.size() < 2 * kMostStarts)
                    starts.push_back(clamped(model.grownFrom(*smaller, selection.byCount.back().x, rate), model));
        Solved best;
        for (const Parameters &start : starts) {
            Solved solved = solveFit(work, model, start, kSelectionIterations, progress, false);
            if (progress && progress->cancelRequested.load())
                return Status::cancel();
            if (best.x.empty() || solved.chiSquare < best.chiSquare)
                best = std::move(solved);
        }
        if (progress)
            progress->done.fetch_add(1);
        selection.criterion.push_back(std::isfinite(best.chiSquare) ? criterion(best, model)
                                                                    : std::numeric_limits<double>::infinity());
        if (options.traps == 0) {
            addCovariance(work, model, best);
            // One component is a candidate beside the background alone; more only when every
            // one of them is resolved.
            const double bestSoFar = selection.chosen > 0
                                         ? selection.criterion[static_cast<std::size_t>(selection.chosen - 1)]
                                         : selection.backgroundCriterion;
            const bool better = selection.criterion.back() < bestSoFar;
            if ((k == 1 && (better || !ws.noTrap)) || (k > 1 && isResolved(best, model, work.size()) && better))
                selection.chosen = k;
        } else {
            selection.chosen = k;
        }
        selection.models.push_back(std::move(model));
        selection.byCount.push_back(std::move(best));
        if (options.traps == 0 && k >= selection.chosen + 2)
            break;
    }
    if (selection.chosen > 0 && !std::isfinite(selection.byCount[static_cast<std::size_t>(selection.chosen - 1)].chiSquare))
        return Status::failure("The fit failed: the model cannot be evaluated on these points");
    if (selection.chosen == 0 && !std::isfinite(selection.backgroundFit.chiSquare))
        return Status::failure("The fit failed: the model cannot be evaluated on these points");
    return Status::success();
}

// The half-widths' quantile and the covariance's scale: Student's t for the degrees of freedom
// of the fit the covariance comes from, and its reduced chi-square when the noise was
// estimated (so that an error of the estimate does not carry into the intervals) or at least 1
// when it was given (a model that fits worse only widens them).
struct IntervalBasis {
    double quantile = 0.0;
    double inflation = 1.0;
};

IntervalBasis intervalBasis(const TrapFitOptions &options, double reducedChiSquare, std::size_t degreesOfFreedom) {
    return {studentHalfWidth(options.level, degreesOfFreedom),
            options.relativeNoise > 0.0 ? std::max(1.0, reducedChiSquare) : reducedChiSquare};
}

// The result's traps, leakage and intervals in physical units, as the model describes them,
// the traps fastest first.
void describeParameters(const IntervalBasis &basis, const TransientModel &model, const Solved &fitted,
                        TrapFitResult &out) {
    const std::span<const double> covariance =
        fitted.covarianceOk ? std::span<const double>(fitted.covariance) : std::span<const double>();
    model.describe(fitted.x.data(), ParameterIntervals(basis.quantile, basis.inflation, covariance, fitted.x.size()),
                   out);
    std::sort(out.traps.begin(), out.traps.end(), [](const FittedTrap &a, const FittedTrap &b) { return a.rate > b.rate; });
}

// One pass over the points [from, end): the fitted current at every point, the residual
// (I - I_fit) / sigma at every weighted one (sigma at the model's current), the chi-square and
// the trapezoid rule on I - I_fit between the weighted points. `model` and `residuals`, when
// given, are filled at the points' indexes.
struct PointPass {
    double chiSquare = 0.0;
    double residualCharge_C = 0.0;  // A s
};

Status passOverPoints(const TransientPoints &points, std::size_t from, const TransientBins &bins,
                      const NoiseModel &noise, const TrapFitResult &fit, std::vector<double> *model,
                      std::vector<double> *residuals, PointPass &pass, Progress *progress) {
    const UnitScale toUnit(bins.currentUnit_A), toWeight(bins.weightUnit);
    double previousTime = 0.0, previousDifference = 0.0;
    bool previous = false;
    for (std::size_t j = from; j < points.time.size(); ++j) {
        if ((j & (kPollInterval - 1)) == 0 && progress && progress->cancelRequested.load())
            return Status::cancel();
        const double t = points.time[j], w = points.weight[j];
        const double current = fit.current(t);
        if (model != nullptr)
            (*model)[j] = current;
        if (!(w > 0.0) || !(t > 0.0))
            continue;
        const double measured = toUnit(points.current[j]), fitted = toUnit(current);
        const double residual = (measured - fitted) / noise.sigma(noiseCurrent(fitted, measured), toWeight(w));
        if (residuals != nullptr)
            (*residuals)[j] = residual;
        pass.chiSquare += residual * residual;
        const double difference = points.current[j] - current;
        if (previous)
            pass.residualCharge_C += 0.5 * (difference + previousDifference) * (t - previousTime);
        previous = true;
        previousTime = t;
        previousDifference = difference;
    }
    return Status::success();
}

// Warnings, in the words a user reads them.
void addWarnings(const TrapFitOptions &options, const Workspace &ws, int chosen, const Solved &fitted,
                 const IntervalBasis &basis, TrapFitResult &out) {
    const double tStart = ws.scale.firstTime, tEnd = ws.scale.lastTime;
    for (std::size_t i = 0; i < out.traps.size(); ++i) {
        const FittedTrap &trap = out.traps[i];
        const std::string name = "Trap " + std::to_string(i + 1) + " (e_t = " + shortNumber(trap.rate) + " s^-1)";
        // The resolution test of the choice of the number of traps, for a trap it had to keep.
        const double spread = std::max(std::log(trap.rateHigh / trap.rate), std::log(trap.densityHigh / trap.density));
        if (spread / basis.quantile > kResolvedSpread)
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

// The points the fit works on: what tidyTransientPoints would make of them, without copying a
// long record for it. Points at t = 0 before all others are passed over by starting after
// them; anything else it would change (a point at t = 0 later on, points of one time) is done
// on a copy.
struct TidyPoints {
    const TransientPoints *points = nullptr;
    std::size_t from = 0;
    TransientPoints copy;
    TidiedPoints tidied;
};

void tidy(const TransientPoints &points, TidyPoints &out) {
    const std::size_t n = points.time.size();
    std::size_t from = 0;
    while (from < n && points.time[from] == 0.0)
        ++from;
    bool more = false;
    for (std::size_t k = from + 1; k < n && !more; ++k)
        more = points.time[k] == 0.0 || points.time[k] == points.time[k - 1];
    if (more) {
        out.copy = points;
        out.tidied = tidyTransientPoints(out.copy);
        out.points = &out.copy;
    } else {
        out.tidied.atTimeZero = from;
        out.points = &points;
        out.from = from;
    }
}

// Times the fit can scale: the first and last weighted ones decide, the times ascending
// (points at t = 0 are left out).
Status checkTimes(const TransientPoints &points) {
    const auto counted = [&](std::size_t k) { return points.weight[k] > 0.0 && points.time[k] > 0.0; };
    std::size_t first = 0, last = points.time.size();
    while (first < points.time.size() && !counted(first))
        ++first;
    while (last > first && !counted(last - 1))
        --last;
    for (const std::size_t j : {first, last - 1}) {
        if (j >= points.time.size())
            return Status::success();
        const double t = points.time[j];
        if (t < kEarliestFittedTime_s || t > kLatestFittedTime_s)
            return Status::failure("point " + std::to_string(points.firstIndex + j) + " has the time " +
                                   formatGeneral(t) + " s; the fit takes times from " +
                                   formatGeneral(kEarliestFittedTime_s) + " s to " +
                                   formatGeneral(kLatestFittedTime_s) +
                                   " s, beyond which its sums over the record leave the range of numbers "
                                   "(check the time column and its unit)");
    }
    return Status::success();
}

Status fitModel(const TransientPoints &given, const TrapFitOptions &options, TrapFitResult &result,
                Progress *progress) {
    Workspace ws;
    ws.models = options.models ? options.models.get() : &defaultTransientModels();
    // More points than parameters, so that the noise can be told from the model; the points
    // counted as the fit takes them, after leaving out t = 0 and merging repeated times.
    const int fewest = options.traps > 0 ? options.traps : 1;
    if (Status s = checkTransientPoints(
            given, {.minimumWeighted = ws.models->parameterCount(fewest) + 1, .tidied = true});
        !s)
        return s;
    if (Status s = checkTimes(given); !s)
        return s;
    TidyPoints tidied;
    tidy(given, tidied);
    const TransientPoints &points = *tidied.points;
    if (Status s = prepare(points, tidied.from, options, ws, progress); !s)
        return s;
    if (progress)
        progress->total.fetch_add(ws.largest + 1);
    Selection selection;
    if (Status s = selectModel(ws, options, selection, progress); !s)
        return s;

    // The final fit on the bins (the points themselves, for all but long records), each
    // weighted by the noise at the chosen model's current, started from the chosen fit.
    const bool none = selection.chosen == 0;
    const TransientModel &model = none ? selection.background : selection.models[static_cast<std::size_t>(selection.chosen - 1)];
    const Solved &chosen = none ? selection.backgroundFit : selection.byCount[static_cast<std::size_t>(selection.chosen - 1)];
    std::vector<double> modelCurrent(ws.work.size());
    model.evaluate(ws.work, chosen.x.data(), modelCurrent.data(), nullptr);
    for (double &m : modelCurrent)
        m *= ws.unit;
    const FitData data = binData(ws.bins, modelCurrent, ws.noise.noise, ws.unit);
    const Solved fitted = solveFit(data, model, chosen.x, kFinalIterations, progress, true);
    if (progress && progress->cancelRequested.load())
        return Status::cancel();
    if (!std::isfinite(fitted.chiSquare))
        return Status::failure("The fit failed: the model cannot be evaluated on these points");

    TrapFitResult out;
    out.level = options.level;
    out.noise = noiseInPhysicalUnits(ws.noise.noise, ws.bins);
    out.criterion = selection.criterion;
    out.area_mm2 = points.area_mm2;
    const std::size_t p = fitted.x.size();
    out.degreesOfFreedom = ws.bins.points - p;
    const std::size_t binDegrees = data.size() - p;
    // The intervals rest on the fit they come from, of the bins.
    const IntervalBasis basis =
        intervalBasis(options, fitted.chiSquare / static_cast<double>(binDegrees), binDegrees);
    describeParameters(basis, model, fitted, out);

    // Residuals at every point given, the chi-square and the charge over the points fitted.
    out.model.assign(given.time.size(), 0.0);
    out.residuals.assign(given.time.size(), std::numeric_limits<double>::quiet_NaN());
    PointPass pass;
    if (tidied.points == &given) {
        if (Status s = passOverPoints(given, tidied.from, ws.bins, ws.noise.noise, out, &out.model, &out.residuals,
                                      pass, progress);
            !s)
            return s;
        for (std::size_t j = 0; j < tidied.from; ++j)
            out.model[j] = out.current(given.time[j]);
    } else {
        PointPass unused;
        if (Status s = passOverPoints(points, 0, ws.bins, ws.noise.noise, out, nullptr, nullptr, pass, progress); !s)
            return s;
        if (Status s = passOverPoints(given, 0, ws.bins, ws.noise.noise, out, &out.model, &out.residuals, unused,
                                      progress);
            !s)
            return s;
    }
    if (progress)
        progress->done.store(progress->total.load());
    out.reducedChiSquare = pass.chiSquare / static_cast<double>(out.degreesOfFreedom);
    out.chargeMeasured_C = out.chargeFitted_C + pass.residualCharge_C;

    out.warnings = tidied.tidied.notes();
    addWarnings(options, ws, selection.chosen, fitted, basis, out);
    if (none)
        out.noTrapFound = "No trap found: the record shows no transient above its noise. A constant leakage "
                          "describes it (reduced chi-square " + shortNumber(out.reducedChiSquare) +
                          ") better than any trap would.";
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
    quietSolverLogging();
    try {
        return fitModel(points, options, result, progress);
    } catch (const std::exception &e) {
        return Status::failure(std::string("The fit could not be completed: ") + e.what());
    }
}

}  // namespace kest
