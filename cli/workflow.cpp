/*
 * Runs the steps that the batch subcommands chain together to analyse one measurement. It parses
 * the range and weight options, loads a DIS0 or DIS1 record, limits and weights its points and
 * smooths it. It then computes each analysis's signal and peaks, runs the three e_ref sweeps,
 * names and writes the stage files, and commits them into an output folder. runAnalysis calls
 * these in a fixed order on one Analysis record, which every step changes in place, and the print
 * functions later read its Eref, peak, fit and sweep fields. Each failed Status becomes an
 * InputError that names the source file, so callers only handle exceptions.
 */
#include "cli/workflow.h"

#include "cli/commands.h"
#include "engine/io/file_write.h"
#include "engine/session/analysis.h"
#include "engine/io/file_header.h"
#include "engine/io/file_write.h"
#include "engine/base/number_format.h"
#include "engine/methods/kest/peaks.h"

#include <chrono>
#include <filesystem>
#include <future>
#include <iomanip>
#include <iostream>
#include <unistd.h>

using namespace kest;

namespace fs = std::filesystem;

// Splits at the first colon, so "10:250" gives beginning 10 and ending 250; any second colon stays
// in the ending text and goes to integerOption. The bounds are checked against the data only
// later, in applyRange.
RangeOption parseRange(const std::string &text) {
    const auto colon = text.find(':');
    if (colon == std::string::npos)
        throw UsageError("--range takes the first and last point as B:E, got '" + text + "'");
    return {integerOption("--range", text.substr(0, colon)), integerOption("--range", text.substr(colon + 1))};
}

// The equals sign must come after the colon: "3:9=0.5" gives first 3, last 9 (the text between
// colon and equals) and weight 0.5, while "3=0.5:9" is refused. The whole text is kept for later
// messages, and the points are checked against the data only in applyWeight.
WeightOption parseWeight(const std::string &text) {
    const auto colon = text.find(':');
    const auto equals = text.find('=');
    if (colon == std::string::npos || equals == std::string::npos || equals < colon)
        throw UsageError("--weight takes points and a reliability as B:E=W, got '" + text + "'");
    WeightOption w;
    w.first = integerOption("--weight", text.substr(0, colon));
    w.last = integerOption("--weight", text.substr(colon + 1, equals - colon - 1));
    w.weight = realOption("--weight", text.substr(equals + 1));
    w.text = text;
    if (w.first > w.last)
        throw UsageError("--weight " + text + ": the first point comes after the last");
    if (w.weight < 0.0)
        throw UsageError("--weight " + text + ": a reliability must be at least 0");
    return w;
}

// Clears the record first so nothing from an earlier load survives. The stored file name is
// absolute, while the error names the path as given.
void loadMeasurement(const std::string &path, Analysis &r) {
    r.Clear();
    r.FilenameDIS0 = absolutePath(path);
    if (Status s = r.ReadDIS0(); !s)
        throw InputError(path, s.message);
}

void loadInterpolation(const std::string &path, Analysis &r) {
    r.Clear();
    r.FilenameDIS1 = absolutePath(path);
    if (Status s = r.ReadDIS1(); !s)
        throw InputError(path, s.message);
}

// The range is validated through a scratch Measurement that holds only the point count and the two
// indexes, so the record changes only when checkRange accepts it.
void applyRange(const RangeOption &range, Analysis &r, const std::string &source) {
    Measurement check;
    check.NumberOfData = r.NumberOfData;
    check.IndexOfBeginning = range.beginning;
    check.IndexOfEnding = range.ending;
    if (Status s = checkRange(check); !s)
        throw InputError(source, "--range: " + s.message);
    r.IndexOfBeginning = range.beginning;
    r.IndexOfEnding = range.ending;
}

// Points count from 0: with 100 data points, 0:99 is accepted and 0:100 is refused. A reversed
// range or a negative weight was already refused by parseWeight. Every point from first to last
// inclusive gets the weight, so a later call overwrites the points it shares with an earlier one.
void applyWeight(const WeightOption &w, Analysis &r, const std::string &source) {
    if (w.first < 0 || w.last > r.NumberOfData - 1)
        throw InputError(source, "--weight " + w.text + ": the points " + formatInteger(w.first) + " to " +
                                     formatInteger(w.last) + " do not lie inside the " + formatInteger(r.NumberOfData) +
                                     " data points");
    for (int j = w.first; j <= w.last; ++j)
        r.Reliability[j] = w.weight;
}

void smooth(Analysis &r, const std::string &source) {
    if (Status s = r.CalculateSmoothing(); !s)
        throw InputError(source, "smoothing: " + s.message);
}

// Stores e_ref for analysis a and computes its signal, then places both markers: a given index is
// used, otherwise the marker goes on the signal maximum. Given indexes are checked against the
// interpolated grid, so a grid of 500 points accepts 0 to 499. Both markers are placed before
// either peak is analysed. The result is IndexOfPeak as it stands right after this analysis,
// because the next call overwrites it.
std::array<int, 2> calculateAnalysis(Analysis &r, int a, double eref, std::optional<int> peak1, std::optional<int> peak2,
                       const std::string &source) {
    // The analysis number in messages counts from 1.
    const std::string name = "analysis " + std::to_string(a + 1);
    r.Eref[a] = eref;
    if (Status s = r.CalculateKestSignal(a); !s)
        throw InputError(source, name + ": " + s.message);
    const int maximum = indexOfSignalMaximum(r, a);
    // Holding both optional indexes in an array lets one loop handle peak 1 and peak 2.
    const std::optional<int> chosen[2] = {peak1, peak2};
    for (int p = 0; p < 2; ++p) {
        const int index = chosen[p].value_or(maximum);
        if (index < 0 || index >= r.NumberOfInterpolatedData)
            throw InputError(source, "--peak" + std::to_string(p + 1) + " " + formatInteger(index) +
                                         " lies outside the grid of " + formatInteger(r.NumberOfInterpolatedData) +
                                         " points (0 to " + formatInteger(r.NumberOfInterpolatedData - 1) + ")");
        if (Status s = markPeak(r, a, p, index); !s)
            throw InputError(source, name + ", peak " + std::to_string(p + 1) + ": " + s.message);
    }
    for (int p = 0; p < 2; ++p) {
        if (Status s = r.AnalyzePeak(a, p); !s)
            throw InputError(source, name + ", peak " + std::to_string(p + 1) + ": " + s.message);
        if (Status s = r.CalculateTrapSignal(a, p); !s)
            throw InputError(source, name + ", peak " + std::to_string(p + 1) + ": the single-trap curve: " + s.message);
    }
    return r.IndexOfPeak;
}

namespace {

// When stderr is not a terminal, the sweep runs on this thread with the shared interrupt progress
// and no line is drawn. Otherwise it runs on a second thread with its own Progress, and this
// thread wakes every 200 ms. Each time, it passes on any pending cancel request and redraws "NAME
// sweep: done of total trials" once the total is known.
Status sweepWithProgressLine(Analysis &r, int mode, const char *name) {
    if (!::isatty(STDERR_FILENO))
        return r.AnalyzeEref(mode, &interruptProgress());
    Progress progress;
    auto sweep = std::async(std::launch::async, [&] { return r.AnalyzeEref(mode, &progress); });
    while (sweep.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        if (interruptProgress().cancelRequested)
            progress.cancelRequested = true;
        const long long total = progress.total;
        if (total > 0)
            std::cerr << "\r" << name << " sweep: " << progress.done << " of " << total << " trials" << std::flush;
    }
    // Carriage return plus the erase-line sequence clears the progress text, so the next output
    // starts on a clean line.
    std::cerr << "\r\033[K" << std::flush;
    // get() gives the sweep's Status, or rethrows whatever the sweep threw.
    return sweep.get();
}

}  // namespace

// Modes 0, 1 and 2 are the positive, negative and combined sweeps. Each mode's three result lists
// are emptied before it runs, so a repeated run does not add to old values. A cancelled sweep
// becomes Interrupted rather than an InputError, and the first failure stops the remaining modes.
void runSweeps(Analysis &r, const std::string &source) {
    const char *names[] = {"positive e_ref", "negative e_ref", "combined e_ref"};
    for (int mode = 0; mode < 3; ++mode) {
        r.SweepEref[mode].clear();
        r.SweepEmissionRate[mode].clear();
        r.SweepDensity[mode].clear();
        if (Status s = sweepWithProgressLine(r, mode, names[mode]); !s) {
            if (s.cancelled)
                throw Interrupted();
            throw InputError(source, std::string(names[mode]) + " sweep: " + s.message);
        }
    }
}

// The failed Status carries the path of its file, which becomes the file named by the InputError.
void check(const Status &written) {
    if (!written)
        throw InputError(written.path, written.message);
}

// Each path is added with empty contents only so the set can say whether it could be written; the
// set is checked, not committed.
void checkTargets(const std::vector<std::string> &paths) {
    FileSet targets;
    for (const std::string &path : paths)
        targets.add(path, std::string());
    check(targets.check());
}

// Fixed left-aligned widths keep the rows under the header row. Values use five decimals in
// scientific form, such as 1.23456E-04, and the analysis number counts from 1.
void printAnalysis(std::ostream &out, const Analysis &r, int a, const std::array<int, 2> &peaks) {
    out << "analysis " << a + 1 << " at e_ref " << formatGeneral(r.Eref[a]) << " s^-1\n";
    out << std::left << "  " << std::setw(6) << "peak" << std::setw(7) << "index" << std::setw(14) << "time [s]"
        << std::setw(16) << "signal [cm^-2]" << std::setw(17) << "density [cm^-2]" << "emission rate [s^-1]\n";
    for (int p = 0; p < 2; ++p)
        out << "  " << std::setw(6) << p + 1 << std::setw(7) << peaks[p] << std::setw(14)
            << formatScientific(r.TimeOfPeak[a][p], 5) << std::setw(16) << formatScientific(r.SignalOfPeak[a][p], 5)
            << std::setw(17) << formatScientific(r.TrapDensity[a][p], 5) << formatScientific(r.EmissionRate[a][p], 5)
            << "\n";
}

// Only options that are present are set; absent ones keep the defaults (eref1 0.0, sweeps on).
// Model options are always parsed, and the command is refused when one was given but no fit is
// made. The options are taken before the positional, so positionals(1) sees only the input.
AnalysisOptions parseAnalysisOptions(Arguments &args, bool fit) {
    AnalysisOptions o;
    if (const auto columns = args.value("--columns"))
        o.columns = parseColumns(*columns);
    if (const auto smoothness = args.value("--smoothness"))
        o.smoothness = realOption("--smoothness", *smoothness);
    if (const auto range = args.value("--range"))
        o.range = parseRange(*range);
    if (const auto eref1 = args.value("--eref1"))
        o.eref1 = realOption("--eref1", *eref1);
    if (const auto eref2 = args.value("--eref2"))
        o.eref2 = realOption("--eref2", *eref2);
    o.sweeps = !args.flag("--no-sweeps");
    o.fit = fit;
    if (parseModelOptions(args, o.fitOptions) && !fit)
        throw UsageError("--model, --power-law and --leakage choose the model of the trap fit, which is not made");
    o.input = args.positionals(1).front();
    return o;
}

// The order is fixed: load (import by columns, or read DIS0), range, smoothness, smoothing,
// analysis 1, analysis 2 only with eref2, fit, sweeps. The range and smoothness must be set before
// smooth runs. Without eref2, peaks[1] stays zero.
AnalysisRun runAnalysis(const AnalysisOptions &o, Analysis &record) {
    AnalysisRun run;
    if (o.columns)
        run.importNotes = importMeasurement(o.input, *o.columns, record);
    else
        loadMeasurement(o.input, record);
    if (o.range)
        applyRange(*o.range, record, o.input);
    if (o.smoothness)
        record.Smoothness = *o.smoothness;
    smooth(record, o.input);
    run.peaks[0] = calculateAnalysis(record, 0, o.eref1, std::nullopt, std::nullopt, o.input);
    if (o.eref2)
        run.peaks[1] = calculateAnalysis(record, 1, *o.eref2, std::nullopt, std::nullopt, o.input);
    // Before the sweeps, which take longest: a record the fit refuses fails early.
    if (o.fit)
        fitMeasurement(record, o.fitOptions, o.input);
    if (o.sweeps)
        runSweeps(record, o.input);
    return run;
}

namespace {

// The input's file name without its extension; a name of dots alone ("..", "...") keeps
// them all, so that no output name can climb out of the output folder.
std::string outputStem(const std::string &input) {
    const std::string file = fs::path(input).filename().string();
    // A dot at position 0 is not an extension, so ".hidden" stays whole, "run.dis0" gives "run"
    // and "a.b.c" gives "a.b". For "..", the stem "." is all dots, so ".." itself is returned.
    const std::size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return stem.find_first_not_of('.') == std::string::npos ? file : stem;
}

std::string stagePath(const std::string &base, RecordFile file) { return base + std::string(recordFileType(file).extension); }

}  // namespace

// DIS0, DIS1 and Kest0 are always written; Kest1 only with a second analysis, the three sweep
// files only with sweeps, and Fit last only with a fit. The list therefore matches what
// runAnalysis computed: with eref2 and sweeps but no fit it names seven files.
std::vector<RecordFile> stageFilesOf(const AnalysisOptions &o) {
    std::vector<RecordFile> written = {RecordFile::Dis0, RecordFile::Dis1, RecordFile::Kest0};
    if (o.eref2)
        written.push_back(RecordFile::Kest1);
    if (o.sweeps)
        written.insert(written.end(), {RecordFile::ErefP, RecordFile::ErefN, RecordFile::Eref});
    if (o.fit)
        written.push_back(RecordFile::Fit);
    return written;
}

// An empty name, as from an empty input or one ending in a slash, is refused. Input
// "/data/run.dis0" with DIR "out" gives the absolute form of out/run.
std::string stageBase(const AnalysisOptions &o, const std::string &outDir) {
    const std::string name = outputStem(o.input);
    if (name.empty())
        throw UsageError("the analysis needs an input file, got '" + o.input + "'");
    // The outputs are files inside DIR, whatever the input is called.
    return (fs::path(absolutePath(outDir)) / name).string();
}

// Derives its paths from stageBase and stageFilesOf just as addStageFiles does, so it checks
// exactly the files the run will write.
void refuseStageFilesOverInput(const AnalysisOptions &o, const std::string &outDir) {
    const std::string base = stageBase(o, outDir);
    for (const RecordFile file : stageFilesOf(o))
        refuseToOverwrite(stagePath(base, file), {o.input});
}

void addStageFiles(const AnalysisOptions &o, const std::string &outDir, Analysis &record, FileSet &files) {
    // Each file names the others of the run in its header, so all paths are set before the
    // first is written.
    const std::string base = stageBase(o, outDir);
    const std::vector<RecordFile> written = stageFilesOf(o);
    for (const RecordFile file : written)
        record.*recordFileType(file).path = stagePath(base, file);
    for (const RecordFile file : written)
        check((record.*recordFileType(file).write)(files));
}

namespace {

// The folders a command made, the outermost first.
using CreatedFolders = std::vector<fs::path>;

// Removes them, the innermost first, each only when empty.
void removeFolders(const CreatedFolders &created) {
    // Innermost first, because a folder cannot be removed while it holds another. Errors are
    // ignored, so a folder that is not empty stays.
    for (auto folder = created.rbegin(); folder != created.rend(); ++folder) {
        std::error_code ignored;
        fs::remove(*folder, ignored);
    }
}

// Creates the folder and every missing folder above it, and says which it made, so that a
// command that fails can leave the disk as it found it.
CreatedFolders createFolders(const std::string &folder) {
    // Walks up from the absolute path, collecting each folder that does not exist. It stops at the
    // first one that does, at a filesystem error, or at the root, whose parent is itself. For
    // /a/b/c where only /a exists, it collects c and b and then creates b before c.
    std::vector<fs::path> missing;
    std::error_code ec;
    for (fs::path p = absolutePath(folder); !p.empty() && !fs::exists(p, ec) && !ec; p = p.parent_path()) {
        missing.push_back(p);
        if (p == p.parent_path())
            break;
    }
    CreatedFolders created;
    for (auto p = missing.rbegin(); p != missing.rend(); ++p) {
        // Only a reported error stops creation; the folders made so far are then removed before
        // the error is thrown.
        if (!fs::create_directory(*p, ec) && ec) {
            removeFolders(created);
            throw InputError(folder, "cannot create the folder: " + ec.message());
        }
        created.push_back(*p);
    }
    // The walk stops at any existing entry, so this catches a target that exists but is a file.
    if (!fs::is_directory(folder, ec))
        throw InputError(folder, "cannot create the folder: " +
                                     (ec ? ec.message() : std::string("a file of that name is in the way")));
    return created;
}

}  // namespace

// Without outDir no folder is made. Folders made here are removed only when the commit fails, so a
// successful commit keeps them.
void commitIntoFolder(FileSet &files, const std::optional<std::string> &outDir) {
    const CreatedFolders created = outDir ? createFolders(*outDir) : CreatedFolders{};
    if (Status committed = files.commit(); !committed) {
        removeFolders(created);
        check(committed);
    }
}

// Prints the sections for the options that ran: the second analysis, the sweep counts and the fit
// only when requested.
void printAnalysisRun(std::ostream &out, const AnalysisOptions &o, const AnalysisRun &run, const Analysis &record) {
    out << "smoothed " << o.input << " into " << record.NumberOfInterpolatedData << " grid points\n";
    printAnalysis(out, record, 0, run.peaks[0]);
    if (o.eref2)
        printAnalysis(out, record, 1, run.peaks[1]);
    if (o.sweeps)
        out << "accepted e_ref values: " << record.SweepEref[0].size() << " positive, " << record.SweepEref[1].size()
            << " negative, " << record.SweepEref[2].size() << " combined\n";
    if (o.fit)
        printTrapFit(out, record);
}
