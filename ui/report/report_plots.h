// The plots of the reports and of kest-batch's --plot, each drawn into a figure of its own
// with the axes, units and colours of the window that shows the same result. Each draws
// what the record holds; the caller decides that the result is there to draw.
#pragma once

#include <span>

class Chart;
class Figure;
namespace kest {
class Analysis;
struct SeriesFileResult;
struct TemperatureSeries;
}  // namespace kest

// The measured current with the analysed range marked (points outside it and points of
// reduced weight drawn lighter) and the interpolated curve when there is one.
void plotDischarge(Figure &figure, const kest::Analysis &record, bool withCurve);

// The KEST signal of analysis a with the markers and single-trap curves of the peaks that
// were evaluated (evaluated[p]).
void plotSignal(Figure &figure, const kest::Analysis &record, int a, const bool (&evaluated)[2]);

// The emission rate and the density found by the sweep of that mode, against e_ref
// (against -e_ref for the negative sweep), in two panels.
void plotSweep(Figure &figure, const kest::Analysis &record, int mode);

// The trap fit over the points it fitted, each trap's share and the leakage, above the
// residuals in standard deviations.
void plotTrapFit(Figure &figure, const kest::Analysis &record);

// The rate spectrum of the fit, with the fitted traps marked at their rates.
void plotRateSpectrum(Figure &figure, const kest::Analysis &record);

// The tracks of a temperature series on the Arrhenius plane: each trap's points with the
// error bars of its rate, its fitted line and, beside it, E_a with its interval.
void plotArrhenius(Chart &chart, const kest::TemperatureSeries &series);

// The rate spectra of the series' files as a heat map over 1000/T and the emission rate (its
// colour scale the density per decade, cm^-2), with the tracks' points and Arrhenius lines
// over it.
void plotRateMap(Figure &figure, std::span<const kest::SeriesFileResult> files, const kest::TemperatureSeries &series);
