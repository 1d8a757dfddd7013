// Reading a million-line raw column file: the parse that the import window's preview, its
// "OK" and kest-batch import run, for the three ways a lab writes such a file.
//   build/default/bench/kest_bench --benchmark_filter=ParseColumns
#include "engine/session/analysis.h"
#include "engine/io/column_import.h"
#include "engine/base/number_format.h"

#include <benchmark/benchmark.h>

#include <cmath>
#include <string>

using namespace kest;

namespace {

enum class Layout { Tabs, Commas, DecimalCommas };

// A header line, then `lines` rows of index, time and a decaying current, CR LF ends.
std::string rawFile(int lines, Layout layout) {
    std::string text = "index\ttime [s]\tcurrent [A]\r\n";
    text.reserve(static_cast<std::size_t>(lines) * 32);
    const char separator = layout == Layout::Tabs ? '\t' : layout == Layout::Commas ? ',' : ';';
    for (int k = 0; k < lines; ++k) {
        const double t = 1e-3 * (k + 1);
        std::string row = formatInteger(k) + separator + formatData(t) + separator + formatData(2e-9 * std::exp(-t) + 1e-13);
        if (layout == Layout::DecimalCommas)
            for (char &c : row)
                c = c == '.' ? ',' : c;
        text += row + "\r\n";
    }
    return text;
}

void ParseColumns(benchmark::State &state, Layout layout) {
    const int lines = static_cast<int>(state.range(0));
    const std::string text = rawFile(lines, layout);
    for (auto _ : state) {
        ColumnImport parsed;
        const Status status = parseColumns(text, 2, 3, parsed);
        if (!status || parsed.used != static_cast<std::size_t>(lines))
            state.SkipWithError(status ? "not every line was read" : status.message.c_str());
        benchmark::DoNotOptimize(parsed.current.data());
    }
    state.SetItemsProcessed(state.iterations() * lines);
    state.SetBytesProcessed(state.iterations() * static_cast<long long>(text.size()));
}

}  // namespace

BENCHMARK_CAPTURE(ParseColumns, Tabs, Layout::Tabs)->ArgName("lines")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseColumns, Commas, Layout::Commas)->ArgName("lines")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(ParseColumns, DecimalCommas, Layout::DecimalCommas)->ArgName("lines")->Arg(1'000'000)->Unit(benchmark::kMillisecond);
