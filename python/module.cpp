// The Python module kest: the engine's values and free functions for scripts and notebooks.
#include "python/bindings.h"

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
}
