// kest-batch sweep IN.DIS1 -o PREFIX
#include "cli/commands.h"
#include "cli/workflow.h"

#include "engine/session/analysis.h"
#include "engine/io/file_write.h"
#include "engine/base/number_format.h"

#include <iostream>

using namespace kest;

// Checks that none of the three output paths would replace the input before the interpolation is
// loaded or swept, so a bad prefix fails at once. It then writes all three files into one FileSet
// and commits them together.
int runSweepCommand(Arguments &args) {
    const auto prefix = args.value("-o");
    if (!prefix)
        throw UsageError("sweep needs -o PREFIX");
    const std::string input = args.positionals(1).front();
    const std::string base = absolutePath(*prefix);
    for (const char *ext : {".ErefP", ".ErefN", ".Eref"})
        refuseToOverwrite(base + ext, {input});

    Analysis record;
    loadInterpolation(input, record);
    runSweeps(record, input);
    record.FilenameErefP = base + ".ErefP";
    record.FilenameErefN = base + ".ErefN";
    record.FilenameEref = base + ".Eref";
    FileSet files;
    check(record.WriteErefP(files));
    check(record.WriteErefN(files));
    check(record.WriteEref(files));
    check(files.commit());
    // SweepEref[0], [1] and [2] hold the positive, negative and combined accepted values, in the
    // order runSweeps fills them.
    std::cout << "accepted e_ref values: " << record.SweepEref[0].size() << " positive, " << record.SweepEref[1].size()
              << " negative, " << record.SweepEref[2].size() << " combined (" << formatGeneral(record.LastNegativeEref)
              << " to " << formatGeneral(record.LastPositiveEref) << " s^-1)\n";
    return 0;
}
