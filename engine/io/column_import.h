// Reading raw measurement text as columns of numbers, for the import window and kest-batch
// alike: which lines are points, how a field reads, and a report of everything that was
// not taken as it stands, so that nothing is changed or left out without a word.
#pragma once

#include "engine/base/status.h"
#include "engine/model/measurement.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace kest {

struct Progress;

// A line that is not a point, and why ("column 2 does not begin with a number ('Current')").
struct SkippedLine {
    std::size_t line = 0;  // 1-based, as an editor counts
    std::string reason;
};

// A time or current field with text after its number, which was dropped ("1199pA").
struct TrimmedField {
    std::size_t line = 0;
    int column = 0;
    std::string field;       // as written, shortened for showing
    double value = 0.0;      // what was read
    std::string unitPrefix;  // "p" in "1199pA": a prefix that is not applied; empty when none
};

// The point that ended the leading run of currents of one sign.
struct SignRunEnd {
    std::size_t line = 0;
    double current = 0.0;             // 0, or of the other sign
    std::size_t laterDataLines = 0;   // data lines from this one on, none of them used
};

struct ColumnImport {
    // Lines described one by one in the report; the counts cover all of them.
    static constexpr std::size_t kDetailedLines = 5;

    // Every data line in text order, values as written (the sign not yet normalised).
    std::vector<double> time, current;
    std::vector<std::size_t> lineOfPoint;

    std::size_t lines = 0;       // lines of the text; a final line end starts none
    std::size_t emptyLines = 0;  // lines without any field
    std::size_t skippedLines = 0;  // other lines that are not data
    std::vector<SkippedLine> skipped;  // the first kDetailedLines of them
    std::size_t trimmedFields = 0;
    std::vector<TrimmedField> trimmed;  // the first kDetailedLines

    // The leading run of currents with the first one's sign: the points that are imported.
    std::size_t used = 0;
    bool negative = false;  // the run is negative and is made positive
    std::optional<SignRunEnd> runEnd;

    bool decimalComma = false;  // commas between digits read as decimal points
    // A line such as "1,5" with commas as its only separators, read as two columns although
    // it could have been meant as a decimal comma (0 when there is none).
    std::size_t commaOnlyLine = 0;
    std::size_t firstDecimalCommaLine = 0;  // the first line that showed them, when decimalComma

    std::size_t dataLines() const { return time.size(); }
    // Point i as it is imported: the current made positive.
    double importedCurrent(std::size_t i) const { return negative ? -current[i] : current[i]; }
    // Nothing but points and empty lines: every data line used, every field read whole.
    bool clean() const;
    // What was read, one sentence a line: a summary, then every kind of line or field that
    // was not taken as it stands.
    std::vector<std::string> reportLines() const;
};

// Reads column text: T and C are the columns of time and current (1..9). A line is a point
// when its field T and its field C both begin with a number; every other line is skipped
// and reported. A UTF-8 byte-order mark is ignored. Fails with a sentence for a column
// outside 1..9, UTF-16 text, commas that cannot be told apart as decimal commas or column
// separators, and fewer than two points in the leading sign run; `out` then holds what
// was read as far as the reading went. With progress, done/total count bytes, and a
// cancel request ends the reading with Status::cancel().
Status parseColumns(std::string_view text, int timeColumn, int currentColumn, ColumnImport &out,
                    Progress *progress = nullptr);

// The import rule on columns already in a measurement: NumberOfData becomes the leading run of
// currents with the sign of the first, made positive; a weight of 1 is appended for each;
// the range is the whole run. Fails, after storing the run, when it holds fewer than two
// points.
Status applySignRun(Measurement &measurement);

// The measurement of a successful parseColumns: the sample at its defaults, Time and Current
// from every data line, then applySignRun. Fails, leaving `measurement` alone, with fewer than
// two points.
Status measurementFromColumns(ColumnImport columns, Measurement &measurement);

// Why these bytes cannot be read as 8-bit column text (UTF-16), or an empty string.
std::string unreadableEncoding(std::string_view bytes);

}  // namespace kest
