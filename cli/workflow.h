// The steps of the analysis workflow as the batch subcommands run them: loading, the
// range and weight options, smoothing, the signal with its peak markers, the sweeps and
// the writing of results. Each step throws InputError naming the file concerned.
#pragma once

#include "cli/command_line.h"
#include "engine/base/status.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/session/record_files.h"

#include <array>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace kest {
class Analysis;
class FileSet;
}  // namespace kest

// --range B:E
struct RangeOption {
    int beginning = 0;
    int ending = 0;
};
RangeOption parseRange(const std::string &text);

// --weight B:E=W: the reliability W for points B to E.
struct WeightOption {
    int first = 0;
    int last = 0;
    double weight = 1.0;
    std::string text;
};
WeightOption parseWeight(const std::string &text);

// A fresh record filled from a *.DIS0 file.
void loadMeasurement(const std::string &path, kest::Analysis &record);
// A fresh record filled from a *.DIS1 file.
void loadInterpolation(const std::string &path, kest::Analysis &record);

// The analysed range, checked against the data; `source` names the measurement.
void applyRange(const RangeOption &range, kest::Analysis &record, const std::string &source);
void applyWeight(const WeightOption &weight, kest::Analysis &record, const std::string &source);
void smooth(kest::Analysis &record, const std::string &source);

// The signal of analysis a (0 or 1) at e_ref, both markers on its maximum or on the
// grid indexes given, and both peaks evaluated with their single-trap curves. Returns the
// grid indexes of the two markers: the record keeps only the last analysis's.
std::array<int, 2> calculateAnalysis(kest::Analysis &record, int a, double eref, std::optional<int> peak1, std::optional<int> peak2,
                       const std::string &source);

// The positive, negative and combined sweeps, in that order; a progress line on stderr
// when it is a terminal.
void runSweeps(kest::Analysis &record, const std::string &source);

// A writer's result: a failure becomes an InputError on the file.
void check(const kest::Status &written);
// Fails, as the commit of their files would, when one of the paths cannot be written: run
// before long work, so that an output that cannot be written fails the command at once.
void checkTargets(const std::vector<std::string> &paths);

// The results of analysis a, whose markers stand on grid indexes `peaks`, as a small table.
void printAnalysis(std::ostream &out, const kest::Analysis &record, int a, const std::array<int, 2> &peaks);

// The whole analysis of one measurement as run and report take it:
//   INPUT [--columns T,C] [--smoothness L] [--range B:E] [--eref1 E] [--eref2 E] [--no-sweeps]
// and the trap fit (with its options), which run makes with --fit and report without --no-fit.
struct AnalysisOptions {
    std::string input;
    std::optional<std::pair<int, int>> columns;
    std::optional<double> smoothness;
    std::optional<RangeOption> range;
    double eref1 = 0.0;
    std::optional<double> eref2;
    bool sweeps = true;
    bool fit = false;
    kest::TrapFitOptions fitOptions;
};
// Takes the options out of args; the input is the one positional left, so the command takes
// its own options first.
AnalysisOptions parseAnalysisOptions(Arguments &args, bool fit);

// What runAnalysis found beside the record.
struct AnalysisRun {
    std::string importNotes;  // for stderr, after the outputs
    std::array<std::array<int, 2>, 2> peaks{};
};
// Everything before the first file is written: the measurement read (or imported), the range,
// the smoothing, the analyses, the fit, the sweeps.
AnalysisRun runAnalysis(const AnalysisOptions &options, kest::Analysis &record);

// The stage files the analysis makes, named DIR/NAME.* with NAME the input's file name
// without its extension; refuses an output that would replace the input.
std::vector<kest::RecordFile> stageFilesOf(const AnalysisOptions &options);
std::string stageBase(const AnalysisOptions &options, const std::string &outDir);
void refuseStageFilesOverInput(const AnalysisOptions &options, const std::string &outDir);
// Sets the record's paths of the stage files and adds the files to the set.
void addStageFiles(const AnalysisOptions &options, const std::string &outDir, kest::Analysis &record,
                   kest::FileSet &files);
// Commits the files, creating the folder first (and removing it again, if it was new, when
// nothing could be written).
void commitIntoFolder(kest::FileSet &files, const std::optional<std::string> &outDir);
// What run prints about the analysis.
void printAnalysisRun(std::ostream &out, const AnalysisOptions &options, const AnalysisRun &run,
                      const kest::Analysis &record);
