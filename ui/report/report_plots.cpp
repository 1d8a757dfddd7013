/*
 * Draws the report's plots with QCustomPlot: each plot function adds one or more panels to a
 * Figure (or draws into a chart it is given), sets the axes, and fills the series from an analysis
 * record or a temperature series. Measured currents are converted from amperes to picoamperes
 * before plotting. Lines, labels, error bars and colour maps are created with new and given the
 * chart or its axes as parent, so the chart holds them from then on. showLegend is called last in
 * a plot, because it only sorts the plottables that already exist. Traps and tracks take their
 * colours from fixed tables by index.
 */
#include "ui/report/report_plots.h"

#include "engine/base/number_format.h"
#include "engine/methods/series/temperature_series.h"
#include "engine/model/physics.h"
#include "engine/model/transient_points.h"
#include "engine/session/analysis.h"
#include "engine/session/series_files.h"
#include "ui/common/chart.h"
#include "ui/report/figure.h"

#include <qcustomplot.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace kest;

namespace {

// Heights handed to Figure::addPanel: the full panel for most plots, and the lower one for the
// residuals under the trap fit.
constexpr int kPanelHeight = 300;
constexpr int kLowerPanelHeight = 170;

const QColor kRed(255, 0, 0), kBlue(0, 0, 255), kBlack(0, 0, 0);
// The colours of the traps and of the series' tracks, as the Traps tab and the series
// window give them.
const QColor kTrapColours[] = {QColor(0, 0, 255),   QColor(0, 150, 0),   QColor(200, 0, 200),
                               QColor(230, 120, 0), QColor(0, 170, 190), QColor(130, 80, 30)};
// Eight track colours against six for traps; both tables wrap through cycled.
const QColor kTrackColours[] = {QColor(0, 0, 255),   QColor(220, 0, 0),   QColor(0, 150, 0),  QColor(200, 0, 200),
                                QColor(230, 120, 0), QColor(0, 170, 190), QColor(130, 80, 30), QColor(90, 90, 90)};

template <std::size_t N>
QColor cycled(const QColor (&colours)[N], std::size_t index) {
    // Wraps the index so that any count of traps or tracks gets a colour: the seventh trap (index
    // 6) takes kTrapColours[0] again.
    return colours[index % N];
}

// A lighter shade of a colour, for points that count less.
QColor lighter(const QColor &colour) {
    // Moves each channel three quarters of the way towards white: kRed (255, 0, 0) becomes (255,
    // 191, 191), the integer division dropping the .25.
    return QColor((colour.red() + 3 * 255) / 4, (colour.green() + 3 * 255) / 4, (colour.blue() + 3 * 255) / 4);
}

// The legend in the corner where the data leave room, in the chart's font.
void showLegend(Chart &chart, Qt::Alignment corner) {
    chart.legend->setVisible(true);
    // An alpha of 220 keeps the data behind the legend faintly visible.
    chart.legend->setBrush(QColor(255, 255, 255, 220));
    // Inset element 0 is where QCustomPlot puts the legend by default, so this moves the legend to
    // the corner given.
    chart.axisRect()->insetLayout()->setInsetAlignment(0, corner);
    // Only what has a label and something to show belongs in it.
    for (int i = 0; i < chart.plottableCount(); ++i) {
        QCPAbstractPlottable *plottable = chart.plottable(i);
        // qobject_cast gives null for plottables that are not graphs (error bars, colour maps), so
        // those are dropped only when they have no name.
        const auto *graph = qobject_cast<QCPGraph *>(plottable);
        if (plottable->name().isEmpty() || (graph && graph->dataCount() == 0))
            plottable->removeFromLegend();
    }
}

// A dashed vertical line across the plot at x.
void verticalLine(Chart &chart, double x, const QColor &colour) {
    // QCPItemStraightLine is infinite, so it crosses the whole plot whatever the axis ranges are.
    // The two points share x, and any two distinct y values then make the line vertical.
    auto *line = new QCPItemStraightLine(&chart);
    line->point1->setCoords(x, 1.0);
    line->point2->setCoords(x, 2.0);
    line->setPen(QPen(colour, 1.5, Qt::DashLine));
}

// A text at a place in data coordinates.
QCPItemText *label(Chart &chart, double x, double y, const QString &text, const QColor &colour) {
    auto *item = new QCPItemText(&chart);
    item->position->setCoords(x, y);
    item->setText(text);
    item->setColor(colour);
    // Labels whose place lies outside the axis ranges are hidden; plotArrhenius turns this off for
    // its track names.
    item->setClipToAxisRect(true);
    return item;
}

QString scientific(double value) { return QString::fromStdString(formatScientific(value, 3)); }

std::vector<double> valuesOf(const DynArray &array, int count) {
    const auto values = array.values();
    // Takes at most count values, fewer when the array holds less, so a count larger than the data
    // never reads past its end.
    return std::vector<double>(values.begin(), values.begin() + std::min<std::ptrdiff_t>(count, std::ssize(values)));
}

}  // namespace

// Sorts each measured point into one of three series: outside the analysed range, inside it with
// reduced weight, or fully weighted. It then adds the interpolated curve when asked, and dashed
// magenta lines at the range's limits when both indices are usable.
void plotDischarge(Figure &figure, const Analysis &r, bool withCurve) {
    Chart &chart = figure.addPanel(kPanelHeight);
    chart.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    chart.setLeftAxis("Discharge Current [pA]", AxisScale::Logarithmic, AxisLabels::Scientific2);
    ChartSeries analysed = chart.addCircleSeries("measured current", kRed);
    ChartSeries reduced = chart.addCircleSeries("reduced weight (reliability < 1)", QColor(255, 140, 0));
    ChartSeries outside = chart.addCircleSeries("outside the analysed range", lighter(kRed));
    // A negative NumberOfData counts as no points at all.
    const auto count = static_cast<std::size_t>(std::max(0, r.NumberOfData));
    // The loop stops at the shortest of the count and the three vectors, so a record with arrays
    // of unequal length still plots what they share.
    for (std::size_t i = 0; i < count && i < r.Time.size() && i < r.Current.size() && i < r.Reliability.size(); ++i) {
        const double t = r.Time[i], current = r.Current[i] * kPicoamperePerAmpere;
        // Both ends of the range are inclusive. With IndexOfBeginning 5 and IndexOfEnding 40,
        // point 3 goes to outside and point 10 with reliability 0.5 goes to reduced.
        const bool inRange = static_cast<int>(i) >= r.IndexOfBeginning && static_cast<int>(i) <= r.IndexOfEnding;
        // The range is tested before the reliability, so a point of reduced weight outside the
        // range is drawn as outside.
        if (!inRange)
            outside.add(t, current);
        else if (r.Reliability[i] != 1.0)
            reduced.add(t, current);
        else
            analysed.add(t, current);
    }
    if (withCurve) {
        const int n = r.NumberOfInterpolatedData;
        std::vector<double> current = valuesOf(r.InterpolatedCurrent, n);
        for (double &value : current)
            value *= kPicoamperePerAmpere;
        chart.addLineSeries("interpolated curve", kBlack).add(valuesOf(r.InterpolatedTime, n), current);
    }
    // The markers need valid indices with the beginning before the end. Together these also keep
    // both r.Time lookups inside the vector.
    if (r.IndexOfBeginning >= 0 && r.IndexOfEnding < static_cast<int>(r.Time.size()) && r.IndexOfBeginning < r.IndexOfEnding) {
        verticalLine(chart, r.Time[static_cast<std::size_t>(r.IndexOfBeginning)], QColor(200, 0, 200));
        verticalLine(chart, r.Time[static_cast<std::size_t>(r.IndexOfEnding)], QColor(200, 0, 200));
    }
    showLegend(chart, Qt::AlignTop | Qt::AlignRight);
}

// Plots the signal of analysis a on the interpolated time grid. For each evaluated peak it adds a
// cross at its maximum and its single-trap curve, peak 1 in red and peak 2 in blue.
void plotSignal(Figure &figure, const Analysis &r, int a, const bool (&evaluated)[2]) {
    Chart &chart = figure.addPanel(kPanelHeight);
    chart.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    chart.setLeftAxis("KEST Signal [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
    const int n = r.NumberOfInterpolatedData;
    const std::vector<double> times = valuesOf(r.InterpolatedTime, n);
    chart.addLineSeries(QString("KEST signal at e_ref %1 s^-1").arg(QString::fromStdString(formatGeneral(r.Eref[a]))), kBlack)
        .add(times, valuesOf(r.Signal[a], n));
    const QColor colours[2] = {kRed, kBlue};
    for (int p = 0; p < 2; ++p) {
        if (!evaluated[p])
            continue;
        chart.addCrossSeries(QString("peak %1").arg(p + 1), colours[p], 24).add(r.TimeOfPeak[a][p], r.SignalOfPeak[a][p]);
        // The single-trap curve is drawn only when it has exactly n values, so it pairs one to one
        // with the interpolated times.
        if (r.SignalOfTrap[a][p].length() == n)
            chart.addLineSeries(QString("single trap of peak %1").arg(p + 1), colours[p])
                .add(times, valuesOf(r.SignalOfTrap[a][p], n));
    }
    showLegend(chart, Qt::AlignTop | Qt::AlignRight);
}

// Mode 1 is the negative sweep, whose e_ref values are negated so that they can go on a
// logarithmic axis. Mode 2 uses a linear axis, and every other mode a logarithmic one. The rate
// and density panels share the same x values.
void plotSweep(Figure &figure, const Analysis &r, int mode) {
    // The negative sweep plots the magnitudes -e_ref on a logarithmic axis.
    const QString bottom = mode == 1 ? "-e_ref [s^-1]" : "e_ref [s^-1]";
    const AxisScale scale = mode == 2 ? AxisScale::Linear : AxisScale::Logarithmic;
    // A copy, so negating it leaves the record's sweep untouched.
    std::vector<double> x(r.SweepEref[mode]);
    if (mode == 1)
        for (double &value : x)
            value = -value;
    // Each of the two panels is three quarters of the full height: 300 * 3 / 4 = 225.
    Chart &rates = figure.addPanel(kPanelHeight * 3 / 4);
    rates.setBottomAxis(bottom, scale, AxisLabels::Grouped6);
    rates.setLeftAxis("Emission Rate [s^-1]", AxisScale::Logarithmic, AxisLabels::Grouped4);
    rates.addCircleSeries("emission rate", kRed).add(x, r.SweepEmissionRate[mode]);
    Chart &densities = figure.addPanel(kPanelHeight * 3 / 4);
    densities.setBottomAxis(bottom, scale, AxisLabels::Grouped6);
    densities.setLeftAxis("Trap Sheet Density [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
    densities.addCircleSeries("trap sheet density", kBlue).add(x, r.SweepDensity[mode]);
}

void plotTrapFit(Figure &figure, const Analysis &r) {
    // Dereferences the fit without a check; the caller must only call this when the record has a
    // trap fit.
    const TrapFitResult &fit = *r.TrapFit;
    Chart &chart = figure.addPanel(kPanelHeight);
    chart.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    chart.setLeftAxis("Discharge Current [pA]", AxisScale::Logarithmic, AxisLabels::Scientific2);
    Chart &lower = figure.addPanel(kLowerPanelHeight);
    lower.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    lower.setLeftAxis("Residual / sigma", AxisScale::Linear, AxisLabels::Grouped4);

    // The points the fit took (those of positive weight), and their residuals.
    const TransientPoints points = analysedPoints(r);
    std::vector<double> times, currents, residualTimes, residuals;
    for (std::size_t j = 0; j < points.time.size(); ++j) {
        // The negated test also skips points whose weight is NaN.
        if (!(points.weight[j] > 0.0))
            continue;
        times.push_back(points.time[j]);
        currents.push_back(points.current[j] * kPicoamperePerAmpere);
        // Residuals are indexed like the points. Non-finite residuals are left out of the lower
        // panel while their currents still show above.
        if (j < fit.residuals.size() && std::isfinite(fit.residuals[j])) {
            residualTimes.push_back(points.time[j]);
            residuals.push_back(fit.residuals[j]);
        }
    }
    chart.addCircleSeries("measured current", kRed).add(times, currents);
    lower.addCircleSeries("residual", kBlack).add(residualTimes, residuals);
    // A grey zero line spans the residual times once there are two of them; it has no name, so
    // showLegend drops it.
    if (residualTimes.size() >= 2)
        lower.addLineSeries(QString(), QColor(150, 150, 150)).add(std::vector{residualTimes.front(), residualTimes.back()},
                                                                  std::vector{0.0, 0.0});
    // The model grid needs a first and a last time, so with fewer than two fitted points only the
    // measurements and residuals are shown.
    if (times.size() < 2)
        return;

    // The model on a log grid over the points; each trap's share down to a tenth of the
    // smallest current measured, below which it would only stretch the axis.
    constexpr int kCurvePoints = 400;
    const double first = std::log10(times.front()), last = std::log10(times.back());
    std::vector<double> grid(kCurvePoints), model(kCurvePoints);
    for (int g = 0; g < kCurvePoints; ++g) {
        // Evenly spaced in log time. For times 1e-3 to 1e2, first is -3 and last is 2, so g = 0
        // gives 1e-3, g = 399 gives 1e2, and each step is 5/399 of a decade.
        grid[g] = std::pow(10.0, first + (last - first) * g / (kCurvePoints - 1));
        model[g] = fit.current(grid[g]) * kPicoamperePerAmpere;
    }
    chart.addLineSeries("fitted current", kBlack).add(grid, model);
    // A tenth of the smallest fitted current. For a smallest current of 2 pA, the floor is 0.2 pA.
    const double floor = *std::min_element(currents.begin(), currents.end()) / 10.0;
    // Elementary charge times the area converted from mm^2 to cm^2, so that multiplying by a
    // density in cm^-2 and a rate in s^-1 gives a current in amperes.
    const double charge = kElementaryCharge_C * fit.area_mm2 * kAreaFactor_cm2PerMm2;
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &trap = fit.traps[i];
        std::vector<double> at, share;
        for (const double t : grid) {
            // Each trap's share of the current is q A N_t e_t exp(-e_t t), converted to pA. It
            // falls with t, so once it is under the floor it stays under for the rest of the
            // ascending grid.
            const double value = charge * trap.density * trap.rate * std::exp(-trap.rate * t) * kPicoamperePerAmpere;
            // The negated comparison also stops at a NaN value.
            if (!(value >= floor))
                break;
            at.push_back(t);
            share.push_back(value);
        }
        chart.addLineSeries(QString("trap %1").arg(i + 1), cycled(kTrapColours, i)).add(at, share);
    }
    // The leakage is drawn as a flat dashed line over the whole grid, and only when it reaches the
    // floor.
    if (fit.leakage_A * kPicoamperePerAmpere >= floor) {
        ChartSeries leakage = chart.addLineSeries("leakage", QColor(120, 120, 120));
        leakage.graph()->setPen(QPen(QColor(120, 120, 120), 1.0, Qt::DashLine));
        leakage.add(std::vector{grid.front(), grid.back()}, std::vector(2, fit.leakage_A * kPicoamperePerAmpere));
    }
    showLegend(chart, Qt::AlignBottom | Qt::AlignLeft);
}

// Draws the fitted rate spectrum, then a coloured vertical line at each fitted trap's rate,
// labelled with the trap's number and its N_t.
void plotRateSpectrum(Figure &figure, const Analysis &r) {
    const TrapFitResult &fit = *r.TrapFit;
    Chart &chart = figure.addPanel(kPanelHeight);
    chart.setBottomAxis("Emission Rate [s^-1]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    chart.setLeftAxis("density per decade [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
    chart.addLineSeries("rate spectrum (density per decade)", kBlack).add(fit.spectrum.rate, fit.spectrum.densityPerDecade);
    // The fitted traps are totals, not densities per decade: they are marked at their rates
    // and named with their N_t, so that the two scales are not compared by height.
    const double top = fit.spectrum.densityPerDecade.empty()
                           ? 1.0
                           : *std::max_element(fit.spectrum.densityPerDecade.begin(), fit.spectrum.densityPerDecade.end());
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &trap = fit.traps[i];
        const QColor colour = cycled(kTrapColours, i);
        verticalLine(chart, trap.rate, colour);
        // The labels step down from the spectrum's maximum to avoid overlapping: traps 1 to 4 sit
        // at 0.95, 0.85, 0.75 and 0.65 of it, and trap 5 goes back to 0.95.
        QCPItemText *name = label(chart, trap.rate, top * (0.95 - 0.1 * static_cast<double>(i % 4)),
                                  QString("trap %1: N_t %2 cm^-2").arg(i + 1).arg(scientific(trap.density)), colour);
        name->setPositionAlignment(Qt::AlignLeft | Qt::AlignVCenter);
        // The left alignment and 4 pixels of padding start each label just right of its line.
        name->setPadding(QMargins(4, 0, 0, 0));
    }
    showLegend(chart, Qt::AlignTop | Qt::AlignLeft);
}

// Draws into a chart it is given rather than adding a panel. For each track it adds the points,
// their error bars, a name with E_a beside the hottest point, and, when fitted, the Arrhenius
// line. It does not call showLegend; the names beside the points take the legend's place.
void plotArrhenius(Chart &chart, const TemperatureSeries &series) {
    chart.setBottomAxis("1000/T [K^-1]", AxisScale::Linear, AxisLabels::Grouped4);
    chart.setLeftAxis("ln(e_t/T^2) [ln(s^-1 K^-2)]", AxisScale::Linear, AxisLabels::Grouped4);
    std::size_t colour = 0;
    for (const SeriesTrack &track : series.tracks) {
        const QColor tint = cycled(kTrackColours, colour++);
        std::vector<double> x, y, below, above;
        for (const SeriesPoint &point : track.points) {
            x.push_back(point.inverseTemperature_1000PerK);
            y.push_back(point.lnRateOverT2);
            // A bound that is not finite gives a bar of zero length on that side.
            below.push_back(std::isfinite(point.lnRateOverT2Low) ? point.lnRateOverT2 - point.lnRateOverT2Low : 0.0);
            above.push_back(std::isfinite(point.lnRateOverT2High) ? point.lnRateOverT2High - point.lnRateOverT2 : 0.0);
        }
        ChartSeries points =
            chart.addCircleSeries(QString("SeriesTrack%1").arg(track.number), tint, QString("trap %1").arg(track.number));
        points.add(x, y);
        // The bars follow the points as drawn (sorted by 1000/T), so they are set from the
        // graph's own data.
        auto *bars = new QCPErrorBars(chart.xAxis, chart.yAxis);
        bars->setName(QString("ErrorBarsTrack%1").arg(track.number));
        bars->setDataPlottable(points.graph());
        bars->setPen(QPen(tint));
        QVector<double> minus(points.graph()->dataCount()), plus(points.graph()->dataCount());
        for (int i = 0; i < points.graph()->dataCount(); ++i) {
            const double key = points.graph()->data()->at(i)->key;
            // Matches each sorted key back to its unsorted point by exact value; points that share
            // a 1000/T take the bars of the first of them.
            const auto k = static_cast<std::size_t>(std::find(x.begin(), x.end(), key) - x.begin());
            minus[i] = below[k];
            plus[i] = above[k];
        }
        bars->setData(minus, plus);
        // A track without points keeps its empty series and bars but gets no name or line.
        if (x.empty())
            continue;
        // Each track is named beside its hottest point, with E_a when it was fitted, so the
        // colours need no legend. Above and to the right of the point: the lines fall to the
        // right, so that place is free, and it lies inside the plot however narrow the chart.
        const auto hottest = std::min_element(x.begin(), x.end());
        QString text = QString("trap %1").arg(track.number);
        if (track.fitted) {
            const ArrheniusFit &a = track.arrhenius;
            // The half-width of the interval: 0.40 to 0.46 eV gives ± 0.030.
            const double half = (a.activationEnergyHigh_eV - a.activationEnergyLow_eV) / 2.0;
            text += QString(": E_a %1 ± %2 eV").arg(a.activationEnergy_eV, 0, 'f', 3).arg(half, 0, 'f', 3);
        }
        QCPItemText *name = label(chart, *hottest, y[static_cast<std::size_t>(hottest - x.begin())], text, tint);
        name->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
        name->setPadding(QMargins(8, 0, 0, 6));
        // Turning clipping off lets the name run past the axis rect when the hottest point lies
        // near its edge.
        name->setClipToAxisRect(false);
        if (track.fitted) {
            const auto [low, high] = std::minmax_element(x.begin(), x.end());
            // The line reaches 5 % of the points' span beyond each end. Points from 3.0 to 4.0
            // give a line from 2.95 to 4.05.
            const double margin = 0.05 * (*high - *low);
            std::vector<double> lineX, lineY;
            for (const double at : {*low - margin, *high + margin}) {
                lineX.push_back(at);
                // The fit takes a temperature, so 1000 / at turns the axis value back into kelvin:
                // at = 4 gives 250 K.
                lineY.push_back(track.arrhenius.lnRateOverT2(1000.0 / at));
            }
            chart.addLineSeries(QString("SeriesLineTrack%1").arg(track.number), tint,
                                QString("trap %1, Arrhenius line").arg(track.number))
                .add(lineX, lineY);
        }
    }
}

// Builds a heat map from the spectra of the files that were fitted, one column per file at its
// 1000/T, then draws the tracks' points and fitted lines over it in the track colours. The colour
// scale sits to the right of the plot.
void plotRateMap(Figure &figure, std::span<const SeriesFileResult> files, const TemperatureSeries &series) {
    Chart &chart = figure.addPanel(kPanelHeight + 20);
    chart.setBottomAxis("1000/T [K^-1]", AxisScale::Linear, AxisLabels::Grouped4);
    chart.setLeftAxis("Emission Rate [s^-1]", AxisScale::Logarithmic, AxisLabels::Grouped6);

    // The columns of the map: one per file fitted, as wide as the gap to its neighbours.
    struct Column {
        double x;
        const RateSpectrum *spectrum;
    };
    std::vector<Column> columns;
    double lowRate = std::numeric_limits<double>::infinity(), highRate = 0.0;
    for (const SeriesFileResult &file : files) {
        // Files that were left out, that lack a positive temperature or that have an empty
        // spectrum get no column.
        if (!file.status || !(file.temperature_K > 0.0) || file.fit.spectrum.rate.empty())
            continue;
        columns.push_back({1000.0 / file.temperature_K, &file.fit.spectrum});
        // Takes the ends of each spectrum as its lowest and highest rates, which holds when the
        // rates ascend.
        lowRate = std::min(lowRate, file.fit.spectrum.rate.front());
        highRate = std::max(highRate, file.fit.spectrum.rate.back());
    }
    std::sort(columns.begin(), columns.end(), [](const Column &a, const Column &b) { return a.x < b.x; });
    if (!columns.empty() && highRate > lowRate) {
        const double spread = columns.back().x - columns.front().x;
        // Half the mean gap between columns pads each end. Columns at 3.0, 3.5 and 4.0 give a half
        // of 0.25 and a map from 2.75 to 4.25; a single column gets 0.05 on each side.
        const double half = columns.size() > 1 ? spread / static_cast<double>(columns.size() - 1) / 2.0 : 0.05;
        const double left = columns.front().x - half, right = columns.back().x + half;
        constexpr int kCellsX = 240, kCellsY = 160;
        auto *map = new QCPColorMap(chart.xAxis, chart.yAxis);
        map->setName(QString());
        map->data()->setSize(kCellsX, kCellsY);
        map->data()->setRange(QCPRange(left, right), QCPRange(lowRate, highRate));
        const double lowLog = std::log10(lowRate), highLog = std::log10(highRate);
        for (int cx = 0; cx < kCellsX; ++cx) {
            const double x = left + (right - left) * (cx + 0.5) / kCellsX;
            // Each cell column takes the spectrum of the nearest file, so the map shows blocks
            // centred on the files' temperatures; on a tie, the first column wins.
            const auto nearest = std::min_element(columns.begin(), columns.end(), [x](const Column &a, const Column &b) {
                return std::abs(a.x - x) < std::abs(b.x - x);
            });
            const RateSpectrum &s = *nearest->spectrum;
            for (int cy = 0; cy < kCellsY; ++cy) {
                // The cells are drawn evenly over the axis's pixels, which are even in log e
                // on a logarithmic axis: so each row is sampled at its place in log e, the
                // spectrum interpolated there. Outside a spectrum's grid the map is empty.
                const double rate = std::pow(10.0, lowLog + (highLog - lowLog) * (cy + 0.5) / kCellsY);
                double value = 0.0;
                const auto above = std::lower_bound(s.rate.begin(), s.rate.end(), rate);
                // lower_bound gives begin for a rate at or below the spectrum's first rate, and
                // end for one beyond its last. Both leave the cell at zero.
                if (above != s.rate.begin() && above != s.rate.end()) {
                    const std::size_t k = static_cast<std::size_t>(above - s.rate.begin());
                    // The weight is linear in log rate: a rate of 3 between grid rates 1 and 10
                    // gives w = ln 3 / ln 10 ≈ 0.477.
                    const double w = std::log(rate / s.rate[k - 1]) / std::log(s.rate[k] / s.rate[k - 1]);
                    value = (1.0 - w) * s.densityPerDecade[k - 1] + w * s.densityPerDecade[k];
                }
                // Negative interpolated densities are drawn as zero.
                map->data()->setCell(cx, cy, std::max(0.0, value));
            }
        }
        // Without interpolation each cell is drawn as a flat block, as the nearest-column sampling
        // intends.
        map->setInterpolate(false);
        auto *scale = new QCPColorScale(&chart);
        // Row 0, column 1 of the plot layout is to the right of the axis rect.
        chart.plotLayout()->addElement(0, 1, scale);
        scale->setType(QCPAxis::atRight);
        scale->axis()->setNumberFormat("eb");
        scale->axis()->setNumberPrecision(1);
        map->setColorScale(scale);
        map->setGradient(QCPColorGradient::gpThermal);
        // Called after all cells are filled, so the colours span the map's own smallest and
        // largest values.
        map->rescaleDataRange();
        auto *margins = new QCPMarginGroup(&chart);
        chart.axisRect()->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
        // The shared margin group gives the colour scale the same top and bottom as the plot.
        scale->setMarginGroup(QCP::msBottom | QCP::msTop, margins);
    }

    // The tracks over the map: their points and their lines as rates.
    std::size_t colour = 0;
    for (const SeriesTrack &track : series.tracks) {
        const QColor tint = cycled(kTrackColours, colour++);
        std::vector<double> x, rate;
        for (const SeriesPoint &point : track.points) {
            x.push_back(point.inverseTemperature_1000PerK);
            rate.push_back(point.rate);
        }
        ChartSeries points = chart.addCircleSeries(QString("trap %1").arg(track.number), tint);
        // White-filled circles with a coloured outline stand out against the thermal gradient.
        points.graph()->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, Qt::white, tint, 7.0));
        points.add(x, rate);
        if (track.fitted && !x.empty()) {
            const auto [low, high] = std::minmax_element(x.begin(), x.end());
            std::vector<double> lineX, lineY;
            // 21 samples, because the rate, unlike ln(e_t/T^2), does not fall on a straight line
            // over 1000/T.
            for (int k = 0; k <= 20; ++k) {
                const double at = *low + (*high - *low) * k / 20.0;
                lineX.push_back(at);
                lineY.push_back(track.arrhenius.rate(1000.0 / at));
            }
            // An empty name keeps the white lines out of the legend.
            ChartSeries line = chart.addLineSeries(QString(), Qt::white);
            line.graph()->setPen(QPen(Qt::white, 1.5));
            line.add(lineX, lineY);
        }
    }
    showLegend(chart, Qt::AlignTop | Qt::AlignRight);
}
