// The program's charts: a QCustomPlot with a bottom and a left axis and a few named series,
// offering only what the windows do with them: empty a series, add a point, set an axis
// title. Axes are linear or logarithmic with one of the program's label patterns; a value
// that a logarithmic axis cannot show becomes a gap. Changes are collected and drawn once
// per pass of the event loop, so a handler that adds 200,000 points draws once.
//
// A series of more than kDrawnWhole points is kept whole beside the chart and drawn
// decimated: per pixel column its lowest and highest point (chart_decimation.h), so spikes
// stay visible, and every point once a zoom shows few enough of them. Counting, fitting
// the axes and "Copy data" see every point.
//
// Tick labels stay readable at any zoom and size: where the pattern would show two ticks
// alike (a narrow range) or a small value as "0", the labels of that axis get the decimals
// it takes to tell them apart; where the labels would touch (a narrow chart), the axis
// gets fewer ticks.
//
// The user looks closer without changing anything: the wheel zooms and dragging pans both
// axes (a logarithmic axis by factors, so evenly in decades), a double-click shows all the
// data again, and hovering shows the nearest point. The context menu saves the chart as an
// image and copies the series as tab-separated text.
//
// A legend in the top right corner names the series that hold points, by their labels.
// Charts stacked over one another can share their left margin (shareLeftMargin), so that
// their plots line up along the x axis whatever their tick labels.
#pragma once

#include "ui/common/chart_series.h"

#include <QColor>
#include <QList>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <qcustomplot.h>

#include <initializer_list>
#include <map>
#include <optional>
#include <span>
#include <vector>

enum class AxisScale { Linear, Logarithmic };

// Tick label patterns of the axes.
enum class AxisLabels {
    Grouped6,     // "#,##0.######"
    Grouped4,     // "#,##0.####"
    Scientific2,  // "0.00E+00"
};

// A point of a series as drawn, in data coordinates.
struct ChartPoint {
    QCPGraph *graph = nullptr;
    double x = 0.0;
    double y = 0.0;
};

class Chart : public QCustomPlot {
    Q_OBJECT
public:
    explicit Chart(QWidget *parent = nullptr);

    // Series longer than this are drawn decimated (a combined sweep, some 200,000 points, is
    // still drawn whole).
    static constexpr int kDrawnWhole = 250000;

    void setBottomAxis(const QString &title, AxisScale scale, AxisLabels labels);
    void setLeftAxis(const QString &title, AxisScale scale, AxisLabels labels);
    void setBottomTitle(const QString &title);
    void setLeftTitle(const QString &title);
    QString bottomTitle() const;
    QString leftTitle() const;
    bool isBottomLogarithmic() const { return logBottom_; }
    bool isLeftLogarithmic() const { return logLeft_; }

    // A series has an object name ("Series1") for code and tests and a label saying what it
    // shows ("measured current") for the read-out and "Copy data" (ChartSeries::label()).

    // Points drawn as filled circles.
    ChartSeries addCircleSeries(const QString &name, const QColor &colour, const QString &label = QString());
    // Points drawn as upright crosses of the given height in pixels.
    ChartSeries addCrossSeries(const QString &name, const QColor &colour, int heightPixels,
                               const QString &label = QString());
    // A thin line through the points.
    ChartSeries addLineSeries(const QString &name, const QColor &colour, const QString &label = QString());
    // Filled circles that show each point's weight (ChartSeries::setWeights): a point of
    // weight below 1 is drawn lighter and smaller, the more the smaller its weight, and the
    // read-out names the weight.
    ChartSeries addWeightedCircleSeries(const QString &name, const QColor &colour, const QString &label = QString());
    // Points drawn as diagonal crosses, for points set apart from a circle series.
    ChartSeries addDiagonalCrossSeries(const QString &name, const QColor &colour, const QString &label = QString());

    // The series of that name, or an empty handle.
    ChartSeries series(const QString &name);
    int seriesCount() const { return graphCount(); }

    // Whether the legend shows (it does unless turned off; never without a series that
    // holds points).
    void setLegendShown(bool shown);
    bool isLegendShown() const;
    // The labels the legend shows, in the order of the series.
    QStringList legendLabels() const;

    // The charts, this one among them, get the left margin the widest of them needs.
    static void shareLeftMargin(std::initializer_list<Chart *> charts);

    // Fits the axes to the data and draws now instead of at the next pass of the event loop.
    void refreshNow();
    // Back to the whole data after zooming or panning, as a double-click does.
    void showAllData();

    // The point of a visible series nearest on screen to a place on the chart, when one is
    // drawn inside the plot within kReadoutRadius pixels of it.
    static constexpr double kReadoutRadius = 20.0;
    std::optional<ChartPoint> nearestPoint(const QPointF &place) const;
    // The series' label, "bottom title: x" and "left title: y" on three lines, the values
    // with 6 significant digits in the files' "%g" format; for a weighted series a fourth
    // line "weight: w".
    QString readout(const ChartPoint &point) const;

    // The series that hold points as tab-separated text: a header line naming each column
    // by the series' label and the axis title, then one line per point index with an x and
    // a y column per series, as drawn, in the files' "%g" format. A gap and the rows beyond
    // a shorter series are empty cells.
    QString dataAsText() const;

    // A short word for the chart in the names proposed for its images ("discharge"); the
    // object name when none was given.
    void setShortName(const QString &word);
    QString shortName() const;
    // "<measurement> <short name>.png" with the measurement of the chart's window
    // (setMeasurementFile), or "<short name>.png" without one.
    QString proposedImageName() const;

    // "Save image…": the kinds of image in the order of its filters.
    enum class ImageKind { Png, PngTwiceThePixels, Pdf };
    static const QString kImageFilter;
    // The kind a name asks for: its ending ".png" or ".pdf", otherwise the chosen filter.
    static ImageKind imageKind(const QString &path, int filterIndex);
    // Writes the chart as it is shown: a PNG of its size on screen or of twice its pixels,
    // or a vector PDF. The file is replaced only once the image is complete. Throws
    // std::runtime_error on failure.
    void writeImage(const QString &path, ImageKind kind);

    // Context menu handlers.
    void SaveImageClick();
    void CopyDataClick();
    QMenu *contextMenu() const { return contextMenu_; }

protected:
    // Lays the chart out, then again with fewer ticks on an axis whose labels would touch,
    // and with the left margin the charts it shares it with need.
    void updateLayout() override;
    void resizeEvent(QResizeEvent *event) override;

private:
    friend class ChartSeries;
    // Every point of a series drawn decimated, ascending in x; y as shownValue gives it.
    struct WholeSeries {
        std::vector<double> x;
        std::vector<double> y;
    };
    void addPoints(QCPGraph *graph, std::span<const double> xs, std::span<const double> ys);
    void addPoint(QCPGraph *graph, double x, double y);
    void forgetPoints(QCPGraph *graph);
    // The points of series removed from the chart (clearPlottables).
    void forgetRemovedSeries();
    int pointCount(const QCPGraph *graph) const;
    // The decimated series over the x range shown, or over all their points.
    void drawShownPart();
    void drawWholeRange();
    void drawPart(QCPGraph *graph, const WholeSeries &whole, double from, double to);
    ChartSeries addSeries(const QString &name, const QColor &colour, const QString &label);
    // The point as drawn: a value that an axis cannot show (<= 0 on a logarithmic axis)
    // leaves a gap.
    double shownValue(double x, double y) const;
    void scheduleRefresh();
    void refresh();
    void fitAxes();
    void showReadout(QMouseEvent *event);
    void layOutWithFittingTicks();
    void updateLegend();

    bool logBottom_ = false;
    bool legendShown_ = true;
    // The left margin this chart's own labels need, and the charts that share theirs.
    int ownLeftMargin_ = 0;
    QList<QPointer<Chart>> marginPartners_;
    bool logLeft_ = false;
    QString shortName_;
    QMenu *contextMenu_ = nullptr;
    bool refreshPending_ = false;
    std::map<QCPGraph *, WholeSeries> wholeSeries_;
};
