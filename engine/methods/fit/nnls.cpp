#include "engine/methods/fit/nnls.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <limits>

namespace kest {

namespace {

using Indices = std::vector<Eigen::Index>;

// The Lawson-Hanson iteration. `solvePassive(P, s)` writes the unconstrained least-squares
// solution on the columns P into s (other entries untouched); `gradient(x, w)` writes
// w = A^T (b - A x). x must start feasible.
template <class SolvePassive, class Gradient>
NnlsSolution lawsonHanson(Eigen::Index n, Eigen::VectorXd x, double tolerance, SolvePassive solvePassive,
                          Gradient gradient) {
    NnlsSolution result;
    std::vector<bool> passive(static_cast<std::size_t>(n), false);
    for (Eigen::Index j = 0; j < n; ++j)
        passive[static_cast<std::size_t>(j)] = x[j] > 0.0;
    // A variable that rounding refuses to let in is not offered again until the set changes;
    // without this the outer loop could pick it forever.
    std::vector<bool> refused(static_cast<std::size_t>(n), false);
    Eigen::VectorXd w(n);
    Eigen::VectorXd s(n);
    const int maxIterations = static_cast<int>(3 * n + 30);
    bool enter = false;  // the first pass only makes the warm start optimal on its own set

    for (;;) {
        Eigen::Index entering = -1;
        if (enter) {
            gradient(x, w);
            double best = tolerance;
            for (Eigen::Index j = 0; j < n; ++j)
                if (!passive[static_cast<std::size_t>(j)] && !refused[static_cast<std::size_t>(j)] && w[j] > best) {
                    best = w[j];
                    entering = j;
                }
            if (entering < 0) {
                result.converged = true;
                break;
            }
            if (result.iterations >= maxIterations)
                break;
            ++result.iterations;
            passive[static_cast<std::size_t>(entering)] = true;
        }
        enter = true;

        // Inner loop: step towards the unconstrained solution on the passive set, dropping the
        // variables that the step drives to zero, until that solution is strictly positive.
        for (;;) {
            Indices set;
            for (Eigen::Index j = 0; j < n; ++j)
                if (passive[static_cast<std::size_t>(j)])
                    set.push_back(j);
            if (set.empty())
                break;
            s.setZero();
            solvePassive(set, s);
            if (entering >= 0 && !(s[entering] > 0.0)) {
                // The entering variable would not rise: its positive gradient was rounding.
                passive[static_cast<std::size_t>(entering)] = false;
                refused[static_cast<std::size_t>(entering)] = true;
                entering = -1;
                break;
            }
            entering = -1;
            double alpha = 1.0;
            Eigen::Index blocking = -1;
            for (const Eigen::Index j : set)
                if (!(s[j] > 0.0)) {
                    const double step = x[j] / (x[j] - s[j]);
                    if (blocking < 0 || step < alpha) {
                        alpha = step;
                        blocking = j;
                    }
                }
            if (blocking < 0) {
                x = s;
                std::fill(refused.begin(), refused.end(), false);
                break;
            }
            x += alpha * (s - x);
            x[blocking] = 0.0;
            for (const Eigen::Index j : set)
                if (x[j] <= 0.0) {
                    x[j] = 0.0;
                    passive[static_cast<std::size_t>(j)] = false;
                }
        }
    }
    for (Eigen::Index j = 0; j < n; ++j)
        if (!passive[static_cast<std::size_t>(j)])
            x[j] = 0.0;
    result.x.assign(x.data(), x.data() + n);
    return result;
}

constexpr double kToleranceFactor = 1e3 * std::numeric_limits<double>::epsilon();

}  // namespace

NnlsSolution solveNnls(const ColumnMatrix &a, std::span<const double> b) {
    const auto rows = static_cast<Eigen::Index>(a.rows);
    const auto cols = static_cast<Eigen::Index>(a.cols);
    const Eigen::Map<const Eigen::MatrixXd> A(a.values.data(), rows, cols);
    const Eigen::Map<const Eigen::VectorXd> B(b.data(), rows);
    // No unknown, or no equation: x = 0 is the answer (and Eigen's maximum of nothing undefined).
    if (rows == 0 || cols == 0)
        return {std::vector<double>(static_cast<std::size_t>(cols), 0.0), true, 0};
    const double scale = A.cwiseAbs().maxCoeff() * B.cwiseAbs().sum() + std::numeric_limits<double>::min();
    auto solvePassive = [&](const Indices &set, Eigen::VectorXd &s) {
        const Eigen::MatrixXd sub = A(Eigen::all, set);
        const Eigen::VectorXd part = sub.colPivHouseholderQr().solve(B);
        for (std::size_t k = 0; k < set.size(); ++k)
            s[set[k]] = part[static_cast<Eigen::Index>(k)];
    };
    auto gradient = [&](const Eigen::VectorXd &x, Eigen::VectorXd &w) { w.noalias() = A.transpose() * (B - A * x); };
    return lawsonHanson(cols, Eigen::VectorXd::Zero(cols), kToleranceFactor * scale, solvePassive, gradient);
}

NnlsSolution solveNnlsNormal(const ColumnMatrix &gram, std::span<const double> atb, std::span<const double> start) {
    const auto n = static_cast<Eigen::Index>(gram.cols);
    const Eigen::Map<const Eigen::MatrixXd> G(gram.values.data(), n, n);
    const Eigen::Map<const Eigen::VectorXd> h(atb.data(), n);
    if (n == 0)
        return {{}, true, 0};
    Eigen::VectorXd x = Eigen::VectorXd::Zero(n);
    if (static_cast<Eigen::Index>(start.size()) == n)
        for (Eigen::Index j = 0; j < n; ++j)
            x[j] = std::max(0.0, start[static_cast<std::size_t>(j)]);
    const double scale = G.diagonal().cwiseAbs().maxCoeff() * (x.cwiseAbs().sum() + 1.0) + h.cwiseAbs().maxCoeff() +
                         std::numeric_limits<double>::min();
    auto solvePassive = [&](const Indices &set, Eigen::VectorXd &s) {
        const Eigen::MatrixXd sub = G(set, set);
        const Eigen::VectorXd part = sub.ldlt().solve(h(set));
        for (std::size_t k = 0; k < set.size(); ++k)
            s[set[k]] = part[static_cast<Eigen::Index>(k)];
    };
    auto gradient = [&](const Eigen::VectorXd &x0, Eigen::VectorXd &w) { w.noalias() = h - G * x0; };
    return lawsonHanson(n, x, kToleranceFactor * scale, solvePassive, gradient);
}

}  // namespace kest
