// Generates the bundled example temperature series: the discharge transient of one sample
// with two traps, E_a = 0.74 and 0.80 eV, both with sigma = 1E-15 cm^2 and 1E12 cm^-2,
// measured at evenly spaced temperatures from 290 to 340 K. At each temperature the traps
// emit at e_t = gamma sigma T^2 exp(-E_a / kT) (gamma = 3.25E21 cm^-2 s^-1 K^-2), about a
// factor of 10 apart, over a leakage of 0.1 pA, with 1 % Gaussian noise, sampled 30 points
// per decade from 1 ms to 1000 s on 1 mm^2.
//
// usage: make-series [COUNT]
// writes COUNT files (default 6, at least 2) into the current folder, named
// series-<T>K.DIS0 after their temperature (rounded to 0.01 K). The noise comes from fixed
// seeds through the engine's portable generator, so the same files are produced on every
// machine.
#include "engine/session/record_fit.h"
#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/synthetic/synthetic_transient.h"

#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <iostream>
#include <string>

using namespace kest;

namespace {

struct Trap {
    double activationEnergy_eV;
    double crossSection_cm2;
    double density_cm2;
};

constexpr Trap kTraps[] = {{0.74, 1e-15, 1e12}, {0.80, 1e-15, 1e12}};
constexpr double kColdest_K = 290.0;
constexpr double kHottest_K = 340.0;
constexpr std::uint64_t kSeed = 20070124;

Status writeMeasurement(double temperature_K, std::uint64_t seed, std::string &name) {
    SyntheticTransient shape;
    for (const Trap &trap : kTraps)
        shape.traps.push_back(
            {emissionRate(temperature_K, trap.activationEnergy_eV, trap.crossSection_cm2), trap.density_cm2});
    shape.leakage_A = 1e-13;
    shape.area_mm2 = 1.0;
    shape.relativeNoise = 0.01;
    shape.seed = seed;
    const TransientPoints points = makeSyntheticTransient(shape);

    Analysis r = measurementOf(points);
    name = "series-" + formatGeneral(temperature_K) + "K.DIS0";
    r.FilenameDIS0 = name;
    r.NameOfMeasurement = "example series";
    r.DateOfMeasurement = "2007/01/24";
    r.SampleNumber = "EX-S";
    r.Material = "n-type silicon (synthetic)";
    r.Temperature = temperature_K;
    r.SampleThickness = 100.0;
    r.ChargeVoltage = 5.0;
    r.ChargeTime = 600.0;
    r.DischargeVoltage = 0.0;
    r.Comment = "synthetic: traps of 0.74 and 0.80 eV, sigma 1E-15 cm^2, 1E12 cm^-2 each; 1 % noise, 0.1 pA leakage";
    return r.WriteDIS0();
}

}  // namespace

int main(int argc, char **argv) {
    const int count = argc > 1 ? std::atoi(argv[1]) : 6;
    if (argc > 2 || count < 2) {
        std::cerr << "usage: make-series [COUNT]   (COUNT >= 2 files, default 6)\n";
        return 2;
    }
    for (int i = 0; i < count; ++i) {
        const double exact = kColdest_K + (kHottest_K - kColdest_K) * i / (count - 1);
        const double temperature = std::round(exact * 100.0) / 100.0;
        std::string name;
        if (Status s = writeMeasurement(temperature, kSeed + static_cast<std::uint64_t>(i), name); !s) {
            std::cerr << "make-series: " << s.describe() << "\n";
            return 1;
        }
        std::cout << "wrote " << name << "\n";
    }
    return 0;
}
