// kest-batch report INPUT [--columns T,C] [--smoothness L] [--range B:E] [--eref1 E] [--eref2 E]
//                         [--no-sweeps] [--no-fit] [--traps auto|K] [--level P]
//                         -o REPORT.pdf|.html [--out-dir DIR]
// The analysis of run, with the trap fit unless --no-fit, written as one report; the stage
// files only when --out-dir asks for them. Nothing is written unless everything is.
#include "cli/commands.h"
#include "cli/report_output.h"
#include "cli/workflow.h"

#include "engine/io/file_write.h"
#include "engine/session/analysis.h"

#include <iostream>

using namespace kest;

int runReportCommand(Arguments &args) {
    const auto output = args.value("-o");
    if (!output)
        throw UsageError("report needs -o REPORT.pdf or -o REPORT.html");
    checkReportName("-o", *output);
    const auto outDir = args.value("--out-dir");
    const bool fit = !args.flag("--no-fit");
    const auto traps = args.value("--traps");
    const auto level = args.value("--level");
    AnalysisOptions options = parseAnalysisOptions(args, fit);
    options.fitOptions = parseFitOptions(traps, level);
    refuseToOverwrite(*output, {options.input});
    // A report's ending (.pdf, .html) is no stage file's, so the two never name one file.
    if (outDir)
        refuseStageFilesOverInput(options, *outDir);

    Analysis record;
    const AnalysisRun run = runAnalysis(options, record);

    FileSet files;
    if (outDir)
        addStageFiles(options, *outDir, record, files);
    const std::string reportPath = absolutePath(*output);
    files.add(reportPath, analysisReportBytes(record, absolutePath(options.input), reportPath));
    commitIntoFolder(files, outDir);

    std::cerr << run.importNotes;
    printAnalysisRun(std::cout, options, run, record);
    std::cout << "report in " << reportPath << "\n";
    if (outDir)
        std::cout << "results in " << stageBase(options, *outDir) << ".*\n";
    if (fit)
        printFitWarnings(std::cerr, record, options.input);
    return 0;
}
