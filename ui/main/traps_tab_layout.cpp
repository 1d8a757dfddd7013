// Construction of the "Traps" tab: the fit's controls, the table of traps and the summary
// on the left; the fit, its residuals and the rate spectrum on the right.
#include "ui/main/traps_tab.h"

#include "ui/common/background_task.h"
#include "ui/common/chart.h"
#include "ui/common/error_guard.h"
#include "ui/main/control_factory.h"

#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace kest;

// buildControls runs first because it creates ButtonFit and ButtonSaveFit, which the
// BackgroundTask and the click connections at the end need. buildCharts runs after the three
// charts and the layout exist, since it configures those charts and adds series to them.
TrapsTab::TrapsTab(Analysis &record, QWidget *parent) : QWidget(parent), record_(record) {
    setObjectName("TabSheetTraps");
    QWidget *controls = buildControls();
    ChartFit = makeChart(this, "ChartFit");
    ChartResiduals = makeChart(this, "ChartResiduals");
    ChartSpectrum = makeChart(this, "ChartSpectrum");
    // Thirteen columns: the rate, the density and s, each with its low and high bound, then
    // sigma_E, making ten for the fit, followed by three filled from the KEST peak results.
    TableTraps = new QTableWidget(0, 13, this);
    TableTraps->setObjectName("TableTraps");
    TableTraps->setHorizontalHeaderLabels({"e_t [s^-1]", "e_t low [s^-1]", "e_t high [s^-1]", "N_t [cm^-2]",
                                           "N_t low [cm^-2]", "N_t high [cm^-2]", "s", "s low", "s high",
                                           "sigma_E [eV]", "KEST e_t [s^-1]", "KEST N_t [cm^-2]", "KEST peak"});
    TableTraps->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableTraps->setSelectionBehavior(QAbstractItemView::SelectRows);
    TableTraps->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Each row is the font height plus 4 pixels, which keeps the table compact on small screens
    // instead of using the style's default row height.
    TableTraps->verticalHeader()->setDefaultSectionSize(TableTraps->fontMetrics().height() + 4);
    // The models the fit compared; a click shows that candidate's components on the charts.
    TableModels = new QTableWidget(0, 8, this);
    TableModels->setObjectName("TableModels");
    TableModels->setHorizontalHeaderLabels({"Model", "Components", "Parameters", "chi-square", "Reduced chi-square",
                                            "BIC", "delta-BIC", "Chosen"});
    TableModels->setEditTriggers(QAbstractItemView::NoEditTriggers);
    TableModels->setSelectionBehavior(QAbstractItemView::SelectRows);
    // Single selection matches the click handler connected below, which shows one candidate at a
    // time by row.
    TableModels->setSelectionMode(QAbstractItemView::SingleSelection);
    TableModels->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TableModels->verticalHeader()->setDefaultSectionSize(TableModels->fontMetrics().height() + 4);
    TableModels->setMinimumHeight(60);
    // Small enough together that the window still fits a small screen (700 x 500).
    TableTraps->setMinimumHeight(60);
    ChartFit->setMinimumHeight(120);
    ChartResiduals->setMinimumHeight(80);
    ChartSpectrum->setMinimumHeight(80);

    // The fit beside its controls, the residuals beside the spectrum, and the table of the
    // traps across the tab, so that the KEST results stand beside the fitted ones.
    auto *top = new QHBoxLayout;
    top->addWidget(controls);
    top->addWidget(ChartFit, 1);
    auto *middle = new QHBoxLayout;
    middle->addWidget(ChartResiduals, 1);
    middle->addWidget(ChartSpectrum, 1);
    auto *layout = new QVBoxLayout(this);
    // Stretch factors 3, 2 and 1 share the spare height. The fit row gets three sixths, the
    // residuals and spectrum row two sixths, and the tables one sixth.
    layout->addLayout(top, 3);
    layout->addLayout(middle, 2);
    auto *bottom = new QHBoxLayout;
    // In the bottom row the trap table takes three fifths of the width and the model table two
    // fifths.
    bottom->addWidget(TableTraps, 3);
    bottom->addWidget(TableModels, 2);
    layout->addLayout(bottom, 1);
    buildCharts();

    // The task is parented to the tab, which owns it, and it is handed ButtonFit. Its finished
    // signal leads to fitDone, whether the fit succeeded, failed or was cancelled.
    fitTask_ = new BackgroundTask(this, ButtonFit, "Trap fit", "ProgressDialogFit");
    connect(fitTask_, &BackgroundTask::finished, this, &TrapsTab::fitDone);
    onClick(ButtonFit, this, &TrapsTab::ButtonFitClick);
    onClick(ButtonSaveFit, this, &TrapsTab::ButtonSaveFitClick);
    // The column is ignored, so a click on any cell of a row shows that row's candidate.
    connect(TableModels, &QTableWidget::cellClicked, this, [this](int row, int) { showCandidate(row); });
}

QWidget *TrapsTab::buildControls() {
    QGroupBox *group = makeGroup(nullptr, "GroupBoxTrapFit", "Trap fit");
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(3);

    // "Auto" sits at index 0 and "1" to "6" follow it, so the index of a numbered item equals the
    // trap count it names. Six is also the number of component and spread series that buildCharts
    // creates.
    ComboBoxTrapCount = new QComboBox(group);
    ComboBoxTrapCount->setObjectName("ComboBoxTrapCount");
    ComboBoxTrapCount->addItem("Auto");
    for (int k = 1; k <= 6; ++k)
        ComboBoxTrapCount->addItem(QString::number(k));
    ComboBoxLevel = new QComboBox(group);
    ComboBoxLevel->setObjectName("ComboBoxLevel");
    for (const char *level : {"0.68", "0.90", "0.95", "0.99"})
        ComboBoxLevel->addItem(level);
    // The default level is chosen after all four items exist, because setCurrentText only selects
    // an item that is already in the list.
    ComboBoxLevel->setCurrentText("0.95");
    ComboBoxModel = new QComboBox(group);
    ComboBoxModel->setObjectName("ComboBoxModel");
    ComboBoxModel->addItems({"Auto", "Discrete", "Broadened"});
    ComboBoxPowerLaw = new QComboBox(group);
    ComboBoxPowerLaw->setObjectName("ComboBoxPowerLaw");
    ComboBoxPowerLaw->addItems({"Auto", "On", "Off"});
    // "Free", "0" or a current in A typed in.
    ComboBoxLeakage = new QComboBox(group);
    ComboBoxLeakage->setObjectName("ComboBoxLeakage");
    // The box is editable so that a current in A can be typed in beside the two preset items
    // "Free" and "0".
    ComboBoxLeakage->setEditable(true);
    ComboBoxLeakage->addItems({"Free", "0"});
    ButtonFit = makeButton(group, "ButtonFit", "Fit");
    ButtonSaveFit = makeButton(group, "ButtonSaveFit", "Save (*.Fit)");

    grid->addWidget(makeLabel(group, "LabelCaptionTrapCount", "Number of traps"), 0, 0);
    grid->addWidget(ComboBoxTrapCount, 0, 1);
    grid->addWidget(makeLabel(group, "LabelCaptionLevel", "Confidence level"), 1, 0);
    grid->addWidget(ComboBoxLevel, 1, 1);
    // The kind of trap and the power law share a row, so that the tab still fits a small window.
    grid->addWidget(makeLabel(group, "LabelCaptionModel", "Traps, power law"), 2, 0);
    auto *kinds = new QHBoxLayout;
    kinds->addWidget(ComboBoxModel);
    kinds->addWidget(ComboBoxPowerLaw);
    grid->addLayout(kinds, 2, 1);
    grid->addWidget(makeLabel(group, "LabelCaptionLeakage", "Leakage [A]"), 3, 0);
    grid->addWidget(ComboBoxLeakage, 3, 1);
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonFit);
    buttons->addWidget(ButtonSaveFit);
    buttons->addStretch(1);
    // The button row spans both grid columns, and the stretch after the buttons keeps them at the
    // left edge.
    grid->addLayout(buttons, 4, 0, 1, 2);

    LabelFitSummary = makeValueLabel(group, "LabelFitSummary");
    LabelFitSummary->setWordWrap(true);
    grid->addWidget(LabelFitSummary, 5, 0, 1, 2);
    LabelFitWarnings = makeValueLabel(group, "LabelFitWarnings");
    LabelFitWarnings->setWordWrap(true);
    // Warnings appear in dark red so that they stand apart from the summary above them.
    LabelFitWarnings->setStyleSheet("color: #b00000;");
    grid->addWidget(LabelFitWarnings, 6, 0, 1, 2);
    // Row 7 stays empty and takes all the stretch, so rows 0 to 6 stay packed at the top of the
    // group. The fixed width of 300 makes the wrapped summary and warnings grow downward instead
    // of widening the column.
    grid->setRowStretch(7, 1);
    group->setFixedWidth(300);
    return group;
}

void TrapsTab::buildCharts() {
    // Both axes are logarithmic, because the discharge current and the time span several decades;
    // the current is plotted in pA.
    ChartFit->setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    ChartFit->setLeftAxis("Discharge Current [pA]", AxisScale::Logarithmic, AxisLabels::Scientific2);
    ChartFit->setShortName("trap fit");
    ChartResiduals->setShortName("residuals");
    ChartSpectrum->setShortName("rate spectrum");
    measured_ = ChartFit->addCircleSeries("SeriesFitMeasured", QColor(255, 0, 0), "measured current");
    model_ = ChartFit->addLineSeries("SeriesFitModel", QColor(0, 0, 0), "fitted current");
    // There is one colour per trap, shared by the fit chart's components and the spectrum chart's
    // spreads, so trap i has the same colour on both charts.
    const QColor trapColours[6] = {QColor(0, 0, 255),   QColor(0, 150, 0),   QColor(200, 0, 200),
                                   QColor(230, 120, 0), QColor(0, 170, 190), QColor(130, 80, 30)};
    // Series are created for all six possible traps at once, named and labelled from 1.
    for (int i = 0; i < 6; ++i)
        components_[i] = ChartFit->addLineSeries(QString("SeriesFitTrap%1").arg(i + 1), trapColours[i],
                                                 QString("trap %1").arg(i + 1));

    ChartResiduals->setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    // The residual axis is linear, because residuals scatter about 0 and can be negative, which a
    // logarithmic axis cannot show.
    ChartResiduals->setLeftAxis("Residual / sigma", AxisScale::Linear, AxisLabels::Grouped4);
    residuals_ = ChartResiduals->addCircleSeries("SeriesResiduals", QColor(0, 0, 0), "residual");

    ChartSpectrum->setBottomAxis("Emission Rate [s^-1]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    ChartSpectrum->setLeftAxis("density per decade [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
    spectrum_ = ChartSpectrum->addLineSeries("SeriesSpectrum", QColor(0, 0, 0), "density per decade");
    // Rates outside the range the record covers are drawn in grey as a separate series, so they
    // stand apart from the black part of the spectrum.
    spectrumBeyond_ = ChartSpectrum->addLineSeries("SeriesSpectrumBeyond", QColor(170, 170, 170),
                                                   "density per decade, beyond the rates the record covers");
    for (int i = 0; i < 6; ++i)
        distributions_[i] = ChartSpectrum->addLineSeries(QString("SeriesSpread%1").arg(i + 1), trapColours[i],
                                                         QString("spread of trap %1 per decade").arg(i + 1));
    // In the spectrum's units: N_t over the width of the peak that found the trap.
    fittedTraps_ = ChartSpectrum->addCrossSeries("SeriesFittedTraps", QColor(255, 0, 0), 20, "fitted trap, per decade");
}
