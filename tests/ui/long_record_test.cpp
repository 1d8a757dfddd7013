// A long record in the window: importing it (preview included), plotting it, smoothing it
// on a worker and loading it keep the window responding, measured by a timer that records
// the longest pause of the event loop. The record has 10^6 points (10^5 in a sanitizer
// build; KEST_LONG_RECORD_POINTS sets another count, such as 10^7 by hand).
#include "engine/session/analysis.h"
#include "ui/common/chart.h"
#include "ui/import/import_window.h"
#include "ui/main/discharge_tab.h"
#include "ui/main/main_window.h"
#include "measurement_fixtures.h"
#include "window_fixture.h"

#include <QComboBox>
#include <QElapsedTimer>
#include <QFile>
#include <QProgressDialog>
#include <QPushButton>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <cmath>

using namespace kest;

namespace {

#if defined(__SANITIZE_ADDRESS__)
constexpr int kDefaultPoints = 100000;
// Instrumented code runs several times slower: the bound then only catches work left on the
// window's thread that grows with the record, not a slow step.
constexpr qint64 kPauseBound_ms = 2000;
#else
constexpr int kDefaultPoints = 1000000;
constexpr qint64 kPauseBound_ms = 400;
#endif

int recordPoints() {
    bool ok = false;
    const int points = qEnvironmentVariableIntValue("KEST_LONG_RECORD_POINTS", &ok);
    return ok && points > DischargeTab::kSmoothedOnWorker ? points : kDefaultPoints;
}

// The longest time between two turns of the event loop while it runs.
class EventLoopProbe {
public:
    EventLoopProbe() {
        timer_.setInterval(5);
        QObject::connect(&timer_, &QTimer::timeout, [this] {
            longest_ = std::max(longest_, clock_.restart());
        });
    }
    void start() {
        longest_ = 0;
        clock_.start();
        timer_.start();
    }
    qint64 longestPause_ms() const { return longest_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    qint64 longest_ = 0;
};

// A decay over a leakage current at 1 MS/s with a header line, as a digitiser writes it.
QByteArray rawRecord(int points) {
    QByteArray text = "time [s]\tcurrent [A]\n";
    text.reserve(qsizetype(points) * 28);
    char line[64];
    for (int i = 1; i <= points; ++i) {
        const double t = i * 1e-6;
        const int n = std::snprintf(line, sizeof line, "%.7e\t%.7e\n", t, 1e-9 * std::exp(-t / 0.05) + 1e-12 * (1 + i % 3));
        text.append(line, n);
    }
    return text;
}

}  // namespace

class LongRecordTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    // Pauses of the event loop at 10^6 points: about three times what the window's own
    // linear work (copying and decimating the points) takes on a busy 2-core machine, yet
    // below what drawing every point, filling the text area with the whole file, or reading
    // and parsing it on the window's thread each take at this size.
    static constexpr qint64 kLongestPause_ms = kPauseBound_ms;

    ChartSeries measured() { return window->findChild<Chart *>("ChartDischarge")->series("Series1"); }
    ChartSeries curve() { return window->findChild<Chart *>("ChartDischarge")->series("Series6"); }
    QProgressDialog *smoothingProgress() const { return window->findChild<QProgressDialog *>("ProgressDialogSmoothing"); }

private slots:
    void init() {
        createMainWindow();
        window->show();
    }
    void cleanup() { destroyMainWindow(); }

    void longRecordKeepsTheWindowResponding() {
        const int points = recordPoints();
        const QString raw = writeFile("long.txt", rawRecord(points));
        EventLoopProbe probe;
        probe.start();

        // Import: the file shown in part, the preview read on a worker, "OK".
        bool previewed = false;
        whenShown(importWindow, [&] {
            QSignalSpy shown(importWindow, &TFormChangeFile::previewShown);
            importWindow->ComboBoxTimeColumn->setCurrentIndex(0);
            importWindow->ComboBoxCurrentColumn->setCurrentIndex(1);
            previewed = shown.wait(120000);
            QTest::mouseClick(importWindow->ButtonNextAnalysis, Qt::LeftButton);
            if (importWindow->isVisible())
                importWindow->reject();
        });
        window->importFile(raw);
        QVERIFY(previewed);
        QVERIFY(answers->errors.isEmpty());
        QCOMPARE(record.NumberOfData, points);
        QTest::qWait(50);
        // Plotted: every point counted; of a long record a few thousand drawn.
        QCOMPARE(measured().count(), points);
        if (points > Chart::kDrawnWhole)
            QVERIFY(measured().graph()->dataCount() < 10000);
        const qint64 importPause = probe.longestPause_ms();

        // Smoothing: on a worker behind a modal progress dialog; then the curve.
        probe.start();
        QTest::mouseClick(control("ButtonSmoothing"), Qt::LeftButton);
        QVERIFY(smoothingProgress() && smoothingProgress()->isVisible());
        QCOMPARE(smoothingProgress()->windowModality(), Qt::WindowModal);
        QVERIFY(!control("ButtonSmoothing")->isEnabled());
        QTRY_VERIFY_WITH_TIMEOUT(!smoothingProgress(), 120000);
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join('\n')));
        QVERIFY(control("ButtonSmoothing")->isEnabled());
        QVERIFY(record.NumberOfInterpolatedData > 0);
        QCOMPARE(curve().count(), record.NumberOfInterpolatedData);
        QTest::qWait(50);
        const qint64 smoothingPause = probe.longestPause_ms();

        // Loading the measurement saved as a *.DIS0 file.
        record.FilenameDIS0 = QFile::encodeName(filePath("long.DIS0")).toStdString();
        QVERIFY(record.WriteDIS0());
        answers->saveFirstAnswers.push_back(SaveChoice::Discard);  // the curve is not saved
        probe.start();
        QTest::qWait(20);
        QVERIFY(window->OpenDIS0(filePath("long.DIS0")));
        QTest::qWait(50);
        QCOMPARE(measured().count(), points);
        const qint64 loadPause = probe.longestPause_ms();

        qInfo("%d points: longest pause %lld ms importing, %lld ms smoothing, %lld ms loading", points, importPause,
              smoothingPause, loadPause);
        QVERIFY2(importPause < kLongestPause_ms, qPrintable(QString::number(importPause)));
        QVERIFY2(smoothingPause < kLongestPause_ms, qPrintable(QString::number(smoothingPause)));
        QVERIFY2(loadPause < kLongestPause_ms, qPrintable(QString::number(loadPause)));
    }

    // Cancel leaves the curve there was; a short range is smoothed at once, as before.
    void cancelledSmoothingKeepsTheCurve() {
        const int points = DischargeTab::kSmoothedOnWorker + 10000;
        QVERIFY(window->OpenDIS0(writeFile("m.DIS0", dis0Text(points, 0, points - 1, "/lab/stored.DIS0"))));
        QTest::mouseClick(control("ButtonSmoothing"), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!smoothingProgress(), 120000);
        const int before = record.NumberOfInterpolatedData;
        QVERIFY(before > 0);

        setText("EditSmoothness", "0.5");
        QTest::mouseClick(control("ButtonSmoothing"), Qt::LeftButton);
        QVERIFY(smoothingProgress());
        QTest::mouseClick(smoothingProgress()->findChild<QPushButton *>(), Qt::LeftButton);
        QTRY_VERIFY_WITH_TIMEOUT(!smoothingProgress(), 120000);
        QVERIFY(control("ButtonSmoothing")->isEnabled());
        QCOMPARE(record.NumberOfInterpolatedData, before);
        QCOMPARE(curve().count(), before);
        QVERIFY(answers->errors.isEmpty());

        // A short range: no dialog, the curve at once.
        record.IndexOfEnding = record.IndexOfBeginning + 1000;
        QTest::mouseClick(control("ButtonSmoothing"), Qt::LeftButton);
        QVERIFY(!smoothingProgress());
        QVERIFY(record.NumberOfInterpolatedData > 0 && record.NumberOfInterpolatedData != before);
    }
};

QTEST_MAIN(LongRecordTest)
#include "long_record_test.moc"
