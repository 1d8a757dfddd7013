// The session file (*.kest): everything of one analysis that the window shows, so that a
// session saved today reopens next week exactly as it was, without recomputing anything.
// It is plain text of "key = value" lines in sections, with arrays as a counted run of
// lines, one value each; every real is written in the shortest form that reads back to the
// same double, so a value survives any number of saves bit for bit. docs/session.md
// describes the format.
//
// The first lines say what the file is and which version of the format it holds; a reader
// refuses a format newer than its own with a message, rather than misread it.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/base/status.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/interpolated_curve.h"
#include "engine/model/measurement.h"
#include "engine/model/stage_files.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace kest {

inline constexpr std::string_view kSessionTitle = "KEST session";
inline constexpr std::string_view kSessionExtension = ".kest";
// The format this program writes and the newest it reads.
inline constexpr int kSessionFormatVersion = 1;

// One KEST analysis of the signal: e_ref, the signal, the two peak slots with their
// results and the single-trap curves.
struct KestAnalysisValues {
    double eref = 0.0;  // s^-1
    DynArray signal;    // cm^-2
    std::array<double, 2> timeOfPeak{}, signalOfPeak{}, trapDensity{}, emissionRate{};
    std::array<DynArray, 2> trapSignal;
};

// One e_ref sweep: its accepted e_ref with the emission rate and density found at each.
struct SweepValues {
    Sequence eref, emissionRate, density;
};

struct SessionContent {
    std::string programVersion;  // of the program that wrote it
    StageFiles files;
    Measurement measurement;  // with its sample information, range and weights
    double smoothness = 0.0;
    InterpolatedCurve curve;
    std::array<KestAnalysisValues, 2> analyses;
    std::array<std::int32_t, 2> indexOfPeak{};
    std::array<SweepValues, 3> sweeps;  // positive, negative, combined
    double lastPositiveEref = 0.0;
    double lastNegativeEref = 0.0;
    // The trap fit and the options it was fitted with; none before the first fit.
    std::optional<TrapFitResult> fit;
    TrapFitOptions fitOptions;
    // Settings of the window that showed the session (what is enabled, which analysis is on
    // the chart), as it names them; the engine keeps them and reads nothing into them.
    std::vector<std::pair<std::string, std::string>> window;
};

// The text of the file. Fails only on a window setting whose name is not one word.
Status formatSession(const SessionContent &content, std::string &text);

// Reads the text whole or fails, with the line at fault, leaving `content` as it was. A file
// of a newer format version is refused with a message that names the program that wrote it.
Status parseSession(std::string_view text, SessionContent &content);

// The same from a file.
Status readSessionFile(const std::string &path, SessionContent &content);

}  // namespace kest
