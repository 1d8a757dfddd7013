// The result files of an analysis, text from values: *.KEST0 and *.KEST1 (a signal and its
// peaks), *.ErefP, *.ErefN and *.Eref (the sweeps), *.Fit and *.Spectrum (the trap fit and
// its rate spectrum). Each begins with its title and the common header of the family.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/status.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/interpolated_curve.h"
#include "engine/model/measurement.h"
#include "engine/model/stage_files.h"

#include <array>
#include <string>
#include <string_view>

namespace kest {

inline constexpr std::array<std::string_view, 2> kKestTitles{"% Result of KEST Analysis1", "% Result of KEST Analysis2"};
inline constexpr std::array<std::string_view, 3> kSweepTitles{"% Result of KEST with positive e_ref",
                                                              "% Result of KEST with negative e_ref",
                                                              "% Result of KEST with e_ref"};
inline constexpr std::string_view kFitTitle = "% Result of Trap Fit";
inline constexpr std::string_view kSpectrumTitle = "% Result of Rate Spectrum";

// One analysis of the KEST signal as its file shows it: e_ref, the two marked peaks and
// their results, the signal and the single-trap curves (each written only when it has the
// grid's length).
struct KestAnalysisView {
    double eref = 0.0;
    std::array<double, 2> timeOfPeak{}, signalOfPeak{}, trapDensity{}, emissionRate{};
    const DynArray *signal = nullptr;
    std::array<const DynArray *, 2> trapSignal{};
};

// *.KEST0 (analysis 0) or *.KEST1 (analysis 1).
Status formatKest(const StageFiles &files, const Measurement &measurement, const InterpolatedCurve &curve, int analysis,
                  const KestAnalysisView &view, std::string &text);

// *.ErefP (mode 0), *.ErefN (mode 1) or *.Eref (mode 2): one row per accepted e_ref.
Status formatSweep(const StageFiles &files, const SampleInfo &sample, int mode, const Sequence &eref,
                   const Sequence &emissionRate, const Sequence &density, std::string &text);

// *.Fit and *.Spectrum. A bound that could not be computed is written as "nan", in the
// header and in the rows alike. *.Fit adds to the lines of its first layout the power law,
// the edge components and the table of the models compared, and to each row of a trap its
// width with its interval (0 0 0 for a discrete trap): a reader of the first six columns
// reads every file.
Status formatFit(const StageFiles &files, const Measurement &measurement, const TrapFitResult &fit, std::string &text);
Status formatSpectrum(const StageFiles &files, const Measurement &measurement, const RateSpectrum &spectrum,
                      std::string &text);

}  // namespace kest
