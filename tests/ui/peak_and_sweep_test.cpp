// The signal tab's peak buttons and the three e_ref tabs, driven through their named
// controls: marker moves on small hand-made signals, "Analysis", and the sweeps with their
// enabling chain, progress dialog, Cancel and failures.
#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/io/result_files.h"
#include "engine/io/text_file.h"
#include "engine/methods/kest/eref_sweep.h"
#include "engine/synthetic/synthetic_transient.h"
#include "ui/common/chart.h"
#include "ui/common/dialogs.h"
#include "ui/main/main_window.h"

#include "window_fixture.h"

#include <QAction>
#include <QCheckBox>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QProgressDialog>
#include <QRegularExpression>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTabWidget>
#include <QTest>

#include <algorithm>
#include <cmath>
#include <memory>
#include <vector>

using namespace kest;

namespace {

QString scientific(double value) { return QString::fromStdString(formatScientific(value, 3)); }

// The points of a series as (x, y) pairs.
std::vector<std::pair<double, double>> pointsOf(const ChartSeries &series) {
    std::vector<std::pair<double, double>> points;
    for (auto it = series.graph()->data()->constBegin(); it != series.graph()->data()->constEnd(); ++it)
        points.emplace_back(it->key, it->value);
    return points;
}

constexpr int kSweepWait_ms = 60000;

}  // namespace

class PeakAndSweepTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    // Loads an interpolated curve through the menu: a decay at 10 s^-1 on m grid points
    // from 1 ms, whose signal peaks near 0.1 s for every e_ref of the sweeps. The menu item
    // is enabled as a loaded measurement leaves it.
    QString loadDis1(int m, const QString &name = "m.DIS1") {
        action("LoadDIS1")->setEnabled(true);
        return MainWindowFixture::loadDis1(m, name);
    }

    // A hand-made signal for analysis a on a grid of its length, 0.001 decade per index.
    // "Calculate KEST" of a curve whose signal peaks at 50 cm^-2 first scales the chart by
    // 10 and enables the analysis's peak buttons; the hand-made signal then takes its place.
    void setSignal(int a, const std::vector<double> &values) {
        const QString calculate = "ButtonCalculationKEST" + QString::number(a + 1);
        setCurveWithPeak(record, 50.0, 1);
        control(calculate)->setEnabled(true);
        click(calculate);
        const int n = static_cast<int>(values.size());
        record.NumberOfInterpolatedData = n;
        record.InterpolatedTime.resize(n);
        for (int i = 0; i < n; ++i)
            record.InterpolatedTime[i] = std::pow(10.0, -3.0 + 0.001 * i);
        record.Signal[a].resize(n);
        for (int i = 0; i < n; ++i)
            record.Signal[a][i] = values[i];
        record.TimeOfPeak = {};
        record.SignalOfPeak = {};
    }
    // 10^n dividing the plotted signal, as the signal axis's title tells it.
    double signalScale() {
        const QString title = control<Chart>("ChartKEST")->leftTitle();
        const QRegularExpressionMatch exponent = QRegularExpression("x1E(-?\\d+)").match(title);
        if (!exponent.hasMatch())
            qFatal("the signal axis shows no scale: %s", qPrintable(title));
        return std::pow(10.0, exponent.captured(1).toInt());
    }

    // Runs a sweep through its button and waits until it has ended.
    void runSweep(const QString &button, int mode) {
        QSignalSpy finished(window.get(), &TFormMain::sweepFinished);
        click(button);
        QVERIFY(finished.count() == 1 || finished.wait(kSweepWait_ms));
        QCOMPARE(finished.count(), 1);
        QCOMPARE(finished.at(0).at(0).toInt(), mode);
    }
    void checkButtonGivenBack(const QString &name) {
        QPushButton *button = control(name);
        QVERIFY2(button->isEnabled(), qPrintable(name));
        QVERIFY2(!button->testAttribute(Qt::WA_SetCursor), qPrintable(name));
        QVERIFY(!window->findChild<QProgressDialog *>("ProgressDialogSweep"));
    }

private slots:
    void init() { createMainWindow(); }
    void cleanup() { destroyMainWindow(); }

    // Each moving button works on its own analysis's signal and its own peak slot; the
    // other analysis gets a signal where every search would end elsewhere.
    void peakSearchButtons_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<std::vector<double>>("signal");
        QTest::addColumn<int>("from");
        QTest::addColumn<int>("expected");
        const std::vector<double> twoPeaks = {0, 1, 3, 2, 1, 2, 4, 5, 3, 1, 0, 0};
        QTest::newRow("next: over the valley to the next maximum") << "ButtonNextPeak11" << twoPeaks << 2 << 7;
        QTest::newRow("previous: back over the valley") << "ButtonPreviousPeak12" << twoPeaks << 7 << 2;
        QTest::newRow("next: flat top, its first point")
            << "ButtonNextPeak21" << std::vector<double>{3, 1, 2, 4, 4, 4, 1, 0, 1, 0} << 0 << 3;
        QTest::newRow("next: one-point rise, the valley bottom")
            << "ButtonNextPeak22" << std::vector<double>{3, 2, 1, 2, 2, 0, 0, 5, 6, 0} << 0 << 2;
        QTest::newRow("next: no rise, n - 2") << "ButtonNextPeak12" << std::vector<double>{5, 4, 3, 2, 1, 9} << 0 << 4;
        QTest::newRow("previous: no rise, index 1") << "ButtonPreviousPeak21" << std::vector<double>{9, 1, 2, 3, 4, 5} << 5 << 1;
        QTest::newRow("next: at n - 1 stays") << "ButtonNextPeak11" << std::vector<double>{0, 1, 2, 3} << 3 << 3;
        QTest::newRow("previous: at 0 stays") << "ButtonPreviousPeak22" << std::vector<double>{3, 2, 1, 0} << 0 << 0;
        QTest::newRow("previous: up a flank to its top") << "ButtonPreviousPeak11" << std::vector<double>{0, 4, 3, 2, 1, 0} << 5 << 1;
    }
    void peakSearchButtons() {
        QFETCH(QString, button);
        QFETCH(std::vector<double>, signal);
        QFETCH(int, from);
        QFETCH(int, expected);
        const int a = button.at(button.size() - 2).digitValue() - 1;
        const int p = button.at(button.size() - 1).digitValue() - 1;
        setSignal(1 - a, std::vector<double>(signal.size(), 0.0));
        setSignal(a, signal);
        record.IndexOfPeak = {from, from};
        const auto otherMarker = pointsOf(series("ChartKEST", p == 0 ? "Series11" : "Series10"));

        click(button);

        QCOMPARE(record.IndexOfPeak[p], expected);
        QCOMPARE(record.IndexOfPeak[1 - p], from);
        QCOMPARE(record.TimeOfPeak[a][p], record.InterpolatedTime[expected]);
        QCOMPARE(record.SignalOfPeak[a][p], signal[expected]);
        QCOMPARE(record.TimeOfPeak[1 - a][p], 0.0);
        const auto marker = pointsOf(series("ChartKEST", p == 0 ? "Series10" : "Series11"));
        QCOMPARE(marker.size(), size_t(1));
        QCOMPARE(marker[0].first, record.InterpolatedTime[expected]);
        QCOMPARE(marker[0].second, signal[expected] / 10.0);
        QVERIFY(pointsOf(series("ChartKEST", p == 0 ? "Series11" : "Series10")) == otherMarker);
        QVERIFY(answers->errors.isEmpty());
    }

    void peakStepsOfHundredIndexesClamp_data() {
        QTest::addColumn<QStringList>("buttons");
        QTest::addColumn<int>("from");
        QTest::addColumn<QList<int>>("indexes");
        const int n = 400;
        QTest::newRow("<< at 50 goes to 0") << QStringList{"ButtonPeakLow11"} << 50 << QList<int>{0};
        QTest::newRow(">> at n - 30 goes to n - 1") << QStringList{"ButtonPeakHigh22"} << n - 30 << QList<int>{n - 1};
        QTest::newRow("twice << and twice >> without clamping")
            << QStringList{"ButtonPeakLow12", "ButtonPeakLow12", "ButtonPeakHigh12", "ButtonPeakHigh12"} << 250
            << QList<int>{150, 50, 150, 250};
        QTest::newRow("twice << and twice >> with clamping")
            << QStringList{"ButtonPeakLow21", "ButtonPeakLow21", "ButtonPeakHigh21", "ButtonPeakHigh21"} << 150
            << QList<int>{50, 0, 100, 200};
    }
    void peakStepsOfHundredIndexesClamp() {
        QFETCH(QStringList, buttons);
        QFETCH(int, from);
        QFETCH(QList<int>, indexes);
        std::vector<double> ramp(400);
        for (std::size_t i = 0; i < ramp.size(); ++i)
            ramp[i] = 1.0 + static_cast<double>(i);
        setSignal(0, ramp);
        setSignal(1, ramp);
        record.IndexOfPeak = {from, from};
        for (int k = 0; k < buttons.size(); ++k) {
            const QString &button = buttons[k];
            const int a = button.at(button.size() - 2).digitValue() - 1;
            const int p = button.at(button.size() - 1).digitValue() - 1;
            click(button);
            QCOMPARE(record.IndexOfPeak[p], indexes[k]);
            QCOMPARE(record.SignalOfPeak[a][p], ramp[static_cast<std::size_t>(indexes[k])]);
            QCOMPARE(pointsOf(series("ChartKEST", p == 0 ? "Series10" : "Series11")).at(0).second, ramp[static_cast<std::size_t>(indexes[k])] / 10.0);
        }
    }

    // Right after "Calculate KEST" both slots stand on the same maximum: both evaluations
    // give the same numbers and the same curve, peaking at the marker.
    void analysisRightAfterCalculateGivesIdenticalSlots() {
        loadDis1(3001);
        for (int a = 0; a < 2; ++a) {
            const QString n = QString::number(a + 1);
            setText("EditEref" + n, a == 0 ? "0" : "0.5");
            control("ButtonCalculationKEST" + n)->setEnabled(true);
            click("ButtonCalculationKEST" + n);
            click("ButtonAnalysis" + n + "1");
            click("ButtonAnalysis" + n + "2");
            QVERIFY(answers->errors.isEmpty());

            const double t = record.TimeOfPeak[a][0];
            const double e = record.Eref[a];
            QCOMPARE(control<QLabel>("LabelEmissionRate" + n + "1")->text(), scientific((1.0 - e * t) / t));
            QCOMPARE(control<QLabel>("LabelTrapDensity" + n + "1")->text(), scientific(record.SignalOfPeak[a][0] / (1.0 - e * t)));
            QCOMPARE(control<QLabel>("LabelTrapDensity" + n + "2")->text(), control<QLabel>("LabelTrapDensity" + n + "1")->text());
            QCOMPARE(control<QLabel>("LabelEmissionRate" + n + "2")->text(), control<QLabel>("LabelEmissionRate" + n + "1")->text());
            QVERIFY(QRegularExpression("^\\d\\.\\d{3}E[+-]\\d{2}$").match(control<QLabel>("LabelTrapDensity" + n + "1")->text()).hasMatch());

            const auto red = pointsOf(series("ChartKEST", "Series12"));
            const auto blue = pointsOf(series("ChartKEST", "Series13"));
            QCOMPARE(red.size(), size_t(3001));
            QVERIFY(red == blue);
            // The curve tops out at the marker, scaled as the signal line.
            const int peak = record.IndexOfPeak[0];
            QCOMPARE(red[static_cast<std::size_t>(peak)].first, t);
            QVERIFY(std::abs(red[static_cast<std::size_t>(peak)].second * signalScale() / record.SignalOfPeak[a][0] - 1.0) < 1e-12);
            for (const auto &point : red)
                QVERIFY(point.second <= red[static_cast<std::size_t>(peak)].second * (1.0 + 1e-12));
        }
    }

    void analysisFailureKeepsLabelsAndCurve() {
        loadDis1(3001);
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        const QString density = control<QLabel>("LabelTrapDensity11")->text();
        const QString rate = control<QLabel>("LabelEmissionRate11")->text();
        const auto curve = pointsOf(series("ChartKEST", "Series12"));
        QVERIFY(!density.isEmpty() && !curve.empty());

        // e_ref * t exactly 1.
        record.TimeOfPeak[0][0] = 0.5;
        record.Eref[0] = 2.0;
        click("ButtonAnalysis11");

        QCOMPARE(answers->errors, QStringList{"Floating point division by zero."});
        QCOMPARE(control<QLabel>("LabelTrapDensity11")->text(), density);
        QCOMPARE(control<QLabel>("LabelEmissionRate11")->text(), rate);
        QVERIFY(pointsOf(series("ChartKEST", "Series12")) == curve);
    }

    // A new curve retires the signal calculated on the last one: its peak buttons wait for
    // "Calculate KEST" (a marker moved on the old signal would read past it), and the
    // results of the old signal go from the tab.
    void newCurveRetiresTheSignalOfTheLastOne() {
        loadDis1(3001);
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        QVERIFY(!control<QLabel>("LabelTrapDensity11")->text().isEmpty());

        answers->saveFirstAnswers = {SaveChoice::Discard};
        loadDis1(3500, "longer.DIS1");

        QCOMPARE(record.NumberOfInterpolatedData, 3500);
        for (const char *name : {"ButtonNextPeak11", "ButtonPeakHigh11", "ButtonAnalysis11", "ButtonSaveKESTResult1"})
            QVERIFY2(!control(name)->isEnabled(), name);
        QVERIFY(control<QLabel>("LabelTrapDensity11")->text().isEmpty());
        QCOMPARE(series("ChartKEST", "Series9").count(), 0);
        QCOMPARE(series("ChartKEST", "Series10").count(), 0);
        QVERIFY(control("ButtonCalculationKEST1")->isEnabled());
        click("ButtonCalculationKEST1");
        QVERIFY(control("ButtonNextPeak11")->isEnabled());
        QCOMPARE(series("ChartKEST", "Series9").count(), 3500);
        QVERIFY(answers->errors.isEmpty());
    }

    // A stepped e_ref retires the signal of its analysis: "Analysis" would evaluate the old
    // signal with the new e_ref, and "Save results" write the new e_ref above the old signal.
    // Calculated again, the results and the file are those of the e_ref shown.
    void steppedErefRetiresTheSignalUntilCalculatedAgain() {
        const QString dis1 = loadDis1(3001);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        QVERIFY(!text("LabelTrapDensity11").isEmpty());

        click("ButtonErefHigh1");

        QCOMPARE(text("EditEref1"), QString("0.0001"));
        for (const char *name : {"ButtonAnalysis11", "ButtonAnalysis12", "ButtonSaveKESTResult1", "ButtonNextPeak11"})
            QVERIFY2(!control(name)->isEnabled(), name);
        for (const char *name : {"LabelTrapDensity11", "LabelEmissionRate11", "LabelWarning11"})
            QVERIFY2(text(name).isEmpty(), name);
        QCOMPARE(record.Signal[0].length(), 0);
        QCOMPARE(record.TrapDensity[0][0], 0.0);
        QCOMPARE(record.SignalOfTrap[0][0].length(), 0);
        for (const char *name : {"Series9", "Series10", "Series12"})
            QCOMPARE(series("ChartKEST", name).count(), 0);
        QVERIFY(control("ButtonCalculationKEST1")->isEnabled());
        QVERIFY(control("ButtonErefHigh1")->isEnabled());

        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        answers->saveAnswers = {filePath("a.KEST0")};
        click("ButtonSaveKESTResult1");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));

        // The same curve calculated at 0.0001 from the start.
        Analysis fresh;
        fresh.FilenameDIS1 = dis1.toStdString();
        QVERIFY(fresh.ReadDIS1());
        fresh.Area = record.Area;
        fresh.Eref[0] = 0.0001;
        QVERIFY(fresh.CalculateKestSignal(0));
        QVERIFY(markPeak(fresh, 0, 0, indexOfSignalMaximum(fresh, 0)));
        QVERIFY(fresh.AnalyzePeak(0, 0));
        QCOMPARE(text("LabelTrapDensity11"), scientific(fresh.TrapDensity[0][0]));
        QCOMPARE(text("LabelEmissionRate11"), scientific(fresh.EmissionRate[0][0]));
        std::string saved;
        QVERIFY(readTextFile(filePath("a.KEST0").toStdString(), saved));
        QVERIFY(saved.find("% e_ref [s^-1]: 0.0001\r\n") != std::string::npos);
        const std::string firstRow = formatData(fresh.InterpolatedTime[0]) + "     " + formatData(fresh.Signal[0][0]);
        QVERIFY2(saved.find("\r\n" + firstRow) != std::string::npos, firstRow.c_str());
    }

    // Typing an e_ref other than the calculated one retires the signal too; typing that same
    // value, as the first keys of "0.01" over "0" do, does not. The other analysis is left alone.
    void typedErefRetiresOnlyWhenItChangesTheValue() {
        loadDis1(3001);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        control("ButtonCalculationKEST2")->setEnabled(true);
        click("ButtonCalculationKEST2");
        click("ButtonAnalysis21");
        auto *edit = control<QLineEdit>("EditEref1");
        edit->selectAll();
        QTest::keyClicks(edit, "0.0");
        QVERIFY(control("ButtonAnalysis11")->isEnabled());
        QVERIFY(!text("LabelTrapDensity11").isEmpty());

        QTest::keyClicks(edit, "1");

        QVERIFY(!control("ButtonAnalysis11")->isEnabled());
        QVERIFY(!control("ButtonSaveKESTResult1")->isEnabled());
        QVERIFY(text("LabelTrapDensity11").isEmpty());
        QCOMPARE(record.Eref[0], 0.0);
        // Analysis2 was calculated last: its signal, marker and curve stay on the chart.
        QVERIFY(control("ButtonAnalysis21")->isEnabled());
        QVERIFY(!text("LabelTrapDensity21").isEmpty());
        QCOMPARE(series("ChartKEST", "Series9").count(), 3001);
        QCOMPARE(series("ChartKEST", "Series12").count(), 3001);
        QCOMPARE(series("ChartKEST", "Series10").count(), 1);

        QTest::keyClick(edit, Qt::Key_Return);
        QCOMPARE(record.Eref[0], 0.01);
        QVERIFY(control("ButtonAnalysis11")->isEnabled());
        QVERIFY(answers->errors.isEmpty());
    }

    // A calculation that fails keeps the signal held and the e_ref it was calculated with.
    void failedCalculationKeepsTheAnalysis() {
        loadDis1(3001);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        const QString density = text("LabelTrapDensity11");
        record.Area = 0.0;
        setText("EditEref1", "0.5");

        click("ButtonCalculationKEST1");

        QCOMPARE(answers->errors.size(), 1);
        QCOMPARE(record.Eref[0], 0.0);
        QCOMPARE(record.Signal[0].length(), 3001);
        QCOMPARE(text("LabelTrapDensity11"), density);
        QVERIFY(control("ButtonSaveKESTResult1")->isEnabled());
    }

    // The warning beside a peak whose trap has not finished: the peak of a trap at
    // e_t t_end = 2.8 reads about 3.3, so it is doubted ("may") without a fit; with a fit,
    // the fitted rate decides, and the warning follows the fit when it goes.
    void unfinishedTrapWarningTrustsTheFit() {
        SyntheticTransient shape;
        shape.traps = {{0.0028, 1e12}};
        shape.relativeNoise = 0.002;
        Analysis measured = measurementOf(makeSyntheticTransient(shape));
        measured.FilenameDIS0 = filePath("slow.DIS0").toStdString();
        QVERIFY(measured.WriteDIS0());
        QVERIFY(window->OpenDIS0(filePath("slow.DIS0")));
        click("ButtonSmoothing");
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        const double decays = record.EmissionRate[0][0] * record.InterpolatedTime[record.NumberOfInterpolatedData - 1];
        QVERIFY2(decays > 3.0 && decays < 5.0, qPrintable(QString::number(decays)));
        QVERIFY2(text("LabelWarning11").contains("may be biased"), qPrintable(text("LabelWarning11")));

        QSignalSpy fitted(window->findChild<QObject *>("TabSheetTraps"), SIGNAL(fitFinished()));
        click("ButtonFit");
        QVERIFY(fitted.count() == 1 || fitted.wait(kSweepWait_ms));
        QVERIFY(record.TrapFit.has_value());
        const QString warning = text("LabelWarning11");
        QVERIFY2(warning.contains("fitted e_t = 2.8") && warning.contains("is biased"), qPrintable(warning));

        click("ButtonIncreaseShortTime");
        QVERIFY(!record.TrapFit.has_value());
        QVERIFY2(text("LabelWarning11").contains("may be biased"), qPrintable(text("LabelWarning11")));
    }

    // Positive, then negative, then combined: each run enables the next step, gives its
    // button back and plots one point per accepted e_ref.
    void sweepsEnableEachOtherInOrder() {
        loadDis1(3001);
        QVERIFY(control("ButtonPositiveEref")->isEnabled());
        for (const char *name : {"ButtonSavePositiveEref", "ButtonNegativeEref", "ButtonSaveNegativeEref", "ButtonEref", "ButtonSaveEref"})
            QVERIFY(!control(name)->isEnabled());

        QSignalSpy finished(window.get(), &TFormMain::sweepFinished);
        click("ButtonPositiveEref");
        // While it runs: the button is disabled with the busy cursor, the window blocked.
        QVERIFY(!control("ButtonPositiveEref")->isEnabled());
        QCOMPARE(control("ButtonPositiveEref")->cursor().shape(), Qt::WaitCursor);
        auto *progress = window->findChild<QProgressDialog *>("ProgressDialogSweep");
        QVERIFY(progress && progress->isVisible());
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        QVERIFY(finished.wait(kSweepWait_ms));
        checkButtonGivenBack("ButtonPositiveEref");
        QVERIFY(control("ButtonSavePositiveEref")->isEnabled());
        QVERIFY(control("ButtonNegativeEref")->isEnabled());
        QVERIFY(!control("ButtonEref")->isEnabled());
        QCOMPARE(record.SweepEref[0].size(), size_t(400));
        const auto rates = pointsOf(series("ChartEmissionRateP", "Series14"));
        const auto densities = pointsOf(series("ChartDensityP", "Series15"));
        QCOMPARE(rates.size(), size_t(400));
        QCOMPARE(densities.size(), size_t(400));
        QCOMPARE(rates.front(), std::make_pair(record.SweepEref[0][0], record.SweepEmissionRate[0][0]));
        QCOMPARE(densities.back(), std::make_pair(record.SweepEref[0][399], record.SweepDensity[0][399]));
        QVERIFY(record.LastPositiveEref > 0.99 && record.LastPositiveEref < 1.0);

        // Again: the same points once, not twice.
        runSweep("ButtonPositiveEref", 0);
        QCOMPARE(record.SweepEref[0].size(), size_t(400));
        QCOMPARE(series("ChartEmissionRateP", "Series14").count(), 400);

        runSweep("ButtonNegativeEref", 1);
        checkButtonGivenBack("ButtonNegativeEref");
        QVERIFY(control("ButtonSaveNegativeEref")->isEnabled());
        QVERIFY(control("ButtonEref")->isEnabled());
        QVERIFY(!control("ButtonSaveEref")->isEnabled());
        QCOMPARE(record.SweepEref[1].size(), size_t(400));
        // The negative tab plots the magnitudes.
        const auto negative = pointsOf(series("ChartEmissionRateN", "Series7"));
        QCOMPARE(negative.size(), size_t(400));
        QCOMPARE(negative.front(), std::make_pair(-record.SweepEref[1][0], record.SweepEmissionRate[1][0]));
        QVERIFY(negative.front().first > 0.0);
        QCOMPARE(series("ChartDensityN", "Series8").count(), 400);

        // The combined sweep runs between the two limits in steps of 1e-5: some 200,000 points.
        runSweep("ButtonEref", 2);
        checkButtonGivenBack("ButtonEref");
        QVERIFY(control("ButtonSaveEref")->isEnabled());
        const std::size_t count = record.SweepEref[2].size();
        QVERIFY2(count > 190000 && count <= 200001, qPrintable(QString::number(count)));
        const auto combined = pointsOf(series("ChartDensity", "Series17"));
        QCOMPARE(combined.size(), count);
        QVERIFY(combined.front().first < 0.0 && combined.back().first > 0.0);
        QCOMPARE(series("ChartEmissionRate", "Series16").count(), static_cast<int>(count));
        QVERIFY(answers->errors.isEmpty());
    }

    // A flat leakage tail that stands a little above its final value until 300 s: the
    // negative sweep finds "peaks" where it comes down, with densities up to 1E45. The tab
    // draws those rows apart and says so, the file keeps every row, the density axis can be
    // made logarithmic, and the two charts line up along their common axis.
    void sweepRowsAtAnEdgeAreMarkedAndSavedUnchanged() {
        loadDis1(3001);
        const int n = 6001;
        record.NumberOfInterpolatedData = n;
        record.InterpolatedTime.resize(n);
        record.InterpolatedCurrent.resize(n);
        for (int g = 0; g < n; ++g) {
            const double t = std::pow(10.0, -3.0 + 0.001 * g);
            record.InterpolatedTime[g] = t;
            record.InterpolatedCurrent[g] =
                1.6021e-19 * 0.01 * 1e10 * 0.3 * std::exp(-0.3 * t) + 2e-13 + (t >= 100.0 && t <= 300.0 ? 2e-15 : 0.0);
        }
        record.CurrentAtEnd = record.InterpolatedCurrent[n - 1];
        record.Area = 1.0;
        runSweep("ButtonPositiveEref", 0);
        runSweep("ButtonNegativeEref", 1);
        QVERIFY(answers->errors.isEmpty());

        std::vector<bool> atEdge;
        QVERIFY(findEdgeMaxima(record, record.Area, record.SweepEref[1], record.SweepEmissionRate[1], atEdge));
        const int rows = static_cast<int>(atEdge.size());
        const int edges = static_cast<int>(std::count(atEdge.begin(), atEdge.end(), true));
        QVERIFY2(edges > 0 && edges < rows, qPrintable(QString("%1 of %2").arg(edges).arg(rows)));
        QCOMPARE(series("ChartEmissionRateN", "Series7").count(), rows - edges);
        QCOMPARE(series("ChartEmissionRateN", "Series7Edge").count(), edges);
        QCOMPARE(series("ChartDensityN", "Series8").count(), rows - edges);
        QCOMPARE(series("ChartDensityN", "Series8Edge").count(), edges);
        QVERIFY2(text("LabelEdgeMaximaN").startsWith(QString("%1 of %2 maxima lie at an edge").arg(edges).arg(rows)),
                 qPrintable(text("LabelEdgeMaximaN")));
        QVERIFY(text("LabelEdgeMaximaP").isEmpty());
        QCOMPARE(series("ChartDensityP", "Series15Edge").count(), 0);

        // Every row in the file, as the record holds it.
        answers->saveAnswers = {filePath("s.ErefN")};
        click("ButtonSaveNegativeEref");
        std::string saved, expected;
        QVERIFY(readTextFile(filePath("s.ErefN").toStdString(), saved));
        QVERIFY(formatSweep(record, record, 1, record.SweepEref[1], record.SweepEmissionRate[1], record.SweepDensity[1], expected));
        QVERIFY(saved == expected);

        // The plateau of the trap stays readable beside densities of 1E45.
        auto *logarithmic = control<QCheckBox>("CheckBoxLogDensityN");
        QVERIFY(!logarithmic->isChecked());
        logarithmic->click();
        QVERIFY(control<Chart>("ChartDensityN")->isLeftLogarithmic());
        QCOMPARE(control<Chart>("ChartDensityN")->leftTitle(), QString("Trap Sheet Density [cm^-2]"));
        QCOMPARE(series("ChartDensityN", "Series8").count(), rows - edges);
        QCOMPARE(series("ChartDensityN", "Series8Edge").count(), edges);
        QVERIFY(!control<Chart>("ChartDensityP")->isLeftLogarithmic());
        logarithmic->click();
        QVERIFY(!control<Chart>("ChartDensityN")->isLeftLogarithmic());

        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        control<QTabWidget>("PageControlMain")->setCurrentIndex(3);
        Chart *rates = control<Chart>("ChartEmissionRateN");
        Chart *densities = control<Chart>("ChartDensityN");
        QTRY_VERIFY(rates->isVisible() && rates->axisRect()->left() == densities->axisRect()->left());
        QCOMPARE(rates->axisRect()->width(), densities->axisRect()->width());
    }

    void cancelKeepsThePreviousResults() {
        loadDis1(3001);
        runSweep("ButtonPositiveEref", 0);
        const std::vector<double> eref = record.SweepEref[0], rates = record.SweepEmissionRate[0], densities = record.SweepDensity[0];
        const double last = record.LastPositiveEref;
        const auto plotted = pointsOf(series("ChartDensityP", "Series15"));
        // A different area, so a sweep that was not cancelled would change the results.
        record.Area *= 2.0;

        QSignalSpy finished(window.get(), &TFormMain::sweepFinished);
        click("ButtonPositiveEref");
        auto *progress = window->findChild<QProgressDialog *>("ProgressDialogSweep");
        QVERIFY(progress);
        auto *cancel = progress->findChild<QPushButton *>();
        QVERIFY(cancel);
        QTest::mouseClick(cancel, Qt::LeftButton);
        QVERIFY(finished.wait(kSweepWait_ms));

        checkButtonGivenBack("ButtonPositiveEref");
        QVERIFY(record.SweepEref[0] == eref);
        QVERIFY(record.SweepEmissionRate[0] == rates);
        QVERIFY(record.SweepDensity[0] == densities);
        QCOMPARE(record.LastPositiveEref, last);
        QVERIFY(pointsOf(series("ChartDensityP", "Series15")) == plotted);
        QCOMPARE(series("ChartEmissionRateP", "Series14").count(), 400);
        QVERIFY(answers->errors.isEmpty());

        // A cancelled first run of the negative sweep unlocks nothing.
        click("ButtonNegativeEref");
        QTest::mouseClick(window->findChild<QProgressDialog *>("ProgressDialogSweep")->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(finished.wait(kSweepWait_ms));
        checkButtonGivenBack("ButtonNegativeEref");
        QVERIFY(!control("ButtonEref")->isEnabled());
        QVERIFY(!control("ButtonSaveNegativeEref")->isEnabled());
        QVERIFY(record.SweepEref[1].empty());
    }

    // A zero area makes every signal value a division by zero: the error is shown, the
    // charts keep what they showed, the button comes back, and nothing further is unlocked.
    void sweepFailureShowsTheErrorAndGivesTheButtonBack() {
        loadDis1(3001);
        runSweep("ButtonPositiveEref", 0);
        const auto plotted = pointsOf(series("ChartEmissionRateP", "Series14"));
        control("ButtonNegativeEref")->setEnabled(false);
        record.Area = 0.0;

        runSweep("ButtonPositiveEref", 0);

        QCOMPARE(answers->errors, QStringList{"Floating point division by zero."});
        checkButtonGivenBack("ButtonPositiveEref");
        QVERIFY(!control("ButtonNegativeEref")->isEnabled());
        QVERIFY(pointsOf(series("ChartEmissionRateP", "Series14")) == plotted);
        // What the sweep found before it failed (nothing) stays in the record.
        QVERIFY(record.SweepEref[0].empty());
        QCOMPARE(record.LastPositiveEref, 0.0);
    }

    // An error the sweep raises instead of returning: shown, and the button comes back.
    void sweepThatRaisesGivesTheButtonBack() {
        loadDis1(3001);
        runSweep("ButtonPositiveEref", 0);
        const std::vector<double> eref = record.SweepEref[0];
        record.NumberOfInterpolatedData = record.InterpolatedTime.length() + 1;

        runSweep("ButtonPositiveEref", 0);

        QCOMPARE(answers->errors.size(), 1);
        QVERIFY2(answers->errors[0].startsWith("Range check error"), qPrintable(answers->errors[0]));
        checkButtonGivenBack("ButtonPositiveEref");
        QVERIFY(record.SweepEref[0] == eref);
        QCOMPARE(series("ChartEmissionRateP", "Series14").count(), 400);
    }
};

QTEST_MAIN(PeakAndSweepTest)
#include "peak_and_sweep_test.moc"
