// kest-batch run INPUT [--columns T,C] [--smoothness L] [--range B:E] [--eref1 E] [--eref2 E]
//                      [--no-sweeps] [--fit] --out-dir DIR
// The whole workflow, as a user goes through it in the window, into DIR/NAME.* with NAME
// the input's file name without its extension. Everything is computed before the first
// file is written.
#include "cli/commands.h"
#include "cli/workflow.h"

#include "engine/io/file_write.h"
#include "engine/session/analysis.h"

#include <iostream>

using namespace kest;

int runRunCommand(Arguments &args) {
    const auto outDir = args.value("--out-dir");
    if (!outDir)
        throw UsageError("run needs --out-dir DIR");
    const bool fit = args.flag("--fit");
    const AnalysisOptions options = parseAnalysisOptions(args, fit);
    refuseStageFilesOverInput(options, *outDir);

    Analysis record;
    const AnalysisRun run = runAnalysis(options, record);

    // Every file of the run or none: a failure (a full disk) leaves no new file beside
    // older ones of the same names.
    FileSet files;
    addStageFiles(options, *outDir, record, files);
    commitIntoFolder(files, *outDir);

    std::cerr << run.importNotes;  // after the outputs, so that an error stays the first line on stderr
    printAnalysisRun(std::cout, options, run, record);
    std::cout << "results in " << stageBase(options, *outDir) << ".*\n";
    if (fit)
        printFitWarnings(std::cerr, record, options.input);
    return 0;
}
