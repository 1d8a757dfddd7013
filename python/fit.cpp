// The trap fit and the rate spectrum, of a measurement (its analysed range, as every fit of a
// record runs) or of arrays, with their results and files (*.Fit, *.Spectrum). The keyword
// options of both are tables below: a new option of the engine is one row.
#include "python/bindings.h"

#include "engine/io/file_write.h"
#include "engine/io/result_files.h"
#include "engine/methods/fit/rate_distribution.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/session/analysis.h"
#include "engine/session/record_fit.h"
#include "python/arrays.h"
#include "python/errors.h"
#include "python/files.h"
#include "python/long_work.h"
#include "python/measurement.h"
#include "python/schemas.h"
#include "python/value_class.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <span>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace kestpy {

namespace {

std::string typeName(py::handle value) { return py::str(py::type::handle_of(value).attr("__name__")); }

// Accepts whatever pybind11's double conversion accepts; anything else becomes a kest.Error naming
// the option and the given type instead of a bare cast error.
double number(py::handle value, const std::string &name) {
    try {
        return value.cast<double>();
    } catch (const py::cast_error &) {
        raiseArgument(name + " is a number, got " + typeName(value));
    }
}

int wholeNumber(py::handle value, const std::string &name) {
    // Python's bool is a subclass of int, so True would otherwise pass as 1.
    if (!py::isinstance<py::int_>(value) || py::isinstance<py::bool_>(value))
        raiseArgument(name + " is a whole number, got " + std::string(py::repr(value)));
    try {
        // Integers beyond the range of int make the cast throw, reported as out of range (2**40,
        // say).
        return value.cast<int>();
    } catch (const py::cast_error &) {
        raiseArgument(name + " is out of range: " + std::string(py::repr(value)));
    }
}

// None (estimated from the record) or a positive number, as the engine's 0 or value.
double relativeNoise(py::handle value) {
    // 0 is the engine's value for "estimate from the record".
    if (value.is_none())
        return 0.0;
    const double x = number(value, "relative_noise");
    // Written as a negation so that NaN, for which every comparison is false, is refused along
    // with 0, negatives and infinities.
    if (!(std::isfinite(x) && x > 0.0))
        raiseArgument("relative_noise is a positive number, or None to estimate it, got " + reprNumber(x));
    return x;
}

// None (estimated) or a number of at least 0, as the engine's -1 or value.
double noiseFloor(py::handle value) {
    // -1 rather than 0 stands for "estimate" here, because 0 is itself a valid floor.
    if (value.is_none())
        return -1.0;
    const double x = number(value, "noise_floor_A");
    if (!(std::isfinite(x) && x >= 0.0))
        raiseArgument("noise_floor_A is a current of at least 0 A, or None to estimate it, got " + reprNumber(x));
    return x;
}

// One of a few words, as kest-batch's option of the same name takes them.
std::string word(py::handle value, const char *name, const char *choices) {
    // Only the type is checked; each caller compares the word with its own choices.
    if (!py::isinstance<py::str>(value))
        raiseArgument(std::string(name) + " is one of " + choices + ", got " + std::string(py::repr(value)));
    return value.cast<std::string>();
}

kest::TrapModelChoice modelChoice(py::handle value) {
    const std::string w = word(value, "model", "'auto', 'discrete', 'broadened'");
    if (w == "auto")
        return kest::TrapModelChoice::Auto;
    if (w == "discrete")
        return kest::TrapModelChoice::Discrete;
    if (w == "broadened")
        return kest::TrapModelChoice::Broadened;
    raiseArgument("model is one of 'auto', 'discrete', 'broadened', got '" + w + "'");
}

kest::PowerLawChoice powerLawChoice(py::handle value) {
    const std::string w = word(value, "power_law", "'auto', 'on', 'off'");
    if (w == "auto")
        return kest::PowerLawChoice::Auto;
    if (w == "on")
        return kest::PowerLawChoice::On;
    if (w == "off")
        return kest::PowerLawChoice::Off;
    raiseArgument("power_law is one of 'auto', 'on', 'off', got '" + w + "'");
}

// "free" (None too) or a current held fixed, 0 or more [A].
kest::LeakageChoice leakageChoice(py::handle value) {
    kest::LeakageChoice choice;
    // Any other string goes on to number() and is refused there as "leakage_A is a number, got
    // str".
    if (value.is_none() || (py::isinstance<py::str>(value) && value.cast<std::string>() == "free"))
        return choice;
    // Reached only for a value that is neither None nor "free".
    choice.fixed = true;
    choice.current_A = number(value, "leakage_A");
    if (!(std::isfinite(choice.current_A) && choice.current_A >= 0.0))
        raiseArgument("leakage_A is 'free' or a current of at least 0 A, got " + reprNumber(choice.current_A));
    return choice;
}

// None or 'gcv' (generalised cross-validation), 'lcurve' (the L-curve's corner), or a
// penalty weight of at least 0, as kest-batch's --lambda.
void penalty(kest::RateSpectrumOptions &o, py::handle value) {
    if (value.is_none() || py::isinstance<py::str>(value)) {
        // None counts as "gcv".
        const std::string w = value.is_none() ? std::string("gcv") : value.cast<std::string>();
        if (w == "gcv")
            o.choice = kest::LambdaChoice::Gcv;
        else if (w == "lcurve")
            o.choice = kest::LambdaChoice::LCurve;
        else
            raiseArgument("penalty is 'gcv', 'lcurve', a weight of at least 0, or None, got '" + w + "'");
        // When a rule picks the weight, lambda is set to 0.
        o.lambda = 0.0;
        return;
    }
    // A number is the weight itself and must be finite and at least 0.
    o.lambda = number(value, "penalty");
    if (!(std::isfinite(o.lambda) && o.lambda >= 0.0))
        raiseArgument("penalty is 'gcv', 'lcurve', a weight of at least 0, or None, got " + reprNumber(o.lambda));
}

bool flag(py::handle value, const char *name) {
    // Only a real bool passes; 1 and 0 are refused, unlike in Python's own truth tests.
    if (!py::isinstance<py::bool_>(value))
        raiseArgument(std::string(name) + " is True or False, got " + std::string(py::repr(value)));
    return value.cast<bool>();
}

// (low, high) in s^-1 with 0 < low < high, as kest-batch's --spectrum-range LO:HI.
void rateRange(kest::RateSpectrumOptions &o, py::handle value) {
    const std::vector<double> range = realValues(value, "rate_range");
    // Anything realValues accepts is allowed, as long as it has two values; (1e-3, 1e2) passes,
    // (1, 1) and (0, 5) fail. The low bound is finite because it is positive and below a finite
    // high bound, and NaN fails the negated test.
    if (range.size() != 2 || !(range[0] > 0.0 && range[1] > range[0] && std::isfinite(range[1])))
        raiseArgument("rate_range is (low, high) in s^-1 with 0 < low < high");
    o.rateLow = range[0];
    o.rateHigh = range[1];
}

// One keyword of **model_options: its name, its documentation and how it sets the options.
template <class Options>
struct KeywordOption {
    // The keyword as written in Python, matched exactly.
    const char *name;
    // Goes into the function's docstring through keywordDoc.
    const char *doc;
    // Checks the value and sets the options, raising kest.Error on a bad value.
    void (*apply)(Options &, py::handle);
};

using FitOption = KeywordOption<kest::TrapFitOptions>;
using SpectrumOption = KeywordOption<kest::RateSpectrumOptions>;

// The options of kest.fit and kest.fit_arrays. The row order is the order they are listed in the
// docstrings and in the unknown-option message.
const FitOption kFitOptions[] = {
    {"relative_noise", "the relative noise of a current; None (the default) estimates it from the record",
     [](kest::TrapFitOptions &o, py::handle v) { o.relativeNoise = relativeNoise(v); }},
    {"noise_floor_A", "the noise floor [A]; None (the default) estimates it",
     [](kest::TrapFitOptions &o, py::handle v) { o.noiseFloor_A = noiseFloor(v); }},
    {"rates_per_decade", "rates per decade of the rate spectrum the fit starts from, 1 to 100 (default 20)",
     [](kest::TrapFitOptions &o, py::handle v) { o.spectrum.ratesPerDecade = wholeNumber(v, "rates_per_decade"); }},
    {"rate_range", "(low, high) [s^-1]: the spectrum's rates, within those the record covers",
     [](kest::TrapFitOptions &o, py::handle v) { rateRange(o.spectrum, v); }},
    {"beyond_coverage", "True: the spectrum also spans rates beyond those the record covers (default False)",
     [](kest::TrapFitOptions &o, py::handle v) { o.spectrum.beyondCoverage = flag(v, "beyond_coverage"); }},
    {"penalty", "the spectrum's penalty weight: 'gcv' or None (the default, generalised cross-validation), "
                "'lcurve' (the L-curve's corner) or a weight",
     [](kest::TrapFitOptions &o, py::handle v) { penalty(o.spectrum, v); }},
    {"start_rates", "further starting rates [s^-1] (kest.fit_arrays only: a measurement's fit starts from its "
                    "spectrum alone)",
     [](kest::TrapFitOptions &o, py::handle v) { o.startRates = realValues(v, "start_rates"); }},
    {"model", "the traps' model: 'auto' (the default; discrete or broadened, chosen by BIC), 'discrete' or 'broadened'",
     [](kest::TrapFitOptions &o, py::handle v) { o.model = modelChoice(v); }},
    {"power_law", "a power-law current B t^-n beside the leakage: 'auto' (the default; tried with and without), "
                  "'on' or 'off'",
     [](kest::TrapFitOptions &o, py::handle v) { o.powerLaw = powerLawChoice(v); }},
    {"leakage_A", "the leakage current: 'free' (the default, fitted) or a current held fixed [A], 0 say",
     [](kest::TrapFitOptions &o, py::handle v) { o.leakage = leakageChoice(v); }},
};

// The options of kest.rate_spectrum and kest.rate_spectrum_arrays; they set a RateSpectrumOptions
// directly rather than TrapFitOptions.spectrum.
const SpectrumOption kSpectrumOptions[] = {
    {"rates_per_decade", "rates per decade, 1 to 100 (default 20)",
     [](kest::RateSpectrumOptions &o, py::handle v) { o.ratesPerDecade = wholeNumber(v, "rates_per_decade"); }},
    {"rate_range", "(low, high) [s^-1]: the rates, within those the record covers",
     [](kest::RateSpectrumOptions &o, py::handle v) { rateRange(o, v); }},
    {"beyond_coverage", "True: also rates beyond those the record covers (default False)",
     [](kest::RateSpectrumOptions &o, py::handle v) { o.beyondCoverage = flag(v, "beyond_coverage"); }},
    {"penalty", "the penalty weight lambda (dimensionless): 'gcv' or None (the default, generalised "
                "cross-validation), 'lcurve' (the L-curve's corner) or a weight",
     [](kest::RateSpectrumOptions &o, py::handle v) { penalty(o, v); }},
    {"relative_noise", "the relative noise of a current; None (the default) estimates it from the record",
     [](kest::RateSpectrumOptions &o, py::handle v) { o.relativeNoise = relativeNoise(v); }},
    {"noise_floor_A", "the noise floor [A]; None (the default) estimates it",
     [](kest::RateSpectrumOptions &o, py::handle v) { o.noiseFloor_A = noiseFloor(v); }},
};

template <class Options, std::size_t N>
void applyKeywords(const KeywordOption<Options> (&table)[N], const py::kwargs &given, Options &options,
                   const char *function, std::span<const char *const> refused = {}) {
    // Keywords are applied in the order given; a bad one raises partway, but only this local
    // options object has been changed.
    for (const auto &[key, value] : given) {
        const std::string name = py::str(key);
        const KeywordOption<Options> *option = nullptr;
        for (const auto &row : table)
            if (name == row.name && std::find(refused.begin(), refused.end(), std::string_view(row.name)) == refused.end())
                option = &row;
        if (option == nullptr) {
            std::string known;
            for (const auto &row : table)
                if (std::find(refused.begin(), refused.end(), std::string_view(row.name)) == refused.end())
                    known += (known.empty() ? "" : ", ") + std::string(row.name);
            // For example, "fit() got an unknown option 'noise'; its options are relative_noise,
            // noise_floor_A, ...".
            raiseArgument(std::string(function) + "() got an unknown option '" + name + "'; its options are " + known);
        }
        option->apply(options, value);
    }
}

template <class Options, std::size_t N>
std::string keywordDoc(const KeywordOption<Options> (&table)[N]) {
    std::string doc;
    // Each row becomes an indented line "    name: doc" for the docstrings.
    for (const auto &row : table)
        doc += "    " + std::string(row.name) + ": " + row.doc + "\n";
    return doc;
}

kest::TrapFitOptions fitOptions(py::handle traps, py::handle level, const py::kwargs &given, const char *function,
                                std::span<const char *const> refused = {}) {
    kest::TrapFitOptions options;
    // None and "auto" leave options.traps at its default, which lets the fit choose the number.
    if (!traps.is_none() && !(py::isinstance<py::str>(traps) && traps.cast<std::string>() == "auto")) {
        // bool is refused here as well, since True would otherwise count as one trap.
        const bool whole = py::isinstance<py::int_>(traps) && !py::isinstance<py::bool_>(traps);
        const long long k = whole ? traps.cast<long long>() : 0;
        // Out-of-range counts such as 0, and non-integers such as 2.0, are refused with the
        // allowed range in the message.
        if (!whole || k < 1 || k > kest::kMaximumFittedTraps)
            raiseArgument("traps is \"auto\" or a number of traps from 1 to " +
                          std::to_string(kest::kMaximumFittedTraps) + ", got " + std::string(py::repr(traps)));
        options.traps = static_cast<int>(k);
    }
    options.level = number(level, "level");
    // The bounds are open: 0 and 1 are refused, and so is NaN.
    if (!(options.level > 0.0 && options.level < 1.0))
        raiseArgument("level is a confidence level between 0 and 1 (0.95, say), got " + reprNumber(options.level));
    applyKeywords(kFitOptions, given, options, function, refused);
    return options;
}

kest::TransientPoints arrayPoints(py::handle time, py::handle current, double area_mm2, py::handle weights) {
    kest::TransientPoints points;
    points.time = realValues(time, "time");
    points.current = realValues(current, "current");
    // With no weights given, every time value gets weight 1.
    points.weight = weights.is_none() ? std::vector<double>(points.time.size(), 1.0) : realValues(weights, "weights");
    points.area_mm2 = area_mm2;
    return points;
}

// The points of a measurement's analysed range, as a record's fit takes them.
kest::TransientPoints measurementPoints(const PyMeasurement &m, const char *prefix) {
    const kest::Measurement measurement = engineMeasurement(m);
    // A measurement that fails the engine's checks is reported with the caller's prefix and the
    // measurement's source path.
    check(kest::checkMeasurement(measurement), Failure::Value, prefix, m.source);
    return kest::analysedPoints(measurement);
}

py::object fitResult(kest::TrapFitResult result) { return py::cast(std::move(result)); }

// Refused by kest.fit, whose fit starts from the record's spectrum alone; kest.fit_arrays accepts
// it.
const char *const kMeasurementRefuses[] = {"start_rates"};

py::object fitMeasurement(const PyMeasurement &m, py::handle traps, py::handle level, const py::object &progress,
                          const py::kwargs &given) {
    const kest::TrapFitOptions options = fitOptions(traps, level, given, "fit", kMeasurementRefuses);
    // Built before the long work starts, so the worker uses only this engine record and the
    // options, not the Python measurement.
    const kest::Analysis record(engineMeasurement(m));
    kest::TrapFitResult result;
    check(runLongWork(progress,
                      [&](kest::Progress &p) {
                          kest::TransientPoints points;
                          kest::TrapFitOptions used;
                          // recordFitInput chooses the points and the options the record's fit
                          // uses, and the fit then runs with those, not with the raw options.
                          if (kest::Status s = kest::recordFitInput(record, options, points, used); !s)
                              return s;
                          return kest::fitTraps(points, used, result, &p);
                      }),
          Failure::Value, "trap fit: ", m.source);
    return fitResult(std::move(result));
}

py::object fitArrays(py::handle time, py::handle current, double area_mm2, py::handle weights, py::handle traps,
                     py::handle level, const py::object &progress, const py::kwargs &given) {
    const kest::TrapFitOptions options = fitOptions(traps, level, given, "fit_arrays");
    const kest::TransientPoints points = arrayPoints(time, current, area_mm2, weights);
    kest::TrapFitResult result;
    // No path is passed, since arrays come from no file.
    check(runLongWork(progress, [&](kest::Progress &p) { return kest::fitTraps(points, options, result, &p); }),
          Failure::Value, "trap fit: ");
    return fitResult(std::move(result));
}

// Used by both spectrum bindings; source is the path shown in a failure, empty for arrays.
py::object spectrumOf(const kest::TransientPoints &points, const py::object &progress, const py::kwargs &given,
                      const char *function, const std::string &source) {
    kest::RateSpectrumOptions options;
    applyKeywords(kSpectrumOptions, given, options, function);
    kest::RateSpectrum spectrum;
    check(runLongWork(progress,
                      [&](kest::Progress &p) { return kest::computeRateSpectrum(points, options, spectrum, &p); }),
          Failure::Value, "rate spectrum: ", source);
    return py::cast(std::move(spectrum));
}

// The model's current at times t [s]: a float for a number, an array for an array.
template <class Value>
py::object currentAt(const Value &value, py::handle time) {
    // Python floats and ints give a float; anything else must be a one-dimensional real array.
    if (py::isinstance<py::float_>(time) || py::isinstance<py::int_>(time))
        return py::float_(value.current(time.cast<double>()));
    std::vector<double> t = realValues(time, "time");
    // The copied times are overwritten in place and handed to numpy without a further copy.
    for (double &x : t)
        x = value.current(x);
    return ownedArray(std::move(t));
}

void writeFit(const fs::path &file, const kest::TrapFitResult &fit, const PyMeasurement &m,
              const std::optional<fs::path> &spectrumFile) {
    kest::StageFiles files = stageFiles(m);
    files.FilenameFit = absolutePath(file.string());
    if (spectrumFile) {
        files.FilenameSpectrum = absolutePath(spectrumFile->string());
        // Both paths are absolute and lexically normal before the comparison, so "a.Fit" and
        // "./a.Fit" are recognised as the same file.
        if (files.FilenameSpectrum == files.FilenameFit)
            raiseArgument("path and spectrum name the same file");
    }
    const kest::Measurement measurement = engineMeasurement(m);
    kest::Status formatted, written;
    // Names the file whose formatting was tried last, so a formatting failure points at that file.
    std::string failedPath;
    {
        py::gil_scoped_release release;
        // Both files or neither, as kest-batch fit writes them.
        kest::FileSet set;
        std::string text;
        formatted = kest::formatFit(files, measurement, fit, text);
        failedPath = files.FilenameFit;
        if (formatted) {
            set.add(files.FilenameFit, std::move(text));
            if (spectrumFile) {
                formatted = kest::formatSpectrum(files, measurement, fit.spectrum, text);
                failedPath = files.FilenameSpectrum;
                if (formatted)
                    set.add(files.FilenameSpectrum, std::move(text));
            }
        }
        if (formatted)
            written = set.commit();
    }
    // A formatting failure is reported first, as kest.Error; in that case commit was never called.
    check(formatted, Failure::Value, {}, failedPath);
    // No path is passed here; the one shown is whatever the commit status names.
    check(written, Failure::File);
}

void writeSpectrum(const fs::path &file, const kest::RateSpectrum &spectrum, const PyMeasurement &m) {
    kest::StageFiles files = stageFiles(m);
    files.FilenameSpectrum = absolutePath(file.string());
    const kest::Measurement measurement = engineMeasurement(m);
    // A single file, so writeText's whole-or-nothing write is enough and no FileSet is needed.
    writeText(files.FilenameSpectrum,
              [&](std::string &text) { return kest::formatSpectrum(files, measurement, spectrum, text); });
}

}  // namespace

void bindFit(py::module_ &m) {
    bindValue<kest::FittedTrap>(m, "A fitted trap with its confidence intervals.");
    bindValue<kest::FittedPowerLaw>(m, "A power-law current B t^-n beside the leakage, with its intervals.");
    bindValue<kest::ModelCandidate>(m, "One model the fit compared, as fitted for the choice.");
    bindValue<kest::NoiseModel>(
        m, "The noise of a record: a point of current I and weight w has the standard deviation "
           "sqrt((relative I)^2 + floor_A^2) / sqrt(w).");
    bindValue<kest::RatePeak>(m, "A peak of the rate spectrum.");
    // The returned class object also gets a current method, which numpy users call with a scalar
    // or an array.
    bindValue<kest::RateSpectrum>(
        m, "The regularised emission-rate spectrum: the trap density per decade of emission rate g(e) >= 0 and a "
           "leakage, whose current q A sum g_k e_k exp(-e_k t) dlog10(e) + I_leak best matches the record.")
        .def("current", &currentAt<kest::RateSpectrum>, py::arg("time"),
             "The spectrum's current [A] at time [s]: a float for a number, an array for an array.");
    bindValue<kest::TrapFitResult>(m, "The result of a trap fit (kest.fit, kest.fit_arrays).")
        .def("current", &currentAt<kest::TrapFitResult>, py::arg("time"),
             "The fitted current [A] at time [s]: a float for a number, an array for an array.");

    // Built once and shared by the docstrings of fit and fit_arrays, which take the same options.
    const std::string fitKeywords = keywordDoc(kFitOptions);
    const std::string fitDoc = R"(Fits the measurement's analysed range, each point weighted by its reliability,
as kest-batch fit does: I(t) = q A sum_i N_i e_i exp(-e_i t) + I_leak over the measurement's
area, by weighted least squares, started from the record's rate spectrum alone.

traps: "auto" (the number chosen by the Bayesian information criterion) or 1 to 6.
level: the confidence level of the intervals, between 0 and 1.
)" + std::string(kProgressDoc) + R"(
model_options:
)" + fitKeywords + R"(
Returns a kest.FitResult. Raises kest.Error ("trap fit: ...") when the record cannot be fitted
and for an unknown or invalid option. Fits of different measurements run in parallel threads.)";
    m.def("fit", &fitMeasurement, py::arg("measurement"), py::arg("traps") = "auto", py::arg("level") = 0.95,
          py::arg("progress") = py::none(), fitDoc.c_str());
    const std::string fitArraysDoc = R"(Fits arrays as kest.fit fits a measurement: time [s] ascending, current [A],
the electrode area [mm^2] and the weights (reliabilities; all 1 when None).

traps, level, progress: as kest.fit.
model_options:
)" + fitKeywords + R"(
Returns a kest.FitResult; raises kest.Error ("trap fit: ...") as kest.fit does.)";
    m.def("fit_arrays", &fitArrays, py::arg("time"), py::arg("current"), py::arg("area_mm2"),
          py::arg("weights") = py::none(), py::arg("traps") = "auto", py::arg("level") = 0.95,
          py::arg("progress") = py::none(), fitArraysDoc.c_str());

    const std::string spectrumKeywords = keywordDoc(kSpectrumOptions);
    m.def(
        "rate_spectrum",
        [](const PyMeasurement &measurement, const py::object &progress, const py::kwargs &given) {
            // measurementPoints checks the measurement first and reports a failure with the "rate
            // spectrum: " prefix and its source.
            return spectrumOf(measurementPoints(measurement, "rate spectrum: "), progress, given, "rate_spectrum",
                              measurement.source);
        },
        py::arg("measurement"), py::arg("progress") = py::none(),
        (R"(The regularised emission-rate spectrum of the measurement's analysed range (the
reliabilities as weights), with the second differences of the density penalised.

options:
)" + spectrumKeywords +
         "\n" + kProgressDoc + "\nReturns a kest.Spectrum; raises kest.Error (\"rate spectrum: ...\").")
            .c_str());
    m.def(
        "rate_spectrum_arrays",
        [](py::handle time, py::handle current, double area_mm2, py::handle weights, const py::object &progress,
           const py::kwargs &given) {
            // An empty source, since arrays name no file.
            return spectrumOf(arrayPoints(time, current, area_mm2, weights), progress, given, "rate_spectrum_arrays",
                              {});
        },
        py::arg("time"), py::arg("current"), py::arg("area_mm2"), py::arg("weights") = py::none(),
        py::arg("progress") = py::none(),
        ("The rate spectrum of arrays (time [s], current [A], area [mm^2], weights), with the options of "
         "kest.rate_spectrum:\n" +
         spectrumKeywords)
            .c_str());

    // With a spectrum path, both files are written through writeFit's FileSet; without one, only
    // the *.Fit file.
    m.def("write_fit", &writeFit, py::arg("path"), py::arg("result"), py::arg("measurement"),
          py::arg("spectrum") = py::none(),
          R"(Writes the fit as a *.Fit file (and its rate spectrum as a *.Spectrum file at `spectrum`), exactly
as kest-batch fit writes them: both or neither. The headers name the measurement's files and
each file itself by its absolute path, with the measurement's sample and range. Raises
kest.FileError when a file cannot be written.)");
    m.def("write_spectrum", &writeSpectrum, py::arg("path"), py::arg("spectrum"), py::arg("measurement"),
          "Writes a rate spectrum (kest.rate_spectrum, or FitResult.spectrum) as a *.Spectrum file with the "
          "measurement's header, written whole or not at all.");
}

}  // namespace kestpy
