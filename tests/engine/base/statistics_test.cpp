// The quantiles and tails of the normal and Student's t distributions against values
// computed to 20 digits, their shape over the degrees of freedom, their domains, and the
// runs test.
#include "engine/base/statistics.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <numbers>
#include <string>
#include <vector>

using namespace kest;

namespace {

constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Checks relative error: the difference must be within tolerance times |expected|, so an expected
// 0 demands exact equality.
void expectRelative(double value, double expected, double tolerance, const std::string &where) {
    EXPECT_LE(std::abs(value - expected), tolerance * std::abs(expected))
        << where << ": " << value << " instead of " << expected;
}

TEST(StudentQuantile, MatchesTablesToTwelveDigits) {
    struct Case {
        double p, dof, t;
    };
    // The cases cover fractional degrees of freedom, very large ones close to the normal, the far
    // tail at p = 1e-12, and p just above 0.5, where the quantile is about 1.5e-7. With one degree
    // of freedom the distribution is Cauchy, whose 0.75 quantile is exactly 1.
    const Case cases[] = {
        {0.975, 1, 12.706204736174704646},
        {0.975, 2, 4.3026527297494638523},
        {0.975, 3, 3.1824463052837095927},
        {0.975, 10, 2.2281388519862747484},
        {0.995, 30, 2.7499956535672253324},
        {0.975, 178, 1.9733808885488245299},
        {0.975, 1000, 1.962339080826408485},
        {0.975, 1e5, 1.9599877075346096386},
        {0.975, 1e7, 1.9599642217672054904},
        {0.999, 1e7, 3.0902331211809118171},
        {0.9, 1e6, 1.2815524121299384804},
        {0.75, 1, 1.0},
        {0.6, 5, 0.26718086570414512673},
        {0.975, 1.5, 6.0166631044279319219},
        {0.995, 2.5, 7.1637281389487855199},
        {1e-12, 4, -1316.0727465592565358},
        {0.5 + 0x1p-24, 3, 1.6216630019851581309e-7},
        {0.5 + 0x1p-24, 1e6, 1.4940672524500827896e-7},
    };
    for (const Case &c : cases)
        expectRelative(studentQuantile(c.p, c.dof), c.t, 1e-12,
                       "p " + std::to_string(c.p) + ", " + std::to_string(c.dof) + " degrees of freedom");
    // The half-width of a central interval is the quantile of its upper end.
    EXPECT_NEAR(studentHalfWidth(0.95, 10), 2.2281388519862747484, 1e-12 * 2.23);
    EXPECT_NEAR(studentHalfWidth(0.99, 30), 2.7499956535672253324, 1e-12 * 2.75);
}

TEST(StudentUpperTail, MatchesClosedFormsAndFarTails) {
    // One and two degrees of freedom have closed forms, accurate here in double precision.
    for (double t = 1e-6; t < 1e13; t *= 3.7) {
        // With 2 degrees of freedom the tail is (1 - t/r)/2, where r = sqrt(2 + t²). 1/((r + t) r)
        // is the same value without that cancellation, so it stays accurate up to t = 1e13.
        const double r = std::sqrt(2.0 + t * t);
        expectRelative(studentUpperTail(t, 1.0), std::atan(1.0 / t) / std::numbers::pi, 1e-13,
                       "1 degree, t " + std::to_string(t));
        expectRelative(studentUpperTail(t, 2.0), 1.0 / ((r + t) * r), 1e-13, "2 degrees, t " + std::to_string(t));
        // Symmetric about zero: the tail at -t is one minus the tail at t.
        EXPECT_NEAR(studentUpperTail(-t, 1.0), 1.0 - studentUpperTail(t, 1.0), 1e-15);
    }
    struct Case {
        double t, dof, tail;
    };
    const Case cases[] = {
        {0.5, 3, 0.32572398242407549722},      {1.5, 1e7, 0.066807217053814723793},
        {2, 1e7, 0.02275014544592147664},      {1.75, 30, 0.045170863976605556491},
        {30, 1e4, 1.0221635237127853332e-189},  // an exponent of -434: its rounding shows      {10,
                                                // 50, 8.038667344167718287e-14},
        {1e5, 1, 3.18309886173180342e-6},      {0, 7, 0.5},
    };
    for (const Case &c : cases)
        expectRelative(studentUpperTail(c.t, c.dof), c.tail, 2e-13,
                       "t " + std::to_string(c.t) + ", " + std::to_string(c.dof) + " degrees of freedom");
}

TEST(StudentQuantile, FallsWithTheDegreesOfFreedomTowardsTheNormal) {
    for (const double p : {0.6, 0.975, 0.9999}) {
        const double z = normalQuantile(p);
        double before = kInfinity;
        // Degrees of freedom grow by a factor of 1.37 from 1 to 1e7. At each step the quantile
        // must not rise and must stay above the normal quantile. Its tail must give back 1 - p,
        // and the quantile must be odd in p.
        for (double dof = 1.0; dof <= 1e7; dof *= 1.37) {
            const double t = studentQuantile(p, dof);
            EXPECT_LE(t, before) << "p " << p << ", " << dof << " degrees of freedom";
            EXPECT_GT(t, z) << "p " << p << ", " << dof << " degrees of freedom";
            // The quantile is the inverse of the tail.
            expectRelative(studentUpperTail(t, dof), 1.0 - p, 1e-13, "tail at the quantile");
            // Symmetric: 1 - p is exact here.
            EXPECT_EQ(studentQuantile(1.0 - p, dof), -t);
            before = t;
        }
        // At 1e13 degrees of freedom the quantile meets the normal one to 1e-12, and at infinity
        // it meets it exactly.
        expectRelative(studentQuantile(p, 1e13), z, 1e-12, "1e13 degrees of freedom");
        EXPECT_EQ(studentQuantile(p, kInfinity), z);
    }
}

TEST(NormalQuantile, MatchesTablesAndIsSymmetric) {
    struct Case {
        double p, z;
    };
    const Case cases[] = {
        {0.975, 1.9599639845400542355},   {0.995, 2.575829303548900761},
        {1e-10, -6.3613409024040561991},  {0.5 + 0x1p-24, 1.4940668789333163667e-7},
        {1e-300, -37.047096299361199237},
    };
    for (const Case &c : cases)
        expectRelative(normalQuantile(c.p), c.z, 1e-14, "p " + std::to_string(c.p));
    // Symmetry is exact: the median is 0 and the lower quartile is the negated upper one.
    EXPECT_EQ(normalQuantile(0.5), 0.0);
    EXPECT_EQ(normalQuantile(0.25), -normalQuantile(0.75));
    EXPECT_EQ(normalHalfWidth(0.95), normalQuantile(0.975));
}

TEST(Statistics, GiveNanOutsideTheirDomain) {
    const double nan = std::numeric_limits<double>::quiet_NaN();
    // A probability of 0 or 1, degrees of freedom of 0 or below, and NaN arguments all give NaN;
    // so do half-widths at a confidence of 1 or 0, or with 0 degrees of freedom.
    const double values[] = {
        normalQuantile(0.0),        normalQuantile(1.0),        normalQuantile(nan),        studentQuantile(0.0, 5.0),
        studentQuantile(1.0, 5.0),  studentQuantile(0.9, 0.0),  studentQuantile(0.9, -1.0), studentQuantile(0.9, nan),
        studentUpperTail(1.0, 0.0), studentUpperTail(nan, 3.0), studentHalfWidth(1.0, 3),   studentHalfWidth(0.95, 0),
        normalHalfWidth(0.0),
    };
    for (std::size_t i = 0; i < std::size(values); ++i)
        EXPECT_TRUE(std::isnan(values[i])) << "case " << i;
}

TEST(RunsTest, CountsRunsOfEqualSign) {
    // + + - - +: three runs of five signs, three of them positive.
    const RunsTest mixed = runsTest(std::vector<double>{0.5, 1.0, -0.2, 0.0, -3.0, 2.0});
    // The zero is dropped, leaving five signs, 3 positive and 2 negative. The expected run count
    // is 1 + 2·3·2/5 = 3.4, and the variance is (3.4 - 1)(3.4 - 2)/(5 - 1) = 0.84.
    EXPECT_EQ(mixed.runs, 3.0);
    EXPECT_DOUBLE_EQ(mixed.expected, 1.0 + 2.0 * 3.0 * 2.0 / 5.0);
    EXPECT_DOUBLE_EQ(mixed.score, (3.0 - 3.4) / std::sqrt(2.4 * 1.4 / 4.0));
    // Alternating signs score high, a single run is certain structure, one sign says nothing.
    EXPECT_GT(runsTest(std::vector<double>{1, -1, 1, -1, 1, -1, 1, -1}).score, 2.0);
    EXPECT_EQ(runsTest(std::vector<double>{1, 2, 3}).score, -kInfinity);
    // The zero is dropped, leaving a single sign, which scores 0.
    EXPECT_EQ(runsTest(std::vector<double>{1, 0}).score, 0.0);
}

}  // namespace
