// The reports and plots of kest-batch, rendered by the windows' report library (ui/report) on
// Qt's offscreen platform unless QT_QPA_PLATFORM names another, so that they work without a
// display. Each returns the file's bytes for the command's FileSet; a kest-batch built
// without the windows refuses them with a usage error.
#pragma once

#include "cli/command_line.h"

#include <span>
#include <string>

namespace kest {
class Analysis;
struct SeriesFileResult;
struct TemperatureSeries;
}  // namespace kest

// The name's ending chooses the kind: a report is .pdf or .html, a plot .png, .svg or .pdf.
// Anything else is a usage error naming the option.
void checkReportName(const std::string &option, const std::string &path);
void checkPlotName(const std::string &option, const std::string &path);

// The report of an analysis; `inputPath` is the file it read, named with its SHA-256.
std::string analysisReportBytes(const kest::Analysis &record, const std::string &inputPath, const std::string &path);
std::string seriesReportBytes(std::span<const kest::SeriesFileResult> files, const kest::TemperatureSeries &series,
                              const std::string &path);
// The trap fit with its components above its residuals.
std::string fitPlotBytes(const kest::Analysis &record, const std::string &path);
// The Arrhenius chart of the series.
std::string arrheniusPlotBytes(const kest::TemperatureSeries &series, const std::string &path);
