// Construction of the "KEST Signal" tab: the two analysis panels on the left, the chart on
// the right.
#include "ui/main/signal_tab.h"

#include "ui/common/chart.h"
#include "ui/common/error_guard.h"
#include "ui/main/control_factory.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace kest;

// The order matters. The panels fill analyses_ while the control column is built, ChartKEST exists
// before buildChart adds its series, and connectHandlers comes last because it reads the buttons
// that the panels created.
SignalTab::SignalTab(Analysis &record, QWidget *parent) : QWidget(parent), record_(record) {
    setObjectName("TabSheetKEST");
    QScrollArea *controls = makeControlColumn("ScrollBoxKEST", {buildAnalysisPanel(0), buildAnalysisPanel(1)});
    ChartKEST = makeChart(this, "ChartKEST");
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(controls);
    // Stretch factor 1 gives the chart all the spare width, and the control column keeps its own
    // width.
    layout->addWidget(ChartKEST, 1);
    buildChart();
    connectHandlers();
}

// Builds the panel of analysis a. Its object names end in a + 1, so analysis 0 gets "EditEref1"
// and "GroupBoxAnalysis1".
QGroupBox *SignalTab::buildAnalysisPanel(int a) {
    AnalysisPanel &panel = analyses_[a];
    const QString n = QString::number(a + 1);
    QGroupBox *group = panel.group = makeGroup(nullptr, "GroupBoxAnalysis" + n, "Analysis" + n);
    auto *layout = new QVBoxLayout(group);
    layout->setSpacing(3);

    // Stepping shows e_ref with 15 significant digits, as small as "-0.000125892541179417".
    panel.eref = makeEditFor(group, "EditEref" + n, QStringLiteral("-0.000125892541179417"));
    panel.erefLow = makeStepper(group, "ButtonErefLow" + n, "<<");
    panel.erefHigh = makeStepper(group, "ButtonErefHigh" + n, ">>");
    panel.calculate = makeButton(group, "ButtonCalculationKEST" + n, "Calculate KEST");
    auto *erefRow = new QHBoxLayout;
    erefRow->addWidget(makeLabel(group, "LabelCaptionEref" + n, "e_ref"));
    erefRow->addWidget(panel.eref);
    erefRow->addWidget(makeLabel(group, "LabelUnitEref" + n, "s^-1"));
    erefRow->addWidget(panel.erefLow);
    erefRow->addWidget(panel.erefHigh);
    erefRow->addWidget(panel.calculate);
    erefRow->addStretch(1);
    layout->addLayout(erefRow);

    auto *peakRow = new QHBoxLayout;
    for (int p = 0; p < 2; ++p) {
        // Joins the analysis number and the slot number: analysis index 1, slot index 0 gives
        // "21", as in "ButtonNextPeak21".
        const QString np = n + QString::number(p + 1);
        QGroupBox *peakGroup = makeGroup(group, "GroupBoxPeak" + np, "Peak" + QString::number(p + 1));
        auto *grid = new QGridLayout(peakGroup);
        grid->setHorizontalSpacing(3);
        grid->setVerticalSpacing(3);
        PeakSlot &c = panel.peaks[p];
        // "次のピーク" is the caption of the second analysis's first "Next peak" button.
        c.previous = makeButton(peakGroup, "ButtonPreviousPeak" + np, "Previous peak");
        c.low = makeStepper(peakGroup, "ButtonPeakLow" + np, "<<");
        c.high = makeStepper(peakGroup, "ButtonPeakHigh" + np, ">>");
        c.next = makeButton(peakGroup, "ButtonNextPeak" + np, np == "21" ? QStringLiteral("次のピーク") : QStringLiteral("Next peak"));
        c.analysis = makeButton(peakGroup, "ButtonAnalysis" + np, "Analysis");
        c.density = makeValueLabel(peakGroup, "LabelTrapDensity" + np, 70);
        c.rate = makeValueLabel(peakGroup, "LabelEmissionRate" + np, 70);
        c.warning = makeLabel(peakGroup, "LabelWarning" + np);
        c.warning->setWordWrap(true);
        c.warning->setStyleSheet("color: #b00000;");
        c.warning->setMaximumWidth(170);
        // Towards shorter times on the left, towards longer times on the right.
        auto *moves = new QGridLayout;
        moves->setSpacing(3);
        moves->addWidget(c.previous, 0, 0);
        moves->addWidget(c.next, 0, 1);
        moves->addWidget(c.low, 1, 0);
        moves->addWidget(c.high, 1, 1);
        // The width limits are lifted so that both steppers fill their grid columns under the two
        // wider buttons above them.
        for (QPushButton *stepper : {c.low, c.high}) {
            stepper->setMinimumWidth(0);
            stepper->setMaximumWidth(QWIDGETSIZE_MAX);
        }
        // Moves and "Analysis" span all three columns. Each value label takes columns 0 and 1, and
        // its unit takes column 2.
        grid->addLayout(moves, 0, 0, 1, 3);
        grid->addWidget(c.analysis, 1, 0, 1, 3);
        grid->addWidget(makeLabel(peakGroup, "LabelCaptionTrapDensity" + np, "Trap sheet density"), 2, 0, 1, 3);
        grid->addWidget(c.density, 3, 0, 1, 2);
        grid->addWidget(makeLabel(peakGroup, "LabelUnitTrapDensity" + np, "cm^-2"), 3, 2);
        grid->addWidget(makeLabel(peakGroup, "LabelCaptionEmissionRate" + np, np == "11" ? "Emssion rate" : "Emission rate"), 4, 0, 1, 3);
        grid->addWidget(c.rate, 5, 0, 1, 2);
        grid->addWidget(makeLabel(peakGroup, "LabelUnitEmissionRate" + np, "s^-1"), 5, 2);
        // The warning sits last and wraps within the 170 px set above, so a long text grows the
        // slot downwards instead of widening the panel.
        grid->addWidget(c.warning, 6, 0, 1, 3);
        peakRow->addWidget(peakGroup);
    }
    layout->addLayout(peakRow);

    panel.save = makeButton(group, "ButtonSaveKESTResult" + n, "Save results");
    auto *saveRow = new QHBoxLayout;
    saveRow->addWidget(panel.save);
    saveRow->addStretch(1);
    layout->addLayout(saveRow);
    return group;
}

// Slot 0 uses red and slot 1 uses blue for both its cross and its trap curve, so a peak's marker
// and its curve match. The handlers later clear and refill these series.
void SignalTab::buildChart() {
    const QColor red(255, 0, 0), blue(0, 0, 255), black(0, 0, 0);
    ChartKEST->setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    ChartKEST->setLeftAxis("KEST Signal [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
    ChartKEST->setShortName("signal");
    Series9 = ChartKEST->addLineSeries("Series9", black, "KEST signal");
    peakMarkers_[0] = ChartKEST->addCrossSeries("Series10", red, 30, "peak 1 marker");
    peakMarkers_[1] = ChartKEST->addCrossSeries("Series11", blue, 30, "peak 2 marker");
    trapCurves_[0] = ChartKEST->addLineSeries("Series12", red, "trap 1 curve");
    trapCurves_[1] = ChartKEST->addLineSeries("Series13", blue, "trap 2 curve");
}

void SignalTab::connectHandlers() {
    // Each button calls its handler with its analysis and peak slot.
    auto wire = [this](QPushButton *button, auto handler, auto... where) {
        connect(button, &QPushButton::clicked, this, [this, handler, where...] {
            guarded(this, [&] { (this->*handler)(where...); });
        });
    };
    for (int a = 0; a < 2; ++a) {
        AnalysisPanel &panel = analyses_[a];
        wire(panel.erefLow, &SignalTab::stepEref, a, false);
        wire(panel.erefHigh, &SignalTab::stepEref, a, true);
        wire(panel.calculate, &SignalTab::calculateKest, a);
        clickOnReturn(panel.eref, panel.calculate);
        // textEdited fires only on edits by the user, not on setText. Stepping and restoring,
        // which set the text themselves, therefore do not reach erefEdited.
        connect(panel.eref, &QLineEdit::textEdited, this, [this, a] { guarded(this, [&] { erefEdited(a); }); });
        wire(panel.save, &SignalTab::saveResults, a);
        for (int p = 0; p < 2; ++p) {
            PeakSlot &slot = panel.peaks[p];
            wire(slot.previous, &SignalTab::moveToPreviousPeak, a, p);
            wire(slot.low, &SignalTab::movePeakDown, a, p);
            wire(slot.high, &SignalTab::movePeakUp, a, p);
            wire(slot.next, &SignalTab::moveToNextPeak, a, p);
            wire(slot.analysis, &SignalTab::analyzePeak, a, p);
        }
    }
}
