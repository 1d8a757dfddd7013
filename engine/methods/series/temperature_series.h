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
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace kest {

// The sample a file names in its header, for telling files of other samples apart.
struct SeriesSample {
    std::string number;    // SampleNumber
    std::string material;  // Material
    double area_mm2 = 0.0;
};

// One file of the series, as the fit left it.
struct SeriesFileResult {
    std::string file;  // its path as given, or any name the caller gives the record
    double temperature_K = 0.0;
    std::optional<SeriesSample> sample;  // when the caller knows it (a file's header)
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
    // Reasons to doubt its energy, in plain words ("fewer than 4 temperatures"): fewer than 4
    // temperatures, an E_a interval wider than 0.1 eV, sigma outside 1e-22 to 1e-10 cm^2, a
    // reduced chi-square of the Arrhenius fit above 3, a temperature span under 20 K.
    std::vector<std::string> flags;

    // The flags joined by "; ", empty when none.
    std::string flagText() const;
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
    // About the series as a whole: files that name other samples, materials or areas. With
    // mixed areas the tracks' mean N_t is NaN: the densities are not compared, the energies are.
    std::vector<std::string> warnings;
    // One per component at the edge of a file's record (slower than the record, or decayed
    // before its first point): not a trap the record measures, so no track holds it.
    // "FILE: a baseline component slower than the record (e_t = ...) is left out of the tracks."
    std::vector<std::string> notes;
};

// Matches the traps of the files that were fitted into tracks, merges tracks that fit one
// Arrhenius line together (a chi-square test at the options' level; never two traps of one
// file in a track), fits each track found at three temperatures or more and flags it. Files that failed are left out; none at all gives no tracks.
// Fails only on options out of range or a fitted file whose temperature is outside the range
// of checkTemperature.
// Deterministic: the result depends on the files' contents and order, not on the order in
// which they were fitted.
Status analyseSeries(std::span<const SeriesFileResult> files, const SeriesOptions &options, TemperatureSeries &series);

// What the series says of a component at the edge of a file's record that it leaves out:
// "a baseline component slower than the record (e_t = 5.1E-05 s^-1) is left out of the tracks".
std::string edgeComponentNote(const EdgeComponent &edge);

// The standard deviation of ln e_t of a fitted trap, from its interval at the fit's level
// (half the interval's width in ln e over Student's t at the fit's degrees of freedom),
// never below what the stored numbers (6 significant digits) and the fit's convergence
// resolve, so that a zero-width interval gives a tiny deviation; NaN when the fit gave no
// interval.
double lnRateDeviation(const FittedTrap &trap, const TrapFitResult &fit);

// Whether trap `trap` of a file's fit may enter a track: every fitted trap. The fit's edge
// components (a baseline slower than the record, a component decayed before the first point)
// stand apart in its `edges` and never reach a track; this is the one place to keep out any
// other kind.
bool mayEnterTrack(const TrapFitResult &fit, std::size_t trap);

}  // namespace kest
