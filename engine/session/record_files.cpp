/*
 * Defines the table of the nine record file types and finds a type from the ending of a path,
 * ignoring letter case.
 */
#include "engine/session/record_files.h"

#include "engine/io/dis0_file.h"
#include "engine/io/dis1_file.h"
#include "engine/io/file_write.h"
#include "engine/io/result_files.h"

#include <algorithm>
#include <cctype>

namespace kest {

// The order must follow RecordFile, because recordFileType indexes this array by the enum's value.
// Each entry ties an extension to the StageFiles member holding its path and to the Analysis
// writer that adds it to a FileSet. Only DIS0 and DIS1 are marked as not being results.
const std::array<RecordFileType, 9> kRecordFileTypes{{
    {".DIS0", kDis0Title, "KEST measured discharge current", "application/x-kest-dis0", false,
     &StageFiles::FilenameDIS0, &Analysis::WriteDIS0},
    {".DIS1", kDis1Title, "KEST interpolated discharge current", "application/x-kest-dis1", false,
     &StageFiles::FilenameDIS1, &Analysis::WriteDIS1},
    {".KEST0", kKestTitles[0], "KEST signal result, first analysis", "application/x-kest-kest0", true,
     &StageFiles::FilenameKEST0, &Analysis::WriteKEST0},
    {".KEST1", kKestTitles[1], "KEST signal result, second analysis", "application/x-kest-kest1", true,
     &StageFiles::FilenameKEST1, &Analysis::WriteKEST1},
    {".ErefP", kSweepTitles[0], "KEST sweep result, positive e_ref", "application/x-kest-erefp", true,
     &StageFiles::FilenameErefP, &Analysis::WriteErefP},
    {".ErefN", kSweepTitles[1], "KEST sweep result, negative e_ref", "application/x-kest-erefn", true,
     &StageFiles::FilenameErefN, &Analysis::WriteErefN},
    {".Eref", kSweepTitles[2], "KEST sweep result, combined e_ref", "application/x-kest-eref", true,
     &StageFiles::FilenameEref, &Analysis::WriteEref},
    {".Fit", kFitTitle, "KEST trap fit result", "application/x-kest-fit", true, &StageFiles::FilenameFit,
     &Analysis::WriteFit},
    {".Spectrum", kSpectrumTitle, "KEST emission-rate spectrum", "application/x-kest-spectrum", true,
     &StageFiles::FilenameSpectrum, &Analysis::WriteSpectrum},
}};

namespace {

bool endsWithIgnoringCase(std::string_view text, std::string_view ending) {
    // The text must be strictly longer than the ending, so a bare ".DIS0" matches nothing.
    return text.size() > ending.size() &&
           std::equal(ending.rbegin(), ending.rend(), text.rbegin(), [](char a, char b) {
               // Characters go through unsigned char before tolower, so negative char values are
               // never passed to it.
               return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
           });
}

}  // namespace

bool isSessionFile(std::string_view path) { return endsWithIgnoringCase(path, kSessionFileType.extension); }

// The first table entry whose extension ends the path wins; null when none does.
const RecordFileType *recordFileTypeOf(std::string_view path) {
    for (const RecordFileType &type : kRecordFileTypes)
        if (endsWithIgnoringCase(path, type.extension))
            return &type;
    return nullptr;
}

}  // namespace kest
