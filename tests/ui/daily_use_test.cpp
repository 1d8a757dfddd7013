// The main window and the editor in daily use: the details a user meets every day, each
// checked the way the user meets it, through named controls, keys and scripted dialogs.
#include "engine/base/status.h"
#include "engine/base/version.h"
#include "ui/common/chart.h"
#include "ui/common/dialogs.h"
#include "ui/main/control_factory.h"

#include "chart_checks.h"
#include "window_fixture.h"

#include <QGroupBox>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QProcess>
#include <QProcessEnvironment>
#include <QScreen>
#include <QStyle>
#include <QStyleOptionFrame>
#include <QTabWidget>
#include <QWheelEvent>

using namespace kest;

namespace {

const QString kExample = QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0");

struct Expected {
    const char *chart;
    const char *word;
    QStringList labels;  // of the chart's series, in order
};
const Expected kCharts[] = {
    {"ChartDischarge", "discharge",
     {"measured current", "shortest time marker", "longest time marker", "reliability start marker",
      "reliability end marker", "interpolated curve"}},
    {"ChartKEST", "signal", {"KEST signal", "peak 1 marker", "peak 2 marker", "trap 1 curve", "trap 2 curve"}},
    {"ChartEmissionRateP", "emission rate positive", {"emission rate", "no peak: at an edge"}},
    {"ChartDensityP", "density positive", {"trap sheet density", "no peak: at an edge"}},
    {"ChartEmissionRateN", "emission rate negative", {"emission rate", "no peak: at an edge"}},
    {"ChartDensityN", "density negative", {"trap sheet density", "no peak: at an edge"}},
    {"ChartEmissionRate", "emission rate", {"emission rate", "no peak: at an edge"}},
    {"ChartDensity", "density", {"trap sheet density", "no peak: at an edge"}},
};

}  // namespace

class DailyUseTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    void showWindow(QWidget &shown) {
        shown.show();
        QVERIFY(QTest::qWaitForWindowExposed(&shown));
    }
    // The example loaded and smoothed, its first signal calculated and the positive and
    // negative sweeps run, as a user gets there.
    void analyseTheExample() {
        QVERIFY(window->OpenDIS0(kExample));
        click("ButtonSmoothing");
        control("ButtonCalculationKEST1")->setEnabled(true);  // saving the interpolation would do it
        click("ButtonCalculationKEST1");
        control("ButtonPositiveEref")->setEnabled(true);
        QVERIFY(runSweep("ButtonPositiveEref"));
        QVERIFY(runSweep("ButtonNegativeEref"));
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
    }
    // Every chart of the tab shown: labels apart and distinct on both axes.
    void checkChartsOfTheShownTab(const QString &when) {
        for (Chart *chart : window->findChildren<Chart *>()) {
            if (!chart->isVisible())
                continue;
            chart->refreshNow();
            for (QCPAxis *axis : {chart->xAxis, chart->yAxis}) {
                const QString where = QString("%1, %2, %3 axis: %4")
                                          .arg(when, chart->objectName(), axis == chart->xAxis ? "bottom" : "left",
                                               shownTickLabels(axis).join(' '));
                QVERIFY2(meetingLabels(axis).isEmpty(), qPrintable(where));
                QVERIFY2(repeatedLabel(axis).isEmpty(), qPrintable(where));
                QVERIFY2(axis != chart->xAxis || shownTickLabels(axis).size() >= 2, qPrintable(where));
            }
        }
    }

private slots:
    void init() { createMainWindow(); }
    void cleanup() { destroyMainWindow(); }

    // At 700 x 500 pixels no two tick labels of any chart run into each other or read
    // alike, also on the narrow range of the example's negative e_ref rates and zoomed in.
    void chartsStayReadableInASmallWindow() {
        window->resize(700, 500);
        showWindow(*window);
        QCOMPARE(window->size(), QSize(700, 500));
        analyseTheExample();
        auto *tabs = control<QTabWidget>("PageControlMain");
        for (int tab = 0; tab < tabs->count(); ++tab) {
            tabs->setCurrentIndex(tab);
            QCoreApplication::processEvents();
            checkChartsOfTheShownTab(tabs->tabText(tab));
        }

        tabs->setCurrentIndex(3);
        Chart *rates = control<Chart>("ChartEmissionRateN");
        QVERIFY(rates->isVisible());
        const QPoint at = rates->axisRect()->rect().center();
        for (int step = 1; step <= 12; ++step) {
            QWheelEvent wheel(at, rates->mapToGlobal(at), QPoint(), QPoint(0, 120), Qt::NoButton, Qt::NoModifier,
                              Qt::NoScrollPhase, false);
            QCoreApplication::sendEvent(rates, &wheel);
            checkChartsOfTheShownTab(QString("negative e_ref zoomed in %1 steps").arg(step));
        }
    }

    // Series keep their object names and say what they show; the read-out has 6
    // significant digits, however small the value.
    void chartsNameWhatTheyShow() {
        for (const Expected &expected : kCharts) {
            Chart *chart = control<Chart>(expected.chart);
            QCOMPARE(chart->seriesCount(), expected.labels.size());
            for (int i = 0; i < chart->seriesCount(); ++i)
                QCOMPARE(ChartSeries(chart, chart->graph(i)).label(), expected.labels[i]);
        }
        loadDis0(20, 0, 19);
        Chart *discharge = control<Chart>("ChartDischarge");
        QCOMPARE(discharge->readout({series("ChartDischarge", "Series1").graph(), 1.08e-7, 0.000123456789}),
                 QString("measured current\nDischarge Time [s]: 1.08e-07\nDischarge Current [pA]: 0.000123457"));
        QVERIFY(discharge->dataAsText().startsWith("measured current: Discharge Time [s]\tmeasured current: Discharge Current [pA]\n"));
    }

    // "Save image…" proposes the measurement's name and the chart's word; without a
    // measurement the word alone.
    void imageNamesFollowTheMeasurement() {
        for (const Expected &expected : kCharts)
            QCOMPARE(control<Chart>(expected.chart)->proposedImageName(), QString(expected.word) + ".png");

        QVERIFY(window->OpenDIS0(kExample));
        for (const Expected &expected : kCharts)
            QCOMPARE(control<Chart>(expected.chart)->proposedImageName(), "two-trap " + QString(expected.word) + ".png");
        control<Chart>("ChartKEST")->contextMenu()->findChild<QAction *>("SaveImage")->trigger();
        QCOMPARE(answers->saveRequests.back().proposal, QString("two-trap signal.png"));

        // Saved under another name, the measurement goes by that name.
        click("ButtonSmoothing");
        answers->saveAnswers = {filePath("renamed.DIS0"), filePath("renamed.DIS1")};
        click("ButtonSaveDIS");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        QCOMPARE(control<Chart>("ChartDischarge")->proposedImageName(), QString("renamed discharge.png"));

        trigger("AllClear1");
        QCOMPARE(control<Chart>("ChartDischarge")->proposedImageName(), QString("discharge.png"));
    }

    // A stepped e_ref shows whole, from its first character.
    void erefFieldsShowTheWholeSteppedValue() {
        showWindow(*window);
        control<QTabWidget>("PageControlMain")->setCurrentIndex(1);
        for (const char *button : {"ButtonErefLow1", "ButtonErefHigh2"})
            control(button)->setEnabled(true);
        record.Eref[1] = 5.0;
        const std::pair<const char *, const char *> steps[] = {{"ButtonErefLow1", "EditEref1"}, {"ButtonErefHigh2", "EditEref2"}};
        for (const auto &[button, field] : steps) {
            click(button);
            click(button);
        }
        QCOMPARE(text("EditEref1"), QString("-0.000125892541179417"));
        QCOMPARE(text("EditEref2"), QString("0.99"));
        record.Eref[1] = 5.0;
        control("ButtonErefLow2")->setEnabled(true);
        click("ButtonErefLow2");
        QCOMPARE(text("EditEref2"), QString("3.97164117362141"));

        for (const char *name : {"EditEref1", "EditEref2"}) {
            auto *edit = control<QLineEdit>(name);
            QCOMPARE(edit->cursorPosition(), 0);
            QStyleOptionFrame option;
            option.initFrom(edit);
            const QRect inside = edit->style()->subElementRect(QStyle::SE_LineEditContents, &option, edit);
            QVERIFY2(inside.width() - 4 >= edit->fontMetrics().horizontalAdvance("-0.000125892541179417"), name);
        }
    }

    // The sample fields share the width of their group; the range and reliability times
    // stand beside their unit.
    void sampleFieldsAndTimesUseTheirRoom() {
        showWindow(*window);
        QVERIFY(window->OpenDIS0(kExample));
        const char *fields[] = {"EditDateOfMeasurement", "EditNameOfMeasurement", "EditDateOfAnalysis",
                                "EditNameOfAnalysis",    "EditMaterial",          "EditSampleNumber",
                                "EditArea",              "EditSampleThickness",   "EditTemperature",
                                "EditChargeVoltage",     "EditChargeTime",        "EditDischargeVoltage"};
        for (const char *field : fields)
            QVERIFY2(control<QLineEdit>(field)->width() > kShortEditWidth,
                     qPrintable(QString("%1: %2").arg(field).arg(control<QLineEdit>(field)->width())));
        // The third field of a row ends where the units of the other rows end.
        auto *group = control<QGroupBox>("GroupBoxSample");
        const QRect groupInside = group->contentsRect();
        QVERIFY(control<QLabel>("LabelUnitTemperature")->geometry().right() > groupInside.right() - 20);
        QVERIFY(control<QLineEdit>("EditComment")->geometry().right() > groupInside.right() - 20);

        const std::pair<const char *, const char *> times[] = {
            {"LabelBegin", "LabelUnitBegin"}, {"LabelEnd", "LabelUnitEnd"}, {"LabelR1", "LabelUnitR1"}, {"LabelR2", "LabelUnitR2"}};
        QCOMPARE(text("LabelBegin"), QString("0.001"));
        for (const auto &[value, unit] : times) {
            QLabel *valueLabel = control<QLabel>(value);
            QLabel *unitLabel = control<QLabel>(unit);
            QCOMPARE(unitLabel->text(), QString("s"));
            QVERIFY(unitLabel->isVisible());
            QCOMPARE(unitLabel->geometry().center().y(), valueLabel->geometry().center().y());
            // Right beside the value, whatever its length.
            const int textRight = valueLabel->geometry().right() - valueLabel->contentsMargins().right();
            QVERIFY2(unitLabel->geometry().left() - textRight <= 8, value);
            QVERIFY2(unitLabel->geometry().left() > textRight, value);
        }
    }

    // Every menu and menu item has a mnemonic, unique in its menu, and the usual items have
    // the platform's standard keys; the keys work.
    void menusHaveMnemonicsAndKeys() {
        struct Key {
            QAction *action;
            QKeySequence::StandardKey key;
        };
        const Key keys[] = {
            {action("LoadDIS0"), QKeySequence::Open},
            {action("SaveSession1"), QKeySequence::Save},
            {action("Print1"), QKeySequence::Print},
            {action("Exit1"), QKeySequence::Quit},
            {editor->findChild<QAction *>("OpenEditor"), QKeySequence::Open},
            {editor->findChild<QAction *>("SaveEditor"), QKeySequence::Save},
            {editor->findChild<QAction *>("SaveAsEditor"), QKeySequence::SaveAs},
            {editor->findChild<QAction *>("PrintEditor"), QKeySequence::Print},
        };
        // Quit and Save As have keys on a Linux desktop, but not on every platform; Save As
        // has Ctrl+Shift+S, which the manual gives, everywhere.
        for (const Key &k : keys) {
            QVERIFY2(!QKeySequence::keyBindings(k.key).isEmpty() || k.key == QKeySequence::Quit || k.key == QKeySequence::SaveAs,
                     qPrintable(k.action->objectName()));
            QList<QKeySequence> expected = QKeySequence::keyBindings(k.key);
            if (k.key == QKeySequence::SaveAs && !expected.contains(QKeySequence(QStringLiteral("Ctrl+Shift+S"))))
                expected << QKeySequence(QStringLiteral("Ctrl+Shift+S"));
            QCOMPARE(k.action->shortcuts(), expected);
        }

        for (QMenuBar *bar : {window->menuBar(), editor->menuBar()}) {
            QSet<QKeySequence> titles;
            for (QAction *menu : bar->actions()) {
                const QKeySequence title = QKeySequence::mnemonic(menu->text());
                QVERIFY2(!title.isEmpty() && !titles.contains(title), qPrintable(menu->text()));
                titles << title;
                QSet<QKeySequence> items;
                for (QAction *item : menu->menu()->actions()) {
                    if (item->isSeparator())
                        continue;
                    const QKeySequence mnemonic = QKeySequence::mnemonic(item->text());
                    QVERIFY2(!mnemonic.isEmpty() && !items.contains(mnemonic), qPrintable(item->text()));
                    items << mnemonic;
                }
            }
        }

        showWindow(*window);
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keySequence(window.get(), QKeySequence(QKeySequence::Open));
        QCOMPARE(answers->openRequests.size(), std::size_t(1));
        QCOMPARE(answers->openRequests[0].filterIndex, 0);

        const QString file = writeFile("notes.txt", "first\r\n");
        QVERIFY(editor->openAndShow(file));
        editor->activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(editor.get()));
        QTest::keyClicks(editor->RichEditEditor, "new ");
        QTest::keySequence(editor.get(), QKeySequence(QKeySequence::Save));
        QFile saved(file);
        QVERIFY(saved.open(QIODevice::ReadOnly));
        QCOMPARE(saved.readAll(), QByteArray("new first\r\n"));
    }

    // Return in an e_ref field or the smoothness field presses its button, and only while
    // the button is enabled.
    void returnInAFieldPressesItsButton() {
        loadDis0(80, 0, 79);
        ::setCurveWithPeak(record, 2e12, 1234);
        struct Case {
            const char *field, *button, *chart, *series;
        };
        const Case cases[] = {
            {"EditSmoothness", "ButtonSmoothing", "ChartDischarge", "Series6"},
            {"EditEref1", "ButtonCalculationKEST1", "ChartKEST", "Series9"},
            {"EditEref2", "ButtonCalculationKEST2", "ChartKEST", "Series9"},
        };
        for (const Case &c : cases) {
            ChartSeries drawn = series(c.chart, c.series);
            drawn.clear();
            control(c.button)->setEnabled(false);
            QTest::keyClick(control<QLineEdit>(c.field), Qt::Key_Return);
            QVERIFY2(drawn.count() == 0, c.field);
            control(c.button)->setEnabled(true);
            QTest::keyClick(control<QLineEdit>(c.field), Qt::Key_Return);
            QVERIFY2(drawn.count() > 0, c.field);
            QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
            if (QString(c.field) == "EditSmoothness")
                ::setCurveWithPeak(record, 2e12, 1234);  // the smoothing replaced the curve
        }
    }

    // A name typed without an extension of the chosen filter gets its first one; a name
    // with one of them or of the program's own file types, or a filter that takes any
    // name, stays.
    void savedNamesGetTheChosenExtension() {
        const QString editorFilter = kEditorSaveFilter;
        struct Case {
            const char *path;
            QString filter;
            int filterIndex;
            const char *expected;
        };
        const Case cases[] = {
            {"/d/gui", "*.DIS0", 0, "/d/gui.DIS0"},
            {"/d/gui.DIS0", "*.DIS0", 0, "/d/gui.DIS0"},
            {"/d/gui.dis0", "*.DIS0", 0, "/d/gui.dis0"},
            {"/d/run.2", "*.DIS0", 0, "/d/run.2.DIS0"},
            // A name already of one of the program's file types keeps it.
            {"/d/notes.txt", "*.DIS1", 0, "/d/notes.txt"},
            {"/d/two-trap.Fit", editorFilter, 0, "/d/two-trap.Fit"},
            {"/d/series.csv", editorFilter, 0, "/d/series.csv"},
            {"/d.v2/run", "*.KEST0", 0, "/d.v2/run.KEST0"},
            {"/d/chart", Chart::kImageFilter, 0, "/d/chart.png"},
            {"/d/chart", Chart::kImageFilter, 1, "/d/chart.png"},
            {"/d/chart", Chart::kImageFilter, 2, "/d/chart.pdf"},
            {"/d/chart.PNG", Chart::kImageFilter, 2, "/d/chart.PNG"},
            {"/d/data", editorFilter, 0, "/d/data.DIS0"},
            {"/d/data.ErefN", editorFilter, 0, "/d/data.ErefN"},
            {"/d/data.KEST1", editorFilter, 0, "/d/data.KEST1"},
            {"/d/data", editorFilter, 1, "/d/data"},
            {"/d/data", "All|*", 0, "/d/data"},
            {"/d/data", "*.DIS0", 3, "/d/data"},
            {"/d/", "*.DIS0", 0, "/d/"},
        };
        for (const Case &c : cases)
            QVERIFY2(withChosenExtension(c.path, c.filter, c.filterIndex) == c.expected,
                     qPrintable(QString("%1 with entry %2 of %3 gave %4")
                                    .arg(c.path)
                                    .arg(c.filterIndex)
                                    .arg(c.filter, withChosenExtension(c.path, c.filter, c.filterIndex))));
    }

    // Failures read as sentences after the file: the engine's lower-case fragments get a
    // capital and a full stop; a message that starts with a quoted value keeps its start.
    void failuresReadAsSentences() {
        const std::pair<const char *, const char *> messages[] = {
            {"cannot open the file: No such file or directory", "Cannot open the file: No such file or directory."},
            {"line 12: 'abc' is not a valid floating point value", "Line 12: 'abc' is not a valid floating point value."},
            {"'abc' is not a valid floating point value", "'abc' is not a valid floating point value."},
            {"Floating point division by zero", "Floating point division by zero."},
            {"e_ref must be below 1", "e_ref must be below 1."},
            {"choose the column of time (1 to 9)", "Choose the column of time (1 to 9)."},
            {"is a directory, not a file  ", "Is a directory, not a file."},
            {"Input Charge Time!", "Input Charge Time!"},
            {"Really?", "Really?"},
            {"Done.", "Done."},
            {"", ""},
        };
        for (const auto &[message, sentence] : messages)
            QCOMPARE(asSentence(message), QString(sentence));
        QCOMPARE(failureText(Status::failure("the file ends inside its header", "/d/a\nb.DIS0")),
                 QString("/d/a\\nb.DIS0: The file ends inside its header."));
        QCOMPARE(failureText(Status::failure("no analysis")), QString("No analysis."));
        QCOMPARE(failureText("/d/x.DIS0", "cannot write the file"), QString("/d/x.DIS0: Cannot write the file."));

        answers->openAnswers.push_back(filePath("missing.DIS0"));
        trigger("LoadDIS0");
        QCOMPARE(answers->errors, QStringList{filePath("missing.DIS0") + ": Cannot open the file: No such file or directory."});
    }

    // However large a window was made and wherever it was put, it opens whole inside the
    // screen's available area.
    void windowsOpenInsideTheScreen() {
        const QRect area = window->screen()->availableGeometry();
        editor->resize(area.width() + 200, 300);
        editor->move(area.right() - 100, area.bottom() - 100);
        help->resize(area.width() * 2, area.height() * 2);
        for (QWidget *shown : std::initializer_list<QWidget *>{window.get(), editor.get(), help.get()}) {
            showWindow(*shown);
            const QString where = QString("%1 at %2,%3 %4x%5 in %6x%7")
                                      .arg(shown->objectName())
                                      .arg(shown->frameGeometry().x())
                                      .arg(shown->frameGeometry().y())
                                      .arg(shown->frameGeometry().width())
                                      .arg(shown->frameGeometry().height())
                                      .arg(area.width())
                                      .arg(area.height());
            QVERIFY2(area.contains(shown->frameGeometry()), qPrintable(where));
        }
        // Only as much smaller as the screen asks.
        QCOMPARE(window->height(), std::min(730, area.height() - (window->frameGeometry().height() - window->height())));
        QCOMPARE(editor->height(), 300);

        // Moved off the screen by the user and shown again, it comes back.
        editor->hide();
        editor->move(area.left() - 400, area.top() - 400);
        showWindow(*editor);
        QVERIFY(area.contains(editor->frameGeometry()));
    }

#ifdef KEST_APP
    // The application answers --help and --version on standard output without a display,
    // and refuses an option it does not know with status 2.
    void commandLineAnswersWithoutADisplay() {
        QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
        for (const char *name : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM"})
            environment.remove(name);
        struct Case {
            QStringList arguments;
            int status;
            const char *out, *err;  // how standard output and error start
        };
        const std::string version = versionLine("kest") + "\n";
        const Case cases[] = {
            {{"--help"}, 0, "Usage: kest [FILE]\n", ""},
            {{"-h"}, 0, "Usage: kest [FILE]\n", ""},
            {{"--version"}, 0, version.c_str(), ""},
            {{"-platform", "offscreen", "--version"}, 0, version.c_str(), ""},
            {{"--verbose"}, 2, "", "kest: unknown option '--verbose'\nUsage: kest [FILE]\n"},
            {{"-x", "m.DIS0"}, 2, "", "kest: unknown option '-x'\n"},
            {{"--", "--help"}, 1, "", "kest: no display available"},
        };
        for (const Case &c : cases) {
            QProcess kest;
            kest.setProcessEnvironment(environment);
            kest.start(QStringLiteral(KEST_APP), c.arguments);
            QVERIFY(kest.waitForFinished(30000));
            const QString where = c.arguments.join(' ');
            QVERIFY2(kest.exitStatus() == QProcess::NormalExit, qPrintable(where));
            QVERIFY2(kest.exitCode() == c.status, qPrintable(where + ": " + QString::number(kest.exitCode())));
            const QByteArray out = kest.readAllStandardOutput(), err = kest.readAllStandardError();
            QVERIFY2(out.startsWith(c.out) && (*c.out || out.isEmpty()), qPrintable(where + ": " + out));
            QVERIFY2(err.startsWith(c.err) && (*c.err || err.isEmpty()), qPrintable(where + ": " + err));
        }
    }
#endif
};

QTEST_MAIN(DailyUseTest)
#include "daily_use_test.moc"
