// The main window driven as a user drives it: named controls, mouse clicks and scripted
// dialogs, on small measurements written into a temporary folder.
#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "ui/common/chart.h"
#include "ui/common/dialogs.h"
#include "ui/main/main_window.h"

#include "window_fixture.h"

#include <QAction>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalSpy>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <cmath>
#include <functional>
#include <memory>

using namespace kest;

namespace {

// Goes through the same formatGeneral the window uses, so expected label texts match digit for
// digit; fixtureTime(10), for instance, comes out as "0.011".
QString general(double value) { return QString::fromStdString(formatGeneral(value)); }

// Control groups of the enabling table, by name.
const QStringList kGroupD = {
    "ButtonRapidDecreaseShortTime", "ButtonDecreaseShortTime", "ButtonIncreaseShortTime", "ButtonRapidIncreaseShortTime",
    "ButtonRapidDecreaseLongTime", "ButtonDecreaseLongTime", "ButtonIncreaseLongTime", "ButtonRapidIncreaseLongTime",
    "ButtonDrawDIS", "ButtonRedrawDIS", "ButtonStartRapidDecreaseReliability", "ButtonStartDecreaseReliability",
    "ButtonStartIncreaseReliability", "ButtonStartRapidIncreaseReliability", "ButtonEndRapidDecreaseReliability",
    "ButtonEndDecreaseReliability", "ButtonEndIncreaseReliability", "ButtonEndRapidIncreaseReliability",
    "ButtonChangeReliability", "ButtonSmoothing", "ButtonSaveDIS"};
// Builds the eleven button names of analysis a: four peak steppers for each of its two peaks (the
// analysis digit, then the peak digit), its save-results button and its two Analysis buttons. For
// a = "1" that gives "ButtonPreviousPeak11" … "ButtonNextPeak12", "ButtonSaveKESTResult1",
// "ButtonAnalysis11" and "ButtonAnalysis12".
QStringList peakAndSaveButtons(const QString &a) {
    return {"ButtonPreviousPeak" + a + "1", "ButtonPeakLow" + a + "1", "ButtonPeakHigh" + a + "1", "ButtonNextPeak" + a + "1",
            "ButtonPreviousPeak" + a + "2", "ButtonPeakLow" + a + "2", "ButtonPeakHigh" + a + "2", "ButtonNextPeak" + a + "2",
            "ButtonSaveKESTResult" + a, "ButtonAnalysis" + a + "1", "ButtonAnalysis" + a + "2"};
}
// Groups C to L in table order. Groups A and B are the two load actions, which workflowState
// prepends, so the state string has twelve characters lined up with the `expected` strings of
// enablingTable. Reordering this list shifts every column of that table.
const QList<QStringList> kButtonGroups = {
    {"ButtonDataConvert"},                                              // C
    kGroupD,                                                            // D
    {"ButtonErefLow1", "ButtonErefHigh1", "ButtonCalculationKEST1"},    // E
    {"ButtonPositiveEref"},                                             // F
    peakAndSaveButtons("1"),                                            // G
    {"ButtonErefLow2", "ButtonErefHigh2", "ButtonCalculationKEST2"},    // H
    peakAndSaveButtons("2"),                                            // I
    {"ButtonSavePositiveEref", "ButtonNegativeEref"},                   // J
    {"ButtonSaveNegativeEref", "ButtonEref"},                           // K
    {"ButtonSaveEref"},                                                 // L
};

}  // namespace

// Each private slot is one test function. The fixture supplies `window`, `record`, `answers` (the
// scripted replies to and records of dialogs) and the helpers control, click, trigger, text,
// series and the file writers used below.
class MainWindowTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    // Gives tests a default of 2001 interpolated points, so loadDis1() can be called bare;
    // loadDis1ShowsTheCurve relies on that count.
    QString loadDis1(int m = 2001) { return MainWindowFixture::loadDis1(m); }
    // Runs an e_ref sweep through its button and waits until it has ended.
    void runSweep(const QString &name) {
        // A sweep that never ends would leave every later row of the enabling table wrong, so the
        // whole run is stopped with qFatal instead of only failing this check.
        if (!MainWindowFixture::runSweep(name))
            qFatal("the sweep of %s did not end", qPrintable(name));
    }
    // All charts of the window, ChartDischarge included; downstreamPoints filters that one out by
    // name.
    QList<Chart *> charts() { return window->findChildren<Chart *>(); }

    // The leading :: reaches the free function of the same name, which this member would otherwise
    // hide, and hands it the fixture's record.
    void setCurveWithPeak(double peak, int k) { ::setCurveWithPeak(record, peak, k); }
    // Every series of the signal chart and the six e_ref charts holds a point.
    void fillDownstreamPlots() {
        // The seven charts after the discharge chart. ChartDischarge is left out so the measured
        // points and markers keep their own state.
        for (const char *chart : {"ChartKEST", "ChartEmissionRateP", "ChartDensityP", "ChartEmissionRateN", "ChartDensityN",
                                  "ChartEmissionRate", "ChartDensity"}) {
            // Adds the point (1, 1) to every series of the chart, so that downstreamPoints is
            // above zero afterwards and a later count of 0 shows the window emptied it.
            Chart *c = control<Chart>(chart);
            // Iterates by index because ChartSeries is built from a chart and one of its graphs.
            for (int i = 0; i < c->seriesCount(); ++i)
                ChartSeries(c, c->graph(i)).add(1.0, 1.0);
        }
    }
    // Counts the points of every series on every chart except ChartDischarge. Tests either expect
    // 0 after an action, meaning it emptied the later plots, or compare with a count taken before,
    // meaning it left them alone.
    int downstreamPoints() {
        int points = 0;
        for (Chart *c : charts())
            if (c->objectName() != "ChartDischarge")
                for (int i = 0; i < c->seriesCount(); ++i)
                    points += c->graph(i)->dataCount();
        return points;
    }
    // "1" when every control of the group is enabled, "0" when none is, "m" when mixed.
    QChar groupState(const QStringList &names) {
        // Counts the enabled widgets: with three names and two of them enabled the result is 'm'.
        int enabled = 0;
        for (const QString &name : names)
            enabled += control<QWidget>(name)->isEnabled() ? 1 : 0;
        // The size test comes first, so an empty list would read as '1'; no group in kButtonGroups
        // is empty.
        return enabled == names.size() ? '1' : enabled == 0 ? '0' : 'm';
    }
    // States of the groups A to L of the enabling table.
    QString workflowState() {
        QString state;
        state += action("LoadDIS0")->isEnabled() ? '1' : '0';
        state += action("LoadDIS1")->isEnabled() ? '1' : '0';
        for (const QStringList &group : kButtonGroups)
            state += groupState(group);
        return state;
    }

private slots:
    // Qt Test calls init before and cleanup after every test function, so each one starts on a
    // fresh main window and a fresh record.
    void init() { createMainWindow(); }
    void cleanup() { destroyMainWindow(); }

    void startUpState() {
        // The default window title; any change to it fails here.
        QCOMPARE(window->windowTitle(), QString("Kestometry (KEST)"));
        // The window's start-up size in pixels.
        QCOMPARE(window->size(), QSize(946, 730));
        QCOMPARE(control<QTabWidget>("PageControlMain")->currentIndex(), 0);
        // Tab captions in tab order; the spelling "Curent" is what the first tab shows.
        const QStringList tabs = {"Discharge Curent", "KEST Signal", "Positive e_ref", "Negative e_ref", "e_ref", "Traps"};
        QCOMPARE(control<QTabWidget>("PageControlMain")->count(), tabs.size());
        for (int i = 0; i < tabs.size(); ++i)
            QCOMPARE(control<QTabWidget>("PageControlMain")->tabText(i), tabs[i]);
        // "Filename" lies above the tabs, not on one of them.
        QVERIFY(!control<QTabWidget>("PageControlMain")->isAncestorOf(control<QGroupBox>("GroupBoxFilename")));

        // At start-up only the import button is usable; every other push button inside the central
        // widget must be disabled.
        for (QPushButton *button : window->centralWidget()->findChildren<QPushButton *>())
            QVERIFY2(button->isEnabled() == (button->objectName() == "ButtonDataConvert"), qPrintable(button->objectName()));
        // Actions without an object name are skipped, since they are not addressable by name. Of
        // the named ones only Load *.DIS1 starts disabled, as there is no DIS0 yet.
        for (QAction *action : window->findChildren<QAction *>())
            if (!action->objectName().isEmpty())
                QVERIFY2(action->isEnabled() == (action->objectName() != "LoadDIS1"), qPrintable(action->objectName()));

        // The default entries, which loadShowsTheMeasurement and allClearAfterFullAnalysis also
        // expect to be restored.
        QCOMPARE(text("EditReliability"), QString("1"));
        QCOMPARE(text("EditSmoothness"), QString("0.001"));
        QCOMPARE(text("EditEref1"), QString("0"));
        QCOMPARE(text("EditEref2"), QString("0"));
        for (const char *label : {"LabelSampleNumber", "LabelFilenameOriginal", "LabelFilenameDIS0", "LabelFilenameDIS1"})
            QVERIFY(text(label).isEmpty());
        // The typing limit that longLoadedCommentIsKeptWhole exercises.
        QCOMPARE(control<QLineEdit>("EditComment")->maxLength(), 50);
        // record.Version is compared as a whole string, date included.
        QCOMPARE(record.Version, std::string("Version 1.00 (2007/1/23)"));
    }

    // Captions as the user reads them: a typo here is a visible fault.
    void controlsCarryTheirCaptions() {
        // One sample of each kind of stepper caption is enough: the steppers share their captions.
        const std::pair<const char *, const char *> buttons[] = {
            {"ButtonDataConvert", "Open Different Type of File"}, {"ButtonDrawDIS", "Draw"}, {"ButtonRedrawDIS", "Clear"},
            {"ButtonChangeReliability", "Change"}, {"ButtonSmoothing", "Calculation"}, {"ButtonSaveDIS", "Save interpolation"},
            {"ButtonRapidDecreaseShortTime", "<<"}, {"ButtonDecreaseShortTime", "<"}, {"ButtonIncreaseLongTime", ">"},
            {"ButtonEndRapidIncreaseReliability", ">>"}, {"ButtonErefLow1", "<<"}, {"ButtonErefHigh2", ">>"},
            {"ButtonCalculationKEST1", "Calculate KEST"}, {"ButtonCalculationKEST2", "Calculate KEST"},
            {"ButtonPreviousPeak12", "Previous peak"}, {"ButtonPeakLow22", "<<"}, {"ButtonPeakHigh11", ">>"},
            {"ButtonNextPeak11", "Next peak"}, {"ButtonNextPeak21", "次のピーク"}, {"ButtonNextPeak22", "Next peak"},
            {"ButtonAnalysis21", "Analysis"}, {"ButtonSaveKESTResult1", "Save results"}, {"ButtonSaveKESTResult2", "Save results"},
            {"ButtonPositiveEref", "Analysis"}, {"ButtonSavePositiveEref", "Save (*.ErefP)"}, {"ButtonNegativeEref", "Analusis"},
            {"ButtonSaveNegativeEref", "Save (*.ErefN)"}, {"ButtonEref", "Analysis"}, {"ButtonSaveEref", "Save(*.Eref)"}};
        // control(name) without a template argument is used for buttons throughout, and text() is
        // read from it directly.
        for (const auto &[name, caption] : buttons)
            QCOMPARE(control(name)->text(), QString(caption));
        // Group box titles are compared exactly, so the double space in the time-range title is
        // part of the check.
        const std::pair<const char *, const char *> groups[] = {
            {"GroupBoxFilename", "Filename"}, {"GroupBoxSample", "Information on Sample"},
            {"GroupBoxTimeRange", "Change of Time  Range for Analysis"}, {"GroupBoxReliability", "Change of Reliability"},
            {"GroupBoxSmoothing", "Smoothing"}, {"GroupBoxAnalysis1", "Analysis1"}, {"GroupBoxAnalysis2", "Analysis2"},
            {"GroupBoxPeak11", "Peak1"}, {"GroupBoxPeak22", "Peak2"}, {"GroupBoxPositiveEref", "Analysis for positive e_ref"},
            {"GroupBoxNegativeEref", "Analysis for negaitve e_ref"}, {"GroupBoxEref", "Analysis using e_ref"}};
        for (const auto &[name, title] : groups)
            QCOMPARE(control<QGroupBox>(name)->title(), QString(title));
        // Actions are looked up by object name through action(), and their text is then stripped
        // of the mnemonic marker.
        const std::pair<QAction *, const char *> actions[] = {
            {action("LoadDIS0"), "Load *.DIS0"}, {action("LoadDIS1"), "Load *.DIS1"},
            {action("DataConvert1"), "Open Different Type of File"}, {action("AllClear1"), "All Clear"},
            {action("OpenSession1"), "Open Session"}, {action("SaveSession1"), "Save Session"},
            {action("SaveReport1"), "Save Report..."}, {action("Print1"), "Print"}, {action("PrintWindow1"), "Print Window"},
            {action("Exit1"), "Exit"}, {action("Editor1"), "Editor"},
            {action("About1"), "Version Information"}, {action("HTMLHowToUse"), "How to use this application (Web)"}};
        // As read: without the '&' that marks the mnemonic.
        const auto shown = [](QString caption) { return caption.remove('&'); };
        // The comparison keeps every character except '&', so "E&xit" would still match "Exit".
        for (const auto &[action, caption] : actions)
            QCOMPARE(shown(action->text()), QString(caption));
        // Menu titles carry mnemonics as well, hence shown() here too.
        QCOMPARE(shown(control<QMenu>("File1")->title()), QString("File"));
        QCOMPARE(shown(control<QMenu>("View1")->title()), QString("View"));
        QCOMPARE(shown(control<QMenu>("Help1")->title()), QString("Help"));
        // Two labels that show the same caption are checked one by one, each against its own
        // string.
        QCOMPARE(control<QLabel>("LabelCaptionEmissionRate11")->text(), QString("Emssion rate"));
        QCOMPARE(control<QLabel>("LabelCaptionEmissionRate12")->text(), QString("Emission rate"));
    }

    void chartsHaveTheirAxesAndSeries() {
        // One row per chart: the axis titles, whether each axis is logarithmic, and the series
        // names in graph order.
        struct Row {
            const char *chart, *bottom;
            bool logBottom;
            const char *left;
            bool logLeft;
            QStringList series;
        };
        // The e_ref charts use names ending in "Edge" for their second series. Only the combined
        // tab puts e_ref on a linear bottom axis.
        const Row rows[] = {
            {"ChartDischarge", "Discharge Time [s]", true, "Discharge Current [pA]", true,
             {"Series1", "Series2", "Series3", "Series4", "Series5", "Series6"}},
            {"ChartKEST", "Discharge Time [s]", true, "KEST Signal [cm^-2]", false,
             {"Series9", "Series10", "Series11", "Series12", "Series13"}},
            {"ChartEmissionRateP", "e_ref [s^-1]", true, "Emission Rate [s^-1]", true, {"Series14", "Series14Edge"}},
            {"ChartDensityP", "e_ref [s^-1]", true, "Trap Sheet Density [cm^-2]", false, {"Series15", "Series15Edge"}},
            // Rates on the negative tab too: its axes show the magnitudes -e_ref and e_t in s^-1.
            {"ChartEmissionRateN", "-e_ref [s^-1]", true, "Emission Rate [s^-1]", true, {"Series7", "Series7Edge"}},
            {"ChartDensityN", "-e_ref [s^-1]", true, "Trap Sheet Density [cm^-2]", false, {"Series8", "Series8Edge"}},
            {"ChartEmissionRate", "e_ref [s^-1]", false, "Emission Rate [s^-1]", true, {"Series16", "Series16Edge"}},
            {"ChartDensity", "e_ref [s^-1]", false, "Trap Sheet Density [cm^-2]", false, {"Series17", "Series17Edge"}},
        };
        // Every row is checked the same way, title by title and flag by flag.
        for (const Row &row : rows) {
            Chart *chart = control<Chart>(row.chart);
            QCOMPARE(chart->bottomTitle(), QString(row.bottom));
            QCOMPARE(chart->leftTitle(), QString(row.left));
            QCOMPARE(chart->isBottomLogarithmic(), row.logBottom);
            QCOMPARE(chart->isLeftLogarithmic(), row.logLeft);
            // The series count is checked before the loop, so an extra or missing graph fails here
            // rather than as an index error.
            QCOMPARE(chart->seriesCount(), row.series.size());
            // Names are compared by index: the order of graphs on a chart is part of what is
            // checked.
            for (int i = 0; i < row.series.size(); ++i)
                QCOMPARE(chart->graph(i)->name(), row.series[i]);
        }
        // The end markers darker than yellow and lime, so that they stand out on white.
        const std::pair<const char *, QColor> colours[] = {
            {"Series1", Qt::red}, {"Series2", QColor(255, 0, 255)}, {"Series3", QColor(200, 130, 0)},
            {"Series4", Qt::blue}, {"Series5", QColor(0, 140, 0)}, {"Series6", Qt::black}};
        // Colours are compared on the pen of each discharge series.
        for (const auto &[name, colour] : colours)
            QCOMPARE(series("ChartDischarge", name).graph()->pen().color(), colour);
        // Marker sizes of the KEST signal's Series10 and the discharge chart's beginning marker
        // Series2.
        QCOMPARE(series("ChartKEST", "Series10").graph()->scatterStyle().size(), 30.0);
        QCOMPARE(series("ChartDischarge", "Series2").graph()->scatterStyle().size(), 20.0);
    }

    // The events of the workflow in a row; each leaves the groups A to L as its row says
    // ('1' enabled, '0' disabled, '-' as before the event).
    void enablingTable() {
        // One step of the workflow: a label for failure messages, the action to run, and twelve
        // expected group states.
        struct Event {
            const char *name;
            std::function<void()> act;
            // '1' and '0' are absolute expectations; '-' means the group keeps the state it had
            // before this event.
            const char *expected;  // A B C D E F G H I J K L
        };
        // The events run in this order, and each starts from the state the one before it left;
        // reordering them changes what every later row must expect.
        const Event events[] = {
            {"start-up", [] {}, "101000000000"},
            {"Load *.DIS0, file read", [&] { loadDis0(500, 10, 400); }, "-111--------"},
            {"Calculation", [&] { click("ButtonSmoothing"); }, "------------"},
            {"Save interpolation, first dialog cancelled", [&] { click("ButtonSaveDIS"); }, "------------"},
            {"Save interpolation, both files saved", [&] {
                 // The interpolation save asks for two files, so two answers are queued, DIS0
                 // first. The row before queues none, which its name treats as the first dialog
                 // cancelled.
                 answers->saveAnswers = {filePath("s.DIS0"), filePath("s.DIS1")};
                 // After both files are saved, groups E and F unlock.
                 click("ButtonSaveDIS");
             }, "----11------"},
            {"Load *.DIS1, file read", [&] { loadDis1(); }, "----11------"},
            {"Calculate KEST of Analysis1", [&] { click("ButtonCalculationKEST1"); }, "------1-----"},
            {"Save results of Analysis1, dialog cancelled", [&] { click("ButtonSaveKESTResult1"); }, "------------"},
            {"Save results of Analysis1", [&] {
                 // A single answer for the one save dialog of Analysis1's results; the row before,
                 // with none queued, is the cancelled case.
                 answers->saveAnswers = {filePath("s.KEST0")};
                 click("ButtonSaveKESTResult1");
             }, "-------1----"},
            {"Calculate KEST of Analysis2", [&] { click("ButtonCalculationKEST2"); }, "--------1---"},
            // On this short grid no e_ref is accepted; an empty result still unlocks the next step.
            {"Positive sweep", [&] { runSweep("ButtonPositiveEref"); }, "-----1---1--"},
            {"Negative sweep", [&] { runSweep("ButtonNegativeEref"); }, "---------11-"},
            {"Combined sweep", [&] { runSweep("ButtonEref"); }, "----------11"},
            {"Save results of Analysis2 and the three sweeps", [&] {
                 // saveAnswers is replaced before each button, so every dialog gets exactly its
                 // own file name and none is left over for the next.
                 for (const char *name : {"ButtonSaveKESTResult2", "ButtonSavePositiveEref", "ButtonSaveNegativeEref", "ButtonSaveEref"}) {
                     answers->saveAnswers = {filePath(QString("s.") + name)};
                     click(name);
                 }
             }, "------------"},
            // Nothing of the last analysis stays usable.
            {"Load *.DIS0 again", [&] { loadDis0(300, 0, 299, "other.DIS0"); }, "-11100000000"},
            {"Load *.DIS1 that cannot be read", [&] {
                 // A path that does not exist: the load fails, reports one error and, by the row,
                 // changes no group.
                 answers->openAnswers.push_back(filePath("missing.DIS1"));
                 trigger("LoadDIS1");
             }, "------------"},
            {"Load *.DIS0 that cannot be read", [&] {
                 // The same for a DIS0; the reading failure leaves everything as it was.
                 answers->openAnswers.push_back(filePath("missing.DIS0"));
                 trigger("LoadDIS0");
             }, "------------"},
            {"Load *.DIS0, dialog cancelled", [&] { trigger("LoadDIS0"); }, "------------"},
            {"All Clear", [&] { trigger("AllClear1"); }, "--1000000000"},
        };
        // Takes the state before each event so that the '-' entries can be filled in from it.
        for (const Event &event : events) {
            const QString before = workflowState();
            event.act();
            // Fills each '-' from the state before. For "Calculate KEST of Analysis1",
            // "------1-----" with before "111111100000" becomes "111111100000" with G set to '1'.
            QString expected = event.expected;
            for (int g = 0; g < expected.size(); ++g)
                if (expected[g] == '-')
                    expected[g] = before[g];
            // The failure message names the event and shows both the actual and the expected
            // strings.
            QVERIFY2(workflowState() == expected,
                     qPrintable(QString("%1: %2 instead of %3").arg(event.name, workflowState(), expected)));
        }
        // Only the two rows with missing files report errors; any other error message would make
        // this count wrong.
        QCOMPARE(answers->errors.size(), 2);  // the two files that cannot be read
        // Entries 0 and 2 of SweepEref are checked to hold no accepted e_ref at the end of the
        // run.
        QVERIFY(record.SweepEref[0].empty() && record.SweepEref[2].empty());
    }

    void allClearAfterFullAnalysis() {
        // Builds up a full analysis: the range moved, the reliability start moved, a DIS1 loaded
        // and both KEST signals computed.
        loadDis0(500, 10, 400);
        click("ButtonIncreaseShortTime");
        click("ButtonStartIncreaseReliability");
        loadDis1();
        click("ButtonCalculationKEST1");
        click("ButtonCalculationKEST2");
        // The e_ref charts get points without running the sweeps, so that All Clear has to empty
        // them too.
        fillDownstreamPlots();
        // Enabled by hand so that All Clear has buttons from the later groups to disable.
        for (const char *name : {"ButtonSavePositiveEref", "ButtonNegativeEref", "ButtonSaveNegativeEref", "ButtonEref", "ButtonSaveEref"})
            control(name)->setEnabled(true);
        // Result labels given text so the check on emptied labels has something to clear.
        control<QLabel>("LabelTrapDensity11")->setText("1.000E+11");
        control<QLabel>("LabelEmissionRate22")->setText("2.000E+00");
        QVERIFY(answers->errors.isEmpty());

        // The signals computed are not saved: the user lets them go.
        answers->saveFirstAnswers = {SaveChoice::Discard};
        trigger("AllClear1");
        // Exactly one question: clearing must not ask once per signal.
        QCOMPARE(answers->saveFirstQuestions.size(), 1);

        // After clearing, the buttons match start-up again: only the import button is enabled.
        for (QPushButton *button : window->centralWidget()->findChildren<QPushButton *>())
            QVERIFY2(button->isEnabled() == (button->objectName() == "ButtonDataConvert"), qPrintable(button->objectName()));
        QVERIFY(action("LoadDIS0")->isEnabled());
        // Unlike at start-up, Load *.DIS1 stays enabled after All Clear; the enabling table shows
        // the same with its '-' in column B.
        QVERIFY(action("LoadDIS1")->isEnabled());
        for (Chart *chart : charts())
            for (int i = 0; i < chart->seriesCount(); ++i)
                QVERIFY2(chart->graph(i)->data()->isEmpty(), qPrintable(chart->graph(i)->name()));
        // Labels named LabelCaption, LabelUnit or LabelHint hold fixed text and are skipped; every
        // other label must be empty.
        for (QLabel *label : window->centralWidget()->findChildren<QLabel *>())
            if (!label->objectName().startsWith("LabelCaption") && !label->objectName().startsWith("LabelUnit") &&
                !label->objectName().startsWith("LabelHint"))
                QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));
        // The sample entries are emptied, while the three below go back to their defaults rather
        // than to empty.
        for (const char *edit : {"EditDateOfMeasurement", "EditSampleNumber", "EditArea", "EditComment"})
            QVERIFY(text(edit).isEmpty());
        QCOMPARE(text("EditReliability"), QString("1"));
        QCOMPARE(text("EditSmoothness"), QString("0.001"));
        QCOMPARE(text("EditEref1"), QString("0"));
        QCOMPARE(record.NumberOfData, 0);
        // Area returns to 1.0, not 0.
        QCOMPARE(record.Area, 1.0);
        QVERIFY(record.FilenameDIS0.empty());
    }

    void loadShowsTheMeasurement() {
        // Entries changed before loading, so that the checks at the end show that loading puts the
        // defaults back.
        control<QLineEdit>("EditSmoothness")->setText("0.5");
        control<QLineEdit>("EditReliability")->setText("0.2");
        // The file is saved as chosen.DIS0 but names /a/x.DIS0 as its own DIS0 path, so the label
        // and the record can be told apart.
        const QString path = loadDis0(500, 10, 400, "chosen.DIS0", "/a/x.DIS0");

        // The load asks for exactly one file.
        QCOMPARE(answers->openRequests.size(), size_t(1));
        QCOMPARE(answers->openRequests[0].filter, QString("DIS0ファイル|*.DIS0|DIS1ファイル|*.DIS1"));
        // filterIndex 0 selects the DIS0 entry of the filter; the Load *.DIS1 request below uses
        // 1.
        QCOMPARE(answers->openRequests[0].filterIndex, 0);
        QVERIFY(answers->errors.isEmpty());

        // The markers stand on the loaded range: the beginning and R1 at index 10, the end and R2
        // at index 400.
        QCOMPARE(text("LabelBegin"), general(fixtureTime(10)));
        QCOMPARE(text("LabelR1"), general(fixtureTime(10)));
        QCOMPARE(text("LabelEnd"), general(fixtureTime(400)));
        QCOMPARE(text("LabelR2"), general(fixtureTime(400)));
        // The same value as the line above, spelled out once as the window shows it.
        QCOMPARE(text("LabelBegin"), QString("0.011"));

        // The path chosen, not the one stored in the file; the file's original name.
        QCOMPARE(text("LabelFilenameDIS0"), path);
        // The record keeps the path stored inside the file, while the label above shows the path
        // that was actually opened.
        QCOMPARE(record.FilenameDIS0, std::string("/a/x.DIS0"));
        QCOMPARE(text("LabelFilenameOriginal"), QString("/raw/run7.txt"));
        QCOMPARE(text("LabelSampleNumber"), QString("RT1"));
        QCOMPARE(text("EditSampleNumber"), QString("RT1"));
        QCOMPARE(text("EditNameOfMeasurement"), QString("K. Sato"));
        QCOMPARE(text("EditArea"), QString("0.785"));
        QCOMPARE(text("EditTemperature"), QString("293.15"));
        QCOMPARE(text("EditDischargeVoltage"), QString("-0.5"));
        QCOMPARE(text("EditComment"), QString("note on the run"));
        // Smoothness and reliability entries return to their defaults on loading.
        QCOMPARE(text("EditSmoothness"), QString("0.001"));
        QCOMPARE(text("EditReliability"), QString("1"));

        // All points, not only the range; the current in pA; no markers, no curve.
        ChartSeries measured = series("ChartDischarge", "Series1");
        QCOMPARE(measured.count(), 500);
        // The first point is at 0.001 s with 2.5 pA; the current is plotted multiplied by 1e12.
        QCOMPARE(measured.graph()->data()->at(0)->key, 0.001);
        QCOMPARE(measured.graph()->data()->at(0)->value, 2.5);
        // Loading places no markers of its own and draws no interpolated curve.
        for (const char *marker : {"Series2", "Series3", "Series4", "Series5", "Series6"})
            QCOMPARE(series("ChartDischarge", marker).count(), 0);

        // "Load *.DIS1" proposes the name stored in the file with the new extension.
        trigger("LoadDIS1");
        QCOMPARE(answers->openRequests.size(), size_t(2));
        QCOMPARE(answers->openRequests[1].filterIndex, 1);
        // The proposal is the DIS0 path stored in the file with its extension changed to DIS1.
        QCOMPARE(answers->openRequests[1].proposal, QString("/a/x.DIS1"));
    }

    // At most 50 characters can be typed, but a longer comment read from a file is shown
    // whole, so that saving the measurement again keeps it.
    void longLoadedCommentIsKeptWhole() {
        // Longer than 50 characters, to exceed the edit's limit.
        const QString comment = "synthetic: traps 1E12 cm^-2 at 1 s^-1 and 2E12 cm^-2 at 0.01 s^-1";
        // The fixture's comment line is replaced, so the file carries the long comment.
        const QString path = writeFile("long.DIS0", dis0Text(20, 0, 19, "/x.DIS0").replace("% note on the run", "% " + comment));
        answers->openAnswers.push_back(path);
        trigger("LoadDIS0");
        QLineEdit *edit = control<QLineEdit>("EditComment");
        // Set from the file, the whole text shows despite maxLength 50.
        QCOMPARE(edit->text(), comment);
        // Moves the cursor to the end without selecting, so the typing below appends instead of
        // replacing.
        edit->end(false);
        // The text is already over the limit, so the typed characters are refused and the text
        // stays as it was.
        QTest::keyClicks(edit, "xyz");
        QCOMPARE(edit->text(), comment);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Deleting still works: Backspace removes the last character.
        QCOMPARE(edit->text(), comment.chopped(1));
        edit->clear();
        // Typed into an empty edit, 60 characters stop at the limit of 50.
        QTest::keyClicks(edit, QString(60, 'a'));
        QCOMPARE(edit->text(), QString(50, 'a'));
    }

    // A path given at start-up loads as through "Load *.DIS0", and the open dialog then
    // proposes it.
    void openDis0AsFromTheCommandLine() {
        const QString path = writeFile("start.DIS0", dis0Text(30, 0, 29, "/x.DIS0"));
        // The same entry point a start-up path uses; it returns whether the load succeeded.
        QVERIFY(window->OpenDIS0(path));
        QCOMPARE(text("LabelFilenameDIS0"), path);
        QCOMPARE(series("ChartDischarge", "Series1").count(), 30);
        // A successful load enables Load *.DIS1, as it does through the menu.
        QVERIFY(action("LoadDIS1")->isEnabled());
        trigger("LoadDIS0");
        // The next open dialog starts from the file just loaded.
        QCOMPARE(answers->openRequests.back().proposal, path);

        // A failed load returns false, reports once and leaves the label on the last good file.
        QVERIFY(!window->OpenDIS0(filePath("missing.DIS0")));
        QCOMPARE(answers->errors.size(), 1);
        QCOMPARE(text("LabelFilenameDIS0"), path);
    }

    void loadDis1ShowsTheCurve() {
        loadDis0(500, 10, 400);
        const QString sampleShown = text("EditSampleNumber");
        // 2001 interpolated points; the file names are whatever loadDis1 writes.
        const QString path = loadDis1(2001);
        QVERIFY(answers->errors.isEmpty());
        QCOMPARE(text("LabelFilenameDIS1"), path);
        ChartSeries curve = series("ChartDischarge", "Series6");
        QCOMPARE(curve.count(), 2001);
        // The current as the file holds it (6 digits), in pA.
        const double firstCurrent = QString::number(1e-9 * std::exp(-10.0 * 0.001) + 1e-13, 'g', 6).toDouble();
        QCOMPARE(curve.graph()->data()->at(0)->value, firstCurrent * 1e12);
        // Loading the curve does not overwrite the sample entries the DIS0 put there.
        QCOMPARE(text("EditSampleNumber"), sampleShown);
    }

    // A file that cannot be read leaves the record and the window as they were and says
    // once which file and what is wrong.
    void failedLoadChangesNothing_data() {
        // content is the file text, empty for a file that does not exist; problem is a piece of
        // the expected error message.
        QTest::addColumn<QString>("content");
        QTest::addColumn<QString>("problem");
        // An empty content tells the test function to point at a path that was never written.
        QTest::newRow("missing file") << QString() << "Cannot open";
        QTest::newRow("header value not a number")
            << dis0Text(300, 0, 299, "/x.DIS0").replace("Junction area [mm^2]: 0.785", "Junction area [mm^2]: abc")
            << "'abc' is not a valid floating point value";
        // The end index 300 on 300 points lies one past the last index, 299.
        QTest::newRow("range outside the data") << dis0Text(300, 0, 300, "/x.DIS0") << "analysed range";
        // The header announces 310 points but only 300 lines follow.
        QTest::newRow("fewer points than announced")
            << dis0Text(300, 0, 299, "/x.DIS0").replace("% Number of data: 300", "% Number of data: 310") << "ends after";
    }
    void failedLoadChangesNothing() {
        QFETCH(QString, content);
        QFETCH(QString, problem);
        const QString good = loadDis0(500, 10, 400);
        // Moves the beginning away from the file's value, so the checks show that the failed load
        // does not reset the range either.
        click("ButtonRapidIncreaseShortTime");
        // A copy of the record, taken before the failed load, to compare field by field
        // afterwards.
        const Analysis before = record;
        const QString original = QString::fromStdString(record.FilenameOriginal);
        const QString state = workflowState();
        const QString labelBegin = text("LabelBegin");

        // Either the path of a missing file or a written file with the broken content.
        const QString bad = content.isEmpty() ? filePath("missing.DIS0") : writeFile("bad.DIS0", content);
        answers->openAnswers.push_back(bad);
        trigger("LoadDIS0");

        QCOMPARE(answers->errors.size(), 1);
        // The message starts with the file's path and ": ", then says what is wrong.
        QVERIFY2(answers->errors[0].startsWith(bad + ": "), qPrintable(answers->errors[0]));
        QVERIFY2(answers->errors[0].contains(problem), qPrintable(answers->errors[0]));
        QCOMPARE(record.FilenameDIS0, before.FilenameDIS0);
        QCOMPARE(record.NumberOfData, before.NumberOfData);
        // Still the index after the stepper click, not the one stored in the good file.
        QCOMPARE(record.IndexOfBeginning, before.IndexOfBeginning);
        QCOMPARE(record.Area, before.Area);
        QCOMPARE(record.Time, before.Time);
        QCOMPARE(QString::fromStdString(record.FilenameOriginal), original);
        QCOMPARE(text("LabelFilenameDIS0"), good);
        QCOMPARE(text("LabelBegin"), labelBegin);
        QCOMPARE(text("EditArea"), QString("0.785"));
        QCOMPARE(series("ChartDischarge", "Series1").count(), 500);
        // The beginning marker from the click before stays on the chart.
        QCOMPARE(series("ChartDischarge", "Series2").count(), 1);
        // No button group or load action changes state.
        QCOMPARE(workflowState(), state);
    }

    void failedDis1LoadEnablesNothing() {
        loadDis0(500, 10, 400);
        const std::string dis1Before = record.FilenameDIS1;
        // The header count is replaced by a letter, so the file cannot be read.
        const QString bad = writeFile("bad.DIS1", dis1Text(50, "/a.DIS0", "/a.DIS1").replace("% Number of interpolated data: 50",
                                                                                              "% Number of interpolated data: x"));
        answers->openAnswers.push_back(bad);
        trigger("LoadDIS1");
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY2(answers->errors[0].startsWith(bad + ": "), qPrintable(answers->errors[0]));
        // The record keeps its earlier DIS1 name, and the label stays empty.
        QCOMPARE(record.FilenameDIS1, dis1Before);
        QVERIFY(text("LabelFilenameDIS1").isEmpty());
        // The buttons a good DIS1 would unlock stay disabled.
        for (const char *name : {"ButtonErefLow1", "ButtonErefHigh1", "ButtonCalculationKEST1", "ButtonPositiveEref"})
            QVERIFY(!control(name)->isEnabled());
        QCOMPARE(series("ChartDischarge", "Series6").count(), 0);
    }

    void stepperBounds_data() {
        // button is clicked once on a 1000-point record loaded with range first to last; expected
        // is where the moved end lands and marker the series that shows it.
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("first");
        QTest::addColumn<int>("last");
        QTest::addColumn<bool>("movesFirst");
        QTest::addColumn<int>("expected");
        QTest::addColumn<QString>("marker");
        // Shortest Time: bounded by 0 and by IndexOfEnding - 1.
        QTest::newRow("<< from 10 stops at 0") << "ButtonRapidDecreaseShortTime" << 10 << 500 << true << 0 << "Series2";
        QTest::newRow("< at 0 stays") << "ButtonDecreaseShortTime" << 0 << 500 << true << 0 << "Series2";
        QTest::newRow("> by one") << "ButtonIncreaseShortTime" << 40 << 500 << true << 41 << "Series2";
        // 40 + 25 = 65 would pass the end at 50, so the beginning stops one below it, at 49.
        QTest::newRow(">> from 40 below 50") << "ButtonRapidIncreaseShortTime" << 40 << 50 << true << 49 << "Series2";
        // With room to move, 40 + 25 gives 65.
        QTest::newRow(">> by 25") << "ButtonRapidIncreaseShortTime" << 40 << 500 << true << 65 << "Series2";
        // Longest Time: bounded by IndexOfBeginning + 1 and by N - 1.
        QTest::newRow("<< from 50 above 40") << "ButtonRapidDecreaseLongTime" << 40 << 50 << false << 41 << "Series3";
        // The end cannot step onto the beginning: one below 41 is 40, so it stays at 41.
        QTest::newRow("< onto the beginning") << "ButtonDecreaseLongTime" << 40 << 41 << false << 41 << "Series3";
        QTest::newRow("> at the last point stays") << "ButtonIncreaseLongTime" << 0 << 999 << false << 999 << "Series3";
        // 990 + 25 = 1015 is past the last index of 1000 points, so the end stops at 999.
        QTest::newRow(">> from 990 stops at 999") << "ButtonRapidIncreaseLongTime" << 0 << 990 << false << 999 << "Series3";
        // The reliability sub-range, the same rules on its own indexes.
        QTest::newRow("start << from 10") << "ButtonStartRapidDecreaseReliability" << 10 << 500 << true << 0 << "Series4";
        QTest::newRow("start < by one") << "ButtonStartDecreaseReliability" << 10 << 500 << true << 9 << "Series4";
        // The start cannot step onto the end at 50; it stays at 49.
        QTest::newRow("start > onto the end") << "ButtonStartIncreaseReliability" << 49 << 50 << true << 49 << "Series4";
        QTest::newRow("start >> below 50") << "ButtonStartRapidIncreaseReliability" << 40 << 50 << true << 49 << "Series4";
        // The reliability end obeys the same rule: 50 - 25 stops at 41, one above the start.
        QTest::newRow("end << above 40") << "ButtonEndRapidDecreaseReliability" << 40 << 50 << false << 41 << "Series5";
        QTest::newRow("end < by one") << "ButtonEndDecreaseReliability" << 40 << 50 << false << 49 << "Series5";
        QTest::newRow("end > at 999 stays") << "ButtonEndIncreaseReliability" << 40 << 999 << false << 999 << "Series5";
        QTest::newRow("end >> from 990") << "ButtonEndRapidIncreaseReliability" << 40 << 990 << false << 999 << "Series5";
    }
    void stepperBounds() {
        QFETCH(QString, button);
        QFETCH(int, first);
        QFETCH(int, last);
        QFETCH(bool, movesFirst);
        QFETCH(int, expected);
        QFETCH(QString, marker);
        // The loaded range is the time range and the reliability sub-range alike.
        loadDis0(1000, first, last);
        const bool reliability = button.contains("Reliability");
        // A point on the curve, so the check below can tell whether the stepper removed it.
        ChartSeries curve = series("ChartDischarge", "Series6");
        curve.add(0.5, 1.0);
        // The counts taken here must be unchanged after the click.
        fillDownstreamPlots();
        const int downstream = downstreamPoints();

        click(button);

        // Only the time steppers are checked against record indexes; for the reliability steppers
        // the marker and labels below carry the check.
        if (!reliability) {
            QCOMPARE(movesFirst ? record.IndexOfBeginning : record.IndexOfEnding, expected);
            // The other end of the range keeps its loaded index.
            QCOMPARE(movesFirst ? record.IndexOfEnding : record.IndexOfBeginning, movesFirst ? last : first);
        }
        // The moved end's marker holds a single point at that index's time and current.
        ChartSeries moved = series("ChartDischarge", marker);
        QCOMPARE(moved.count(), 1);
        QCOMPARE(moved.graph()->data()->at(0)->key, fixtureTime(expected));
        // The marker's value is the current at that index in pA.
        QCOMPARE(moved.graph()->data()->at(0)->value, fixtureCurrent(expected) * 1e12);
        // Maps each marker to its label: Series2 to LabelBegin, Series3 to LabelEnd, Series4 to
        // LabelR1 and Series5 to LabelR2.
        const char *label = marker == "Series2" ? "LabelBegin" : marker == "Series3" ? "LabelEnd" : marker == "Series4" ? "LabelR1" : "LabelR2";
        QCOMPARE(text(label), general(fixtureTime(expected)));
        // The label of the opposite end, which must still show that end's loaded time.
        const char *other = marker == "Series2" ? "LabelEnd" : marker == "Series3" ? "LabelBegin" : marker == "Series4" ? "LabelR2" : "LabelR1";
        QCOMPARE(text(other), general(fixtureTime(movesFirst ? last : first)));
        // Only the reliability steppers take the interpolated curve off; none touches the rest.
        QCOMPARE(curve.count(), reliability ? 0 : 1);
        // The measured points themselves are never trimmed by a stepper.
        QCOMPARE(series("ChartDischarge", "Series1").count(), 1000);
        QCOMPARE(downstreamPoints(), downstream);
    }

    void changeSetsTheWeightsOfTheSubRange() {
        // Loading 20 points with range 5 to 7 puts the sub-range on indexes 5 to 7 too.
        loadDis0(20, 5, 7);  // the reliability sub-range follows the loaded range
        series("ChartDischarge", "Series6").add(0.5, 1.0);
        fillDownstreamPlots();

        control<QLineEdit>("EditReliability")->setText("0.01");
        click("ButtonChangeReliability");

        for (int i = 0; i < 20; ++i)
            QCOMPARE(record.Reliability[i], i >= 5 && i <= 7 ? 0.01 : 1.0);
        // New weights take the curve off and empty the later plots, as they were computed with the
        // old weights.
        QCOMPARE(series("ChartDischarge", "Series6").count(), 0);
        QCOMPARE(downstreamPoints(), 0);
        QVERIFY(answers->errors.isEmpty());
        // The chart shows the new weights: in the read-out, and after "Draw" too.
        Chart *chart = control<Chart>("ChartDischarge");
        QCPGraph *points = series("ChartDischarge", "Series1").graph();
        // Builds a read-out for point i of the measured series, current in pA as plotted; its last
        // line shows the weight.
        const auto readout = [&](int i) { return chart->readout({points, record.Time[i], record.Current[i] * 1e12}); };
        // Index 6 lies in the sub-range; index 8 lies outside it.
        QVERIFY(readout(6).endsWith("\nweight: 0.01"));
        QVERIFY(readout(8).endsWith("\nweight: 1"));
        // Draw rebuilds the measured series, and the read-out must still show the new weight.
        click("ButtonDrawDIS");
        QVERIFY(readout(5).endsWith("\nweight: 0.01"));
    }

    void changeWithLettersChangesNothing() {
        loadDis0(20, 5, 7);  // the reliability sub-range follows the loaded range
        series("ChartDischarge", "Series6").add(0.5, 1.0);
        fillDownstreamPlots();
        const int downstream = downstreamPoints();

        control<QLineEdit>("EditReliability")->setText("abc");
        click("ButtonChangeReliability");

        // The message quotes the text as typed, and no weight changes.
        QCOMPARE(answers->errors, QStringList{"'abc' is not a valid floating point value."});
        for (int i = 0; i < 20; ++i)
            QCOMPARE(record.Reliability[i], 1.0);
        // A rejected entry keeps the curve and the later plots.
        QCOMPARE(series("ChartDischarge", "Series6").count(), 1);
        QCOMPARE(downstreamPoints(), downstream);
    }

    void drawShowsTheRangeAndClearTheWhole() {
        loadDis0(500, 0, 499);
        // Moves R1 up and R2 down by one, so their labels differ from the loaded range and later
        // checks can see they are kept.
        click("ButtonStartIncreaseReliability");
        click("ButtonEndDecreaseReliability");
        const QString r1 = text("LabelR1"), r2 = text("LabelR2");
        // Sets the range straight in the record; the two clicks below move the beginning up and
        // back to 100 so the window shows it.
        record.IndexOfBeginning = 100;
        record.IndexOfEnding = 200;
        click("ButtonIncreaseShortTime");
        click("ButtonDecreaseShortTime");
        series("ChartDischarge", "Series6").add(0.5, 1.0);
        fillDownstreamPlots();

        // Draw replots only the range 100 to 200 inclusive, 101 points, and clears the markers,
        // the curve and the later plots.
        click("ButtonDrawDIS");
        QCOMPARE(series("ChartDischarge", "Series1").count(), 101);
        QCOMPARE(series("ChartDischarge", "Series1").graph()->data()->at(0)->key, fixtureTime(100));
        for (const char *name : {"Series2", "Series3", "Series4", "Series5", "Series6"})
            QCOMPARE(series("ChartDischarge", name).count(), 0);
        QCOMPARE(downstreamPoints(), 0);
        QCOMPARE(record.IndexOfBeginning, 100);
        QCOMPARE(text("LabelBegin"), general(fixtureTime(100)));

        fillDownstreamPlots();
        // A weight changed by hand, to show that Clear keeps the weights.
        record.Reliability[3] = 0.25;
        // Clear puts the range back to the whole record, 0 to 499, and replots all 500 points.
        click("ButtonRedrawDIS");
        QCOMPARE(record.IndexOfBeginning, 0);
        QCOMPARE(record.IndexOfEnding, 499);
        QCOMPARE(text("LabelBegin"), general(fixtureTime(0)));
        QCOMPARE(text("LabelEnd"), general(fixtureTime(499)));
        QCOMPARE(series("ChartDischarge", "Series1").count(), 500);
        // The R1 marker is not redrawn, yet its label keeps its text.
        QCOMPARE(series("ChartDischarge", "Series4").count(), 0);
        QCOMPARE(downstreamPoints(), 0);
        QCOMPARE(text("LabelR1"), r1);
        QCOMPARE(text("LabelR2"), r2);
        QCOMPARE(record.Reliability[3], 0.25);
    }

    // The File menu leads to the import as the button on the first tab does.
    void fileMenuOpensTheImport() {
        const QList<QAction *> items = control<QMenu>("File1")->actions();
        // The menu lists the import item directly after Load *.DIS1.
        QCOMPARE(items.indexOf(action("DataConvert1")), items.indexOf(action("LoadDIS1")) + 1);
        QVERIFY(action("DataConvert1")->isEnabled());
        loadDis0(20, 0, 19);
        bool opened = false;
        // Runs once the import window is shown: records that it is visible, then closes it without
        // importing.
        whenShown(importWindow, [&] {
            opened = importWindow->isVisible();
            importWindow->reject();
        });
        trigger("DataConvert1");
        QVERIFY(opened);
        // As the button: the measurement before is gone, the import window left without converting.
        QCOMPARE(record.NumberOfData, 0);
        QVERIFY(action("DataConvert1")->isEnabled());
        QVERIFY(control("ButtonDataConvert")->isEnabled());
    }

    void erefSteppingUpFromZero() {
        control("ButtonErefHigh1")->setEnabled(true);
        control("ButtonErefLow1")->setEnabled(true);
        // The typed 0.5 is ignored: stepping starts from the stored e_ref, which is 0.
        control<QLineEdit>("EditEref1")->setText("0.5");  // typed, not calculated: the stored 0 steps
        QStringList shown;
        // 42 presses: from 0 the first gives 1e-4, each further one multiplies by 10^0.1 (about
        // 1.2589), so the 40th reaches 1e-4 × 10^3.9 ≈ 0.794 and the 41st, at 1.0, is held at
        // 0.99.
        for (int press = 0; press < 42; ++press) {
            click("ButtonErefHigh1");
            shown << text("EditEref1");
        }
        QCOMPARE(shown[0], QString("0.0001"));
        QCOMPARE(shown[1], QString("0.000125892541179417"));
        QCOMPARE(shown[2], QString("0.000158489319246111"));
        QCOMPARE(shown[39], QString("0.794328234724286"));
        // The 41st press would give 1.0, which is clamped to 0.99; the 42nd stays there.
        QCOMPARE(shown[40], QString("0.99"));
        QCOMPARE(shown[41], QString("0.99"));
        QCOMPARE(record.Eref[0], 0.99);
        click("ButtonErefLow1");
        // One step down from 0.99 divides by 10^0.1: 0.99 / 1.2589 ≈ 0.786385.
        QCOMPARE(text("EditEref1"), QString("0.786384952377039"));
        // Analysis1's stepper changes only Eref[0]; Analysis2's stored value is untouched.
        QCOMPARE(record.Eref[1], 0.0);
    }

    void erefSteppingTable_data() {
        QTest::addColumn<double>("stored");
        QTest::addColumn<bool>("up");
        QTest::addColumn<QString>("expected");
        // Down from 0 steps to the first negative value, -1e-4; down from 1e-4 lands on 0.
        QTest::newRow("<< from 0") << 0.0 << false << "-0.0001";
        QTest::newRow("<< from 0.0001") << 0.0001 << false << "0";
        // Down from 5 divides by 10^0.1: 5 / 1.2589 ≈ 3.9716. Up from 5 is held at 0.99.
        QTest::newRow("<< from 5") << 5.0 << false << "3.97164117362141";
        QTest::newRow(">> from 5") << 5.0 << true << "0.99";
        // Negative values step by magnitude: down from -0.794 gives -1.0, held at -0.99, and down
        // from -0.99 stays there.
        QTest::newRow("<< from -0.794328234724286") << -0.794328234724286 << false << "-0.99";
        QTest::newRow("<< from -0.99") << -0.99 << false << "-0.99";
        QTest::newRow(">> from -0.0001") << -0.0001 << true << "0";
        // Up from -0.99 shrinks the magnitude: -0.99 / 10^0.1 ≈ -0.786385; up from -5 gives
        // -3.9716.
        QTest::newRow(">> from -0.99") << -0.99 << true << "-0.786384952377039";
        QTest::newRow(">> from -5") << -5.0 << true << "-3.97164117362141";
    }
    void erefSteppingTable() {
        QFETCH(double, stored);
        QFETCH(bool, up);
        QFETCH(QString, expected);
        for (const char *name : {"ButtonErefLow2", "ButtonErefHigh2"})
            control(name)->setEnabled(true);
        // The stored value is set directly; the edit keeps its text, so the step can only come
        // from the record.
        record.Eref[1] = stored;
        fillDownstreamPlots();
        click(up ? "ButtonErefHigh2" : "ButtonErefLow2");
        QCOMPARE(text("EditEref2"), expected);
        // The record and the edit show the same value after the step.
        QCOMPARE(general(record.Eref[1]), expected);
        // Any e_ref step empties the later plots.
        QCOMPARE(downstreamPoints(), 0);
    }

    void erefSteppingDownToTheMostNegative() {
        control("ButtonErefLow1")->setEnabled(true);
        // 41 presses down from 0: -1e-4, then 39 steps to about -0.794, then -1.0, which is held
        // at -0.99.
        for (int press = 0; press < 41; ++press)
            click("ButtonErefLow1");
        QCOMPARE(text("EditEref1"), QString("-0.99"));
    }

    void calculateKestScalesTheSignal_data() {
        // maximum is the signal's peak, exponent its power of ten shown in the axis title, and
        // plotted the value drawn at the peak.
        QTest::addColumn<double>("maximum");
        QTest::addColumn<int>("exponent");
        QTest::addColumn<double>("plotted");
        // The signal is divided by 10^floor(log10(max)): 2e12 → 1e12 gives 2.0; 9.99e11 → 1e11
        // gives 9.99; 0.5 → 1e-1 gives 5.0.
        QTest::newRow("2e12") << 2e12 << 12 << 2.0;
        QTest::newRow("9.99e11") << 9.99e11 << 11 << 9.99;
        QTest::newRow("0.5") << 0.5 << -1 << 5.0;
    }
    void calculateKestScalesTheSignal() {
        QFETCH(double, maximum);
        QFETCH(int, exponent);
        QFETCH(double, plotted);
        const int peakIndex = 1234;
        // Builds an interpolated curve whose signal peaks at index 1234 with the given maximum.
        setCurveWithPeak(maximum, peakIndex);
        control("ButtonCalculationKEST1")->setEnabled(true);
        // Pre-filled series and label, to show which ones Calculate empties and which it leaves.
        series("ChartKEST", "Series12").add(0.5, 1.0);
        series("ChartKEST", "Series13").add(0.5, 1.0);
        series("ChartDensityP", "Series15").add(0.5, 1.0);
        control<QLabel>("LabelTrapDensity11")->setText("1.000E+11");

        click("ButtonCalculationKEST1");

        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        QCOMPARE(control<Chart>("ChartKEST")->leftTitle(), QString("KEST信号  [x1E%1 cm^-2]").arg(exponent));
        ChartSeries signal = series("ChartKEST", "Series9");
        // One signal point per point of the interpolated curve that setCurveWithPeak builds, 3001
        // here.
        QCOMPARE(signal.count(), 3001);
        QCOMPARE(signal.graph()->data()->at(peakIndex)->value, plotted);
        QCOMPARE(signal.graph()->data()->at(0)->key, record.InterpolatedTime[0]);
        // Both peaks of the analysis start at the signal's maximum.
        QCOMPARE(record.IndexOfPeak[0], peakIndex);
        QCOMPARE(record.IndexOfPeak[1], peakIndex);
        QCOMPARE(record.TimeOfPeak[0][0], record.InterpolatedTime[peakIndex]);
        QCOMPARE(record.TimeOfPeak[0][1], record.TimeOfPeak[0][0]);
        QCOMPARE(record.SignalOfPeak[0][1], record.Signal[0][peakIndex]);
        // Both peak markers stand at the peak, in the scaled units of the plot.
        for (const char *marker : {"Series10", "Series11"}) {
            ChartSeries m = series("ChartKEST", marker);
            QCOMPARE(m.count(), 1);
            QCOMPARE(m.graph()->data()->at(0)->key, record.InterpolatedTime[peakIndex]);
            QCOMPARE(m.graph()->data()->at(0)->value, plotted);
        }
        // The other two series of the KEST chart are emptied by Calculate.
        QCOMPARE(series("ChartKEST", "Series12").count(), 0);
        QCOMPARE(series("ChartKEST", "Series13").count(), 0);
        // Not emptied by Calculate: the e_ref charts. The peak results of the last signal
        // are not this one's: they go.
        QCOMPARE(series("ChartDensityP", "Series15").count(), 1);
        QVERIFY(text("LabelTrapDensity11").isEmpty());
        // Calculating Analysis1 unlocks all of its peak and save buttons, none of Analysis2's.
        for (const QString &name : peakAndSaveButtons("1"))
            QVERIFY(control(name)->isEnabled());
        for (const QString &name : peakAndSaveButtons("2"))
            QVERIFY(!control(name)->isEnabled());
    }

    // A signal that cannot be computed, or one without a peak, is reported and changes no chart.
    void calculateKestFailureChangesNoChart_data() {
        QTest::addColumn<double>("area");
        QTest::addColumn<double>("peak");
        // A zero area, and a curve whose signal never rises above 0, each fail the calculation.
        QTest::newRow("electrode area 0") << 0.0 << 1e12;
        QTest::newRow("no positive value") << 1.0 << 0.0;
    }
    void calculateKestFailureChangesNoChart() {
        QFETCH(double, area);
        QFETCH(double, peak);
        setCurveWithPeak(peak, 100);
        record.Area = area;
        control("ButtonCalculationKEST1")->setEnabled(true);
        series("ChartKEST", "Series9").add(0.5, 1.0);
        series("ChartKEST", "Series10").add(0.5, 1.0);

        click("ButtonCalculationKEST1");

        // One error message, and the pre-filled series keep their points.
        QCOMPARE(answers->errors.size(), 1);
        QCOMPARE(series("ChartKEST", "Series9").count(), 1);
        QCOMPARE(series("ChartKEST", "Series10").count(), 1);
        // The axis title keeps its unscaled form, as no exponent was found.
        QCOMPARE(control<Chart>("ChartKEST")->leftTitle(), QString("KEST Signal [cm^-2]"));
        // The failed calculation unlocks none of Analysis1's buttons.
        for (const QString &name : peakAndSaveButtons("1"))
            QVERIFY(!control(name)->isEnabled());
    }

    void calculateKestRejectsAnEntryThatIsNotANumber() {
        control("ButtonCalculationKEST2")->setEnabled(true);
        record.Eref[1] = 0.25;
        // "1e" has no exponent digits, so it is not a number.
        control<QLineEdit>("EditEref2")->setText("1e");
        click("ButtonCalculationKEST2");
        QCOMPARE(answers->errors, QStringList{"'1e' is not a valid floating point value."});
        // The stored e_ref is not overwritten by the rejected entry.
        QCOMPARE(record.Eref[1], 0.25);
    }

    void smoothingDrawsTheCurveAndEmptiesTheDownstreamPlots() {
        // 80 points over the whole record, few enough that smoothing runs at once without a
        // progress dialog.
        loadDis0(80, 0, 79);
        fillDownstreamPlots();
        click("ButtonSmoothing");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join("; ")));
        // The default entry of 0.001 was read into the record.
        QCOMPARE(record.Smoothness, 0.001);
        ChartSeries curve = series("ChartDischarge", "Series6");
        // The curve holds every interpolated point, the current plotted in pA.
        QCOMPARE(curve.count(), record.NumberOfInterpolatedData);
        QCOMPARE(curve.graph()->data()->at(0)->value, record.InterpolatedCurrent[0] * 1e12);
        // A new curve empties the later plots, as those were computed from the old one.
        QCOMPARE(downstreamPoints(), 0);
    }

    void smoothingFailureChangesNoChart_data() {
        QTest::addColumn<QString>("smoothness");
        QTest::addColumn<double>("stored");
        // "0.0o1" cannot be read, so the record keeps 0.001; "0" is read into the record as 0.0
        // yet still refused with an error.
        QTest::newRow("not a number") << "0.0o1" << 0.001;
        QTest::newRow("zero") << "0" << 0.0;
    }
    void smoothingFailureChangesNoChart() {
        QFETCH(QString, smoothness);
        QFETCH(double, stored);
        loadDis0(80, 0, 79);
        series("ChartDischarge", "Series6").add(0.5, 1.0);
        fillDownstreamPlots();
        const int downstream = downstreamPoints();
        control<QLineEdit>("EditSmoothness")->setText(smoothness);
        click("ButtonSmoothing");
        QCOMPARE(answers->errors.size(), 1);
        QCOMPARE(record.Smoothness, stored);
        // Either way the old curve and the later plots stay as they were.
        QCOMPARE(series("ChartDischarge", "Series6").count(), 1);
        QCOMPARE(downstreamPoints(), downstream);
    }

    void exitClosesTheWindow() {
        // Shown and exposed first, so that Exit has a visible window to close.
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Watches the window's closed signal, which must fire once.
        QSignalSpy closed(window.get(), &TFormMain::closed);
        trigger("Exit1");
        QVERIFY(!window->isVisible());
        QCOMPARE(closed.count(), 1);
    }
};

// QTEST_MAIN creates the application object and runs every private slot of MainWindowTest as a
// test.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
