// The trap fit with its confidence intervals, on the usual 181-point record (1 ms to 1000 s,
// 30 points per decade) and on records of 10,000 and 100,000 points over the same decades,
// which the fit reduces to bins for everything but its last step; the rate spectrum alone;
// and the Student-t quantile of the intervals over the degrees of freedom a fit can have.
// Two and three traps, 1 % noise, 0.1 pA leakage; every fit chooses among discrete and
// broadened traps with and without a power law. TrapFitModels: the same choice on a record
// of one broadened trap (kind 1) or a trap beside a power-law current (kind 2).
// Also the fit of the bundled example's analysed range, as `kest-batch fit` and the Python
// module's kest.fit fit it (bench/python_bench.py).
//   build/default/bench/kest_bench --benchmark_filter='TrapFit|RateSpectrum|StudentQuantile'
#include "engine/base/statistics.h"
#include "engine/io/dis0_file.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/transient_points.h"
#include "engine/synthetic/synthetic_transient.h"

#include <benchmark/benchmark.h>

#include <cmath>

using namespace kest;

namespace {

TransientPoints measurement(int points, int traps) {
    SyntheticTransient shape;
    shape.traps = {{0.05, 1e12}, {1.0, 3e11}, {20.0, 1e11}};
    shape.traps.resize(static_cast<std::size_t>(traps));
    shape.seed = 5;
    // Points per decade for `points` over the six decades, both ends included.
    shape.pointsPerDecade = (points - 1) / 6;
    return makeSyntheticTransient(shape);
}

// The default fit of the points, timed, with its counts; its last result.
TrapFitResult timedFit(benchmark::State &state, const TransientPoints &points) {
    TrapFitResult result;
    for (auto _ : state) {
        const Status status = fitTraps(points, {}, result);
        if (!status)
            state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(result.traps.data());
    }
    return result;
}

void fit(benchmark::State &state) {
    const TransientPoints points = measurement(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const TrapFitResult result = timedFit(state, points);
    state.counters["points"] = static_cast<double>(points.time.size());
    state.counters["traps"] = static_cast<double>(result.traps.size());
}

void fitExample(benchmark::State &state) {
    Dis0Content example;
    if (const Status read = readDis0File(KEST_EXAMPLES_DIR "/two-trap.DIS0", example); !read) {
        state.SkipWithError(read.message.c_str());
        return;
    }
    const TransientPoints points = analysedPoints(example.measurement);
    const TrapFitResult result = timedFit(state, points);
    state.counters["points"] = static_cast<double>(points.time.size());
    state.counters["traps"] = static_cast<double>(result.traps.size());
}

TransientPoints modelMeasurement(int points, int kind) {
    SyntheticTransient shape;
    if (kind == 1) {
        shape.traps = {{1.0, 1e12, 1.9}};
    } else {
        shape.traps = {{0.1, 1e12}};
        shape.powerLaw = {1e-11, 0.8};
    }
    shape.seed = 5;
    shape.pointsPerDecade = (points - 1) / 6;
    return makeSyntheticTransient(shape);
}

void fitModels(benchmark::State &state) {
    const TransientPoints points = modelMeasurement(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
    const TrapFitResult result = timedFit(state, points);
    state.counters["candidates"] = static_cast<double>(result.candidates.size());
}

void spectrum(benchmark::State &state) {
    const TransientPoints points = measurement(static_cast<int>(state.range(0)), 2);
    RateSpectrum result;
    for (auto _ : state) {
        const Status status = computeRateSpectrum(points, {}, result);
        if (!status)
            state.SkipWithError(status.message.c_str());
        benchmark::DoNotOptimize(result.densityPerDecade.data());
    }
}

void quantile(benchmark::State &state) {
    const auto dof = static_cast<double>(state.range(0));
    double level = 0.95;
    for (auto _ : state) {
        benchmark::DoNotOptimize(studentQuantile(0.5 + level / 2.0, dof));
        level = level < 0.96 ? level + 1e-7 : 0.95;
    }
}

BENCHMARK(fit)
    ->Name("TrapFit")
    ->ArgNames({"points", "traps"})
    ->Args({181, 2})
    ->Args({181, 3})
    ->Args({10'003, 2})
    ->Args({100'003, 2})
    ->Args({100'003, 3})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(fitExample)->Name("TrapFit/example")->Unit(benchmark::kMillisecond);
BENCHMARK(fitModels)
    ->Name("TrapFitModels")
    ->ArgNames({"points", "kind"})
    ->Args({181, 1})
    ->Args({181, 2})
    ->Args({100'003, 1})
    ->Args({100'003, 2})
    ->Unit(benchmark::kMillisecond);
BENCHMARK(spectrum)->Name("RateSpectrum")->ArgName("points")->Arg(181)->Arg(100'003)->Unit(benchmark::kMillisecond);
BENCHMARK(quantile)
    ->Name("StudentQuantile")
    ->ArgName("dof")
    ->Arg(1)
    ->Arg(30)
    ->Arg(1000)
    ->Arg(100'000)
    ->Arg(10'000'000)
    ->Unit(benchmark::kMicrosecond);

}  // namespace
