#include "engine/methods/fit/broadened_traps.h"

#include "engine/model/physics.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <numbers>
#include <vector>

namespace kest {

namespace {

constexpr double kSmallestWeight = 1e-18;
// exp(-e t) below e^-60 adds nothing to a current that holds a node of weight 1e-18, and below
// e t = 1e-9 it is 1 - e t to the last bit.
constexpr double kLargestDecayExponent = 60.0;
constexpr double kLinearDecayExponent = 1e-9;

// The rules and where each hands over to the next: the order of each, and the widths over
// which its result blends into the next one's.
struct RuleRange {
    int order;
    double blendFrom, blendTo;  // widths; the last rule has none
};
constexpr std::array<RuleRange, 3> kRules{{{24, 0.5, 0.6}, {64, 1.2, 1.4}, {256, 0.0, 0.0}}};

// Golub-Welsch: the nodes are the eigenvalues of the Jacobi matrix of the Hermite
// polynomials. Each is polished by Newton steps on the orthonormal recurrence, and its weight
// is the Christoffel number 1 / sum p_j(x)^2, both in long double: the eigenvectors' first
// components would lose the small weights to rounding.
std::vector<NormalNode> hermiteNodes(int order) {
    const Eigen::VectorXd diagonal = Eigen::VectorXd::Zero(order);
    Eigen::VectorXd offDiagonal(order - 1);
    for (int i = 1; i < order; ++i)
        offDiagonal(i - 1) = std::sqrt(i / 2.0);
    Eigen::SelfAdjointEigenSolver<Eigen::MatrixXd> solver;
    solver.computeFromTridiagonal(diagonal, offDiagonal, Eigen::EigenvaluesOnly);

    const long double p0 = 1.0L / std::sqrt(std::sqrt(std::numbers::pi_v<long double>));
    // p_n(x) and p_{n-1}(x) of the polynomials orthonormal under exp(-x^2), and sum_{j<n} p_j^2.
    const auto recurrence = [&](long double x, long double &last, long double &before, long double &squares) {
        long double p = p0, q = 0.0L;
        squares = 0.0L;
        for (int j = 0; j < order; ++j) {
            squares += p * p;
            const long double next =
                x * std::sqrt(2.0L / (j + 1)) * p - std::sqrt(static_cast<long double>(j) / (j + 1)) * q;
            q = p;
            p = next;
        }
        last = p;
        before = q;
    };
    std::vector<NormalNode> nodes;
    for (int i = 0; i < order; ++i) {
        long double x = solver.eigenvalues()(i), last = 0.0L, before = 0.0L, squares = 1.0L;
        if (std::abs(x) > 7.0L)  // weight below 1e-21
            continue;
        for (int step = 0; step < 3; ++step) {
            recurrence(x, last, before, squares);
            x -= last / (std::sqrt(2.0L * order) * before);
        }
        recurrence(x, last, before, squares);
        // Against exp(-x^2) the weights sum to sqrt(pi); against the normal density, z = sqrt(2) x, to 1.
        const long double weight = 1.0L / (squares * std::sqrt(std::numbers::pi_v<long double>));
        if (weight > kSmallestWeight)
            nodes.push_back({static_cast<double>(std::numbers::sqrt2_v<long double> * x), static_cast<double>(weight)});
    }
    return nodes;
}

const std::array<std::vector<NormalNode>, kRules.size()> &allRules() {
    static const std::array<std::vector<NormalNode>, kRules.size()> rules{
        hermiteNodes(kRules[0].order), hermiteNodes(kRules[1].order), hermiteNodes(kRules[2].order)};
    return rules;
}

// Per point, the sum over one rule's nodes of weight e exp(-e t) (the bin's mean of it) and
// its derivatives by ln e_0 and by s; `rates` holds the nodes' e.
struct NodeSums {
    double value = 0.0, byLogRate = 0.0, byWidth = 0.0;
};

NodeSums sumNodes(std::span<const NormalNode> nodes, const double *rates, const FitData &data, std::size_t b,
                  bool derivatives) {
    NodeSums sums;
    const double t = data.time[b];
    for (std::size_t i = 0; i < nodes.size(); ++i) {
        const double et = rates[i] * t;
        if (et > kLargestDecayExponent)
            continue;
        const DecayAverage d = decayAverage(data, b, rates[i]);
        const double term = nodes[i].weight * rates[i] * (et < kLinearDecayExponent ? 1.0 - et : std::exp(-et));
        sums.value += term * d.factor;
        if (derivatives) {
            const double slope = term * (d.factor * (1.0 - et) + d.slope);
            sums.byLogRate += slope;
            sums.byWidth += slope * nodes[i].z;
        }
    }
    return sums;
}

}  // namespace

QuadratureBlend quadratureFor(double width) {
    const auto &rules = allRules();
    QuadratureBlend blend;
    for (std::size_t r = 0; r < kRules.size(); ++r) {
        const RuleRange &range = kRules[r];
        if (r + 1 == kRules.size() || width <= range.blendFrom) {
            blend.rules[blend.count++] = {rules[r], 1.0, 0.0};
            break;
        }
        if (width < range.blendTo) {
            // A smooth step from this rule to the next: its weight and slope vanish at both ends.
            const double span = range.blendTo - range.blendFrom;
            const double u = (width - range.blendFrom) / span;
            const double next = u * u * (3.0 - 2.0 * u);
            const double slope = 6.0 * u * (1.0 - u) / span;
            blend.rules[blend.count++] = {rules[r], 1.0 - next, -slope};
            blend.rules[blend.count++] = {rules[r + 1], next, slope};
            break;
        }
    }
    return blend;
}

double lognormalDecay(double medianRate, double width, double time) {
    const QuadratureBlend blend = quadratureFor(width);
    double sum = 0.0;
    for (std::size_t r = 0; r < blend.count; ++r) {
        double part = 0.0;
        for (const NormalNode &node : blend.rules[r].nodes) {
            const double e = medianRate * std::exp(width * node.z);
            if (e * time <= kLargestDecayExponent)
                part += node.weight * e * std::exp(-e * time);
        }
        sum += blend.rules[r].weight * part;
    }
    return sum;
}

namespace {

class BroadenedTrap final : public TrapComponent {
public:
    explicit BroadenedTrap(const FitScale &scale)
        : logAmountHigh_(std::log(scale.charge) + 10.0),
          toDensity_(scale.current_A / chargePerDensity_C(scale.area_mm2)),
          chargePerDensity_C_(chargePerDensity_C(scale.area_mm2)),
          parameters_{{"ln e_0", scale.logRateLow, scale.logRateHigh, true},
                      {"ln n_t", std::log(scale.charge) - 40.0, logAmountHigh_, true},
                      {.name = "s", .lower = 0.0, .upper = kMaximumTrapWidth, .significant = true}} {}

    const std::vector<ParameterInfo> &parameters() const override { return parameters_; }

    // Per node one exponential for its rate, then one per point: the nodes are the whole cost.
    void addCurrent(const FitData &data, const double *x, double *current, double *jacobian,
                    std::size_t stride) const override {
        const QuadratureBlend blend = quadratureFor(x[2]);
        const double amount = std::exp(x[1]);
        thread_local std::array<std::vector<double>, 2> rates;
        for (std::size_t r = 0; r < blend.count; ++r) {
            rates[r].resize(blend.rules[r].nodes.size());
            for (std::size_t i = 0; i < rates[r].size(); ++i)
                rates[r][i] = std::exp(x[0] + x[2] * blend.rules[r].nodes[i].z);
        }
        for (std::size_t b = 0; b < data.size(); ++b) {
            NodeSums sums;
            for (std::size_t r = 0; r < blend.count; ++r) {
                const QuadratureShare &share = blend.rules[r];
                const NodeSums part = sumNodes(share.nodes, rates[r].data(), data, b, jacobian != nullptr);
                sums.value += share.weight * part.value;
                sums.byLogRate += share.weight * part.byLogRate;
                sums.byWidth += share.weight * part.byWidth + share.widthSlope * part.value;
            }
            current[b] += amount * sums.value;
            if (jacobian != nullptr) {
                const double c = data.inverseSigma[b] * amount;
                double *row = jacobian + b * stride;
                row[0] = -c * sums.byLogRate;
                row[1] = -c * sums.value;
                row[2] = -c * sums.byWidth;
            }
        }
    }

    double currentAt(const double *x, double time) const override {
        return std::exp(x[1]) * lognormalDecay(std::exp(x[0]), x[2], time);
    }

    bool amplitudeColumn(const FitData &data, double rate, double *column) const override {
        const QuadratureBlend blend = quadratureFor(kStartingTrapWidth);
        std::array<std::vector<double>, 2> rates;
        for (std::size_t r = 0; r < blend.count; ++r)
            for (const NormalNode &node : blend.rules[r].nodes)
                rates[r].push_back(rate * std::exp(kStartingTrapWidth * node.z));
        for (std::size_t b = 0; b < data.size(); ++b) {
            double sum = 0.0;
            for (std::size_t r = 0; r < blend.count; ++r)
                sum += blend.rules[r].weight * sumNodes(blend.rules[r].nodes, rates[r].data(), data, b, false).value;
            column[b] = data.inverseSigma[b] * sum;
        }
        return true;
    }

    // As a discrete trap starts, at the starting width.
    void start(double rate, double amplitude, double largestAmplitude, double *x) const override {
        const double smallest = largestAmplitude > 0.0 ? 1e-3 * largestAmplitude : std::exp(logAmountHigh_ - 20.0);
        startWithWidth(rate, std::log(std::max(amplitude, smallest)), kStartingTrapWidth, x);
    }
    void startAt(double rate, double logAmplitude, double *x) const override {
        startWithWidth(rate, logAmplitude, kStartingTrapWidth, x);
    }
    void startWithWidth(double rate, double logAmplitude, double width, double *x) const override {
        x[0] = std::log(rate);
        x[1] = logAmplitude;
        x[2] = std::clamp(width, kStartingTrapWidth, kMaximumTrapWidth);
    }
    double width(const double *x) const override { return x[2]; }

    void describe(const double *x, const ParameterIntervals &intervals, TrapFitResult &result) const override {
        FittedTrap trap = fittedTrap(x, intervals, toDensity_);
        trap.broadened = true;
        trap.width = x[2];
        const double halfWidth = intervals.halfWidth(2);
        trap.widthLow = std::isnan(halfWidth) ? halfWidth : std::max(0.0, x[2] - halfWidth);
        trap.widthHigh = x[2] + halfWidth;
        result.traps.push_back(trap);
        result.chargeFitted_C += chargePerDensity_C_ * trap.density;
    }

private:
    double logAmountHigh_;
    double toDensity_;  // cm^-2 per amount
    double chargePerDensity_C_;
    std::vector<ParameterInfo> parameters_;
};

}  // namespace

std::unique_ptr<TransientComponent> makeBroadenedTrap(const FitScale &scale) {
    return std::make_unique<BroadenedTrap>(scale);
}

}  // namespace kest
