// The Arrhenius fit of one trap measured at several temperatures: its emission rates e_t(T)
// follow
//   e_t = gamma sigma T^2 exp(-E_a / kT),   so   ln(e_t / T^2) = ln(gamma sigma) - E_a / kT,
// a straight line in 1/kT. Weighted least squares of that line, each rate weighted by the
// standard deviation of its ln e_t, gives the activation energy E_a and the capture
// cross-section sigma with confidence intervals (Student's t with n - 2 degrees of freedom,
// the covariance widened by the reduced chi-square when the rates scatter more than their
// own intervals say). docs/series.md describes the method.
#pragma once

#include "engine/base/statistics.h"
#include "engine/base/status.h"
#include "engine/model/physics.h"

#include <cstddef>
#include <span>

namespace kest {

// The temperatures a series and an Arrhenius fit take, in K: from liquid helium to well
// above any sample's measuring range. Outside, ln(e_t / T^2) and 1/kT carry no physics, and
// 0 K or 1e300 K is a header left unset or mistyped.
inline constexpr double kLowestTemperature_K = 1.0;
inline constexpr double kHighestTemperature_K = 2000.0;
// The values of gamma taken, in cm^-2 s^-1 K^-2: 3.25e21 (m* = m0, g = 1) times effective
// masses from 0.01 to 10 m0 and degeneracy factors from 1/16 to 16 stay inside; a value
// outside is another unit or a typing slip.
inline constexpr double kLowestPrefactor_PerCm2SK2 = 1e18;
inline constexpr double kHighestPrefactor_PerCm2SK2 = 1e24;

// Fails, naming the value and the range, on a temperature outside the range above.
Status checkTemperature(double temperature_K);
// The same for gamma.
Status checkPrefactor(double prefactor);

struct ArrheniusPoint {
    double temperature_K = 0.0;
    double rate = 0.0;             // e_t, s^-1
    double lnRateDeviation = 0.0;  // the standard deviation of ln e_t, > 0
};

struct ArrheniusFit {
    double activationEnergy_eV = 0.0;  // E_a with its confidence interval
    double activationEnergyLow_eV = 0.0;
    double activationEnergyHigh_eV = 0.0;
    double crossSection_cm2 = 0.0;  // sigma with its confidence interval
    double crossSectionLow_cm2 = 0.0;
    double crossSectionHigh_cm2 = 0.0;

    double lnGammaSigma = 0.0;                               // the line's intercept at 1/kT = 0, ln(s^-1 K^-2)
    double prefactor = kDefaultEmissionPrefactor_PerCm2SK2;  // gamma, cm^-2 s^-1 K^-2
    double level = 0.95;
    std::size_t points = 0;
    std::size_t degreesOfFreedom = 0;  // points - 2
    // chi^2 / degreesOfFreedom under the points' own deviations: near 1 when the rates
    // scatter about the line as their intervals say.
    double reducedChiSquare = 0.0;
    // Of E_a [eV] and ln sigma, from the points' own deviations, and their correlation.
    double activationEnergyDeviation_eV = 0.0;
    double lnCrossSectionDeviation = 0.0;
    double correlation = 0.0;
    // The intervals are x -+ halfWidthFactor times x's deviation (in ln sigma for sigma):
    // the larger of the normal quantile at the level, and Student's t with n - 2 degrees of
    // freedom times the square root of the reduced chi-square.
    double halfWidthFactor = 0.0;

    // The fitted line, ln(e_t / T^2) with e_t in s^-1 and T in K, at temperature T.
    double lnRateOverT2(double temperature_K) const;
    // The fitted emission rate at temperature T, s^-1.
    double rate(double temperature_K) const;
};

// A straight line y = intercept + slope x through points of standard deviations s, by
// weighted least squares, with the covariance of its two parameters under those deviations
// (not widened by the scatter).
struct WeightedLine {
    double intercept = 0.0;  // at x = 0
    double slope = 0.0;
    double varianceIntercept = 0.0;
    double varianceSlope = 0.0;
    double covariance = 0.0;
    double chiSquare = 0.0;
    std::size_t points = 0;

    double at(double x) const;
    // The variance of the line's value at x.
    double variance(double x) const;
};

// Fails when the x do not differ. x, y and s have the same length; every s > 0.
bool fitWeightedLine(std::span<const double> x, std::span<const double> y, std::span<const double> s,
                     WeightedLine &line);

// Fits the points (at least 3, at two temperatures or more) at confidence level `level`.
// Fails, with the reason, on fewer points, a temperature or prefactor outside its range, a
// non-positive rate or deviation, equal temperatures throughout or a level outside (0, 1).
Status fitArrhenius(std::span<const ArrheniusPoint> points, double prefactor, double level, ArrheniusFit &fit);

}  // namespace kest
