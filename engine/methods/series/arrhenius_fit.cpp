#include "engine/methods/series/arrhenius_fit.h"

#include "engine/base/number_format.h"

#include <Eigen/Dense>

#include <algorithm>
#include <cmath>
#include <vector>

namespace kest {

Status checkTemperature(double temperature_K) {
    if (temperature_K >= kLowestTemperature_K && temperature_K <= kHighestTemperature_K)
        return Status::success();
    return Status::failure("The measurement temperature (" + formatGeneral(temperature_K) +
                           " K) lies outside the temperatures a series takes, " + formatGeneral(kLowestTemperature_K) +
                           " to " + formatGeneral(kHighestTemperature_K) + " K");
}

Status checkPrefactor(double prefactor) {
    if (prefactor >= kLowestPrefactor_PerCm2SK2 && prefactor <= kHighestPrefactor_PerCm2SK2)
        return Status::success();
    return Status::failure("gamma (" + formatGeneral(prefactor) + " cm^-2 s^-1 K^-2) lies outside " +
                           formatGeneral(kLowestPrefactor_PerCm2SK2) + " to " +
                           formatGeneral(kHighestPrefactor_PerCm2SK2) +
                           " cm^-2 s^-1 K^-2 (3.25E21 for the free electron mass and a degeneracy of 1)");
}

double WeightedLine::at(double x) const { return intercept + slope * x; }

double WeightedLine::variance(double x) const {
    return varianceIntercept + 2.0 * x * covariance + x * x * varianceSlope;
}

// x is centred on its weighted mean for the solve, so that the columns are orthogonal and
// an intercept far from the data costs no precision.
bool fitWeightedLine(std::span<const double> x, std::span<const double> y, std::span<const double> s,
                     WeightedLine &line) {
    const auto n = static_cast<Eigen::Index>(x.size());
    double sumWeights = 0.0, sumX = 0.0;
    for (std::size_t i = 0; i < x.size(); ++i) {
        sumWeights += 1.0 / (s[i] * s[i]);
        sumX += x[i] / (s[i] * s[i]);
    }
    const double centre = sumX / sumWeights;
    Eigen::MatrixXd design(n, 2);
    Eigen::VectorXd values(n);
    for (Eigen::Index i = 0; i < n; ++i) {
        const auto k = static_cast<std::size_t>(i);
        design(i, 0) = 1.0 / s[k];
        design(i, 1) = (x[k] - centre) / s[k];
        values(i) = y[k] / s[k];
    }
    const Eigen::ColPivHouseholderQR<Eigen::MatrixXd> qr(design);
    const double spread = design.col(1).norm() / std::sqrt(sumWeights);
    if (qr.rank() < 2 || !(spread > 1e-12 * std::max(1.0, std::abs(centre))))
        return false;
    const Eigen::Vector2d solution = qr.solve(values);
    const Eigen::Matrix2d covariance = (design.transpose() * design).inverse();
    line.slope = solution(1);
    line.intercept = solution(0) - line.slope * centre;
    line.varianceSlope = covariance(1, 1);
    line.covariance = covariance(0, 1) - centre * covariance(1, 1);
    line.varianceIntercept = covariance(0, 0) - 2.0 * centre * covariance(0, 1) + centre * centre * covariance(1, 1);
    line.chiSquare = (design * solution - values).squaredNorm();
    line.points = x.size();
    return true;
}

double ArrheniusFit::lnRateOverT2(double temperature_K) const {
    return lnGammaSigma - activationEnergy_eV / (kBoltzmann_eVPerK * temperature_K);
}

double ArrheniusFit::rate(double temperature_K) const {
    return temperature_K * temperature_K * std::exp(lnRateOverT2(temperature_K));
}

Status fitArrhenius(std::span<const ArrheniusPoint> points, double prefactor, double level, ArrheniusFit &fit) {
    if (Status s = checkPrefactor(prefactor); !s)
        return s;
    if (!(level > 0.0 && level < 1.0))
        return Status::failure("The confidence level must lie between 0 and 1");
    if (points.size() < 3)
        return Status::failure("An Arrhenius fit needs rates at three temperatures or more");
    std::vector<double> x, y, s;
    for (const ArrheniusPoint &p : points) {
        if (Status range = checkTemperature(p.temperature_K); !range)
            return range;
        if (!(std::isfinite(p.rate) && p.rate > 0.0))
            return Status::failure("An emission rate is not a positive number");
        if (!(std::isfinite(p.lnRateDeviation) && p.lnRateDeviation > 0.0))
            return Status::failure("The deviation of an emission rate is not a positive number");
        x.push_back(1.0 / (kBoltzmann_eVPerK * p.temperature_K));
        y.push_back(std::log(p.rate / (p.temperature_K * p.temperature_K)));
        s.push_back(p.lnRateDeviation);
    }
    WeightedLine line;
    if (!fitWeightedLine(x, y, s, line))
        return Status::failure("The rates were all measured at the same temperature");

    ArrheniusFit out;
    out.prefactor = prefactor;
    out.level = level;
    out.points = points.size();
    out.degreesOfFreedom = points.size() - 2;
    out.reducedChiSquare = line.chiSquare / static_cast<double>(out.degreesOfFreedom);
    // The interval is the wider of two: the one the rates' own deviations give (they come
    // from the fits of the single records, normal quantile), and the one their scatter
    // about the line gives (the deviations scaled by the reduced chi-square, Student's t
    // with n - 2 degrees of freedom). The first keeps a few points that happen to lie on a
    // line from claiming more than the records hold; the second widens the interval when
    // the rates scatter more than their deviations say (a temperature off, a model that
    // misses part of a record). With honest deviations the pair covers 96 to 99 % at 95 %,
    // and still 95 % when the deviations are half what they should be.
    const double fromDeviations = normalHalfWidth(level);
    const double fromScatter = studentHalfWidth(level, out.degreesOfFreedom) * std::sqrt(out.reducedChiSquare);
    const double factor = std::max(fromDeviations, fromScatter);
    out.activationEnergy_eV = -line.slope;
    out.activationEnergyDeviation_eV = std::sqrt(line.varianceSlope);
    out.activationEnergyLow_eV = out.activationEnergy_eV - factor * out.activationEnergyDeviation_eV;
    out.activationEnergyHigh_eV = out.activationEnergy_eV + factor * out.activationEnergyDeviation_eV;
    out.lnGammaSigma = line.intercept;
    out.lnCrossSectionDeviation = std::sqrt(line.varianceIntercept);
    out.crossSection_cm2 = std::exp(line.intercept) / prefactor;
    out.crossSectionLow_cm2 = std::exp(line.intercept - factor * out.lnCrossSectionDeviation) / prefactor;
    out.crossSectionHigh_cm2 = std::exp(line.intercept + factor * out.lnCrossSectionDeviation) / prefactor;
    out.halfWidthFactor = factor;
    // ln sigma = intercept - ln gamma and E_a = -slope.
    out.correlation = -line.covariance / std::sqrt(line.varianceIntercept * line.varianceSlope);
    fit = out;
    return Status::success();
}

}  // namespace kest
