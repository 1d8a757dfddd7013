/*
 * Fits the trap model to a series of measurements, either DIS0 files read here or transients
 * already in memory, spread over worker threads. fitAll gives each item a result marked cancelled,
 * runs its fit through runInParallel, and turns an exception into that item's failure. For files,
 * BytesInFlight caps the total size of the files being worked on at once: each job takes its
 * file's size before reading and gives it back when done. The overall status is cancel if any item
 * ended cancelled, and success otherwise, since per-item failures live only in the results.
 */
#include "engine/session/series_files.h"

#include "engine/session/analysis.h"
#include "engine/session/record_fit.h"
#include "engine/io/text_file.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <system_error>
#include <thread>

namespace kest {

namespace {

// Fits one measurement into `result`, whose file name is set.
void fitMeasurement(double temperature_K, const TransientPoints &points, const TrapFitOptions &options,
                    SeriesFileResult &result, Progress *progress) {
    // The temperature is checked before fitting; a bad one leaves no temperature and no fit in the
    // result.
    if (Status s = checkTemperature(temperature_K); !s) {
        result.status = Status::failure(s.message, result.file);
        return;
    }
    result.temperature_K = temperature_K;
    if (Status fitted = fitTraps(points, options, result.fit, progress); !fitted) {
        // A cancel is passed on without a file name; any other failure is prefixed and names the
        // file.
        result.status =
            fitted.cancelled ? Status::cancel() : Status::failure("Trap fit: " + fitted.message, result.file);
        // Whatever the failed fit left behind is discarded.
        result.fit = TrapFitResult{};
        return;
    }
    // The series needs the traps, their intervals, the warnings and the spectrum; the values
    // at every point would keep a copy of each record for as long as the series lives.
    result.fit.model = {};
    result.fit.residuals = {};
    result.status = Status::success();
}

// Runs job(i, own progress) for i = 0 .. count - 1 on `threads` workers, which take the next
// index from a shared counter. The calling thread waits and hands a cancel on to the
// workers' own progress objects, through which the fits under way see it.
void runInParallel(std::size_t count, unsigned threads, const std::function<void(std::size_t, Progress &)> &job,
                   Progress *progress) {
    if (progress != nullptr) {
        // The totals are set even when there is nothing to do.
        progress->done = 0;
        progress->total = static_cast<long long>(count);
    }
    if (count == 0)
        return;
    // A `threads` of 0 means the hardware's thread count, at least 1, since that count may be
    // reported as 0.
    const unsigned cores = threads > 0 ? threads : std::max(1u, std::thread::hardware_concurrency());
    // There are never more workers than items: 8 cores and 3 files give 3 workers.
    const auto workers = static_cast<unsigned>(std::min<std::size_t>(cores, count));
    const auto own = std::make_unique<Progress[]>(workers);
    std::atomic<std::size_t> next{0};
    std::mutex mutex;
    std::condition_variable finished;
    unsigned running = 0;
    auto work = [&](unsigned w) {
        // fetch_add gives each index to exactly one worker. A worker stops once the counter has
        // passed count.
        for (std::size_t i; (i = next.fetch_add(1)) < count;) {
            // Cancel is checked before each item. Items never started keep the status the caller
            // gave them, which in fitAll is cancel.
            if (own[w].cancelRequested || (progress != nullptr && progress->cancelRequested))
                break;
            job(i, own[w]);
            if (progress != nullptr)
                ++progress->done;
        }
        // `running` falls under the mutex, so the waiting thread's predicate sees the change.
        const std::lock_guard lock(mutex);
        --running;
        finished.notify_all();
    };

    std::vector<std::jthread> pool;
    for (unsigned w = 0; w < workers; ++w) {
        try {
            {
                const std::lock_guard lock(mutex);
                // `running` is raised before the thread starts, so the wait cannot see zero while
                // workers are still being started.
                ++running;
            }
            pool.emplace_back(work, w);
        } catch (const std::system_error &) {
            // No more threads to be had: the ones started do the work.
            const std::lock_guard lock(mutex);
            // The count raised for the thread that failed to start is taken back.
            --running;
            break;
        }
    }
    // When no thread could start, the calling thread does all the work itself. The increment
    // balances the decrement at the end of work.
    if (pool.empty()) {
        ++running;
        work(0);
        return;
    }
    // `lock` is declared after `pool`, so it is released before the jthreads join on return.
    std::unique_lock lock(mutex);
    // The wait wakes every 50 ms to pass an outer cancel on to every worker's own progress.
    while (!finished.wait_for(lock, std::chrono::milliseconds(50), [&] { return running == 0; }))
        if (progress != nullptr && progress->cancelRequested)
            for (unsigned w = 0; w < workers; ++w)
                own[w].cancelRequested = true;
}

// These overloads let fitAll take either paths or in-memory transients as its items.
const std::string &nameOf(const std::string &path) { return path; }
const std::string &nameOf(const SeriesTransient &transient) { return transient.name; }

template <class Item, class Fit>
Status fitAll(std::span<const Item> items, std::vector<SeriesFileResult> &results, Progress *progress, unsigned threads,
              Fit fit) {
    // Every result starts with its name and a cancel status, so items that never ran report
    // cancel.
    std::vector<SeriesFileResult> out(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        out[i].file = nameOf(items[i]);
        out[i].status = Status::cancel();
    }
    runInParallel(
        items.size(), threads,
        [&](std::size_t i, Progress &own) {
            try {
                out[i] = fit(items[i], own);
            } catch (const std::exception &e) {
                // An exception leaves no partial fit and becomes that item's failure.
                out[i].fit = TrapFitResult{};
                out[i].status = Status::failure(e.what(), out[i].file);
            }
        },
        progress);
    const bool cancelled =
        std::any_of(out.begin(), out.end(), [](const SeriesFileResult &r) { return r.status.cancelled; });
    results = std::move(out);
    return cancelled ? Status::cancel() : Status::success();
}

}  // namespace

bool BytesInFlight::take(std::uint64_t bytes, const std::function<bool()> &stop) {
    std::unique_lock lock(mutex_);
    // The caller waits only while something is held and its bytes exceed the room left. With limit
    // 100 and 60 held, 50 bytes wait; once nothing is held they are taken, even when larger than
    // the limit. The min keeps the room from wrapping when more than the limit is held.
    while (held_ > 0 && bytes > limit_ - std::min(held_, limit_)) {
        // `stop` is asked on each wake, at least every 50 ms, so a cancel ends the wait without
        // taking anything.
        if (stop())
            return false;
        given_.wait_for(lock, std::chrono::milliseconds(50));
    }
    held_ += bytes;
    peak_ = std::max(peak_, held_);
    return true;
}

void BytesInFlight::give(std::uint64_t bytes) {
    {
        const std::lock_guard lock(mutex_);
        // The subtraction is clamped, so giving back more than is held leaves zero instead of
        // wrapping.
        held_ -= std::min(bytes, held_);
    }
    // Waiters are woken after the lock is released.
    given_.notify_all();
}

std::uint64_t BytesInFlight::peak() const {
    const std::lock_guard lock(mutex_);
    return peak_;
}

SeriesFileResult fitSeriesFile(const std::string &path, const TrapFitOptions &options, Progress *progress) {
    SeriesFileResult result;
    result.file = path;
    Analysis record;
    // A fresh cleared record, whose FilenameDIS0 is the path ReadDIS0 reads from.
    record.Clear();
    record.FilenameDIS0 = path;
    if (Status read = record.ReadDIS0(); !read) {
        result.status = Status::failure(read.message, path);
        return result;
    }
    TransientPoints points;
    TrapFitOptions fitOptions;
    if (Status input = recordFitInput(record, options, points, fitOptions); !input) {
        // Input failures, such as a range outside the data, are prefixed the same way as fit
        // failures.
        result.status = Status::failure("Trap fit: " + input.message, path);
        return result;
    }
    // The temperature comes from the measurement read from the file.
    fitMeasurement(record.Temperature, points, fitOptions, result, progress);
    return result;
}

Status fitSeriesFiles(std::span<const std::string> paths, const TrapFitOptions &options,
                      std::vector<SeriesFileResult> &results, Progress *progress, unsigned threads,
                      std::uint64_t bytesInFlight) {
    BytesInFlight budget(bytesInFlight);
    return fitAll(paths, results, progress, threads, [&](const std::string &path, Progress &own) {
        // The file's size is taken as its share of the budget before the file is read.
        const std::uint64_t bytes = readableFileSize(path);
        // The wait gives up when this worker's own progress is cancelled, and the item is then
        // reported as cancelled.
        if (!budget.take(bytes, [&] { return own.cancelRequested.load(); })) {
            SeriesFileResult result;
            result.file = path;
            result.status = Status::cancel();
            return result;
        }
        const struct GiveBack {
            BytesInFlight &budget;
            std::uint64_t bytes;
            // The destructor gives the bytes back however fitSeriesFile ends, a thrown exception
            // included.
            ~GiveBack() { budget.give(bytes); }
        } giveBack{budget, bytes};
        return fitSeriesFile(path, options, &own);
    });
}

Status fitSeriesTransients(std::span<const SeriesTransient> transients, const TrapFitOptions &options,
                           std::vector<SeriesFileResult> &results, Progress *progress, unsigned threads) {
    // Transients are already in memory, so they are fitted without a byte budget.
    return fitAll(transients, results, progress, threads, [&](const SeriesTransient &t, Progress &own) {
        SeriesFileResult result;
        result.file = t.name;
        fitMeasurement(t.temperature_K, t.points, options, result, &own);
        return result;
    });
}

}  // namespace kest
