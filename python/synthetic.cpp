// Seeded synthetic transients of known traps, for trying the analysis on a known answer.
#include "python/bindings.h"

#include "engine/synthetic/synthetic_transient.h"
#include "python/errors.h"
#include "python/measurement.h"
#include "python/value_class.h"

#include <pybind11/stl.h>

#include <cmath>
#include <utility>

namespace py = pybind11;

namespace kestpy {

namespace {

// Beyond this the record would not fit in memory anyway.
constexpr double kMaximumPoints = 1e8;

// Rejects NaN and infinities first. Then a positive value must exceed 0 and any other must be at
// least 0, so a density of 0 passes while a rate of 0 is refused.
void requireFinite(double value, const char *name, bool positive) {
    if (!std::isfinite(value) || (positive ? !(value > 0.0) : value < 0.0))
        raiseArgument(std::string(name) + (positive ? " must be positive" : " must be at least 0") + ", got " +
                      reprNumber(value));
}

// Every argument is checked before any sample is made, so a bad trap raises before generation
// starts. The traps keep their given order in the shape.
py::object synthetic(const std::vector<std::pair<double, double>> &traps, double leakage_A, double area_mm2,
                     double relativeNoise, double start_s, double end_s, int pointsPerDecade, std::uint64_t seed) {
    kest::SyntheticTransient shape;
    for (const auto &[rate, density] : traps) {
        requireFinite(rate, "a trap's rate", true);
        requireFinite(density, "a trap's density", false);
        shape.traps.push_back({rate, density});
    }
    requireFinite(leakage_A, "leakage_A", false);
    requireFinite(area_mm2, "area_mm2", true);
    requireFinite(relativeNoise, "relative_noise", false);
    requireFinite(start_s, "start_s", true);
    requireFinite(end_s, "end_s", true);
    if (!(end_s > start_s))
        raiseArgument("end_s must come after start_s");
    // The record holds log10(end/start) decades times pointsPerDecade points: the defaults, 1 ms
    // to 1000 s at 30, give 6 × 30 = 180, and a product above 1e8 is refused. A value below 1 gets
    // the same message.
    if (pointsPerDecade < 1 || std::log10(end_s / start_s) * pointsPerDecade > kMaximumPoints)
        raiseArgument("points_per_decade must be at least 1 and give at most 1E8 points, got " +
                      std::to_string(pointsPerDecade));
    shape.leakage_A = leakage_A;
    shape.area_mm2 = area_mm2;
    shape.relativeNoise = relativeNoise;
    shape.start_s = start_s;
    shape.end_s = end_s;
    shape.pointsPerDecade = pointsPerDecade;
    shape.seed = seed;
    kest::Measurement measurement;
    {
        // The GIL is released only while the record is generated and converted, which touch no
        // Python objects, so other Python threads can run meanwhile. It is taken back before the
        // result is wrapped.
        py::gil_scoped_release release;
        measurement = kest::measurementOf(kest::makeSyntheticTransient(shape));
    }
    return pythonMeasurement(std::move(measurement), {}, {}, {});
}

}  // namespace

// The defaults here match the docstring: 1e-13 A leakage, 1 mm², 1 % noise, and 30 points per
// decade from 1 ms to 1000 s.
void bindSynthetic(py::module_ &m) {
    m.def("synthetic_transient", &synthetic, py::arg("traps"), py::arg("leakage_A") = 1e-13, py::arg("area_mm2") = 1.0,
          py::arg("relative_noise") = 0.01, py::arg("start_s") = 1e-3, py::arg("end_s") = 1000.0,
          py::arg("points_per_decade") = 30, py::arg("seed") = 1,
          R"(A seeded synthetic measurement of known traps: I(t) = q A sum N_i e_i exp(-e_i t) + I_leak on
log-spaced times from start_s to end_s [s], with multiplicative Gaussian noise I (1 + s eps).

traps: a sequence of (rate [s^-1], density [cm^-2]) pairs. relative_noise: s (0 gives the exact
curve). The noise comes from a generator whose output is the same everywhere, so a seed names
one record. Returns a kest.Measurement of every point, weights 1, the sample at its defaults
but for the area.)");
}

}  // namespace kestpy
