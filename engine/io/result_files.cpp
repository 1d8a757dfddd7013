#include "engine/io/result_files.h"

#include "engine/io/file_header.h"
#include "engine/base/number_format.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace kest {

namespace {

// Header values in the general format; a missing bound as "nan", as the rows write it.
std::string headerValue(double value) { return std::isnan(value) ? "nan" : formatGeneral(value); }
std::string rowValue(double value) { return std::isnan(value) ? "nan" : formatData(value); }

// An edge component's numbers as its header line shows them: six significant digits in the
// exponent form of the headers, "5.1E-5", "2.0E12".
std::string edgeNumber(double value) {
    if (!std::isfinite(value))
        return "nan";
    char text[32];
    std::snprintf(text, sizeof text, "%.5E", value);
    std::string mantissa(text, std::strchr(text, 'E'));
    while (mantissa.back() == '0' && mantissa[mantissa.size() - 2] != '.')
        mantissa.pop_back();
    return mantissa + "E" + std::to_string(std::atoi(std::strchr(text, 'E') + 1));
}

std::string edgeLine(const EdgeComponent &edge) {
    const bool baseline = edge.kind == EdgeKind::Baseline;
    std::string line = baseline ? "% Baseline component: " : "% Early component: ";
    line += "e_t [s^-1] " + edgeNumber(edge.trap.rate) + ", N_t [cm^-2] " + edgeNumber(edge.trap.density);
    if (edge.trap.broadened)
        line += ", s " + edgeNumber(edge.trap.width);
    return line + (baseline ? " (slower than the record)" : " (decayed before the first point)");
}

// One line of the table of the models compared.
std::string candidateLine(std::size_t number, const ModelCandidate &c) {
    return "% Candidate model " + std::to_string(number) + ": " + c.name + "; components " +
           formatInteger(static_cast<long long>(c.components)) + "; parameters " +
           formatInteger(static_cast<long long>(c.parameters)) + "; chi-square " + headerValue(c.chiSquare) +
           "; reduced chi-square " + headerValue(c.reducedChiSquare) + "; BIC " + headerValue(c.criterion) +
           "; delta-BIC " + headerValue(c.deltaCriterion) + (c.chosen ? "; chosen" : "");
}

void appendRow(std::string &out, std::initializer_list<double> values) {
    bool first = true;
    for (const double value : values) {
        if (!first)
            out += "   ";
        out += rowValue(value);
        first = false;
    }
    out += kLineEnd;
}

// The lines every fit result file begins with: title, the source files, its own path, the
// sample and the measurement's range.
std::string fitHeader(const HeaderRecord &header, std::string_view title, const HeaderField &own) {
    std::string out;
    appendLine(out, title);
    appendFields(out, header, {kOriginalFileField, kDis0FileField, own});
    appendFields(out, header, kSampleHeaderFields);
    appendFields(out, header, kCountFields);
    return out;
}

}  // namespace

Status formatKest(const StageFiles &files, const Measurement &measurement, const InterpolatedCurve &curve, int a,
                  const KestAnalysisView &view, std::string &out) {
    if (a < 0 || a > 1)
        return Status::failure("there is no analysis " + std::to_string(a + 1));
    const int m = curve.NumberOfInterpolatedData;
    // Rows only for a signal of the current grid: a new smoothing to another count leaves
    // the old signal behind until it is calculated again.
    const bool rows = view.signal != nullptr && view.signal->length() == m && m > 0;
    if (rows && curve.InterpolatedTime.length() < m)
        return Status::failure("there is no interpolated curve of " + formatInteger(m) + " points to save");

    const HeaderRecord header = headerOf(files, measurement, m);
    out.clear();
    appendLine(out, kKestTitles[static_cast<std::size_t>(a)]);
    appendFields(out, header, {kOriginalFileField, kDis0FileField, kDis1FileField, kKest0FileField});
    if (a == 1)
        appendFields(out, header, {kKest1FileField});
    appendFields(out, header, kSampleHeaderFields);
    appendFields(out, header, kCountFields);
    appendFields(out, header, {kInterpolatedCountField});
    appendLine(out, "% e_ref [s^-1]: ", formatGeneral(view.eref));
    for (std::size_t p = 0; p < 2; ++p) {
        const std::string n = std::to_string(p + 1);
        appendLine(out, "% Peak time" + n + " [s]: ", formatGeneral(view.timeOfPeak[p]));
        appendLine(out, "% Peak value" + n + " [cm^-2]: ", formatGeneral(view.signalOfPeak[p]));
        appendLine(out, "% Trap density" + n + " [cm^-2]: ", formatGeneral(view.trapDensity[p]));
        appendLine(out, "% Emission rate" + n + " [s^-1]: ", formatGeneral(view.emissionRate[p]));
    }
    appendLine(out, "% Time [s]   KEST signal  [cm^-2]   KEST of trap1 [cm^-2]   KEST of trap2 [cm^-2] ");

    if (rows) {
        // A trap curve of another length belongs to another grid: it is written as 0, in the
        // blank layouts the files have always had (" 0" last, " 0 " in the middle).
        const bool has1 = view.trapSignal[0] != nullptr && view.trapSignal[0]->length() == m;
        const bool has2 = view.trapSignal[1] != nullptr && view.trapSignal[1]->length() == m;
        const auto time = curve.InterpolatedTime.values(), signal = view.signal->values();
        for (std::size_t i = 0; i < static_cast<std::size_t>(m); ++i) {
            out += formatData(time[i]);
            out += "     ";
            out += formatData(signal[i]);
            out += "    ";
            out += has1 ? formatData(view.trapSignal[0]->values()[i]) : " 0 ";
            out += "    ";
            out += has2 ? formatData(view.trapSignal[1]->values()[i]) : " 0";
            out += kLineEnd;
        }
    }
    return Status::success();
}

Status formatSweep(const StageFiles &files, const SampleInfo &sample, int mode, const Sequence &eref,
                   const Sequence &rate, const Sequence &density, std::string &out) {
    static constexpr std::array<HeaderField, 3> kOwn{kErefPFileField, kErefNFileField, kErefFileField};
    if (mode < 0 || mode > 2)
        return Status::failure("unknown sweep mode " + std::to_string(mode));
    if (rate.size() != eref.size() || density.size() != eref.size())
        return Status::failure("the sweep results have columns of different lengths");
    HeaderRecord header;
    static_cast<StageFiles &>(header) = files;
    static_cast<SampleInfo &>(header) = sample;
    out.clear();
    appendLine(out, kSweepTitles[static_cast<std::size_t>(mode)]);
    appendFields(out, header, {kOriginalFileField, kDis0FileField, kDis1FileField, kOwn[static_cast<std::size_t>(mode)]});
    appendFields(out, header, kSampleHeaderFields);
    appendLine(out, "% e_ref [s^-1]   e_t [s^-1]   density [cm^-2] ");
    for (std::size_t k = 0; k < eref.size(); ++k) {
        out += formatData(eref[k]);
        out += "   ";
        out += formatData(rate[k]);
        out += "   ";
        out += formatData(density[k]);
        out += kLineEnd;
    }
    return Status::success();
}

Status formatFit(const StageFiles &files, const Measurement &measurement, const TrapFitResult &fit, std::string &out) {
    out = fitHeader(headerOf(files, measurement), kFitTitle, kFitFileField);
    appendLine(out, "% Number of traps: ", formatInteger(static_cast<long long>(fit.traps.size())));
    appendLine(out, "% Leakage current [A]: ", headerValue(fit.leakage_A));
    appendLine(out, "% Leakage current low [A]: ", headerValue(fit.leakageLow_A));
    appendLine(out, "% Leakage current high [A]: ", headerValue(fit.leakageHigh_A));
    appendLine(out, "% Confidence level: ", headerValue(fit.level));
    appendLine(out, "% Reduced chi-square: ", headerValue(fit.reducedChiSquare));
    appendLine(out, "% Relative noise: ", headerValue(fit.noise.relative));
    appendLine(out, "% Noise floor [A]: ", headerValue(fit.noise.floor_A));
    appendLine(out, "% Charge of the traps [C]: ", headerValue(fit.chargeFitted_C));
    appendLine(out, "% Charge measured [C]: ", headerValue(fit.chargeMeasured_C));
    if (fit.powerLaw.present) {
        const FittedPowerLaw &law = fit.powerLaw;
        appendLine(out, "% Power-law exponent: ", headerValue(law.exponent));
        appendLine(out, "% Power-law exponent low: ", headerValue(law.exponentLow));
        appendLine(out, "% Power-law exponent high: ", headerValue(law.exponentHigh));
        appendLine(out, "% Power-law amplitude [A s^n]: ", headerValue(law.amplitude));
        appendLine(out, "% Power-law amplitude low [A s^n]: ", headerValue(law.amplitudeLow));
        appendLine(out, "% Power-law amplitude high [A s^n]: ", headerValue(law.amplitudeHigh));
    }
    for (const EdgeComponent &edge : fit.edges)
        appendLine(out, edgeLine(edge));
    for (std::size_t i = 0; i < fit.candidates.size(); ++i)
        appendLine(out, candidateLine(i + 1, fit.candidates[i]));
    // Only when the fit found no trap: "% No trap found: ..." says why the rows are none.
    if (!fit.noTrapFound.empty())
        appendLine(out, "% ", fit.noTrapFound);
    for (const std::string &warning : fit.warnings)
        appendLine(out, "% Warning: ", warning);
    appendLine(out, "% e_t [s^-1]   e_t low [s^-1]   e_t high [s^-1]   "
                    "N_t [cm^-2]   N_t low [cm^-2]   N_t high [cm^-2]   s   s low   s high ");
    // A discrete trap has no width: 0 0 0, so that every row has the same nine columns.
    for (const FittedTrap &trap : fit.traps)
        appendRow(out, {trap.rate, trap.rateLow, trap.rateHigh, trap.density, trap.densityLow, trap.densityHigh,
                        trap.width, trap.widthLow, trap.widthHigh});
    return Status::success();
}

Status formatSpectrum(const StageFiles &files, const Measurement &measurement, const RateSpectrum &spectrum,
                      std::string &out) {
    if (spectrum.densityPerDecade.size() != spectrum.rate.size())
        return Status::failure("the rate spectrum has columns of different lengths");
    out = fitHeader(headerOf(files, measurement), kSpectrumTitle, kSpectrumFileField);
    appendLine(out, "% Leakage current [A]: ", headerValue(spectrum.leakage_A));
    appendLine(out, "% Regularisation (lambda): ", headerValue(spectrum.lambda));
    // More header lines, so that readers of the two columns below still read every file: how
    // lambda was chosen, the grid, the rates the record covers (rows outside them are there only
    // when asked for), the noise, the warnings, a line per peak and one per penalty weight of
    // the sweep (the GCV curve and the L-curve), each with a line naming its columns.
    appendLine(out, "% Regularisation chosen by: ", spectrum.lambdaGiven ? "given" : lambdaChoiceName(spectrum.choice));
    const double step = spectrum.rate.size() > 1 ? std::log10(spectrum.rate[1] / spectrum.rate[0]) : 0.0;
    appendLine(out, "% Rates per decade: ", headerValue(step > 0.0 ? 1.0 / step : 0.0));
    appendLine(out, "% Covered rate low [s^-1]: ", headerValue(spectrum.coveredLow));
    appendLine(out, "% Covered rate high [s^-1]: ", headerValue(spectrum.coveredHigh));
    appendLine(out, "% Relative noise: ", headerValue(spectrum.noise.relative));
    appendLine(out, "% Noise floor [A]: ", headerValue(spectrum.noise.floor_A));
    for (const std::string &warning : spectrum.warnings)
        appendLine(out, "% Warning: ", warning);
    appendLine(out, "% Peak columns: e_t [s^-1]   e_t sd [decades]   N_t [cm^-2]   N_t sd [cm^-2]   "
                    "width [decades]   width sd [decades] ");
    for (const RatePeak &peak : spectrum.peaks) {
        out += "% Peak: ";
        appendRow(out, {peak.rate, peak.rateSpread_decades, peak.density, peak.densitySd, peak.width,
                        peak.widthSd_decades});
    }
    appendLine(out, "% Lambda curve columns: lambda   GCV   residual norm   roughness   degrees of freedom ");
    for (const LambdaPoint &point : spectrum.lambdaCurve) {
        out += "% Lambda curve: ";
        appendRow(out, {point.lambda, point.gcv, point.residualNorm, point.roughness, point.effectiveParameters});
    }
    appendLine(out, "% e_t [s^-1]   density per decade [cm^-2] ");
    for (std::size_t k = 0; k < spectrum.rate.size(); ++k)
        appendRow(out, {spectrum.rate[k], spectrum.densityPerDecade[k]});
    return Status::success();
}

}  // namespace kest
