// Trap fit result files: *.Fit (the traps with their confidence intervals, the leakage,
// the quality of the fit and its warnings) and *.Spectrum (the regularised emission-rate
// spectrum the fit started from). The common header of the family, the fit's values one
// per line, then one row per trap or per rate. A bound that could not be computed is
// written as "nan" in the header and in the rows alike.
#include "engine/session/analysis.h"
#include "engine/io/file_header.h"
#include "engine/base/number_format.h"
#include "engine/io/text_file.h"

#include <cmath>

namespace kest {

namespace {

// Header values in the general format; a missing bound as "nan", as the rows write it.
std::string headerValue(double value) { return std::isnan(value) ? "nan" : formatGeneral(value); }
std::string rowValue(double value) { return std::isnan(value) ? "nan" : formatData(value); }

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
std::string fitHeader(const Analysis &r, std::string_view title, const HeaderField &own) {
    std::string out;
    appendLine(out, title);
    appendFields(out, r, {kOriginalFileField, kDis0FileField, own});
    appendFields(out, r, kSampleHeaderFields);
    appendFields(out, r, kCountFields);
    return out;
}

const char *const kNoFit = "there is no trap fit to save; fit the traps first";

}  // namespace

Status Analysis::WriteFit(FileSet &files) const {
    if (!TrapFit)
        return Status::failure(kNoFit, FilenameFit);
    const TrapFitResult &fit = *TrapFit;
    std::string out = fitHeader(*this, "% Result of Trap Fit", kFitFileField);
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
    for (const std::string &warning : fit.warnings)
        appendLine(out, "% Warning: ", warning);
    appendLine(out, "% e_t [s^-1]   e_t low [s^-1]   e_t high [s^-1]   "
                    "N_t [cm^-2]   N_t low [cm^-2]   N_t high [cm^-2] ");
    for (const FittedTrap &trap : fit.traps)
        appendRow(out, {trap.rate, trap.rateLow, trap.rateHigh, trap.density, trap.densityLow, trap.densityHigh});
    files.add(FilenameFit, std::move(out));
    return Status::success();
}

Status Analysis::WriteSpectrum(FileSet &files) const {
    if (!TrapFit)
        return Status::failure(kNoFit, FilenameSpectrum);
    const RateSpectrum &spectrum = TrapFit->spectrum;
    if (spectrum.densityPerDecade.size() != spectrum.rate.size())
        return Status::failure("the rate spectrum has columns of different lengths", FilenameSpectrum);
    std::string out = fitHeader(*this, "% Result of Rate Spectrum", kSpectrumFileField);
    appendLine(out, "% Leakage current [A]: ", headerValue(spectrum.leakage_A));
    appendLine(out, "% Regularisation (lambda): ", headerValue(spectrum.lambda));
    appendLine(out, "% e_t [s^-1]   density per decade [cm^-2] ");
    for (std::size_t k = 0; k < spectrum.rate.size(); ++k)
        appendRow(out, {spectrum.rate[k], spectrum.densityPerDecade[k]});
    files.add(FilenameSpectrum, std::move(out));
    return Status::success();
}

Status Analysis::WriteFit() const {
    return writeAlone([this](FileSet &files) { return WriteFit(files); });
}

Status Analysis::WriteSpectrum() const {
    return writeAlone([this](FileSet &files) { return WriteSpectrum(files); });
}

}  // namespace kest
