// The KEST stages: smoothing, the signal with its two peak markers and their single traps,
// the peak walks, and the e_ref sweeps, with their files (*.KEST0, *.KEST1, *.ErefP, *.ErefN,
// *.Eref). Each stage runs as kest-batch runs it, so the numbers and files are the same.
#include "python/bindings.h"

#include "engine/io/file_header.h"
#include "engine/io/result_files.h"
#include "engine/methods/kest/eref_sweep.h"
#include "engine/methods/kest/kest_signal.h"
#include "engine/methods/kest/peaks.h"
#include "engine/methods/kest/smoothing.h"
#include "python/arrays.h"
#include "python/errors.h"
#include "python/files.h"
#include "python/long_work.h"
#include "python/measurement.h"
#include "python/schemas.h"
#include "python/value_class.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cmath>
#include <filesystem>
#include <limits>
#include <optional>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace kestpy {

namespace {

// One peak marker of a signal, filled by signal(): the grid index, time and signal value at the
// marker, the single-trap rate and density from kest::evaluatePeak, and that trap's own curve.
struct PeakValue {
    int index = 0;         // grid index of the marker
    double time = 0.0;     // s
    double value = 0.0;    // cm^-2
    double rate = 0.0;     // s^-1
    double density = 0.0;  // cm^-2
    // Computed by kest::computeTrapSignal on the curve's grid with the GIL released. writeSignal
    // hands formatKest a pointer to it, so it must stay alive while the file is formatted.
    kest::DynArray trapSignal;
};

// Result of signal(), kept for writeSignal: the signal array, always two peaks when signal() built
// it, and the Python curve object whose header, grid and source the writer reads back.
struct SignalValue {
    // Only 1 or 2 pass signal(). writeSignal uses it to pick FilenameKEST0 or FilenameKEST1 and
    // passes analysis - 1, so 1 becomes 0 and 2 becomes 1.
    int analysis = 1;
    double eref = 0.0;
    kest::DynArray signal;
    std::vector<PeakValue> peaks;
    // Holds the kest.Curve itself rather than a copy of its data, so the Signal keeps the curve
    // alive and curveOf can reach it later.
    py::object curve;
};

// Result of sweep(): three parallel arrays with one entry per accepted trial, moved out of
// kest::SweepResult, plus the swept curve for writeSweep.
struct SweepValue {
    // One of kModes. writeSweep runs modeIndex on it again, so any other string raises there.
    std::string mode;
    std::vector<double> eref, rate, density;
    // sweeps() reads this from the negative and positive results and passes the two values as the
    // limits of the combined sweep.
    double lastAccepted = 0.0;
    py::object curve;
};

}  // namespace

// Gives the Python value class its name and fields. Entries marked Show::Repr appear in its repr;
// the array fields do not.
template <>
struct Schema<PeakValue> {
    static constexpr const char *name = "Peak";
    static auto fields() {
        using P = PeakValue;
        return std::make_tuple(
            field("index", &P::index, "The grid index of the marker.", Show::Repr),
            field("time", &P::time, "The marker's time t [s].", Show::Repr),
            field("value", &P::value, "The signal at the marker [cm^-2].", Show::Repr),
            field("rate", &P::rate, "The trap's emission rate e_t = (1 - e_ref t) / t [s^-1].", Show::Repr),
            field("density", &P::density, "The trap's sheet density N_t = value / (1 - e_ref t) [cm^-2].", Show::Repr),
            field("trap_signal", &P::trapSignal,
                  "The signal that trap alone would give on the grid [cm^-2] (read-only numpy float64)."));
    }
};

// Fields of kest.Signal. The curve field returns the same kest.Curve object that was passed to
// signal().
template <>
struct Schema<SignalValue> {
    static constexpr const char *name = "Signal";
    static auto fields() {
        using S = SignalValue;
        return std::make_tuple(
            field("analysis", &S::analysis, "1 or 2: the analysis, whose file is *.KEST0 or *.KEST1.", Show::Repr),
            field("eref", &S::eref, "The reference rate e_ref [s^-1].", Show::Repr),
            field("signal", &S::signal,
                  "S(t) = e t (I(t) - I_end) exp(-e_ref t) / (q A) at each grid time [cm^-2] (read-only numpy "
                  "float64)."),
            field("peaks", &S::peaks, "The two peak markers, each evaluated as a single trap (kest.Peak).", Show::Repr),
            field("curve", &S::curve, "The kest.Curve the signal was computed on."));
    }
};

// Fields of kest.Sweep. Its __len__ is added separately in bindKestStages.
template <>
struct Schema<SweepValue> {
    static constexpr const char *name = "Sweep";
    static auto fields() {
        using S = SweepValue;
        return std::make_tuple(
            field("mode", &S::mode, "\"positive\", \"negative\" or \"combined\".", Show::Repr),
            field("eref", &S::eref, "The accepted reference rates e_ref [s^-1] (read-only numpy float64)."),
            field("rate", &S::rate, "The emission rate e_t found at each [s^-1] (read-only numpy float64)."),
            field("density", &S::density, "The trap density N_t found at each [cm^-2] (read-only numpy float64)."),
            field("last_accepted", &S::lastAccepted,
                  "The last e_ref accepted [s^-1]; the combined sweep runs between the negative and the positive "
                  "sweep's.",
                  Show::Repr),
            field("curve", &S::curve, "The kest.Curve that was swept."));
    }
};

namespace {

// The position of each mode is its number. That number goes to sweepEref and formatSweep and
// selects the file slot in writeSweep: 0 for ErefP, 1 for ErefN, 2 for Eref. Reordering this array
// changes all three.
constexpr std::array<const char *, 3> kModes{"positive", "negative", "combined"};

// The pybind11 cast throws if the object is not a PyCurve. The reference stays valid only while
// the Python object is held.
const PyCurve &curveOf(const py::object &curve) { return curve.cast<const PyCurve &>(); }

// Converts the Python measurement to the engine form and runs the spline smoothing under
// runLongWork with the progress callback. It then wraps the curve and a header built from the
// measurement's stage files.
py::object smooth(const PyMeasurement &m, double smoothness, const py::object &progress) {
    const kest::Measurement measurement = engineMeasurement(m);
    kest::InterpolatedCurve curve;
    // Any failure status raises kest.Error prefixed "smoothing: " and names the measurement's
    // source.
    check(runLongWork(progress,
                      [&](kest::Progress &p) { return kest::smoothTransient(measurement, {smoothness}, curve, &p); }),
          Failure::Value, "smoothing: ", m.source);
    PyCurve made;
    // Reads NumberOfInterpolatedData before the next line moves the curve away, so these two lines
    // must stay in this order.
    made.header = kest::headerOf(stageFiles(m), measurement, curve.NumberOfInterpolatedData);
    made.curve = std::move(curve);
    made.source = m.source;
    return py::cast(std::move(made));
}

// The signal of analysis `analysis` at e_ref with both markers on its maximum or on the grid
// indexes given, both peaks evaluated with their single-trap curves: kest-batch signal.
py::object signal(const py::object &curveObject, double eref, int analysis, std::optional<int> peak1,
                  std::optional<int> peak2) {
    // Borrowed from curveObject. Copying curveObject into out.curve keeps it alive for the Signal
    // as well.
    const PyCurve &c = curveOf(curveObject);
    // Checked before any work, so a bad analysis raises without computing the signal.
    if (analysis != 1 && analysis != 2)
        raiseArgument("analysis is 1 or 2, got " + std::to_string(analysis));
    const std::string name = "analysis " + std::to_string(analysis);
    SignalValue out;
    out.analysis = analysis;
    out.eref = eref;
    out.curve = curveObject;
    kest::Status computed;
    {
        // Only engine data is touched inside this block, so other Python threads can run
        // meanwhile. The status is checked only after the GIL is back.
        py::gil_scoped_release release;
        computed = kest::computeKestSignal(c.curve, {eref, c.header.Area}, out.signal);
    }
    check(computed, Failure::Value, name + ": ", c.source);
    const int count = c.curve.NumberOfInterpolatedData;
    // Is -1 when no signal value is positive. A peak left unset then gets index -1 and fails the
    // range check below with "peak1 -1 lies outside the grid ...".
    const int maximum = kest::indexOfSignalMaximum(out.signal.values());
    const std::array<std::optional<int>, 2> chosen{peak1, peak2};
    for (int p = 0; p < 2; ++p) {
        PeakValue peak;
        peak.index = chosen[p].value_or(maximum);
        // The index is checked against both the grid count and the signal length, so neither
        // InterpolatedTime nor the signal is read out of range. For a 4000-point grid, 4000 raises
        // while 3999 passes.
        if (peak.index < 0 || peak.index >= count || peak.index >= out.signal.length())
            raise(kest::Status::failure("peak" + std::to_string(p + 1) + " " + std::to_string(peak.index) +
                                        " lies outside the grid of " + std::to_string(count) + " points (0 to " +
                                        std::to_string(count - 1) + ")"),
                  Failure::Value, {}, c.source);
        peak.time = c.curve.InterpolatedTime[peak.index];
        peak.value = out.signal[peak.index];
        kest::PeakResult trap;
        // A failure names the analysis and the peak, for example "analysis 2, peak 1: ". Because
        // the loop stops at the first error, peak 2 is never evaluated once peak 1 fails.
        check(kest::evaluatePeak(peak.time, peak.value, eref, trap), Failure::Value,
              name + ", peak " + std::to_string(p + 1) + ": ", c.source);
        peak.rate = trap.rate;
        peak.density = trap.density;
        kest::Status traced;
        {
            // The GIL is released again for the single-trap curve, which is computed from the rate
            // and density just found.
            py::gil_scoped_release release;
            traced = kest::computeTrapSignal(c.curve, trap, eref, peak.trapSignal);
        }
        check(traced, Failure::Value, name + ", peak " + std::to_string(p + 1) + ": the single-trap curve: ", c.source);
        // Peaks are pushed in order, so peaks[0] is peak1 and peaks[1] is peak2, matching the
        // slots writeSignal fills.
        out.peaks.push_back(std::move(peak));
    }
    return py::cast(std::move(out));
}

// Maps a mode name to its position in kModes and raises an argument error for any other string.
// The match is exact and case-sensitive.
int modeIndex(const std::string &mode) {
    for (std::size_t k = 0; k < kModes.size(); ++k)
        if (mode == kModes[k])
            return static_cast<int>(k);
    raiseArgument("mode is \"positive\", \"negative\" or \"combined\", got '" + mode + "'");
}

py::object sweep(const py::object &curveObject, const std::string &mode, double lastNegative, double lastPositive,
                 const py::object &progress) {
    const PyCurve &c = curveOf(curveObject);
    // The mode is validated before the limits. A bad mode therefore raises the mode error even
    // when the limits are also out of range.
    const int index = modeIndex(mode);
    // The combined sweep steps by 1e-5 s^-1 between the two: only the range the other sweeps
    // can accept keeps it to the 200,001 trials it is made for.
    for (const double limit : {lastNegative, lastPositive})
        if (!(std::abs(limit) <= 1.0))
            raiseArgument("last_negative and last_positive are rates the sweeps accepted, from -1 to 1 s^-1, got " +
                          reprNumber(limit));
    // Filled by sweepEref with the accepted trials, the last accepted rate and, when the
    // arithmetic stopped it early, a message in stoppedBy.
    kest::SweepResult found;
    check(runLongWork(progress,
                      [&](kest::Progress &p) {
                          return kest::sweepEref(c.curve, {index, c.header.Area, lastNegative, lastPositive}, found,
                                                 &p);
                      }),
          Failure::Value, mode + " e_ref sweep: ", c.source);
    // As kest-batch does: an arithmetic failure part way is a failure, not a shorter result.
    if (!found.stoppedBy.empty())
        raise(kest::Status::failure(found.stoppedBy), Failure::Value, mode + " e_ref sweep: ", c.source);
    // The vectors are moved out of found, which is not used afterwards.
    SweepValue out;
    out.mode = mode;
    out.eref = std::move(found.eref);
    out.rate = std::move(found.emissionRate);
    out.density = std::move(found.density);
    out.lastAccepted = found.lastAccepted;
    out.curve = curveObject;
    return py::cast(std::move(out));
}

// Order matters: positive and negative run first with zero limits, then combined runs between
// their lastAccepted values. The same progress callback is passed to each of the three runs, and a
// failure in any one raises before the later ones start.
py::tuple sweeps(const py::object &curve, const py::object &progress) {
    const py::object positive = sweep(curve, "positive", 0.0, 0.0, progress);
    const py::object negative = sweep(curve, "negative", 0.0, 0.0, progress);
    // Casts back to the C++ value to read lastAccepted. The result objects themselves go into the
    // tuple unchanged.
    const py::object combined = sweep(curve, "combined", negative.cast<const SweepValue &>().lastAccepted,
                                      positive.cast<const SweepValue &>().lastAccepted, progress);
    return py::make_tuple(positive, negative, combined);
}

// Writes the signal's file through kest::formatKest, using a copy of the curve's header. In that
// copy, the slot for this analysis is set to the absolute path, so the written header names this
// file.
void writeSignal(const fs::path &file, const SignalValue &s) {
    const PyCurve &c = curveOf(s.curve);
    kest::StageFiles files = c.header;
    const std::string path = absolutePath(file.string());
    (s.analysis == 1 ? files.FilenameKEST0 : files.FilenameKEST1) = path;
    kest::KestAnalysisView view;
    view.eref = s.eref;
    // Copies at most two peaks, so a Signal with fewer peaks fills only the slots it has.
    for (std::size_t p = 0; p < 2 && p < s.peaks.size(); ++p) {
        view.timeOfPeak[p] = s.peaks[p].time;
        view.signalOfPeak[p] = s.peaks[p].value;
        view.trapDensity[p] = s.peaks[p].density;
        view.emissionRate[p] = s.peaks[p].rate;
        // The view holds pointers into s rather than copies. This is sound because formatting
        // finishes inside this call, while s is still alive.
        view.trapSignal[p] = &s.peaks[p].trapSignal;
    }
    view.signal = &s.signal;
    // Rebuilt from the header, since a Signal keeps no measurement of its own.
    const kest::Measurement measurement = headerMeasurement(c.header);
    // writeText runs the formatter into a string before writing. A formatting failure therefore
    // leaves no partial file, as the docstring promises.
    writeText(path, [&](std::string &text) {
        return kest::formatKest(files, measurement, c.curve, s.analysis - 1, view, text);
    });
}

// Like writeSignal: the mode number picks which file name in the header copy becomes this file's
// absolute path, then formatSweep writes the three arrays.
void writeSweep(const fs::path &file, const SweepValue &s) {
    const PyCurve &c = curveOf(s.curve);
    const int mode = modeIndex(s.mode);
    kest::StageFiles files = c.header;
    const std::string path = absolutePath(file.string());
    // The order follows kModes: positive, negative, combined.
    std::array<std::string *, 3> own{&files.FilenameErefP, &files.FilenameErefN, &files.FilenameEref};
    *own[static_cast<std::size_t>(mode)] = path;
    writeText(path, [&](std::string &text) {
        return kest::formatSweep(files, c.header, mode, s.eref, s.rate, s.density, text);
    });
}

// Converts any real-number sequence to a DynArray for the peak walks. The int limit exists because
// DynArray is sized and indexed by int.
kest::DynArray signalValues(py::handle values) {
    const std::vector<double> v = realValues(values, "signal");
    if (v.size() > static_cast<std::size_t>(std::numeric_limits<int>::max()))
        raiseArgument("signal: too many values");
    kest::DynArray array;
    array.resize(static_cast<int>(v.size()));
    std::copy(v.begin(), v.end(), array.values().begin());
    return array;
}

}  // namespace

// Registers the three value classes, kest.PeakTrap (the bound kest::PeakResult) and the stage
// functions on the module.
void bindKestStages(py::module_ &m) {
    bindValue<PeakValue>(m, "A peak marker of a KEST signal, evaluated as a single trap.");
    // Forwards to the stored curve's time attribute, so the Signal holds no copy of the grid
    // times.
    bindValue<SignalValue>(m, "The KEST signal of a curve at one e_ref, with its two peak markers (kest.signal).")
        .def_property_readonly(
            "time", [](py::object self) { return self.attr("curve").attr("time"); },
            "The grid times [s] of the curve (read-only numpy float64).");
    bindValue<SweepValue>(m, "The accepted trials of one e_ref sweep (kest.sweep).")
        .def("__len__", [](const SweepValue &s) { return s.eref.size(); }, "The number of accepted e_ref.");
    bindValue<kest::PeakResult>(m, "The single trap of a peak (kest.evaluate_peak).");

    m.def("smooth", &smooth, py::arg("measurement"), py::arg("smoothness") = 0.001, py::arg("progress") = py::none(),
          (std::string(R"(Smooths the measurement's analysed range into a kest.Curve, as kest-batch smooth does.

The points are fitted in log10(time) and log10(current) by the natural cubic smoothing spline
that minimises sum w_j (y_j - s(x_j))^2 + smoothness * integral s''(x)^2 dx, w_j the
reliabilities, and the spline is sampled every 0.001 decade.
smoothness: the weight of the curvature penalty (> 0; 0.001 by default).
)") + kProgressDoc +
           "\nRaises kest.Error (\"smoothing: ...\") on a smoothness that is not positive, a range outside the data, "
           "a current that is not positive, or fewer than two weighted points.")
              .c_str());
    m.def("signal", &signal, py::arg("curve"), py::arg("eref") = 0.0, py::arg("analysis") = 1,
          py::arg("peak1") = py::none(), py::arg("peak2") = py::none(),
          R"(The KEST signal of the curve at e_ref [s^-1], as kest-batch signal computes it.

S(t) = e t (I(t) - I_end) exp(-e_ref t) / (q A) in cm^-2; a trap of emission rate e_t peaks at
t = 1/(e_t + e_ref). Both peak markers stand on the signal's maximum, or on the grid indexes
peak1 and peak2, and each is evaluated as a single trap with its single-trap curve.
analysis: 1 or 2, which only decides the file kest.write_signal writes (*.KEST0 or *.KEST1).
Returns a kest.Signal. Raises kest.Error ("analysis 1: ...") when the arithmetic fails, no value
of the signal is positive, or a marker lies outside the grid.)");
    // Converts the sequence and reports the index kest.signal would use when neither peak1 nor
    // peak2 is given.
    m.def(
        "signal_maximum", [](py::handle values) { return kest::indexOfSignalMaximum(realValues(values, "signal")); },
        py::arg("signal"),
        "The index of the largest value of a signal (the first of equal maxima, only a positive value counts), "
        "-1 when no value is positive: where kest.signal puts its markers.");
    m.def(
        "next_peak",
        [](py::handle values, int index) {
            // found starts at index, so the index passed in is returned unchanged when the walk
            // does not move. A failure status from the walk raises kest.Error.
            const kest::DynArray signal = signalValues(values);
            int found = index;
            check(kest::nextPeakIndex(signal, signal.length(), index, found));
            return found;
        },
        py::arg("signal"), py::arg("index"),
        "\"Next peak\": from grid index `index`, downhill towards longer times across level stretches, then uphill "
        "while each point is higher; returns the last index visited (`index` when neither walk moved).");
    m.def(
        "previous_peak",
        [](py::handle values, int index) {
            const kest::DynArray signal = signalValues(values);
            int found = index;
            // Unlike nextPeakIndex, this walk is given no length argument.
            check(kest::previousPeakIndex(signal, index, found));
            return found;
        },
        py::arg("signal"), py::arg("index"), "\"Previous peak\": the walks of kest.next_peak towards shorter times.");
    m.def(
        "evaluate_peak",
        [](double time, double value, double eref) {
            kest::PeakResult trap;
            // A failure status raises through check. Otherwise the PeakResult is returned as a
            // kest.PeakTrap.
            check(kest::evaluatePeak(time, value, eref, trap));
            return trap;
        },
        py::arg("time"), py::arg("value"), py::arg("eref") = 0.0,
        "The single trap of a peak marked at `time` [s] with the signal `value` [cm^-2]: e_t = (1 - e_ref t) / t "
        "[s^-1] and N_t = value / (1 - e_ref t) [cm^-2], as a kest.PeakTrap.");
    m.def(
        "trap_signal",
        [](const py::object &curveObject, double rate, double density, double eref) {
            const PyCurve &c = curveOf(curveObject);
            kest::DynArray signal;
            // {rate, density} builds the PeakResult that computeTrapSignal expects. The result is
            // copied into a new numpy array owned by Python.
            check(kest::computeTrapSignal(c.curve, {rate, density}, eref, signal), Failure::Value, {}, c.source);
            return ownedArray(std::vector<double>(signal.values().begin(), signal.values().end()));
        },
        py::arg("curve"), py::arg("rate"), py::arg("density"), py::arg("eref") = 0.0,
        "The signal a single trap of emission rate `rate` [s^-1] and density `density` [cm^-2] gives on the "
        "curve's grid at e_ref [s^-1], in cm^-2.");
    // Same validation as sweep() above. The limits must lie within -1 to 1 s^-1 even when mode is
    // not "combined".
    m.def("sweep", &sweep, py::arg("curve"), py::arg("mode") = "positive", py::arg("last_negative") = 0.0,
          py::arg("last_positive") = 0.0, py::arg("progress") = py::none(),
          (std::string(R"(One e_ref sweep of the curve: for each trial e_ref, the signal's global maximum gives an
emission rate and a density whenever it lies well inside the grid.

mode: "positive" (e_ref from 10^-3.99 to 1 s^-1 by 0.01 decade), "negative" (the same values
negative) or "combined" (linearly by 1e-5 s^-1 from last_negative to last_positive, the last
rates the other two accepted). Returns a kest.Sweep.
)") + kProgressDoc +
           "\nRaises kest.Error (\"positive e_ref sweep: ...\") when the arithmetic fails at a trial, as kest-batch "
           "does.")
              .c_str());
    // Returns the tuple in the order positive, negative, combined.
    m.def("sweeps", &sweeps, py::arg("curve"), py::arg("progress") = py::none(),
          "The positive, negative and combined sweeps in turn, the combined one between the last rates the others "
          "accepted, as kest-batch sweep runs them: a tuple of three kest.Sweep. progress is called for each sweep "
          "in turn.");
    // The file kind follows signal.analysis, not the extension of path.
    m.def("write_signal", &writeSignal, py::arg("path"), py::arg("signal"),
          "Writes the signal with its peaks as *.KEST0 (analysis 1) or *.KEST1 (analysis 2), exactly as kest-batch "
          "signal writes it; the header names the curve's files and this file by its absolute path. Written whole "
          "or not at all.");
    // The file kind follows sweep.mode, not the extension of path.
    m.def("write_sweep", &writeSweep, py::arg("path"), py::arg("sweep"),
          "Writes the sweep as *.ErefP (positive), *.ErefN (negative) or *.Eref (combined), exactly as kest-batch "
          "sweep writes it. Written whole or not at all.");
}

}  // namespace kestpy
