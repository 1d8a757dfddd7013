// Temperature series: the fits of the files (in threads, or one file at a time for a cluster),
// the tracks across temperatures with their Arrhenius fits, and the two CSV tables of
// kest-batch series.
#include "python/bindings.h"

#include "engine/io/file_write.h"
#include "engine/io/series_csv.h"
#include "engine/methods/series/arrhenius_fit.h"
#include "engine/methods/series/temperature_series.h"
#include "engine/session/series_files.h"
#include "python/arrays.h"
#include "python/errors.h"
#include "python/files.h"
#include "python/long_work.h"
#include "python/schemas.h"
#include "python/value_class.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <cmath>
#include <filesystem>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace kestpy {

namespace {

// The files and what was made of them, as kest.Series.
struct SeriesValue {
    // The files are in the order given, failed ones included. The indices in series.trackOf and in
    // the points' file field refer to this vector.
    std::vector<kest::SeriesFileResult> files;
    // The series is filled by kest::analyseSeries from the files. It is empty until analyse runs.
    kest::TemperatureSeries series;
};

}  // namespace

// The schema is specialised here, not in schemas.h, because SeriesValue exists only in this file's
// anonymous namespace.
template <>
struct Schema<SeriesValue> {
    static constexpr const char *name = "Series";
    static auto fields() {
        return std::make_tuple(
            field("files", &SeriesValue::files,
                  "Every file as it was fitted (kest.SeriesFile), in the order given, failures included."),
            field("series", &SeriesValue::series, "", Show::Hidden));
    }
};

namespace {

// Both checks are written as negated conditions so that NaN fails them. For example, gamma = NaN
// or level = NaN makes the inner test false and raises. An infinite gamma is caught by isfinite,
// and a level of exactly 0 or 1 is refused.
kest::SeriesOptions seriesOptions(double gamma, double level) {
    if (!(std::isfinite(gamma) && gamma > 0.0))
        raiseArgument("gamma must be positive, got " + reprNumber(gamma));
    if (!(level > 0.0 && level < 1.0))
        raiseArgument("level must lie between 0 and 1, got " + reprNumber(level));
    return {gamma, level};
}

// The files are taken by value and moved in, so the Series owns its copy. The GIL is released only
// around the analysis, and check runs after it is taken back because check may raise a Python
// exception.
py::object analyse(std::vector<kest::SeriesFileResult> files, const kest::SeriesOptions &options) {
    SeriesValue value;
    value.files = std::move(files);
    kest::Status analysed;
    {
        py::gil_scoped_release release;
        analysed = kest::analyseSeries(value.files, options, value.series);
    }
    check(analysed);
    return py::cast(std::move(value));
}

// The gamma and level are validated before any file is read, so a bad argument costs no fitting
// time. The fits use the same level as the Arrhenius intervals.
py::object series(const std::vector<fs::path> &files, double gamma, double level, unsigned threads,
                  const py::object &progress) {
    const kest::SeriesOptions options = seriesOptions(gamma, level);
    // The paths are turned into plain strings while the GIL is held, because runLongWork hands the
    // work to code that runs without it.
    std::vector<std::string> paths;
    for (const fs::path &file : files)
        paths.push_back(file.string());
    kest::TrapFitOptions fitOptions;
    fitOptions.level = level;
    std::vector<kest::SeriesFileResult> results;
    // Only a failure or cancellation of the whole run is raised here. Per-file failures stay in
    // results and appear as Series.errors.
    check(runLongWork(progress, [&](kest::Progress &p) {
        return kest::fitSeriesFiles(paths, fitOptions, results, &p, threads);
    }));
    return analyse(std::move(results), options);
}

py::object fitSeriesFile(const fs::path &file, double level, const py::object &progress) {
    // seriesOptions is called only to check level. The default gamma passed with it can never
    // fail, and its result is dropped.
    seriesOptions(kest::kDefaultEmissionPrefactor_PerCm2SK2, level);
    kest::TrapFitOptions options;
    options.level = level;
    kest::SeriesFileResult result;
    const std::string path = file.string();
    // The lambda returns a failure only when the fit was cancelled. Any other failure stays inside
    // result.status, so the call returns a SeriesFile instead of raising, which is what lets a
    // worker send it back for analyse_series.
    check(runLongWork(progress, [&](kest::Progress &p) {
        result = kest::fitSeriesFile(path, options, &p);
        return result.status.cancelled ? result.status : kest::Status::success();
    }));
    return py::cast(std::move(result));
}

// The repr shows the Arrhenius fit when there is one and the reason otherwise. For example:
// Track(number=1, temperatures=4, mean_density_cm2=..., arrhenius=ArrheniusFit(...)).
std::string trackRepr(const kest::SeriesTrack &t) {
    std::string text = "Track(number=" + std::to_string(t.number) + ", temperatures=" + std::to_string(t.temperatures()) +
                       ", mean_density_cm2=" + reprNumber(t.meanDensity_cm2);
    text += t.fitted ? ", arrhenius=" + reprOf(t.arrhenius) : ", not_fitted=" + reprOf(t.notFitted);
    return text + ")";
}

// A Status converts to true when it is ok, so a fitted file yields "" and a failed one yields the
// text of describe, shown in docstrings as "PATH: MESSAGE".
std::string fileError(const kest::SeriesFileResult &file) { return file.status ? "" : file.status.describe(); }

// Both paths are passed through absolutePath before they are compared, so two spellings of one
// file are refused instead of one table overwriting the other. A series with no fitted file raises
// before anything is written.
void writeSeries(const fs::path &summary, const SeriesValue &value, const std::optional<fs::path> &arrhenius) {
    const std::string summaryPath = absolutePath(summary.string());
    const std::string arrheniusPath = arrhenius ? absolutePath(arrhenius->string()) : std::string();
    if (arrhenius && arrheniusPath == summaryPath)
        raiseArgument("path and arrhenius name the same file");
    if (value.series.filesUsed == 0)
        raise(kest::Status::failure("no file could be fitted; nothing written", summary.string()));
    kest::Status written;
    {
        // The CSV text is built from C++ values only, so it is built without the GIL. The FileSet
        // commits every added file together, as the docstring's "both or neither" says.
        py::gil_scoped_release release;
        kest::FileSet set;
        set.add(summaryPath, kest::seriesSummaryCsv(value.files, value.series));
        if (arrhenius)
            set.add(arrheniusPath, kest::seriesArrheniusCsv(value.series));
        written = set.commit();
    }
    // Failure::File reports a write failure as a file failure rather than a value failure.
    check(written, Failure::File);
}

// Each input goes through realValues under its Python argument name, so a conversion error names
// the argument. For example, lengths of 4, 4 and 3 raise "temperature_K, rate and
// ln_rate_deviation hold 4, 4 and 3 values".
py::object arrheniusFit(py::handle temperature, py::handle rate, py::handle deviation, double gamma, double level) {
    const std::vector<double> t = realValues(temperature, "temperature_K");
    const std::vector<double> e = realValues(rate, "rate");
    const std::vector<double> s = realValues(deviation, "ln_rate_deviation");
    if (e.size() != t.size() || s.size() != t.size())
        raiseArgument("temperature_K, rate and ln_rate_deviation hold " + std::to_string(t.size()) + ", " +
                      std::to_string(e.size()) + " and " + std::to_string(s.size()) + " values: one of each per point");
    std::vector<kest::ArrheniusPoint> points;
    for (std::size_t i = 0; i < t.size(); ++i)
        points.push_back({t[i], e[i], s[i]});
    kest::ArrheniusFit fit;
    // The minimum count of points is left to kest::fitArrhenius. A refusal is raised as a value
    // failure with the prefix "Arrhenius fit: ".
    check(kest::fitArrhenius(points, gamma, level, fit), Failure::Value, "Arrhenius fit: ");
    return py::cast(fit);
}

}  // namespace

void bindSeries(py::module_ &m) {
    auto seriesFile = bindValue<kest::SeriesFileResult>(m, "One file of a temperature series, as its fit left it.");
    seriesFile
        .def_property_readonly(
            "ok", [](const kest::SeriesFileResult &f) { return f.status.ok; }, "Whether the file was read and fitted.")
        .def_property_readonly("error", &fileError,
                               "Why the file was left out, as kest-batch series prints it (\"PATH: MESSAGE\"); empty "
                               "when it was fitted.")
        .def_property_readonly(
            "fit",
            [](py::object self) -> py::object {
                // The lambda takes self as a Python object rather than the C++ value, so toPython
                // receives the object that owns f.fit.
                const auto &f = self.cast<const kest::SeriesFileResult &>();
                return f.status ? toPython(f.fit, self) : py::none();
            },
            "Its kest.FitResult; None when it was left out.");
    setRepr(seriesFile, [](const kest::SeriesFileResult &f) {
            // The file and the message go through Python's repr, so they print quoted, for example
            // SeriesFile(file='a.DIS0', error='...'). A failed file shows its bare message,
            // without the path prefix that error adds.
            const std::string head = "SeriesFile(file=" + std::string(py::repr(py::str(f.file)));
            if (!f.status)
                return head + ", error=" + std::string(py::repr(py::str(f.status.message))) + ")";
            return head + ", temperature_K=" + reprNumber(f.temperature_K) + ", traps=" + reprOf(f.fit.traps) + ")";
        });
    bindValue<kest::SeriesPoint>(m, "A trap of one file on its track, with what the Arrhenius chart draws.");
    bindValue<kest::ArrheniusFit>(
        m, "The Arrhenius fit of one trap: ln(e_t / T^2) = ln(gamma sigma) - E_a / kT by weighted least squares.")
        .def("rate", &kest::ArrheniusFit::rate, py::arg("temperature_K"),
             "The fitted emission rate [s^-1] at a temperature [K].")
        .def("ln_rate_over_T2", &kest::ArrheniusFit::lnRateOverT2, py::arg("temperature_K"),
             "The fitted line, ln(e_t / T^2), at a temperature [K].");
    // Track keeps its schema's arrhenius field Hidden. The property below gives None for a track
    // found at fewer than three temperatures.
    auto track = bindValue<kest::SeriesTrack>(m, "One physical trap followed across the temperatures of a series.");
    track
        .def_property_readonly(
            "arrhenius",
            [](py::object self) -> py::object {
                const auto &t = self.cast<const kest::SeriesTrack &>();
                return t.fitted ? toPython(t.arrhenius, self) : py::none();
            },
            "Its kest.ArrheniusFit; None when it was found at fewer than three temperatures.")
        .def_property_readonly(
            "temperatures", [](const kest::SeriesTrack &t) { return t.temperatures(); },
            "The number of temperatures at which it was found.");
    setRepr(track, &trackRepr);
    auto seriesClass = bindValue<SeriesValue>(m, "A temperature series: its files' fits, the tracks across "
                                                 "temperatures and their Arrhenius fits (kest.series, "
                                                 "kest.analyse_series).");
    // The Series class exposes the parts of its hidden TemperatureSeries through these properties.
    // The tracks property is passed self, like fit above.
    seriesClass
        .def_property_readonly(
            "tracks", [](py::object self) { return toPython(self.cast<const SeriesValue &>().series.tracks, self); },
            "The tracks (kest.Track), one per physical trap.")
        .def_property_readonly(
            "track_of", [](const SeriesValue &s) { return s.series.trackOf; },
            "The track number of every trap: track_of[f][i] for trap i of file f; empty for a file left out.")
        .def_property_readonly(
            "files_used", [](const SeriesValue &s) { return s.series.filesUsed; }, "The number of files fitted.")
        .def_property_readonly(
            "gamma", [](const SeriesValue &s) { return s.series.options.prefactor; },
            "The prefactor gamma of the Arrhenius fits [cm^-2 s^-1 K^-2].")
        .def_property_readonly(
            "level", [](const SeriesValue &s) { return s.series.options.level; },
            "The confidence level of the intervals.")
        .def_property_readonly(
            "errors",
            [](const SeriesValue &s) {
                // The errors follow the order of the files, and fitted files contribute nothing.
                // For example, if files 2 and 5 failed, the list has two entries in that order.
                std::vector<std::string> errors;
                for (const kest::SeriesFileResult &f : s.files)
                    if (!f.status)
                        errors.push_back(fileError(f));
                return errors;
            },
            "Why each file left out was left out (\"PATH: MESSAGE\"), in the order of the files.")
        .def(
            "summary_csv", [](const SeriesValue &s) { return kest::seriesSummaryCsv(s.files, s.series); },
            "The summary table as kest-batch series writes it (-o): a row per fitted file and trap.")
        .def(
            "arrhenius_csv", [](const SeriesValue &s) { return kest::seriesArrheniusCsv(s.series); },
            "The Arrhenius table as kest-batch series writes it (--arrhenius): a row per track.");
    // The repr gives how many files were used out of how many were given, followed by each track's
    // repr, for example "Series(files_used=3 of 4, tracks=[Track(...), Track(...)])".
    setRepr(seriesClass, [](const SeriesValue &s) {
        std::string tracks;
        for (const kest::SeriesTrack &t : s.series.tracks)
            tracks += (tracks.empty() ? "" : ", ") + trackRepr(t);
        return "Series(files_used=" + std::to_string(s.series.filesUsed) + " of " + std::to_string(s.files.size()) +
               ", tracks=[" + tracks + "])";
    });

    // The docstring is assembled from the text here, kProgressDoc and a note on what the progress
    // count means for a series.
    m.def("series", &series, py::arg("paths"), py::arg("gamma") = kest::kDefaultEmissionPrefactor_PerCm2SK2,
          py::arg("level") = 0.95, py::arg("threads") = 0, py::arg("progress") = py::none(),
          (std::string(R"(A temperature series, as kest-batch series analyses it: each *.DIS0 file's analysed range
fitted to discrete traps (its reliabilities as weights) on `threads` threads (0: one per core),
the traps matched across the temperatures of the files' headers, and each trap found at three
temperatures or more fitted as an Arrhenius line.

gamma: the prefactor of e_t = gamma sigma T^2 exp(-E_a / kT) [cm^-2 s^-1 K^-2].
level: the confidence level of the fits' and the Arrhenius intervals.
)") + kProgressDoc +
           " done counts the files fitted.\nA file that cannot be read or fitted is left out with its reason "
           "(Series.errors); returns a kest.Series.")
              .c_str());
    m.def("fit_series_file", &fitSeriesFile, py::arg("path"), py::arg("level") = 0.95,
          py::arg("progress") = py::none(),
          "One file of a series: read, checked for a temperature and fitted as kest.series fits it. A failure is "
          "the result's error, not an exception, so that the files can be fitted anywhere (the workers of a Dask "
          "cluster) and gathered into kest.analyse_series. Returns a kest.SeriesFile, which pickles.");
    // The lambda validates gamma and level before analysing. The files are copied into analyse
    // because analyse takes them by value and moves them.
    m.def(
        "analyse_series",
        [](const std::vector<kest::SeriesFileResult> &files, double gamma, double level) {
            return analyse(files, seriesOptions(gamma, level));
        },
        py::arg("files"), py::arg("gamma") = kest::kDefaultEmissionPrefactor_PerCm2SK2, py::arg("level") = 0.95,
        "The series of files already fitted (kest.SeriesFile, from kest.fit_series_file), in the order given: the "
        "same kest.Series as kest.series gives for those files.");
    // The summary is the same text that summary_csv returns, because both call seriesSummaryCsv.
    // The same holds for arrhenius_csv and seriesArrheniusCsv.
    m.def("write_series", &writeSeries, py::arg("path"), py::arg("series"), py::arg("arrhenius") = py::none(),
          "Writes the summary table to `path` (and the Arrhenius table to `arrhenius`) exactly as kest-batch series "
          "writes them: both or neither. Raises kest.Error when no file could be fitted.");
    m.def("fit_arrhenius", &arrheniusFit, py::arg("temperature_K"), py::arg("rate"), py::arg("ln_rate_deviation"),
          py::arg("gamma") = kest::kDefaultEmissionPrefactor_PerCm2SK2, py::arg("level") = 0.95,
          "The Arrhenius fit of one trap's rates e_t [s^-1] at temperatures [K], each weighted by the standard "
          "deviation of its ln e_t (at least 3 points at two temperatures or more). Returns a kest.ArrheniusFit.");
}

}  // namespace kestpy
