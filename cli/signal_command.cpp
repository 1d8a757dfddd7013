// kest-batch signal IN.DIS1 --eref E [--analysis 1|2] [--peak1 I] [--peak2 I] -o OUT
#include "cli/commands.h"
#include "cli/workflow.h"

#include "engine/session/analysis.h"

#include <iostream>

using namespace kest;

// Loads an interpolation, runs analysis 1 or 2 at the reference energy, and writes KEST0 for
// analysis 1 or KEST1 for analysis 2.
int runSignalCommand(Arguments &args) {
    const auto output = args.value("-o");
    if (!output)
        throw UsageError("signal needs -o OUT");
    const auto erefText = args.value("--eref");
    if (!erefText)
        throw UsageError("signal needs --eref E");
    const auto analysisText = args.value("--analysis");
    const auto peak1Text = args.value("--peak1");
    const auto peak2Text = args.value("--peak2");
    const std::string input = args.positionals(1).front();
    const double eref = realOption("--eref", *erefText);
    // Analysis 1 is the default when --analysis is absent.
    const int analysis = analysisText ? integerOption("--analysis", *analysisText) : 1;
    if (analysis != 1 && analysis != 2)
        throw UsageError("--analysis is 1 or 2");
    // An absent peak index stays nullopt and is passed to calculateAnalysis as not given.
    const std::optional<int> peak1 = peak1Text ? std::optional(integerOption("--peak1", *peak1Text)) : std::nullopt;
    const std::optional<int> peak2 = peak2Text ? std::optional(integerOption("--peak2", *peak2Text)) : std::nullopt;
    refuseToOverwrite(*output, {input});

    Analysis record;
    loadInterpolation(input, record);
    // The user's 1 or 2 becomes 0 or 1, which selects both the analysis and the file kind below.
    const int a = analysis - 1;
    const std::array<int, 2> peaks = calculateAnalysis(record, a, eref, peak1, peak2, input);
    if (a == 0) {
        record.FilenameKEST0 = absolutePath(*output);
        // Written directly, without a FileSet; check turns a failed write into an error.
        check(record.WriteKEST0());
    } else {
        record.FilenameKEST1 = absolutePath(*output);
        check(record.WriteKEST1());
    }
    printAnalysis(std::cout, record, a, peaks);
    return 0;
}
