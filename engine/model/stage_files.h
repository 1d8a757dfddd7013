// The paths of every stage of one analysis. Each file names in its header the files it was
// made from, so the paths travel with the record.
#pragma once

#include <string>

namespace kest {

struct StageFiles {
    // The raw measurement text the data came from: set when a file is opened for import,
    // taken from the "% Original file: " line by the readers, and printed by every writer.
    std::string FilenameOriginal;
    std::string FilenameDIS0;
    std::string FilenameDIS1;
    std::string FilenameKEST0;
    std::string FilenameKEST1;
    std::string FilenameErefP;
    std::string FilenameErefN;
    std::string FilenameEref;
    std::string FilenameFit;
    std::string FilenameSpectrum;
};

}  // namespace kest
