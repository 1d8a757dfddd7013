// Reading raw measurement text as columns of numbers, for the import window and kest-batch
// alike: which lines are points, how a field reads, and a report of everything that was
// not taken as it stands, so that nothing is changed or left out without a word.
#pragma once

#include "engine/base/status.h"
#include "engine/model/measurement.h"
#include "engine/model/transient_points.h"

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

// A time or current field with a unit after its number, which was dropped ("1199pA").
struct TrimmedField {
    std::size_t line = 0;
    int column = 0;
    std::string field;       // as written, shortened and escaped for showing
    double value = 0.0;      // what was read
    std::string unitPrefix;  // "p" in "1199pA": a prefix that is not applied; empty when none
};

// The point that ended the leading run of currents of one sign.
struct SignRunEnd {
    std::size_t line = 0;
    double current = 0.0;             // 0, or of the other sign
    std::size_t laterDataLines = 0;   // data lines from this one on, none of them used
};

// A data line of the run whose time is earlier than the one before it.
struct TimeDescent {
    std::size_t line = 0, previousLine = 0;
    double time = 0.0, previousTime = 0.0;
};

// A data line of the run as it was read: its line, its time and its current made positive.
struct ReadPoint {
    std::size_t line = 0;
    double time = 0.0, current = 0.0;
};

struct ColumnImport {
    // Lines described one by one in the report; the counts cover all of them.
    static constexpr std::size_t kDetailedLines = 5;
    // Data lines kept as read, with their line numbers, for a preview.
    static constexpr std::size_t kListedPoints = 100;

    // The points that are imported: the leading run of currents with the sign of the first,
    // made positive, and tidied by tidyTransientPoints (a point at t = 0 left out, points of
    // one time merged); their weights are 1, or the sum of a merged point's.
    std::vector<double> time, current, weight;
    std::size_t used = 0;  // points imported
    TidiedPoints tidied;   // what the tidying did
    // The first kListedPoints data lines of the run as they were read.
    std::vector<ReadPoint> firstPoints;

    std::size_t lines = 0;       // lines of the text; a final line end starts none
    std::size_t emptyLines = 0;  // lines without any field
    std::size_t skippedLines = 0;  // other lines that are not data
    std::vector<SkippedLine> skipped;  // the first kDetailedLines of them
    std::size_t trimmedFields = 0;
    std::vector<TrimmedField> trimmed;  // the first kDetailedLines

    std::size_t dataLineCount = 0;  // lines that are points, in the run or after it
    std::size_t firstDataLine = 0;
    std::size_t runLines = 0;  // data lines of the leading sign run
    std::size_t firstRunLine = 0, lastRunLine = 0;
    bool negative = false;  // the run is negative and was made positive
    std::optional<SignRunEnd> runEnd;
    std::size_t descents = 0;  // times of the run earlier than the one before
    std::vector<TimeDescent> descending;  // the first kDetailedLines

    bool decimalComma = false;  // commas between digits read as decimal points
    // A line such as "1,5" with commas as its only separators, read as two columns although
    // it could have been meant as a decimal comma (0 when there is none).
    std::size_t commaOnlyLine = 0;
    std::size_t firstDecimalCommaLine = 0;  // the first line that showed them, when decimalComma

    std::size_t dataLines() const { return dataLineCount; }
    // Nothing but points and empty lines: every data line used as it stands, every field read
    // whole.
    bool clean() const;
    // What was read, one sentence a line: a summary, then every kind of line or field that
    // was not taken as it stands.
    std::vector<std::string> reportLines() const;
};

// Reads column text: T and C are the columns of time and current (1..9). A line is a point
// when its field T and its field C are numbers, each whole or followed by a unit ("1199pA",
// reported); every other line is skipped and reported. A UTF-8 byte-order mark is ignored.
// Fails with a sentence for a column outside 1..9, UTF-16 or UTF-32 text, commas that cannot
// be told apart as decimal commas or column separators, times of the run that do not ascend
// (with their lines), and fewer than two points; `out` then holds what was read as far as the
// reading went. With progress, done/total count bytes, and a cancel request ends the reading
// with Status::cancel(). A long text is read in pieces, two at once where the machine has
// two cores.
Status parseColumns(std::string_view text, int timeColumn, int currentColumn, ColumnImport &out,
                    Progress *progress = nullptr);
// The same, reading a file piece by piece (never held whole); a failure to read names the path.
Status parseColumnsFile(const std::string &path, int timeColumn, int currentColumn, ColumnImport &out,
                        Progress *progress = nullptr);

// The import rule on columns already in a measurement: NumberOfData becomes the leading run of
// currents with the sign of the first, made positive; a weight of 1 is appended for each;
// the range is the whole run. Fails, after storing the run, when it holds fewer than two
// points.
Status applySignRun(Measurement &measurement);

// The measurement of a successful parseColumns: the sample at its defaults, the imported
// points with their weights, the range the whole of them. Fails, leaving `measurement` alone,
// with fewer than two points.
Status measurementFromColumns(ColumnImport columns, Measurement &measurement);

// Why these bytes cannot be read as 8-bit column text (UTF-16 or UTF-32), or an empty string.
std::string unreadableEncoding(std::string_view bytes);

}  // namespace kest
