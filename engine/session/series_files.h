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

#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <span>
#include <string>
#include <vector>

namespace kest {

// The files being fitted at once hold at most this many bytes together, their sizes on disk
// (their records and fits take a few times as much), so that a series of long records does
// not take the memory of as many records as there are workers; a larger file is fitted
// alone.
inline constexpr std::uint64_t kSeriesBytesInFlight = std::uint64_t{1} << 30;  // 1 GiB

// The bytes in flight among workers: each takes a file's size before reading it and gives it
// back when done. A take waits while the others hold too much, except that when nothing is
// held any size is taken, so that a file larger than the budget goes alone.
class BytesInFlight {
public:
    explicit BytesInFlight(std::uint64_t limit) : limit_(limit) {}

    // Waits until `bytes` fit; false, taking nothing, when `stop` says so while waiting.
    bool take(std::uint64_t bytes, const std::function<bool()> &stop);
    void give(std::uint64_t bytes);
    // The most held at once.
    std::uint64_t peak() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable given_;
    std::uint64_t limit_;
    std::uint64_t held_ = 0;
    std::uint64_t peak_ = 0;
};

// One *.DIS0 file: read, checked for a temperature, fitted.
SeriesFileResult fitSeriesFile(const std::string &path, const TrapFitOptions &options, Progress *progress = nullptr);

// Every file, on `threads` threads (0: one per core), the files in flight within
// `bytesInFlight` (BytesInFlight). Progress counts the files finished (done of total); a
// cancel stops the fits under way and leaves the files not finished with a cancelled status,
// and the call returns Status::cancel(). Otherwise it succeeds whatever became of the single
// files: each result says. A result keeps of its fit what a series uses: the fitted current
// and the residuals at every point are let go, so that a long series holds no copy of its
// records.
Status fitSeriesFiles(std::span<const std::string> paths, const TrapFitOptions &options,
                      std::vector<SeriesFileResult> &results, Progress *progress = nullptr, unsigned threads = 0,
                      std::uint64_t bytesInFlight = kSeriesBytesInFlight);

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
