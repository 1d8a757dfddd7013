// The smoothing of 1e3, 1e4 and 1e5 measured points over six decades, the program's banded
// solver beside the defining recursion (quadratic in the points, so only up to 1e4).
#include "engine/session/analysis.h"
#include "tests/engine/methods/kest/smoothing_reference.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <random>

using namespace kest;

namespace {

// Points lie on a fixed logarithmic grid from 1e-3 s (k = 0) to 1e-3 · 10^6 = 1e3 s (k = count -
// 1), so count must be at least 2. The fixed seed 5 gives every run the same noise.
Analysis measurement(int count) {
    Analysis r;
    r.Clear();
    std::mt19937_64 random(5);
    std::normal_distribution<double> gauss(0.0, 1.0);
    for (int k = 0; k < count; ++k) {
        const double t = 1e-3 * std::pow(10.0, 6.0 * k / (count - 1));
        const double clean = 2e-9 * std::exp(-t) + 4e-11 * std::exp(-0.01 * t) + 1e-13;
        r.Time.push_back(t);
        // Two exponentials and a constant floor, each value scaled by 1 plus 0.2 % Gaussian noise.
        r.Current.push_back(clean * (1.0 + 0.002 * gauss(random)));
        r.Reliability.push_back(1.0);
    }
    r.NumberOfData = count;
    r.IndexOfEnding = count - 1;
    r.Smoothness = 1.0;
    return r;
}

void Smoothing(benchmark::State &state) {
    Analysis r = measurement(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        // The same record is smoothed again on every iteration; a failing status marks the run as
        // errored, but the loop still runs.
        const Status status = r.CalculateSmoothing();
        if (!status)
            state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(r.InterpolatedCurrent.values().data());
    }
    // Counting every point as an item makes the reported rate per point, so the three sizes
    // compare directly.
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

void LiteralSmoothing(benchmark::State &state) {
    const Analysis r = measurement(static_cast<int>(state.range(0)));
    for (auto _ : state) {
        std::vector<double> grid = reference::smoothByRecursion(r);
        benchmark::DoNotOptimize(grid.data());
    }
    state.SetItemsProcessed(state.iterations() * state.range(0));
}

BENCHMARK(Smoothing)->ArgName("points")->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(LiteralSmoothing)->ArgName("points")->Arg(1000)->Arg(10000)->Unit(benchmark::kMillisecond);

}  // namespace
