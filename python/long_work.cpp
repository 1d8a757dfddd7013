/*
 * Runs the work on a separate thread started by std::async and keeps the calling thread in a loop
 * that waits on its future in steps of kReportInterval with the GIL released. Between waits,
 * holding the GIL, it checks for pending signals and reports the shared Progress counts to the
 * callback. The first exception from either is kept and sets progress.cancelRequested, and later
 * rounds only wait. Once the work returns, a kept exception is raised again; otherwise the
 * callback gets one last report and the work's status is returned.
 */
#include "python/long_work.h"

#include <chrono>
#include <exception>
#include <future>
#include <string>

namespace py = pybind11;

namespace kestpy {

namespace {

constexpr std::chrono::milliseconds kReportInterval{100};

void report(const py::object &callback, const kest::Progress &progress) {
    if (!callback.is_none())
        callback(progress.done.load(), progress.total.load());
}

}  // namespace

kest::Status runLongWork(const py::object &callback, const std::function<kest::Status(kest::Progress &)> &work) {
    kest::Progress progress;
    std::exception_ptr stopped;  // the callback's or the signal's exception, raised once the work ended
    std::future<kest::Status> running;
    {
        py::gil_scoped_release release;
        // The lambda holds progress and work by reference; both outlive it because the function
        // waits on running.get() before it returns or rethrows.
        running = std::async(std::launch::async, [&]() -> kest::Status {
            try {
                return work(progress);
            } catch (const std::exception &e) {
                return kest::Status::failure(e.what());
            }
        });
    }
    for (;;) {
        bool done = false;
        {
            py::gil_scoped_release release;
            done = running.wait_for(kReportInterval) == std::future_status::ready;
        }
        if (done)
            break;
        // After a stop the callback is not called again, so a raising callback raises once; the
        // loop still runs until the work returns.
        if (stopped)
            continue;
        try {
            if (PyErr_CheckSignals() != 0)
                throw py::error_already_set();
            report(callback, progress);
        } catch (...) {
            stopped = std::current_exception();
            progress.cancelRequested = true;
        }
    }
    kest::Status status;
    {
        py::gil_scoped_release release;
        status = running.get();
    }
    if (stopped)
        std::rethrow_exception(stopped);
    report(callback, progress);
    return status;
}

}  // namespace kestpy
