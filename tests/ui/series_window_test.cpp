// The temperature-series window driven through its controls: gathering the bundled series,
// the analysis on all cores with its file table, Arrhenius table and chart, the two CSV
// files, a file that fails on its own, dropping files, Cancel, and opening a file of the
// series in the main window.
#include "ui/common/chart.h"

#include "window_fixture.h"

#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QProgressDialog>
#include <QTableWidget>
#include <QUrl>

using namespace kest;

namespace {

const QString kSeries = QStringLiteral(KEST_EXAMPLES "/series");
constexpr int kWait_ms = 120000;

}  // namespace

class SeriesWindowTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    template <class T = QPushButton>
    T *inSeries(const char *name) {
        T *found = seriesWindow->findChild<T *>(name);
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    QTableWidget *files() { return inSeries<QTableWidget>("TableSeriesFiles"); }
    QTableWidget *arrhenius() { return inSeries<QTableWidget>("TableArrhenius"); }
    bool analyse() {
        QSignalSpy finished(seriesWindow.get(), &TFormSeries::analysisFinished);
        QTest::mouseClick(inSeries("ButtonAnalyseSeries"), Qt::LeftButton);
        return finished.count() == 1 || finished.wait(kWait_ms);
    }
    void addBundledSeries() {
        answers->folderAnswers = {kSeries};
        QTest::mouseClick(inSeries("ButtonAddFolder"), Qt::LeftButton);
    }

private slots:
    void init() {
        createMainWindow();
        trigger("TemperatureSeries");
    }
    void cleanup() { destroyMainWindow(); }

    void opensFromTheFileMenuEmpty() {
        QVERIFY(seriesWindow->isVisible());
        QCOMPARE(seriesWindow->windowTitle(), QString("Temperature Series"));
        QCOMPARE(files()->rowCount(), 0);
        for (const char *name : {"ButtonAnalyseSeries", "ButtonSaveSummary", "ButtonSaveArrhenius", "ButtonSaveChart"})
            QVERIFY2(!inSeries(name)->isEnabled(), name);
    }

    // The bundled series: two traps of 0.74 and 0.80 eV, sigma 1E-15 cm^2, at 290 to 340 K.
    void analysesTheBundledSeries() {
        addBundledSeries();
        QCOMPARE(files()->rowCount(), 6);
        QCOMPARE(files()->item(0, 2)->text(), QString("Not analysed"));
        // Each file's header temperature is shown as soon as it is added.
        for (int row = 0; row < 6; ++row)
            QCOMPARE(files()->item(row, 1)->text(), QString::number(290 + 10 * row));
        QVERIFY(analyse());
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        for (int row = 0; row < 6; ++row) {
            QCOMPARE(files()->item(row, 2)->text(), QString("Fitted"));
            QCOMPARE(files()->item(row, 1)->text(), QString::number(290 + 10 * row));
        }
        QCOMPARE(arrhenius()->rowCount(), 2);
        const double truth[] = {0.74, 0.80};  // the faster trap first
        for (int row = 0; row < 2; ++row) {
            QVERIFY(std::fabs(arrhenius()->item(row, 1)->text().toDouble() - truth[row]) < 0.01);
            QCOMPARE(arrhenius()->item(row, 7)->text(), QString("6"));
            const double sigma = arrhenius()->item(row, 4)->text().toDouble();
            QVERIFY(sigma > 1e-15 / 1.5 && sigma < 1e-15 * 1.5);
            QCOMPARE(arrhenius()->item(row, 9)->text(), QString());  // no flags on a sound track
        }
        // Each file's fitted traps, with their rates' intervals and tracks.
        const QString traps = files()->item(0, 3)->text();
        QVERIFY2(traps.contains(" to ") && traps.contains(", trap 1") && traps.contains(", trap 2"), qPrintable(traps));
        Chart *chart = seriesWindow->findChild<Chart *>("ChartArrhenius");
        QVERIFY(chart);
        QCOMPARE(chart->series("SeriesTrack1").count(), 6);
        QCOMPARE(chart->series("SeriesLineTrack2").count(), 2);

        answers->saveAnswers = {filePath("summary.csv"), filePath("arrhenius.csv")};
        QTest::mouseClick(inSeries("ButtonSaveSummary"), Qt::LeftButton);
        QTest::mouseClick(inSeries("ButtonSaveArrhenius"), Qt::LeftButton);
        QFile summary(filePath("summary.csv")), lines(filePath("arrhenius.csv"));
        QVERIFY(summary.open(QIODevice::ReadOnly) && lines.open(QIODevice::ReadOnly));
        QVERIFY(summary.readLine().startsWith("file,temperature_K,trap,e_t,e_t_low,e_t_high,N_t,N_t_low,N_t_high,warnings"));
        QVERIFY(lines.readLine().startsWith("trap,E_a_eV,E_a_low_eV,E_a_high_eV,sigma_cm2,sigma_low_cm2,sigma_high_cm2"));
        QCOMPARE(summary.readAll().count('\n'), 12);  // six files of two traps
    }

    // The confidence level is a choice: at 99 % every E_a interval is wider than at 90 %, and
    // changing it asks for a new analysis.
    void theLevelIsAChoice() {
        addBundledSeries();
        auto *level = inSeries<QComboBox>("ComboLevel");
        QCOMPARE(level->currentText(), QString("95 %"));
        auto widths = [&] {
            std::vector<double> w;
            for (int row = 0; row < arrhenius()->rowCount(); ++row)
                w.push_back(arrhenius()->item(row, 3)->text().toDouble() - arrhenius()->item(row, 2)->text().toDouble());
            return w;
        };
        level->setCurrentIndex(0);
        QVERIFY(analyse());
        const std::vector<double> at90 = widths();
        level->setCurrentIndex(2);
        QVERIFY(!inSeries("ButtonSaveSummary")->isEnabled());
        QVERIFY(analyse());
        const std::vector<double> at99 = widths();
        QCOMPARE(at90.size(), std::size_t{2});
        QCOMPARE(at99.size(), std::size_t{2});
        for (std::size_t k = 0; k < 2; ++k)
            QVERIFY2(at99[k] > 1.2 * at90[k], qPrintable(QString("%1 vs %2").arg(at99[k]).arg(at90[k])));
    }

    // A file that cannot be read is named with its reason; the others are still analysed.
    // Dropped files join the series.
    void aFileThatFailsIsLeftOutAlone() {
        addBundledSeries();
        const QString broken = writeFile("broken.DIS0", QByteArray("% Data of Discharge Current\r\n"));
        auto data = std::make_unique<QMimeData>();
        data->setUrls({QUrl::fromLocalFile(broken)});
        QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(seriesWindow.get(), &enter);
        QVERIFY(enter.isAccepted());
        QDropEvent drop(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(seriesWindow.get(), &drop);
        QCOMPARE(files()->rowCount(), 7);
        QVERIFY(analyse());
        QCOMPARE(files()->item(6, 0)->text(), QString("broken.DIS0"));
        QVERIFY(files()->item(6, 2)->text() != "Fitted");
        QCOMPARE(files()->item(0, 2)->text(), QString("Fitted"));
        QCOMPARE(arrhenius()->rowCount(), 2);
    }

    void cancelLeavesTheSeriesUnanalysed() {
        addBundledSeries();
        QSignalSpy finished(seriesWindow.get(), &TFormSeries::analysisFinished);
        QTest::mouseClick(inSeries("ButtonAnalyseSeries"), Qt::LeftButton);
        auto *progress = seriesWindow->findChild<QProgressDialog *>("ProgressDialogSeries");
        QVERIFY(progress && progress->isVisible());
        QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait(kWait_ms));
        QCOMPARE(files()->item(0, 2)->text(), QString("Not analysed"));
        QCOMPARE(arrhenius()->rowCount(), 0);
        QVERIFY(!inSeries("ButtonSaveSummary")->isEnabled());
        QVERIFY(inSeries("ButtonAnalyseSeries")->isEnabled());
    }

    void doubleClickOpensTheFileInTheMainWindow() {
        addBundledSeries();
        const QRect cell = files()->visualItemRect(files()->item(2, 0));
        QTest::mouseClick(files()->viewport(), Qt::LeftButton, {}, cell.center());
        QTest::mouseDClick(files()->viewport(), Qt::LeftButton, {}, cell.center());
        QCOMPARE(text("LabelFilenameDIS0"), kSeries + "/series-310K.DIS0");
        QCOMPARE(record.Temperature, 310.0);
    }
};

QTEST_MAIN(SeriesWindowTest)
#include "series_window_test.moc"
