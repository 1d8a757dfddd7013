// The fits of a temperature series' files, on all cores: each worker takes the next file
// from a shared counter, reads it into a record of its own, takes the measurement
// temperature from its header and fits the analysed range (the reliabilities as weights)
// to discrete traps. A file that cannot be read or fitted gets its reason and the others go
// on. The results stand in the order of the files given, whatever the order in which they
// were finished, so they are the same on every run.
#pragma once

#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/methods/series/temperature_series.h"
#include "engine/methods/fit/trap_fit.h"

#include <span>
#include <string>
#include <vector>

namespace kest {

// One *.DIS0 file: read, checked for a temperature, fitted.
SeriesFileResult fitSeriesFile(const std::string &path, const TrapFitOptions &options, Progress *progress = nullptr);

// Every file, on `threads` threads (0: one per core). Progress counts the files finished
// (done of total); a cancel stops the fits under way and leaves the files not finished
// with a cancelled status, and the call returns Status::cancel(). Otherwise it succeeds
// whatever became of the single files: each result says.
Status fitSeriesFiles(std::span<const std::string> paths, const TrapFitOptions &options,
                      std::vector<SeriesFileResult> &results, Progress *progress = nullptr, unsigned threads = 0);

// A measurement already in memory (a generated one, say).
struct SeriesTransient {
    std::string name;
    double temperature_K = 0.0;
    TransientPoints points;
};

// The same for measurements in memory.
Status fitSeriesTransients(std::span<const SeriesTransient> transients, const TrapFitOptions &options,
                           std::vector<SeriesFileResult> &results, Progress *progress = nullptr, unsigned threads = 0);

}  // namespace kest
