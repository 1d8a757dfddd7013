// Progress of a long operation, shared between the worker that runs it and whoever shows
// it (a progress dialog, a line on stderr). The worker only writes done/total; the viewer
// only sets cancelRequested.
#pragma once

#include <atomic>

namespace kest {

struct Progress {
    std::atomic<long long> done{0};
    std::atomic<long long> total{0};
    std::atomic<bool> cancelRequested{false};
};

}  // namespace kest
