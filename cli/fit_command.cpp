// kest-batch fit IN.DIS0 [--traps auto|K] [--level P] [--model auto|discrete|broadened]
//                [--power-law auto|on|off] [--leakage free|0|VALUE] [--spectrum OUT.Spectrum]
//                [--spectrum-density N] [--spectrum-range LO:HI] [--spectrum-beyond-coverage]
//                [--lambda gcv|lcurve|VALUE] [--plot FIT.png|.svg|.pdf] -o OUT.Fit
// The trap fit of the measurement's analysed range, with its own reliabilities as weights,
// into a *.Fit file (and the rate spectrum into a *.Spectrum file, the plot of the fit into
// an image): all or none.
#include "cli/commands.h"
#include "cli/report_output.h"
#include "cli/workflow.h"

#include "engine/session/analysis.h"
#include "engine/io/file_write.h"
#include "engine/base/message_text.h"
#include "engine/base/number_format.h"

#include <algorithm>
#include <cmath>
#include <utility>
#include <vector>
#include <iostream>

using namespace kest;

namespace {

// NaN is spelled "nan" before formatData sees it, so a quantity or bound the fit could not
// determine still prints as a plain token.
std::string value(double x) { return std::isnan(x) ? "nan" : formatData(x); }

// Each bound goes through value, so a bound that is NaN shows as "nan" inside the parentheses, as
// in "(x to nan)".
std::string interval(double low, double high) { return "(" + value(low) + " to " + value(high) + ")"; }

}  // namespace

// An absent option keeps the TrapFitOptions default, and "--traps auto" counts as absent; a count
// is checked against 1..kMaximumFittedTraps only after integerOption has accepted the text.
TrapFitOptions parseFitOptions(const std::optional<std::string> &traps, const std::optional<std::string> &level) {
    TrapFitOptions options;
    if (traps && *traps != "auto") {
        options.traps = integerOption("--traps", *traps);
        if (options.traps < 1 || options.traps > kMaximumFittedTraps)
            throw UsageError("--traps is auto or a number of traps from 1 to " + std::to_string(kMaximumFittedTraps) +
                             ", got '" + *traps + "'");
    }
    if (level) {
        options.level = realOption("--level", *level);
        // Written as a negation so that NaN, for which every comparison is false, is refused too;
        // 0 and 1 themselves are also refused.
        if (!(options.level > 0.0 && options.level < 1.0))
            throw UsageError("--level is a confidence level between 0 and 1 (0.95, say), got '" + *level + "'");
    }
    return options;
}

// Each value call takes its option out of args, so none of the three is left over when positionals
// are checked later.
bool parseModelOptions(Arguments &args, TrapFitOptions &options) {
    const auto model = args.value("--model");
    const auto powerLaw = args.value("--power-law");
    const auto leakage = args.value("--leakage");
    if (model) {
        if (*model == "discrete")
            options.model = TrapModelChoice::Discrete;
        else if (*model == "broadened")
            options.model = TrapModelChoice::Broadened;
        else if (*model != "auto")
            throw UsageError("--model is auto, discrete or broadened, got '" + *model + "'");
    }
    if (powerLaw) {
        if (*powerLaw == "on")
            options.powerLaw = PowerLawChoice::On;
        else if (*powerLaw == "off")
            options.powerLaw = PowerLawChoice::Off;
        else if (*powerLaw != "auto")
            throw UsageError("--power-law is auto, on or off, got '" + *powerLaw + "'");
    }
    // "free" leaves the leakage fitted; any other text fixes it, so "0" holds it at exactly 0 A.
    if (leakage && *leakage != "free") {
        options.leakage.fixed = true;
        options.leakage.current_A = realOption("--leakage", *leakage);
        // isfinite refuses inf and NaN; together with >= 0 only a finite, non-negative current
        // passes.
        if (!(std::isfinite(options.leakage.current_A) && options.leakage.current_A >= 0.0))
            throw UsageError("--leakage is free, 0 or a current of at least 0 A, got '" + *leakage + "'");
    }
    // Reports that an option was present, not that it changed anything: "--model auto" alone
    // returns true.
    return model || powerLaw || leakage;
}

// Only options that are given overwrite the spectrum defaults, except beyondCoverage, which is
// always assigned.
void parseSpectrumOptions(Arguments &args, RateSpectrumOptions &options) {
    if (const auto density = args.value("--spectrum-density")) {
        options.ratesPerDecade = integerOption("--spectrum-density", *density);
        if (options.ratesPerDecade < 1 || options.ratesPerDecade > kMostRatesPerDecade)
            throw UsageError("--spectrum-density is a number of rates a decade from 1 to " +
                             std::to_string(kMostRatesPerDecade) + ", got '" + *density + "'");
    }
    if (const auto range = args.value("--spectrum-range")) {
        // The text is split at the first colon: "1e-3:1e3" gives LO "1e-3" and HI "1e3"; any
        // further colon stays in HI's text for realOption to judge.
        const std::size_t colon = range->find(':');
        if (colon == std::string::npos)
            throw UsageError("--spectrum-range is LO:HI in s^-1, got '" + *range + "'");
        options.rateLow = realOption("--spectrum-range", range->substr(0, colon));
        options.rateHigh = realOption("--spectrum-range", range->substr(colon + 1));
        // LO must be above 0 and HI above LO and finite; "10:1" and "0:5" are refused, and NaN
        // fails every comparison.
        if (!(options.rateLow > 0.0 && options.rateHigh > options.rateLow && std::isfinite(options.rateHigh)))
            throw UsageError("--spectrum-range needs rates 0 < LO < HI in s^-1, got '" + *range + "'");
    }
    // Assigned whether or not the flag is present, so its absence writes false over any default.
    options.beyondCoverage = args.flag("--spectrum-beyond-coverage");
    // "gcv" and "lcurve" select a rule and leave options.lambda untouched; any other text must be
    // a positive, finite penalty weight, and this branch leaves options.choice as it was.
    if (const auto lambda = args.value("--lambda")) {
        if (*lambda == "gcv") {
            options.choice = LambdaChoice::Gcv;
        } else if (*lambda == "lcurve") {
            options.choice = LambdaChoice::LCurve;
        } else {
            options.lambda = realOption("--lambda", *lambda);
            if (!(options.lambda > 0.0 && std::isfinite(options.lambda)))
                throw UsageError("--lambda is gcv, lcurve or a positive penalty weight, got '" + *lambda + "'");
        }
    }
}

void fitMeasurement(Analysis &record, const TrapFitOptions &options, const std::string &source) {
    // The fit is handed the one interrupt progress, so Ctrl+C stops it; a cancellation becomes
    // Interrupted (exit 130) before any other failure becomes an InputError naming source.
    if (Status s = record.FitTraps(options, &interruptProgress()); !s) {
        if (s.cancelled)
            throw Interrupted();
        throw InputError(source, "trap fit: " + s.message);
    }
}

void printTrapFit(std::ostream &out, const Analysis &record) {
    // Dereferences the stored fit unchecked, so this must be called only after fitMeasurement has
    // succeeded on this record.
    const TrapFitResult &fit = *record.TrapFit;
    out << "trap fit of points " << record.IndexOfBeginning << " to " << record.IndexOfEnding << ": ";
    // A "no trap found" text replaces the count line; the level prints as a percentage, 0.95
    // giving 95.
    if (!fit.noTrapFound.empty())
        out << "no trap found, interval at " << formatGeneral(100.0 * fit.level) << " % confidence\n  "
            << fit.noTrapFound << "\n";
    else
        out << fit.traps.size() << (fit.traps.size() == 1 ? " trap" : " traps") << ", intervals at "
            << formatGeneral(100.0 * fit.level) << " % confidence\n";
    // The model line appears only when traps were found and candidate models were compared.
    if (fit.noTrapFound.empty() && !fit.candidates.empty())
        out << "  model: " << fit.modelName << ", chosen by BIC among " << fit.candidates.size()
            << (fit.candidates.size() == 1 ? " candidate" : " candidates") << "\n";
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &t = fit.traps[i];
        out << "  trap " << i + 1 << ": e_t " << value(t.rate) << " s^-1 " << interval(t.rateLow, t.rateHigh) << ", N_t "
            << value(t.density) << " cm^-2 " << interval(t.densityLow, t.densityHigh);
        if (t.broadened) {
            // sigma_E is printed only when the record's temperature is above 0; otherwise only the
            // width s is shown.
            const double kelvin = record.Temperature;
            out << ", broadened: s " << value(t.width) << " " << interval(t.widthLow, t.widthHigh);
            if (kelvin > 0.0)
                out << ", sigma_E " << value(energyWidth_eV(t.width, kelvin)) << " eV "
                    << interval(energyWidth_eV(t.widthLow, kelvin), energyWidth_eV(t.widthHigh, kelvin)) << " at "
                    << formatGeneral(kelvin) << " K";
        }
        out << "\n";
    }
    for (const EdgeComponent &edge : fit.edges)
        out << "  " << (edge.kind == EdgeKind::Baseline ? "baseline component, slower than the record"
                                                         : "early component, decayed before the first point")
            << ": e_t " << value(edge.trap.rate) << " s^-1, N_t " << value(edge.trap.density) << " cm^-2\n";
    if (fit.powerLaw.present) {
        const FittedPowerLaw &law = fit.powerLaw;
        out << "  power law: B " << value(law.amplitude) << " A s^n " << interval(law.amplitudeLow, law.amplitudeHigh)
            << ", n " << value(law.exponent) << " " << interval(law.exponentLow, law.exponentHigh) << "\n";
    }
    out << "  leakage " << value(fit.leakage_A) << " A " << interval(fit.leakageLow_A, fit.leakageHigh_A)
        << ", reduced chi-square " << value(fit.reducedChiSquare) << "\n";
}

void printFitWarnings(std::ostream &err, const Analysis &record, const std::string &source) {
    // Both the source and each warning are escaped by pathForMessage before they reach the
    // terminal.
    for (const std::string &warning : record.TrapFit->warnings)
        err << "kest-batch: " << pathForMessage(source) << ": warning: " << pathForMessage(warning) << "\n";
}

// Every option is taken out before positionals(1), which requires the remainder to be exactly one
// non-option argument. All usage checks, including the output-name clashes, happen before the
// input is read.
int runFitCommand(Arguments &args) {
    const auto output = args.value("-o");
    if (!output)
        throw UsageError("fit needs -o OUT.Fit");
    const auto spectrum = args.value("--spectrum");
    const auto plot = args.value("--plot");
    const auto traps = args.value("--traps");
    const auto level = args.value("--level");
    TrapFitOptions options = parseFitOptions(traps, level);
    parseModelOptions(args, options);
    parseSpectrumOptions(args, options.spectrum);
    const std::string input = args.positionals(1).front();
    if (plot)
        checkPlotName("--plot", *plot);
    std::vector<std::string> outputs = {absolutePath(*output)};
    // Outputs are compared as absolute paths, so "-o x" with "--plot x" is refused, as is a
    // spectrum and a plot given the same name.
    for (const auto &[option, path] : {std::pair{"--spectrum", spectrum}, std::pair{"--plot", plot}})
        if (path) {
            if (std::find(outputs.begin(), outputs.end(), absolutePath(*path)) != outputs.end())
                throw UsageError(std::string(option) + " names the same file as another output");
            outputs.push_back(absolutePath(*path));
        }
    // Each output, the fit included, is checked against the input so that no input is overwritten.
    for (const std::string &path : outputs)
        refuseToOverwrite(path, {input});

    Analysis record;
    loadMeasurement(input, record);
    record.FilenameFit = absolutePath(*output);
    if (spectrum)
        record.FilenameSpectrum = absolutePath(*spectrum);
    // Runs after loading but before fitMeasurement, so whatever it throws comes before the long
    // fit.
    checkTargets(outputs);
    fitMeasurement(record, options, input);

    // All outputs go into one FileSet and are written only by commit; nothing reaches stdout until
    // that commit has succeeded.
    FileSet files;
    check(record.WriteFit(files));
    if (spectrum)
        check(record.WriteSpectrum(files));
    if (plot)
        files.add(absolutePath(*plot), fitPlotBytes(record, *plot));
    check(files.commit());
    printTrapFit(std::cout, record);
    std::cout << "results in " << record.FilenameFit << (spectrum ? " and " + record.FilenameSpectrum : "") << "\n";
    if (plot)
        std::cout << "plot in " << absolutePath(*plot) << "\n";
    // Warnings go to stderr after the summary on stdout; because stderr is tied to stdout, they
    // follow it in order.
    printFitWarnings(std::cerr, record, input);
    return 0;
}
