// The chart wrapper: points kept in ascending X, gaps for what a logarithmic axis cannot
// show, the program's label patterns with the digits and the number of ticks that keep
// them readable, one redraw per pass of the event loop; zooming, panning and the hover
// read-out; saving images and copying the data.
#include "ui/common/chart.h"
#include "ui/common/dialogs.h"

#include "engine/base/number_format.h"

#include "chart_checks.h"
#include "fake_dialogs.h"

#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QMap>
#include <QMenu>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <sys/stat.h>
#include <QTest>
#include <QToolTip>
#include <QVBoxLayout>

#include <cmath>
#include <memory>
#include <vector>

namespace {

QStringList tickLabels(QCPAxis *axis, double lower, double upper) {
    QVector<double> ticks;
    QVector<QString> labels;
    axis->ticker()->generate(QCPRange(lower, upper), QLocale::c(), 'g', 6, ticks, nullptr, &labels);
    return QStringList(labels.begin(), labels.end());
}

QList<double> keys(const ChartSeries &series) {
    QList<double> result;
    for (auto it = series.graph()->data()->constBegin(); it != series.graph()->data()->constEnd(); ++it)
        result << it->key;
    return result;
}

// The discharge chart's axes, both of one scale, on a chart of a fixed size.
void setDischargeAxes(Chart &chart, AxisScale scale) {
    chart.resize(600, 400);
    chart.setBottomAxis("Discharge Time [s]", scale, AxisLabels::Grouped6);
    chart.setLeftAxis("Discharge Current [pA]", scale, AxisLabels::Scientific2);
}

// A chart laid out at a fixed size with data on both axes, ready for mouse events.
struct LaidOutChart {
    explicit LaidOutChart(AxisScale scale) {
        setDischargeAxes(chart, scale);
        series = chart.addCircleSeries("Series1", Qt::red);
        for (int i = 0; i <= 60; ++i) {
            const double x = scale == AxisScale::Logarithmic ? std::pow(10.0, -3.0 + 0.1 * i) : 0.1 * i;
            series.add(x, scale == AxisScale::Logarithmic ? 1.0 / x : 6.0 - x);
        }
        chart.refreshNow();
    }
    QPoint centre() const { return chart.axisRect()->rect().center(); }
    // Decades spanned by a logarithmic axis, width of a linear one.
    static double span(const QCPAxis *axis) {
        const QCPRange range = axis->range();
        return axis->scaleType() == QCPAxis::stLogarithmic ? std::log10(range.upper / range.lower) : range.size();
    }
    Chart chart;
    ChartSeries series;
};

QPoint pixelOf(const Chart &chart, double x, double y) {
    return QPointF(chart.xAxis->coordToPixel(x), chart.yAxis->coordToPixel(y)).toPoint();
}

bool sameRange(const QCPRange &a, const QCPRange &b) {
    return std::abs(a.lower - b.lower) <= 1e-9 * std::abs(b.lower) + 1e-12 &&
           std::abs(a.upper - b.upper) <= 1e-9 * std::abs(b.upper) + 1e-12;
}

QAction *menuAction(const Chart &chart, const char *name) {
    QAction *action = chart.contextMenu()->findChild<QAction *>(name);
    if (!action)
        qFatal("no action %s", name);
    return action;
}

}  // namespace

class ChartTest : public QObject {
    Q_OBJECT

private slots:
    void pointsStaySortedByX() {
        Chart chart;
        ChartSeries series = chart.addCircleSeries("Series1", Qt::red);
        series.add(3.0, 30.0);
        series.add(1.0, 10.0);
        series.add(2.0, 20.0);
        QCOMPARE(keys(series), (QList<double>{1.0, 2.0, 3.0}));
        QCOMPARE(series.graph()->data()->at(1)->value, 20.0);

        const std::vector<double> xs{2.5, 0.5, 4.0}, ys{25.0, 5.0, 40.0};
        series.add(xs, ys);
        QCOMPARE(keys(series), (QList<double>{0.5, 1.0, 2.0, 2.5, 3.0, 4.0}));
        QCOMPARE(series.graph()->data()->at(0)->value, 5.0);
        QCOMPARE(series.count(), 6);

        series.clear();
        QCOMPARE(series.count(), 0);
        QCOMPARE(chart.series("Series1").graph(), series.graph());
        QVERIFY(!chart.series("Series9").graph());
    }

    // A long series is drawn as each pixel column's lowest and highest point: a one-point
    // spike and dip stay drawn and inside the fitted axis; a zoom shows every point of the
    // part shown, a double-click the whole again; counting and "Copy data" see every point.
    void longSeriesKeepSpikesAndZoomToEveryPoint_data() {
        QTest::addColumn<bool>("logarithmic");
        QTest::newRow("linear axes") << false;
        QTest::newRow("logarithmic axes") << true;
    }
    void longSeriesKeepSpikesAndZoomToEveryPoint() {
        QFETCH(bool, logarithmic);
        const AxisScale scale = logarithmic ? AxisScale::Logarithmic : AxisScale::Linear;
        Chart chart;
        setDischargeAxes(chart, scale);
        ChartSeries series = chart.addWeightedCircleSeries("Series1", Qt::red);
        const int n = 2 * Chart::kDrawnWhole + 1;
        std::vector<double> xs(n), ys(n);
        for (int i = 0; i < n; ++i) {
            xs[std::size_t(i)] = logarithmic ? std::pow(10.0, -6.0 + 7.0 * i / (n - 1)) : double(i);
            ys[std::size_t(i)] = 100.0 + (i % 7);
        }
        const int spike = n / 3 + 1, dip = 2 * n / 3 + 2;
        ys[std::size_t(spike)] = 1e6;
        ys[std::size_t(dip)] = 1.0;
        series.add(xs, ys);
        series.setWeights(xs, std::vector<double>(std::size_t(n), 1.0));
        chart.refreshNow();

        const auto drawn = [&] {
            QMap<double, double> points;
            for (auto it = series.graph()->data()->constBegin(); it != series.graph()->data()->constEnd(); ++it)
                points.insert(it->key, it->value);
            return points;
        };
        QCOMPARE(series.count(), n);
        QVERIFY2(series.graph()->dataCount() <= 3 * std::max(chart.width(), 256) + 2,
                 qPrintable(QString::number(series.graph()->dataCount())));
        QCOMPARE(drawn().value(xs[std::size_t(spike)]), 1e6);
        QCOMPARE(drawn().value(xs[std::size_t(dip)]), 1.0);
        QVERIFY(chart.yAxis->range().contains(1e6) && chart.yAxis->range().contains(1.0));
        QVERIFY(chart.xAxis->range().contains(xs.front()) && chart.xAxis->range().contains(xs.back()));

        // Zoomed in on 100 points around the spike: each of them, and one on either side.
        const int from = spike - 50, to = spike + 49;
        chart.xAxis->setRange(xs[std::size_t(from)], xs[std::size_t(to)]);
        const QMap<double, double> zoomed = drawn();
        QCOMPARE(zoomed.size(), 102);
        for (int i = from - 1; i <= to + 1; ++i)
            QCOMPARE(zoomed.value(xs[std::size_t(i)], -1.0), ys[std::size_t(i)]);

        chart.showAllData();
        QVERIFY(series.graph()->dataCount() < 3 * std::max(chart.width(), 256) + 3);
        QCOMPARE(drawn().value(xs[std::size_t(dip)]), 1.0);
        QVERIFY(chart.xAxis->range().contains(xs.front()) && chart.xAxis->range().contains(xs.back()));

        const QStringList lines = chart.dataAsText().split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines.size(), n + 1);
        QCOMPARE(lines[spike + 1], QString::fromStdString(kest::formatData(xs[std::size_t(spike)]) + "\t1e+06"));

        // Emptied, the series is short again and drawn whole.
        series.clear();
        QCOMPARE(series.count(), 0);
        series.add(std::vector<double>{1.0, 2.0}, std::vector<double>{3.0, 4.0});
        chart.refreshNow();
        QCOMPARE(series.graph()->dataCount(), 2);

        // Series taken off the chart take their points with them.
        series.add(xs, ys);
        chart.clearPlottables();
        chart.xAxis->setRange(xs[10], xs[20]);
        chart.refreshNow();
        QCOMPARE(chart.seriesCount(), 0);
    }

    // A value a logarithmic axis cannot show is kept as a gap (NaN), not drawn far outside.
    void logarithmicAxesShowGaps_data() {
        QTest::addColumn<bool>("logBottom");
        QTest::addColumn<bool>("logLeft");
        QTest::addColumn<double>("x");
        QTest::addColumn<double>("y");
        QTest::addColumn<bool>("gap");
        QTest::newRow("log Y, positive") << false << true << 1.0 << 2.0 << false;
        QTest::newRow("log Y, zero") << false << true << 1.0 << 0.0 << true;
        QTest::newRow("log Y, negative") << false << true << 1.0 << -3.0 << true;
        QTest::newRow("log X, zero") << true << false << 0.0 << 5.0 << true;
        QTest::newRow("log X, negative") << true << false << -1.0 << 5.0 << true;
        QTest::newRow("linear, negative") << false << false << -1.0 << -5.0 << false;
    }
    void logarithmicAxesShowGaps() {
        QFETCH(bool, logBottom);
        QFETCH(bool, logLeft);
        QFETCH(double, x);
        QFETCH(double, y);
        QFETCH(bool, gap);
        Chart chart;
        chart.setBottomAxis("x", logBottom ? AxisScale::Logarithmic : AxisScale::Linear, AxisLabels::Grouped6);
        chart.setLeftAxis("y", logLeft ? AxisScale::Logarithmic : AxisScale::Linear, AxisLabels::Scientific2);
        ChartSeries one = chart.addLineSeries("one", Qt::black);
        ChartSeries many = chart.addLineSeries("many", Qt::black);
        one.add(x, y);
        many.add(std::vector<double>{x}, std::vector<double>{y});
        for (const ChartSeries &series : {one, many}) {
            QCOMPARE(series.count(), 1);
            QCOMPARE(series.graph()->data()->at(0)->key, x);
            QCOMPARE(std::isnan(series.graph()->data()->at(0)->value), gap);
        }
    }

    void axesUseTheLabelPatterns() {
        Chart chart;
        chart.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
        chart.setLeftAxis("Emission Rate [s^-1]", AxisScale::Logarithmic, AxisLabels::Grouped4);
        QCOMPARE(chart.bottomTitle(), QString("Discharge Time [s]"));
        QCOMPARE(tickLabels(chart.xAxis, 0.001, 1000.0),
                 (QStringList{"0.001", "0.01", "0.1", "1", "10", "100", "1,000"}));
        const QStringList rates = tickLabels(chart.yAxis, 1e-4, 1e4);
        QVERIFY2(rates.contains("0.0001") && rates.contains("10,000"), qPrintable(rates.join(' ')));

        chart.setLeftAxis("Trap Sheet Density [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
        const QStringList densities = tickLabels(chart.yAxis, -1e12, 3e12);
        QVERIFY2(densities.contains("0.00E+00") && densities.contains("1.00E+12"), qPrintable(densities.join(' ')));
        for (const QString &label : densities)
            QVERIFY2(QRegularExpression("^-?\\d\\.\\d\\dE[+-]\\d\\d$").match(label).hasMatch(), qPrintable(label));
        chart.setLeftTitle("KEST信号  [x1E12 cm^-2]");
        QCOMPARE(chart.leftTitle(), QString("KEST信号  [x1E12 cm^-2]"));
    }

    // Where the pattern would repeat a label or show a tick that is not zero as "0", the
    // labels of that axis get the decimals that tell the ticks apart; where it suffices, it
    // stays as it is.
    void tickLabelsTellTicksApart_data() {
        QTest::addColumn<int>("scale");
        QTest::addColumn<int>("labels");
        QTest::addColumn<double>("lower");
        QTest::addColumn<double>("upper");
        QTest::addColumn<QStringList>("expected");  // when empty: only distinct
        const int log = int(AxisScale::Logarithmic), linear = int(AxisScale::Linear);
        const int g6 = int(AxisLabels::Grouped6), g4 = int(AxisLabels::Grouped4), s2 = int(AxisLabels::Scientific2);
        QTest::newRow("decades, the pattern suffices")
            << log << g6 << 0.001 << 1000.0 << QStringList{"0.001", "0.01", "0.1", "1", "10", "100", "1,000"};
        QTest::newRow("negative e_ref rates, a narrow logarithmic range")
            << log << g4 << 0.00992 << 0.01021 << QStringList{"0.00995", "0.01", "0.01005", "0.0101", "0.01015", "0.0102"};
        QTest::newRow("decades below the pattern's decimals")
            << log << g6 << 1e-9 << 1e-5 << QStringList{"0.000000001", "0.00000001", "0.0000001", "0.000001", "0.00001"};
        QTest::newRow("linear, grouped, narrow") << linear << g6 << 5.0000001 << 5.0000004 << QStringList();
        QTest::newRow("linear, scientific, narrow") << linear << s2 << 2.0031e12 << 2.0034e12 << QStringList();
        QTest::newRow("logarithmic, scientific, narrow") << log << s2 << 101.0 << 101.3 << QStringList();
        QTest::newRow("linear, scientific, the pattern suffices")
            << linear << s2 << 0.0 << 4e12 << QStringList{"0.00E+00", "1.00E+12", "2.00E+12", "3.00E+12", "4.00E+12"};
    }
    void tickLabelsTellTicksApart() {
        QFETCH(int, scale);
        QFETCH(int, labels);
        QFETCH(double, lower);
        QFETCH(double, upper);
        QFETCH(QStringList, expected);
        Chart chart;
        chart.setLeftAxis("y", AxisScale(scale), AxisLabels(labels));
        const QStringList shown = tickLabels(chart.yAxis, lower, upper);
        QVERIFY2(shown.size() >= 2, qPrintable(shown.join(' ')));
        if (!expected.isEmpty())
            QCOMPARE(shown, expected);
        // None of the ranges without expected labels holds 0.
        QVERIFY2(!expected.isEmpty() || !shown.contains("0"), qPrintable(shown.join(' ')));
        for (qsizetype i = 1; i < shown.size(); ++i)
            QVERIFY2(shown[i] != shown[i - 1], qPrintable(shown.join(' ')));
    }

    // At every zoom, on every pattern, the labels drawn differ from their neighbours.
    void zoomingKeepsTheLabelsApart() {
        for (AxisScale scale : {AxisScale::Logarithmic, AxisScale::Linear}) {
            LaidOutChart fixture(scale);
            Chart &chart = fixture.chart;
            chart.setLeftAxis("Emission Rate [s^-1]", scale, AxisLabels::Grouped4);
            fixture.series.add(1.0, 1.0);
            chart.refreshNow();
            const QPoint at = fixture.centre();
            for (int step = 0; step < 100; ++step) {
                QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                                  Qt::NoScrollPhase, false);
                QCoreApplication::sendEvent(&chart, &wheel);
                chart.replot(QCustomPlot::rpImmediateRefresh);
                for (QCPAxis *axis : {chart.xAxis, chart.yAxis}) {
                    const QString where = QString("%1 zoom steps, %2 .. %3: %4")
                                              .arg(step + 1)
                                              .arg(axis->range().lower, 0, 'g', 17)
                                              .arg(axis->range().upper, 0, 'g', 17)
                                              .arg(shownTickLabels(axis).join(' '));
                    QVERIFY2(repeatedLabel(axis).isEmpty(), qPrintable(where));
                    QVERIFY2(meetingLabels(axis).isEmpty(), qPrintable(where));
                }
            }
        }
    }

    // A narrow chart shows fewer ticks rather than labels running into each other; made
    // wide again, it shows them all again.
    void narrowChartsShowFewerTicks() {
        Chart chart;
        chart.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
        chart.setLeftAxis("Discharge Current [pA]", AxisScale::Logarithmic, AxisLabels::Scientific2);
        ChartSeries series = chart.addCircleSeries("Series1", Qt::red);
        for (int i = 0; i <= 100; ++i)
            series.add(std::pow(10.0, -7.0 + 0.1 * i), 1.0 + i);
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        QMap<int, qsizetype> counts;
        for (int width : {900, 600, 400, 300, 220, 900}) {
            chart.resize(width, 300);
            chart.refreshNow();
            const QStringList shown = shownTickLabels(chart.xAxis);
            const QString where = QString("%1 pixels: %2").arg(width).arg(shown.join(' '));
            QVERIFY2(shown.size() >= 2, qPrintable(where));
            QVERIFY2(meetingLabels(chart.xAxis).isEmpty(), qPrintable(where + ": " + meetingLabels(chart.xAxis)));
            QVERIFY2(!shown.contains("0"), qPrintable(where));
            if (counts.contains(width))
                QCOMPARE(shown.size(), counts[width]);
            counts[width] = shown.size();
        }
        QVERIFY(counts[220] < counts[900]);
    }

    // Many changes in one handler are drawn once, and the axes then fit the data.
    void changesAreDrawnOncePerPass() {
        Chart chart;
        chart.setBottomAxis("t", AxisScale::Logarithmic, AxisLabels::Grouped6);
        ChartSeries series = chart.addCircleSeries("Series1", Qt::red);
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();  // the drawing after construction
        QSignalSpy replots(&chart, &QCustomPlot::afterReplot);
        for (int i = 1; i <= 1000; ++i)
            series.add(0.01 * i, i);
        series.clear();
        for (int i = 1; i <= 1000; ++i)
            series.add(0.01 * i, i);
        QVERIFY(replots.wait(5000));
        for (int pass = 0; pass < 3; ++pass)
            QCoreApplication::processEvents();
        QCOMPARE(replots.count(), 1);
        QVERIFY(chart.xAxis->range().contains(0.01) && chart.xAxis->range().contains(10.0));
        QVERIFY(chart.yAxis->range().contains(1.0) && chart.yAxis->range().contains(1000.0));
    }

    // One wheel step scales each axis by the zoom factor around the value under the cursor:
    // a logarithmic axis by its number of decades, a linear one by its width.
    void wheelZoomsBothAxesAroundTheCursor_data() {
        QTest::addColumn<bool>("logarithmic");
        QTest::newRow("logarithmic") << true;
        QTest::newRow("linear") << false;
    }
    void wheelZoomsBothAxesAroundTheCursor() {
        QFETCH(bool, logarithmic);
        LaidOutChart fixture(logarithmic ? AxisScale::Logarithmic : AxisScale::Linear);
        Chart &chart = fixture.chart;
        const QPoint at = fixture.centre() + QPoint(37, -23);
        const double xBefore = chart.xAxis->pixelToCoord(at.x());
        const double yBefore = chart.yAxis->pixelToCoord(at.y());
        const double xSpan = LaidOutChart::span(chart.xAxis);
        const double ySpan = LaidOutChart::span(chart.yAxis);

        QWheelEvent wheel(at, chart.mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(&chart, &wheel);

        const double factor = chart.axisRect()->rangeZoomFactor(Qt::Horizontal);
        QVERIFY(factor < 1.0);
        QCOMPARE(LaidOutChart::span(chart.xAxis), xSpan * factor);
        QCOMPARE(LaidOutChart::span(chart.yAxis), ySpan * chart.axisRect()->rangeZoomFactor(Qt::Vertical));
        QCOMPARE(chart.xAxis->pixelToCoord(at.x()), xBefore);
        QCOMPARE(chart.yAxis->pixelToCoord(at.y()), yBefore);
    }

    // Dragging moves both axes with the cursor without changing the span; a double-click
    // brings back the view of all the data.
    void dragPansAndDoubleClickShowsAllData() {
        LaidOutChart fixture(AxisScale::Logarithmic);
        Chart &chart = fixture.chart;
        const QCPRange fullX = chart.xAxis->range();
        const QCPRange fullY = chart.yAxis->range();
        const QPoint from = fixture.centre();
        const QPoint to = from + QPoint(-120, 60);
        const double xUnderCursor = chart.xAxis->pixelToCoord(from.x());
        const double yUnderCursor = chart.yAxis->pixelToCoord(from.y());

        QTest::mousePress(&chart, Qt::LeftButton, Qt::NoModifier, from);
        QMouseEvent move(QEvent::MouseMove, QPointF(to), QPointF(chart.mapToGlobal(to)), Qt::NoButton, Qt::LeftButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &move);
        QTest::mouseRelease(&chart, Qt::LeftButton, Qt::NoModifier, to);

        QVERIFY(!sameRange(chart.xAxis->range(), fullX));
        QCOMPARE(LaidOutChart::span(chart.xAxis), std::log10(fullX.upper / fullX.lower));
        QCOMPARE(LaidOutChart::span(chart.yAxis), std::log10(fullY.upper / fullY.lower));
        QCOMPARE(chart.xAxis->pixelToCoord(to.x()), xUnderCursor);
        QCOMPARE(chart.yAxis->pixelToCoord(to.y()), yUnderCursor);

        QTest::mouseDClick(&chart, Qt::LeftButton, Qt::NoModifier, to);
        QVERIFY(sameRange(chart.xAxis->range(), fullX));
        QVERIFY(sameRange(chart.yAxis->range(), fullY));
    }

    // The read-out picks the point nearest on screen across the visible series, skips gaps
    // and hidden series, and shows nothing when no point is near.
    void readoutShowsTheNearestPoint() {
        Chart chart;
        setDischargeAxes(chart, AxisScale::Logarithmic);
        ChartSeries measured = chart.addCircleSeries("Series1", Qt::red, "measured current");
        ChartSeries curve = chart.addLineSeries("Series6", Qt::black, "interpolated curve");
        ChartSeries hidden = chart.addCircleSeries("Series2", Qt::blue);
        measured.add(std::vector<double>{0.001, 0.01, 0.1, 1.0, 10.0}, std::vector<double>{500.0, 120.0, 0.0, 8.0, 1.5});
        curve.add(std::vector<double>{0.0125, 1.25}, std::vector<double>{118.0, 7.5});
        hidden.add(0.1, 50.0);
        hidden.graph()->setVisible(false);
        chart.refreshNow();

        struct Case {
            const char *what;
            QPoint place;
            QCPGraph *graph;
            double x, y;
        };
        const Case cases[] = {
            {"on a measured point", pixelOf(chart, 10.0, 1.5) + QPoint(3, -2), measured.graph(), 10.0, 1.5},
            {"the curve's point is nearer", pixelOf(chart, 0.0125, 118.0) + QPoint(-2, 1), curve.graph(), 0.0125, 118.0},
            {"between two series", pixelOf(chart, 1.0, 8.0) + QPoint(4, 0), measured.graph(), 1.0, 8.0},
            {"a gap and a hidden point only", pixelOf(chart, 0.1, 50.0), nullptr, 0.0, 0.0},
            {"too far from any point", pixelOf(chart, 10.0, 1.5) + QPoint(-int(Chart::kReadoutRadius) - 15, 0), nullptr, 0.0, 0.0},
            {"outside the plot", QPoint(2, 2), nullptr, 0.0, 0.0},
        };
        for (const Case &c : cases) {
            const std::optional<ChartPoint> point = chart.nearestPoint(c.place);
            QVERIFY2(point.has_value() == (c.graph != nullptr), c.what);
            if (!point)
                continue;
            QVERIFY2(point->graph == c.graph, c.what);
            QCOMPARE(point->x, c.x);
            QCOMPARE(point->y, c.y);
        }

        // The series by what it shows, then 6 significant digits as the files write them,
        // however small: the axes' patterns would show 1.08e-7 s as "0".
        QCOMPARE(chart.readout({measured.graph(), 0.0125, 1234.5}),
                 QString("measured current\nDischarge Time [s]: 0.0125\nDischarge Current [pA]: 1234.5"));
        QCOMPARE(chart.readout({curve.graph(), 1.08e-7, 1234567.0}),
                 QString("interpolated curve\nDischarge Time [s]: 1.08e-07\nDischarge Current [pA]: 1.23457e+06"));
        QCOMPARE(chart.readout({hidden.graph(), 2.0, -0.000123456789}),
                 QString("Series2\nDischarge Time [s]: 2\nDischarge Current [pA]: -0.000123457"));

        // Hovering shows it as a tooltip.
        chart.show();
        QVERIFY(QTest::qWaitForWindowExposed(&chart));
        const QPoint hover = pixelOf(chart, 10.0, 1.5) + QPoint(1, 1);
        QMouseEvent move(QEvent::MouseMove, QPointF(hover), QPointF(chart.mapToGlobal(hover)), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QCoreApplication::sendEvent(&chart, &move);
        QTRY_COMPARE(QToolTip::text(), QString("measured current\nDischarge Time [s]: 10\nDischarge Current [pA]: 1.5"));
    }

    // A weighted series draws a point of less weight lighter and smaller (hollow at 0), and
    // its read-out names the weight; other series and points without a weight say nothing of it.
    void weightsShowInThePointsAndTheReadout() {
        Chart chart;
        setDischargeAxes(chart, AxisScale::Linear);
        ChartSeries measured = chart.addWeightedCircleSeries("Series1", Qt::red, "measured current");
        ChartSeries plain = chart.addCircleSeries("Series2", Qt::blue, "plain");
        const std::vector<double> x{1.0, 2.0, 3.0, 4.0};
        measured.add(x, std::vector<double>{1.0, 2.0, 3.0, 4.0});
        // Weights of more points than are drawn, the way the window gives them.
        measured.setWeights(std::vector<double>{0.0, 1.0, 2.0, 3.0, 4.0, 5.0}, std::vector<double>{1.0, 1.0, 0.5, 0.0, 1.0, 0.2});
        plain.add(5.0, 5.0);
        chart.refreshNow();

        QCOMPARE(chart.readout({measured.graph(), 2.0, 2.0}),
                 QString("measured current\nDischarge Time [s]: 2\nDischarge Current [pA]: 2\nweight: 0.5"));
        QCOMPARE(chart.readout({measured.graph(), 4.0, 4.0}),
                 QString("measured current\nDischarge Time [s]: 4\nDischarge Current [pA]: 4\nweight: 1"));
        QCOMPARE(chart.readout({measured.graph(), 2.5, 2.0}),
                 QString("measured current\nDischarge Time [s]: 2.5\nDischarge Current [pA]: 2"));
        QCOMPARE(chart.readout({plain.graph(), 5.0, 5.0}), QString("plain\nDischarge Time [s]: 5\nDischarge Current [pA]: 5"));

        // The centre pixel of each point: red at full weight, paler at 0.5, the white
        // behind a hollow ring at 0.
        const QImage image = chart.toPixmap(600, 400).toImage();
        const auto centre = [&](double at) { return QColor(image.pixel(pixelOf(chart, at, at))); };
        QCOMPARE(centre(1.0), QColor(Qt::red));
        QCOMPARE(centre(4.0), QColor(Qt::red));
        const QColor half = centre(2.0);
        QVERIFY2(half.red() == 255 && half.green() > 60 && half.green() < 140, qPrintable(half.name()));
        QCOMPARE(centre(3.0), QColor(Qt::white));
        QVERIFY2(measured.graph()->scatterStyle().size() == 6.0, "the series keeps its own style");
    }

    // The legend names, by their labels, the series that hold points, and goes when none does.
    void legendNamesTheSeriesThatHoldPoints() {
        Chart chart;
        chart.resize(600, 400);
        ChartSeries measured = chart.addCircleSeries("Series1", Qt::red, "measured current");
        chart.addCrossSeries("Series2", Qt::blue, 20, "shortest time marker");
        ChartSeries curve = chart.addLineSeries("Series6", Qt::black, "interpolated curve");
        chart.refreshNow();
        QVERIFY(!chart.isLegendShown());

        measured.add(1.0, 1.0);
        curve.add(std::vector<double>{1.0, 2.0}, std::vector<double>{1.0, 0.5});
        chart.refreshNow();
        QVERIFY(chart.isLegendShown());
        QCOMPARE(chart.legendLabels(), (QStringList{"measured current", "interpolated curve"}));
        // The series keep their object names.
        QCOMPARE(measured.name(), QString("Series1"));
        const QRect legend = chart.legend->outerRect();
        QVERIFY(chart.axisRect()->rect().contains(legend));
        QVERIFY(legend.right() > chart.axisRect()->rect().center().x() && legend.top() < chart.axisRect()->rect().center().y());

        chart.setLegendShown(false);
        chart.refreshNow();
        QVERIFY(!chart.isLegendShown());
        chart.setLegendShown(true);
        measured.clear();
        curve.clear();
        chart.refreshNow();
        QVERIFY(!chart.isLegendShown());
    }

    // Two charts one above the other whose left labels differ in width: sharing the left
    // margin lines their plots up, as the pair that does not share shows it is needed.
    void sharedLeftMarginLinesUpThePlots() {
        QWidget page;
        page.resize(600, 700);
        auto *layout = new QVBoxLayout(&page);
        Chart *charts[4];
        for (Chart *&chart : charts) {
            chart = new Chart(&page);
            layout->addWidget(chart);
        }
        for (int pair = 0; pair < 2; ++pair) {
            charts[2 * pair]->setLeftAxis("Emission Rate [s^-1]", AxisScale::Logarithmic, AxisLabels::Grouped4);
            charts[2 * pair]->addCircleSeries("Series14", Qt::red).add(std::vector<double>{0.001, 1.0}, std::vector<double>{0.2, 0.3});
            charts[2 * pair + 1]->setLeftAxis("Trap Sheet Density [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
            charts[2 * pair + 1]->addCircleSeries("Series15", Qt::blue).add(std::vector<double>{0.001, 1.0}, std::vector<double>{-1.5e36, 1e12});
        }
        Chart::shareLeftMargin({charts[0], charts[1]});
        page.show();
        QVERIFY(QTest::qWaitForWindowExposed(&page));
        for (Chart *chart : charts)
            chart->refreshNow();
        QTRY_COMPARE(charts[0]->axisRect()->left(), charts[1]->axisRect()->left());
        QCOMPARE(charts[0]->axisRect()->width(), charts[1]->axisRect()->width());
        QVERIFY(charts[2]->axisRect()->left() != charts[3]->axisRect()->left());
    }

    // "Copy data": a header naming series (by label, else by object name) and axes, then x
    // and y of each series side by side as drawn, in the "%g" format; gaps and the rows past
    // a shorter series empty; empty series left out.
    void copyDataPutsTheSeriesAsTabSeparatedText() {
        Chart chart;
        chart.setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
        chart.setLeftAxis("Discharge Current [pA]", AxisScale::Logarithmic, AxisLabels::Scientific2);
        ChartSeries measured = chart.addCircleSeries("Series1", Qt::red);
        measured.setLabel("measured current");
        chart.addCrossSeries("Series2", Qt::magenta, 20, "shortest time marker");
        ChartSeries curve = chart.addLineSeries("Series6", Qt::black);
        measured.add(std::vector<double>{0.001, 0.0123456789, 2.5}, std::vector<double>{1234567.0, 0.0, 1e-5});
        curve.add(0.002, 3.25);
        QCOMPARE(measured.name(), QString("Series1"));
        QCOMPARE(chart.series("Series1").label(), QString("measured current"));
        QCOMPARE(curve.label(), QString("Series6"));
        QCOMPARE(chart.dataAsText(), QString("measured current: Discharge Time [s]\tmeasured current: Discharge Current [pA]\t"
                                             "Series6: Discharge Time [s]\tSeries6: Discharge Current [pA]\n"
                                             "0.001\t1.23457e+06\t0.002\t3.25\n"
                                             "0.0123457\t\t\t\n"
                                             "2.5\t1e-05\t\t\n"));

        menuAction(chart, "CopyData")->trigger();
        QCOMPARE(QGuiApplication::clipboard()->text(), chart.dataAsText());

        Chart empty;
        empty.addLineSeries("Series9", Qt::black);
        QCOMPARE(empty.dataAsText(), QString());
    }

    // "Save image…": the name's ending or else the chosen filter decides between a PNG of
    // the chart's size, one of twice its pixels, and a PDF; cancelling writes nothing.
    void saveImageWritesPngOrPdf_data() {
        QTest::addColumn<QString>("name");
        QTest::addColumn<int>("filterIndex");
        QTest::addColumn<int>("scale");  // 0: a PDF
        QTest::newRow("PNG") << "chart.png" << 0 << 1;
        QTest::newRow("PNG, twice the pixels") << "chart.png" << 1 << 2;
        QTest::newRow("PDF by name") << "chart.PDF" << 0 << 0;
        QTest::newRow("PDF by filter") << "chart" << 2 << 0;
        QTest::newRow("twice the pixels by filter") << "chart" << 1 << 2;
        QTest::newRow("PNG by name, PDF filter") << "chart.png" << 2 << 1;
    }
    void saveImageWritesPngOrPdf() {
        QFETCH(QString, name);
        QFETCH(int, filterIndex);
        QFETCH(int, scale);
        FakeDialogs dialogs;
        FakeDialogs *answers = &dialogs;
        QTemporaryDir folder;
        const QString path = folder.filePath(name);
        LaidOutChart fixture(AxisScale::Logarithmic);
        useDialogs(fixture.chart, dialogs);
        fixture.chart.setObjectName("ChartDischarge");
        answers->saveAnswers = {path};
        answers->saveFilterAnswers = {filterIndex};

        menuAction(fixture.chart, "SaveImage")->trigger();

        QCOMPARE(answers->errors, QStringList());
        QCOMPARE(answers->saveRequests.size(), std::size_t(1));
        QCOMPARE(answers->saveRequests[0].filter, Chart::kImageFilter);
        QVERIFY(answers->saveRequests[0].proposal.endsWith("ChartDischarge.png"));
        QFile file(path);
        QVERIFY(file.open(QIODevice::ReadOnly));
        const QByteArray bytes = file.readAll();
        if (scale == 0) {
            QVERIFY(bytes.startsWith("%PDF-"));
        } else {
            QImage image;
            QVERIFY(image.loadFromData(bytes, "PNG"));
            QCOMPARE(image.size(), QSize(600, 400) * scale);
        }
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList{name});  // no temporary file left
        // Made as every other file: 0666 less the user's umask.
        const mode_t mask = ::umask(0);
        ::umask(mask);
        struct stat info {};
        QCOMPARE(::stat(QFile::encodeName(path).constData(), &info), 0);
        QCOMPARE(info.st_mode & 0777, 0666 & ~mask);

        answers->saveAnswers = {QString()};
        QVERIFY(file.remove());
        menuAction(fixture.chart, "SaveImage")->trigger();
        QVERIFY(!QFile::exists(path));
    }

    // An image that cannot be written is an error and leaves no temporary file behind.
    void imageThatCannotBeWrittenIsAnError() {
        FakeDialogs dialogs;
        FakeDialogs *answers = &dialogs;
        QTemporaryDir folder;
        LaidOutChart fixture(AxisScale::Linear);
        useDialogs(fixture.chart, dialogs);
        answers->saveAnswers = {folder.filePath("missing/chart.png")};
        menuAction(fixture.chart, "SaveImage")->trigger();
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(answers->errors[0].startsWith(folder.filePath("missing/chart.png")));

        // A folder in the way: the image is complete but cannot take its place, and its
        // temporary file goes.
        QVERIFY(QDir(folder.path()).mkdir("taken.png"));
        QVERIFY_THROWS_EXCEPTION(std::runtime_error, fixture.chart.writeImage(folder.filePath("taken.png"), Chart::ImageKind::Png));
        QCOMPARE(QDir(folder.path()).entryList(QDir::Files), QStringList());
        QVERIFY(QFileInfo(folder.filePath("taken.png")).isDir());
    }

    // "Save image…" proposes "<measurement> <chart word>.png", the measurement being the
    // file its window shows (without the extension), and the chart word alone without one.
    void proposedImageNameNamesTheMeasurement() {
        QWidget window;
        auto *chart = new Chart(&window);
        chart->setObjectName("ChartEmissionRateP");
        QCOMPARE(chart->proposedImageName(), QString("ChartEmissionRateP.png"));
        chart->setShortName("emission rate positive");
        QCOMPARE(chart->proposedImageName(), QString("emission rate positive.png"));

        const std::pair<QString, QString> files[] = {
            {"/data/two-trap.DIS0", "two-trap emission rate positive.png"},
            {"/m/run.2.DIS0", "run.2 emission rate positive.png"},
            {"/raw/columns", "columns emission rate positive.png"},
            {"", "emission rate positive.png"},
        };
        for (const auto &[file, name] : files) {
            setMeasurementFile(window, file);
            QCOMPARE(chart->proposedImageName(), name);
        }
        setMeasurementName(window, "sample 4.2 K");
        QCOMPARE(chart->proposedImageName(), QString("sample 4.2 K emission rate positive.png"));

        FakeDialogs dialogs;
        useDialogs(window, dialogs);
        setMeasurementFile(window, "/data/two-trap.DIS0");
        menuAction(*chart, "SaveImage")->trigger();
        QCOMPARE(dialogs.saveRequests.size(), std::size_t(1));
        QCOMPARE(dialogs.saveRequests[0].proposal, QString("two-trap emission rate positive.png"));
    }
};

QTEST_MAIN(ChartTest)
#include "chart_test.moc"
