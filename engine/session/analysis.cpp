/*
 * Carries out the analysis record's operations by handing its parts to a format or a method and
 * storing the outcome only when that succeeds. The parts are the stage paths, the measurement, the
 * interpolated curve and the result arrays. Each writer that takes a FileSet adds one file to the
 * set, either through addFile or through a deferred lambda, and the writers without a set run
 * those through writeAlone. validSlot checks the slot indices a and p before any per-peak array is
 * touched. Clear is the one reset, used by the measurement constructor and by importParsed.
 */
#include "engine/session/analysis.h"

#include "engine/base/errors.h"
#include "engine/io/dis0_file.h"
#include "engine/io/dis1_file.h"
#include "engine/io/file_write.h"
#include "engine/methods/kest/eref_sweep.h"
#include "engine/methods/kest/kest_signal.h"
#include "engine/methods/kest/peaks.h"
#include "engine/methods/kest/smoothing.h"

#include <utility>

namespace kest {

Analysis::Analysis(Measurement measurement) {
    Clear();
    // Clear runs first so the results start from their reset values (Smoothness 0.001, one-element
    // curves). Only then does the measurement replace the Measurement base.
    static_cast<Measurement &>(*this) = std::move(measurement);
}

void Analysis::Clear() {
    // The raw text's name stays: an import of typed text keeps the last file's name.
    const std::string original = std::move(FilenameOriginal);
    // Every stage path is emptied here; the saved original name is put back on the next line.
    static_cast<StageFiles &>(*this) = StageFiles{};
    FilenameOriginal = original;
    resetSampleInfo(*this);

    NumberOfData = 0;
    IndexOfBeginning = 0;
    IndexOfEnding = 0;

    Current.clear();
    Time.clear();
    Reliability.clear();

    // Clear sets this starting smoothing parameter even though the member's own default is 0.0.
    Smoothness = 0.001;

    // Length 1, not 0: an existing first element keeps its value.
    InterpolatedCurrent.resize(1);
    InterpolatedTime.resize(1);
    Signal[0].resize(1);
    Signal[1].resize(1);

    // Both peak slots' grid indices go back to 0; they are shared by the two analyses.
    IndexOfPeak = {0, 0};
    for (int a = 0; a < 2; ++a) {
        Eref[a] = 0.0;
        for (int p = 0; p < 2; ++p) {
            TimeOfPeak[a][p] = 0.0;
            SignalOfPeak[a][p] = 0.0;
            TrapDensity[a][p] = 0.0;
            EmissionRate[a][p] = 0.0;
            SignalOfTrap[a][p].resize(1);
        }
    }

    // There are three sweep modes (0, 1, 2), matching the ErefP, ErefN and Eref writers further
    // down.
    for (int m = 0; m < 3; ++m) {
        SweepEref[m].clear();
        SweepEmissionRate[m].clear();
        SweepDensity[m].clear();
    }
    // The fit result is dropped and the options go back to their defaults, so WriteFit and
    // WriteSpectrum fail until a new fit.
    TrapFit.reset();
    FitOptions = TrapFitOptions{};
}

namespace {

// Both indices must be 0 or 1; any other value selects no slot.
bool validSlot(int a, int p) { return a >= 0 && a <= 1 && p >= 0 && p <= 1; }

// The message counts from 1, so a = 0, p = 1 gives "there is no peak 2 of analysis 1".
Status noSlot(int a, int p) {
    return Status::failure("there is no peak " + std::to_string(p + 1) + " of analysis " + std::to_string(a + 1));
}

// Adds the text a format made to the set under the path, or names the path in its failure.
Status addFile(FileSet &files, const std::string &path, Status formatted, std::string text) {
    // On failure the text is dropped and nothing is added, so the set stays as it was.
    if (!formatted)
        return Status::failure(formatted.message, path);
    files.add(path, std::move(text));
    return Status::success();
}

}  // namespace

Status Analysis::ReadDIS0() {
    Dis0Content content;
    // The file is read from FilenameDIS0. A failure returns before any field is assigned.
    if (Status s = readDis0File(FilenameDIS0, content); !s)
        return s;
    FilenameOriginal = std::move(content.FilenameOriginal);
    // The path is replaced by the name the content carries.
    FilenameDIS0 = std::move(content.FilenameDIS0);
    static_cast<Measurement &>(*this) = std::move(content.measurement);
    return Status::success();
}

Status Analysis::ReadDIS0Text(std::string_view text) {
    Dis0Content content;
    if (Status s = parseDis0(text, content); !s)
        return Status::failure(s.message, FilenameDIS0);
    FilenameOriginal = std::move(content.FilenameOriginal);
    FilenameDIS0 = std::move(content.FilenameDIS0);
    static_cast<Measurement &>(*this) = std::move(content.measurement);
    return Status::success();
}

namespace {

// What a *.DIS1 read changes: its three paths, the sample, the counts and the curve; the
// measured points stay.
void takeDis1(Analysis &r, Dis1Content &&content) {
    HeaderRecord &h = content.header;
    r.FilenameOriginal = std::move(h.FilenameOriginal);
    r.FilenameDIS0 = std::move(h.FilenameDIS0);
    r.FilenameDIS1 = std::move(h.FilenameDIS1);
    // Only the SampleInfo part of the header is assigned into the record's SampleInfo base.
    static_cast<SampleInfo &>(r) = std::move(static_cast<SampleInfo &>(h));
    r.NumberOfData = h.NumberOfData;
    r.IndexOfBeginning = h.IndexOfBeginning;
    r.IndexOfEnding = h.IndexOfEnding;
    // The parsed curve replaces the whole InterpolatedCurve base.
    static_cast<InterpolatedCurve &>(r) = std::move(content.curve);
}

}  // namespace

Status Analysis::ReadDIS1() {
    Dis1Content content;
    if (Status s = readDis1File(FilenameDIS1, content); !s)
        return s;
    takeDis1(*this, std::move(content));
    return Status::success();
}

Status Analysis::ReadDIS1Text(std::string_view text) {
    Dis1Content content;
    if (Status s = parseDis1(text, content); !s)
        return Status::failure(s.message, FilenameDIS1);
    takeDis1(*this, std::move(content));
    return Status::success();
}

Status Analysis::WriteDIS0(FileSet &files) const {
    // Made as it is written: the file of a long record is never held whole.
    if (Status s = checkDis0(*this); !s)
        return Status::failure(s.message, FilenameDIS0);
    // The lambda holds this record, so the record must still exist when the set writes the file.
    // checkDis0 has already refused a bad record before anything was added.
    files.add(FilenameDIS0, [this](TextSink &sink) { return writeDis0(*this, *this, sink); });
    return Status::success();
}

Status Analysis::WriteDIS1(FileSet &files) const {
    std::string text;
    // The record is passed once for each of the three views the format takes.
    Status s = formatDis1(*this, *this, *this, text);
    return addFile(files, FilenameDIS1, std::move(s), std::move(text));
}

// `a` is not checked here; callers pass 0 or 1. The view holds pointers to this record's arrays,
// so it is only valid while the record lives.
KestAnalysisView Analysis::kestView(int a) const {
    KestAnalysisView view;
    view.eref = Eref[a];
    view.timeOfPeak = TimeOfPeak[a];
    view.signalOfPeak = SignalOfPeak[a];
    view.trapDensity = TrapDensity[a];
    view.emissionRate = EmissionRate[a];
    view.signal = &Signal[a];
    view.trapSignal = {&SignalOfTrap[a][0], &SignalOfTrap[a][1]};
    return view;
}

Status Analysis::WriteKEST0(FileSet &files) const {
    std::string text;
    // Analysis 0 with its own view; WriteKEST1 is the same for analysis 1.
    Status s = formatKest(*this, *this, *this, 0, kestView(0), text);
    return addFile(files, FilenameKEST0, std::move(s), std::move(text));
}

Status Analysis::WriteKEST1(FileSet &files) const {
    std::string text;
    Status s = formatKest(*this, *this, *this, 1, kestView(1), text);
    return addFile(files, FilenameKEST1, std::move(s), std::move(text));
}

namespace {

// `mode` selects one of the three sweeps together with its path: 0 for ErefP, 1 for ErefN, 2 for
// Eref.
Status writeSweep(const Analysis &r, int mode, const std::string &path, FileSet &files) {
    std::string text;
    Status s = formatSweep(r, r, mode, r.SweepEref[mode], r.SweepEmissionRate[mode], r.SweepDensity[mode], text);
    return addFile(files, path, std::move(s), std::move(text));
}

const char *const kNoFit = "there is no trap fit to save; fit the traps first";

}  // namespace

Status Analysis::WriteErefP(FileSet &files) const { return writeSweep(*this, 0, FilenameErefP, files); }
Status Analysis::WriteErefN(FileSet &files) const { return writeSweep(*this, 1, FilenameErefN, files); }
Status Analysis::WriteEref(FileSet &files) const { return writeSweep(*this, 2, FilenameEref, files); }

Status Analysis::WriteFit(FileSet &files) const {
    // Without a fit, the call fails with the file's path and adds nothing to the set.
    if (!TrapFit)
        return Status::failure(kNoFit, FilenameFit);
    std::string text;
    Status s = formatFit(*this, *this, *TrapFit, text);
    return addFile(files, FilenameFit, std::move(s), std::move(text));
}

Status Analysis::WriteSpectrum(FileSet &files) const {
    if (!TrapFit)
        return Status::failure(kNoFit, FilenameSpectrum);
    std::string text;
    // Only the spectrum part of the stored fit is formatted.
    Status s = formatSpectrum(*this, *this, TrapFit->spectrum, text);
    return addFile(files, FilenameSpectrum, std::move(s), std::move(text));
}

// Each writer without a set runs its set-based writer through writeAlone, which gives it a set of
// its own.
Status Analysis::WriteDIS0() const { return writeAlone([this](FileSet &f) { return WriteDIS0(f); }); }
Status Analysis::WriteDIS1() const { return writeAlone([this](FileSet &f) { return WriteDIS1(f); }); }
Status Analysis::WriteKEST0() const { return writeAlone([this](FileSet &f) { return WriteKEST0(f); }); }
Status Analysis::WriteKEST1() const { return writeAlone([this](FileSet &f) { return WriteKEST1(f); }); }
Status Analysis::WriteErefP() const { return writeAlone([this](FileSet &f) { return WriteErefP(f); }); }
Status Analysis::WriteErefN() const { return writeAlone([this](FileSet &f) { return WriteErefN(f); }); }
Status Analysis::WriteEref() const { return writeAlone([this](FileSet &f) { return WriteEref(f); }); }
Status Analysis::WriteFit() const { return writeAlone([this](FileSet &f) { return WriteFit(f); }); }
Status Analysis::WriteSpectrum() const { return writeAlone([this](FileSet &f) { return WriteSpectrum(f); }); }

Status Analysis::CalculateSmoothing() {
    // The record is both the input and the output; Smoothness is the only parameter passed.
    return smoothTransient(*this, {Smoothness}, *this);
}

Status Analysis::CalculateKestSignal(int a) {
    // The message counts from 1, so a = 2 gives "there is no analysis 3".
    if (a < 0 || a > 1)
        return Status::failure("there is no analysis " + std::to_string(a + 1));
    // The signal is computed from this analysis's e_ref and the measurement's Area, and it is
    // written into Signal[a].
    return computeKestSignal(*this, {Eref[a], Area}, Signal[a]);
}

Status Analysis::AnalyzePeak(int a, int p) {
    if (!validSlot(a, p))
        return noSlot(a, p);
    PeakResult trap;
    // The evaluation starts from the time and signal marked for the slot. Rate and density are
    // written only after it succeeds.
    if (Status s = evaluatePeak(TimeOfPeak[a][p], SignalOfPeak[a][p], Eref[a], trap); !s)
        return s;
    EmissionRate[a][p] = trap.rate;
    TrapDensity[a][p] = trap.density;
    return Status::success();
}

Status Analysis::CalculateTrapSignal(int a, int p) {
    if (!validSlot(a, p))
        return noSlot(a, p);
    return computeTrapSignal(*this, {EmissionRate[a][p], TrapDensity[a][p]}, Eref[a], SignalOfTrap[a][p]);
}

Status Analysis::AnalyzeEref(int mode, Progress *progress) {
    SweepResult found;
    // The last e_ref accepted in each direction is passed in, so a new sweep continues from there.
    if (Status s = sweepEref(*this, {mode, Area, LastNegativeEref, LastPositiveEref}, found, progress); !s)
        return s;
    // Results found before an arithmetic failure stay, as the sweep stops where it failed.
    SweepEref[mode].insert(SweepEref[mode].end(), found.eref.begin(), found.eref.end());
    SweepEmissionRate[mode].insert(SweepEmissionRate[mode].end(), found.emissionRate.begin(), found.emissionRate.end());
    SweepDensity[mode].insert(SweepDensity[mode].end(), found.density.begin(), found.density.end());
    // Mode 0 moves LastPositiveEref and mode 1 moves LastNegativeEref; mode 2 leaves both as they
    // are.
    if (mode == 0)
        LastPositiveEref = found.lastAccepted;
    else if (mode == 1)
        LastNegativeEref = found.lastAccepted;
    // A non-empty stop reason becomes the failure, returned after the partial results were stored.
    return found.stoppedBy.empty() ? Status::success() : Status::failure(found.stoppedBy);
}

Status Analysis::ImportColumns() { return applySignRun(*this); }

Status Analysis::ImportText(std::string_view text, int timeColumn, int currentColumn) {
    ColumnImport columns;
    // A parse failure returns before the record is touched.
    if (Status s = parseColumns(text, timeColumn, currentColumn, columns); !s)
        return s;
    return importParsed(std::move(columns), *this);
}

Status importParsed(ColumnImport columns, Analysis &record) {
    Measurement measurement;
    // The columns are converted before Clear, so a conversion failure leaves the record unchanged.
    if (Status s = measurementFromColumns(std::move(columns), measurement); !s)
        return s;
    // Clear keeps FilenameOriginal; only the Measurement base is then replaced.
    record.Clear();
    static_cast<Measurement &>(record) = std::move(measurement);
    return Status::success();
}

// Delegates to the overload that takes the signal's values.
int indexOfSignalMaximum(const Analysis &r, int a) { return indexOfSignalMaximum(r.Signal[a].values()); }

Status markPeak(Analysis &r, int a, int p, int index) {
    if (!validSlot(a, p))
        return noSlot(a, p);
    try {
        // Both reads first: an index outside the arrays then changes nothing.
        const double time = r.InterpolatedTime[index];
        const double value = r.Signal[a][index];
        r.IndexOfPeak[p] = index;
        r.TimeOfPeak[a][p] = time;
        r.SignalOfPeak[a][p] = value;
    } catch (const DynArrayOutOfRange &e) {
        return Status::failure(e.what());
    }
    return Status::success();
}

void retirePeakResults(Analysis &r, int a) {
    for (int p = 0; p < 2; ++p) {
        r.TrapDensity[a][p] = 0.0;
        r.EmissionRate[a][p] = 0.0;
        // The single-trap curves are emptied to length 0 here, whereas Clear leaves them at length
        // 1.
        r.SignalOfTrap[a][p].resize(0);
    }
}

void retireSignal(Analysis &r, int a) {
    retirePeakResults(r, a);
    r.Signal[a].resize(0);
    // Both slots' peak time and peak signal for this analysis go back to zero.
    r.TimeOfPeak[a] = {};
    r.SignalOfPeak[a] = {};
}

}  // namespace kest
