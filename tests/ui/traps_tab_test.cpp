// The "Traps" tab driven through its controls: the fit of the bundled two-trap example on
// a worker thread, its table, charts and summary, the comparison with the KEST peaks, the
// saved *.Fit file, Cancel, and a new measurement that clears it all; and the signal tab's
// warning on a trap that has not finished by the end of the record.
#include "engine/session/record_fit.h"
#include "engine/session/analysis.h"
#include "engine/synthetic/synthetic_transient.h"
#include "ui/common/chart.h"

#include "window_fixture.h"

#include <QComboBox>
#include <QHeaderView>
#include <QProcess>
#include <QProgressDialog>
#include <QTableWidget>

#include <algorithm>
#include <cmath>

using namespace kest;

namespace {

const QString kExample = QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0");
constexpr int kFitWait_ms = 60000;

double cell(QTableWidget *table, int row, int column) { return table->item(row, column)->text().toDouble(); }

}  // namespace

class TrapsTabTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    QTableWidget *table() { return control<QTableWidget>("TableTraps"); }
    // Clicks "Fit" and waits until the fit has ended.
    bool fit() {
        QSignalSpy finished(window->findChild<QObject *>("TabSheetTraps"), SIGNAL(fitFinished()));
        click("ButtonFit");
        return finished.count() == 1 || finished.wait(kFitWait_ms);
    }
    // A measurement of one trap with this emission rate (1E12 cm^-2, 1 ms to 1000 s).
    QString writeOneTrap(const QString &name, double rate) {
        SyntheticTransient shape;
        shape.traps = {{rate, 1e12}};
        shape.relativeNoise = 0.002;
        const TransientPoints points = makeSyntheticTransient(shape);
        Analysis r = measurementOf(points);
        r.FilenameDIS0 = filePath(name).toStdString();
        if (!r.WriteDIS0())
            qFatal("cannot write %s", qPrintable(name));
        return filePath(name);
    }

private slots:
    void init() { createMainWindow(); }
    void cleanup() { destroyMainWindow(); }

    void fitIsOfferedOnceAMeasurementIsThere() {
        auto *tabs = control<QTabWidget>("PageControlMain");
        QCOMPARE(tabs->count(), 6);
        QCOMPARE(tabs->tabText(5), QString("Traps"));
        QVERIFY(!control("ButtonFit")->isEnabled());
        QVERIFY(!control("ButtonSaveFit")->isEnabled());
        QCOMPARE(control<QComboBox>("ComboBoxTrapCount")->currentText(), QString("Auto"));
        QCOMPARE(control<QComboBox>("ComboBoxLevel")->currentText(), QString("0.95"));
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(control("ButtonFit")->isEnabled());
        QVERIFY(!control("ButtonSaveFit")->isEnabled());
    }

    // The example holds 1E12 cm^-2 at 1 s^-1 and 2E12 cm^-2 at 0.01 s^-1.
    void fitFindsTheTwoTrapsOfTheExample() {
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(fit());
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        QCOMPARE(table()->rowCount(), 2);
        const double truth[2][2] = {{1.0, 1e12}, {0.01, 2e12}};  // fastest first
        for (int row = 0; row < 2; ++row) {
            QVERIFY(std::fabs(cell(table(), row, 0) / truth[row][0] - 1.0) < 0.03);
            QVERIFY(std::fabs(cell(table(), row, 3) / truth[row][1] - 1.0) < 0.05);
            QVERIFY(cell(table(), row, 1) < cell(table(), row, 0) && cell(table(), row, 0) < cell(table(), row, 2));
            QCOMPARE(table()->item(row, 10)->text(), QString("—"));  // no KEST peak evaluated yet
            QCOMPARE(table()->item(row, 12)->text(), QString("no KEST peak of the current curve"));
            QCOMPARE(table()->item(row, 6)->text(), QString("0"));  // discrete: no width
            // The bounds differ from the value in print.
            QVERIFY(table()->item(row, 1)->text() != table()->item(row, 0)->text());
            QVERIFY(table()->item(row, 2)->text() != table()->item(row, 0)->text());
        }
        // Units in every header of a dimensioned quantity.
        for (const int column : {0, 1, 2, 10})
            QVERIFY(table()->horizontalHeaderItem(column)->text().endsWith("[s^-1]"));
        for (const int column : {3, 4, 5, 11})
            QVERIFY(table()->horizontalHeaderItem(column)->text().endsWith("[cm^-2]"));
        // The table keeps room for both traps whatever the window's size.
        QVERIFY(table()->minimumHeight() >=
                table()->horizontalHeader()->sizeHint().height() + 2 * table()->verticalHeader()->defaultSectionSize());
        // The models compared, the chosen one marked; a click on another draws its components.
        auto *models = control<QTableWidget>("TableModels");
        QVERIFY(models->rowCount() >= 4);
        int chosen = -1;
        for (int row = 0; row < models->rowCount(); ++row)
            if (models->item(row, 7)->text() == "chosen")
                chosen = row;
        QVERIFY(chosen >= 0);
        QCOMPARE(models->item(chosen, 0)->text(), QString("2 discrete traps over a leakage"));
        QVERIFY(text("LabelFitSummary").contains("Model: 2 discrete traps over a leakage"));
        const int one = chosen == 0 ? 1 : 0;
        emit models->cellClicked(one, 0);
        QVERIFY(series("ChartFit", "SeriesFitTrap1").count() > 0);
        emit models->cellClicked(chosen, 0);
        QVERIFY(text("LabelFitSummary").contains("Leakage current"));
        QCOMPARE(series("ChartFit", "SeriesFitMeasured").count(), record.NumberOfData);
        QCOMPARE(series("ChartFit", "SeriesFitModel").count(), 400);
        // Each trap is drawn until it falls well below the currents measured: the fast one
        // for a part of the record, the slow one for nearly all of it.
        const int fast = series("ChartFit", "SeriesFitTrap1").count(), slow = series("ChartFit", "SeriesFitTrap2").count();
        QVERIFY(fast > 100 && fast < slow && slow > 350);
        QCOMPARE(series("ChartFit", "SeriesFitTrap3").count(), 0);
        QCOMPARE(series("ChartResiduals", "SeriesResiduals").count(), record.NumberOfData);
        QVERIFY(series("ChartSpectrum", "SeriesSpectrum").count() > 20);
        QCOMPARE(series("ChartSpectrum", "SeriesFittedTraps").count(), 2);
        // The traps in the spectrum's units: each near the top of the peak that found it,
        // not 5 to 10 times off it.
        QCOMPARE(control<Chart>("ChartSpectrum")->leftTitle(), QString("density per decade [cm^-2]"));
        QCOMPARE(series("ChartSpectrum", "SeriesSpectrumBeyond").count(), 0);
        const auto spectrumData = series("ChartSpectrum", "SeriesSpectrum").graph()->data();
        const auto trapData = series("ChartSpectrum", "SeriesFittedTraps").graph()->data();
        for (auto trap = trapData->constBegin(); trap != trapData->constEnd(); ++trap) {
            double top = 0.0;
            for (auto row = spectrumData->constBegin(); row != spectrumData->constEnd(); ++row)
                if (std::fabs(std::log10(row->key / trap->key)) < 0.3)
                    top = std::max(top, row->value);
            QVERIFY2(trap->value > top / 2.0 && trap->value < top * 2.0,
                     qPrintable(QString("trap at %1: %2 against a peak of %3").arg(trap->key).arg(trap->value).arg(top)));
        }
        QVERIFY(record.TrapFit.has_value());

        // Saved beside the measurement.
        QVERIFY(control("ButtonSaveFit")->isEnabled());
        answers->saveAnswers = {filePath("two-trap.Fit")};
        click("ButtonSaveFit");
        QCOMPARE(answers->saveRequests.back().filter, QString("*.Fit"));
        QFile saved(filePath("two-trap.Fit"));
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QVERIFY(saved.readLine().startsWith("% Result of Trap Fit"));
    }

    // One measurement gives one fit wherever it is fitted: the window's, with KEST peaks
    // evaluated beside it, is the batch tool's to the byte.
    void aFitInTheWindowIsTheBatchToolsFit() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        click("ButtonAnalysis12");
        QVERIFY(fit());
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        const QString path = filePath("same.Fit");
        answers->saveAnswers = {path};
        click("ButtonSaveFit");
        QFile saved(path);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        const QByteArray fromWindow = saved.readAll();
        saved.close();
        QVERIFY(QFile::remove(path));

        QProcess batch;
        batch.start(KEST_BATCH, {"fit", kExample, "-o", path});
        QVERIFY(batch.waitForFinished(kFitWait_ms));
        QCOMPARE(batch.exitCode(), 0);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), fromWindow);
    }

    // The KEST peaks evaluated on the signal tab stand beside the fitted trap they match.
    void fittedTrapsStandBesideTheirKestPeaks() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");  // the larger peak: the slow trap
        QVERIFY(answers->errors.isEmpty());
        control<QComboBox>("ComboBoxTrapCount")->setCurrentText("2");
        QVERIFY(fit());
        QCOMPARE(table()->rowCount(), 2);
        QCOMPARE(table()->item(0, 12)->text(), QString("no peak near"));
        QCOMPARE(table()->item(1, 12)->text(), QString("Analysis1 Peak1"));
        QCOMPARE(cell(table(), 1, 10), text("LabelEmissionRate11").toDouble());
    }

    void oneTrapWhenAskedForOne() {
        QVERIFY(window->OpenDIS0(kExample));
        control<QComboBox>("ComboBoxTrapCount")->setCurrentText("1");
        QVERIFY(fit());
        QCOMPARE(table()->rowCount(), 1);
    }

    // The fit takes the sample information from the fields, as "Save interpolation" does: the
    // electrode area typed there gives the densities.
    void fitTakesTheAreaFromItsField() {
        QVERIFY(window->OpenDIS0(kExample));
        setText("EditArea", "");
        click("ButtonFit");
        QCOMPARE(answers->errors, QStringList{"Input Junction Area!"});
        QCOMPARE(table()->rowCount(), 0);

        setText("EditArea", "2");
        QVERIFY(fit());
        QCOMPARE(record.Area, 2.0);
        QCOMPARE(table()->rowCount(), 2);
        QVERIFY(std::fabs(cell(table(), 1, 3) / 1e12 - 1.0) < 0.05);  // 2E12 cm^-2 on 1 mm^2 is 1E12 on 2
    }

    // An import not saved yet has no *.DIS0 name: the fit is proposed after the raw file.
    void saveProposesTheRawFileNameBeforeAnyDis0() {
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(fit());
        record.FilenameDIS0.clear();
        record.FilenameOriginal = "/lab/raw/run7.txt";
        click("ButtonSaveFit");
        QCOMPARE(answers->saveRequests.back().proposal, QString("/lab/raw/run7.Fit"));
    }

    // A fit describes the points of its range with their weights: another range drops it.
    void changingTheAnalysedRangeDropsTheFit() {
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(fit());
        QVERIFY(control("ButtonSaveFit")->isEnabled());
        click("ButtonIncreaseShortTime");
        QVERIFY(!record.TrapFit.has_value());
        QCOMPARE(table()->rowCount(), 0);
        QVERIFY(!control("ButtonSaveFit")->isEnabled());
        QVERIFY(control("ButtonFit")->isEnabled());
    }

    // Cancel keeps what the tab showed; a new measurement clears it.
    void cancelKeepsAndANewMeasurementClears() {
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(fit());
        const QString first = table()->item(0, 0)->text();
        QSignalSpy finished(window->findChild<QObject *>("TabSheetTraps"), SIGNAL(fitFinished()));
        click("ButtonFit");
        auto *progress = window->findChild<QProgressDialog *>("ProgressDialogFit");
        QVERIFY(progress && progress->isVisible());
        QCOMPARE(progress->windowModality(), Qt::WindowModal);
        QVERIFY(!control("ButtonFit")->isEnabled());
        QTest::mouseClick(progress->findChild<QPushButton *>(), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait(kFitWait_ms));
        QVERIFY(control("ButtonFit")->isEnabled());
        QCOMPARE(table()->item(0, 0)->text(), first);

        answers->saveFirstAnswers = {SaveChoice::Discard};  // the fit is not saved
        QVERIFY(window->OpenDIS0(writeOneTrap("other.DIS0", 0.5)));
        QCOMPARE(table()->rowCount(), 0);
        QCOMPARE(series("ChartFit", "SeriesFitModel").count(), 0);
        QVERIFY(text("LabelFitSummary").isEmpty());
        QVERIFY(!control("ButtonSaveFit")->isEnabled());
        QVERIFY(!record.TrapFit.has_value());
    }

    // A peak whose trap has not finished by the end of the record says so beside its result.
    void signalTabWarnsOfAnUnfinishedTrap_data() {
        QTest::addColumn<double>("rate");
        QTest::addColumn<bool>("warned");
        QTest::newRow("e_t t_end = 2") << 0.002 << true;
        QTest::newRow("e_t t_end = 100") << 0.1 << false;
    }
    void signalTabWarnsOfAnUnfinishedTrap() {
        QFETCH(double, rate);
        QFETCH(bool, warned);
        QVERIFY(window->OpenDIS0(writeOneTrap("one.DIS0", rate)));
        click("ButtonSmoothing");
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        click("ButtonAnalysis11");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        QCOMPARE(text("LabelWarning11").contains("Not finished by the end of the record"), warned);
        QVERIFY(text("LabelWarning12").isEmpty());
    }
};

QTEST_MAIN(TrapsTabTest)
#include "traps_tab_test.moc"
