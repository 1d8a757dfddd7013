// The distributions the fits draw their intervals and tests from: the quantiles of the
// normal and Student's t distributions, exact to a few units in the last place for any
// number of degrees of freedom, and the runs test of the signs of residuals. Every fit takes
// them from here, so an interval means the same wherever it was computed.
#pragma once

#include <cstddef>
#include <span>

namespace kest {

// The z with P(Z <= z) = p for the standard normal Z; NaN unless 0 < p < 1.
double normalQuantile(double p) noexcept;

// P(T > t) for Student's T with `degreesOfFreedom` > 0 (not necessarily whole; infinity is
// the normal distribution), to full relative precision however small it is; NaN for a
// non-positive or NaN number of degrees of freedom.
double studentUpperTail(double t, double degreesOfFreedom) noexcept;

// The t with P(T <= t) = p; NaN unless 0 < p < 1 and degreesOfFreedom > 0. Infinity gives
// the normal quantile.
double studentQuantile(double p, double degreesOfFreedom) noexcept;

// The t such that |T| <= t with probability `level` (0 < level < 1): the half-width of an
// interval at that level in standard deviations. Whole degrees of freedom >= 1.
double studentHalfWidth(double level, std::size_t degreesOfFreedom) noexcept;
// The same for the standard normal distribution.
double normalHalfWidth(double level) noexcept;

// The Wald-Wolfowitz runs test on the signs of residuals in their order (zeros skipped):
// the number of runs of equal sign, the number expected of independent signs, and the
// normal score of the difference, strongly negative when the residuals come in long runs
// (-infinity when every sign is the same, 0 with fewer than two signs).
struct RunsTest {
    double runs = 0.0;
    double expected = 0.0;
    double score = 0.0;
};

RunsTest runsTest(std::span<const double> residuals) noexcept;

}  // namespace kest
