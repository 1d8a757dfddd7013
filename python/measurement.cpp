// kest.Measurement and kest.Curve, the *.DIS0 and *.DIS1 files, and the column import.
#include "python/measurement.h"

#include "engine/io/column_import.h"
#include "engine/io/dis0_file.h"
#include "engine/io/dis1_file.h"
#include "python/arrays.h"
#include "python/bindings.h"
#include "python/files.h"
#include "python/errors.h"
#include "python/long_work.h"
#include "python/value_class.h"

#include <pybind11/stl.h>
#include <pybind11/stl/filesystem.h>

#include <array>
#include <cctype>
#include <cmath>
#include <filesystem>
#include <limits>
#include <variant>

namespace py = pybind11;
namespace fs = std::filesystem;

namespace kestpy {

namespace {

// ---- the sample fields ------------------------------------------------------------------

struct SampleProperty {
    // Points at the entry of kest::kSampleFields it was built from, not at a copy, because
    // sampleProperties binds each entry by reference.
    const kest::SampleField *field;
    std::string name;  // "temperature_K"
    std::string doc;
};

// "Temperature" with unit "K" -> "temperature_K"; "Area", "mm^2" -> "area_mm2".
std::string pythonName(const kest::SampleField &field) {
    // Each capital is lowered and, unless it opens the name, gets an underscore before it, so
    // consecutive capitals split apart: "ABC" gives "a_b_c". The unit follows after one more
    // underscore with every '^' dropped.
    std::string name;
    for (const char c : field.name) {
        // The cast to unsigned char keeps std::isupper and std::tolower defined for bytes above
        // 127, which a plain char would pass as negative.
        if (std::isupper(static_cast<unsigned char>(c))) {
            if (!name.empty())
                name += '_';
            name += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        } else {
            name += c;
        }
    }
    // A field without a unit keeps the bare name: "Temperature" with no unit would give
    // "temperature".
    if (!field.unit.empty()) {
        name += '_';
        for (const char c : field.unit)
            if (c != '^')
                name += c;
    }
    return name;
}

const std::vector<SampleProperty> &sampleProperties() {
    // Built once, on the first call, in the order of kest::kSampleFields; every later call returns
    // the same vector, so pointers into it stay valid for the life of the module.
    static const std::vector<SampleProperty> properties = [] {
        std::vector<SampleProperty> all;
        for (const kest::SampleField &field : kest::kSampleFields) {
            std::string doc = std::string(field.caption);
            if (!field.unit.empty())
                doc += " [" + std::string(field.unit) + "]";
            // field.field holds a pointer to either a double or a std::string member; the double
            // case is documented as a float, every other case as one line of text.
            doc += std::holds_alternative<double kest::SampleInfo::*>(field.field) ? " (float)" : " (str, one line)";
            doc += "; the header line \"" + std::string(field.key) + "\".";
            all.push_back({&field, pythonName(field), doc});
        }
        return all;
    }();
    return properties;
}

// Reads the member that field.field points to: a text member becomes a Python str, otherwise the
// double member becomes a Python float.
py::object sampleValue(const kest::SampleInfo &sample, const kest::SampleField &field) {
    if (const auto *text = std::get_if<std::string kest::SampleInfo::*>(&field.field))
        return py::str(sample.**text);
    return py::float_(sample.*std::get<double kest::SampleInfo::*>(field.field));
}

// Text fields take only a real str, with no conversion, and go through kest::setSampleField, which
// may refuse the text. Number fields take anything pybind11 converts to a double and must be
// finite; they are stored directly.
void setSampleValue(kest::SampleInfo &sample, const SampleProperty &property, py::handle value) {
    const kest::SampleField &field = *property.field;
    if (std::holds_alternative<std::string kest::SampleInfo::*>(field.field)) {
        if (!py::isinstance<py::str>(value))
            raiseArgument(property.name + " is a text, got " +
                          std::string(py::str(py::type::handle_of(value).attr("__name__"))));
        // A refusal from setSampleField is raised as a Value failure whose message starts with the
        // Python property name, such as "temperature_K: ".
        check(kest::setSampleField(sample, field, value.cast<std::string>()), Failure::Value, property.name + ": ");
        return;
    }
    double number = 0.0;
    try {
        number = value.cast<double>();
    } catch (const py::cast_error &) {
        raiseArgument(property.name + " is a number, got " +
                      std::string(py::str(py::type::handle_of(value).attr("__name__"))));
    }
    // NaN and the infinities are refused here as well, matching what requireFinite demands of the
    // columns.
    if (!std::isfinite(number))
        raiseArgument(property.name + " must be a finite number, got " + reprNumber(number));
    sample.*std::get<double kest::SampleInfo::*>(field.field) = number;
}

// A linear search by Python name over every sample property; nullptr for an unknown name, which
// the Measurement constructor turns into an error listing samplePropertyNames.
const SampleProperty *findSampleProperty(const std::string &name) {
    for (const SampleProperty &property : sampleProperties())
        if (property.name == name)
            return &property;
    return nullptr;
}

// The Python names joined by ", " in field order, for error messages only.
std::string samplePropertyNames() {
    std::string names;
    for (const SampleProperty &property : sampleProperties())
        names += (names.empty() ? "" : ", ") + property.name;
    return names;
}

// The sample fields as properties of a class whose values hold a SampleInfo.
template <class Class, class Get>
void defineSampleProperties(Class &cls, Get sampleOf, bool writable) {
    for (const SampleProperty &property : sampleProperties()) {
        // p points into the static vector of sampleProperties, so the getter and setter can keep a
        // raw pointer for as long as the class exists.
        const SampleProperty *p = &property;
        auto get = [sampleOf, p](py::handle self) { return sampleValue(sampleOf(self), *p->field); };
        // Only a writable class gets a setter; with writable false the property has just the
        // getter.
        if (writable)
            cls.def_property(
                p->name.c_str(), get,
                [sampleOf, p](py::handle self, py::handle value) { setSampleValue(sampleOf(self), *p, value); },
                p->doc.c_str());
        else
            cls.def_property_readonly(p->name.c_str(), get, p->doc.c_str());
    }
}

// One value per entry of kest::kSampleFields, in that order; restoreSample reads them back by
// position, so both must walk the same list.
py::tuple sampleState(const kest::SampleInfo &sample) {
    py::list values;
    for (const kest::SampleField &field : kest::kSampleFields)
        values.append(sampleValue(sample, field));
    return py::tuple(values);
}

// Refuses a tuple whose length differs from the current field count, then casts each value to the
// type of the field at its position. The values go straight into the members, without the checks
// setSampleValue makes.
void restoreSample(py::handle state, kest::SampleInfo &sample) {
    const auto values = state.cast<py::tuple>();
    if (values.size() != kest::kSampleFields.size())
        throw py::value_error("a pickled sample of another layout");
    for (std::size_t k = 0; k < values.size(); ++k) {
        const kest::SampleField &field = kest::kSampleFields[k];
        if (const auto *text = std::get_if<std::string kest::SampleInfo::*>(&field.field))
            sample.**text = values[k].cast<std::string>();
        else
            sample.*std::get<double kest::SampleInfo::*>(field.field) = values[k].cast<double>();
    }
}

// The name, the temperature and the area: what tells measurements of a series apart.
std::string sampleRepr(const kest::SampleInfo &sample) {
    // The text starts with ", " so callers append it after their own leading items; an empty name
    // is left out.
    std::string text;
    if (!sample.NameOfMeasurement.empty())
        text += ", name_of_measurement=" + std::string(py::repr(py::str(sample.NameOfMeasurement)));
    return text + ", temperature_K=" + reprNumber(sample.Temperature) + ", area_mm2=" + reprNumber(sample.Area);
}

// Empty for no points; otherwise ", <first> to <last> s", taken from the first and last element as
// stored, not from a search for the extremes.
std::string spanText(std::span<const double> time) {
    return time.empty() ? "" : ", " + reprNumber(time.front()) + " to " + reprNumber(time.back()) + " s";
}

// ---- Measurement ------------------------------------------------------------------------

PyMeasurement &measurementOf(py::handle self) { return self.cast<PyMeasurement &>(); }

// The point count is the length of time alone; current and reliability are measured against it in
// requireLength.
std::size_t pointCount(const PyMeasurement &m) { return static_cast<std::size_t>(m.time.size()); }

// An explicit end is returned as stored; without one it is the last index, the time length minus
// one, capped so it fits an int. With 500 points that gives 499, and with no points -1.
int resolvedEnd(const PyMeasurement &m) {
    return m.end.value_or(static_cast<int>(std::min<std::size_t>(pointCount(m), std::numeric_limits<int>::max())) - 1);
}

// Copies array.size() doubles starting at data(), in storage order.
std::vector<double> copyOf(const py::array_t<double> &array) {
    const double *data = array.data();
    return std::vector<double>(data, data + array.size());
}

// count is the time length, so the message names both lengths, for example "current holds 9 values
// and time 10".
void requireLength(const py::array_t<double> &column, const char *name, std::size_t count) {
    if (static_cast<std::size_t>(column.size()) != count)
        raiseArgument(std::string(name) + " holds " + std::to_string(column.size()) + " values and time " +
                      std::to_string(count) + ": a measurement has one of each per point");
}

// Every number of a column finite: a file that holds "nan" could not be read back.
void requireFinite(const std::vector<double> &column, const char *name) {
    // Stops at the first value that is not finite and names its index and value.
    for (std::size_t i = 0; i < column.size(); ++i)
        if (!std::isfinite(column[i]))
            raiseArgument(std::string(name) + " of point " + std::to_string(i) + " is " + reprNumber(column[i]) +
                          "; a file holds finite numbers only");
}

// Nine items, in the order restoreMeasurement reads them: the sample tuple, the three names, the
// three columns, begin and the stored end, which may be None.
py::tuple measurementState(const PyMeasurement &m) {
    return py::make_tuple(sampleState(m.sample), m.originalFile, m.dis0File, m.source, m.time, m.current,
                          m.reliability, m.begin, m.end);
}

// The columns pass through realArray as in the constructor; begin and end are taken as pickled,
// without a range check.
PyMeasurement restoreMeasurement(const py::tuple &state) {
    if (state.size() != 9)
        throw py::value_error("a pickled Measurement of another layout");
    PyMeasurement m;
    restoreSample(state[0], m.sample);
    m.originalFile = state[1].cast<std::string>();
    m.dis0File = state[2].cast<std::string>();
    m.source = state[3].cast<std::string>();
    m.time = realArray(state[4], "time");
    m.current = realArray(state[5], "current");
    m.reliability = realArray(state[6], "reliability");
    m.begin = state[7].cast<int>();
    m.end = state[8].cast<std::optional<int>>();
    return m;
}

constexpr const char *kMeasurementDoc = R"(A measured discharge transient: its points, the analysed range and the sample.

Measurement(time, current, reliability=None, *, begin=0, end=None, original_file="",
            dis0_file="", source="", **sample)

time: the times [s], ascending; current: the currents [A]; reliability: the weight of each
point in the smoothing and the fit (0 leaves it out), all ones when None. Any real dtype and
any strides are accepted; float64 contiguous arrays are kept as they are (no copy), others are
converted. begin and end are the first and last point of the analysed range (end None: the last
point). The sample keywords are the sample fields (temperature_K=300, area_mm2=1.0, ...), the
others at the defaults of a new measurement.

The columns are numpy arrays that may be changed in place or replaced; they are checked (equal
lengths, a range inside them) when a stage or a file uses them.)";

void bindMeasurementClass(py::module_ &m) {
    py::class_<PyMeasurement> cls(m, "Measurement", kMeasurementDoc);
    cls.def(py::init([](py::handle time, py::handle current, py::handle reliability, int begin,
                        std::optional<int> end, std::string originalFile, std::string dis0File, std::string source,
                        py::kwargs sample) {
                PyMeasurement made;
                // The sample starts at the defaults of a new measurement, and only the keywords
                // given later overwrite it.
                kest::resetSampleInfo(made.sample);
                made.time = realArray(time, "time");
                made.current = realArray(current, "current");
                // The ones array is sized from made.time, so time has to be assigned before this
                // line.
                if (reliability.is_none()) {
                    made.reliability = ownedArray(std::vector<double>(pointCount(made), 1.0));
                } else {
                    made.reliability = realArray(reliability, "reliability");
                }
                // begin and end are not checked against the columns here; engineMeasurement and
                // kest::checkRange do that when a stage or a file uses them.
                made.begin = begin;
                made.end = end;
                made.originalFile = std::move(originalFile);
                made.dis0File = std::move(dis0File);
                made.source = std::move(source);
                // Keywords are applied in the order given; the first unknown name stops
                // construction with the list of valid names, and each known one goes through
                // setSampleValue.
                for (const auto &[key, value] : sample) {
                    const std::string name = py::str(key);
                    const SampleProperty *property = findSampleProperty(name);
                    if (property == nullptr)
                        raiseArgument("Measurement has no sample field '" + name + "'; the fields are " +
                                      samplePropertyNames());
                    setSampleValue(made.sample, *property, value);
                }
                return made;
            }),
            py::arg("time"), py::arg("current"), py::arg("reliability") = py::none(), py::kw_only(),
            py::arg("begin") = 0, py::arg("end") = py::none(), py::arg("original_file") = "",
            py::arg("dis0_file") = "", py::arg("source") = "");

    // The getter returns the stored array object itself, so changes made in place through it reach
    // the measurement; the setter replaces it with whatever realArray makes of the new value. name
    // is a string literal, so the setter can keep the pointer.
    const auto column = [&](const char *name, py::array_t<double> PyMeasurement::*member, const char *doc) {
        cls.def_property(
            name, [member](const PyMeasurement &self) { return self.*member; },
            [member, name](PyMeasurement &self, py::handle values) { self.*member = realArray(values, name); }, doc);
    };
    column("time", &PyMeasurement::time, "The times of the points [s], ascending (numpy float64).");
    column("current", &PyMeasurement::current, "The currents of the points [A] (numpy float64).");
    column("reliability", &PyMeasurement::reliability,
           "The weight of each point in the smoothing and the fit; 0 leaves the point out (numpy float64).");
    cls.def_property(
        "begin", [](const PyMeasurement &self) { return self.begin; },
        [](PyMeasurement &self, int begin) { self.begin = begin; },
        "The index of the first point of the analysed range.");
    // Reading end always yields a number: with none stored it follows the current time length.
    // With end unset, 10 points read as 9; after time is replaced by 20 points, 19.
    cls.def_property(
        "end", [](const PyMeasurement &self) { return resolvedEnd(self); },
        [](PyMeasurement &self, std::optional<int> end) { self.end = end; },
        "The index of the last point of the analysed range (setting None makes it the last point).");
    cls.def_readwrite("original_file", &PyMeasurement::originalFile,
                      "The raw file the data came from, as the header's \"% Original file: \" names it.");
    cls.def_readwrite("dis0_file", &PyMeasurement::dis0File,
                      "The measurement's file as the header's \"% DIS0 file: \" names it; the files made from "
                      "it name it so.");
    cls.def_readwrite("source", &PyMeasurement::source,
                      "The file this measurement was read or imported from, as given; kest.Error names it.");
    // The getter casts self back to the Measurement on each call, so the properties act on the
    // object's own sample, not on a copy.
    defineSampleProperties(cls, [](py::handle self) -> kest::SampleInfo & { return measurementOf(self).sample; }, true);
    cls.def("__len__", [](const PyMeasurement &self) { return pointCount(self); }, "The number of points.");
    cls.def("__repr__", [](const PyMeasurement &self) {
        // The span covers time's storage for pointCount values, which spanText uses for the first
        // and last time.
        const std::span<const double> time(self.time.data(), pointCount(self));
        return "Measurement(" + std::to_string(pointCount(self)) + " points" + spanText(time) + ", begin=" +
               std::to_string(self.begin) + ", end=" + std::to_string(resolvedEnd(self)) + sampleRepr(self.sample) + ")";
    });
    cls.def(py::pickle(&measurementState, &restoreMeasurement));
}

// ---- Curve ------------------------------------------------------------------------------

const PyCurve &curveOf(py::handle self) { return self.cast<const PyCurve &>(); }

// The first NumberOfInterpolatedData values, with that count clamped to the column's length: a
// count of 1200 over 1000 stored values gives 1000, a negative count gives none.
std::span<const double> curveValues(const kest::DynArray &values, const kest::InterpolatedCurve &curve) {
    return values.values().first(
        static_cast<std::size_t>(std::clamp(curve.NumberOfInterpolatedData, 0, values.length())));
}

// Eleven items in the order restoreCurve reads them; the two grid columns go through toState, and
// the interpolated count is not stored.
py::tuple curveState(const PyCurve &c) {
    const kest::HeaderRecord &h = c.header;
    return py::make_tuple(sampleState(h), h.FilenameOriginal, h.FilenameDIS0, h.FilenameDIS1, h.NumberOfData,
                          h.IndexOfBeginning, h.IndexOfEnding, c.curve.CurrentAtEnd, toState(c.curve.InterpolatedTime),
                          toState(c.curve.InterpolatedCurrent), c.source);
}

// The count of grid points is rebuilt from the columns themselves, and the header's copy is set to
// the same number, so the two always agree after unpickling.
PyCurve restoreCurve(const py::tuple &state) {
    if (state.size() != 11)
        throw py::value_error("a pickled Curve of another layout");
    PyCurve c;
    kest::HeaderRecord &h = c.header;
    restoreSample(state[0], h);
    h.FilenameOriginal = state[1].cast<std::string>();
    h.FilenameDIS0 = state[2].cast<std::string>();
    h.FilenameDIS1 = state[3].cast<std::string>();
    h.NumberOfData = state[4].cast<std::int32_t>();
    h.IndexOfBeginning = state[5].cast<std::int32_t>();
    h.IndexOfEnding = state[6].cast<std::int32_t>();
    c.curve.CurrentAtEnd = state[7].cast<double>();
    fromState(state[8], c.curve.InterpolatedTime);
    fromState(state[9], c.curve.InterpolatedCurrent);
    // The shorter column decides: 1000 times and 998 currents give 998 points.
    c.curve.NumberOfInterpolatedData = std::min(c.curve.InterpolatedTime.length(), c.curve.InterpolatedCurrent.length());
    h.NumberOfInterpolatedData = c.curve.NumberOfInterpolatedData;
    c.source = state[10].cast<std::string>();
    return c;
}

constexpr const char *kCurveDoc = R"(The smoothed current on its grid of 0.001 decade, as kest.smooth makes it and a
*.DIS1 file holds, with the sample, the paths and the analysed range of its measurement. A value:
nothing of it changes. The KEST signal and the sweeps read it.)";

void bindCurveClass(py::module_ &m) {
    py::class_<PyCurve> cls(m, "Curve", kCurveDoc);
    cls.def_property_readonly(
        "time", [](py::object self) { return readOnlyView(curveValues(curveOf(self).curve.InterpolatedTime, curveOf(self).curve), self); },
        "The grid times [s] (read-only numpy float64).");
    cls.def_property_readonly(
        "current",
        [](py::object self) { return readOnlyView(curveValues(curveOf(self).curve.InterpolatedCurrent, curveOf(self).curve), self); },
        "The smoothed current at each grid time [A] (read-only numpy float64).");
    cls.def_property_readonly(
        "current_at_end_A", [](const PyCurve &self) { return self.curve.CurrentAtEnd; },
        "The last smoothed current [A], the baseline I_end of the KEST signal.");
    cls.def_property_readonly(
        "original_file", [](const PyCurve &self) { return self.header.FilenameOriginal; },
        "The raw file, as the header's \"% Original file: \" names it.");
    cls.def_property_readonly(
        "dis0_file", [](const PyCurve &self) { return self.header.FilenameDIS0; },
        "The measurement's file, as the header's \"% DIS0 file: \" names it.");
    cls.def_property_readonly(
        "dis1_file", [](const PyCurve &self) { return self.header.FilenameDIS1; },
        "The curve's own file, as the header's \"% DIS1 file: \" names it (empty before it was saved).");
    cls.def_property_readonly(
        "number_of_data", [](const PyCurve &self) { return self.header.NumberOfData; },
        "The number of points of the measurement.");
    cls.def_property_readonly(
        "begin", [](const PyCurve &self) { return self.header.IndexOfBeginning; },
        "The first point of the measurement's analysed range.");
    cls.def_property_readonly(
        "end", [](const PyCurve &self) { return self.header.IndexOfEnding; },
        "The last point of the measurement's analysed range.");
    cls.def_readonly("source", &PyCurve::source,
                     "The *.DIS1 file it was read from, or the source of its measurement; kest.Error names it.");
    // The shared helper wants a SampleInfo &, hence the cast to a non-const Curve; with writable
    // false no setter is defined, so the sample stays read-only.
    defineSampleProperties(
        cls, [](py::handle self) -> kest::SampleInfo & { return self.cast<PyCurve &>().header; }, false);
    cls.def("__len__", [](const PyCurve &self) { return self.curve.NumberOfInterpolatedData; },
            "The number of grid points.");
    cls.def("__repr__", [](const PyCurve &self) {
        return "Curve(" + std::to_string(self.curve.NumberOfInterpolatedData) + " points" +
               spanText(curveValues(self.curve.InterpolatedTime, self.curve)) +
               ", current_at_end_A=" + reprNumber(self.curve.CurrentAtEnd) + sampleRepr(self.header) + ")";
    });
    cls.def(py::pickle(&curveState, &restoreCurve));
}

// ---- files ------------------------------------------------------------------------------

py::object readMeasurement(const fs::path &file) {
    // The file is read with the GIL held; only the parsing, which touches no Python object, runs
    // with the GIL released.
    const std::string path = file.string();
    const std::string text = readText(path);
    kest::Dis0Content content;
    kest::Status parsed;
    {
        py::gil_scoped_release release;
        parsed = kest::parseDis0(text, content);
    }
    // A parse failure is raised as a Value failure carrying the path; the measurement's source is
    // the path as given, not made absolute.
    check(parsed, Failure::Value, {}, path);
    return pythonMeasurement(std::move(content.measurement), std::move(content.FilenameOriginal),
                             std::move(content.FilenameDIS0), path);
}

void writeMeasurement(const fs::path &file, const PyMeasurement &m) {
    // The conversion refuses columns of unequal length or too many points; the range and
    // finiteness checks follow, all before writeText, so a refused measurement never touches the
    // file.
    const kest::Measurement measurement = engineMeasurement(m);
    check(kest::checkRange(measurement));
    requireFinite(measurement.Time, "time");
    requireFinite(measurement.Current, "current");
    requireFinite(measurement.Reliability, "reliability");
    kest::StageFiles files = stageFiles(m);
    // The header names the file by its absolute path, whatever form the caller gave.
    files.FilenameDIS0 = absolutePath(file.string());
    writeText(files.FilenameDIS0, [&](std::string &text) { return kest::formatDis0(files, measurement, text); });
}

py::object readCurve(const fs::path &file) {
    const std::string path = file.string();
    // Same as readMeasurement: the file is read with the GIL, parsed without it, and a failure
    // names the path.
    const std::string text = readText(path);
    kest::Dis1Content content;
    kest::Status parsed;
    {
        py::gil_scoped_release release;
        parsed = kest::parseDis1(text, content);
    }
    check(parsed, Failure::Value, {}, path);
    return py::cast(PyCurve{std::move(content.header), std::move(content.curve), path});
}

void writeCurve(const fs::path &file, const PyCurve &c) {
    // Starts from the file names the curve's header holds; only the DIS1 name is replaced, by the
    // absolute path.
    kest::StageFiles files = c.header;
    files.FilenameDIS1 = absolutePath(file.string());
    // A measurement with the header's sample, count and range but no points, which is all
    // formatDis1 gets of the measurement.
    const kest::Measurement measurement = headerMeasurement(c.header);
    writeText(files.FilenameDIS1,
              [&](std::string &text) { return kest::formatDis1(files, measurement, c.curve, text); });
}

// ---- the column import ------------------------------------------------------------------

struct ImportResult {
    py::object measurement;
    std::vector<std::string> report;
    bool clean = true;
    // Counts of the import, copied from kest::ColumnImport; zero until importText fills them.
    std::size_t lines = 0, emptyLines = 0, skippedLines = 0, trimmedFields = 0, dataLines = 0, used = 0;
    bool negative = false, decimalComma = false;
};

}  // namespace

template <>
struct Schema<ImportResult> {
    static constexpr const char *name = "ColumnImport";
    // The Python fields of kest.ColumnImport, each bound to an ImportResult member with its
    // docstring.
    static auto fields() {
        using I = ImportResult;
        return std::make_tuple(
            field("measurement", &I::measurement, "The imported kest.Measurement: the leading run of currents of one "
                                                  "sign, made positive, every weight 1, the sample at its defaults."),
            field("report", &I::report,
                  "What was read, one sentence a line: a summary, then every kind of line or field that was not "
                  "taken as it stands (what kest-batch import prints when the import is not clean).",
                  Show::Repr),
            field("clean", &I::clean, "Nothing but points and empty lines: every data line used, every field read whole.",
                  Show::Repr),
            field("lines", &I::lines, "Lines of the text.", Show::Repr),
            field("empty_lines", &I::emptyLines, "Lines without any field."),
            field("skipped_lines", &I::skippedLines, "Other lines that are not data.", Show::Repr),
            field("trimmed_fields", &I::trimmedFields, "Time or current fields with text after their number, dropped."),
            field("data_lines", &I::dataLines, "Lines read as points, in text order."),
            field("used", &I::used, "Points imported: the leading run of currents with the first one's sign.",
                  Show::Repr),
            field("negative", &I::negative, "The run was negative and was made positive."),
            field("decimal_comma", &I::decimalComma, "Commas between digits were read as decimal points."));
    }
};

namespace {

py::object importText(const std::string &text, int timeColumn, int currentColumn, const py::object &progress,
                      const std::string &path, std::string originalFile) {
    kest::ColumnImport columns;
    // The parsing runs through runLongWork: the GIL is released, progress is reported, and Ctrl-C
    // or a raising callback stops it; a failing status names the path, which is empty for
    // parse_columns.
    check(runLongWork(progress,
                      [&](kest::Progress &p) { return kest::parseColumns(text, timeColumn, currentColumn, columns, &p); }),
          Failure::Value, {}, path);
    ImportResult result;
    // The report and counts are copied out first, because columns is moved into
    // measurementFromColumns below and must not be read after that.
    result.report = columns.reportLines();
    result.clean = columns.clean();
    result.lines = columns.lines;
    result.emptyLines = columns.emptyLines;
    result.skippedLines = columns.skippedLines;
    result.trimmedFields = columns.trimmedFields;
    result.dataLines = columns.dataLines();
    result.used = columns.used;
    result.negative = columns.negative;
    result.decimalComma = columns.decimalComma;
    kest::Measurement measurement;
    // Building the measurement can still fail, for instance with too few usable points; that
    // failure also names the path.
    check(kest::measurementFromColumns(std::move(columns), measurement), Failure::Value, {}, path);
    // The imported measurement names no DIS0 file; its source is the path, empty for text from
    // memory.
    result.measurement = pythonMeasurement(std::move(measurement), std::move(originalFile), {}, path);
    return py::cast(std::move(result));
}

}  // namespace

// Checks that current and reliability match the time length and that the count fits an int32
// before copying, so the engine gets its own copies of the columns. The range is not checked here;
// writeMeasurement calls kest::checkRange separately.
kest::Measurement engineMeasurement(const PyMeasurement &m) {
    const std::size_t count = pointCount(m);
    requireLength(m.current, "current", count);
    requireLength(m.reliability, "reliability", count);
    if (count > static_cast<std::size_t>(std::numeric_limits<std::int32_t>::max()))
        raiseArgument("a measurement holds at most " + std::to_string(std::numeric_limits<std::int32_t>::max()) +
                      " points");
    kest::Measurement out;
    // Assigns only the SampleInfo base of the engine measurement, copying every sample field at
    // once.
    static_cast<kest::SampleInfo &>(out) = m.sample;
    out.NumberOfData = static_cast<std::int32_t>(count);
    out.IndexOfBeginning = m.begin;
    // An unset end becomes the last index here, so the engine always sees an explicit end.
    out.IndexOfEnding = resolvedEnd(m);
    out.Time = copyOf(m.time);
    out.Current = copyOf(m.current);
    out.Reliability = copyOf(m.reliability);
    return out;
}

// Only the original and DIS0 names; writers then fill in the name of the file they write.
kest::StageFiles stageFiles(const PyMeasurement &m) {
    kest::StageFiles files;
    files.FilenameOriginal = m.originalFile;
    files.FilenameDIS0 = m.dis0File;
    return files;
}

// Sample, count and range of the header without any points, for writers that need the header of a
// measurement but not its data.
kest::Measurement headerMeasurement(const kest::HeaderRecord &header) {
    kest::Measurement m;
    static_cast<kest::SampleInfo &>(m) = header;
    m.NumberOfData = header.NumberOfData;
    m.IndexOfBeginning = header.IndexOfBeginning;
    m.IndexOfEnding = header.IndexOfEnding;
    return m;
}

// Columns longer than NumberOfData are cut to it, a negative count counting as zero; shorter
// columns keep their length. With NumberOfData 3 and five stored times, the Python time column
// holds 3.
py::object pythonMeasurement(kest::Measurement measurement, std::string originalFile, std::string dis0File,
                             std::string source) {
    PyMeasurement m;
    m.sample = measurement;
    const auto count = static_cast<std::size_t>(std::max(measurement.NumberOfData, 0));
    for (kest::Sequence *column : {&measurement.Time, &measurement.Current, &measurement.Reliability})
        column->resize(std::min(column->size(), count));
    m.time = ownedArray(std::move(measurement.Time));
    m.current = ownedArray(std::move(measurement.Current));
    m.reliability = ownedArray(std::move(measurement.Reliability));
    // end is stored explicitly, so it stays fixed even if the columns are later replaced with
    // other lengths.
    m.begin = measurement.IndexOfBeginning;
    m.end = measurement.IndexOfEnding;
    m.originalFile = std::move(originalFile);
    m.dis0File = std::move(dis0File);
    m.source = std::move(source);
    return py::cast(std::move(m));
}

void bindMeasurement(py::module_ &m) {
    bindMeasurementClass(m);
    bindCurveClass(m);
    // ImportResult is bound as a value class through its Schema, as the Python type ColumnImport.
    bindValue<ImportResult>(m, "What kest.import_columns and kest.parse_columns read, with the import's report.");

    m.def("read_measurement", &readMeasurement, py::arg("path"),
          R"(Reads a measured-data file (*.DIS0) into a kest.Measurement.

path: str or os.PathLike. Raises kest.FileError when the file cannot be read and kest.Error,
naming the path and the line, when it is not a *.DIS0 file that holds what its header says.)");
    m.def("write_measurement", &writeMeasurement, py::arg("path"), py::arg("measurement"),
          R"(Writes the measurement as a *.DIS0 file, exactly as kest-batch import writes it.

The header's "% DIS0 file: " line names the file by its absolute path, "% Original file: " is
measurement.original_file. The file is written whole or not at all (a failure leaves an existing
file as it was). Raises kest.Error for columns of different lengths, a range outside them or a
value that is not finite (such a file could not be read back), kest.FileError when the file
cannot be written.)");
    m.def("read_curve", &readCurve, py::arg("path"),
          R"(Reads an interpolated-data file (*.DIS1) into a kest.Curve.

Raises kest.FileError when the file cannot be read and kest.Error, naming the path and the
line, when it is not a valid *.DIS1 file.)");
    m.def("write_curve", &writeCurve, py::arg("path"), py::arg("curve"),
          R"(Writes the smoothed curve as a *.DIS1 file, exactly as kest-batch smooth writes it.

The header names the curve's measurement files (curve.original_file, curve.dis0_file) and the
file itself by its absolute path. Written whole or not at all; raises kest.FileError when the
file cannot be written.)");
    m.def(
        "import_columns",
        [](const fs::path &file, int timeColumn, int currentColumn, const py::object &progress) {
            const std::string path = file.string();
            const std::string text = readText(path);
            // The measurement's original_file is the file's absolute path, while its source stays
            // the path as given.
            return importText(text, timeColumn, currentColumn, progress, path, absolutePath(path));
        },
        py::arg("path"), py::arg("time_column") = 1, py::arg("current_column") = 2, py::arg("progress") = py::none(),
        (std::string(R"(Imports a raw text file of numeric columns, as kest-batch import and the import window do.

time_column, current_column: the columns of time [s] and current [A], 1 to 9. A line is a point
when both its fields begin with a number; every other line is skipped and reported. The points
imported are the leading run of currents with the first one's sign, made positive.
Returns a kest.ColumnImport: the measurement (original_file the file's absolute path, the sample
at its defaults) and the report of everything that was not taken as it stands.
)") + kProgressDoc +
         "\nRaises kest.FileError when the file cannot be read, kest.Error when it holds fewer than two usable "
         "points or columns that cannot be read.")
            .c_str());
    m.def(
        "parse_columns",
        [](py::handle text, int timeColumn, int currentColumn, const py::object &progress) {
            // Both bytes and str are taken as a std::string: bytes as their raw contents, str as
            // pybind11's UTF-8 encoding of it; any other type is refused with its type name.
            std::string bytes;
            if (py::isinstance<py::bytes>(text))
                bytes = text.cast<std::string>();
            else if (py::isinstance<py::str>(text))
                bytes = text.cast<std::string>();
            else
                raiseArgument("text is a str or bytes, got " +
                              std::string(py::str(py::type::handle_of(text).attr("__name__"))));
            // Empty path and original file: errors name no file and the measurement names no
            // original file.
            return importText(bytes, timeColumn, currentColumn, progress, {}, {});
        },
        py::arg("text"), py::arg("time_column") = 1, py::arg("current_column") = 2, py::arg("progress") = py::none(),
        "Imports column text already in memory (str, taken as UTF-8, or bytes) as kest.import_columns imports a "
        "file; the measurement names no original file.");
}

}  // namespace kestpy
