// A temperature series of 100 measurements of 181 points (two traps, 0.74 and 0.80 eV, 290 to
// 340 K, 1 % noise), as kest-batch series runs it: every *.DIS0 file read and fitted on 1 and
// 2 threads (wall-clock time, as the user waits for it, beside the CPU time of all threads),
// then the matching and the Arrhenius fits alone.
//   build/default/bench/kest_bench --benchmark_filter=Series
#include "engine/session/record_fit.h"
#include "engine/session/analysis.h"
#include "engine/session/series_files.h"
#include "engine/synthetic/synthetic_transient.h"
#include "engine/methods/series/temperature_series.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <string>
#include <vector>

using namespace kest;

namespace {

constexpr int kFiles = 100;

// The series' files, written once into a folder of their own.
const std::vector<std::string> &seriesFiles() {
    static const std::vector<std::string> paths = [] {
        const std::filesystem::path folder = std::filesystem::temp_directory_path() / "kest-series-bench";
        std::filesystem::create_directories(folder);
        std::vector<std::string> written;
        for (int i = 0; i < kFiles; ++i) {
            const double temperature = 290.0 + 50.0 * i / (kFiles - 1);
            SyntheticTransient shape;
            for (const double energy : {0.74, 0.80})
                shape.traps.push_back({emissionRate(temperature, energy, 1e-15), 1e12});
            shape.seed = static_cast<std::uint64_t>(i + 1);
            const TransientPoints points = makeSyntheticTransient(shape);
            Analysis r = measurementOf(points);
            r.Temperature = temperature;
            r.FilenameDIS0 = (folder / ("T" + std::to_string(i) + ".DIS0")).string();
            if (!r.WriteDIS0())
                return std::vector<std::string>{};
            written.push_back(r.FilenameDIS0);
        }
        return written;
    }();
    return paths;
}

void fitFiles(benchmark::State &state) {
    const std::vector<std::string> &paths = seriesFiles();
    if (paths.size() != kFiles) {
        state.SkipWithError("cannot write the series' files");
        return;
    }
    std::vector<SeriesFileResult> results;
    for (auto _ : state) {
        fitSeriesFiles(paths, {}, results, nullptr, static_cast<unsigned>(state.range(0)));
        benchmark::DoNotOptimize(results.data());
    }
    state.counters["files"] = static_cast<double>(results.size());
}

void matchAndFitTracks(benchmark::State &state) {
    std::vector<SeriesFileResult> results;
    fitSeriesFiles(seriesFiles(), {}, results);
    TemperatureSeries series;
    for (auto _ : state) {
        analyseSeries(results, {}, series);
        benchmark::DoNotOptimize(series.tracks.data());
    }
    state.counters["tracks"] = static_cast<double>(series.tracks.size());
}

BENCHMARK(fitFiles)
    ->Name("SeriesFits/100x181")
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(2)
    ->MeasureProcessCPUTime()
    ->UseRealTime()
    ->Unit(benchmark::kMillisecond);
BENCHMARK(matchAndFitTracks)->Name("SeriesTracks/100 files")->Unit(benchmark::kMillisecond);

}  // namespace
