#include "engine/methods/fit/trap_fit.h"

#include "engine/base/number_format.h"
#include "engine/base/statistics.h"
#include "engine/methods/fit/broadened_traps.h"
#include "engine/methods/fit/solver_logging.h"
#include "engine/methods/fit/transient_model.h"
#include "engine/methods/fit/trap_models.h"
#include "engine/model/physics.h"

#include <ceres/ceres.h>
#include <Eigen/Dense>

#include <algorithm>
#include <array>
#include <charconv>
#include <cmath>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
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
        if (ws.models->parameterCount(ModelShape::plain(ws.largest)) >= binCount)
            return Status::failure("The record's points fall into " + std::to_string(binCount) +
                                   " bins of time, too few for " + std::to_string(options.traps) + " traps");
    } else {
        while (ws.largest < kMaximumFittedTraps && ws.models->parameterCount(ModelShape::plain(ws.largest + 1)) < binCount)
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
    ws.noTrap = options.traps == 0 && ws.models->model(ModelShape{}, scale, background);
    return Status::success();
}

// The iterations of a start tried before the best of several is fitted to the end.
constexpr int kTrialIterations = 8;

// One model fitted for the choice, on the bins, with what the choice weighs.
struct Candidate {
    ModelShape shape;
    TransientModel model;
    Solved fit;
    double criterion = 0.0;
    double reducedChiSquare = 0.0;
    bool resolved = false;
    bool structured = false;
    // A candidate the choice may take: with "broadened" chosen, the discrete fits it starts
    // from are not.
    bool eligible = true;
};

struct Selection {
    std::vector<Candidate> candidates;  // in the order tried
    std::vector<double> criterion;      // of 1, 2, ... discrete traps over the background
    std::size_t chosen = 0;             // into candidates
    // The background alone (no component), when the family has it and the number is free:
    // chosen, `none`, when it describes the record better than every candidate.
    bool none = false;
    TransientModel background;
    Solved backgroundFit;
    double backgroundCriterion = std::numeric_limits<double>::infinity();
};

// BIC with the noise scale from the fit's own residuals (the variance unknown), so that it
// does not rest on the noise estimate; bins count with the points they hold.
double criterionOf(const Workspace &ws, double chiSquare, std::size_t parameters) {
    const auto m = static_cast<double>(ws.work.size());
    return m * std::log(chiSquare / m) + static_cast<double>(parameters) * std::log(static_cast<double>(ws.bins.points));
}

// The residuals have structure by the runs test on their signs in time order.
bool isStructured(const FitData &data, const TransientModel &model, const Parameters &x) {
    std::vector<double> residuals(data.size());
    model.evaluate(data, x.data(), residuals.data(), nullptr);
    for (std::size_t b = 0; b < data.size(); ++b)
        residuals[b] = data.value[b] - residuals[b];
    return residuals.size() >= 10 && runsTest(residuals).score < kRunsScoreLimit;
}

// Whether every component of the fit is determined by the data: the covariance exists and
// gives each logarithmic parameter (a trap's rate and density) to better than a factor e^0.5
// and puts each width more than two standard deviations above 0 (one standard deviation, the
// noise taken from the fit's residuals). A trap that fits a few points' noise, two traps that
// share one decay, or a spread the record cannot tell from a single rate fail this. A
// component at an edge of the record (slower than it, or decayed before its first point) is
// exempt: its rate and amount cannot be told apart by nature, it is reported apart from the
// traps, and it must still earn its place by the criterion.
bool isResolved(const Workspace &ws, const Solved &solved, const TransientModel &model, std::size_t points) {
    const std::size_t p = solved.x.size();
    if (points <= p)
        return false;
    std::vector<bool> atEdge(p, false);
    const std::vector<double> rates = model.rates(solved.x.data());
    for (std::size_t k = 0; k < rates.size(); ++k) {
        if (rates[k] * ws.scale.lastTime < kBaselineRateTime || rates[k] * ws.scale.firstTime > kEarlyRateTime) {
            const auto [first, count] = model.rateBlock(k);
            std::fill_n(atEdge.begin() + static_cast<std::ptrdiff_t>(first), count, true);
        }
    }
    // With an edge component, the covariance of the other parameters with its own held: the
    // leakage and a baseline share one nearly constant current, which would leave the whole
    // covariance singular.
    std::vector<double> covariance = solved.covariance;
    bool covarianceOk = solved.covarianceOk;
    if (std::find(atEdge.begin(), atEdge.end(), true) != atEdge.end()) {
        const std::size_t n = ws.work.size();
        std::vector<double> current(n), jacobian(n * p);
        model.evaluate(ws.work, solved.x.data(), current.data(), jacobian.data());
        std::vector<Eigen::Index> kept;
        for (std::size_t i = 0; i < p; ++i)
            if (!atEdge[i])
                kept.push_back(static_cast<Eigen::Index>(i));
        Eigen::MatrixXd j(static_cast<Eigen::Index>(n), static_cast<Eigen::Index>(kept.size()));
        for (std::size_t b = 0; b < n; ++b)
            for (std::size_t c = 0; c < kept.size(); ++c)
                j(static_cast<Eigen::Index>(b), static_cast<Eigen::Index>(c)) =
                    jacobian[b * p + static_cast<std::size_t>(kept[c])];
        const Eigen::MatrixXd h = j.transpose() * j;
        const Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> eigen(h);
        covarianceOk = eigen.info() == Eigen::Success && h.allFinite() && kept.size() > 0 &&
                       eigen.eigenvalues().minCoeff() > 1e-12 * eigen.eigenvalues().maxCoeff();
        if (covarianceOk) {
            const Eigen::MatrixXd inverse = eigen.eigenvectors() * eigen.eigenvalues().cwiseInverse().asDiagonal() *
                                            eigen.eigenvectors().transpose();
            covariance.assign(p * p, 0.0);
            for (std::size_t a = 0; a < kept.size(); ++a)
                for (std::size_t c = 0; c < kept.size(); ++c)
                    covariance[static_cast<std::size_t>(kept[a]) * p + static_cast<std::size_t>(kept[c])] =
                        inverse(static_cast<Eigen::Index>(a), static_cast<Eigen::Index>(c));
        }
    }
    if (!covarianceOk)
        return false;
    const double noise = solved.chiSquare / static_cast<double>(points - p);
    for (std::size_t i = 0; i < p; ++i) {
        if (atEdge[i])
            continue;
        const ParameterInfo &parameter = model.parameters()[i];
        const double variance = noise * covariance[i * p + i];
        if (parameter.logarithm && !(variance < kResolvedSpread * kResolvedSpread))
            return false;
        if (parameter.significant && !(solved.x[i] > 2.0 * std::sqrt(variance)))
            return false;
    }
    return true;
}

// Whether two shapes are one model: as many traps of each kind, and the power law or not (the
// order of the traps is the fit's own).
bool sameModel(const ModelShape &a, const ModelShape &b) {
    return a.components() == b.components() && a.powerLaw == b.powerLaw &&
           std::count(a.broadened.begin(), a.broadened.end(), true) ==
               std::count(b.broadened.begin(), b.broadened.end(), true);
}

// Adds the fit to the table with what the choice weighs, or, for a model already there, keeps
// the better of the two. Returns its index.
std::size_t addCandidate(const Workspace &ws, ModelShape shape, TransientModel model, Solved fit, bool eligible,
                         Selection &selection) {
    const std::size_t p = model.parameterCount();
    Candidate c;
    c.shape = std::move(shape);
    c.model = std::move(model);
    c.fit = std::move(fit);
    c.eligible = eligible;
    addCovariance(ws.work, c.model, c.fit);
    c.criterion = criterionOf(ws, c.fit.chiSquare, p);
    c.reducedChiSquare = ws.work.size() > p ? c.fit.chiSquare / static_cast<double>(ws.work.size() - p)
                                            : std::numeric_limits<double>::infinity();
    c.resolved = isResolved(ws, c.fit, c.model, ws.work.size());
    c.structured = isStructured(ws.work, c.model, c.fit.x);
    for (std::size_t i = 0; i < selection.candidates.size(); ++i) {
        Candidate &other = selection.candidates[i];
        if (sameModel(other.shape, c.shape)) {
            if (c.fit.chiSquare < other.fit.chiSquare) {
                c.eligible = c.eligible || other.eligible;
                other = std::move(c);
            }
            return i;
        }
    }
    selection.candidates.push_back(std::move(c));
    return selection.candidates.size() - 1;
}

// The best of several starts of one model: each fitted to the end, or, with `trialIterations`,
// each for that many iterations and the best of them then to the end.
Status solveBest(const Workspace &ws, const TransientModel &model, const std::vector<Parameters> &starts,
                 int trialIterations, Progress *progress, Solved &best) {
    best = Solved{};
    for (const Parameters &start : starts) {
        Solved solved = solveFit(ws.work, model, start, trialIterations > 0 ? trialIterations : 100, progress, false);
        if (progress && progress->cancelRequested.load())
            return Status::cancel();
        if (best.x.empty() || solved.chiSquare < best.chiSquare)
            best = std::move(solved);
    }
    if (trialIterations > 0 && !best.converged)
        best = solveFit(ws.work, model, best.x, 100, progress, false);
    if (progress && progress->cancelRequested.load())
        return Status::cancel();
    return Status::success();
}

// Grows the plain model (every trap of the family's plain kind), with or without the power
// law, one trap at a time, each size from the best fit of the size before; with the number
// free, stops two sizes after the last improvement of a resolved fit. The fits of the growth
// without the power law start the sizes of the growth with it. Returns the candidates of the
// growth by size.
Status growPlainModels(const Workspace &ws, const TrapFitOptions &options, bool powerLaw,
                       const std::vector<std::size_t> &withoutPowerLaw, bool eligible, Selection &selection,
                       std::vector<std::size_t> &grown, Progress *progress) {
    std::size_t best = 0;  // the size of the best resolved fit so far, 1 when none is
    for (int k = 1; k <= ws.largest; ++k) {
        const ModelShape shape = ModelShape::plain(k, powerLaw);
        TransientModel model;
        if (Status s = ws.models->model(shape, ws.scale, model); !s)
            return s;
        const Candidate *smaller = k > 1 ? &selection.candidates[grown.back()] : nullptr;
        const std::vector<double> previous =
            smaller != nullptr ? smaller->model.rates(smaller->fit.x.data()) : std::vector<double>{};
        std::vector<Parameters> starts;
        // With the power law, the plain fit of the size has searched the rates already.
        if (!powerLaw || static_cast<std::size_t>(k) > withoutPowerLaw.size()) {
            for (const std::vector<double> &rates : candidateRates(k, previous, ws.peakRates, ws.startRates))
                if (starts.size() < kMostStarts)
                    starts.push_back(clamped(model.start(ws.work, rates), model));
            // The first component also from each decade, for a spectrum whose peaks miss it.
            if (k == 1)
                for (const double rate : newRates(ws.peakRates, {}, {}, ws.decadeRates))
                    starts.push_back(clamped(model.start(ws.work, std::vector<double>{rate}), model));
        }
        if (smaller != nullptr)
            for (const double rate : newRates(previous, ws.peakRates, ws.startRates, ws.decadeRates))
                if (starts.size() < 2 * kMostStarts)
                    starts.push_back(clamped(model.grownFrom(smaller->model, smaller->fit.x, rate), model));
        if (static_cast<std::size_t>(k) <= withoutPowerLaw.size()) {
            const Candidate &plain = selection.candidates[withoutPowerLaw[static_cast<std::size_t>(k - 1)]];
            starts.push_back(clamped(model.start(ws.work, plain.model.rates(plain.fit.x.data())), model));
        }
        Solved fit;
        // The power law's sizes try their starts for a while first: their plain sizes have done
        // the search for the traps already.
        if (Status s = solveBest(ws, model, starts, kTrialIterations, progress, fit); !s)
            return s;
        if (progress)
            progress->done.fetch_add(1);
        grown.push_back(addCandidate(ws, shape, std::move(model), std::move(fit), eligible, selection));
        const Candidate &added = selection.candidates[grown.back()];
        if (k == 1 || (added.resolved && added.criterion < selection.candidates[grown[best - 1]].criterion))
            best = static_cast<std::size_t>(k);
        if (options.traps == 0 && static_cast<std::size_t>(k) >= best + 2)
            break;
    }
    return Status::success();
}

// A candidate start of a shape with broadened traps, from a fit of other traps.
struct MergedStart {
    ModelShape shape;
    std::vector<std::vector<std::size_t>> sources;  // per trap of the shape, the traps it stands for
    const Candidate *from = nullptr;
};

// The starts that broaden the traps of a fit: each run of its plain traps, neighbours in rate
// (no more than two decades apart), becomes one broadened trap standing for them all (a
// spread of rates that the discrete fit took for several traps), the other traps as they
// were; with `everyOne`, every trap ends up broadened. With the number of traps given, only
// runs of one.
void mergedStarts(const Candidate &base, bool everyOne, bool keepCount, std::vector<MergedStart> &starts) {
    const std::vector<double> rates = base.model.rates(base.fit.x.data());
    std::vector<std::size_t> order(rates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return rates[a] < rates[b]; });
    for (std::size_t first = 0; first < order.size(); ++first) {
        for (std::size_t last = first; last < order.size(); ++last) {
            const std::size_t member = order[last];
            if (base.shape.broadened[member] && !everyOne)
                break;
            if (last > first && rates[member] > 100.0 * rates[order[last - 1]])
                break;
            if (keepCount && last > first)
                break;
            MergedStart start;
            start.shape.powerLaw = base.shape.powerLaw;
            start.from = &base;
            // The merged trap takes the place of the run's first member in the model's order.
            const std::size_t place = *std::min_element(order.begin() + static_cast<std::ptrdiff_t>(first),
                                                        order.begin() + static_cast<std::ptrdiff_t>(last) + 1);
            for (std::size_t i = 0; i < rates.size(); ++i) {
                const auto rank = static_cast<std::size_t>(std::find(order.begin(), order.end(), i) - order.begin());
                const bool inRun = rank >= first && rank <= last;
                if (inRun && i != place)
                    continue;
                start.shape.broadened.push_back(inRun || everyOne || base.shape.broadened[i]);
                if (inRun) {
                    start.sources.emplace_back(order.begin() + static_cast<std::ptrdiff_t>(first),
                                               order.begin() + static_cast<std::ptrdiff_t>(last) + 1);
                } else {
                    start.sources.push_back({i});
                }
            }
            const bool repeated = std::any_of(starts.begin(), starts.end(), [&](const MergedStart &other) {
                return other.from == start.from && other.shape == start.shape && other.sources == start.sources;
            });
            if (!repeated)
                starts.push_back(std::move(start));
        }
    }
}

// The starts fitted for a while, the most promising first: of the starts from one fit that
// end with one number of traps, the one of the smallest chi-square where it stands; these for
// a few iterations; then to the end the `kept` best of them by the criterion. (A start that
// merges many traps stands far from its optimum, so chi-square alone would rank it below the
// starts that change little.) Each start's model is built once.
Status fitMergedStarts(const Workspace &ws, std::vector<MergedStart> starts, std::size_t kept, Selection &selection,
                       Progress *progress) {
    struct Trial {
        ModelShape shape;
        TransientModel model;
        Solved fit;
        double rank = 0.0;
        const Candidate *from = nullptr;
    };
    std::vector<Trial> trials;
    for (MergedStart &start : starts) {
        Trial trial;
        trial.shape = std::move(start.shape);
        trial.from = start.from;
        if (Status s = ws.models->model(trial.shape, ws.scale, trial.model); !s)
            return s;
        trial.fit.x = clamped(trial.model.mergedFrom(start.from->model, start.from->fit.x, start.sources), trial.model);
        std::vector<double> current(ws.work.size());
        trial.model.evaluate(ws.work, trial.fit.x.data(), current.data(), nullptr);
        double chiSquare = 0.0;
        for (std::size_t b = 0; b < ws.work.size(); ++b) {
            const double r = ws.work.inverseSigma[b] * (ws.work.value[b] - current[b]);
            chiSquare += r * r;
        }
        trial.rank = std::isfinite(chiSquare) ? chiSquare : std::numeric_limits<double>::infinity();
        const auto rival = std::find_if(trials.begin(), trials.end(), [&](const Trial &other) {
            return other.from == trial.from && other.shape.components() == trial.shape.components();
        });
        if (rival == trials.end())
            trials.push_back(std::move(trial));
        else if (trial.rank < rival->rank)
            *rival = std::move(trial);
    }
    const auto byRank = [](const Trial &a, const Trial &b) { return a.rank < b.rank; };
    for (Trial &trial : trials) {
        trial.fit = solveFit(ws.work, trial.model, trial.fit.x, kTrialIterations, progress, false);
        if (progress && progress->cancelRequested.load())
            return Status::cancel();
        trial.rank = std::isfinite(trial.fit.chiSquare) ? criterionOf(ws, trial.fit.chiSquare, trial.model.parameterCount())
                                                        : std::numeric_limits<double>::infinity();
    }
    std::stable_sort(trials.begin(), trials.end(), byRank);
    trials.resize(std::min(trials.size(), kept));
    for (Trial &trial : trials) {
        Solved fit = solveFit(ws.work, trial.model, trial.fit.x, 100, progress, false);
        if (progress && progress->cancelRequested.load())
            return Status::cancel();
        addCandidate(ws, std::move(trial.shape), std::move(trial.model), std::move(fit), true, selection);
    }
    return Status::success();
}

bool hasBroadened(const ModelShape &shape) {
    return std::find(shape.broadened.begin(), shape.broadened.end(), true) != shape.broadened.end();
}

// Criteria closer than this are near enough for a second base of the broadened candidates: a
// difference of 10 is "very strong" evidence by the usual reading of BIC.
constexpr double kCloseCriterion = 10.0;

// A copy of a candidate's shape and fit with its own model, to start from while the table
// grows (and its elements move).
Status copyOf(const Workspace &ws, const Candidate &candidate, Candidate &copy) {
    copy.shape = candidate.shape;
    copy.fit = candidate.fit;
    return ws.models->model(copy.shape, ws.scale, copy.model);
}

// The broadened candidates, from the best fit of each plain growth and the second best when it
// comes close (of the given number of traps when it is given): each run of neighbouring traps as one broadened trap, and
// then, from the best of those, a second run of its discrete traps. With "broadened" chosen,
// every trap of these starts is broadened.
Status broadenModels(const Workspace &ws, const TrapFitOptions &options,
                     const std::vector<std::vector<std::size_t>> &growths, Selection &selection, Progress *progress) {
    const bool everyOne = ws.models->broadening() == Broadening::All;
    const bool keepCount = options.traps > 0;
    std::vector<std::size_t> picked;
    for (const std::vector<std::size_t> &grown : growths) {
        std::vector<std::size_t> order;
        for (const std::size_t i : grown)
            if (!keepCount || selection.candidates[i].shape.components() == options.traps)
                order.push_back(i);
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
            return selection.candidates[a].criterion < selection.candidates[b].criterion;
        });
        // The best, and the second when the criterion hardly tells them apart.
        for (std::size_t j = 0; j < std::min<std::size_t>(2, order.size()); ++j)
            if (j == 0 || selection.candidates[order[j]].criterion < selection.candidates[order[0]].criterion + kCloseCriterion)
                picked.push_back(order[j]);
    }
    std::vector<Candidate> bases(picked.size());
    for (std::size_t j = 0; j < picked.size(); ++j)
        if (Status s = copyOf(ws, selection.candidates[picked[j]], bases[j]); !s)
            return s;
    std::vector<MergedStart> starts;
    for (const Candidate &base : bases)
        mergedStarts(base, everyOne, keepCount, starts);
    if (Status s = fitMergedStarts(ws, std::move(starts), 2, selection, progress); !s)
        return s;
    if (progress)
        progress->done.fetch_add(1);
    if (everyOne)
        return Status::success();

    // Mixtures: the best broadened fit with one more run of its discrete traps broadened.
    const Candidate *best = nullptr;
    for (const Candidate &c : selection.candidates)
        if (hasBroadened(c.shape) && (best == nullptr || c.criterion < best->criterion))
            best = &c;
    if (best == nullptr || std::count(best->shape.broadened.begin(), best->shape.broadened.end(), false) == 0)
        return Status::success();
    Candidate base;
    if (Status s = copyOf(ws, *best, base); !s)
        return s;
    starts.clear();
    mergedStarts(base, false, keepCount, starts);
    if (Status s = fitMergedStarts(ws, std::move(starts), 1, selection, progress); !s)
        return s;
    if (progress)
        progress->done.fetch_add(1);
    return Status::success();
}

// The choice: the smallest criterion among the candidates whose every component is resolved,
// unless that fit is plainly worse than the best of all: residuals with structure where the
// best has none, or a reduced chi-square beyond three standard deviations of the best's. A
// poorly determined component is then kept (with its wide interval and a warning) rather than
// a fit that misses part of the transient; failing both, the smallest criterion.
void chooseModel(const Workspace &ws, const TrapFitOptions &options, Selection &selection) {
    std::vector<std::size_t> open;
    for (std::size_t i = 0; i < selection.candidates.size(); ++i) {
        const Candidate &c = selection.candidates[i];
        if (c.eligible && (options.traps == 0 || c.shape.components() == options.traps) && std::isfinite(c.criterion))
            open.push_back(i);
    }
    if (open.empty()) {
        for (std::size_t i = 0; i < selection.candidates.size(); ++i)
            if (selection.candidates[i].eligible)
                open.push_back(i);
    }
    const auto smallest = [&](auto accept) {
        std::optional<std::size_t> found;
        for (const std::size_t i : open)
            if (accept(selection.candidates[i]) &&
                (!found || selection.candidates[i].criterion < selection.candidates[*found].criterion))
                found = i;
        return found;
    };
    const std::size_t best = *smallest([](const Candidate &) { return true; });
    const Candidate &top = selection.candidates[best];
    const auto adequate = [&](const Candidate &c) {
        const double dof = static_cast<double>(ws.work.size() - std::min(ws.work.size() - 1, c.model.parameterCount()));
        return (!c.structured || top.structured) && c.reducedChiSquare <= top.reducedChiSquare * (1.0 + 3.0 * std::sqrt(2.0 / dof));
    };
    if (const auto resolved = smallest([&](const Candidate &c) { return c.resolved && adequate(c); }))
        selection.chosen = *resolved;
    else if (const auto fitting = smallest(adequate))
        selection.chosen = *fitting;
    else
        selection.chosen = best;
}

// The candidates: the plain growths (with and without the power law, as the family offers),
// then the broadened ones, and the choice among them.
Status selectModel(const Workspace &ws, const TrapFitOptions &options, Selection &selection, Progress *progress) {
    // With the number free the background alone is a candidate too, when it describes the
    // record within its noise (the chi-square test at 0.001): a record without a transient
    // keeps it. Otherwise the record holds something, which a trap describes better than
    // nothing even where it describes it badly.
    if (ws.noTrap) {
        if (Status s = ws.models->model(ModelShape{}, ws.scale, selection.background); !s)
            return s;
        selection.backgroundFit =
            solveFit(ws.work, selection.background, clamped(selection.background.start(ws.work, {}), selection.background),
                     kSelectionIterations, progress, false);
        const double degrees = static_cast<double>(ws.work.size()) - 1.0;
        if (selection.backgroundFit.chiSquare <= degrees + 3.09 * std::sqrt(2.0 * degrees))
            selection.backgroundCriterion =
                criterionOf(ws, selection.backgroundFit.chiSquare, selection.background.parameterCount());
    }
    const bool everyOne = ws.models->broadening() == Broadening::All;
    std::vector<std::vector<std::size_t>> growths;
    std::vector<std::size_t> withoutPowerLaw;
    for (const bool powerLaw : ws.models->powerLawChoices()) {
        std::vector<std::size_t> grown;
        if (Status s = growPlainModels(ws, options, powerLaw, withoutPowerLaw, !everyOne, selection, grown, progress); !s)
            return s;
        if (!powerLaw)
            withoutPowerLaw = grown;
        growths.push_back(std::move(grown));
    }
    for (const std::size_t i : growths.front())
        selection.criterion.push_back(selection.candidates[i].criterion);
    if (ws.models->broadening() != Broadening::None)
        if (Status s = broadenModels(ws, options, growths, selection, progress); !s)
            return s;
    chooseModel(ws, options, selection);
    const Candidate &chosen = selection.candidates[selection.chosen];
    selection.none = selection.backgroundCriterion < chosen.criterion;
    if (!std::isfinite(selection.none ? selection.backgroundFit.chiSquare : chosen.fit.chiSquare))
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

// The components at the edges of the record, moved from the traps (fastest first) to the
// edges: slower than the record (e t_end below 0.1, a baseline that barely decays while the
// record lasts) or decayed before its first point (e t_start above 3).
void separateEdges(double firstTime, double lastTime, std::vector<FittedTrap> &traps, std::vector<EdgeComponent> &edges) {
    std::vector<FittedTrap> kept;
    for (const FittedTrap &trap : traps) {
        if (trap.rate * lastTime < kBaselineRateTime)
            edges.push_back({EdgeKind::Baseline, trap});
        else if (trap.rate * firstTime > kEarlyRateTime)
            edges.push_back({EdgeKind::Early, trap});
        else
            kept.push_back(trap);
    }
    traps = std::move(kept);
}

// Every eligible candidate as the table of the result shows it: its figures of the choice
// and its components, with intervals from its own fit to the bins.
void describeCandidates(const TrapFitOptions &options, const Workspace &ws, const Selection &selection,
                        TrapFitResult &out) {
    double smallest = std::numeric_limits<double>::infinity();
    for (const Candidate &c : selection.candidates)
        if (c.eligible)
            smallest = std::min(smallest, c.criterion);
    for (std::size_t i = 0; i < selection.candidates.size(); ++i) {
        const Candidate &c = selection.candidates[i];
        if (!c.eligible)
            continue;
        const std::size_t p = c.model.parameterCount();
        TrapFitResult parts;
        parts.reducedChiSquare = c.reducedChiSquare;
        parts.degreesOfFreedom = ws.work.size() > p ? ws.work.size() - p : 1;
        describeParameters(intervalBasis(options, c.reducedChiSquare, parts.degreesOfFreedom), c.model, c.fit, parts);
        separateEdges(ws.scale.firstTime, ws.scale.lastTime, parts.traps, parts.edges);
        ModelCandidate row;
        row.name = c.model.name();
        row.components = c.model.rateCount() + (c.shape.powerLaw ? 1 : 0);
        row.parameters = p;
        row.chiSquare = c.fit.chiSquare;
        row.reducedChiSquare = c.reducedChiSquare;
        row.criterion = c.criterion;
        row.deltaCriterion = c.criterion - smallest;
        row.chosen = i == selection.chosen;
        row.resolved = c.resolved;
        row.structured = c.structured;
        row.traps = std::move(parts.traps);
        row.edges = std::move(parts.edges);
        row.powerLaw = parts.powerLaw;
        row.leakage_A = parts.leakage_A;
        out.candidates.push_back(std::move(row));
    }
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
void addWarnings(const TrapFitOptions &options, const Workspace &ws, const Candidate *chosen, const Solved &fitted,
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
        if (trap.broadened && !(trap.widthLow > 0.0))
            out.warnings.push_back(name + " is broadened by s = " + shortNumber(trap.width) +
                                   ", but its interval reaches 0: the record does not tell it from a discrete trap.");
        if (trap.broadened && trap.width >= kMaximumTrapWidth * (1.0 - 1e-6))
            out.warnings.push_back(name + " reached the widest spread fitted (s = " + shortNumber(kMaximumTrapWidth) +
                                   "): its rates spread beyond what the record can tell from a power law.");
        if (trap.rate * tEnd < 3.0)
            out.warnings.push_back(name + " has not finished emitting by the end of the record (e_t t_end = " +
                                   shortNumber(trap.rate * tEnd) + ", below 3): its KEST peak is biased.");
        if (trap.rate * tStart > 0.3)
            out.warnings.push_back(name + " was already decaying at the first point (e_t t_start = " +
                                   shortNumber(trap.rate * tStart) +
                                   ", above 0.3): its start is not measured and rests on the model.");
    }
    if (out.powerLaw.present && std::log(out.powerLaw.amplitudeHigh / out.powerLaw.amplitude) / basis.quantile > kResolvedSpread)
        out.warnings.push_back("The power-law current is not resolved by the record (its amplitude is uncertain by more "
                               "than a factor of 1.65 at one standard deviation).");
    std::vector<double> residuals;
    for (const double r : out.residuals)
        if (!std::isnan(r))
            residuals.push_back(r);
    const RunsTest runs = runsTest(residuals);
    if (residuals.size() >= 10 && runs.score < kRunsScoreLimit)
        out.warnings.push_back("The residuals have structure (" + shortNumber(runs.runs) +
                               " runs of equal sign where about " + shortNumber(std::round(runs.expected)) +
                               " are expected): the model misses part of the transient.");
    if (options.traps == 0 && chosen != nullptr && chosen->shape.components() == ws.largest)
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
    const TrapModels trapModels(options);
    ws.models = options.models ? options.models.get() : &trapModels;
    // More points than parameters, so that the noise can be told from the model; the points
    // counted as the fit takes them, after leaving out t = 0 and merging repeated times.
    const int fewest = options.traps > 0 ? options.traps : 1;
    if (Status s = checkTransientPoints(
            given, {.minimumWeighted = ws.models->parameterCount(ModelShape::plain(fewest)) + 1, .tidied = true});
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
        progress->total.fetch_add(static_cast<long long>(ws.models->powerLawChoices().size()) * ws.largest +
                                  (ws.models->broadening() != Broadening::None ? 2 : 0) + 1);
    Selection selection;
    if (Status s = selectModel(ws, options, selection, progress); !s)
        return s;

    // The final fit on the bins (the points themselves, for all but long records), each
    // weighted by the noise at the chosen model's current, started from the chosen fit.
    const bool none = selection.none;
    const Candidate *chosenCandidate = none ? nullptr : &selection.candidates[selection.chosen];
    const TransientModel &model = none ? selection.background : chosenCandidate->model;
    const Solved &chosen = none ? selection.backgroundFit : chosenCandidate->fit;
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
    separateEdges(ws.scale.firstTime, ws.scale.lastTime, out.traps, out.edges);
    describeCandidates(options, ws, selection, out);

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
    addWarnings(options, ws, chosenCandidate, fitted, basis, out);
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
