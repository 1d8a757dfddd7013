// What window handlers need of a chart, without the chart library's header: a handle on
// one named series to empty and fill, the left axis title, and the measurement a window
// shows, which its charts put into the names they propose for images. The charts
// themselves are built where a window lays out its controls (ui/common/chart.h).
#pragma once

#include <QString>

#include <span>

class Chart;
class QCPGraph;
class QWidget;

// A handle on one series of a chart; cheap to copy, valid as long as its chart.
class ChartSeries {
public:
    ChartSeries() = default;
    ChartSeries(Chart *chart, QCPGraph *graph) : chart_(chart), graph_(graph) {}

    void clear();
    // Adds one point at its place in ascending X.
    void add(double x, double y);
    // Adds the points (xs[i], ys[i]) in one go.
    void add(std::span<const double> xs, std::span<const double> ys);

    int count() const;
    // The object name ("Series1"), by which code, tests and the manual find the series.
    QString name() const;
    // What the series shows, as the hover read-out and "Copy data" name it ("measured
    // current"); the object name when none was given.
    QString label() const;
    void setLabel(const QString &label);
    // The weight of the point at each x (xs[i] has weights[i]) on a weighted series
    // (Chart::addWeightedCircleSeries); points added before or after take theirs from it,
    // and a point without one is drawn at full weight. Nothing on other series.
    void setWeights(std::span<const double> xs, std::span<const double> weights);
    QCPGraph *graph() const { return graph_; }

private:
    Chart *chart_ = nullptr;
    QCPGraph *graph_ = nullptr;
};

// The title of a chart's left axis, which the signal tab changes with its scale.
void setLeftAxisTitle(Chart &chart, const QString &title);

// The measurement a window shows, given by its file: every chart of the window proposes
// "<file name without its extension> <chart word>.png" when saving an image, for example
// "two-trap discharge.png". An empty path: no measurement, the chart word alone.
void setMeasurementFile(QWidget &window, const QString &path);
// The same with the name itself, for a window whose measurement is no single file.
void setMeasurementName(QWidget &window, const QString &name);
// The name of the measurement the window of `widget` shows, or an empty text.
QString measurementName(const QWidget &widget);
