#include "ui/series/arrhenius_chart.h"

#include "engine/methods/series/temperature_series.h"
#include "ui/common/chart.h"

#include <QVBoxLayout>

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

using namespace kest;

namespace {

const QColor kTrackColours[] = {QColor(0, 0, 255),   QColor(220, 0, 0),   QColor(0, 150, 0),  QColor(200, 0, 200),
                                QColor(230, 120, 0), QColor(0, 170, 190), QColor(130, 80, 30), QColor(90, 90, 90)};

}  // namespace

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
    std::size_t colour = 0;
    for (const SeriesTrack &track : series.tracks) {
        const QColor tint = kTrackColours[colour++ % std::size(kTrackColours)];
        std::vector<double> x, y, below, above;
        for (const SeriesPoint &point : track.points) {
            x.push_back(point.inverseTemperature_1000PerK);
            y.push_back(point.lnRateOverT2);
            below.push_back(std::isfinite(point.lnRateOverT2Low) ? point.lnRateOverT2 - point.lnRateOverT2Low : 0.0);
            above.push_back(std::isfinite(point.lnRateOverT2High) ? point.lnRateOverT2High - point.lnRateOverT2 : 0.0);
        }
        ChartSeries points =
            chart_->addCircleSeries(QString("SeriesTrack%1").arg(track.number), tint, QString("trap %1").arg(track.number));
        points.add(x, y);
        // The bars follow the points as drawn (sorted by 1000/T), so they are set from the
        // graph's own data.
        auto *bars = new QCPErrorBars(chart_->xAxis, chart_->yAxis);
        bars->setName(QString("ErrorBarsTrack%1").arg(track.number));
        bars->setDataPlottable(points.graph());
        bars->setPen(QPen(tint));
        QVector<double> minus(points.graph()->dataCount()), plus(points.graph()->dataCount());
        for (int i = 0; i < points.graph()->dataCount(); ++i) {
            const double key = points.graph()->data()->at(i)->key;
            const auto found = std::find(x.begin(), x.end(), key);
            const std::size_t k = static_cast<std::size_t>(found - x.begin());
            minus[i] = below[k];
            plus[i] = above[k];
        }
        bars->setData(minus, plus);
        // Each track is named beside its hottest point, so the colours need no legend.
        if (!x.empty()) {
            const auto hottest = std::min_element(x.begin(), x.end());
            auto *name = new QCPItemText(chart_);
            name->position->setCoords(*hottest, y[static_cast<std::size_t>(hottest - x.begin())]);
            // Above and to the right of the point: the lines fall to the right, so that
            // place is free, and it lies inside the plot however narrow the chart.
            name->setPositionAlignment(Qt::AlignLeft | Qt::AlignBottom);
            name->setPadding(QMargins(8, 0, 0, 6));
            name->setClipToAxisRect(false);
            name->setText(QString("trap %1").arg(track.number));
            name->setColor(tint);
        }
        if (track.fitted && !x.empty()) {
            const auto [low, high] = std::minmax_element(x.begin(), x.end());
            const double margin = 0.05 * (*high - *low);
            std::vector<double> lineX, lineY;
            for (const double at : {*low - margin, *high + margin}) {
                lineX.push_back(at);
                lineY.push_back(track.arrhenius.lnRateOverT2(1000.0 / at));
            }
            chart_->addLineSeries(QString("SeriesLineTrack%1").arg(track.number), tint,
                                  QString("trap %1, Arrhenius line").arg(track.number))
                .add(lineX, lineY);
        }
    }
    chart_->refreshNow();
}
