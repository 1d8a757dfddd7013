// Construction of an e_ref tab: its group with the two buttons on the left, the emission
// rate and density charts on the right.
#include "ui/main/eref_tab.h"

#include "ui/common/chart.h"
#include "ui/main/control_factory.h"

#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QHBoxLayout>
#include <QPushButton>
#include <QScrollArea>
#include <QVBoxLayout>

using namespace kest;

namespace {

struct TabTexts {
    const char *tabName, *groupName, *groupTitle, *runName, *runCaption, *saveName, *saveCaption, *rateName,
        *densityName, *bottomTitle, *rateTitle, *rateSeries, *densitySeries;
    AxisScale bottomScale;
    const char *rateShortName, *densityShortName;  // in the names proposed for images
    const char *suffix;                            // of the tab's other control names, as its charts'
};

// By sweep mode. The negative tab plots the magnitudes -e_ref, still rates in s^-1.
const TabTexts kTexts[3] = {
    {"TabSheetPositiveEref", "GroupBoxPositiveEref", "Analysis for positive e_ref", "ButtonPositiveEref", "Analysis",
     "ButtonSavePositiveEref", "Save (*.ErefP)", "ChartEmissionRateP", "ChartDensityP", "e_ref [s^-1]",
     "Emission Rate [s^-1]", "Series14", "Series15", AxisScale::Logarithmic, "emission rate positive", "density positive",
     "P"},
    {"TabSheetNegativeEref", "GroupBoxNegativeEref", "Analysis for negaitve e_ref", "ButtonNegativeEref", "Analusis",
     "ButtonSaveNegativeEref", "Save (*.ErefN)", "ChartEmissionRateN", "ChartDensityN", "-e_ref [s^-1]",
     "Emission Rate [s^-1]", "Series7", "Series8", AxisScale::Logarithmic, "emission rate negative", "density negative",
     "N"},
    {"TabSheetEref", "GroupBoxEref", "Analysis using e_ref", "ButtonEref", "Analysis", "ButtonSaveEref", "Save(*.Eref)",
     "ChartEmissionRate", "ChartDensity", "e_ref [s^-1]", "Emission Rate [s^-1]", "Series16", "Series17",
     AxisScale::Linear, "emission rate", "density", ""},
};

// The rows whose maximum is no peak, in both charts.
const QColor kEdgeColour(128, 128, 128);

}  // namespace

void ErefTab::buildChartsAndButtons() {
    const TabTexts &t = kTexts[mode_];
    setObjectName(t.tabName);
    QGroupBox *group = makeGroup(nullptr, t.groupName, t.groupTitle);
    auto *buttons = new QVBoxLayout(group);
    run_ = makeButton(group, t.runName, t.runCaption);
    save_ = makeButton(group, t.saveName, t.saveCaption);
    logDensity_ = new QCheckBox("Logarithmic density axis", group);
    logDensity_->setObjectName(QString("CheckBoxLogDensity") + t.suffix);
    edgeNote_ = makeLabel(group, QString("LabelEdgeMaxima") + t.suffix);
    edgeNote_->setWordWrap(true);
    edgeNote_->setMaximumWidth(170);
    buttons->addWidget(run_);
    buttons->addWidget(save_);
    buttons->addWidget(logDensity_);
    buttons->addWidget(edgeNote_);
    QScrollArea *controls = makeControlColumn(QString("ScrollBox") + (t.tabName + 8), {group});
    rateChart_ = makeChart(this, t.rateName);
    densityChart_ = makeChart(this, t.densityName);
    auto *charts = new QVBoxLayout;
    charts->addWidget(rateChart_, 1);
    charts->addWidget(densityChart_, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(controls);
    layout->addLayout(charts, 1);

    rateChart_->setBottomAxis(t.bottomTitle, t.bottomScale, AxisLabels::Grouped6);
    rateChart_->setLeftAxis(t.rateTitle, AxisScale::Logarithmic, AxisLabels::Grouped4);
    rateChart_->setShortName(t.rateShortName);
    rates_ = rateChart_->addCircleSeries(t.rateSeries, QColor(255, 0, 0), "emission rate");
    rateEdges_ = rateChart_->addDiagonalCrossSeries(QString(t.rateSeries) + "Edge", kEdgeColour, "no peak: at an edge");
    densityChart_->setBottomAxis(t.bottomTitle, t.bottomScale, AxisLabels::Grouped6);
    densityChart_->setLeftAxis("Trap Sheet Density [cm^-2]", AxisScale::Linear, AxisLabels::Scientific2);
    densityChart_->setShortName(t.densityShortName);
    densities_ = densityChart_->addCircleSeries(t.densitySeries, QColor(0, 0, 255), "trap sheet density");
    densityEdges_ =
        densityChart_->addDiagonalCrossSeries(QString(t.densitySeries) + "Edge", kEdgeColour, "no peak: at an edge");
    // One above the other, the plots line up along their common e_ref axis.
    Chart::shareLeftMargin({rateChart_, densityChart_});
}
