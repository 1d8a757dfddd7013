// Non-negative linear least squares, min |A x - b| subject to x >= 0, by the active-set
// method of Lawson and Hanson. The rate spectrum and the starting densities of the trap
// fit need it; the algorithm lives here once, with two ways to state the problem: the
// matrix itself, or its normal equations (which lets a caller add a penalty term and
// solve one problem for many penalty weights cheaply).
#pragma once

#include <cstddef>
#include <span>
#include <vector>

namespace kest {

// A dense matrix stored column by column.
struct ColumnMatrix {
    std::size_t rows = 0;
    std::size_t cols = 0;
    std::vector<double> values;

    ColumnMatrix() = default;
    ColumnMatrix(std::size_t rowCount, std::size_t colCount)
        : rows(rowCount), cols(colCount), values(rowCount * colCount, 0.0) {}

    double &operator()(std::size_t r, std::size_t c) { return values[c * rows + r]; }
    double operator()(std::size_t r, std::size_t c) const { return values[c * rows + r]; }
};

struct NnlsSolution {
    std::vector<double> x;
    bool converged = false;  // false: stopped by the iteration limit, x is feasible but not optimal
    int iterations = 0;
};

// min |A x - b| over x >= 0. b has a.rows entries.
NnlsSolution solveNnls(const ColumnMatrix &a, std::span<const double> b);

// The same problem given by gram = A^T A (symmetric, positive semi-definite) and atb = A^T b.
// `start`, if not empty, is a feasible guess whose positive entries form the first passive
// set (the solution for a neighbouring penalty weight, say).
NnlsSolution solveNnlsNormal(const ColumnMatrix &gram, std::span<const double> atb,
                             std::span<const double> start = {});

}  // namespace kest
