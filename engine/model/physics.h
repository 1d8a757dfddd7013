// Physical constants of the analysis and the one formula that links a trap's emission rate to
// the temperature. Every other file takes them from here.
#pragma once

#include <cmath>

namespace kest {

// Elementary charge as the method has always used it (not the current standard value).
inline constexpr double kElementaryCharge_C = 1.6021e-19;
// Electrode areas are entered in mm^2 and used in cm^2.
inline constexpr double kAreaFactor_cm2PerMm2 = 0.01;
// Currents are held in A and drawn in pA.
inline constexpr double kPicoamperePerAmpere = 1e12;
inline constexpr double kBoltzmann_eVPerK = 8.617333262e-5;
// gamma of e_t = gamma sigma T^2 exp(-E_a / kT) for an effective mass of m0 and a degeneracy
// of 1 (electrons in silicon come close).
inline constexpr double kDefaultEmissionPrefactor_PerCm2SK2 = 3.25e21;

// q A in C cm^2 for an electrode area in mm^2: the charge of one trap per cm^2.
inline double chargePerDensity_C(double area_mm2) { return kElementaryCharge_C * area_mm2 * kAreaFactor_cm2PerMm2; }

// The emission rate [s^-1] at temperature T [K] of a trap with activation energy E_a [eV]
// and capture cross-section sigma [cm^2].
inline double emissionRate(double temperature_K, double activationEnergy_eV, double crossSection_cm2,
                           double prefactor = kDefaultEmissionPrefactor_PerCm2SK2) {
    return prefactor * crossSection_cm2 * temperature_K * temperature_K *
           std::exp(-activationEnergy_eV / (kBoltzmann_eVPerK * temperature_K));
}

}  // namespace kest
