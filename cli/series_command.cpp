// kest-batch series FILE... -o SUMMARY.csv [--arrhenius ARR.csv] [--gamma G] [--level P]
// A temperature series: every *.DIS0 file fitted to discrete traps on all cores, the traps
// matched across the temperatures of the files' headers and each fitted as an Arrhenius
// line. A file that cannot be read or fitted is named with its reason and left out; the
// others are still written, and the exit status is 1.
#include "cli/commands.h"
#include "cli/workflow.h"

#include "engine/io/file_write.h"
#include "engine/base/message_text.h"
#include "engine/base/number_format.h"
#include "engine/io/series_csv.h"
#include "engine/session/series_files.h"
#include "engine/methods/series/temperature_series.h"

#include <chrono>
#include <future>
#include <iomanip>
#include <iostream>
#include <sstream>
#include <unistd.h>

using namespace kest;

namespace {

SeriesOptions parseOptions(const std::optional<std::string> &gamma, const std::optional<std::string> &level) {
    SeriesOptions options;
    if (gamma) {
        options.prefactor = realOption("--gamma", *gamma);
        if (!(options.prefactor > 0.0))
            throw UsageError("--gamma must be positive, got '" + *gamma + "'");
    }
    if (level) {
        options.level = realOption("--level", *level);
        if (!(options.level > 0.0 && options.level < 1.0))
            throw UsageError("--level must lie between 0 and 1, got '" + *level + "'");
    }
    return options;
}

// The fits, with a line of progress on stderr when it is a terminal.
std::vector<SeriesFileResult> fitFiles(const std::vector<std::string> &inputs, const TrapFitOptions &options) {
    std::vector<SeriesFileResult> results;
    if (!::isatty(STDERR_FILENO)) {
        fitSeriesFiles(inputs, options, results);
        return results;
    }
    Progress progress;
    auto fits = std::async(std::launch::async, [&] { return fitSeriesFiles(inputs, options, results, &progress); });
    while (fits.wait_for(std::chrono::milliseconds(200)) != std::future_status::ready) {
        const long long total = progress.total;
        if (total > 0)
            std::cerr << "\rseries: " << progress.done << " of " << total << " files fitted" << std::flush;
    }
    std::cerr << "\r\033[K" << std::flush;
    fits.get();
    return results;
}

std::string fixed(double value, int decimals) {
    std::ostringstream text;
    text << std::fixed << std::setprecision(decimals) << value;
    return text.str();
}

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
        out << "  " << std::setw(6) << track.number << std::setw(14) << track.temperatures() << std::setw(28) << energy
            << std::setw(34) << crossSection << formatScientific(track.meanDensity_cm2, 3) << "\n";
    }
    for (const SeriesTrack &track : series.tracks) {
        if (!track.fitted)
            out << "  trap " << track.number << ": " << track.notFitted << "\n";
        for (const std::string &warning : track.warnings)
            out << "  trap " << track.number << ": " << warning << "\n";
    }
}

}  // namespace

int runSeriesCommand(Arguments &args) {
    const auto summary = args.value("-o");
    if (!summary)
        throw UsageError("series needs -o SUMMARY.csv");
    const auto arrhenius = args.value("--arrhenius");
    const SeriesOptions options = parseOptions(args.value("--gamma"), args.value("--level"));
    const std::vector<std::string> inputs = args.positionalsAtLeast(1);
    const std::string summaryPath = absolutePath(*summary);
    const std::string arrheniusPath = arrhenius ? absolutePath(*arrhenius) : std::string();
    if (arrhenius && arrheniusPath == summaryPath)
        throw UsageError("-o and --arrhenius name the same file");
    refuseToOverwrite(summaryPath, inputs);
    if (arrhenius)
        refuseToOverwrite(arrheniusPath, inputs);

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
    if (series.filesUsed == 0)
        throw InputError(*summary, "no file could be fitted; nothing written");

    FileSet files;
    files.add(summaryPath, seriesSummaryCsv(results, series));
    if (arrhenius)
        files.add(arrheniusPath, seriesArrheniusCsv(series));
    check(files.commit());

    std::cout << "fitted " << series.filesUsed << " of " << results.size() << " files; " << series.tracks.size()
              << (series.tracks.size() == 1 ? " trap" : " traps") << " tracked\n";
    printTracks(std::cout, series);
    for (const std::string &note : series.notes)
        std::cout << "  " << pathForMessage(note) << "\n";
    return failed > 0 ? 1 : 0;
}
