// Temperature scans as labs record them: one text file holding many transients, either one
// per row (a temperature column, the values in a range of columns, the times from a time
// step or a row of times) or one per column (a row of temperatures, a time column). Each
// transient becomes a measurement of its own, named by its temperature, ready to be written
// as a *.DIS0 file. Lines are split and fields read by the column import's rules
// (text_fields.h), and every line or field that is not taken as it stands is reported.
#pragma once

#include "engine/base/status.h"
#include "engine/io/text_fields.h"
#include "engine/model/measurement.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

enum class ScanLayout {
    Rows,     // one transient per row
    Columns,  // one transient per column
};

// Where the transients stand; rows and columns are counted from 1, as an editor counts.
struct ScanOptions {
    ScanLayout layout = ScanLayout::Rows;
    // Rows: the column of temperatures and the columns of values, from..to inclusive; the
    // times either every timeStep_s (the first value at t = timeStep_s) or read from the
    // row timeRow, in the same columns as the values.
    int temperatureColumn = 1;
    int valuesFrom = 2, valuesTo = 2;
    double timeStep_s = 0.0;  // used when timeRow is 0
    std::size_t timeRow = 0;
    // Columns: the column of times and the row of temperatures; every other column with a
    // temperature in that row is a transient.
    int timeColumn = 1;
    std::size_t temperatureRow = 1;
    // The values' unit in A (1e-12 for pA).
    double unit_A = 1.0;
};

// The unit of the values by its name: A, mA, uA, nA, pA or fA. Fails naming those.
Status parseCurrentUnit(std::string_view name, double &unit_A);

// Checks the options alone: columns and rows from 1, from <= to, a positive finite time step
// or a time row, a positive finite unit; also the limit of columns a scan may name.
Status checkScanOptions(const ScanOptions &options);

// What a line or column of a scan is read as, for a preview.
enum class ScanRole {
    Empty,
    Skipped,       // not data, with its reason in the report
    Times,         // the row (Rows) or column (Columns) of times
    Temperatures,  // the column (Rows) or row (Columns) of temperatures
    Transient,     // a row (Rows) or column (Columns) of values
    Data,          // Columns: a line of points
    Unused,        // a column that is not read
};

// One transient of the scan: its points made positive (the leading run of values of the
// first one's sign, as the column import takes them), tidied as the column import tidies
// them, the sample at its defaults with the temperature of the scan.
struct ScanTransient {
    double temperature_K = 0.0;
    std::size_t line = 0;  // Rows: its line
    int column = 0;        // Columns: its column
    std::string fileName;  // "T0381.10.DIS0"; a temperature met again gets "-2", "-3", ...
    Measurement measurement;
    bool negative = false;    // made positive
    std::size_t leftOut = 0;  // values after the sign of the first ended
};

struct ScanImport {
    static constexpr std::size_t kDetailedLines = 5;
    // Lines and columns whose role is kept for a preview.
    static constexpr std::size_t kPreviewLines = 200;
    static constexpr std::size_t kPreviewColumns = 64;

    std::vector<ScanTransient> transients;

    std::size_t lines = 0, emptyLines = 0;
    std::size_t skippedLines = 0;
    std::vector<SkippedLine> skipped;  // the first kDetailedLines of them
    std::size_t trimmedFields = 0;      // fields with a unit after their number, the unit not applied
    CommaDecision commas;
    // One sentence for every transient that was not taken as it stands, or left out.
    std::vector<std::string> notes;

    std::vector<ScanRole> lineRoles;    // of the first kPreviewLines lines
    std::vector<ScanRole> columnRoles;  // of the first kPreviewColumns columns

    // Nothing skipped, trimmed, left out or changed.
    bool clean() const;
    // What was read, one sentence a line: a summary, then everything not taken as it stands.
    std::vector<std::string> reportLines() const;
};

// "T0381.10.DIS0": T, the temperature in kelvins with two decimals, at least four digits
// before the point.
std::string scanFileName(double temperature_K);

// Reads the scan. Fails with a sentence for options out of range, UTF-16 or UTF-32 text,
// commas that can be read two ways, a row or column of times that is missing, not numbers or
// not ascending, a temperature row that is missing, and a scan that gives no transient of two
// points or more; `out` then holds what was read as far as the reading went. A transient
// whose temperature lies outside what a series takes, or that keeps fewer than two points, is
// left out with a note.
Status parseScan(std::string_view text, const ScanOptions &options, ScanImport &out);
// The same for a file; a failure to read names the path.
Status parseScanFile(const std::string &path, const ScanOptions &options, ScanImport &out);

}  // namespace kest
