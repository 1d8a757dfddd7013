// A temperature series: the same sample's transient measured at several temperatures, each
// fitted to discrete traps (trap_fit.h). The traps of the files are matched into tracks, one
// per physical trap, by their continuity in the Arrhenius plane (ln(e_t / T^2) against 1/T),
// not by their order in each file, so that a trap that leaves the time window at some
// temperatures keeps its own track. A track found at three temperatures or more is fitted
// as a line in that plane (arrhenius_fit.h), giving the trap's activation energy and
// capture cross-section. docs/series.md describes the method.
#pragma once

#include "engine/methods/series/arrhenius_fit.h"
#include "engine/base/status.h"
#include "engine/model/physics.h"
#include "engine/methods/fit/trap_fit.h"

#include <cstddef>
#include <span>
#include <string>
#include <vector>

namespace kest {

// One file of the series, as the fit left it.
struct SeriesFileResult {
    std::string file;  // its path as given, or any name the caller gives the record
    double temperature_K = 0.0;
    Status status;      // a failure is the reason the file is left out of the series
    TrapFitResult fit;  // when status is ok
};

struct SeriesOptions {
    double prefactor = kDefaultEmissionPrefactor_PerCm2SK2;  // gamma, cm^-2 s^-1 K^-2
    double level = 0.95;                                     // of the Arrhenius intervals, between 0 and 1
};

// One trap of one file on its track, with what the Arrhenius chart draws.
struct SeriesPoint {
    std::size_t file = 0;  // index into the files
    std::size_t trap = 0;  // index into that file's fit.traps
    double temperature_K = 0.0;
    double rate = 0.0;     // e_t, s^-1
    double density = 0.0;  // N_t, cm^-2
    // The standard deviation of ln e_t, from its interval at the fit's level; NaN when the
    // fit gave no interval (the point is then drawn and matched, but not fitted).
    double lnRateDeviation = 0.0;

    double inverseTemperature_1000PerK = 0.0;  // 1000 / T, the chart's abscissa
    double lnRateOverT2 = 0.0;                 // ln(e_t / T^2), e_t in s^-1, T in K
    double lnRateOverT2Low = 0.0;              // the error bar: the rate's interval; NaN when none
    double lnRateOverT2High = 0.0;
};

struct SeriesTrack {
    int number = 0;                   // 1, 2, ...: fastest first at the middle temperature of the series
    std::vector<SeriesPoint> points;  // hottest first (ascending 1/T), then in the order of the files
    bool fitted = false;
    ArrheniusFit arrhenius;        // when fitted; its line is the chart's
    std::string notFitted;         // why not, when not fitted
    double meanDensity_cm2 = 0.0;  // the mean N_t over the points
    std::vector<std::string> warnings;

    // The temperatures at which the track was found.
    std::size_t temperatures() const { return points.size(); }
};

struct TemperatureSeries {
    SeriesOptions options;
    std::vector<SeriesTrack> tracks;
    // The track number of every trap: trackOf[f][i] for trap i of file f; empty for a file
    // left out.
    std::vector<std::vector<int>> trackOf;
    std::size_t filesUsed = 0;
};

// Matches the traps of the files that were fitted into tracks and fits each track found at
// three temperatures or more. Files that failed are left out; none at all gives no tracks.
// Fails only on options out of range or a fitted file whose temperature is outside the range
// of checkTemperature.
// Deterministic: the result depends on the files' contents and order, not on the order in
// which they were fitted.
Status analyseSeries(std::span<const SeriesFileResult> files, const SeriesOptions &options, TemperatureSeries &series);

// The standard deviation of ln e_t of a fitted trap, from its interval at the fit's level
// (half the interval's width in ln e over Student's t at the fit's degrees of freedom); NaN
// when the fit gave no interval.
double lnRateDeviation(const FittedTrap &trap, const TrapFitResult &fit);

}  // namespace kest
