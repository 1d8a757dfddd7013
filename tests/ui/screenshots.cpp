// Renders the main window offscreen, one PNG per tab, with a measurement loaded and
// smoothed, its first signal calculated with both traps evaluated, and the three e_ref
// sweeps run, and its trap fit: the bundled example when it exists, otherwise a synthetic
// two-trap transient; then the temperature-series window on the bundled series and its
// Arrhenius chart; the import window on a raw column file with a title and a heading line,
// its columns chosen and its preview shown; and the editor on the measured-data file.
// Usage: kest_screenshots OUTPUT_DIR
#include "engine/session/analysis.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"
#include "ui/common/chart.h"
#include "ui/editor/editor_window.h"
#include "ui/import/import_window.h"
#include "ui/main/main_window.h"
#include "ui/series/series_window.h"

#include "fake_dialogs.h"

#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QWheelEvent>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

using namespace kest;

namespace {

// Two traps (3e11 cm^-2 at 30 s^-1, 1e11 cm^-2 at 0.3 s^-1) on 1 mm^2, 80 points from 1 ms to 10 s.
bool writeSyntheticMeasurement(const QString &path) {
    Analysis r;
    r.Clear();
    r.FilenameDIS0 = path.toStdString();
    r.NameOfMeasurement = "synthetic";
    r.SampleNumber = "two-trap";
    r.Material = "test film";
    const int n = 80;
    for (int i = 0; i < n; ++i) {
        const double t = std::pow(10.0, -3.0 + 4.0 * i / (n - 1));
        const double perArea = 1.6021e-19 * 0.01;
        const double current = perArea * (3e11 * 30.0 * std::exp(-30.0 * t) + 1e11 * 0.3 * std::exp(-0.3 * t)) + 1e-14;
        r.Time.push_back(t);
        r.Current.push_back(current);
        r.Reliability.push_back(1.0);
    }
    r.NumberOfData = n;
    r.IndexOfBeginning = 0;
    r.IndexOfEnding = n - 1;
    return static_cast<bool>(r.WriteDIS0());
}

// A raw measurement as an instrument writes it: a title, a heading line with the units,
// then time, current and voltage separated by commas, from the first points of `r`.
bool writeRawColumns(const QString &path, const Analysis &r) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QByteArray text = "Discharge after 600 s at 5 V, 300 K\r\ntime [s], current [A], voltage [V]\r\n";
    const int count = std::min(r.NumberOfData, 60);
    for (int i = 0; i < count; ++i)
        text += QByteArray::number(r.Time[i], 'g', 6) + ", " + QByteArray::number(r.Current[i], 'g', 6) + ", 0\r\n";
    return file.write(text) == text.size();
}

bool save(QWidget &shown, const QString &file) {
    if (!shown.grab().save(file)) {
        std::fprintf(stderr, "kest_screenshots: cannot write %s\n", qPrintable(file));
        return false;
    }
    std::printf("%s\n", qPrintable(file));
    return true;
}

// The offscreen platform's screen is 800 pixels wide, and the window fits itself into its
// screen: the pictures are taken on a screen of 1280 x 1024, where it opens at its own size.
void useLargerOffscreenScreen(const QTemporaryDir &scratch) {
    if (qgetenv("QT_QPA_PLATFORM") != "offscreen")
        return;
    QFile config(scratch.filePath("screen.json"));
    if (!config.open(QIODevice::WriteOnly) ||
        config.write(R"({"screens": [{"name": "screen", "x": 0, "y": 0, "width": 1280, "height": 1024,)"
                     R"( "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}]})") < 0)
        return;
    config.close();
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config.fileName()));
}

}  // namespace

int main(int argc, char *argv[]) {
    QTemporaryDir platformConfig;
    useLargerOffscreenScreen(platformConfig);
    GuardedApplication application(argc, argv);
    if (argc < 2) {
        std::fputs("usage: kest_screenshots OUTPUT_DIR\n", stderr);
        return 2;
    }
    const QString outputDir = QString::fromLocal8Bit(argv[1]);
    QDir().mkpath(outputDir);

    FakeDialogs dialogs;
    FakeDialogs *answers = &dialogs;
    Analysis record;
    TFormMain window(record);
    useDialogs(window, dialogs);
    window.show();
    const auto button = [&window](const char *name) { return window.findChild<QPushButton *>(name); };

    QTemporaryDir scratch;
    QString measurement = QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0");
    if (!QFileInfo::exists(measurement)) {
        measurement = scratch.filePath("two-trap.DIS0");
        if (!writeSyntheticMeasurement(measurement)) {
            std::fputs("kest_screenshots: cannot write the synthetic measurement\n", stderr);
            return 1;
        }
    }
    window.OpenDIS0(measurement);
    QTest::mouseClick(button("ButtonSmoothing"), Qt::LeftButton);
    // Saving the interpolation unlocks the first analysis; the pictures need no files.
    button("ButtonCalculationKEST1")->setEnabled(true);
    QTest::mouseClick(button("ButtonCalculationKEST1"), Qt::LeftButton);
    // Both markers start on the larger peak; the second goes on to the other one, to the
    // right when there is one (a search that finds no rise ends on the last points).
    QTest::mouseClick(button("ButtonNextPeak12"), Qt::LeftButton);
    if (record.IndexOfPeak[1] >= record.NumberOfInterpolatedData - 2) {
        QTest::mouseClick(button("ButtonPreviousPeak12"), Qt::LeftButton);
        QTest::mouseClick(button("ButtonPreviousPeak12"), Qt::LeftButton);
    }
    std::printf("peak markers at grid indexes %d and %d of %d\n", record.IndexOfPeak[0], record.IndexOfPeak[1],
                record.NumberOfInterpolatedData);
    QTest::mouseClick(button("ButtonAnalysis11"), Qt::LeftButton);
    QTest::mouseClick(button("ButtonAnalysis12"), Qt::LeftButton);

    // The sweeps in their order, each unlocked by the one before.
    button("ButtonPositiveEref")->setEnabled(true);
    for (QPushButton *run : {button("ButtonPositiveEref"), button("ButtonNegativeEref"), button("ButtonEref")}) {
        QSignalSpy finished(&window, &TFormMain::sweepFinished);
        QTest::mouseClick(run, Qt::LeftButton);
        if (!finished.wait(600000)) {
            std::fputs("kest_screenshots: a sweep did not end\n", stderr);
            return 1;
        }
    }
    // The trap fit of the same measurement.
    {
        QSignalSpy finished(window.findChild<QObject *>("TabSheetTraps"), SIGNAL(fitFinished()));
        QTest::mouseClick(button("ButtonFit"), Qt::LeftButton);
        if (finished.count() == 0 && !finished.wait(600000)) {
            std::fputs("kest_screenshots: the fit did not end\n", stderr);
            return 1;
        }
    }
    for (const QString &error : answers->errors)
        std::fprintf(stderr, "kest_screenshots: error box: %s\n", qPrintable(error));

    auto *tabs = window.findChild<QTabWidget *>("PageControlMain");
    const char *names[] = {"1-discharge", "2-kest-signal", "3-positive-eref", "4-negative-eref", "5-eref", "6-traps"};
    for (int tab = 0; tab < tabs->count(); ++tab) {
        tabs->setCurrentIndex(tab);
        // The table of traps needs more room than the window's first size gives its nine
        // column titles.
        if (tabs->currentWidget()->objectName() == QLatin1String("TabSheetTraps"))
            window.resize(1120, 820);
        QApplication::processEvents();
        for (Chart *chart : window.findChildren<Chart *>())
            chart->refreshNow();
        if (!save(window, QDir(outputDir).filePath(QString("main-window-%1.png").arg(names[tab]))))
            return 1;
    }

    // The temperature-series window on the bundled series, and its Arrhenius chart alone.
    TFormSeries series;
    useDialogs(series, dialogs);
    series.resize(1280, 720);
    series.show();
    series.addPaths({QStringLiteral(KEST_EXAMPLES "/series")});
    {
        QSignalSpy finished(&series, &TFormSeries::analysisFinished);
        QTest::mouseClick(series.findChild<QPushButton *>("ButtonAnalyseSeries"), Qt::LeftButton);
        if (finished.count() == 0 && !finished.wait(600000)) {
            std::fputs("kest_screenshots: the series analysis did not end\n", stderr);
            return 1;
        }
    }
    QApplication::processEvents();
    Chart *arrhenius = series.findChild<Chart *>("ChartArrhenius");
    arrhenius->refreshNow();
    {
        // One step of the wheel out, at the right edge of the plot, as a user zooms out: the
        // names the chart sets beside the hottest points need more room on the left than its
        // fitted range leaves in a window of this size.
        const QRect plot = arrhenius->axisRect()->rect();
        const QPointF at(plot.right() - 2, plot.center().y());
        QWheelEvent wheel(at, arrhenius->mapToGlobal(at), QPoint(), QPoint(0, -QWheelEvent::DefaultDeltasPerStep),
                          Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(arrhenius, &wheel);
        QApplication::processEvents();
    }
    if (!save(series, QDir(outputDir).filePath("series-window.png")))
        return 1;
    const QString chartFile = QDir(outputDir).filePath("arrhenius-chart.png");
    arrhenius->resize(640, 420);
    arrhenius->refreshNow();
    arrhenius->writeImage(chartFile, Chart::ImageKind::Png);
    std::printf("%s\n", qPrintable(chartFile));

    // The import window on a raw file, with both columns chosen and the preview read.
    const QString raw = scratch.filePath("run12.txt");
    if (!writeRawColumns(raw, record)) {
        std::fputs("kest_screenshots: cannot write the raw column file\n", stderr);
        return 1;
    }
    Analysis imported;
    TFormChangeFile importWindow(imported);
    useDialogs(importWindow, dialogs);
    importWindow.show();
    {
        QSignalSpy shown(&importWindow, &TFormChangeFile::previewShown);
        if (!importWindow.openPath(raw)) {
            std::fprintf(stderr, "kest_screenshots: the import window cannot open the raw file: %s\n",
                         qPrintable(answers->errors.join("; ")));
            return 1;
        }
        importWindow.ComboBoxTimeColumn->setCurrentIndex(0);
        importWindow.ComboBoxCurrentColumn->setCurrentIndex(1);
        if (shown.count() == 0 && !shown.wait(60000)) {
            std::fputs("kest_screenshots: the import preview was not shown\n", stderr);
            return 1;
        }
    }
    QApplication::processEvents();
    if (!save(importWindow, QDir(outputDir).filePath("import-window.png")))
        return 1;
    importWindow.hide();

    // The text viewer and editor on the measured-data file.
    TFormEdit editor;
    useDialogs(editor, dialogs);
    if (!editor.openAndShow(measurement)) {
        std::fprintf(stderr, "kest_screenshots: the editor cannot open the measurement: %s\n",
                     qPrintable(answers->errors.join("; ")));
        return 1;
    }
    QApplication::processEvents();
    if (!save(editor, QDir(outputDir).filePath("editor-window.png")))
        return 1;
    return answers->errors.isEmpty() ? 0 : 1;
}
