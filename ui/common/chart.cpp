#include "ui/common/chart.h"

#include "engine/base/number_format.h"
#include "engine/io/file_write.h"
#include "engine/io/text_file.h"
#include "ui/common/chart_decimation.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QLocale>
#include <QMenu>
#include <QPainterPath>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolTip>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <utility>
#include <vector>

using namespace kest;

namespace {

// Decimals of each pattern, and how far a narrow range may take them.
int patternDecimals(AxisLabels labels) {
    switch (labels) {
    case AxisLabels::Grouped6:
        return 6;
    case AxisLabels::Grouped4:
        return 4;
    case AxisLabels::Scientific2:
        return 2;
    }
    return 6;
}
constexpr int kMostGroupedDecimals = 24;     // down to 1e-24 on a logarithmic axis
constexpr int kMostScientificDecimals = 16;  // as many digits as a double holds

QString tickLabel(AxisLabels labels, double tick, int decimals) {
    if (labels == AxisLabels::Scientific2)
        return QString::fromStdString(formatScientific(tick, decimals));
    return QString::fromStdString(formatGrouped(tick, decimals));
}

// The labels of ticks in ascending order, in the axis's pattern, unless the pattern would
// show two neighbours alike or a tick that is not zero as "0": then with the fewest more
// decimals that tell every tick apart. All labels of an axis get the same decimals (the
// grouped patterns drop trailing zeros, so each still shows only the digits it needs).
QVector<QString> distinctTickLabels(AxisLabels labels, const QVector<double> &ticks) {
    const bool scientific = labels == AxisLabels::Scientific2;
    const int most = scientific ? kMostScientificDecimals : kMostGroupedDecimals;
    QVector<QString> shown(ticks.size());
    for (int decimals = patternDecimals(labels);; ++decimals) {
        bool apart = true;
        for (qsizetype i = 0; i < ticks.size(); ++i) {
            shown[i] = tickLabel(labels, ticks[i], decimals);
            if ((!scientific && ticks[i] != 0.0 && shown[i] == QLatin1String("0")) || (i > 0 && shown[i] == shown[i - 1]))
                apart = false;
        }
        if (apart || decimals >= most)
            return shown;
    }
}

// Linear ticks labelled with one of the program's patterns.
class LinearTicker : public QCPAxisTicker {
public:
    explicit LinearTicker(AxisLabels labels) : labels_(labels) {}

protected:
    QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &, QChar, int) override {
        return distinctTickLabels(labels_, ticks);
    }

    // A tick meant to be 0 may come out as a rounding residue such as 1e-17, which the
    // scientific pattern would print as such.
    QVector<double> createTickVector(double tickStep, const QCPRange &range) override {
        QVector<double> ticks = QCPAxisTicker::createTickVector(tickStep, range);
        for (double &tick : ticks)
            if (std::abs(tick) < std::abs(tickStep) * 1e-9)
                tick = 0.0;
        return ticks;
    }

private:
    AxisLabels labels_;
};

// Decade ticks with eight sub-ticks, labelled with one of the program's patterns. A range
// of less than about 1.6 decades gets linear ticks, as QCPAxisTickerLog does.
class LogTicker : public QCPAxisTickerLog {
public:
    explicit LogTicker(AxisLabels labels) : labels_(labels) {
        setLogBase(10.0);
        setSubTickCount(8);
    }

protected:
    QVector<QString> createLabelVector(const QVector<double> &ticks, const QLocale &, QChar, int) override {
        return distinctTickLabels(labels_, ticks);
    }

private:
    AxisLabels labels_;
};

// The number of ticks an axis asks for before its labels are found to touch.
constexpr int kUsualTickCount = 5;
// The least room between the labels of neighbouring ticks, in pixels along the axis.
constexpr int kLabelGapHorizontal = 8;
constexpr int kLabelGapVertical = 2;

// Whether the labels of two neighbouring ticks of a laid-out axis touch or overlap, as
// the axis draws them: each centred on its tick.
bool labelsTouch(const QCPAxis *axis) {
    if (!axis->visible() || !axis->tickLabels())
        return false;
    const QVector<double> ticks = axis->tickVector();
    const QVector<QString> labels = axis->tickVectorLabels();
    if (labels.size() < 2 || labels.size() != ticks.size())
        return false;
    const bool horizontal = axis->orientation() == Qt::Horizontal;
    const QFontMetrics metrics(axis->tickLabelFont());
    std::vector<std::pair<double, double>> extents;  // along the axis, in pixels
    extents.reserve(static_cast<std::size_t>(labels.size()));
    for (qsizetype i = 0; i < labels.size(); ++i) {
        const QRect bounds = metrics.boundingRect(0, 0, 0, 0, Qt::TextDontClip | Qt::AlignHCenter, labels[i]);
        const double centre = axis->coordToPixel(ticks[i]);
        const double half = (horizontal ? bounds.width() : bounds.height()) / 2.0;
        extents.emplace_back(centre - half, centre + half);
    }
    std::sort(extents.begin(), extents.end());
    const int gap = horizontal ? kLabelGapHorizontal : kLabelGapVertical;
    for (std::size_t i = 1; i < extents.size(); ++i)
        if (extents[i].first - extents[i - 1].second < gap)
            return true;
    return false;
}

void setAxis(QCPAxis *axis, const QString &title, AxisScale scale, AxisLabels labels) {
    axis->setLabel(title);
    // Each axis gets its own ticker: tickers are shared pointers and carry the pattern and
    // the number of ticks that fits the axis.
    QSharedPointer<QCPAxisTicker> ticker;
    if (scale == AxisScale::Logarithmic) {
        axis->setScaleType(QCPAxis::stLogarithmic);
        ticker.reset(new LogTicker(labels));
        axis->setRange(0.1, 10.0);
    } else {
        axis->setScaleType(QCPAxis::stLinear);
        ticker.reset(new LinearTicker(labels));
        axis->setRange(0.0, 1.0);
    }
    ticker->setTickCount(kUsualTickCount);
    axis->setTicker(ticker);
}

// Widens a fitted range a little so that markers at its ends, such as a peak marker on
// the largest value, are not cut off.
void addMargin(QCPAxis *axis) {
    const QCPRange range = axis->range();
    if (axis->scaleType() == QCPAxis::stLogarithmic) {
        if (range.lower > 0.0 && range.upper > range.lower) {
            const double factor = std::pow(range.upper / range.lower, 0.03);
            axis->setRange(range.lower / factor, range.upper * factor);
        }
    } else if (range.upper > range.lower) {
        const double margin = (range.upper - range.lower) * 0.05;
        axis->setRange(range.lower - margin, range.upper + margin);
    }
}

constexpr double kGap = std::numeric_limits<double>::quiet_NaN();

QString dataCell(double value) { return std::isnan(value) ? QString() : QString::fromStdString(formatData(value)); }

QString titleOr(const QString &title, const char *fallback) {
    return title.isEmpty() ? QString::fromLatin1(fallback) : title;
}

constexpr const char *kLabelProperty = "kestSeriesLabel";
constexpr const char *kMeasurementProperty = "kestMeasurementName";

QString labelOf(const QCPGraph *graph) {
    const QString label = graph->property(kLabelProperty).toString();
    return label.isEmpty() ? graph->name() : label;
}

// Renders the image with write(scratchPath) into a private folder, then puts its bytes
// in place through the engine's writer, so that an image is saved under the same rules
// as every other file (links, permissions, a failure leaves the old file).
template <class Write>
void replaceFile(const QString &path, Write &&write) {
    QTemporaryDir scratch;
    const QString rendered = scratch.filePath(QStringLiteral("image"));
    const std::string notMade = failureText(path, QStringLiteral("the image could not be made")).toStdString();
    if (!scratch.isValid() || !write(rendered))
        throw std::runtime_error(notMade);
    std::string bytes;
    if (const Status read = readTextFile(QFile::encodeName(rendered).toStdString(), bytes); !read)
        throw std::runtime_error(notMade);
    if (const Status written = writeFileAtomically(QFile::encodeName(path).toStdString(), bytes); !written)
        throw std::runtime_error(failureText(path, QString::fromStdString(written.message)).toStdString());
}

// A point series whose points show their weights. The weights are kept by x, so that the
// series may show any part of the points weighed; a drawn point is found again by its x.
class WeightedGraph : public QCPGraph {
public:
    using QCPGraph::QCPGraph;

    void setWeights(std::span<const double> xs, std::span<const double> weights) {
        weights_.clear();
        for (std::size_t i = 0; i < xs.size() && i < weights.size(); ++i)
            if (!std::isnan(xs[i]))
                weights_.emplace_back(xs[i], weights[i]);
        const auto byX = [](const auto &a, const auto &b) { return a.first < b.first; };
        if (!std::is_sorted(weights_.begin(), weights_.end(), byX))
            std::stable_sort(weights_.begin(), weights_.end(), byX);
    }

    // The weight of the point at x, or with `nearest` of the point nearest to x (a point as
    // drawn, whose x came back from its pixel), if any point has one.
    std::optional<double> weightAt(double x, bool nearest = false) const {
        if (weights_.empty())
            return std::nullopt;
        auto it = std::lower_bound(weights_.begin(), weights_.end(), x,
                                   [](const auto &entry, double key) { return entry.first < key; });
        if (!nearest)
            return it != weights_.end() && it->first == x ? std::optional(it->second) : std::nullopt;
        if (it == weights_.end() || (it != weights_.begin() && x - std::prev(it)->first < it->first - x))
            --it;
        return it->second;
    }

protected:
    void drawScatterPlot(QCPPainter *painter, const QVector<QPointF> &scatters, const QCPScatterStyle &style) const override {
        if (weights_.empty()) {
            QCPGraph::drawScatterPlot(painter, scatters, style);
            return;
        }
        applyScattersAntialiasingHint(painter);
        for (const QPointF &at : scatters) {
            const double weight = std::clamp(weightAt(keyAxis()->pixelToCoord(at.x()), true).value_or(1.0), 0.0, 1.0);
            styleFor(style, weight).applyTo(painter, mPen);
            styleFor(style, weight).drawShape(painter, at);
        }
    }

private:
    // Full weight as the series' own style; less, lighter and smaller, down to a quarter of
    // the colour and 60 % of the size at weight 0, so a point left out still shows.
    static QCPScatterStyle styleFor(const QCPScatterStyle &style, double weight) {
        if (weight >= 1.0)
            return style;
        QColor colour = style.pen().color();
        colour.setAlphaF(static_cast<float>(0.25 + 0.75 * weight));
        return QCPScatterStyle(style.shape(), colour, weight > 0.0 ? colour : QColor(Qt::transparent),
                               style.size() * (0.6 + 0.4 * weight));
    }

    std::vector<std::pair<double, double>> weights_;  // (x, weight), ascending x
};

// A legend entry that names its series by its label, not by its object name: the entry
// of the chart library reads the name, so the label stands in for it while the entry is
// measured and drawn.
class LabelLegendItem : public QCPPlottableLegendItem {
public:
    using QCPPlottableLegendItem::QCPPlottableLegendItem;

protected:
    void draw(QCPPainter *painter) override {
        const NamedByLabel named(mPlottable);
        QCPPlottableLegendItem::draw(painter);
    }
    QSize minimumOuterSizeHint() const override {
        const NamedByLabel named(mPlottable);
        return QCPPlottableLegendItem::minimumOuterSizeHint();
    }

private:
    class NamedByLabel {
    public:
        explicit NamedByLabel(QCPAbstractPlottable *plottable) : plottable_(plottable), name_(plottable->name()) {
            plottable_->setName(labelOf(static_cast<const QCPGraph *>(plottable_)));
        }
        ~NamedByLabel() { plottable_->setName(name_); }
        NamedByLabel(const NamedByLabel &) = delete;
        NamedByLabel &operator=(const NamedByLabel &) = delete;

    private:
        QCPAbstractPlottable *plottable_;
        QString name_;
    };
};

}  // namespace

const QString Chart::kImageFilter =
    QStringLiteral("PNG image|*.png|PNG image, twice the pixels|*.png|PDF document|*.pdf");

void ChartSeries::clear() {
    chart_->forgetPoints(graph_);
    graph_->data()->clear();
    chart_->scheduleRefresh();
}

void ChartSeries::add(double x, double y) {
    if (std::isnan(x))
        return;
    if (chart_->wholeSeries_.contains(graph_)) {
        chart_->addPoint(graph_, x, y);
        return;
    }
    // A single point lands at its place in ascending X, as the container keeps its keys sorted.
    graph_->addData(x, chart_->shownValue(x, y));
    chart_->scheduleRefresh();
}

void ChartSeries::add(std::span<const double> xs, std::span<const double> ys) {
    const std::size_t n = std::min(xs.size(), ys.size());
    if (chart_->wholeSeries_.contains(graph_) ||
        static_cast<std::size_t>(graph_->dataCount()) + n > static_cast<std::size_t>(Chart::kDrawnWhole)) {
        chart_->addPoints(graph_, xs.first(n), ys.first(n));
        return;
    }
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(std::min(xs.size(), ys.size())));
    bool sorted = true;
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        if (std::isnan(xs[i]))
            continue;
        if (!points.isEmpty() && xs[i] < points.back().key)
            sorted = false;
        points.append(QCPGraphData(xs[i], chart_->shownValue(xs[i], ys[i])));
    }
    graph_->data()->add(points, sorted);
    chart_->scheduleRefresh();
}

int ChartSeries::count() const { return graph_ ? chart_->pointCount(graph_) : 0; }

QString ChartSeries::name() const { return graph_ ? graph_->name() : QString(); }

QString ChartSeries::label() const { return graph_ ? labelOf(graph_) : QString(); }

void ChartSeries::setLabel(const QString &label) {
    if (graph_)
        graph_->setProperty(kLabelProperty, label);
}

void ChartSeries::setWeights(std::span<const double> xs, std::span<const double> weights) {
    if (auto *weighted = dynamic_cast<WeightedGraph *>(graph_)) {
        weighted->setWeights(xs, weights);
        chart_->scheduleRefresh();
    }
}

void setLeftAxisTitle(Chart &chart, const QString &title) { chart.setLeftTitle(title); }

void setMeasurementFile(QWidget &window, const QString &path) {
    setMeasurementName(window, path.isEmpty() ? QString() : QFileInfo(path).completeBaseName());
}

void setMeasurementName(QWidget &window, const QString &name) { window.setProperty(kMeasurementProperty, name); }

QString measurementName(const QWidget &widget) {
    const QWidget *window = widget.window();
    return window ? window->property(kMeasurementProperty).toString() : QString();
}

Chart::Chart(QWidget *parent) : QCustomPlot(parent) {
    setLocale(QLocale::c());
    // The user may drag and zoom; the next change of the data fits the axes again.
    setInteractions(QCP::iRangeDrag | QCP::iRangeZoom);
    setNoAntialiasingOnDrag(true);
    // The legend names only the series that hold points (updateLegend), by their labels.
    setAutoAddPlottableToLegend(false);
    legend->setVisible(false);
    QFont legendFont = font();
    legendFont.setPointSizeF(legendFont.pointSizeF() * 0.85);
    legend->setFont(legendFont);
    legend->setBrush(QColor(255, 255, 255, 210));
    legend->setBorderPen(QPen(QColor(160, 160, 160)));
    legend->setIconSize(18, 10);
    axisRect()->insetLayout()->setInsetAlignment(0, Qt::AlignTop | Qt::AlignRight);
    // Only the bottom and left axes carry titles and ticks; the top and right ones close the frame.
    xAxis2->setVisible(true);
    yAxis2->setVisible(true);
    xAxis2->setTicks(false);
    yAxis2->setTicks(false);
    xAxis2->setTickLabels(false);
    yAxis2->setTickLabels(false);
    setBottomAxis(QString(), AxisScale::Linear, AxisLabels::Grouped6);
    setLeftAxis(QString(), AxisScale::Linear, AxisLabels::Scientific2);

    setMouseTracking(true);
    connect(this, &QCustomPlot::mouseMove, this, &Chart::showReadout);
    connect(this, &QCustomPlot::mouseDoubleClick, this, [this] { showAllData(); });
    // A zoom or a pan draws the long series anew for the part shown.
    connect(xAxis, qOverload<const QCPRange &>(&QCPAxis::rangeChanged), this, [this] { drawShownPart(); });

    contextMenu_ = new QMenu(this);
    contextMenu_->setObjectName("ChartMenu");
    QAction *saveImage = contextMenu_->addAction(QStringLiteral("Save image…"));
    saveImage->setObjectName("SaveImage");
    QAction *copyData = contextMenu_->addAction(QStringLiteral("Copy data"));
    copyData->setObjectName("CopyData");
    onTriggered(saveImage, this, &Chart::SaveImageClick);
    onTriggered(copyData, this, &Chart::CopyDataClick);
    setContextMenuPolicy(Qt::CustomContextMenu);
    connect(this, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { contextMenu_->popup(mapToGlobal(at)); });
}

void Chart::setBottomAxis(const QString &title, AxisScale scale, AxisLabels labels) {
    logBottom_ = scale == AxisScale::Logarithmic;
    setAxis(xAxis, title, scale, labels);
    xAxis2->setScaleType(xAxis->scaleType());
    scheduleRefresh();
}

void Chart::setLeftAxis(const QString &title, AxisScale scale, AxisLabels labels) {
    logLeft_ = scale == AxisScale::Logarithmic;
    setAxis(yAxis, title, scale, labels);
    yAxis2->setScaleType(yAxis->scaleType());
    scheduleRefresh();
}

void Chart::setBottomTitle(const QString &title) {
    xAxis->setLabel(title);
    scheduleRefresh();
}

void Chart::setLeftTitle(const QString &title) {
    yAxis->setLabel(title);
    scheduleRefresh();
}

QString Chart::bottomTitle() const { return xAxis->label(); }

QString Chart::leftTitle() const { return yAxis->label(); }

ChartSeries Chart::addSeries(const QString &name, const QColor &colour, const QString &label) {
    QCPGraph *graph = addGraph(xAxis, yAxis);
    graph->setName(name);
    graph->setProperty(kLabelProperty, label);
    graph->setPen(QPen(colour, 1.0));
    graph->setBrush(Qt::NoBrush);
    graph->setAdaptiveSampling(true);
    return ChartSeries(this, graph);
}

ChartSeries Chart::addCircleSeries(const QString &name, const QColor &colour, const QString &label) {
    ChartSeries series = addSeries(name, colour, label);
    series.graph()->setLineStyle(QCPGraph::lsNone);
    series.graph()->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, colour, 6.0));
    return series;
}

ChartSeries Chart::addCrossSeries(const QString &name, const QColor &colour, int heightPixels, const QString &label) {
    ChartSeries series = addSeries(name, colour, label);
    series.graph()->setLineStyle(QCPGraph::lsNone);
    // A custom scatter path is drawn scaled by size / 6: the upright bar spans six units, so
    // the marker is heightPixels high, with a crossbar nine pixels wide.
    const double halfBar = 4.5 * 6.0 / heightPixels;
    QPainterPath cross;
    cross.moveTo(0.0, -3.0);
    cross.lineTo(0.0, 3.0);
    cross.moveTo(-halfBar, 0.0);
    cross.lineTo(halfBar, 0.0);
    QPen pen(colour, 2.0);
    pen.setCosmetic(true);
    series.graph()->setScatterStyle(QCPScatterStyle(cross, pen, Qt::NoBrush, heightPixels));
    return series;
}

ChartSeries Chart::addLineSeries(const QString &name, const QColor &colour, const QString &label) {
    ChartSeries series = addSeries(name, colour, label);
    series.graph()->setLineStyle(QCPGraph::lsLine);
    series.graph()->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssNone));
    return series;
}

ChartSeries Chart::addWeightedCircleSeries(const QString &name, const QColor &colour, const QString &label) {
    auto *graph = new WeightedGraph(xAxis, yAxis);
    graph->setName(name);
    graph->setProperty(kLabelProperty, label);
    graph->setPen(QPen(colour, 1.0));
    graph->setBrush(Qt::NoBrush);
    graph->setLineStyle(QCPGraph::lsNone);
    graph->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCircle, colour, colour, 6.0));
    // Adaptive sampling would draw some points in place of others nearby, with their weights.
    graph->setAdaptiveSampling(false);
    return ChartSeries(this, graph);
}

ChartSeries Chart::addDiagonalCrossSeries(const QString &name, const QColor &colour, const QString &label) {
    ChartSeries series = addSeries(name, colour, label);
    series.graph()->setLineStyle(QCPGraph::lsNone);
    QPen pen(colour, 1.5);
    pen.setCosmetic(true);
    series.graph()->setScatterStyle(QCPScatterStyle(QCPScatterStyle::ssCross, pen, Qt::NoBrush, 7.0));
    return series;
}

ChartSeries Chart::series(const QString &name) {
    for (int i = 0; i < graphCount(); ++i)
        if (graph(i)->name() == name)
            return ChartSeries(this, graph(i));
    return {};
}

double Chart::shownValue(double x, double y) const {
    if ((logBottom_ && !(x > 0.0)) || (logLeft_ && !(y > 0.0)))
        return kGap;
    return y;
}

void Chart::scheduleRefresh() {
    if (refreshPending_)
        return;
    refreshPending_ = true;
    QTimer::singleShot(0, this, &Chart::refresh);
}

void Chart::refresh() {
    if (!refreshPending_)
        return;
    refreshPending_ = false;
    fitAxes();
    updateLegend();
    replot(QCustomPlot::rpRefreshHint);
}

void Chart::refreshNow() {
    refreshPending_ = false;
    fitAxes();
    updateLegend();
    replot(QCustomPlot::rpImmediateRefresh);
}

void Chart::setLegendShown(bool shown) {
    legendShown_ = shown;
    scheduleRefresh();
}

bool Chart::isLegendShown() const { return legend->visible(); }

QStringList Chart::legendLabels() const {
    QStringList labels;
    for (int i = 0; i < legend->itemCount(); ++i)
        if (auto *item = qobject_cast<QCPPlottableLegendItem *>(legend->item(i)))
            labels << labelOf(static_cast<const QCPGraph *>(item->plottable()));
    return labels;
}

void Chart::updateLegend() {
    legend->clearItems();
    if (legendShown_)
        for (int i = 0; i < graphCount(); ++i)
            if (!graph(i)->data()->isEmpty())
                legend->addItem(new LabelLegendItem(legend, graph(i)));
    legend->setVisible(legend->itemCount() > 0);
}

void Chart::shareLeftMargin(std::initializer_list<Chart *> charts) {
    for (Chart *chart : charts)
        for (Chart *other : charts)
            if (other != chart)
                chart->marginPartners_ << QPointer<Chart>(other);
}

void Chart::fitAxes() {
    drawWholeRange();
    bool any = false;
    for (int i = 0; i < graphCount(); ++i)
        any = any || !graph(i)->data()->isEmpty();
    if (!any)
        return;
    rescaleAxes(true);
    addMargin(xAxis);
    addMargin(yAxis);
    xAxis2->setRange(xAxis->range());
    yAxis2->setRange(yAxis->range());
}

void Chart::updateLayout() {
    // The margin this chart's own labels need first, then the widest its partners need.
    axisRect()->setMinimumMargins(QMargins());
    layOutWithFittingTicks();
    const int own = axisRect()->margins().left();
    const bool changed = own != ownLeftMargin_;
    ownLeftMargin_ = own;
    int shared = own;
    for (const QPointer<Chart> &partner : marginPartners_)
        if (partner)
            shared = std::max(shared, partner->ownLeftMargin_);
    if (shared > own) {
        axisRect()->setMinimumMargins(QMargins(shared, 0, 0, 0));
        layOutWithFittingTicks();
    }
    // The partners take the new width at their next pass.
    if (changed)
        for (const QPointer<Chart> &partner : marginPartners_)
            if (partner)
                partner->replot(QCustomPlot::rpQueuedReplot);
}

void Chart::layOutWithFittingTicks() {
    // Each layout starts from the usual number of ticks, so that a chart made wider again
    // gets them back; labels that then touch take one tick away and lay out again.
    QCPAxis *const axes[] = {xAxis, yAxis};
    for (QCPAxis *axis : axes)
        axis->ticker()->setTickCount(kUsualTickCount);
    QCustomPlot::updateLayout();
    for (int pass = 1; pass < kUsualTickCount; ++pass) {
        bool fewer = false;
        for (QCPAxis *axis : axes) {
            const int count = axis->ticker()->tickCount();
            if (count > 1 && labelsTouch(axis)) {
                axis->ticker()->setTickCount(count - 1);
                fewer = true;
            }
        }
        if (!fewer)
            return;
        QCustomPlot::updateLayout();
    }
}

void Chart::showAllData() {
    fitAxes();
    replot(QCustomPlot::rpQueuedReplot);
}

std::optional<ChartPoint> Chart::nearestPoint(const QPointF &place) const {
    const QRect plot = axisRect()->rect();
    if (!plot.contains(place.toPoint()))
        return std::nullopt;
    std::optional<ChartPoint> nearest;
    double nearestDistance2 = kReadoutRadius * kReadoutRadius;
    for (int i = 0; i < graphCount(); ++i) {
        QCPGraph *series = graph(i);
        if (!series->visible() || series->data()->isEmpty())
            continue;
        QCPAxis *keyAxis = series->keyAxis();
        QCPAxis *valueAxis = series->valueAxis();
        // Only the points within the radius horizontally can be nearer than it: a binary
        // search finds them, so that hovering stays quick over 200,000 points.
        const double from = keyAxis->pixelToCoord(place.x() - kReadoutRadius);
        const double to = keyAxis->pixelToCoord(place.x() + kReadoutRadius);
        const auto end = series->data()->findEnd(std::max(from, to), false);
        for (auto it = series->data()->findBegin(std::min(from, to), false); it != end; ++it) {
            if (std::isnan(it->value))
                continue;
            const QPointF at(keyAxis->coordToPixel(it->key), valueAxis->coordToPixel(it->value));
            if (!plot.contains(at.toPoint()))
                continue;
            const double dx = at.x() - place.x();
            const double dy = at.y() - place.y();
            if (dx * dx + dy * dy <= nearestDistance2) {
                nearestDistance2 = dx * dx + dy * dy;
                nearest = ChartPoint{series, it->key, it->value};
            }
        }
    }
    return nearest;
}

QString Chart::readout(const ChartPoint &point) const {
    QString text = QString("%1\n%2: %3\n%4: %5")
                       .arg(point.graph ? labelOf(point.graph) : QString(), titleOr(bottomTitle(), "x"), dataCell(point.x),
                            titleOr(leftTitle(), "y"), dataCell(point.y));
    if (const auto *weighted = dynamic_cast<const WeightedGraph *>(point.graph))
        if (const std::optional<double> weight = weighted->weightAt(point.x))
            text += QStringLiteral("\nweight: ") + QString::fromStdString(formatGeneral(*weight));
    return text;
}

void Chart::showReadout(QMouseEvent *event) {
    // Not while panning: the points move under the cursor.
    if (event->buttons() != Qt::NoButton) {
        QToolTip::hideText();
        return;
    }
    const std::optional<ChartPoint> point = nearestPoint(event->position());
    if (point)
        QToolTip::showText(event->globalPosition().toPoint(), readout(*point), this);
    else
        QToolTip::hideText();
}

QString Chart::dataAsText() const {
    QList<QCPGraph *> shown;
    int rows = 0;
    for (int i = 0; i < graphCount(); ++i) {
        if (graph(i)->data()->isEmpty())
            continue;
        shown << graph(i);
        rows = std::max(rows, pointCount(graph(i)));
    }
    if (shown.isEmpty())
        return {};

    const QString x = titleOr(bottomTitle(), "x");
    const QString y = titleOr(leftTitle(), "y");
    QStringList header;
    for (QCPGraph *series : shown)
        header << labelOf(series) + ": " + x << labelOf(series) + ": " + y;
    QString text = header.join('\t') + '\n';
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (QCPGraph *series : shown) {
            const auto whole = wholeSeries_.find(series);
            if (whole != wholeSeries_.end() && static_cast<std::size_t>(row) < whole->second.x.size()) {
                const auto at = static_cast<std::size_t>(row);
                cells << dataCell(whole->second.x[at]) << dataCell(whole->second.y[at]);
            } else if (whole == wholeSeries_.end() && row < series->dataCount()) {
                const auto point = series->data()->at(row);
                cells << dataCell(point->key) << dataCell(point->value);
            } else {
                cells << QString() << QString();
            }
        }
        text += cells.join('\t') + '\n';
    }
    return text;
}

Chart::ImageKind Chart::imageKind(const QString &path, int filterIndex) {
    if (path.endsWith(".pdf", Qt::CaseInsensitive))
        return ImageKind::Pdf;
    if (path.endsWith(".png", Qt::CaseInsensitive))
        return filterIndex == 1 ? ImageKind::PngTwiceThePixels : ImageKind::Png;
    switch (filterIndex) {
    case 1:
        return ImageKind::PngTwiceThePixels;
    case 2:
        return ImageKind::Pdf;
    default:
        return ImageKind::Png;
    }
}

void Chart::writeImage(const QString &path, ImageKind kind) {
    if (kind == ImageKind::Pdf) {
        // Cosmetic pens would keep their screen width at any zoom of the PDF.
        replaceFile(path, [this](const QString &temporary) { return savePdf(temporary, 0, 0, QCP::epNoCosmetic); });
        return;
    }
    // Twice the pixels at twice the resolution: the same size on paper, sharper.
    const double scale = kind == ImageKind::PngTwiceThePixels ? 2.0 : 1.0;
    const int dotsPerInch = kind == ImageKind::PngTwiceThePixels ? 192 : 96;
    replaceFile(path, [this, scale, dotsPerInch](const QString &temporary) {
        return savePng(temporary, 0, 0, scale, -1, dotsPerInch);
    });
}

void Chart::SaveImageClick() {
    // Proposed in the folder of the last image saved from any chart of this window.
    constexpr const char *kLastFolder = "kestLastImageFolder";
    const QString lastFolder = window()->property(kLastFolder).toString();
    const QString name = proposedImageName();
    int filterIndex = 0;
    const QString path =
        dialogs(this).saveFileNameAndFilter(this, kImageFilter, lastFolder.isEmpty() ? name : QDir(lastFolder).filePath(name), filterIndex);
    if (path.isEmpty())
        return;
    writeImage(path, imageKind(path, filterIndex));
    window()->setProperty(kLastFolder, QFileInfo(path).absolutePath());
}

void Chart::setShortName(const QString &word) { shortName_ = word; }

QString Chart::shortName() const {
    if (!shortName_.isEmpty())
        return shortName_;
    return objectName().isEmpty() ? QStringLiteral("chart") : objectName();
}

QString Chart::proposedImageName() const {
    const QString measurement = measurementName(*this);
    return (measurement.isEmpty() ? shortName() : measurement + ' ' + shortName()) + ".png";
}

void Chart::CopyDataClick() { QGuiApplication::clipboard()->setText(dataAsText()); }

void Chart::addPoints(QCPGraph *graph, std::span<const double> xs, std::span<const double> ys) {
    const bool first = !wholeSeries_.contains(graph);
    WholeSeries &whole = wholeSeries_[graph];
    if (first) {
        // The points the chart holds so far join the whole series.
        whole.x.reserve(static_cast<std::size_t>(graph->dataCount()) + xs.size());
        whole.y.reserve(whole.x.capacity());
        for (auto it = graph->data()->constBegin(); it != graph->data()->constEnd(); ++it) {
            whole.x.push_back(it->key);
            whole.y.push_back(it->value);
        }
        graph->data()->clear();
    }
    const std::size_t before = whole.x.size();
    for (std::size_t i = 0; i < xs.size() && i < ys.size(); ++i) {
        if (std::isnan(xs[i]))
            continue;
        whole.x.push_back(xs[i]);
        whole.y.push_back(shownValue(xs[i], ys[i]));
    }
    if (!std::is_sorted(whole.x.begin() + static_cast<std::ptrdiff_t>(before > 0 ? before - 1 : 0), whole.x.end())) {
        // Rare (the windows add ascending times): sort by x, equal x in the order added.
        std::vector<std::size_t> order(whole.x.size());
        for (std::size_t i = 0; i < order.size(); ++i)
            order[i] = i;
        std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return whole.x[a] < whole.x[b]; });
        WholeSeries sorted;
        sorted.x.reserve(order.size());
        sorted.y.reserve(order.size());
        for (const std::size_t i : order) {
            sorted.x.push_back(whole.x[i]);
            sorted.y.push_back(whole.y[i]);
        }
        whole = std::move(sorted);
    }
    scheduleRefresh();
}

void Chart::addPoint(QCPGraph *graph, double x, double y) {
    WholeSeries &whole = wholeSeries_[graph];
    const auto at = std::upper_bound(whole.x.begin(), whole.x.end(), x) - whole.x.begin();
    whole.x.insert(whole.x.begin() + at, x);
    whole.y.insert(whole.y.begin() + at, shownValue(x, y));
    scheduleRefresh();
}

void Chart::forgetPoints(QCPGraph *graph) { wholeSeries_.erase(graph); }

int Chart::pointCount(const QCPGraph *graph) const {
    const auto whole = wholeSeries_.find(const_cast<QCPGraph *>(graph));
    return whole != wholeSeries_.end() ? static_cast<int>(whole->second.x.size()) : graph->dataCount();
}

void Chart::drawPart(QCPGraph *graph, const WholeSeries &whole, double from, double to) {
    // At least a column per pixel of the widget, wider than its plot.
    const int columns = std::max(width(), 256);
    const std::vector<std::size_t> kept = decimatedIndices(whole.x, whole.y, from, to, columns, logBottom_);
    QVector<QCPGraphData> points;
    points.reserve(static_cast<qsizetype>(kept.size()));
    for (const std::size_t i : kept)
        points.append(QCPGraphData(whole.x[i], whole.y[i]));
    graph->data()->set(points, true);
}

void Chart::forgetRemovedSeries() {
    std::erase_if(wholeSeries_, [this](const auto &entry) { return !hasPlottable(entry.first); });
}

void Chart::drawShownPart() {
    forgetRemovedSeries();
    const QCPRange shown = xAxis->range();
    for (const auto &[graph, whole] : wholeSeries_)
        drawPart(graph, whole, shown.lower, shown.upper);
}

void Chart::drawWholeRange() {
    forgetRemovedSeries();
    for (const auto &[graph, whole] : wholeSeries_) {
        // On a logarithmic axis from the first point it can show.
        auto first = whole.x.begin();
        if (logBottom_)
            first = std::upper_bound(whole.x.begin(), whole.x.end(), 0.0);
        if (first == whole.x.end())
            graph->data()->clear();
        else
            drawPart(graph, whole, *first, whole.x.back());
    }
}

void Chart::resizeEvent(QResizeEvent *event) {
    QCustomPlot::resizeEvent(event);
    drawShownPart();
}
