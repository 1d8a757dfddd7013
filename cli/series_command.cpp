// kest-batch series FILE... -o SUMMARY.csv [--arrhenius ARR.csv] [--gamma G] [--level P]
//                           [--report REPORT.pdf|.html] [--plot ARRHENIUS.png|.svg|.pdf]
// A temperature series: every *.DIS0 file fitted to discrete traps on all cores, the traps
// matched across the temperatures of the files' headers and each fitted as an Arrhenius
// line. A file that cannot be read or fitted is named with its reason and left out; the
// others are still written, and the exit status is 1.
#include "cli/commands.h"
#include "cli/report_output.h"
#include "cli/workflow.h"

#include "engine/io/file_write.h"
#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "engine/io/series_csv.h"
#include "engine/session/series_files.h"
#include "engine/methods/series/temperature_series.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <future>
#include <iomanip>
#include <iostream>
#include <map>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

using namespace kest;

// Options not given keep their defaults. The level test is written as !(inside), so NaN is refused
// along with 0, 1 and anything outside (0, 1); 0.95 passes.
SeriesOptions parseSeriesOptions(const std::optional<std::string> &gamma, const std::optional<std::string> &level) {
    SeriesOptions options;
    if (gamma) {
        options.prefactor = realOption("--gamma", *gamma);
        if (Status s = checkPrefactor(options.prefactor); !s)
            throw UsageError("--gamma: " + s.message);
    }
    if (level) {
        options.level = realOption("--level", *level);
        if (!(options.level > 0.0 && options.level < 1.0))
            throw UsageError("--level must lie between 0 and 1, got '" + *level + "'");
    }
    return options;
}

namespace {

// The inputs with each file once, in the order first given; a file given again, by the same
// path or another one (a link), gets a note on stderr. A path that names no file is kept
// once per spelling, for the fit to name it.
std::vector<std::string> distinctFiles(const std::vector<std::string> &inputs) {
    std::vector<std::string> distinct;
    std::vector<std::size_t> times;
    // A missing file's key gets a leading "/", keeping it apart from device:inode keys, which
    // start with a digit.
    std::map<std::string, std::size_t> seen;  // the file's device and inode, or the absolute path
    for (const std::string &input : inputs) {
        struct stat info {};
        const std::string key = ::stat(input.c_str(), &info) == 0
                                    ? std::to_string(info.st_dev) + ":" + std::to_string(info.st_ino)
                                    : "/" + absolutePath(input);
        // try_emplace keeps the index of the first occurrence. For inputs a, b and a link to a,
        // distinct is {a, b} and times is {2, 1}.
        const auto [place, added] = seen.try_emplace(key, distinct.size());
        if (added) {
            distinct.push_back(input);
            times.push_back(1);
        } else {
            ++times[place->second];
        }
    }
    // The notes come after the loop, so a file gets one note with its total count.
    for (std::size_t i = 0; i < distinct.size(); ++i)
        if (times[i] > 1)
            std::cerr << "kest-batch: " << pathForMessage(distinct[i]) << ": note: the same file given " << times[i]
                      << " times; counted once\n";
    return distinct;
}

// The fits, with a line of progress on stderr when it is a terminal.
std::vector<SeriesFileResult> fitFiles(const std::vector<std::string> &inputs, const TrapFitOptions &options) {
    std::vector<SeriesFileResult> results;
    Progress &progress = interruptProgress();
    // Without a terminal the fit runs on this thread with no progress line, but a cancel request
    // is still turned into Interrupted.
    if (!::isatty(STDERR_FILENO)) {
        fitSeriesFiles(inputs, options, results, &progress);
        if (progress.cancelRequested)
            throw Interrupted();
        return results;
    }
    // The fit runs on its own thread while this one polls every 200 ms and rewrites a single
    // progress line.
    auto fits = std::async(std::launch::async, [&] { return fitSeriesFiles(inputs, options, results, &progress); });
    while (fits.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        const long long total = progress.total;
        // Nothing is printed until the fit has set a total.
        if (total > 0)
            std::cerr << "\rseries: " << progress.done << " of " << total << " files fitted" << std::flush;
    }
    // A carriage return and erase-line clear the progress text, so later output starts on a clean
    // line.
    std::cerr << "\r\033[K" << std::flush;
    // get() rethrows any exception raised inside the fit thread.
    fits.get();
    // A cancel leaves results partial, so they are thrown away as Interrupted and never written.
    if (progress.cancelRequested)
        throw Interrupted();
    return results;
}

// For example, fixed(0.41237, 4) gives "0.4124".
std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

}  // namespace

void printSeriesWarnings(std::ostream &err, const TemperatureSeries &series) {
    for (const std::string &warning : series.warnings)
        err << "kest-batch: warning: " << warning << "\n";
}

// Prints a header with level and gamma, then one table row per track, with "-" for an unfitted
// track or a non-finite mean density.
void printTracks(std::ostream &out, const TemperatureSeries &series) {
    out << "level " << formatGeneral(series.options.level) << ", gamma " << formatGeneral(series.options.prefactor)
        << " cm^-2 s^-1 K^-2\n";
    out << std::left << "  " << std::setw(6) << "trap" << std::setw(14) << "temperatures" << std::setw(28) << "E_a [eV]"
        << std::setw(34) << "sigma [cm^2]"
        << "mean N_t [cm^-2]\n";
    for (const SeriesTrack &track : series.tracks) {
        const ArrheniusFit &a = track.arrhenius;
        const std::string energy = track.fitted
                                       ? fixed(a.activationEnergy_eV, 4) + " (" + fixed(a.activationEnergyLow_eV, 4) +
                                             " to " + fixed(a.activationEnergyHigh_eV, 4) + ")"
                                       : "-";
        const std::string crossSection = track.fitted ? formatScientific(a.crossSection_cm2, 2) + " (" +
                                                            formatScientific(a.crossSectionLow_cm2, 2) + " to " +
                                                            formatScientific(a.crossSectionHigh_cm2, 2) + ")"
                                                      : "-";
        // A blank after each wide column, however long an interval grows.
        out << "  " << std::setw(6) << track.number << std::setw(14) << track.temperatures() << std::setw(27) << energy
            << ' ' << std::setw(33) << crossSection << ' ' << (std::isfinite(track.meanDensity_cm2) ? formatScientific(track.meanDensity_cm2, 3) : std::string("-"))
            << "\n";
    }
    // Reasons, warnings and flags follow the table in a second loop so that the columns stay
    // aligned.
    for (const SeriesTrack &track : series.tracks) {
        if (!track.fitted)
            out << "  trap " << track.number << ": " << track.notFitted << "\n";
        for (const std::string &warning : track.warnings)
            out << "  trap " << track.number << ": " << warning << "\n";
        if (!track.flags.empty())
            out << "  trap " << track.number << ": flags: " << track.flagText() << "\n";
    }
}


// Every output name is checked, deduplicated and refused if it would overwrite before any fit
// starts. All files are staged and committed together only when at least one input was fitted.
int runSeriesCommand(Arguments &args) {
    const auto summary = args.value("-o");
    if (!summary)
        throw UsageError("series needs -o SUMMARY.csv");
    const auto arrhenius = args.value("--arrhenius");
    const auto report = args.value("--report");
    const auto plot = args.value("--plot");
    const SeriesOptions options = parseSeriesOptions(args.value("--gamma"), args.value("--level"));
    const std::vector<std::string> given = args.positionalsAtLeast(1);
    if (report)
        checkReportName("--report", *report);
    if (plot)
        checkPlotName("--plot", *plot);
    const std::string summaryPath = absolutePath(*summary);
    std::vector<std::string> outputs = {summaryPath};
    // Each extra output is compared by absolute path with the summary and with those before it.
    for (const auto &[option, path] : {std::pair{"--arrhenius", arrhenius}, std::pair{"--report", report}, std::pair{"--plot", plot}})
        if (path) {
            if (std::find(outputs.begin(), outputs.end(), absolutePath(*path)) != outputs.end())
                throw UsageError(std::string(option) + " names the same file as another output");
            outputs.push_back(absolutePath(*path));
        }
    for (const std::string &path : outputs)
        refuseToOverwrite(path, given);
    checkTargets(outputs);
    // Inputs are deduplicated after the output checks, so refuseToOverwrite sees every given path.
    const std::vector<std::string> inputs = distinctFiles(given);

    TrapFitOptions fitOptions;
    fitOptions.level = options.level;
    const std::vector<SeriesFileResult> results = fitFiles(inputs, fitOptions);
    int failed = 0;
    for (const SeriesFileResult &result : results)
        if (!result.status) {
            ++failed;
            std::cerr << "kest-batch: " << pathForMessage(result.file) << ": " << pathForMessage(result.status.message)
                      << "\n";
        }

    TemperatureSeries series;
    check(analyseSeries(results, options, series));
    // With every file failed nothing is staged, so no output is written at all.
    if (series.filesUsed == 0)
        throw InputError(*summary, "no file could be fitted; nothing written");
    printSeriesWarnings(std::cerr, series);

    FileSet files;
    files.add(summaryPath, seriesSummaryCsv(results, series));
    if (arrhenius)
        files.add(absolutePath(*arrhenius), seriesArrheniusCsv(series));
    if (report)
        files.add(absolutePath(*report), seriesReportBytes(results, series, *report));
    if (plot)
        files.add(absolutePath(*plot), arrheniusPlotBytes(series, *plot));
    check(files.commit());

    std::cout << "fitted " << series.filesUsed << " of " << results.size() << " files; " << series.tracks.size()
              << (series.tracks.size() == 1 ? " trap" : " traps") << " tracked\n";
    printTracks(std::cout, series);
    for (const std::string &note : series.notes)
        std::cout << "  " << pathForMessage(note) << "\n";
    // Failed inputs are named on stderr and left out; their count only sets the exit status.
    return failed > 0 ? 1 : 0;
}
