// The regularised emission-rate spectrum of a discharge transient: the trap density per
// decade of emission rate, g(e) >= 0 on a log-spaced grid of e, and a leakage I_leak >= 0,
// whose current q A sum g_k e_k exp(-e_k t) dlog10(e) + I_leak best matches the measured
// one, with the second differences of g penalised (Tikhonov) and the penalty weight chosen
// by generalised cross-validation. It shows where the traps lie without assuming how many
// there are, and its peaks give the trap fit its starting rates.
#pragma once

#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/methods/fit/noise_model.h"
#include "engine/methods/fit/transient_bins.h"
#include "engine/model/transient_points.h"

#include <cstddef>
#include <vector>

namespace kest {

struct RateSpectrumOptions {
    int ratesPerDecade = 10;
    double lambda = 0.0;         // > 0: this penalty weight (dimensionless); 0: chosen by GCV
    double relativeNoise = 0.0;  // > 0: this relative noise; 0: estimated from the record
    double noiseFloor_A = -1.0;  // >= 0: this noise floor; < 0: estimated from the record
};

struct RatePeak {
    double rate = 0.0;     // s^-1, the density-weighted geometric mean rate of the peak
    double density = 0.0;  // cm^-2, the density under the peak
};

struct RateSpectrum {
    std::vector<double> rate;              // s^-1, ascending, a decade beyond 1/t_end and 1/t_start
    std::vector<double> densityPerDecade;  // cm^-2 per decade of emission rate
    double leakage_A = 0.0;
    double lambda = 0.0;               // the penalty weight used
    double effectiveParameters = 0.0;  // trace of the influence matrix
    NoiseModel noise;                  // given, or estimated from the record
    std::vector<RatePeak> peaks;       // descending density
    double area_mm2 = 0.0;

    // The spectrum's current at time t [s].
    double current(double time) const;
};

// The spectrum of the points.
Status computeRateSpectrum(const TransientPoints &points, const RateSpectrumOptions &options, RateSpectrum &spectrum,
                           Progress *progress = nullptr);

// The same on bins already made, for the trap fit.
Status computeRateSpectrum(const TransientBins &bins, double area_mm2, const RateSpectrumOptions &options,
                           RateSpectrum &spectrum, Progress *progress = nullptr);

}  // namespace kest
