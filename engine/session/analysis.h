// The analysis record: everything the program knows about the one measurement being
// analysed, from the file names of every stage through the measured transient and the
// interpolated curve to the signals, peak results and e_ref sweeps. It is those values side
// by side (the stage paths, the measurement, the curve, and the results below), and its
// operations are short delegations to the methods (engine/methods) and the formats
// (engine/io), which take and give values. A record is a plain value owned by whoever
// analyses a measurement (the application, each batch command, each file of a series) and
// handed on by reference; nothing in the program is shared between records.
#pragma once

#include "engine/base/dyn_array.h"
#include "engine/model/interpolated_curve.h"
#include "engine/model/measurement.h"
#include "engine/model/stage_files.h"
#include "engine/base/progress.h"
#include "engine/base/status.h"
#include "engine/io/column_import.h"
#include "engine/io/result_files.h"
#include "engine/methods/fit/trap_fit.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace kest {

class FileSet;


class Analysis : public StageFiles, public Measurement, public InterpolatedCurve {
public:
    Analysis() = default;
    // A cleared record holding the measurement (a generated one, say).
    Analysis(Measurement measurement);

    std::string Version;

    double Smoothness = 0.0;

    std::array<DynArray, 2> Signal;                               // [a], cm^-2
    std::array<double, 2> Eref{};                                 // [a], s^-1
    std::array<std::array<double, 2>, 2> TimeOfPeak{};            // [a][p], s
    std::array<std::array<double, 2>, 2> SignalOfPeak{};          // [a][p], cm^-2
    std::array<std::array<double, 2>, 2> TrapDensity{};           // [a][p], cm^-2
    std::array<std::array<double, 2>, 2> EmissionRate{};          // [a][p], s^-1
    std::array<std::int32_t, 2> IndexOfPeak{};                    // [p], shared by both analyses
    std::array<std::array<DynArray, 2>, 2> SignalOfTrap;          // [a][p], cm^-2

    std::array<Sequence, 3> SweepEref;          // [m], s^-1
    std::array<Sequence, 3> SweepEmissionRate;  // [m], s^-1
    std::array<Sequence, 3> SweepDensity;       // [m], cm^-2
    double LastPositiveEref = 0.0;
    double LastNegativeEref = 0.0;

    // The last trap fit of the analysed range (FitTraps), with its rate spectrum; none
    // before the first fit. Like the other results it stays until the next fit replaces it.
    std::optional<TrapFitResult> TrapFit;
    // The options TrapFit was fitted with.
    TrapFitOptions FitOptions;

    // Resets the record for a new measurement (the trap fit included). Leaves Version, NumberOfInterpolatedData,
    // CurrentAtEnd, LastPositiveEref and LastNegativeEref as they are.
    void Clear();

    // Files. Each takes its path from the file-name field of its format. A read either
    // succeeds whole or leaves the record (and FilenameOriginal) untouched. A write goes
    // through the engine's one writer (engine/io/file_write.h), which a failure leaves
    // untouched; given a FileSet, a writer only adds its file to it, so that a command
    // puts all its files in place or none (FileSet::commit).
    Status ReadDIS0();
    Status WriteDIS0() const;
    Status WriteDIS0(FileSet &files) const;
    Status ReadDIS1();
    // The same readers on text already in memory (0x1A not yet cut off); the path in
    // FilenameDIS0/FilenameDIS1 only names the source in messages.
    Status ReadDIS0Text(std::string_view text);
    Status ReadDIS1Text(std::string_view text);
    Status WriteDIS1() const;
    Status WriteDIS1(FileSet &files) const;
    Status WriteKEST0() const;
    Status WriteKEST0(FileSet &files) const;
    Status WriteKEST1() const;
    Status WriteKEST1(FileSet &files) const;
    Status WriteErefP() const;
    Status WriteErefP(FileSet &files) const;
    Status WriteErefN() const;
    Status WriteErefN(FileSet &files) const;
    Status WriteEref() const;
    Status WriteEref(FileSet &files) const;
    // The trap fit (*.Fit) and its rate spectrum (*.Spectrum); both fail without a fit.
    Status WriteFit() const;
    Status WriteFit(FileSet &files) const;
    Status WriteSpectrum() const;
    Status WriteSpectrum(FileSet &files) const;

    // Numerics. A failure changes none of the results the operation would have written:
    // a refused smoothing keeps the previous curve, NumberOfInterpolatedData and
    // CurrentAtEnd; a failed signal keeps the previous Signal[a]; a failed peak evaluation
    // keeps both EmissionRate[a][p] and TrapDensity[a][p].
    Status CalculateSmoothing();
    // Fails with the arithmetic's message, or when the signal has no positive value.
    Status CalculateKestSignal(int a);
    Status AnalyzePeak(int a, int p);
    // Fails, changing nothing, when the grid is shorter than its count or the curve leaves
    // the double range.
    Status CalculateTrapSignal(int a, int p);
    Status AnalyzeEref(int mode, Progress *progress = nullptr);
    // Fits the measured points of the analysed range, each weighted by its reliability, by
    // the one start policy of engine/session/record_fit.h, and keeps the result in TrapFit.
    // A failure or a cancel leaves TrapFit as it was.
    Status FitTraps(const TrapFitOptions &options, Progress *progress = nullptr);

    // Column import: NumberOfData is the leading run of currents with the sign of the
    // first, made positive; every weight 1; the range is the whole run. Fails, after
    // storing the run, when it holds fewer than two points.
    Status ImportColumns();
    // Clears the record and fills it from column text, as the import window's "OK" does.
    // Columns are 1..9, 0 for none. Fails, changing nothing, without a time column or
    // with fewer than two usable points.
    Status ImportText(std::string_view text, int timeColumn, int currentColumn);

    // The values the KEST file of analysis a shows.
    KestAnalysisView kestView(int a) const;
};

// The grid index of the largest value of Signal[a]: the first of equal maxima, and only a
// positive value counts. -1 when the signal has no positive value.
int indexOfSignalMaximum(const Analysis &record, int a);

// Puts the marker of peak slot p on grid index `index`: IndexOfPeak[p] (shared by both
// analyses), TimeOfPeak[a][p], SignalOfPeak[a][p]. An index outside InterpolatedTime or
// Signal[a] fails with the range error's message and changes nothing.
Status markPeak(Analysis &record, int a, int p, int index);

// The peak results of analysis a no longer belong to its signal (a new signal was
// calculated): the density, rate and single-trap curve of both slots are emptied, so that a
// file saved next holds none of them.
void retirePeakResults(Analysis &record, int a);
// The signal of analysis a no longer belongs to its e_ref or to the curve: the signal, its
// peak marks and its peak results are emptied until the signal is calculated again. Eref[a]
// and the shared IndexOfPeak stay.
void retireSignal(Analysis &record, int a);

// Fills the record from a successful parseColumns as Analysis::ImportText does: cleared,
// then the measurement of the columns. Changes nothing on failure.
Status importParsed(ColumnImport columns, Analysis &record);

inline constexpr const char *kVersionText = "Version 1.00 (2007/1/23)";

}  // namespace kest
