// The smoothing spline's defining recursion, kept beside the program's stable solver as the
// reference it agrees with on well-conditioned data (tests) and the literal cost (benchmarks).
#pragma once

#include "engine/session/analysis.h"

#include <cmath>
#include <vector>

namespace kest {

namespace reference {

// The defining recursion over truncated powers, written out as literally as possible:
// doubles stored, extended intermediates. Exact in exact arithmetic, unstable in
// floating point; kept as the reference for well-conditioned data. Returns the grid's
// log10 currents.
inline std::vector<double> smoothByRecursion(const Analysis &r) {
    const int b = r.IndexOfBeginning, e = r.IndexOfEnding, n = r.NumberOfData;
    const double xStart =
        static_cast<double>(std::ceil(1000.0L * static_cast<double>(std::log10(static_cast<long double>(r.Time[b])))) / 1000.0L);
    const double xStop =
        static_cast<double>(std::floor(1000.0L * static_cast<double>(std::log10(static_cast<long double>(r.Time[e])))) / 1000.0L);
    const int m = static_cast<int>(std::trunc(1000.0L * xStop - 1000.0L * static_cast<long double>(xStart))) + 1;

    std::vector<double> x(n), y(n), a(n), P(n + 2), Q(n + 2), R(n + 2), c(n);
    const long double sixth = 1.0L / 6.0L;
    for (int j = b; j <= e; ++j) {
        a[j] = static_cast<double>((sixth * r.Reliability[j]) / r.Smoothness);
        x[j] = static_cast<double>(std::log10(static_cast<long double>(r.Time[j])));
        y[j] = static_cast<double>(std::log10(static_cast<long double>(r.Current[j])));
    }
    for (int i = b; i <= e; ++i) {
        double sp = 0, sq = 0, sr = 0;
        for (int j = b; j < i; ++j) {
            const long double d = static_cast<long double>(x[i]) - x[j];
            const double cube = static_cast<double>(d * d * d);
            sp = static_cast<double>(sp + static_cast<long double>(P[j]) * cube);
            sq = static_cast<double>(sq + static_cast<long double>(Q[j]) * cube);
            sr = static_cast<double>(sr + static_cast<long double>(R[j]) * cube);
        }
        P[i] = static_cast<double>(a[i] * (1.0L - sp));
        Q[i] = static_cast<double>(a[i] * (static_cast<long double>(x[i]) - sq));
        R[i] = static_cast<double>(a[i] * (static_cast<long double>(y[i]) - sr));
    }
    double p1 = 0, q1 = 0, r1 = 0, p2 = 0, q2 = 0, r2 = 0;
    for (int j = b; j <= e; ++j) {
        p1 = static_cast<double>(p1 - static_cast<long double>(P[j]));
        q1 = static_cast<double>(q1 - static_cast<long double>(Q[j]));
        r1 = static_cast<double>(r1 - static_cast<long double>(R[j]));
        p2 = static_cast<double>(p2 - static_cast<long double>(P[j]) * x[j]);
        q2 = static_cast<double>(q2 - static_cast<long double>(Q[j]) * x[j]);
        r2 = static_cast<double>(r2 - static_cast<long double>(R[j]) * x[j]);
    }
    const double beta0 = static_cast<double>((static_cast<long double>(r1) * q2 - static_cast<long double>(r2) * q1) /
                                             (static_cast<long double>(p1) * q2 - static_cast<long double>(q1) * p2));
    const double beta1 = static_cast<double>((static_cast<long double>(r1) * p2 - static_cast<long double>(r2) * p1) /
                                             (static_cast<long double>(q1) * p2 - static_cast<long double>(p1) * q2));
    for (int j = b; j <= e; ++j)
        c[j] = static_cast<double>((R[j] - static_cast<long double>(P[j]) * beta0) - static_cast<long double>(Q[j]) * beta1);

    std::vector<double> grid(m);
    for (int g = 0; g < m; ++g) {
        const double xg = static_cast<double>(static_cast<long double>(g) * 0.001 + xStart);
        double yg = static_cast<double>(static_cast<long double>(xg) * beta1 + beta0);
        for (int j = b; j <= e && xg > x[j]; ++j) {
            const long double d = static_cast<long double>(xg) - x[j];
            yg = static_cast<double>(yg + c[j] * d * d * d);
        }
        grid[g] = yg;
    }
    return grid;
}


// The smoothing as the whole-array banded solver computed it, every knot and row held at
// once: the program's streaming solver must give its grid currents bit for bit.
namespace banded {

// The spline through knots x (ascending) as fitted values g and second derivatives
// gamma (0 at both end knots); linear beyond the end knots.
struct CubicSpline {
    std::vector<long double> x, g, gamma;

    long double operator()(long double at, std::size_t &interval) const;
};

// Evaluates at `at`; `interval` is a search hint that only moves forward, so a walk over
// an ascending grid costs O(grid + knots).
inline long double CubicSpline::operator()(long double at, std::size_t &interval) const {
    const std::size_t n = x.size();
    if (at <= x.front()) {
        const long double h = x[1] - x[0];
        const long double slope = (g[1] - g[0]) / h - h * gamma[1] / 6.0L;
        return g[0] - (x[0] - at) * slope;
    }
    if (at >= x.back()) {
        const long double h = x[n - 1] - x[n - 2];
        const long double slope = (g[n - 1] - g[n - 2]) / h + h * gamma[n - 2] / 6.0L;
        return g[n - 1] + (at - x[n - 1]) * slope;
    }
    while (interval + 2 < n && at > x[interval + 1])
        ++interval;
    const std::size_t k = interval;
    const long double h = x[k + 1] - x[k];
    const long double left = at - x[k];
    const long double right = x[k + 1] - at;
    return (left * g[k + 1] + right * g[k]) / h -
           left * right / 6.0L * ((1.0L + left / h) * gamma[k + 1] + (1.0L + right / h) * gamma[k]);
}

// Reinsch: with h_k = x_{k+1} - x_k, the tridiagonal R (R_ii = (h_{i-1} + h_i)/3,
// R_i,i+1 = h_i/6) and the second-difference matrix Q, the interior second derivatives
// solve (R + lambda Q^T W^-1 Q) gamma = Q^T y, and the fitted values are
// g = y - lambda W^-1 Q gamma. The matrix is symmetric, positive definite and
// pentadiagonal; it is factored as L D L^T in place.
inline CubicSpline fitSmoothingSpline(std::vector<long double> x, const std::vector<long double> &y,
                               const std::vector<long double> &weight, long double lambda) {
    const std::size_t n = x.size();
    CubicSpline spline;
    spline.gamma.assign(n, 0.0L);
    spline.g = y;
    if (n > 2) {
        std::vector<long double> h(n - 1), inverseWeight(n);
        for (std::size_t k = 0; k + 1 < n; ++k)
            h[k] = x[k + 1] - x[k];
        for (std::size_t k = 0; k < n; ++k)
            inverseWeight[k] = 1.0L / weight[k];

        // Row r of the system belongs to interior knot i = r + 1.
        const std::size_t m = n - 2;
        std::vector<long double> diagonal(m), first(m, 0.0L), second(m, 0.0L), rhs(m);
        for (std::size_t r = 0; r < m; ++r) {
            const std::size_t i = r + 1;
            const long double before = 1.0L / h[i - 1], after = 1.0L / h[i];
            rhs[r] = (y[i + 1] - y[i]) * after - (y[i] - y[i - 1]) * before;
            diagonal[r] = (h[i - 1] + h[i]) / 3.0L +
                          lambda * (inverseWeight[i - 1] * before * before +
                                    inverseWeight[i] * (before + after) * (before + after) +
                                    inverseWeight[i + 1] * after * after);
            if (r + 1 < m) {
                const long double next = 1.0L / h[i + 1];
                first[r] = h[i] / 6.0L - lambda * (inverseWeight[i] * (before + after) * after +
                                                   inverseWeight[i + 1] * (after + next) * after);
            }
            if (r + 2 < m)
                second[r] = lambda * inverseWeight[i + 1] * after / h[i + 1];
        }

        // L D L^T: diagonal becomes D, first and second the two subdiagonals of L.
        for (std::size_t r = 0; r < m; ++r) {
            if (r >= 1)
                diagonal[r] -= first[r - 1] * first[r - 1] * diagonal[r - 1];
            if (r >= 2)
                diagonal[r] -= second[r - 2] * second[r - 2] * diagonal[r - 2];
            if (r + 1 < m) {
                if (r >= 1)
                    first[r] -= first[r - 1] * second[r - 1] * diagonal[r - 1];
                first[r] /= diagonal[r];
            }
            if (r + 2 < m)
                second[r] /= diagonal[r];
        }
        for (std::size_t r = 0; r < m; ++r) {
            if (r >= 1)
                rhs[r] -= first[r - 1] * rhs[r - 1];
            if (r >= 2)
                rhs[r] -= second[r - 2] * rhs[r - 2];
        }
        for (std::size_t r = 0; r < m; ++r)
            rhs[r] /= diagonal[r];
        for (std::size_t r = m; r-- > 0;) {
            if (r + 1 < m)
                rhs[r] -= first[r] * rhs[r + 1];
            if (r + 2 < m)
                rhs[r] -= second[r] * rhs[r + 2];
            spline.gamma[r + 1] = rhs[r];
        }

        const std::vector<long double> &gamma = spline.gamma;
        for (std::size_t k = 0; k < n; ++k) {
            long double qGamma = 0.0L;
            if (k > 0)
                qGamma += (gamma[k - 1] - gamma[k]) / h[k - 1];
            if (k + 1 < n)
                qGamma += (gamma[k + 1] - gamma[k]) / h[k];
            spline.g[k] = y[k] - lambda * inverseWeight[k] * qGamma;
        }
    }
    spline.x = std::move(x);
    return spline;
}

}  // namespace banded

inline std::vector<double> smoothByBandedSolver(const Analysis &r) {
    const int b = r.IndexOfBeginning, e = r.IndexOfEnding;
    auto storedLog10 = [](double v) { return static_cast<double>(std::log10(static_cast<long double>(v))); };
    const double xStart = static_cast<double>(std::ceil(1000.0L * storedLog10(r.Time[b])) / 1000.0L);
    const double xStop = static_cast<double>(std::floor(1000.0L * storedLog10(r.Time[e])) / 1000.0L);
    const long double span = 1000.0L * static_cast<long double>(xStop) - 1000.0L * static_cast<long double>(xStart);
    const int gridCount = static_cast<int>(std::trunc(span) + 1.0L);
    std::vector<long double> x, y, weight;
    for (int j = b; j <= e; ++j) {
        if (r.Reliability[j] == 0.0)
            continue;
        x.push_back(std::log10(static_cast<long double>(r.Time[j])));
        y.push_back(std::log10(static_cast<long double>(r.Current[j])));
        weight.push_back(r.Reliability[j]);
    }
    const banded::CubicSpline spline = banded::fitSmoothingSpline(std::move(x), y, weight, r.Smoothness);
    std::vector<double> currents(static_cast<std::size_t>(gridCount));
    std::size_t interval = 0;
    for (int g = 0; g < gridCount; ++g) {
        const double xg = static_cast<double>(static_cast<long double>(g) * 0.001 + xStart);
        currents[static_cast<std::size_t>(g)] = static_cast<double>(std::pow(10.0L, spline(xg, interval)));
    }
    return currents;
}

}  // namespace reference

}  // namespace kest
