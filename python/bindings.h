// The parts of the module, each binding its own share of the engine.
#pragma once

#include <pybind11/pybind11.h>

namespace kestpy {

void bindErrors(pybind11::module_ &m);
void bindMeasurement(pybind11::module_ &m);  // Measurement, Curve, *.DIS0, *.DIS1, the column import
void bindKestStages(pybind11::module_ &m);   // smoothing, signal, peaks, sweeps and their files
void bindFit(pybind11::module_ &m);          // the trap fit, the rate spectrum, *.Fit, *.Spectrum
void bindSeries(pybind11::module_ &m);       // temperature series, Arrhenius fits, the series CSVs
void bindSynthetic(pybind11::module_ &m);    // the synthetic transient generator

}  // namespace kestpy
