// The fields of the engine's result values as the Python classes show them (value_class.h),
// in one place so that every part of the module sees the same ones.
#pragma once

#include "engine/base/status.h"
#include "engine/methods/fit/rate_distribution.h"
#include "engine/methods/fit/trap_fit_result.h"
#include "engine/methods/kest/peaks.h"
#include "engine/methods/series/arrhenius_fit.h"
#include "engine/methods/series/temperature_series.h"
#include "python/value_class.h"

namespace kestpy {

// Each Schema gives a Python class name and a tuple of fields. Each field is the Python name, the
// engine member it reads, its docstring and an optional Show mode. Here both fields carry
// Show::Repr.
template <>
struct Schema<kest::PeakResult> {
    static constexpr const char *name = "PeakTrap";
    static auto fields() {
        // The Python names drop the units that the docstrings give: rate in s^-1 and density in
        // cm^-2.
        return std::make_tuple(field("rate", &kest::PeakResult::rate, "e_t [s^-1].", Show::Repr),
                               field("density", &kest::PeakResult::density, "N_t [cm^-2].", Show::Repr));
    }
};

// The class is named "Trap", and other docstrings refer to it as kest.Trap. Only the rate and
// density fields, with their bounds, carry Show::Repr; the broadening fields carry none.
template <>
struct Schema<kest::FittedTrap> {
    static constexpr const char *name = "Trap";
    static auto fields() {
        using T = kest::FittedTrap;
        // Interval bounds are NaN when the fit gave no interval. A discrete trap has width and
        // both width bounds at 0, so broadened decides whether the width fields mean anything.
        return std::make_tuple(
            field("rate", &T::rate, "The emission rate e_t [s^-1].", Show::Repr),
            field("rate_low", &T::rateLow, "The lower bound of e_t's confidence interval [s^-1]; NaN when none.",
                  Show::Repr),
            field("rate_high", &T::rateHigh, "The upper bound of e_t's interval [s^-1]; NaN when none.", Show::Repr),
            field("density", &T::density, "The sheet density N_t [cm^-2].", Show::Repr),
            field("density_low", &T::densityLow, "The lower bound of N_t's interval [cm^-2]; NaN when none.",
                  Show::Repr),
            field("density_high", &T::densityHigh, "The upper bound of N_t's interval [cm^-2]; NaN when none.",
                  Show::Repr),
            field("broadened", &T::broadened,
                  "Whether the trap is broadened: a log-normal spread of rates about e_t (its median)."),
            field("width", &T::width, "The width s = std(ln e) of a broadened trap; 0 for a discrete one."),
            field("width_low", &T::widthLow, "The lower bound of s's interval; 0 for a discrete trap."),
            field("width_high", &T::widthHigh, "The upper bound of s's interval; 0 for a discrete trap."));
    }
};

// The power law B t^-n of the chosen model. Its values carry meaning only when present is true.
template <>
struct Schema<kest::FittedPowerLaw> {
    static constexpr const char *name = "PowerLaw";
    static auto fields() {
        using P = kest::FittedPowerLaw;
        return std::make_tuple(
            field("present", &P::present, "Whether the chosen model has a power-law current B t^-n.", Show::Repr),
            field("amplitude", &P::amplitude, "B [A s^n].", Show::Repr),
            field("amplitude_low", &P::amplitudeLow, "The lower bound of B's interval [A s^n]."),
            field("amplitude_high", &P::amplitudeHigh, "The upper bound of B's interval [A s^n]."),
            field("exponent", &P::exponent, "n (dimensionless).", Show::Repr),
            field("exponent_low", &P::exponentLow, "The lower bound of n's interval."),
            field("exponent_high", &P::exponentHigh, "The upper bound of n's interval."));
    }
};

// One row of the model comparison; a FitResult holds these in its candidates field. The name and
// delta_criterion fields follow the docstrings: for example, with m = n = 100 points, chi^2 = 100
// and p = 5, the BIC is 100 ln 1 + 5 ln 100 ≈ 23.0. The candidate with the smallest BIC has a
// delta_criterion of exactly 0.
template <>
struct Schema<kest::ModelCandidate> {
    static constexpr const char *name = "ModelCandidate";
    static auto fields() {
        using C = kest::ModelCandidate;
        return std::make_tuple(
            field("name", &C::name, "The model, e.g. \"2 discrete traps over a leakage\".", Show::Repr),
            field("components", &C::components, "Its traps (edge components included) and power law."),
            field("parameters", &C::parameters, "Its number of parameters."),
            field("chi_square", &C::chiSquare, "chi^2 under the record's noise estimate."),
            field("reduced_chi_square", &C::reducedChiSquare, "chi^2 per degree of freedom.", Show::Repr),
            field("criterion", &C::criterion, "BIC = m ln(chi^2 / m) + p ln n."),
            field("delta_criterion", &C::deltaCriterion, "BIC minus the smallest BIC of the table.", Show::Repr),
            field("chosen", &C::chosen, "Whether this is the model the fit chose.", Show::Repr),
            field("resolved", &C::resolved, "Whether every component is determined."),
            field("structured", &C::structured, "Whether its residuals have structure (runs test)."),
            field("traps", &C::traps, "Its traps as fitted (kest.Trap), fastest first."),
            field("power_law", &C::powerLaw, "Its power law (kest.PowerLaw)."),
            field("leakage_A", &C::leakage_A, "Its leakage current [A]."));
    }
};

// The noise model is used both by Spectrum and by FitResult, from the noise field of each. The
// relative part scales with the current and floor_A is in amperes.
template <>
struct Schema<kest::NoiseModel> {
    static constexpr const char *name = "Noise";
    static auto fields() {
        return std::make_tuple(
            field("relative", &kest::NoiseModel::relative, "The relative noise of a current.", Show::Repr),
            field("floor_A", &kest::NoiseModel::floor_A, "The noise floor [A].", Show::Repr));
    }
};

// A spectrum peak's rate is a density-weighted geometric mean, not the rate of the spectrum's
// highest point.
template <>
struct Schema<kest::RatePeak> {
    static constexpr const char *name = "SpectrumPeak";
    static auto fields() {
        return std::make_tuple(
            field("rate", &kest::RatePeak::rate, "The density-weighted geometric mean rate of the peak [s^-1].",
                  Show::Repr),
            field("density", &kest::RatePeak::density, "The density under the peak [cm^-2].", Show::Repr));
    }
};

// The rate grid runs a decade past the record's time span on each side. For example, t_start =
// 1e-6 s and t_end = 1 s give rates from 0.1 s^-1 up to 1e7 s^-1. density_per_decade has one value
// per rate.
template <>
struct Schema<kest::RateSpectrum> {
    static constexpr const char *name = "Spectrum";
    static auto fields() {
        using S = kest::RateSpectrum;
        // The Python name "penalty" maps to the member lambda, and "area_mm2" carries the area
        // through so that densities can be turned into charge.
        return std::make_tuple(
            field("rate", &S::rate,
                  "The emission rates e [s^-1], ascending, a decade beyond 1/t_end and 1/t_start (read-only numpy "
                  "float64)."),
            field("density_per_decade", &S::densityPerDecade,
                  "The trap density per decade of emission rate at each rate [cm^-2] (read-only numpy float64)."),
            field("leakage_A", &S::leakage_A, "The leakage current [A].", Show::Repr),
            field("penalty", &S::lambda, "The penalty weight lambda used (dimensionless).", Show::Repr),
            field("effective_parameters", &S::effectiveParameters, "The trace of the influence matrix."),
            field("noise", &S::noise, "The noise model, given or estimated from the record (kest.Noise)."),
            field("peaks", &S::peaks, "The peaks of the spectrum, by descending density (kest.SpectrumPeak).",
                  Show::Repr),
            field("area_mm2", &S::area_mm2, "The electrode area [mm^2]."));
    }
};

// The fitted traps' intervals are at the confidence level given by level. The entry at index k of
// criterion is the BIC of k + 1 traps, and the array stops at the largest count tried.
template <>
struct Schema<kest::TrapFitResult> {
    static constexpr const char *name = "FitResult";
    static auto fields() {
        using R = kest::TrapFitResult;
        // Charges use the area in cm^2. For example, area_mm2 = 1 (0.01 cm^2) and a sum of N_i
        // equal to 1e12 cm^-2 give charge_fitted_C = 1.602e-19 × 0.01 × 1e12 ≈ 1.6e-9 C. That
        // value can be set against charge_measured_C.
        return std::make_tuple(
            field("traps", &R::traps,
                  "The fitted traps (kest.Trap), fastest first, as their KEST peaks appear in time.", Show::Repr),
            field("leakage_A", &R::leakage_A, "The leakage current [A].", Show::Repr),
            field("leakage_low_A", &R::leakageLow_A, "The lower bound of the leakage's interval [A]; NaN when none."),
            field("leakage_high_A", &R::leakageHigh_A, "The upper bound of the leakage's interval [A]; NaN when none."),
            field("level", &R::level, "The confidence level of the intervals.", Show::Repr),
            field("reduced_chi_square", &R::reducedChiSquare,
                  "chi^2 per degree of freedom under the noise model: near 1 when the traps describe the record.",
                  Show::Repr),
            field("degrees_of_freedom", &R::degreesOfFreedom, "The degrees of freedom of the fit."),
            field("noise", &R::noise, "The noise model, given or estimated from the record (kest.Noise)."),
            field("criterion", &R::criterion,
                  "The Bayesian information criterion of 1, 2, ... traps, as far as they were tried (read-only numpy "
                  "float64)."),
            field("model", &R::model, "The fitted current at every point given [A] (read-only numpy float64)."),
            field("residuals", &R::residuals,
                  "(I - I_fit) / sigma at every point given, NaN where the weight is 0 (read-only numpy float64)."),
            field("charge_fitted_C", &R::chargeFitted_C, "The charge of the traps q A sum N_i [C]."),
            field("charge_measured_C", &R::chargeMeasured_C,
                  "The measured charge: the integral of I - I_leak from 0 to infinity [C]."),
            field("warnings", &R::warnings, "Plain-language warnings about the fit (list of str).", Show::Repr),
            field("spectrum", &R::spectrum, "The rate spectrum the fit started from (kest.Spectrum)."),
            field("area_mm2", &R::area_mm2, "The electrode area [mm^2]."),
            field("model_name", &R::modelName, "The model chosen, e.g. \"2 discrete traps over a leakage\".",
                  Show::Repr),
            field("power_law", &R::powerLaw, "The power-law current of the chosen model (kest.PowerLaw)."),
            field("candidates", &R::candidates,
                  "Every model compared, in the order tried, the chosen one marked (kest.ModelCandidate)."));
    }
};

// All four fields are Hidden and undocumented. In a series, the status of a SeriesFile is shown
// instead through the ok and error properties that series.cpp defines.
template <>
struct Schema<kest::Status> {
    static constexpr const char *name = "Status";
    static auto fields() {
        using S = kest::Status;
        return std::make_tuple(field("ok", &S::ok, "", Show::Hidden), field("cancelled", &S::cancelled, "", Show::Hidden),
                               field("path", &S::path, "", Show::Hidden), field("message", &S::message, "", Show::Hidden));
    }
};

// The status and fit fields are Hidden here. series.cpp adds ok, error and a fit property that
// gives None for a failed file, so the fit of a failed file is never shown as a value.
template <>
struct Schema<kest::SeriesFileResult> {
    static constexpr const char *name = "SeriesFile";
    static auto fields() {
        using F = kest::SeriesFileResult;
        return std::make_tuple(field("file", &F::file, "The file's path as given.", Show::Repr),
                               field("temperature_K", &F::temperature_K,
                                     "The measurement temperature of its header [K].", Show::Repr),
                               field("status", &F::status, "", Show::Hidden), field("fit", &F::fit, "", Show::Hidden));
    }
};

// The file and trap fields are indices, so they stay valid only for the Series that produced them.
// The chart's coordinates follow from temperature_K and rate. For example, T = 250 K gives an
// inverse_temperature_1000_per_K of 4, and e_t = 100 s^-1 at T = 100 K gives ln(1e-2) ≈ -4.61.
template <>
struct Schema<kest::SeriesPoint> {
    static constexpr const char *name = "SeriesPoint";
    static auto fields() {
        using P = kest::SeriesPoint;
        // A NaN ln_rate_deviation marks a point that joined its track but carries no weight in the
        // Arrhenius fit. Its error bar ends are then NaN as well.
        return std::make_tuple(
            field("file", &P::file, "The index of its file in Series.files."),
            field("trap", &P::trap, "The index of the trap in that file's fit.traps."),
            field("temperature_K", &P::temperature_K, "The file's temperature [K].", Show::Repr),
            field("rate", &P::rate, "e_t [s^-1].", Show::Repr),
            field("density", &P::density, "N_t [cm^-2].", Show::Repr),
            field("ln_rate_deviation", &P::lnRateDeviation,
                  "The standard deviation of ln e_t from its interval; NaN when the fit gave none (then the point is "
                  "matched but not fitted)."),
            field("inverse_temperature_1000_per_K", &P::inverseTemperature_1000PerK, "1000 / T, the chart's abscissa."),
            field("ln_rate_over_T2", &P::lnRateOverT2, "ln(e_t / T^2), e_t in s^-1 and T in K."),
            field("ln_rate_over_T2_low", &P::lnRateOverT2Low, "The error bar's low end; NaN when none."),
            field("ln_rate_over_T2_high", &P::lnRateOverT2High, "The error bar's high end; NaN when none."));
    }
};

// The fit is the line ln(e_t / T^2) = ln(gamma sigma) - E_a / kT. Its intervals are the value
// minus or plus half_width_factor deviations, and for sigma this is taken in ln sigma. For
// example, 5 points give 3 degrees of freedom.
template <>
struct Schema<kest::ArrheniusFit> {
    static constexpr const char *name = "ArrheniusFit";
    static auto fields() {
        using A = kest::ArrheniusFit;
        // "gamma" maps to the member prefactor. ArrheniusFit is also bound in series.cpp with the
        // rate and ln_rate_over_T2 methods, which evaluate the fitted line.
        return std::make_tuple(
            field("activation_energy_eV", &A::activationEnergy_eV, "E_a [eV].", Show::Repr),
            field("activation_energy_low_eV", &A::activationEnergyLow_eV, "The lower bound of E_a's interval [eV].",
                  Show::Repr),
            field("activation_energy_high_eV", &A::activationEnergyHigh_eV, "The upper bound of E_a's interval [eV].",
                  Show::Repr),
            field("cross_section_cm2", &A::crossSection_cm2, "The capture cross-section sigma [cm^2].", Show::Repr),
            field("cross_section_low_cm2", &A::crossSectionLow_cm2, "The lower bound of sigma's interval [cm^2].",
                  Show::Repr),
            field("cross_section_high_cm2", &A::crossSectionHigh_cm2, "The upper bound of sigma's interval [cm^2].",
                  Show::Repr),
            field("ln_gamma_sigma", &A::lnGammaSigma, "The line's intercept at 1/kT = 0, ln(s^-1 K^-2)."),
            field("gamma", &A::prefactor, "The prefactor gamma [cm^-2 s^-1 K^-2]."),
            field("level", &A::level, "The confidence level of the intervals."),
            field("points", &A::points, "The number of points fitted."),
            field("degrees_of_freedom", &A::degreesOfFreedom, "points - 2."),
            field("reduced_chi_square", &A::reducedChiSquare,
                  "chi^2 per degree of freedom under the points' own deviations.", Show::Repr),
            field("activation_energy_deviation_eV", &A::activationEnergyDeviation_eV,
                  "The standard deviation of E_a from the points' own deviations [eV]."),
            field("ln_cross_section_deviation", &A::lnCrossSectionDeviation, "The standard deviation of ln sigma."),
            field("correlation", &A::correlation, "The correlation of E_a and ln sigma."),
            field("half_width_factor", &A::halfWidthFactor,
                  "The intervals are x -+ half_width_factor times x's deviation (in ln sigma for sigma)."));
    }
};

// Tracks are numbered fastest first at the series' middle temperature, while their points run
// hottest first. The arrhenius field is Hidden because series.cpp gives its own property, which
// returns None unless fitted is true.
template <>
struct Schema<kest::SeriesTrack> {
    static constexpr const char *name = "Track";
    static auto fields() {
        using T = kest::SeriesTrack;
        return std::make_tuple(
            field("number", &T::number, "1, 2, ...: fastest first at the middle temperature of the series.",
                  Show::Repr),
            field("points", &T::points, "Its traps (kest.SeriesPoint), hottest first."),
            field("fitted", &T::fitted, "Whether it has an Arrhenius fit (found at three temperatures or more)."),
            field("arrhenius", &T::arrhenius, "", Show::Hidden),
            field("not_fitted", &T::notFitted, "Why it has no Arrhenius fit; empty when it has one."),
            field("mean_density_cm2", &T::meanDensity_cm2, "The mean N_t over its points [cm^-2].", Show::Repr),
            field("warnings", &T::warnings, "Warnings about the track (list of str)."));
    }
};

// Both fields are Hidden. A Series exposes them as its gamma and level properties, and "gamma"
// maps to the member prefactor.
template <>
struct Schema<kest::SeriesOptions> {
    static constexpr const char *name = "SeriesOptions";
    static auto fields() {
        return std::make_tuple(field("gamma", &kest::SeriesOptions::prefactor, "", Show::Hidden),
                               field("level", &kest::SeriesOptions::level, "", Show::Hidden));
    }
};

// Every field is Hidden. The Series class in series.cpp reads tracks, trackOf, filesUsed and
// options through its own properties.
template <>
struct Schema<kest::TemperatureSeries> {
    static constexpr const char *name = "TemperatureSeries";
    static auto fields() {
        using S = kest::TemperatureSeries;
        return std::make_tuple(field("options", &S::options, "", Show::Hidden), field("tracks", &S::tracks, "", Show::Hidden),
                               field("track_of", &S::trackOf, "", Show::Hidden),
                               field("files_used", &S::filesUsed, "", Show::Hidden));
    }
};

}  // namespace kestpy
