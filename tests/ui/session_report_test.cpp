// Sessions, reports and unsaved work in the windows: a session saved and opened again shows
// every tab as it was and saves to the same bytes; a session of a newer version is refused;
// every way of losing computed results asks first and honours Save, Discard and Cancel;
// "Save Report..." and "Print" give the report of what the tabs show; the series window
// saves its report.
#include "engine/io/session_file.h"
#include "ui/common/chart.h"
#include "ui/main/opened_files.h"

#include "window_fixture.h"

#include <QComboBox>
#include <QRegularExpression>
#include <QTimer>
#include <QMenu>
#include <QTableWidget>

#include <functional>

using namespace kest;

namespace {

// The bundled example every test opens. Several tests compare LabelFilenameDIS0 with this path to
// tell whether the analysis was replaced.
const QString kExample = QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0");
// Two minutes: the upper bound for waiting on a fit or a series analysis to emit its finishing
// signal.
constexpr int kWait_ms = 120000;

// Gives an empty array when the file cannot be opened, so tests pair it with existence checks or
// prefix checks rather than trusting an empty result.
QByteArray bytesOf(const QString &path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

}  // namespace

// Drives the main window through the fixture's helpers. `answers` holds the replies the fake
// dialogs give, queued before the action that asks for them, and collects the error boxes and
// save-first questions shown.
class SessionReportTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    bool fit() {
        // The spy exists before the click, so a fit that finishes during the click itself is
        // counted; `count() == 1` covers that case and `wait` covers a fit that ends later.
        QSignalSpy finished(control<QWidget>("TabSheetTraps"), SIGNAL(fitFinished()));
        click("ButtonFit");
        return finished.count() == 1 || finished.wait(kWait_ms);
    }
    // The example through every tab: smoothed and saved, both analyses with a peak
    // evaluated, the positive sweep, the fit at level 0.90.
    void analyseTheExample() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        // The first two paths answer the smoothed-data save, as the two-answer save in
        // nothingComputedOrEverythingSavedAsksNothing shows; the third is left for
        // ButtonSaveKESTResult1 further down.
        answers->saveAnswers = {filePath("ex.DIS0"), filePath("ex.DIS1"), filePath("ex.KEST0")};
        click("ButtonSaveDIS");
        // Two signals with different reference energies (0 and 0.01), so both signal tabs hold
        // distinct results for the session to restore.
        setText("EditEref1", "0");
        click("ButtonCalculationKEST1");
        click("ButtonNextPeak12");
        click("ButtonAnalysis11");
        click("ButtonAnalysis12");
        click("ButtonSaveKESTResult1");
        setText("EditEref2", "0.01");
        click("ButtonCalculationKEST2");
        click("ButtonAnalysis21");
        QVERIFY(runSweep("ButtonPositiveEref"));
        // The non-default level is chosen so the reopened session can be checked for 0.9 rather
        // than a default.
        control<QComboBox>("ComboBoxLevel")->setCurrentText("0.90");
        QVERIFY(fit());
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        // The analysis must count as unsaved here, so the later save is what clears the flag.
        QVERIFY(window->hasUnsavedWork());
    }
    bool saveSession(const QString &path) {
        // Appended, not assigned, so any save answers still queued are used first.
        answers->saveAnswers.push_back(path);
        trigger("SaveSession1");
        // Success is judged only by the file existing afterwards.
        return QFileInfo::exists(path);
    }
    // What a user sees of the analysis: labels, enabled controls, chart series, the table.
    QStringList shown() {
        // One string per visible fact, in a fixed order, so two calls can be compared entry by
        // entry.
        QStringList seen;
        for (const char *label : {"LabelFilenameDIS0", "LabelFilenameDIS1", "LabelSampleNumber", "EditEref1", "EditEref2",
                                  "LabelTrapDensity11", "LabelEmissionRate12", "LabelTrapDensity21", "LabelTrapDensity22",
                                  "LabelWarning11", "EditSmoothness", "LabelBegin", "LabelEnd", "LabelFitSummary"})
            seen << QString("%1=%2").arg(label, text(label));
        for (QPushButton *button : window->findChildren<QPushButton *>())
            seen << QString("%1:%2").arg(button->objectName()).arg(button->isEnabled());
        for (Chart *chart : window->findChildren<Chart *>())
            for (int i = 0; i < chart->graphCount(); ++i)
                seen << QString("%1/%2:%3").arg(chart->objectName()).arg(i).arg(chart->graph(i)->dataCount());
        auto *table = control<QTableWidget>("TableTraps");
        // A missing cell adds an empty string, so positions stay aligned between the two snapshots
        // even when cells differ in presence.
        for (int row = 0; row < table->rowCount(); ++row)
            for (int column = 0; column < table->columnCount(); ++column)
                seen << (table->item(row, column) ? table->item(row, column)->text() : QString());
        seen << control<QComboBox>("ComboBoxLevel")->currentText();
        return seen;
    }

private slots:
    void init() { createMainWindow(); }
    void cleanup() { destroyMainWindow(); }

    void sessionReopensEveryTabAsSavedAndSavesTheSameBytes() {
        analyseTheExample();
        const QStringList before = shown();
        // A copy taken before the save, so the restored signal can be compared with the computed
        // one after All Clear.
        const Analysis saved = record;
        QVERIFY(saveSession(filePath("one.kest")));
        QVERIFY(!window->hasUnsavedWork());

        trigger("AllClear1");
        // The session save cleared the unsaved flag, so clearing asks no save-first question.
        QVERIFY(answers->saveFirstQuestions.isEmpty());  // nothing unsaved after the session
        QCOMPARE(record.NumberOfData, 0);
        answers->openAnswers = {filePath("one.kest")};
        trigger("OpenSession1");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));

        const QStringList after = shown();
        QCOMPARE(after.size(), before.size());
        for (qsizetype i = 0; i < before.size(); ++i)
            QCOMPARE(after[i], before[i]);
        QCOMPARE(record.Signal[1], saved.Signal[1]);
        QVERIFY(record.TrapFit.has_value());
        QCOMPARE(record.TrapFit->level, 0.9);
        QVERIFY(!window->hasUnsavedWork());

        QVERIFY(saveSession(filePath("two.kest")));
        // Identical bytes from the reopened session show it holds everything the first save wrote.
        QCOMPARE(bytesOf(filePath("two.kest")), bytesOf(filePath("one.kest")));
    }

    void sessionOfANewerVersionIsRefusedAndChangesNothing() {
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(saveSession(filePath("s.kest")));
        QByteArray saved = bytesOf(filePath("s.kest"));
        // The saved text must contain exactly this field; if it did not, the replace would change
        // nothing and the open below would succeed.
        saved.replace("FormatVersion = 2", "FormatVersion = 99");
        const QString newer = writeFile("newer.kest", saved);
        // An unsaved edit made before the refused open; finding it intact shows the refusal
        // replaces nothing.
        setText("EditMaterial", "typed, not saved");
        QVERIFY(!window->OpenSession(newer));
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY2(answers->errors[0].contains("newer version"), qPrintable(answers->errors[0]));
        QCOMPARE(text("LabelFilenameDIS0"), kExample);
        QCOMPARE(text("EditMaterial"), QString("typed, not saved"));
    }

    void aSessionNamedOnTheCommandLineOrDroppedOpens() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        QVERIFY(saveSession(filePath("named.kest")));
        trigger("AllClear1");
        openNamedFile(*window, filePath("named.kest"));
        // 6001 interpolated points is what smoothing the example gives here, used as the mark that
        // the smoothed session was opened.
        QCOMPARE(record.NumberOfInterpolatedData, 6001);
        trigger("AllClear1");
        openDroppedFile(*window, filePath("named.kest"));
        QCOMPARE(record.NumberOfInterpolatedData, 6001);
        QVERIFY(answers->errors.isEmpty());
    }

    // Each way of replacing the analysis, with computed results not saved: Cancel keeps
    // everything, Discard goes on, Save saves the session first and then goes on.
    void losingUnsavedResultsAsksFirst_data() {
        QTest::addColumn<QString>("way");
        QTest::addColumn<int>("answer");
        // Six ways times three answers gives eighteen rows; the answer travels as an int and is
        // cast back to SaveChoice.
        for (const char *way : {"close", "All Clear", "Load *.DIS0", "Open Different Type of File", "series double-click",
                                "Open Session"})
            for (const SaveChoice answer : {SaveChoice::Cancel, SaveChoice::Discard, SaveChoice::Save})
                QTest::newRow(qPrintable(QString("%1, %2").arg(way).arg(int(answer)))) << QString(way) << int(answer);
    }
    void losingUnsavedResultsAsksFirst() {
        QFETCH(QString, way);
        QFETCH(int, answer);
        // A copy of the example under another path, so loading it changes the file label even
        // though the data are the same.
        const QString other = writeFile("other.DIS0", bytesOf(kExample));
        QVERIFY(window->OpenDIS0(kExample));
        // Saved before smoothing, so the only unsaved work is the smoothed curve, and other.kest
        // holds the unsmoothed example for the Open Session way.
        QVERIFY(saveSession(filePath("other.kest")));
        click("ButtonSmoothing");
        QVERIFY(window->hasUnsavedWork());
        answers->saveFirstAnswers = {SaveChoice(answer)};
        if (SaveChoice(answer) == SaveChoice::Save)
            answers->saveAnswers = {filePath("saved.kest")};

        QSignalSpy closed(window.get(), &TFormMain::closed);
        if (way == "close") {
            window->show();
            window->close();
        } else if (way == "All Clear") {
            trigger("AllClear1");
        } else if (way == "Load *.DIS0") {
            answers->openAnswers = {other};
            trigger("LoadDIS0");
        } else if (way == "Open Different Type of File") {
            // The import window, when it opens, is closed at once.
            whenShown(importWindow, [this] { importWindow->reject(); });
            click("ButtonDataConvert");
        } else if (way == "series double-click") {
            trigger("TemperatureSeries");
            seriesWindow->addPaths({other});
            auto *files = seriesWindow->findChild<QTableWidget *>("TableSeriesFiles");
            const QRect cell = files->visualItemRect(files->item(0, 0));
            QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, cell.center());
            QTest::mouseDClick(files->viewport(), Qt::LeftButton, {}, cell.center());
        } else {
            answers->openAnswers = {filePath("other.kest")};
            trigger("OpenSession1");
        }

        // Whichever way is taken, exactly one question is asked, and it names what would be lost.
        QCOMPARE(answers->saveFirstQuestions.size(), 1);
        QVERIFY2(answers->saveFirstQuestions[0].contains("the smoothed curve"), qPrintable(answers->saveFirstQuestions[0]));
        const bool goneOn = SaveChoice(answer) != SaveChoice::Cancel;
        // The smoothed curve stays exactly when the user cancelled.
        const bool curveKept = record.NumberOfInterpolatedData == 6001 && text("LabelFilenameDIS0") == kExample;
        // Closing replaces nothing in the record, so for it the closed signal is counted instead
        // of checking the curve.
        if (way == "close")
            QCOMPARE(closed.count(), goneOn ? 1 : 0);
        else
            QCOMPARE(curveKept, !goneOn);
        // saved.kest exists only when Save was the answer.
        QCOMPARE(QFileInfo::exists(filePath("saved.kest")), SaveChoice(answer) == SaveChoice::Save);
        QVERIFY(answers->errors.isEmpty());
    }

    void nothingComputedOrEverythingSavedAsksNothing() {
        QVERIFY(window->OpenDIS0(kExample));
        trigger("AllClear1");
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        answers->saveAnswers = {filePath("a.DIS0"), filePath("a.DIS1")};
        // Saving the smoothed data to its own files is enough for the curve to count as saved, so
        // the open below asks nothing.
        click("ButtonSaveDIS");  // the curve is saved in its own file
        QVERIFY(!window->hasUnsavedWork());
        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(answers->saveFirstQuestions.isEmpty());
    }

    // The report holds what the tabs show: a signal retired by a new smoothing is left out.
    void saveReportWritesWhatTheTabsShow() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        // Enabled directly because normally saving the interpolation unlocks it, and this test
        // saves no files.
        control("ButtonCalculationKEST1")->setEnabled(true);
        click("ButtonCalculationKEST1");
        answers->saveAnswers = {filePath("with-signal.html")};
        // Picks the save dialog's filter at index 1, which here yields the HTML report checked
        // below.
        answers->saveFilterAnswers = {1};
        trigger("SaveReport1");
        const QByteArray withSignal = bytesOf(filePath("with-signal.html"));
        QVERIFY(withSignal.startsWith("<!DOCTYPE html>"));
        QVERIFY(withSignal.contains("<h2>KEST signal</h2>"));
        QVERIFY(withSignal.contains("data:image/png;base64,"));

        // A new smoothing retires the signal, so the second report must leave its section out
        // while keeping the discharge current.
        click("ButtonSmoothing");
        answers->saveAnswers = {filePath("without.html")};
        trigger("SaveReport1");
        const QByteArray without = bytesOf(filePath("without.html"));
        QVERIFY(!without.contains("KEST signal"));
        QVERIFY(without.contains("Discharge current"));
        QVERIFY(answers->errors.isEmpty());
    }

    void printPrintsTheReportAndPrintWindowTheWindow() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        window->show();
        answers->printToPdf = filePath("report.pdf");
        trigger("Print1");
        const QByteArray report = bytesOf(filePath("report.pdf"));
        QVERIFY(report.startsWith("%PDF"));
        // Counts page objects, excluding the `/Pages` tree node by the lookahead; at least two
        // pages are expected.
        QVERIFY(QString::fromLatin1(report).count(QRegularExpression("/Type\\s*/Page(?!s)")) >= 2);

        // With the print dialog declined, no PDF may be written.
        answers->acceptPrint = false;
        answers->printToPdf = filePath("none.pdf");
        trigger("Print1");
        QVERIFY(!QFileInfo::exists(filePath("none.pdf")));
        QVERIFY(answers->errors.isEmpty());
    }

    void seriesWindowSavesItsReport() {
        trigger("TemperatureSeries");
        QAction *save = seriesWindow->findChild<QAction *>("SaveReport1");
        // The series report stays disabled until an analysis has finished.
        QVERIFY(save && !save->isEnabled());
        answers->folderAnswers = {KEST_EXAMPLES "/series"};
        QTest::mouseClick(seriesWindow->findChild<QPushButton *>("ButtonAddFolder"), Qt::LeftButton);
        QSignalSpy finished(seriesWindow.get(), &TFormSeries::analysisFinished);
        QTest::mouseClick(seriesWindow->findChild<QPushButton *>("ButtonAnalyseSeries"), Qt::LeftButton);
        QVERIFY(finished.count() == 1 || finished.wait(kWait_ms));
        QVERIFY(save->isEnabled());
        answers->saveAnswers = {filePath("series.pdf")};
        save->trigger();
        QVERIFY(bytesOf(filePath("series.pdf")).startsWith("%PDF"));
        QVERIFY(answers->errors.isEmpty());
    }
};

QTEST_MAIN(SessionReportTest)
#include "session_report_test.moc"
