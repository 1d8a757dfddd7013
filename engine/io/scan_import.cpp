/*
 * Reads a temperature scan of current transients from text in one of two layouts. In the rows
 * layout each line is one transient, with a temperature column and a run of value columns. In the
 * columns layout each column is one transient, under a row of temperatures beside a column of
 * times. parseScan checks the options and settles what commas mean, then ScanReader walks the
 * lines once, filling the ScanImport with line and column roles and skip counts, and gathering the
 * raw transients with the times they share. makeTransient then scales each raw transient to
 * amperes, cuts it where the sign changes, tidies it and names its file from its temperature.
 * Transients left with fewer than two points become notes instead.
 */
#include "engine/io/scan_import.h"

#include "engine/base/number_format.h"
#include "engine/io/column_import.h"
#include "engine/io/text_file.h"
#include "engine/methods/series/arrhenius_fit.h"
#include "engine/model/transient_points.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdio>
#include <map>

namespace kest {

namespace {

// Far beyond any scan; keeps a mistyped column from costing a line's worth of memory per field.
constexpr int kMostColumns = 1'000'000;

struct CurrentUnit {
    std::string_view name;
    double factor;
};
// Matched exactly, case included, by parseCurrentUnit: "nA" gives 1e-9, while "NA" is refused.
constexpr std::array<CurrentUnit, 6> kCurrentUnits{
    {{"A", 1.0}, {"mA", 1e-3}, {"uA", 1e-6}, {"nA", 1e-9}, {"pA", 1e-12}, {"fA", 1e-15}}};

std::string columnText(int column) { return "column " + formatInteger(column); }
std::string rowText(std::size_t row) { return "row " + formatInteger(static_cast<long long>(row)); }

// The values of one transient before they become a measurement.
struct RawTransient {
    double temperature_K = 0.0;
    // line is set only in the rows layout and column only in the columns layout; the other stays
    // 0, which whereFrom relies on.
    std::size_t line = 0;
    int column = 0;
    std::vector<double> values;
};

// Holds in its public members the times shared by every transient and the transients' raw values,
// and records in the ScanImport what each line and column was; decimalComma must be set before
// read is called.
class ScanReader {
public:
    ScanReader(const ScanOptions &options, ScanImport &out) : o_(options), out_(out) {}

    Status read(std::string_view text) {
        // forEachLine hands over each line with its number; line_ keeps that number for role, skip
        // and the messages, and the callback returns true so every line is visited.
        out_.lines = forEachLine(text, [&](std::string_view line, std::size_t number) {
            line_ = number;
            if (o_.layout == ScanLayout::Rows)
                readRow(line);
            else
                readColumnsLine(line);
            return true;
        });
        // The finish step reports the faults that only the whole text can show.
        if (o_.layout == ScanLayout::Rows)
            return finishRows();
        return finishColumns();
    }

    // Set by parseScan from the comma vote before read; it governs both the splitting and the
    // reading of numbers.
    bool decimalComma = false;
    std::vector<RawTransient> transients;
    // In the rows layout times comes from the time row or the time step; in the columns layout it
    // grows by one per data line, and every transient's values grow with it, so the lengths agree.
    std::vector<double> times;

private:
    void role(ScanRole r) {
        // Only the first kPreviewLines lines get a role; lines passed over in between are filled
        // as Empty, so lineRoles[line_ - 1] is the entry of the current line.
        if (line_ <= ScanImport::kPreviewLines) {
            if (out_.lineRoles.size() < line_)
                out_.lineRoles.resize(line_, ScanRole::Empty);
            out_.lineRoles[line_ - 1] = r;
        }
    }
    void skip(std::string reason) {
        role(ScanRole::Skipped);
        // Every skipped line is counted, but its reason is kept only for the first kDetailedLines
        // of them.
        if (out_.skippedLines++ < ScanImport::kDetailedLines)
            out_.skipped.push_back({line_, std::move(reason)});
    }
    // The field in that column (1-based) as a number; the reason when it is none.
    bool number(int column, double &value, std::string &why) {
        // The caller must have split at least column fields; each call site compares the field
        // count first.
        const std::string_view field = fields_[static_cast<std::size_t>(column - 1)];
        const FieldNumber n = readFieldNumber(field, decimalComma);
        if (!isWholeNumber(n, field)) {
            why = whyNotNumber(n, field, column);
            return false;
        }
        // A field whose number ends before the field does still passes when isWholeNumber accepts
        // it; trimmedFields counts such fields for the report.
        if (n.length != field.size())
            ++out_.trimmedFields;
        value = n.value;
        return true;
    }
    int split(std::string_view line, int most) {
        // Splits at most most fields, so a long line costs no more than the columns that are read.
        splitFields(line, decimalComma, static_cast<std::size_t>(most), fields_);
        return static_cast<int>(fields_.size());
    }
    std::string tooFewFields(int found, int wanted) {
        return "only " + countedText(static_cast<std::size_t>(found), "field", "fields") + ", no " + columnText(wanted);
    }

    // Rows: the line of times, or a transient, or not data.
    void readRow(std::string_view line) {
        // Fields beyond the furthest column in use are not split.
        const int most = std::max(o_.temperatureColumn, o_.valuesTo);
        const int found = split(line, most);
        std::string why;
        // The time row is tested before the empty check, so an empty or short time row becomes
        // timeRowProblem_ rather than an empty line.
        if (line_ == o_.timeRow) {
            role(ScanRole::Times);
            timeRowSeen_ = true;
            // Only the first problem of the time row is kept and reading stops there; finishRows
            // turns it into the failure.
            if (found < o_.valuesTo) {
                timeRowProblem_ = tooFewFields(found, o_.valuesTo);
                return;
            }
            for (int c = o_.valuesFrom; c <= o_.valuesTo; ++c) {
                double t = 0.0;
                if (!number(c, t, why)) {
                    timeRowProblem_ = why;
                    return;
                }
                times.push_back(t);
            }
            return;
        }
        if (found == 0) {
            role(ScanRole::Empty);
            ++out_.emptyLines;
            return;
        }
        RawTransient raw;
        raw.line = line_;
        // A line is taken whole or not at all: the first field that is missing or not a number
        // skips it, so no transient has a gap.
        if (found < o_.temperatureColumn)
            return skip(tooFewFields(found, o_.temperatureColumn));
        if (!number(o_.temperatureColumn, raw.temperature_K, why))
            return skip(why);
        if (found < o_.valuesTo)
            return skip(tooFewFields(found, o_.valuesTo));
        raw.values.reserve(static_cast<std::size_t>(o_.valuesTo - o_.valuesFrom + 1));
        for (int c = o_.valuesFrom; c <= o_.valuesTo; ++c) {
            double v = 0.0;
            if (!number(c, v, why))
                return skip(why);
            raw.values.push_back(v);
        }
        role(ScanRole::Transient);
        transients.push_back(std::move(raw));
    }

    Status finishRows() {
        // Without a time row the k-th value column lies at k times the step: valuesFrom 3,
        // valuesTo 5 and a step of 0.5 s give 0.5, 1 and 1.5 s.
        if (o_.timeRow == 0) {
            const std::size_t n = static_cast<std::size_t>(o_.valuesTo - o_.valuesFrom + 1);
            for (std::size_t k = 1; k <= n; ++k)
                times.push_back(static_cast<double>(k) * o_.timeStep_s);
        } else {
            if (!timeRowSeen_)
                return Status::failure("The scan has " + countedText(out_.lines, "line", "lines") + ", no " +
                                       rowText(o_.timeRow) + " of times.");
            if (!timeRowProblem_.empty())
                return Status::failure("The times of " + rowText(o_.timeRow) + " cannot be read: " + timeRowProblem_ +
                                       ".");
            // Equal neighbours pass and only a decrease fails; times[k] came from column
            // valuesFrom + k, which is the column the message names.
            for (std::size_t k = 1; k < times.size(); ++k)
                if (times[k] < times[k - 1])
                    return Status::failure("The times of " + rowText(o_.timeRow) + " do not ascend: " +
                                           columnText(o_.valuesFrom + static_cast<int>(k)) + " (" +
                                           formatGeneral(times[k]) + " s) comes after " +
                                           formatGeneral(times[k - 1]) + " s.");
        }
        return Status::success();
    }

    // Columns: lines before the row of temperatures are not data; after it, a line is a
    // point of every transient when its time and every transient's field are numbers.
    void readColumnsLine(std::string_view line) {
        // Before the temperature row only emptiness matters, so splitting one field is enough.
        if (line_ < o_.temperatureRow) {
            if (split(line, 1) == 0) {
                role(ScanRole::Empty);
                ++out_.emptyLines;
            } else {
                skip("before " + rowText(o_.temperatureRow) + ", the temperatures");
            }
            return;
        }
        if (line_ == o_.temperatureRow)
            return readTemperatureRow(line);
        // lastColumn_ is the furthest column the time or any transient needs, as the temperature
        // row set it.
        const int found = split(line, lastColumn_);
        if (found == 0) {
            role(ScanRole::Empty);
            ++out_.emptyLines;
            return;
        }
        // Lines after a temperature row that held no numeric temperature are skipped, and
        // finishColumns then fails.
        if (transients.empty())
            return skip("no column with a temperature in " + rowText(o_.temperatureRow));
        if (found < lastColumn_)
            return skip(tooFewFields(found, lastColumn_));
        std::string why;
        double t = 0.0;
        if (!number(o_.timeColumn, t, why))
            return skip(why);
        // Values wait in values_ and reach the transients only once the whole line has been read,
        // so every transient keeps exactly as many values as times has points.
        values_.clear();
        for (const RawTransient &raw : transients) {
            double v = 0.0;
            if (!number(raw.column, v, why))
                return skip(why);
            values_.push_back(v);
        }
        // Only the first descent is kept; reading goes on and finishColumns fails on it, while
        // equal times pass.
        if (!times.empty() && t < times.back() && descent_.empty())
            descent_ = lineNumberText(line_) + " (" + formatGeneral(t) + " s) comes after " +
                       lineNumberText(lastDataLine_) + " (" + formatGeneral(times.back()) + " s)";
        times.push_back(t);
        lastDataLine_ = line_;
        for (std::size_t k = 0; k < transients.size(); ++k)
            transients[k].values.push_back(values_[k]);
        role(ScanRole::Data);
    }

    void readTemperatureRow(std::string_view line) {
        role(ScanRole::Temperatures);
        temperatureRowSeen_ = true;
        const int found = split(line, kMostColumns);
        // The time column counts toward lastColumn_ even when the row is shorter, so data lines
        // must reach it.
        lastColumn_ = o_.timeColumn;
        // Every column other than the time column whose field is a number becomes a transient, in
        // column order; any other field is marked Unused.
        for (int c = 1; c <= found; ++c) {
            double temperature = 0.0;
            std::string why;
            ScanRole r = ScanRole::Unused;
            if (c == o_.timeColumn) {
                r = ScanRole::Times;
            } else if (number(c, temperature, why)) {
                RawTransient raw;
                raw.temperature_K = temperature;
                raw.column = c;
                transients.push_back(std::move(raw));
                lastColumn_ = std::max(lastColumn_, c);
                r = ScanRole::Transient;
            }
            // columnRoles holds kPreviewColumns entries, assigned by parseScan before read, so
            // only those columns are recorded.
            if (static_cast<std::size_t>(c) <= ScanImport::kPreviewColumns)
                out_.columnRoles[static_cast<std::size_t>(c - 1)] = r;
        }
    }

    Status finishColumns() {
        // The checks run in this order: no temperature row, then no transient column, then a
        // descent of the times.
        if (!temperatureRowSeen_)
            return Status::failure("The scan has " + countedText(out_.lines, "line", "lines") + ", no " +
                                   rowText(o_.temperatureRow) + " of temperatures.");
        if (transients.empty())
            return Status::failure(rowText(o_.temperatureRow) + " holds no temperature beside the time " +
                                   columnText(o_.timeColumn) + ": no transient to read.");
        if (!descent_.empty())
            return Status::failure("The times do not ascend: " + descent_ +
                                   ". Sort the lines by time, or remove those that do not belong to the scan.");
        return Status::success();
    }

    const ScanOptions &o_;
    ScanImport &out_;
    std::size_t line_ = 0;
    std::vector<std::string_view> fields_;
    std::vector<double> values_;
    bool timeRowSeen_ = false, temperatureRowSeen_ = false;
    std::string timeRowProblem_, descent_;
    int lastColumn_ = 1;
    std::size_t lastDataLine_ = 0;
};

std::string whereFrom(const ScanTransient &t) {
    return t.line > 0 ? lineNumberText(t.line) : columnText(t.column);
}

// The transient's measurement by the column import's rules; a note when something was left
// out or changed, false when it keeps fewer than two points.
bool makeTransient(RawTransient raw, const std::vector<double> &times, double unit_A, ScanTransient &t,
                   std::vector<std::string> &notes) {
    t.temperature_K = raw.temperature_K;
    t.line = raw.line;
    t.column = raw.column;
    const std::string who = "T = " + formatGeneral(raw.temperature_K) + " K (" + whereFrom(t) + ")";
    if (Status s = checkTemperature(raw.temperature_K); !s) {
        notes.push_back(who + " is left out: " + s.message + ".");
        return false;
    }
    Measurement m;
    resetSampleInfo(m);
    m.Temperature = raw.temperature_K;
    // Times and values are paired up to the shorter of the two; the resize below drops any extra
    // values.
    m.Time.assign(times.begin(), times.begin() + static_cast<std::ptrdiff_t>(std::min(times.size(), raw.values.size())));
    m.Current = std::move(raw.values);
    for (double &v : m.Current)
        v *= unit_A;
    m.Current.resize(m.Time.size());
    // A first value of 0, below 0 or NaN marks the transient negative, which the report counts as
    // made positive.
    t.negative = !m.Current.empty() && !(m.Current[0] > 0);
    const Status run = applySignRun(m);
    // NumberOfData as applySignRun leaves it is the count kept from the start, and a negative
    // count reads as 0: 10 points whose sign changes after 7 give kept 7 and leftOut 3.
    const std::size_t kept = static_cast<std::size_t>(std::max(0, m.NumberOfData));
    t.leftOut = m.Time.size() - kept;
    // With fewer than 2 kept, no note of the cut is made here; the failed run or the later count
    // gives the reason instead.
    if (t.leftOut > 0 && kept >= 2)
        notes.push_back(who + ": the values change sign or reach 0 after " + countedText(kept, "point", "points") +
                        "; the " + countedText(t.leftOut, "value", "values") + " from there on are left out.");
    if (!run) {
        notes.push_back(who + " is left out: " + run.message);
        return false;
    }
    TransientPoints points;
    points.time.assign(m.Time.begin(), m.Time.begin() + static_cast<std::ptrdiff_t>(kept));
    points.current.assign(m.Current.begin(), m.Current.begin() + static_cast<std::ptrdiff_t>(kept));
    // Every point starts with weight 1, and the weights become Reliability.
    points.weight.assign(kept, 1.0);
    const TidiedPoints tidied = tidyTransientPoints(points);
    for (const std::string &note : tidied.notes())
        notes.push_back(who + ": " + note);
    // The count is taken on the points as the tidy step left them.
    if (points.time.size() < 2) {
        notes.push_back(who + " is left out: fewer than 2 points remain.");
        return false;
    }
    m.Time = std::move(points.time);
    m.Current = std::move(points.current);
    m.Reliability = std::move(points.weight);
    m.NumberOfData = static_cast<std::int32_t>(m.Time.size());
    // The measurement spans every kept point, from index 0 to the last.
    m.IndexOfBeginning = 0;
    m.IndexOfEnding = m.NumberOfData - 1;
    t.measurement = std::move(m);
    return true;
}

}  // namespace

Status parseCurrentUnit(std::string_view name, double &unit_A) {
    for (const CurrentUnit &unit : kCurrentUnits)
        if (unit.name == name) {
            unit_A = unit.factor;
            return Status::success();
        }
    return Status::failure("The unit of the values is one of A, mA, uA, nA, pA and fA, not " + fieldExcerpt(name) +
                           ".");
}

Status checkScanOptions(const ScanOptions &o) {
    // Columns run from 1 to kMostColumns, the same bound that the messages quote.
    auto inRange = [](int column) { return column >= 1 && column <= kMostColumns; };
    if (!(std::isfinite(o.unit_A) && o.unit_A > 0.0))
        return Status::failure("The unit of the values must be positive.");
    if (o.layout == ScanLayout::Rows) {
        if (!inRange(o.temperatureColumn))
            return Status::failure("The temperature column is counted from 1 (up to 1000000).");
        if (!inRange(o.valuesFrom) || !inRange(o.valuesTo) || o.valuesFrom > o.valuesTo)
            return Status::failure("The values are columns FROM:TO, counted from 1, FROM no later than TO.");
        if (o.temperatureColumn >= o.valuesFrom && o.temperatureColumn <= o.valuesTo)
            return Status::failure("The temperature column lies among the columns of values.");
        // A time step is asked for only when there is no time row to read the times from.
        if (o.timeRow == 0 && !(std::isfinite(o.timeStep_s) && o.timeStep_s > 0.0))
            return Status::failure("The time step must be a positive number of seconds.");
        return Status::success();
    }
    if (!inRange(o.timeColumn))
        return Status::failure("The time column is counted from 1 (up to 1000000).");
    // Only zero is refused here; a row past the end of the text fails later, in finishColumns.
    if (o.temperatureRow == 0)
        return Status::failure("The row of temperatures is counted from 1.");
    return Status::success();
}

std::string scanFileName(double temperature_K) {
    std::array<char, 48> text{};
    // Zero-padded to seven characters with two decimals: 77.5 K gives "T0077.50.DIS0" and 300 K
    // gives "T0300.00.DIS0"; temperatures that round alike share a name, which parseScan then
    // numbers.
    std::snprintf(text.data(), text.size(), "T%07.2f.DIS0", temperature_K);
    return text.data();
}

bool ScanImport::clean() const {
    // Empty lines do not make an import unclean; every other item the report can list does.
    return skippedLines == 0 && trimmedFields == 0 && notes.empty() && !commas.decimalComma &&
           commas.commaOnlyLine == 0 &&
           std::none_of(transients.begin(), transients.end(), [](const ScanTransient &t) { return t.negative; });
}

std::vector<std::string> ScanImport::reportLines() const {
    std::vector<std::string> report;
    if (transients.empty()) {
        report.push_back("No transients.");
    } else {
        // The temperature range is taken from the transients that were kept, whatever their order.
        const auto [low, high] = std::minmax_element(
            transients.begin(), transients.end(),
            [](const ScanTransient &a, const ScanTransient &b) { return a.temperature_K < b.temperature_K; });
        const auto negatives = static_cast<std::size_t>(std::count_if(
            transients.begin(), transients.end(), [](const ScanTransient &t) { return t.negative; }));
        report.push_back(countedText(transients.size(), "transient", "transients") + " from " +
                         formatGeneral(low->temperature_K) + " K to " + formatGeneral(high->temperature_K) + " K" +
                         (negatives == 0 ? std::string(".")
                                         : ", " + countedText(negatives, "of them", "of them") + " made positive."));
    }
    if (skippedLines > 0)
        report.push_back("Skipped " + countedText(skippedLines, "line that is", "lines that are") +
                         " not data: " + describeSkipped(skippedLines, skipped) + ".");
    if (emptyLines > 0)
        report.push_back("Skipped " + countedText(emptyLines, "empty line", "empty lines") + ".");
    if (trimmedFields > 0)
        report.push_back("Ignored the text after the number in " + countedText(trimmedFields, "field", "fields") +
                         "; a unit written there is not applied.");
    // A decimal comma and a comma-only line are reported as alternatives, and the decimal comma
    // takes precedence.
    if (commas.decimalComma)
        report.push_back("Read commas between digits as decimal points (first on " +
                         lineNumberText(commas.firstDecimalCommaLine) + ").");
    else if (commas.commaOnlyLine != 0)
        report.push_back("Read the commas as column separators (" + lineNumberText(commas.commaOnlyLine) +
                         " could also be one number with a decimal comma).");
    for (const std::string &note : notes)
        report.push_back(note);
    return report;
}

Status parseScan(std::string_view text, const ScanOptions &options, ScanImport &out) {
    // out is reset first, so nothing from an earlier call remains in it.
    out = ScanImport();
    if (Status s = checkScanOptions(options); !s)
        return s;
    if (std::string problem = unreadableEncoding(text); !problem.empty())
        return Status::failure(std::move(problem));
    text = withoutByteOrderMark(text);
    // Commas are decided once, over all lines holding one, before any line is split; a text
    // without commas keeps the defaults.
    if (text.find(',') != std::string_view::npos) {
        CommaVotes votes;
        forEachLine(text, [&](std::string_view line, std::size_t number) {
            if (line.find(',') != std::string_view::npos)
                votes.vote(line, number);
            return true;
        });
        if (Status s = decideCommas(votes, out.commas); !s)
            return s;
    }
    // In the rows layout the column roles follow from the options alone; in the columns layout
    // they start Unused and the temperature row fills them.
    if (options.layout == ScanLayout::Rows) {
        out.columnRoles.assign(ScanImport::kPreviewColumns, ScanRole::Unused);
        for (int c = 1; c <= static_cast<int>(ScanImport::kPreviewColumns); ++c)
            if (c == options.temperatureColumn)
                out.columnRoles[static_cast<std::size_t>(c - 1)] = ScanRole::Temperatures;
            else if (c >= options.valuesFrom && c <= options.valuesTo)
                out.columnRoles[static_cast<std::size_t>(c - 1)] = ScanRole::Transient;
    } else {
        out.columnRoles.assign(ScanImport::kPreviewColumns, ScanRole::Unused);
    }
    ScanReader reader(options, out);
    reader.decimalComma = out.commas.decimalComma;
    if (Status s = reader.read(text); !s)
        return s;
    // lineRoles covers min(lines, kPreviewLines) entries, and any line that got no role reads as
    // Empty.
    if (out.lineRoles.size() < std::min(out.lines, ScanImport::kPreviewLines))
        out.lineRoles.resize(std::min(out.lines, ScanImport::kPreviewLines), ScanRole::Empty);

    // Counts each file name: the second transient at 300 K becomes "T0300.00-2.DIS0", the suffix
    // placed before the five characters of ".DIS0".
    std::map<std::string, int> named;
    for (RawTransient &raw : reader.transients) {
        ScanTransient t;
        if (!makeTransient(std::move(raw), reader.times, options.unit_A, t, out.notes))
            continue;
        const std::string name = scanFileName(t.temperature_K);
        const int seen = ++named[name];
        t.fileName = seen == 1 ? name
                               : name.substr(0, name.size() - 5) + "-" + formatInteger(seen) + ".DIS0";
        if (seen > 1)
            out.notes.push_back("T = " + formatGeneral(t.temperature_K) + " K (" + whereFrom(t) +
                                ") comes again; its file is " + t.fileName + ".");
        out.transients.push_back(std::move(t));
    }
    // Fails only when no transient survives, while transients left out remain as notes; the
    // message tells apart a text with nothing read as a transient from one where every transient
    // was left out.
    if (out.transients.empty())
        return Status::failure("The scan gives no transient of 2 points or more" +
                               (reader.transients.empty() ? std::string(": no line or column is read as one.")
                                                          : std::string(".")) +
                               (out.skippedLines > 0 ? " Not data: " + describeSkipped(out.skippedLines, out.skipped) + "."
                                                     : std::string()));
    return Status::success();
}

Status parseScanFile(const std::string &path, const ScanOptions &options, ScanImport &out) {
    std::string text;
    if (Status s = readTextFile(path, text); !s)
        return Status::failure(s.message, path);
    return parseScan(text, options, out);
}

}  // namespace kest
