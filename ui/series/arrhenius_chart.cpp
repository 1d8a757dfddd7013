/*
 * Wraps one Chart in a margin-less layout with fixed linear axes for 1000/T and ln(e_t/T^2). show
 * clears every plottable and item before plotArrhenius draws the series, so repeated calls replace
 * the drawing instead of stacking on it. Both show and clear end with refreshNow to repaint at
 * once.
 */
#include "ui/series/arrhenius_chart.h"

#include "engine/methods/series/temperature_series.h"
#include "ui/common/chart.h"
#include "ui/report/report_plots.h"

#include <QVBoxLayout>

using namespace kest;

ArrheniusChart::ArrheniusChart(QWidget *parent) : QWidget(parent), chart_(new Chart(this)) {
    chart_->setObjectName("ChartArrhenius");
    chart_->setShortName("Arrhenius");
    chart_->setMinimumSize(320, 240);
    chart_->setBottomAxis("1000/T [K^-1]", AxisScale::Linear, AxisLabels::Grouped4);
    chart_->setLeftAxis("ln(e_t/T^2) [ln(s^-1 K^-2)]", AxisScale::Linear, AxisLabels::Grouped4);
    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(chart_);
}

void ArrheniusChart::saveImage() { chart_->SaveImageClick(); }

void ArrheniusChart::clear() {
    chart_->clearPlottables();
    chart_->clearItems();
    chart_->refreshNow();
}

void ArrheniusChart::show(const TemperatureSeries &series) {
    clear();
    plotArrhenius(*chart_, series);
    chart_->refreshNow();
}
