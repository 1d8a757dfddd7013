// Long engine work from Python: run on a worker thread while the calling thread waits
// without the GIL (so other Python threads, and fits of other records, run meanwhile),
// reporting progress to an optional callback and stopping cleanly when the callback raises
// (KeyboardInterrupt, say) or Ctrl-C arrives.
#pragma once

#include "engine/base/progress.h"
#include "engine/base/status.h"

#include <pybind11/pybind11.h>

#include <functional>

namespace kestpy {

// Runs work(progress) with the GIL released. Every tenth of a second the callback, when it
// is not None, is called as callback(done, total) with the engine's counts (total 0 while
// unknown), and once more when the work is done. An exception from the callback, or a
// signal's, asks the work to stop, waits for it and is raised again; otherwise the work's
// status is returned.
kest::Status runLongWork(const pybind11::object &callback, const std::function<kest::Status(kest::Progress &)> &work);

// The documentation every long function shares about its `progress` argument.
inline constexpr const char *kProgressDoc =
    "progress: None, or a callable called as progress(done, total) about ten times a second\n"
    "        from the calling thread (total is 0 while unknown). An exception it raises\n"
    "        (KeyboardInterrupt, say) stops the work and is raised again; Ctrl-C does the same.";

}  // namespace kestpy
