// kest-batch without the windows (KEST_BUILD_GUI off): no renderer for reports and plots.
#include "cli/report_output.h"

namespace {

// Every renderer below ends here. Each caller shown fetches these bytes before it commits its
// FileSet, so the throw leaves no file written.
[[noreturn]] void unavailable() {
    throw UsageError("this kest-batch was built without the windows (KEST_BUILD_GUI=OFF), so it cannot write reports or plots");
}

}  // namespace

std::string analysisReportBytes(const kest::Analysis &, const std::string &, const std::string &) { unavailable(); }
std::string seriesReportBytes(std::span<const kest::SeriesFileResult>, const kest::TemperatureSeries &, const std::string &) {
    unavailable();
}
std::string fitPlotBytes(const kest::Analysis &, const std::string &) { unavailable(); }
std::string arrheniusPlotBytes(const kest::TemperatureSeries &, const std::string &) { unavailable(); }
