// Sweep result files (*.ErefP, *.ErefN, *.Eref): the common header without the data
// counts, then one row per accepted e_ref with the emission rate and the density found.
#include "engine/session/analysis.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

namespace kest {

namespace {

// Which file a sweep writer makes: its title line and the header field whose string member holds
// its own path, written last among the paths.
struct SweepFile {
    const char *title;
    HeaderField own;  // the file's own path
};

Status writeSweep(const Analysis &r, int mode, const SweepFile &file, FileSet &files) {
    // The own field must hold a string member, or std::get throws std::bad_variant_access; the
    // three fields passed below all do.
    const std::string &path = r.*std::get<std::string Analysis::*>(file.own.field);
    // `mode` picks one of the three sweep results: 0 for positive e_ref, 1 for negative, 2 for the
    // plain Eref file.
    const Sequence &eref = r.SweepEref[mode];
    const Sequence &rate = r.SweepEmissionRate[mode];
    const Sequence &density = r.SweepDensity[mode];
    // The three columns are written side by side, so their lengths must match; an empty sweep
    // passes and gives a file with only its header.
    if (rate.size() != eref.size() || density.size() != eref.size())
        return Status::failure("the sweep results have columns of different lengths", path);

    std::string out;
    appendLine(out, file.title);
    appendFields(out, r, {kOriginalFileField, kDis0FileField, kDis1FileField, file.own});
    appendFields(out, r, kSampleHeaderFields);
    appendLine(out, "% e_ref [s^-1]   e_t [s^-1]   density [cm^-2] ");
    for (std::size_t k = 0; k < eref.size(); ++k) {
        out += formatData(eref[k]);
        out += "   ";
        out += formatData(rate[k]);
        out += "   ";
        out += formatData(density[k]);
        out += kLineEnd;
    }
    // The finished text is handed to `files` under the file's own path.
    files.add(path, std::move(out));
    return Status::success();
}

}  // namespace

Status Analysis::WriteErefP(FileSet &files) const {
    return writeSweep(*this, 0, {"% Result of KEST with positive e_ref", kErefPFileField}, files);
}

Status Analysis::WriteErefN(FileSet &files) const {
    return writeSweep(*this, 1, {"% Result of KEST with negative e_ref", kErefNFileField}, files);
}

Status Analysis::WriteEref(FileSet &files) const {
    return writeSweep(*this, 2, {"% Result of KEST with e_ref", kErefFileField}, files);
}

// Each overload without a set hands writeAlone a lambda that runs the set-taking overload on the
// set it is given.
Status Analysis::WriteErefP() const {
    return writeAlone([this](FileSet &files) { return WriteErefP(files); });
}

Status Analysis::WriteErefN() const {
    return writeAlone([this](FileSet &files) { return WriteErefN(files); });
}

Status Analysis::WriteEref() const {
    return writeAlone([this](FileSet &files) { return WriteEref(files); });
}

}  // namespace kest
