// The Python module kest: the engine's values and free functions for scripts and notebooks.
#include "python/bindings.h"

#include <pybind11/eval.h>

#include "engine/model/physics.h"

namespace py = pybind11;

PYBIND11_MODULE(kest, m) {
    m.doc() = R"(KEST: trap densities N_t [cm^-2] and emission rates e_t [s^-1] from discharge-current
transients I(t), on the engine of the kest program and kest-batch.

Files: read_measurement / write_measurement (*.DIS0), read_curve / write_curve (*.DIS1),
import_columns / parse_columns (raw column text, with the import's report), write_signal
(*.KEST0, *.KEST1), write_sweep (*.ErefP, *.ErefN, *.Eref), write_fit (*.Fit, *.Spectrum),
write_spectrum, write_series (the series CSVs).
Stages: smooth, signal (with signal_maximum, next_peak, previous_peak, evaluate_peak,
trap_signal), sweep / sweeps, fit / fit_arrays, rate_spectrum / rate_spectrum_arrays, series
(with fit_series_file and analyse_series for a cluster), fit_arrhenius, synthetic_transient.
Failures raise kest.Error (a ValueError; kest.FileError, also an OSError, for a file that cannot
be read or written) with the path and the message kest-batch prints. Long work releases the GIL
and takes a progress callback that can stop it.)";
    m.attr("__version__") = KEST_VERSION;
    m.attr("ELEMENTARY_CHARGE_C") = kest::kElementaryCharge_C;
    m.attr("BOLTZMANN_EV_PER_K") = kest::kBoltzmann_eVPerK;
    m.attr("DEFAULT_GAMMA") = kest::kDefaultEmissionPrefactor_PerCm2SK2;
    kestpy::bindErrors(m);
    kestpy::bindMeasurement(m);
    kestpy::bindKestStages(m);
    kestpy::bindFit(m);
    kestpy::bindSeries(m);
    kestpy::bindSynthetic(m);
    m.def("emission_rate", &kest::emissionRate, py::arg("temperature_K"), py::arg("activation_energy_eV"),
          py::arg("cross_section_cm2"), py::arg("gamma") = kest::kDefaultEmissionPrefactor_PerCm2SK2,
          "The emission rate [s^-1] at temperature T [K] of a trap with activation energy E_a [eV] and capture "
          "cross-section sigma [cm^2]: gamma sigma T^2 exp(-E_a / kT).");

    // A cluster (Dask) sends the functions it maps to its workers pickled by name; pybind11's
    // own functions cannot be (they are methods of a capsule), so each public one is called
    // through a thin Python function of the module, which can.
    py::exec(R"(
import functools as _functools

def _by_name(name, function):
    @_functools.wraps(function)
    def call(*args, **kwargs):
        return function(*args, **kwargs)
    call.__code__ = call.__code__.replace(co_name=name, co_qualname=name, co_filename="<kest>")
    call.__module__, call.__qualname__ = __name__, name
    return call

for _name, _value in list(globals().items()):
    if type(_value).__name__ == "builtin_function_or_method" and not _name.startswith("_"):
        globals()[_name] = _by_name(_name, _value)
del _functools, _by_name, _name, _value
)",
             m.attr("__dict__"));
}
