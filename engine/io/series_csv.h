// The tables of a temperature series as CSV text: RFC 4180 (a header line, fields that
// hold a comma, a double quote, CR or LF in double quotes with their quotes doubled), lines
// ending in CR LF as every file the program writes, numbers as printf "%g" (6 significant
// digits, well below the precision of any fitted value), an empty field for a value that
// does not exist and inf for a bound beyond the range of doubles; text that a spreadsheet
// would run as a formula is written as text (csvTextField). docs/series.md shows both.
#pragma once

#include "engine/methods/series/temperature_series.h"

#include <span>
#include <string>
#include <string_view>

namespace kest {

// One row per fitted file and trap, the files in the order given (those left out have no
// row), each file's traps fastest first:
//   file,temperature_K,trap,e_t,e_t_low,e_t_high,N_t,N_t_low,N_t_high,warnings
// `trap` is the number of the track the trap belongs to; `warnings` are the fit's warnings
// about that trap and those about the whole file, joined with "; ".
std::string seriesSummaryCsv(std::span<const SeriesFileResult> files, const TemperatureSeries &series);

// One row per track:
//   trap,E_a_eV,E_a_low_eV,E_a_high_eV,sigma_cm2,sigma_low_cm2,sigma_high_cm2,temperatures,mean_N_t_cm2
// The E_a and sigma fields are empty for a track without an Arrhenius fit (found at fewer
// than three temperatures).
std::string seriesArrheniusCsv(const TemperatureSeries &series);

// A field as RFC 4180 writes it.
std::string csvField(std::string_view text);
// A field of text (a file name, a warning): one that begins with =, +, -, @, a tab or a CR,
// which a spreadsheet would run as a formula, gets a single quote in front so that it is
// shown as text; then as csvField.
std::string csvTextField(std::string_view text);

}  // namespace kest
