// The measurement (*.DIS0) and the smoothed curve (*.DIS1) as Python classes, with the
// sample fields of kSampleFields as properties named in snake case with their units
// (Temperature -> temperature_K, Area -> area_mm2), and what the other bindings need of them.
#pragma once

#include "engine/io/file_header.h"
#include "engine/model/interpolated_curve.h"
#include "engine/model/measurement.h"
#include "engine/model/sample_info.h"
#include "engine/model/stage_files.h"

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <optional>
#include <string>

namespace kestpy {

// A measurement whose columns are numpy arrays the user may change in place or replace;
// they are checked and copied for the engine when a stage runs.
struct PyMeasurement {
    kest::SampleInfo sample;
    std::string originalFile;  // the header's "% Original file: "
    std::string dis0File;      // the header's "% DIS0 file: "
    std::string source;        // the file it was read or imported from, as given; named in errors
    pybind11::array_t<double> time, current, reliability;
    int begin = 0;
    std::optional<int> end;  // none: the last point
};

// A smoothed curve with the header of its measurement; a value that never changes.
struct PyCurve {
    kest::HeaderRecord header;  // the paths, the sample, the measurement's counts and range
    kest::InterpolatedCurve curve;
    std::string source;  // the *.DIS1 file it was read from, or its measurement's source
};

// The engine's measurement of it: equal column lengths, the range resolved. Needs the GIL.
kest::Measurement engineMeasurement(const PyMeasurement &measurement);
kest::StageFiles stageFiles(const PyMeasurement &measurement);

// The sample and counts of a header, as a measurement without points (what the formats take
// for a header).
kest::Measurement headerMeasurement(const kest::HeaderRecord &header);

// A new Python Measurement of the engine's, taking its columns over.
pybind11::object pythonMeasurement(kest::Measurement measurement, std::string originalFile, std::string dis0File,
                                   std::string source);

}  // namespace kestpy
