// numpy arrays in and out. Inputs of any real dtype and any strides are read as float64
// (integers and float32 alike); anything else is refused with a kest.Error that names the
// argument. Outputs view the engine's own vectors without a copy.
#pragma once

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <span>
#include <string>
#include <vector>

namespace kestpy {

// The values as a one-dimensional float64 array: the array itself when it already is one
// (C-contiguous), a converted copy otherwise.
pybind11::array_t<double> realArray(pybind11::handle values, const std::string &name);

// The same values in a vector, for the engine.
std::vector<double> realValues(pybind11::handle values, const std::string &name);

// A read-only array over values that `owner` keeps alive and never changes.
pybind11::array readOnlyView(std::span<const double> values, pybind11::handle owner);

// A writable array that takes the values over, without copying them.
pybind11::array_t<double> ownedArray(std::vector<double> values);

}  // namespace kestpy
