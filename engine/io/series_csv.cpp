#include "engine/io/series_csv.h"

#include "engine/io/file_header.h"
#include "engine/base/number_format.h"

#include <cmath>
#include <initializer_list>

namespace kest {

namespace {

// NaN is a value that does not exist (no interval); an infinite bound is written as such,
// not as the empty field that would say there is none.
std::string number(double value) {
    if (std::isnan(value))
        return {};
    if (std::isinf(value))
        return value > 0.0 ? "inf" : "-inf";
    return formatData(value);
}

// A cell of the table: numbers and the fixed header names are written as they are, text
// from outside (file names, warnings) through csvTextField.
struct Cell {
    Cell(std::string value) : text(std::move(value)) {}
    Cell(const char *value) : text(value) {}
    std::string text;
    bool outside = false;
};

Cell text(std::string value) {
    Cell cell(std::move(value));
    cell.outside = true;
    return cell;
}

void appendRow(std::string &out, std::initializer_list<Cell> cells) {
    bool first = true;
    for (const Cell &cell : cells) {
        if (!first)
            out += ',';
        out += cell.outside ? csvTextField(cell.text) : csvField(cell.text);
        first = false;
    }
    out += kLineEnd;
}

// The trap fit names a warning about one trap by its place in the fit, "Trap 2 (e_t = ...":
// such a warning belongs to that trap's row, any other to every row of the file.
bool isAboutTrap(const std::string &warning, std::size_t trap) {
    const std::string prefix = "Trap " + std::to_string(trap + 1) + " (";
    return warning.compare(0, prefix.size(), prefix) == 0;
}

bool isAboutSomeTrap(const std::string &warning, std::size_t traps) {
    for (std::size_t i = 0; i < traps; ++i)
        if (isAboutTrap(warning, i))
            return true;
    return false;
}

std::string warningsOf(const TrapFitResult &fit, std::size_t trap) {
    std::string joined;
    for (const std::string &warning : fit.warnings) {
        if (isAboutSomeTrap(warning, fit.traps.size()) && !isAboutTrap(warning, trap))
            continue;
        if (!joined.empty())
            joined += "; ";
        joined += warning;
    }
    return joined;
}

}  // namespace

std::string csvField(std::string_view text) {
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    quoted += '"';
    return quoted;
}

std::string csvTextField(std::string_view text) {
    // The characters that start a formula in the common spreadsheets, and the blanks that
    // some of them skip before one.
    if (!text.empty() && std::string_view("=+-@\t\r").find(text.front()) != std::string_view::npos)
        return csvField("'" + std::string(text));
    return csvField(text);
}

std::string seriesSummaryCsv(std::span<const SeriesFileResult> files, const TemperatureSeries &series) {
    std::string out;
    appendRow(
        out, {"file", "temperature_K", "trap", "e_t", "e_t_low", "e_t_high", "N_t", "N_t_low", "N_t_high", "warnings"});
    for (std::size_t f = 0; f < files.size(); ++f) {
        const SeriesFileResult &result = files[f];
        if (!result.status || f >= series.trackOf.size())
            continue;
        for (std::size_t i = 0; i < result.fit.traps.size(); ++i) {
            const FittedTrap &trap = result.fit.traps[i];
            const int track = i < series.trackOf[f].size() ? series.trackOf[f][i] : 0;
            appendRow(out, {text(result.file), number(result.temperature_K), track > 0 ? formatInteger(track) : std::string(),
                            number(trap.rate), number(trap.rateLow), number(trap.rateHigh), number(trap.density),
                            number(trap.densityLow), number(trap.densityHigh), text(warningsOf(result.fit, i))});
        }
    }
    return out;
}

std::string seriesArrheniusCsv(const TemperatureSeries &series) {
    std::string out;
    appendRow(out, {"trap", "E_a_eV", "E_a_low_eV", "E_a_high_eV", "sigma_cm2", "sigma_low_cm2", "sigma_high_cm2",
                    "temperatures", "mean_N_t_cm2"});
    for (const SeriesTrack &track : series.tracks) {
        const ArrheniusFit &a = track.arrhenius;
        auto fitted = [&](double value) { return track.fitted ? number(value) : std::string(); };
        appendRow(out, {formatInteger(track.number), fitted(a.activationEnergy_eV), fitted(a.activationEnergyLow_eV),
                        fitted(a.activationEnergyHigh_eV), fitted(a.crossSection_cm2), fitted(a.crossSectionLow_cm2),
                        fitted(a.crossSectionHigh_cm2), formatInteger(static_cast<long long>(track.temperatures())),
                        number(track.meanDensity_cm2)});
    }
    return out;
}

}  // namespace kest
