// The subcommands of kest-batch. Each takes the arguments after its name and returns the
// exit status; errors are thrown as UsageError or InputError.
#pragma once

#include "cli/command_line.h"
#include "engine/methods/fit/trap_fit.h"

#include <optional>
#include <ostream>
#include <string>
#include <utility>

namespace kest {
class Analysis;
struct SeriesOptions;
struct TemperatureSeries;
}  // namespace kest

int runImportCommand(Arguments &args);
int runSmoothCommand(Arguments &args);
int runSignalCommand(Arguments &args);
int runSweepCommand(Arguments &args);
int runRunCommand(Arguments &args);
int runFitCommand(Arguments &args);
int runSeriesCommand(Arguments &args);
int runReportCommand(Arguments &args);
int runScanCommand(Arguments &args);

// Shared by the subcommands that start from raw column text.
// "T,C" with columns 1..9.
std::pair<int, int> parseColumns(const std::string &text);
// Reads a raw column file into the record (cleared first), with FilenameOriginal set to its
// absolute path. Returns the import's report as lines for stderr ("kest-batch: RAW: ..."),
// empty when every line was a used point read whole. Throws InputError.
std::string importMeasurement(const std::string &rawPath, std::pair<int, int> columns, kest::Analysis &record);

// Shared by the subcommands that fit traps.
// --traps auto|K and --level P, either absent for its default (auto, 0.95).
kest::TrapFitOptions parseFitOptions(const std::optional<std::string> &traps, const std::optional<std::string> &level);
// --model auto|discrete|broadened, --power-law auto|on|off and --leakage free|0|VALUE into the
// options, each absent for its default; whether any was given.
bool parseModelOptions(Arguments &args, kest::TrapFitOptions &options);
// --spectrum-density N, --spectrum-range LO:HI, --spectrum-beyond-coverage and
// --lambda gcv|lcurve|VALUE, taken out of `args` into the spectrum's options.
void parseSpectrumOptions(Arguments &args, kest::RateSpectrumOptions &options);
// Fits the record's analysed range and keeps the result in it. Throws InputError on `source`.
void fitMeasurement(kest::Analysis &record, const kest::TrapFitOptions &options, const std::string &source);
// The model chosen, the fitted traps one line each, the edge components and the power law,
// and a line with the leakage and the reduced chi-square.
void printTrapFit(std::ostream &out, const kest::Analysis &record);
// One line per warning of the fit: "kest-batch: SOURCE: warning: TEXT".
void printFitWarnings(std::ostream &err, const kest::Analysis &record, const std::string &source);

// Shared by the subcommands that run a temperature series.
// --gamma G and --level P, either absent for its default.
kest::SeriesOptions parseSeriesOptions(const std::optional<std::string> &gamma, const std::optional<std::string> &level);
// The tracks as a table, then each track's reason for no fit and its warnings.
void printTracks(std::ostream &out, const kest::TemperatureSeries &series);
// The series' own warnings (files of other samples), one "kest-batch: warning: ..." line each.
void printSeriesWarnings(std::ostream &err, const kest::TemperatureSeries &series);
