/*
 * Silences the solver's glog output once per process: every threshold goes to fatal, stderr and
 * log files are off, and glog is initialised if needed.
 */
#include "engine/methods/fit/solver_logging.h"

#include <glog/logging.h>

#include <mutex>

namespace kest {

void quietSolverLogging() {
    static std::once_flag once;
    std::call_once(once, [] {
        FLAGS_minloglevel = google::GLOG_FATAL;
        FLAGS_stderrthreshold = google::GLOG_FATAL;
        FLAGS_logtostderr = false;
        FLAGS_alsologtostderr = false;
        // The flags are set before initialising, so glog starts already quiet.
        if (!google::IsGoogleLoggingInitialized())
            google::InitGoogleLogging("kest");
    });
}

}  // namespace kest
