#include "engine/base/statistics.h"

#include <cmath>
#include <iterator>
#include <limits>
#include <numbers>

namespace kest {

namespace {

constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// The lower tail, q <= 0.5: Acklam's rational approximation (relative error 1.2e-9), then
// one Halley step on erfc, which the standard library computes to full precision.
double normalLowerQuantile(double q) {
    static constexpr double a[] = {-3.969683028665376e+01, 2.209460984245205e+02,  -2.759285104469687e+02,
                                   1.383577518672690e+02,  -3.066479806614716e+01, 2.506628277459239e+00};
    static constexpr double b[] = {-5.447609879822406e+01, 1.615858368580409e+02, -1.556989798598866e+02,
                                   6.680131188771972e+01, -1.328068155288572e+01};
    static constexpr double c[] = {-7.784894002430293e-03, -3.223964580411365e-01, -2.400758277161838e+00,
                                   -2.549732539343734e+00, 4.374664141464968e+00,  2.938163982698783e+00};
    static constexpr double d[] = {7.784695709041462e-03, 3.224671290700398e-01, 2.445134137142996e+00,
                                   3.754408661907416e+00};
    double x;
    if (q < 0.02425) {
        const double r = std::sqrt(-2.0 * std::log(q));
        x = (((((c[0] * r + c[1]) * r + c[2]) * r + c[3]) * r + c[4]) * r + c[5]) /
            ((((d[0] * r + d[1]) * r + d[2]) * r + d[3]) * r + 1.0);
    } else {
        const double s = q - 0.5, r = s * s;
        x = (((((a[0] * r + a[1]) * r + a[2]) * r + a[3]) * r + a[4]) * r + a[5]) * s /
            (((((b[0] * r + b[1]) * r + b[2]) * r + b[3]) * r + b[4]) * r + 1.0);
    }
    // The error of P(Z <= x) against q: near the centre by erf, whose small values keep
    // their digits; in the tail relative to q, with q over the density as one exponential,
    // so that the step keeps its precision and its scale however far out it is.
    double u;
    if (q < 0.02425) {
        const double e = 0.5 * std::erfc(-x / std::numbers::sqrt2) / q - 1.0;
        u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(x * x / 2.0 + std::log(q));
    } else {
        const double e = 0.5 * std::erf(x / std::numbers::sqrt2) + (0.5 - q);
        u = e * std::sqrt(2.0 * std::numbers::pi) * std::exp(x * x / 2.0);
    }
    return x - u / (1.0 + x * u / 2.0);
}

// ln(Gamma(z + 1/2) / Gamma(z)). Two log-gammas of a large z would each lose their last
// digits to the size of the logarithm, so large z take the Stirling series of the
// difference, whose next term is below 1e-16 from z = 20 on.
double logGammaHalfRatio(double z) {
    if (z < 20.0)
        return std::log(std::tgamma(z + 0.5) / std::tgamma(z));
    const double w = 1.0 / (z * z);
    const double series =
        -1.0 / 8.0 + w * (1.0 / 192.0 + w * (-1.0 / 640.0 + w * (17.0 / 14336.0 + w * (-31.0 / 18432.0))));
    return 0.5 * std::log(z) + series / z;
}

// The continued fraction of the regularised incomplete beta function I_x(a, b), without its
// prefactor x^a (1-x)^b / (a B(a, b)), by the modified Lentz method. It converges quickly for
// x < (a + 1) / (a + b + 2); for the t distribution in a few dozen terms at most, and in
// fewer the further out in the tail, whatever the degrees of freedom.
double betaContinuedFraction(double a, double b, double x) {
    constexpr double tiny = 1e-300;
    auto guard = [](double v) { return std::abs(v) < tiny ? tiny : v; };
    double c = 1.0;
    double d = 1.0 / guard(1.0 - (a + b) * x / (a + 1.0));
    double h = d;
    for (int m = 1; m < 10000; ++m) {
        const double m2 = 2.0 * m;
        double term = m * (b - m) * x / ((a + m2 - 1.0) * (a + m2));
        d = 1.0 / guard(1.0 + term * d);
        c = guard(1.0 + term / c);
        h *= d * c;
        term = -(a + m) * (a + b + m) * x / ((a + m2) * (a + m2 + 1.0));
        d = 1.0 / guard(1.0 + term * d);
        c = guard(1.0 + term / c);
        const double step = d * c;
        h *= step;
        if (std::abs(step - 1.0) <= 2.5e-16)
            break;
    }
    return h;
}

// The Taylor coefficients of sqrt(w / (1 - exp(-w))) about w = 0 (radius 2 pi).
constexpr double kHalfPowerCoefficients[] = {1.0,
                                             0.25,
                                             1.0416666666666666667e-2,
                                             -2.6041666666666666667e-3,
                                             -9.765625e-5,
                                             5.1540798611111111111e-5,
                                             1.2756024718915343915e-6,
                                             -1.1100970878802910053e-6,
                                             -1.9670584004181823192e-8,
                                             2.4836319884715677359e-8,
                                             3.3966619960386745055e-10,
                                             -5.6900718339421876409e-10,
                                             -6.337230155667130238e-12,
                                             1.325131515587890358e-11,
                                             1.2468358960996803365e-13,
                                             -3.1229993780631887857e-13,
                                             -2.5469886263568970212e-15,
                                             7.4267023509181585352e-15,
                                             5.348885890032736627e-17,
                                             -1.7785792610889219936e-16,
                                             -1.1473989542270475501e-18,
                                             4.2834766547261281146e-18,
                                             2.5030337435180244225e-20,
                                             -1.036386291075954437e-19};

// 2 P(T > t) = I_x(a, 1/2) for a = dof / 2 >= 15 and w0 = -ln x = ln(1 + t^2 / dof) <= 1,
// where the continued fraction would lose digits to cancellation. Integrated in w = -ln s,
//   I_x(a, 1/2) = 1 / B(a, 1/2) int_w0^inf exp(-a w) w^(-1/2) sqrt(w / (1 - exp(-w))) dw
//               = 1 / B(a, 1/2) sum_k c_k Gamma(k + 1/2, a w0) / a^(k + 1/2),
// whose terms shrink like k! / (2 pi a)^k.
double twiceTailByExpansion(double a, double w0) {
    const double x = a * w0;
    // g_k = Gamma(k + 1/2, x) / a^(k + 1/2), upwards: Gamma(s + 1, x) = s Gamma(s, x) + x^s exp(-x).
    double g = std::sqrt(std::numbers::pi / a) * std::erfc(std::sqrt(x));
    double power = std::exp(-x) / std::sqrt(w0);  // w0^(k - 1/2) exp(-x), as k goes
    double sum = g;
    int small = 0;
    for (std::size_t k = 1; k < std::size(kHalfPowerCoefficients); ++k) {
        power *= w0;
        g = ((static_cast<double>(k) - 0.5) * g + power) / a;
        const double term = kHalfPowerCoefficients[k] * g;
        sum += term;
        // Even terms are far smaller than odd ones: stop after two small ones in a row.
        small = std::abs(term) <= 1e-17 * sum ? small + 1 : 0;
        if (small == 2)
            break;
    }
    return std::exp(logGammaHalfRatio(a)) / std::sqrt(std::numbers::pi) * sum;
}

// ln x of x = dof / (dof + t^2) = 1 / (1 + s^2), s = t / sqrt(dof), without overflow.
double logOfX(double s) { return s < 1e150 ? -std::log1p(s * s) : -2.0 * std::log(s); }

// The density of T at t >= 0.
double studentDensity(double t, double dof) {
    return std::exp((0.5 * dof + 0.5) * logOfX(t / std::sqrt(dof)) + logGammaHalfRatio(0.5 * dof) -
                    0.5 * std::log(std::numbers::pi * dof));
}

// P(T > t) and P(|T| < t) = 1 - 2 P(T > t) for t >= 0 and finite degrees of freedom. The
// one computed directly keeps its relative precision however small it is; the other, taken
// as the difference, is never below 0.16 where that happens.
struct TailSplit {
    double upper = 0.5;
    double central = 0.0;
};

TailSplit fromUpper(double upper) { return {upper, 1.0 - 2.0 * upper}; }
TailSplit fromCentral(double central) { return {0.5 * (1.0 - central), central}; }

TailSplit splitAt(double t, double dof) {
    if (t == 0.0)
        return {};
    // 2 P(T > t) = I_x(dof/2, 1/2) and P(|T| < t) = I_y(1/2, dof/2), with x = dof / (dof + t^2)
    // and y = 1 - x each formed without the other's rounding.
    const double s = t / std::sqrt(dof);
    const double u = s * s;
    const double x = 1.0 / (1.0 + u), y = 1.0 / (1.0 + 1.0 / u);
    const double a = 0.5 * dof, b = 0.5;
    const double logX = logOfX(s);
    const double logFront = a * logX + b * std::log(y) + logGammaHalfRatio(a) - 0.5 * std::log(std::numbers::pi);
    // The continued fractions lose digits to cancellation near their switch when a is large
    // (by a factor of about a / 2); the expansion covers that ground.
    const bool tailSide = a >= 15.0 ? t > 1.0 : x < (a + 1.0) / (a + b + 2.0);
    if (!tailSide)
        return fromCentral(std::exp(logFront) * betaContinuedFraction(b, a, y) / b);
    if (a >= 15.0 && logX >= -1.0)
        return fromUpper(0.5 * twiceTailByExpansion(a, -logX));
    return fromUpper(0.5 * std::exp(logFront) * betaContinuedFraction(a, b, x) / a);
}

}  // namespace

double normalQuantile(double p) noexcept {
    if (!(p > 0.0 && p < 1.0))
        return kNan;
    // 1 - p is exact for p >= 1/2, so the upper half loses nothing to the symmetry.
    return p < 0.5 ? normalLowerQuantile(p) : -normalLowerQuantile(1.0 - p);
}

double studentUpperTail(double t, double dof) noexcept {
    if (!(dof > 0.0) || std::isnan(t))
        return kNan;
    if (std::isinf(dof))
        return 0.5 * std::erfc(t / std::numbers::sqrt2);
    if (t < 0.0)
        return 0.5 + 0.5 * splitAt(-t, dof).central;
    return splitAt(t, dof).upper;
}

double studentQuantile(double p, double dof) noexcept {
    if (!(p > 0.0 && p < 1.0) || !(dof > 0.0))
        return kNan;
    if (std::isinf(dof))
        return normalQuantile(p);
    // 1 - p is exact for p >= 1/2, and so is 1 - 2q for q >= 1/4.
    const double q = p < 0.5 ? p : 1.0 - p;
    if (q == 0.5)
        return 0.0;
    // Newton's method, started from the normal quantile with its first correction and kept
    // inside the bracket of the values tried: near the centre on P(|T| < t) against t, in the
    // tail on ln P(T > t) against ln t, in which a heavy tail is a straight line.
    const bool centre = q > 0.25;
    const double target = centre ? 1.0 - 2.0 * q : q;
    const double logTarget = std::log(target);
    const double z = -normalLowerQuantile(q);
    double t = z + (z * z + 1.0) * z / (4.0 * dof);
    double low = 0.0, high = kInfinity;
    for (int i = 0; i < 200; ++i) {
        const TailSplit split = splitAt(t, dof);
        const double value = centre ? split.central : split.upper;
        if (value == target)
            break;
        ((value < target) == centre ? low : high) = t;
        const double density = studentDensity(t, dof);
        double next = centre ? t + (target - value) / (2.0 * density)
                             : t * std::exp((std::log(value) - logTarget) * value / (t * density));
        if (!(next > low && next < high) || !std::isfinite(next))
            next = std::isinf(high) ? 2.0 * t : low > 0.0 ? std::sqrt(low * high) : 0.5 * high;
        const bool done = std::abs(next - t) <= 4.0 * std::numeric_limits<double>::epsilon() * t;
        t = next;
        if (done || high - low <= 4.0 * std::numeric_limits<double>::epsilon() * t)
            break;
    }
    return p < 0.5 ? -t : t;
}

double studentHalfWidth(double level, std::size_t degreesOfFreedom) noexcept {
    if (!(level > 0.0 && level < 1.0) || degreesOfFreedom == 0)
        return kNan;
    // The upper tail (1 - level) / 2 is exact, where 0.5 + level / 2 would round.
    return -studentQuantile(0.5 * (1.0 - level), static_cast<double>(degreesOfFreedom));
}

double normalHalfWidth(double level) noexcept {
    if (!(level > 0.0 && level < 1.0))
        return kNan;
    return -normalLowerQuantile(0.5 * (1.0 - level));
}

RunsTest runsTest(std::span<const double> residuals) noexcept {
    double positive = 0.0, negative = 0.0, runs = 0.0;
    int last = 0;
    for (const double r : residuals) {
        const int sign = r > 0.0 ? 1 : r < 0.0 ? -1 : 0;
        if (sign == 0)
            continue;
        (sign > 0 ? positive : negative) += 1.0;
        if (sign != last)
            runs += 1.0;
        last = sign;
    }
    const double n = positive + negative;
    RunsTest result;
    result.runs = runs;
    if (n < 2.0)
        return result;
    result.expected = 1.0 + 2.0 * positive * negative / n;
    const double variance = (result.expected - 1.0) * (result.expected - 2.0) / (n - 1.0);
    result.score = variance > 0.0 ? (runs - result.expected) / std::sqrt(variance) : -kInfinity;
    return result;
}

}  // namespace kest
