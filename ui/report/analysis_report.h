// The report of one analysis: the sample, the input file with its SHA-256 and the program's
// version, the analysed range, the weights and the smoothness; the charts of the discharge
// current, the KEST signals, the sweeps, the trap fit and the rate spectrum; the tables of
// the KEST peaks, the fitted traps, the models tried, and the leakage, chi-square and charge
// balance, each with a short "how to read this"; and every warning in plain words. A result
// that was not computed leaves its section out.
#pragma once

#include "ui/report/report_document.h"

#include <array>

namespace kest { class Analysis; }

// The results of the record that the report shows: each one that was computed and still
// belongs to the measurement and the curve shown.
struct ReportParts {
    bool curve = false;
    std::array<bool, 2> signal{};
    std::array<std::array<bool, 2>, 2> peaks{};  // [a][p], evaluated
    std::array<bool, 3> sweeps{};
    bool fit = false;
};

// Everything the record holds, as a batch command leaves it: a curve of its count, the
// signals of the curve's length, the peaks with a result, the sweeps that found an e_ref,
// the fit.
ReportParts partsOf(const kest::Analysis &record);

// The report. `inputPath` names the file the measurement was read from (its SHA-256 is
// taken now); empty when there is none.
ReportDocument analysisReport(const kest::Analysis &record, const ReportParts &parts, const QString &inputPath);

// Every warning of the parts shown, as the report lists them.
QStringList analysisWarnings(const kest::Analysis &record, const ReportParts &parts);
