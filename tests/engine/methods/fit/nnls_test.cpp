// The active-set solver against the exhaustive answer: on a small problem the optimum is the
// unconstrained solution on the one set of columns whose solution is non-negative and
// leaves the least residual, so trying every set gives it independently.
#include "engine/methods/fit/nnls.h"

#include <gtest/gtest.h>

#include <cmath>
#include <random>

using namespace kest;

namespace {

// The Euclidean length of a x - b, with a(r, c) the entry in row r and column c; the brute force
// and the checks on both solvers are all judged by this one measure.
double residualNorm(const ColumnMatrix &a, const std::vector<double> &b, const std::vector<double> &x) {
    double sum = 0.0;
    for (std::size_t r = 0; r < a.rows; ++r) {
        double ax = 0.0;
        for (std::size_t c = 0; c < a.cols; ++c)
            ax += a(r, c) * x[c];
        sum += (ax - b[r]) * (ax - b[r]);
    }
    return std::sqrt(sum);
}

// The unconstrained least-squares solution on the columns `set`: the normal equations by
// Gauss-Jordan elimination in long double, the plainest reference there is. False when the
// columns are dependent.
bool solveOnColumns(const ColumnMatrix &a, const std::vector<double> &b, const std::vector<std::size_t> &set,
                    std::vector<long double> &x) {
    const std::size_t k = set.size();
    // m holds the k x k block of the Gram matrix on the chosen columns, with the right-hand side
    // of the normal equations in its last column, index k, all summed in long double.
    std::vector<std::vector<long double>> m(k, std::vector<long double>(k + 1, 0.0L));
    for (std::size_t i = 0; i < k; ++i) {
        for (std::size_t j = 0; j < k; ++j)
            for (std::size_t r = 0; r < a.rows; ++r)
                m[i][j] += static_cast<long double>(a(r, set[i])) * a(r, set[j]);
        for (std::size_t r = 0; r < a.rows; ++r)
            m[i][k] += static_cast<long double>(a(r, set[i])) * b[r];
    }
    // Gauss-Jordan with partial pivoting: column c takes as its pivot the row at or below c with
    // the largest magnitude in that column.
    for (std::size_t c = 0; c < k; ++c) {
        std::size_t pivot = c;
        for (std::size_t r = c + 1; r < k; ++r)
            if (std::fabs(m[r][c]) > std::fabs(m[pivot][c]))
                pivot = r;
        // A pivot below 1e-12 marks the columns as dependent. A repeated column gives two equal
        // rows, and once one of them has been used the other is zero in that column, so any set
        // holding both copies is skipped.
        if (std::fabs(m[pivot][c]) < 1e-12L)
            return false;
        std::swap(m[c], m[pivot]);
        // Rows above and below the pivot are both cleared, so m is diagonal after the loop; j
        // starts at c because row c is already zero left of c.
        for (std::size_t r = 0; r < k; ++r)
            if (r != c) {
                const long double f = m[r][c] / m[c][c];
                for (std::size_t j = c; j <= k; ++j)
                    m[r][j] -= f * m[c][j];
            }
    }
    x.resize(k);
    // With m diagonal, each unknown is its right-hand side over its diagonal entry.
    for (std::size_t i = 0; i < k; ++i)
        x[i] = m[i][k] / m[i][i];
    return true;
}

// Every subset of columns, solved without constraints; the best feasible one wins.
std::vector<double> bruteForce(const ColumnMatrix &a, const std::vector<double> &b) {
    const std::size_t n = a.cols;
    std::vector<double> best(n, 0.0);
    // The empty set, x = 0, is the first candidate. A set replaces the best only with a strictly
    // smaller residual, so zero is returned when no feasible set does better.
    double bestNorm = residualNorm(a, b, best);
    // Bit j of mask selects column j: mask 5, binary 101, gives columns 0 and 2. Six columns give
    // 63 sets.
    for (unsigned mask = 1; mask < (1u << n); ++mask) {
        std::vector<std::size_t> set;
        for (std::size_t j = 0; j < n; ++j)
            if (mask & (1u << j))
                set.push_back(j);
        std::vector<long double> s;
        if (!solveOnColumns(a, b, set, s))
            continue;
        std::vector<double> x(n, 0.0);
        bool feasible = true;
        for (std::size_t k = 0; k < set.size(); ++k) {
            // A set is feasible only when every one of its solved coefficients is non-negative; an
            // infeasible set still fills x but cannot win.
            feasible = feasible && s[k] >= 0.0L;
            x[set[k]] = static_cast<double>(s[k]);
        }
        const double norm = residualNorm(a, b, x);
        // The strict comparison keeps the first of several sets with equal residuals, which can
        // happen only with the repeated column.
        if (feasible && norm < bestNorm) {
            bestNorm = norm;
            best = x;
        }
    }
    return best;
}

// A^T A, the Gram matrix that solveNnlsNormal receives in place of a.
ColumnMatrix gramOf(const ColumnMatrix &a) {
    ColumnMatrix g(a.cols, a.cols);
    for (std::size_t i = 0; i < a.cols; ++i)
        for (std::size_t j = 0; j < a.cols; ++j)
            for (std::size_t r = 0; r < a.rows; ++r)
                g(i, j) += a(r, i) * a(r, j);
    return g;
}

// A^T b, the right-hand side that goes with gramOf.
std::vector<double> atbOf(const ColumnMatrix &a, const std::vector<double> &b) {
    std::vector<double> h(a.cols, 0.0);
    for (std::size_t i = 0; i < a.cols; ++i)
        for (std::size_t r = 0; r < a.rows; ++r)
            h[i] += a(r, i) * b[r];
    return h;
}

struct RandomProblem {
    ColumnMatrix a;
    std::vector<double> b;
};

// Rows x cols, entries uniform in [-1, 1]; `kind` 1 repeats a column (the optimum's x is then
// not unique, its residual is), kind 2 makes every entry positive (a smoothing kernel's shape).
RandomProblem randomProblem(std::size_t rows, std::size_t cols, unsigned seed, int kind) {
    std::mt19937_64 random(seed);
    std::uniform_real_distribution<double> uniform(-1.0, 1.0);
    RandomProblem p{ColumnMatrix(rows, cols), std::vector<double>(rows)};
    // Entries are filled in storage order from one seeded stream, so each seed always gives the
    // same problem; kind 2 folds them into [0, 1].
    for (double &v : p.a.values)
        v = kind == 2 ? std::abs(uniform(random)) : uniform(random);
    // The last column becomes a copy of column 0, which needs at least two columns.
    if (kind == 1)
        for (std::size_t r = 0; r < rows; ++r)
            p.a(r, cols - 1) = p.a(r, 0);
    for (double &v : p.b)
        v = uniform(random);
    return p;
}

TEST(Nnls, MatchesExhaustiveSearchOnSmallProblems) {
    // 3 kinds, 3 row counts, 4 column counts and 12 seeds make 432 cases. Less the 36 of kind 1
    // with one column, 396 reach the count, which must exceed 300.
    int checked = 0;
    for (const int kind : {0, 1, 2})
        for (const std::size_t rows : {3u, 6u, 10u})
            for (const std::size_t cols : {1u, 2u, 4u, 6u})
                for (unsigned seed = 1; seed <= 12; ++seed) {
                    if (kind == 1 && cols < 2)
                        continue;
                    // The seed mixes in the row count, so the row counts do not share a stream;
                    // seed 2 with 6 rows gives 268.
                    const RandomProblem p = randomProblem(rows, cols, seed * 131 + static_cast<unsigned>(rows), kind);
                    const std::vector<double> expected = bruteForce(p.a, p.b);
                    const double expectedNorm = residualNorm(p.a, p.b, expected);
                    const std::string where = "kind " + std::to_string(kind) + " rows " + std::to_string(rows) +
                                              " cols " + std::to_string(cols) + " seed " + std::to_string(seed);

                    const NnlsSolution direct = solveNnls(p.a, p.b);
                    // The same problem goes through both entry points: the direct one on a and b,
                    // the normal one on A^T A and A^T b only.
                    const NnlsSolution normal = solveNnlsNormal(gramOf(p.a), atbOf(p.a, p.b));
                    for (const NnlsSolution *s : {&direct, &normal}) {
                        ASSERT_TRUE(s->converged) << where;
                        ASSERT_EQ(s->x.size(), cols);
                        for (const double v : s->x)
                            EXPECT_GE(v, 0.0) << where;
                        // Residuals are compared rather than x, because with a repeated column x
                        // is not unique; the tolerance grows with the residual.
                        EXPECT_NEAR(residualNorm(p.a, p.b, s->x), expectedNorm, 1e-9 * (1.0 + expectedNorm)) << where;
                        // A full-rank problem has one optimum.
                        if (kind != 1 && rows >= cols) {
                            // Three rows with 4 or 6 columns leave more unknowns than equations,
                            // so those cases compare only the residual.
                            for (std::size_t j = 0; j < cols; ++j)
                                EXPECT_NEAR(s->x[j], expected[j], 1e-8) << where << " x" << j;
                        }
                    }
                    ++checked;
                }
    EXPECT_GT(checked, 300);
}

TEST(Nnls, WarmStartReachesTheSameOptimum) {
    for (unsigned seed = 1; seed <= 20; ++seed) {
        const RandomProblem p = randomProblem(12, 6, seed, 0);
        const ColumnMatrix g = gramOf(p.a);
        const std::vector<double> h = atbOf(p.a, p.b);
        // The cold solve has no start; each warm start must land on its x within 1e-9.
        const std::vector<double> cold = solveNnlsNormal(g, h).x;
        // A start with every variable positive, and one with a wrong passive set.
        for (const std::vector<double> &start :
             {std::vector<double>(6, 1.0), std::vector<double>{0.0, 2.0, 0.0, 0.5, 0.0, 3.0}}) {
            const NnlsSolution warm = solveNnlsNormal(g, h, start);
            ASSERT_TRUE(warm.converged) << seed;
            for (std::size_t j = 0; j < 6; ++j)
                EXPECT_NEAR(warm.x[j], cold[j], 1e-9) << seed;
        }
    }
}

TEST(Nnls, ReturnsZeroWhenEveryColumnPointsAway) {
    ColumnMatrix a(3, 2);
    a(0, 0) = 1.0;
    a(1, 1) = 1.0;
    const std::vector<double> b{-1.0, -2.0, 5.0};
    // Column 0 is the first unit vector and column 1 the second, so A^T b = (-1, -2). Any positive
    // coefficient only lengthens the residual beyond sqrt(30), and the exact comparison asks for
    // zeros, not tiny values.
    const NnlsSolution s = solveNnls(a, b);
    EXPECT_TRUE(s.converged);
    EXPECT_EQ(s.x, (std::vector<double>{0.0, 0.0}));
}

}  // namespace
