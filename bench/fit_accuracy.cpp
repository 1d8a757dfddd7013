// The accuracy of the trap fit on seeded synthetic transients, printed as a Markdown table:
// 1 ms to 1000 s at 30 points per decade, 1 mm^2, 0.1 pA leakage and 1 % multiplicative
// noise unless a row says otherwise. Each row gives the share of repeats that met the
// tolerance and, beside it, the share within tolerance of the least determined parameter
// for a linearised unbiased estimator at the Cramer-Rao bound (from the covariance of a
// fit to the noise-free curve with the noise given): where that share falls well short of
// a target, the record does not hold the information the target asks for.
//
// A second table gives, for the same records, the median and mean signed errors of e_t and
// N_t of the fit and of the KEST peak evaluation as a user runs it: the smoothing at its
// default smoothness, the signal at e_ref = 0, a marker on its maximum and, for a second
// trap, "Next peak" or "Previous peak" from there towards it.
//   build/default/bench/fit_accuracy [repeat factor, default 1] [models]
#include "engine/session/record_fit.h"
#include "engine/session/analysis.h"
#include "engine/base/dyn_array.h"
#include "engine/methods/kest/peaks.h"
#include "engine/synthetic/synthetic_transient.h"
#include "engine/methods/fit/trap_fit.h"
#include "engine/model/physics.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <numeric>
#include <optional>
#include <string>
#include <vector>

using namespace kest;

namespace {

constexpr double kRateTolerance = 0.03;
constexpr double kDensityTolerance = 0.05;
// The level whose interval spans one standard deviation either side.
constexpr double kOneSigmaLevel = 0.6826894921370859;

struct Row {
    std::string name;
    std::string target;
    int repeats = 0;
    int met = 0;
    double bound = -1.0;  // share the bound allows; < 0: not applicable
    std::string note;
};

SyntheticTransient shapeOf(std::vector<SyntheticTrap> traps, double noise, std::uint64_t seed) {
    SyntheticTransient shape;
    shape.traps = std::move(traps);
    shape.relativeNoise = noise;
    shape.seed = seed;
    std::sort(shape.traps.begin(), shape.traps.end(),
              [](const SyntheticTrap &a, const SyntheticTrap &b) { return a.rate > b.rate; });
    return shape;
}

bool within(double value, double truth, double tolerance) { return std::abs(value / truth - 1.0) <= tolerance; }

// The share of a normal ln-error of standard deviation sigma that lands within the tolerance.
double shareWithin(double sigma, double tolerance) {
    auto phi = [](double x) { return 0.5 * std::erfc(-x / std::sqrt(2.0)); };
    return phi(std::log(1.0 + tolerance) / sigma) - phi(std::log(1.0 - tolerance) / sigma);
}

// The bound's share within tolerance of the least determined parameter.
double boundShare(const SyntheticTransient &shape, double rateTolerance, double densityTolerance) {
    SyntheticTransient exact = shape;
    exact.relativeNoise = 0.0;
    TrapFitOptions options;
    options.traps = static_cast<int>(shape.traps.size());
    // The bound of the true model: discrete traps over a leakage.
    options.model = TrapModelChoice::Discrete;
    options.powerLaw = PowerLawChoice::Off;
    options.relativeNoise = shape.relativeNoise;
    options.noiseFloor_A = 0.0;
    options.level = kOneSigmaLevel;
    TrapFitResult fit;
    if (!fitTraps(makeSyntheticTransient(exact), options, fit))
        return -1.0;
    double share = 1.0;
    for (const FittedTrap &trap : fit.traps) {
        share = std::min(share, shareWithin(std::log(trap.rateHigh / trap.rate), rateTolerance));
        share = std::min(share, shareWithin(std::log(trap.densityHigh / trap.density), densityTolerance));
    }
    return share;
}

bool allWithin(const TrapFitResult &fit, const SyntheticTransient &shape, double rateTolerance,
               double densityTolerance) {
    if (fit.traps.size() != shape.traps.size())
        return false;
    for (std::size_t i = 0; i < fit.traps.size(); ++i)
        if (!within(fit.traps[i].rate, shape.traps[i].rate, rateTolerance) ||
            !within(fit.traps[i].density, shape.traps[i].density, densityTolerance))
            return false;
    return true;
}

TrapFitResult fit(const SyntheticTransient &shape, int traps = 0) {
    TrapFitOptions options;
    options.traps = traps;
    TrapFitResult result;
    const Status status = fitTraps(makeSyntheticTransient(shape), options, result);
    if (!status) {
        std::fprintf(stderr, "fit_accuracy: %s\n", status.describe().c_str());
        std::exit(1);
    }
    return result;
}

std::string percent(double share) {
    char text[32];
    std::snprintf(text, sizeof text, "%.1f %%", 100.0 * share);
    return text;
}

// Signed relative errors of one parameter of one trap over the repeats.
struct Errors {
    std::vector<double> values;

    void add(double estimate, double truth) { values.push_back(estimate / truth - 1.0); }
    std::string median() const {
        if (values.empty())
            return "";
        std::vector<double> sorted = values;
        const std::size_t half = sorted.size() / 2;
        std::nth_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(half), sorted.end());
        double middle = sorted[half];
        if (sorted.size() % 2 == 0)
            middle = 0.5 * (middle + *std::max_element(sorted.begin(), sorted.begin() + static_cast<std::ptrdiff_t>(half)));
        return signedPercent(middle);
    }
    std::string mean() const {
        if (values.empty())
            return "";
        return signedPercent(std::accumulate(values.begin(), values.end(), 0.0) / static_cast<double>(values.size()));
    }
    static std::string signedPercent(double error) {
        char text[32];
        std::snprintf(text, sizeof text, "%+.1f %%", 100.0 * error);
        return text;
    }
};

// The errors of one trap of one case: of the fit (repeats that found the right number of
// traps) and of the KEST peak (repeats whose signal had a peak for the trap).
struct TrapErrors {
    Errors fitRate, fitDensity, kestRate, kestDensity;
    int repeats = 0;
};

struct ErrorRow {
    std::string name;
    std::string trap;
    TrapErrors errors;
};

// The KEST peak evaluation of a record: per true trap (fastest first) the rate and density
// of its peak, none where the signal shows no peak for it.
std::vector<std::optional<SyntheticTrap>> kestPeaks(const TransientPoints &points,
                                                    const std::vector<SyntheticTrap> &truth) {
    std::vector<std::optional<SyntheticTrap>> found(truth.size());
    Analysis r = measurementOf(points);
    r.Eref[0] = 0.0;
    if (!r.CalculateSmoothing() || !r.CalculateKestSignal(0))
        return found;
    const int first = indexOfSignalMaximum(r, 0);
    if (first < 0)
        return found;
    markPeak(r, 0, 0, first);
    if (!r.AnalyzePeak(0, 0))
        return found;
    // The maximum belongs to the trap whose rate its time is nearest, in log time.
    const auto distance = [&](std::size_t i) { return std::abs(std::log(r.TimeOfPeak[0][0] * truth[i].rate)); };
    std::size_t main = 0;
    for (std::size_t i = 1; i < truth.size(); ++i)
        if (distance(i) < distance(main))
            main = i;
    found[main] = SyntheticTrap{r.EmissionRate[0][0], r.TrapDensity[0][0]};
    if (truth.size() != 2)
        return found;
    // The other trap's peak, on its side of the maximum (shorter times for a faster trap):
    // the highest local maximum that a user would take for a peak, at least 2 % of the
    // maximum's height and rising at least 10 % of its own height above the lowest signal
    // between the two. A shoulder or a noise wiggle on the tail is none.
    const std::size_t other = 1 - main;
    const int n = r.NumberOfInterpolatedData;
    const DynArray &signal = r.Signal[0];
    const int step = truth[other].rate > truth[main].rate ? -1 : 1;
    const double top = signal[first];
    double dip = top;
    int k = -1;
    for (int i = first + step; i > 0 && i < n - 1; i += step) {
        dip = std::min(dip, signal[i]);
        const bool localMaximum = signal[i] > signal[i - step] && signal[i] >= signal[i + step];
        if (localMaximum && signal[i] >= 0.02 * top && signal[i] - dip >= 0.1 * signal[i] &&
            (k < 0 || signal[i] > signal[k]))
            k = i;
    }
    if (k < 0)
        return found;
    markPeak(r, 0, 1, k);
    if (r.AnalyzePeak(0, 1))
        found[other] = SyntheticTrap{r.EmissionRate[0][1], r.TrapDensity[0][1]};
    return found;
}

std::string rateText(double rate) {
    char text[32];
    std::snprintf(text, sizeof text, "%g", rate);
    return text;
}

// Discrete traps alone: no broadened trap, no power law, nothing at an edge of the record.
bool isDiscreteOnly(const TrapFitResult &fit) {
    return !fit.powerLaw.present && fit.edges.empty() &&
           std::none_of(fit.traps.begin(), fit.traps.end(), [](const FittedTrap &t) { return t.broadened; });
}

// The share of a normal error of standard deviation sigma within +-tolerance.
double normalShareWithin(double sigma, double tolerance) {
    return sigma > 0.0 ? std::erf(tolerance / (sigma * std::sqrt(2.0))) : 1.0;
}

// A row of the models beyond discrete traps: the share of repeats that `met` accepts, beside
// the share the bound allows (from `bound` on the fit of the noise-free curve, one standard
// deviation intervals, the model given), and a note from `note` over all results.
template <typename Make, typename Met, typename Bound>
Row modelRow(const std::string &name, const std::string &target, int repeats, Make make, const TrapFitOptions &truth,
             Bound bound, Met met) {
    Row row{name, target, 0, 0, -1.0, ""};
    SyntheticTransient exact = make(0);
    exact.relativeNoise = 0.0;
    TrapFitOptions options = truth;
    options.relativeNoise = make(0).relativeNoise;
    options.noiseFloor_A = 0.0;
    options.level = kOneSigmaLevel;
    TrapFitResult reference;
    if (fitTraps(makeSyntheticTransient(exact), options, reference))
        row.bound = bound(reference);
    std::vector<TrapFitResult> results;
    for (int k = 0; k < repeats; ++k) {
        TrapFitResult result;
        const Status status = fitTraps(makeSyntheticTransient(make(k)), {}, result);
        if (!status) {
            std::fprintf(stderr, "fit_accuracy: %s\n", status.describe().c_str());
            std::exit(1);
        }
        ++row.repeats;
        row.met += met(result, row.note);
    }
    return row;
}

// Found the right number of traps, each within 3 % (e) and 5 % (N).
// Adds the signed errors of every trap to `errors`.
Row accuracyRow(const std::string &name, const std::vector<std::vector<SyntheticTrap>> &cases, int repeats,
                std::uint64_t seedBase, std::vector<ErrorRow> &errors, double rateTolerance = kRateTolerance,
                double densityTolerance = kDensityTolerance) {
    Row row{name, "", 0, 0, 0.0, ""};
    char target[96];
    std::snprintf(target, sizeof target, "e within %g %%, N within %g %%, right count: >= 95 %%",
                  100.0 * rateTolerance, 100.0 * densityTolerance);
    row.target = target;
    int wrongCount = 0, ratesMet = 0, densitiesMet = 0, discrete = 0;
    // Every case of a row has the same number of traps.
    std::vector<TrapErrors> trapErrors(cases.front().size());
    for (std::size_t c = 0; c < cases.size(); ++c) {
        row.bound += boundShare(shapeOf(cases[c], 0.01, 0), rateTolerance, densityTolerance) / static_cast<double>(cases.size());
        for (int k = 0; k < repeats; ++k) {
            const SyntheticTransient shape = shapeOf(cases[c], 0.01, seedBase + 1000 * c + k);
            const TrapFitResult result = fit(shape);
            ++row.repeats;
            row.met += allWithin(result, shape, rateTolerance, densityTolerance);
            ratesMet += allWithin(result, shape, rateTolerance, 1e9);
            densitiesMet += allWithin(result, shape, 1e9, densityTolerance);
            wrongCount += result.traps.size() != shape.traps.size();
            discrete += isDiscreteOnly(result);

            const std::vector<std::optional<SyntheticTrap>> peaks = kestPeaks(makeSyntheticTransient(shape), shape.traps);
            for (std::size_t i = 0; i < shape.traps.size(); ++i) {
                TrapErrors &e = trapErrors[i];
                ++e.repeats;
                if (result.traps.size() == shape.traps.size()) {
                    e.fitRate.add(result.traps[i].rate, shape.traps[i].rate);
                    e.fitDensity.add(result.traps[i].density, shape.traps[i].density);
                }
                if (peaks[i]) {
                    e.kestRate.add(peaks[i]->rate, shape.traps[i].rate);
                    e.kestDensity.add(peaks[i]->density, shape.traps[i].density);
                }
            }
        }
    }
    row.note = "e alone " + percent(ratesMet / static_cast<double>(row.repeats)) + ", N alone " +
               percent(densitiesMet / static_cast<double>(row.repeats)) + ", wrong count " + std::to_string(wrongCount) +
               ", discrete chosen " + percent(discrete / static_cast<double>(row.repeats));
    for (std::size_t i = 0; i < trapErrors.size(); ++i)
        errors.push_back({name, trapErrors.size() == 1 ? "" : i == 0 ? "fast" : "slow", trapErrors[i]});
    return row;
}

}  // namespace

int main(int argc, char **argv) {
    const int factor = argc > 1 ? std::max(1, std::atoi(argv[1])) : 1;
    std::vector<Row> rows;
    std::vector<ErrorRow> errors;
    // "models": the rows of the models beyond discrete traps alone.
    const bool modelsOnly = argc > 2 && std::string(argv[2]) == "models";

    if (!modelsOnly) {
    // One trap over the decades the record resolves, three densities each.
    for (const double rate : {0.01, 0.1, 1.0, 10.0, 100.0})
        rows.push_back(accuracyRow("1 trap, e = " + rateText(rate) + " s^-1, N = 1e11, 1e12, 1e13",
                                   {{{rate, 1e11}}, {{rate, 1e12}}, {{rate, 1e13}}}, 10 * factor,
                                   static_cast<std::uint64_t>(rate * 1e4) + 1, errors));

    // Two traps, the slower at 0.2 s^-1.
    const std::vector<std::pair<double, double>> densities{{1e11, 1e12}, {1e12, 1e12}, {1e12, 1e11}};
    for (const double ratio : {10.0, 4.0})
        for (const auto &[slow, fast] : densities) {
            char name[128];
            std::snprintf(name, sizeof name, "2 traps, e ratio %g, N_slow : N_fast = %g : %g", ratio, slow / 1e11,
                          fast / 1e11);
            rows.push_back(accuracyRow(name, {{{0.2, slow}, {0.2 * ratio, fast}}}, 100 * factor,
                                       static_cast<std::uint64_t>(ratio * 1e6 + slow / 1e9), errors));
        }

    // Not finished by the end: e_t t_end = 1.
    rows.push_back(accuracyRow("1 trap, e t_end = 1 (e = 1e-3 s^-1, N = 1e12)", {{{1e-3, 1e12}}}, 100 * factor,
                               7000000, errors, 0.05, 0.05));

    // False traps at 5 % noise.
    {
        Row row{"1 trap at 5 % noise, e = 0.01 to 100 s^-1, N = 1e12", "one trap found: >= 95 %", 0, 0, -1.0, ""};
        const double rates[] = {0.01, 0.1, 1.0, 10.0, 100.0};
        for (int k = 0; k < 200 * factor; ++k) {
            const SyntheticTransient shape = shapeOf({{rates[k % 5], 1e12}}, 0.05, 8000000 + static_cast<std::uint64_t>(k));
            row.met += fit(shape).traps.size() == 1;
            ++row.repeats;
        }
        row.note = "false second trap in " + std::to_string(row.repeats - row.met);
        rows.push_back(row);
    }

    // Coverage of the 95 % intervals.
    const std::vector<std::pair<std::string, std::vector<SyntheticTrap>>> coverageCases{
        {"1 trap, e = 1 s^-1, N = 1e12", {{1.0, 1e12}}},
        {"1 trap, e = 0.01 s^-1, N = 1e11", {{0.01, 1e11}}},
        {"2 traps, e = 0.25 and 1 s^-1, N = 1e12 each", {{0.25, 1e12}, {1.0, 1e12}}},
        {"2 traps, e = 0.25 and 1 s^-1, N_slow : N_fast = 10 : 1", {{0.25, 1e12}, {1.0, 1e11}}},
    };
    for (std::size_t c = 0; c < coverageCases.size(); ++c) {
        const auto &[name, traps] = coverageCases[c];
        const int repeats = 200 * factor;
        std::vector<int> covered(2 * traps.size(), 0);
        int counted = 0;
        for (int k = 0; k < repeats; ++k) {
            const SyntheticTransient shape = shapeOf(traps, 0.01, 9000000 + 1000 * c + static_cast<std::uint64_t>(k));
            const TrapFitResult result = fit(shape, static_cast<int>(traps.size()));
            ++counted;
            for (std::size_t i = 0; i < traps.size(); ++i) {
                const FittedTrap &t = result.traps[i];
                covered[2 * i] += t.rateLow <= shape.traps[i].rate && shape.traps[i].rate <= t.rateHigh;
                covered[2 * i + 1] += t.densityLow <= shape.traps[i].density && shape.traps[i].density <= t.densityHigh;
            }
        }
        const int worst = *std::min_element(covered.begin(), covered.end());
        std::string note = "covered";
        for (std::size_t i = 0; i < traps.size(); ++i)
            note += (i ? "; " : " ") + std::string("e") + std::to_string(i + 1) + " " +
                    percent(covered[2 * i] / static_cast<double>(counted)) + ", N" + std::to_string(i + 1) + " " +
                    percent(covered[2 * i + 1] / static_cast<double>(counted));
        rows.push_back({"95 % intervals, " + name, "each parameter covered: >= 90 %", counted, worst, -1.0, note});
    }
    }

    // Models beyond discrete traps: a spread of energies, a power-law current, a component
    // slower than the record and a record cut while its slow trap emits.
    const double kT300 = kBoltzmann_eVPerK * 300.0;
    for (const double sigmaE : {0.02, 0.05, 0.1}) {
        const double width = sigmaE / kT300;
        int broadened = 0;
        const auto make = [&](int k) {
            SyntheticTransient shape = shapeOf({{1.0, 1e12, width}}, 0.01, 11000000 + static_cast<std::uint64_t>(1e3 * sigmaE) * 1000 + static_cast<std::uint64_t>(k));
            return shape;
        };
        TrapFitOptions truth;
        truth.traps = 1;
        truth.model = TrapModelChoice::Broadened;
        truth.powerLaw = PowerLawChoice::Off;
        const auto bound = [&](const TrapFitResult &f) {
            if (f.traps.size() != 1)
                return -1.0;
            const FittedTrap &t = f.traps[0];
            return std::min({shareWithin(std::log(t.rateHigh / t.rate), 0.10),
                             shareWithin(std::log(t.densityHigh / t.density), 0.05),
                             normalShareWithin((t.widthHigh - t.width) / t.width, 0.15)});
        };
        const auto met = [&](const TrapFitResult &f, std::string &note) {
            const bool one = f.traps.size() == 1 && f.traps[0].broadened && f.edges.empty();
            broadened += one;
            note = "one broadened component in " + std::to_string(broadened);
            return one && within(f.traps[0].density, 1e12, 0.05) && within(f.traps[0].rate, 1.0, 0.10) &&
                   within(energyWidth_eV(f.traps[0].width, 300.0), sigmaE, 0.15);
        };
        char name[128];
        std::snprintf(name, sizeof name, "broadened trap, sigma_E = %g eV at 300 K (s = %.2f), e_0 = 1 s^-1, N = 1e12",
                      sigmaE, width);
        rows.push_back(modelRow(name, "one broadened; N 5 %, e_0 10 %, sigma_E 15 %: >= 90 %", 20 * factor, make,
                                truth, bound, met));
    }
    for (const double amplitude : {1e-11, 3e-11}) {
        int falseTraps = 0, present = 0;
        const auto make = [&](int k) {
            SyntheticTransient shape = shapeOf({{0.1, 1e12}}, 0.01, 12000000 + static_cast<std::uint64_t>(amplitude * 1e14) * 1000 + static_cast<std::uint64_t>(k));
            shape.powerLaw = {amplitude, 0.8};
            return shape;
        };
        TrapFitOptions truth;
        truth.traps = 1;
        truth.model = TrapModelChoice::Discrete;
        truth.powerLaw = PowerLawChoice::On;
        const auto bound = [&](const TrapFitResult &f) {
            if (f.traps.size() != 1 || !f.powerLaw.present)
                return -1.0;
            const FittedTrap &t = f.traps[0];
            return std::min({shareWithin(std::log(t.rateHigh / t.rate), kRateTolerance),
                             shareWithin(std::log(t.densityHigh / t.density), kDensityTolerance),
                             normalShareWithin(f.powerLaw.exponentHigh - f.powerLaw.exponent, 0.05)});
        };
        const auto met = [&](const TrapFitResult &f, std::string &note) {
            falseTraps += f.traps.size() + f.edges.size() > 1;
            present += f.powerLaw.present;
            note = "power law found in " + std::to_string(present) + ", false trap in " + std::to_string(falseTraps);
            return f.traps.size() == 1 && f.edges.empty() && f.powerLaw.present &&
                   within(f.traps[0].rate, 0.1, kRateTolerance) && within(f.traps[0].density, 1e12, kDensityTolerance) &&
                   std::abs(f.powerLaw.exponent - 0.8) <= 0.05;
        };
        char name[128];
        std::snprintf(name, sizeof name, "power law %g t^-0.8 A with 1 trap, e = 0.1 s^-1, N = 1e12", amplitude);
        rows.push_back(modelRow(name, "trap e 3 %, N 5 %, n within 0.05, no false trap: >= 90 %", 20 * factor, make,
                                truth, bound, met));
    }
    for (const double rate : {0.1, 1.0, 10.0}) {
        int baseline = 0;
        const auto make = [&](int k) {
            return shapeOf({{rate, 1e12}, {0.05 / 1000.0, 2e12}}, 0.01,
                           13000000 + static_cast<std::uint64_t>(rate * 10) * 1000 + static_cast<std::uint64_t>(k));
        };
        TrapFitOptions truth;
        truth.traps = 2;
        truth.model = TrapModelChoice::Discrete;
        truth.powerLaw = PowerLawChoice::Off;
        const auto bound = [&](const TrapFitResult &f) {
            if (f.traps.size() != 1)
                return -1.0;
            const FittedTrap &t = f.traps[0];
            return std::min(shareWithin(std::log(t.rateHigh / t.rate), kRateTolerance),
                            shareWithin(std::log(t.densityHigh / t.density), kDensityTolerance));
        };
        const auto met = [&](const TrapFitResult &f, std::string &note) {
            const bool reported = f.edges.size() == 1 && f.edges[0].kind == EdgeKind::Baseline;
            baseline += reported;
            note = "baseline reported in " + std::to_string(baseline);
            return reported && f.traps.size() == 1 && within(f.traps[0].rate, rate, kRateTolerance) &&
                   within(f.traps[0].density, 1e12, kDensityTolerance);
        };
        rows.push_back(modelRow("1 trap, e = " + rateText(rate) + " s^-1, N = 1e12, beside one of e t_end = 0.05, N = 2e12",
                                "slow one a baseline; the other e 3 %, N 5 %", 20 * factor, make, truth, bound, met));
    }
    {
        // The example's traps and noise, its range ending at 21.5 s.
        int warned = 0;
        const auto make = [&](int k) {
            SyntheticTransient shape = shapeOf({{1.0, 1e12}, {0.01, 2e12}}, 0.002, 14000000 + static_cast<std::uint64_t>(k));
            shape.end_s = 21.55;
            return shape;
        };
        TrapFitOptions truth;
        truth.traps = 2;
        truth.model = TrapModelChoice::Discrete;
        truth.powerLaw = PowerLawChoice::Off;
        const auto met = [&](const TrapFitResult &f, std::string &note) {
            const bool warnedAboutSlow = std::any_of(f.warnings.begin(), f.warnings.end(), [](const std::string &w) {
                return w.rfind("Trap 2 (", 0) == 0;
            });
            warned += f.traps.size() == 2 && warnedAboutSlow;
            note = "two traps with the slow one warned in " + std::to_string(warned);
            return f.traps.size() == 2 && warnedAboutSlow && within(f.traps[0].rate, 1.0, kRateTolerance) &&
                   within(f.traps[0].density, 1e12, kDensityTolerance);
        };
        rows.push_back(modelRow("the example's 2 traps (1 and 0.01 s^-1), 0.2 % noise, range ending at 21.5 s",
                                "two traps, the slow one warned, the fast one e 3 %, N 5 %", 20 * factor, make, truth,
                                [](const TrapFitResult &) { return -1.0; }, met));
    }

    std::printf("| Case | Target | Repeats | Achieved | Cramer-Rao share | Note |\n");
    std::printf("|---|---|---:|---:|---:|---|\n");
    for (const Row &row : rows)
        std::printf("| %s | %s | %d | %s | %s | %s |\n", row.name.c_str(), row.target.c_str(), row.repeats,
                    percent(row.met / static_cast<double>(row.repeats)).c_str(),
                    row.bound < 0.0 ? "" : percent(row.bound).c_str(), row.note.c_str());

    std::printf("\n| Case | Trap | Fit e_t median | Fit e_t mean | Fit N_t median | Fit N_t mean | KEST e_t median | "
                "KEST e_t mean | KEST N_t median | KEST N_t mean | KEST peak found |\n");
    std::printf("|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|\n");
    for (const ErrorRow &row : errors) {
        const TrapErrors &e = row.errors;
        std::printf("| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n", row.name.c_str(), row.trap.c_str(),
                    e.fitRate.median().c_str(), e.fitRate.mean().c_str(), e.fitDensity.median().c_str(),
                    e.fitDensity.mean().c_str(), e.kestRate.median().c_str(), e.kestRate.mean().c_str(),
                    e.kestDensity.median().c_str(), e.kestDensity.mean().c_str(),
                    percent(static_cast<double>(e.kestRate.values.size()) / e.repeats).c_str());
    }
    return 0;
}
