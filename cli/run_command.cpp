// kest-batch run INPUT [--columns T,C] [--smoothness L] [--range B:E] [--eref1 E] [--eref2 E]
//                      [--no-sweeps] [--fit [--model M] [--power-law P] [--leakage L]] --out-dir DIR
// The whole workflow, as a user goes through it in the window, into DIR/NAME.* with NAME
// the input's file name without its extension. Everything is computed before the first
// file is written.
#include "cli/commands.h"
#include "cli/workflow.h"

#include "engine/session/analysis.h"
#include "engine/session/record_files.h"
#include "engine/io/file_write.h"

#include <filesystem>
#include <iostream>

using namespace kest;

namespace fs = std::filesystem;

namespace {

// The input's file name without its extension; a name of dots alone ("..", "...") keeps
// them all, so that no output name can climb out of the output folder.
std::string outputStem(const std::string &input) {
    const std::string file = fs::path(input).filename().string();
    const std::size_t dot = file.rfind('.');
    const std::string stem = dot == std::string::npos || dot == 0 ? file : file.substr(0, dot);
    return stem.find_first_not_of('.') == std::string::npos ? file : stem;
}

}  // namespace

int runRunCommand(Arguments &args) {
    const auto outDir = args.value("--out-dir");
    if (!outDir)
        throw UsageError("run needs --out-dir DIR");
    const auto columnsText = args.value("--columns");
    const auto smoothness = args.value("--smoothness");
    const auto range = args.value("--range");
    const auto eref1Text = args.value("--eref1");
    const auto eref2Text = args.value("--eref2");
    const bool sweeps = !args.flag("--no-sweeps");
    const bool fit = args.flag("--fit");
    TrapFitOptions fitOptions;
    if (parseModelOptions(args, fitOptions) && !fit)
        throw UsageError("--model, --power-law and --leakage choose the model of --fit");
    const std::string input = args.positionals(1).front();
    const std::optional<std::pair<int, int>> columns =
        columnsText ? std::optional(parseColumns(*columnsText)) : std::nullopt;
    const double lambda = smoothness ? realOption("--smoothness", *smoothness) : 0.0;
    const std::optional<RangeOption> chosen = range ? std::optional(parseRange(*range)) : std::nullopt;
    const double eref1 = eref1Text ? realOption("--eref1", *eref1Text) : 0.0;
    const bool second = eref2Text.has_value();
    const double eref2 = second ? realOption("--eref2", *eref2Text) : 0.0;

    const std::string name = outputStem(input);
    if (name.empty())
        throw UsageError("run needs an input file, got '" + input + "'");
    // The outputs are files inside DIR, whatever the input is called.
    const std::string base = (fs::path(absolutePath(*outDir)) / name).string();
    std::vector<RecordFile> written = {RecordFile::Dis0, RecordFile::Dis1, RecordFile::Kest0};
    if (second)
        written.push_back(RecordFile::Kest1);
    if (sweeps)
        written.insert(written.end(), {RecordFile::ErefP, RecordFile::ErefN, RecordFile::Eref});
    if (fit)
        written.push_back(RecordFile::Fit);
    const auto pathOf = [&](RecordFile file) { return base + std::string(recordFileType(file).extension); };
    for (const RecordFile file : written)
        refuseToOverwrite(pathOf(file), {input});

    Analysis record;
    std::string importNotes;
    if (columns)
        importNotes = importMeasurement(input, *columns, record);
    else
        loadMeasurement(input, record);
    if (chosen)
        applyRange(*chosen, record, input);
    if (smoothness)
        record.Smoothness = lambda;
    smooth(record, input);
    std::array<std::array<int, 2>, 2> peaks{};
    peaks[0] = calculateAnalysis(record, 0, eref1, std::nullopt, std::nullopt, input);
    if (second)
        peaks[1] = calculateAnalysis(record, 1, eref2, std::nullopt, std::nullopt, input);
    // Before the sweeps, which take longest: a record the fit refuses fails early.
    if (fit)
        fitMeasurement(record, fitOptions, input);
    if (sweeps)
        runSweeps(record, input);

    // Every file of the run or none: a failure (a full disk) leaves no new file beside
    // older ones of the same names. Each file names the others of the run in its header, so
    // all paths are set before the first is written.
    for (const RecordFile file : written)
        record.*recordFileType(file).path = pathOf(file);
    FileSet files;
    for (const RecordFile file : written)
        check((record.*recordFileType(file).write)(files));
    std::error_code ec;
    const bool folderIsNew = !fs::exists(*outDir, ec);
    fs::create_directories(*outDir, ec);
    if (ec)
        throw InputError(*outDir, "cannot create the folder: " + ec.message());
    if (Status committed = files.commit(); !committed) {
        if (folderIsNew)
            fs::remove(*outDir, ec);  // only when empty
        check(committed);
    }

    std::cerr << importNotes;  // after the outputs, so that an error stays the first line on stderr
    std::cout << "smoothed " << input << " into " << record.NumberOfInterpolatedData << " grid points\n";
    printAnalysis(std::cout, record, 0, peaks[0]);
    if (second)
        printAnalysis(std::cout, record, 1, peaks[1]);
    if (sweeps)
        std::cout << "accepted e_ref values: " << record.SweepEref[0].size() << " positive, "
                  << record.SweepEref[1].size() << " negative, " << record.SweepEref[2].size() << " combined\n";
    if (fit)
        printTrapFit(std::cout, record);
    std::cout << "results in " << base << ".*\n";
    if (fit)
        printFitWarnings(std::cerr, record, input);
    return 0;
}
