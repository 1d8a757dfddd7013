// The report of a temperature series: the files with their temperatures and status, the
// Arrhenius chart with each track's E_a and its interval, the rate map, the table of the
// tracks with their flags, and each file's fitted traps.
#pragma once

#include "ui/report/report_document.h"

#include <span>

namespace kest {
struct SeriesFileResult;
struct TemperatureSeries;
}  // namespace kest

ReportDocument seriesReport(std::span<const kest::SeriesFileResult> files, const kest::TemperatureSeries &series);
