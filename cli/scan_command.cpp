// kest-batch scan FILE --layout rows --temperature-column C --values FROM:TO
//                      (--time-step DT | --time-row R) [--unit U] [--set FIELD=VALUE]... --out-dir DIR
//                      [--series SUMMARY.csv [--arrhenius ARR.csv]] [--gamma G] [--level P]
// kest-batch scan FILE --layout columns --time-column C --temperature-row R [...as above]
// A scan of many transients into one *.DIS0 file per temperature; with --series, the series
// of those files as the series command runs it, fitted from the files' text as written. Every
// file is written, or none.
#include "cli/commands.h"
#include "cli/record_fields.h"
#include "cli/workflow.h"

#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "engine/io/dis0_file.h"
#include "engine/io/file_write.h"
#include "engine/io/scan_import.h"
#include "engine/io/series_csv.h"
#include "engine/methods/series/temperature_series.h"
#include "engine/session/analysis.h"
#include "engine/session/series_files.h"

#include <algorithm>
#include <deque>
#include <iostream>

using namespace kest;

namespace {

// "FROM:TO", both counted from 1.
std::pair<int, int> parseValueColumns(const std::string &text) {
    // Only the first colon splits, so "3:10" gives {3, 10}; any later colon stays in the TO text
    // handed to integerOption.
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError("--values takes the first and last column of values as FROM:TO, got '" + text + "'");
    return {integerOption("--values", text.substr(0, colon)), integerOption("--values", text.substr(colon + 1))};
}

std::size_t rowOption(const std::string &name, const std::string &text) {
    // The row is kept counted from 1, not turned into an index, so "--time-row 0" or a negative
    // row throws here.
    const int row = integerOption(name, text);
    if (row < 1)
        throw UsageError(name + ": rows are counted from 1, got '" + text + "'");
    return static_cast<std::size_t>(row);
}

// An option that belongs to the other layout is an error rather than something silently ignored.
void refuseOptions(Arguments &args, std::initializer_list<const char *> names, const char *layout) {
    for (const char *name : names)
        if (args.value(name))
            throw UsageError(std::string(name) + " does not belong to --layout " + layout);
}

// --unit is read for both layouts, then the chosen layout's own options. checkScanOptions has the
// last word on the combined values, and its message becomes a usage error.
ScanOptions parseScanOptions(Arguments &args) {
    const auto layout = args.value("--layout");
    if (!layout)
        throw UsageError("scan needs --layout rows or --layout columns");
    ScanOptions o;
    // Without --unit, unit_A keeps the default of ScanOptions.
    if (const auto unit = args.value("--unit"))
        if (Status s = parseCurrentUnit(*unit, o.unit_A); !s)
            throw UsageError("--unit: " + s.message);
    if (*layout == "rows") {
        o.layout = ScanLayout::Rows;
        refuseOptions(args, {"--time-column", "--temperature-row"}, "rows");
        const auto temperature = args.value("--temperature-column");
        const auto values = args.value("--values");
        if (!temperature || !values)
            throw UsageError("scan --layout rows needs --temperature-column C and --values FROM:TO");
        o.temperatureColumn = integerOption("--temperature-column", *temperature);
        std::tie(o.valuesFrom, o.valuesTo) = parseValueColumns(*values);
        const auto step = args.value("--time-step");
        const auto row = args.value("--time-row");
        // Exactly one time source is allowed: both present and both absent make the two
        // has_value() results equal.
        if (step.has_value() == row.has_value())
            throw UsageError("scan --layout rows needs either --time-step DT or --time-row R");
        if (step)
            o.timeStep_s = realOption("--time-step", *step);
        else
            o.timeRow = rowOption("--time-row", *row);
    } else if (*layout == "columns") {
        o.layout = ScanLayout::Columns;
        // All four options of the rows layout are refused, including both of its time sources,
        // which columns gets from --time-column.
        refuseOptions(args, {"--temperature-column", "--values", "--time-step", "--time-row"}, "columns");
        const auto time = args.value("--time-column");
        const auto row = args.value("--temperature-row");
        if (!time || !row)
            throw UsageError("scan --layout columns needs --time-column C and --temperature-row R");
        o.timeColumn = integerOption("--time-column", *time);
        o.temperatureRow = rowOption("--temperature-row", *row);
    } else {
        throw UsageError("--layout is rows or columns, got '" + *layout + "'");
    }
    if (Status s = checkScanOptions(o); !s)
        throw UsageError(s.message);
    return o;
}

// The records as their files will hold them, read back from the text written: the series is
// fitted from the stored numbers, as the series command would fit the files.
std::vector<SeriesTransient> storedTransients(const std::deque<Analysis> &records) {
    // Each record is formatted as DIS0 text and parsed back, so the fit sees numbers rounded as
    // the files store them. The scan's series then agrees with a later series command run on those
    // files.
    std::vector<SeriesTransient> transients;
    for (const Analysis &record : records) {
        std::string text;
        Dis0Content stored;
        if (Status s = formatDis0(record, record, text); !s)
            throw InputError(record.FilenameDIS0, s.message);
        if (Status s = parseDis0(text, stored); !s)
            throw InputError(record.FilenameDIS0, s.message);
        // The temperature comes from the parsed text, not from the record in memory.
        transients.push_back({record.FilenameDIS0, stored.measurement.Temperature, analysedPoints(stored.measurement)});
    }
    return transients;
}

}  // namespace

// Order matters: options and --set are all checked, the scan is read, records are built, every
// output is refused if it would overwrite, files are staged, the series is fitted, and only then
// is everything committed at once.
int runScanCommand(Arguments &args) {
    const ScanOptions options = parseScanOptions(args);
    const auto outDir = args.value("--out-dir");
    if (!outDir)
        throw UsageError("scan needs --out-dir DIR");
    const auto summary = args.value("--series");
    const auto arrhenius = args.value("--arrhenius");
    // The Arrhenius table, --gamma and --level only make sense with a series summary, so they are
    // refused without one.
    if (arrhenius && !summary)
        throw UsageError("--arrhenius needs --series SUMMARY.csv");
    const auto gamma = args.value("--gamma");
    const auto level = args.value("--level");
    if ((gamma || level) && !summary)
        throw UsageError("--gamma and --level need --series SUMMARY.csv");
    // Parsed even without --series so that a bad value still fails early; the defaults are used
    // otherwise.
    const SeriesOptions seriesOptions = parseSeriesOptions(gamma, level);
    const std::vector<std::string> settings = args.values("--set");
    const std::string scanPath = args.positionals(1).front();
    // A throwaway record lets every --set be tried once, so a bad field or number fails before the
    // scan is read.
    Analysis scratch;
    for (const std::string &setting : settings) {
        // The prefix test refuses Temperature because the settings are applied after each
        // transient's measurement is moved in, so they would overwrite the scanned temperature.
        if (setting.rfind("Temperature=", 0) == 0)
            throw UsageError("--set Temperature: each file takes its temperature from the scan");
        setRecordField(scratch, setting);  // misuse is reported before any file is touched
    }

    ScanImport scan;
    if (Status s = parseScanFile(scanPath, options, scan); !s)
        throw InputError(scanPath, s.message);

    const std::string folder = absolutePath(*outDir);
    std::deque<Analysis> records;  // their addresses stay while the set is written
    std::vector<std::string> outputs;
    for (ScanTransient &t : scan.transients) {
        Analysis &record = records.emplace_back();
        // Clear runs first; then only the Measurement base is replaced by the scan's data, so the
        // fields outside it keep what Clear set.
        record.Clear();
        static_cast<Measurement &>(record) = std::move(t.measurement);
        // Applied after the move, so a --set value overrides the same field read from the scan.
        for (const std::string &setting : settings)
            setRecordField(record, setting);
        record.FilenameOriginal = absolutePath(scanPath);
        // Each DIS0 name is the folder joined with the scan's file name; the print below strips
        // the folder and this slash back off.
        record.FilenameDIS0 = folder + "/" + t.fileName;
        outputs.push_back(record.FilenameDIS0);
    }
    for (const auto &path : {summary, arrhenius})
        if (path) {
            const std::string absolute = absolutePath(*path);
            // Compared by absolute path, so "a.csv" and "./a.csv" count as the same output.
            if (std::find(outputs.begin(), outputs.end(), absolute) != outputs.end())
                throw UsageError("--series and --arrhenius name the same file as another output");
            outputs.push_back(absolute);
        }
    // Every output, DIS0 and CSV alike, is checked against the scan file before anything is
    // formatted.
    for (const std::string &path : outputs)
        refuseToOverwrite(path, {scanPath});

    FileSet files;
    // WriteDIS0 into a FileSet only stages the bytes; nothing reaches the disk until
    // commitIntoFolder.
    for (const Analysis &record : records)
        if (Status s = record.WriteDIS0(files); !s)
            throw InputError(record.FilenameDIS0, s.message);

    TemperatureSeries series;
    std::vector<SeriesFileResult> results;
    int failed = 0;
    if (summary) {
        TrapFitOptions fitOptions;
        fitOptions.level = seriesOptions.level;
        // A file whose fit fails is kept in results with its status rather than thrown. It is
        // counted and named on stderr, and the exit status becomes 1.
        check(fitSeriesTransients(storedTransients(records), fitOptions, results));
        for (const SeriesFileResult &result : results)
            if (!result.status) {
                ++failed;
                std::cerr << "kest-batch: " << pathForMessage(result.file) << ": "
                          << pathForMessage(result.status.message) << "\n";
            }
        check(analyseSeries(results, seriesOptions, series));
        // Throwing here also drops the staged DIS0 files, so a series with no fitted file leaves
        // the folder untouched.
        if (series.filesUsed == 0)
            throw InputError(*summary, "no file could be fitted; nothing written");
        printSeriesWarnings(std::cerr, series);
        files.add(absolutePath(*summary), seriesSummaryCsv(results, series));
        if (arrhenius)
            files.add(absolutePath(*arrhenius), seriesArrheniusCsv(series));
    }
    // The single commit of DIS0 files and CSVs together.
    commitIntoFolder(files, *outDir);

    // Once the files are written, so that an error stays the first line on stderr.
    if (!scan.clean())
        for (const std::string &line : scan.reportLines())
            std::cerr << "kest-batch: " << pathForMessage(scanPath) << ": " << line << "\n";
    std::cout << "wrote " << records.size() << (records.size() == 1 ? " file" : " files") << " from " << scanPath
              << " into " << folder << ":";
    for (const Analysis &record : records)
        std::cout << " " << record.FilenameDIS0.substr(folder.size() + 1);
    std::cout << "\n";
    if (summary) {
        std::cout << "fitted " << series.filesUsed << " of " << results.size() << " files; " << series.tracks.size()
                  << (series.tracks.size() == 1 ? " trap" : " traps") << " tracked\n";
        printTracks(std::cout, series);
    }
    // Files that failed the fit still leave the others written, but the exit status is 1.
    return failed > 0 ? 1 : 0;
}
