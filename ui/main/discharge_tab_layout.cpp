// Construction of the "Discharge Curent" tab: its groups on the left, the chart on the right.
#include "ui/main/discharge_tab.h"

#include "ui/common/background_task.h"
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

using namespace kest;

namespace {

constexpr int kCommentMaxLength = 50;

// "<<", "<", ">", ">>" for the steps of DischargeTab::kSteps, named by the stepper's role.
std::array<QPushButton *, 4> makeSteppers(QWidget *parent, const QString &before, const QString &after) {
    // The captions and verbs are in the order connectHandlers pairs with kSteps[k], so button k
    // always moves by kSteps[k]. Reordering one of these arrays without kSteps gives a button a
    // caption that does not match its step.
    const char *captions[4] = {"<<", "<", ">", ">>"};
    const char *verbs[4] = {"RapidDecrease", "Decrease", "Increase", "RapidIncrease"};
    std::array<QPushButton *, 4> steppers{};
    for (int k = 0; k < 4; ++k)
        steppers[k] = makeStepper(parent, "Button" + before + verbs[k] + after, captions[k]);
    return steppers;
}

// A caption, the four steppers and the time they move, followed by its unit. The column
// keeps the room of the widest time, so that the group does not change as times come and go.
void addStepperRow(QGridLayout *grid, int row, QWidget *caption, const std::array<QPushButton *, 4> &steppers, QLabel *value,
                   QLabel *unit) {
    // Column 0 holds the caption, columns 1 to 4 the steppers, and column 5 the time with its
    // unit. The callers span their button rows over these six columns.
    grid->addWidget(caption, row, 0);
    for (int k = 0; k < 4; ++k)
        grid->addWidget(steppers[k], row, k + 1);
    constexpr int kSpacing = 3;
    // The room is measured before the label's minimum is dropped: whatever minimum width the value
    // label came with, plus the spacing, plus the unit's hint. For example, a 60-pixel minimum and
    // a 10-pixel unit reserve 73 pixels.
    const int room = value->minimumWidth() + kSpacing + unit->sizeHint().width();
    // The reservation moves from the label to the column. The label can then shrink to its text,
    // so the unit follows the time closely while column 5 still keeps the full room.
    value->setMinimumWidth(0);
    auto *time = new QHBoxLayout;
    time->setSpacing(kSpacing);
    time->addWidget(value);
    time->addWidget(unit);
    // The stretch after the unit takes the column's spare width, keeping time and unit packed to
    // the left.
    time->addStretch(1);
    grid->addLayout(time, row, 5);
    grid->setColumnMinimumWidth(5, room);
}

}  // namespace

// The order matters: the build methods create the edits, steppers and buttons, and buildChart
// creates the series. connectHandlers runs last because it connects those members, which are still
// null before then.
DischargeTab::DischargeTab(Analysis &record, QWidget *parent) : QWidget(parent), record_(record) {
    setObjectName("TabSheetDischarge");
    ButtonDataConvert = makeButton(this, "ButtonDataConvert", "Open Different Type of File");
    // A fixed size keeps the button from widening to the full width of the control column.
    ButtonDataConvert->setSizePolicy(QSizePolicy::Fixed, QSizePolicy::Fixed);
    // The groups are built while this list is evaluated, left to right as a braced list requires,
    // so their widgets exist before connectHandlers.
    QScrollArea *controls = makeControlColumn(
        "ScrollBoxDischarge",
        {ButtonDataConvert, buildSampleGroup(), buildTimeRangeGroup(), buildReliabilityGroup(), buildSmoothingGroup()});
    ChartDischarge = makeChart(this, "ChartDischarge");
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(controls);
    // Stretch 1 gives the chart all spare width; the control column keeps its own.
    layout->addWidget(ChartDischarge, 1);
    buildChart();
    connectHandlers();
}

QGroupBox *DischargeTab::buildSampleGroup() {
    QGroupBox *group = makeGroup(nullptr, "GroupBoxSample", "Information on Sample");
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(1);
    grid->setHorizontalSpacing(4);
    // The first pass only creates the edits, placing each one at index place - 1 of sampleEdits_,
    // so place 1 lands in slot 0. Comment gets a plain edit because it later spans the whole
    // group; every other field gets a stretching edit of kShortEditWidth.
    for (const SampleField *field : sampleFieldsInPlace()) {
        // For example, the field "SampleNumber" gives the edit name "EditSampleNumber".
        const QString name = "Edit" + QString::fromLatin1(field->name.data(), static_cast<qsizetype>(field->name.size()));
        sampleEdits_[static_cast<std::size_t>(field->place - 1)] =
            field->name == "Comment" ? makeEdit(group, name.toLatin1().constData())
                                     : makeStretchingEdit(group, name.toLatin1().constData(), kShortEditWidth);
    }
    // Both lookups dereference their result, so the field table must contain "SampleNumber" and
    // "Comment". They run after the loop, once every edit exists.
    EditSampleNumber = sampleEdit(*findSampleField("SampleNumber"));
    EditComment = sampleEdit(*findSampleField("Comment"));
    // The limit applies to typing; a longer loaded comment may be shortened, not lengthened,
    // and once it fits the limit holds again.
    EditComment->setMaxLength(kCommentMaxLength);
    // The limit is only set again when the text fits. setMaxLength cuts a longer text, so calling
    // it at 60 characters would shorten the comment; at 50 or fewer it changes nothing.
    connect(EditComment, &QLineEdit::textChanged, this, [this](const QString &text) {
        if (text.size() <= kCommentMaxLength)
            EditComment->setMaxLength(kCommentMaxLength);
    });

    // Three fields a row, each caption above its edit, in the form's order; the comment below
    // them over the whole width.
    constexpr int kColumns = 3;
    // index counts only the fields actually placed, so skipping Comment leaves no hole in the
    // grid.
    int index = 0;
    const auto latin1 = [](std::string_view text) {
        return QString::fromLatin1(text.data(), static_cast<qsizetype>(text.size()));
    };
    for (const SampleField *field : sampleFieldsInPlace()) {
        if (field->name == "Comment")
            continue;
        // Each field takes two rows (caption above edit) and two columns (edit and unit). For
        // example, index 4 gives row (4/3)*2 = 2 and column (4%3)*2 = 2: the caption goes at row 2
        // spanning columns 2 and 3, the edit at row 3 column 2, and the unit at row 3 column 3.
        const int row = (index / kColumns) * 2;
        const int column = (index % kColumns) * 2;
        const QString name = latin1(field->name);
        grid->addWidget(makeLabel(group, "LabelCaption" + name, latin1(field->caption)), row,
                        column, 1, 2);
        grid->addWidget(sampleEdit(*field), row + 1, column);
        // A field without a unit leaves its unit cell empty; its caption still spans both columns.
        if (!field->unit.empty())
            grid->addWidget(makeLabel(group, "LabelUnit" + name, latin1(field->unit)), row + 1,
                            column + 1);
        ++index;
    }
    // The fields share the width of the group; the units keep theirs.
    for (int column = 0; column < kColumns; ++column)
        grid->setColumnStretch(column * 2, 1);
    // With six fields placed, index is 6, rows 0 to 3 are used, and the comment's caption and edit
    // go to rows 4 and 5.
    const int commentRow = (index / kColumns) * 2;
    grid->addWidget(makeLabel(group, "LabelCaptionComment", "Comment"), commentRow, 0, 1, 2);
    grid->addWidget(EditComment, commentRow + 1, 0, 1, 2 * kColumns);
    return group;
}

QGroupBox *DischargeTab::buildTimeRangeGroup() {
    QGroupBox *group = makeGroup(nullptr, "GroupBoxTimeRange", "Change of Time  Range for Analysis");
    auto *grid = new QGridLayout(group);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(1);
    // Empty before and the suffixes ShortTime and LongTime give names such as
    // "ButtonDecreaseShortTime" and "ButtonIncreaseLongTime".
    rangeStartSteppers_ = makeSteppers(group, "", "ShortTime");
    rangeEndSteppers_ = makeSteppers(group, "", "LongTime");
    LabelBegin = makeValueLabel(group, "LabelBegin");
    LabelEnd = makeValueLabel(group, "LabelEnd");
    ButtonDrawDIS = makeButton(group, "ButtonDrawDIS", "Draw");
    ButtonRedrawDIS = makeButton(group, "ButtonRedrawDIS", "Clear");

    addStepperRow(grid, 0, makeLabel(group, "LabelCaptionShortestTime", "Shortest Time"), rangeStartSteppers_, LabelBegin,
                  makeLabel(group, "LabelUnitBegin", "s"));
    addStepperRow(grid, 1, makeLabel(group, "LabelCaptionLongestTime", "Longest Time"), rangeEndSteppers_, LabelEnd,
                  makeLabel(group, "LabelUnitEnd", "s"));
    auto *buttons = new QHBoxLayout;
    buttons->addWidget(ButtonDrawDIS);
    buttons->addWidget(ButtonRedrawDIS);
    buttons->addStretch(1);
    // The Draw and Clear buttons span all six grid columns in row 2, below both stepper rows.
    grid->addLayout(buttons, 2, 0, 1, 6);
    // Column 5, the time, absorbs the group's extra width, so the captions and steppers keep their
    // sizes.
    grid->setColumnStretch(5, 1);
    return group;
}

QGroupBox *DischargeTab::buildReliabilityGroup() {
    QGroupBox *group = makeGroup(nullptr, "GroupBoxReliability", "Change of Reliability");
    auto *grid = new QGridLayout(group);
    grid->setHorizontalSpacing(3);
    grid->setVerticalSpacing(1);
    reliabilityStartSteppers_ = makeSteppers(group, "Start", "Reliability");
    reliabilityEndSteppers_ = makeSteppers(group, "End", "Reliability");
    LabelR1 = makeValueLabel(group, "LabelR1");
    LabelR2 = makeValueLabel(group, "LabelR2");
    EditReliability = makeEdit(group, "EditReliability", kShortEditWidth);
    ButtonChangeReliability = makeButton(group, "ButtonChangeReliability", "Change");

    QLabel *startCaption = makeLabel(group, "LabelCaptionStartReliability", "Beginning of Time Range Revised");
    QLabel *endCaption = makeLabel(group, "LabelCaptionEndReliability", "End of Time Range Revised");
    // Wrapping keeps these long captions from widening column 0 and pushing the steppers right.
    startCaption->setWordWrap(true);
    endCaption->setWordWrap(true);
    addStepperRow(grid, 0, startCaption, reliabilityStartSteppers_, LabelR1, makeLabel(group, "LabelUnitR1", "s"));
    addStepperRow(grid, 1, endCaption, reliabilityEndSteppers_, LabelR2, makeLabel(group, "LabelUnitR2", "s"));
    auto *change = new QHBoxLayout;
    change->addWidget(EditReliability);
    change->addWidget(ButtonChangeReliability);
    change->addWidget(makeLabel(group, "LabelHintReliability", "Close to Zero if data are not reliable"));
    change->addStretch(1);
    // The reliability edit, its button and the hint share row 2 across all six columns.
    grid->addLayout(change, 2, 0, 1, 6);
    grid->setColumnStretch(5, 1);
    return group;
}

QGroupBox *DischargeTab::buildSmoothingGroup() {
    QGroupBox *group = makeGroup(nullptr, "GroupBoxSmoothing", "Smoothing");
    auto *grid = new QGridLayout(group);
    grid->setVerticalSpacing(1);
    EditSmoothness = makeEdit(group, "EditSmoothness", kShortEditWidth);
    ButtonSmoothing = makeButton(group, "ButtonSmoothing", "Calculation");
    ButtonSaveDIS = makeButton(group, "ButtonSaveDIS", "Save interpolation");
    auto *row = new QHBoxLayout;
    row->addWidget(makeLabel(group, "LabelCaptionSmoothness", "smoothness"));
    row->addWidget(EditSmoothness);
    row->addWidget(ButtonSmoothing);
    row->addWidget(ButtonSaveDIS);
    row->addStretch(1);
    // The grid has a single column: the controls sit in row 0 and the hint in row 1.
    grid->addLayout(row, 0, 0);
    grid->addWidget(makeLabel(group, "LabelHintSmoothing", "Please chack the difference between data and simulatied result"), 1, 0);
    return group;
}

void DischargeTab::buildChart() {
    // The end markers in amber and green rather than yellow and lime, which vanish on white.
    const QColor red(255, 0, 0), fuchsia(255, 0, 255), amber(200, 130, 0), blue(0, 0, 255), green(0, 140, 0),
        black(0, 0, 0);
    // Both axes are logarithmic. Series1 holds the measured points; Series2 to Series5 mark the
    // ends of the analysed range and of the reliable range; Series6 is the interpolated curve.
    ChartDischarge->setBottomAxis("Discharge Time [s]", AxisScale::Logarithmic, AxisLabels::Grouped6);
    ChartDischarge->setLeftAxis("Discharge Current [pA]", AxisScale::Logarithmic, AxisLabels::Scientific2);
    ChartDischarge->setShortName("discharge");
    Series1 = ChartDischarge->addWeightedCircleSeries("Series1", red, "measured current");
    Series2 = ChartDischarge->addCrossSeries("Series2", fuchsia, 20, "shortest time marker");
    Series3 = ChartDischarge->addCrossSeries("Series3", amber, 20, "longest time marker");
    Series4 = ChartDischarge->addCrossSeries("Series4", blue, 20, "reliability start marker");
    Series5 = ChartDischarge->addCrossSeries("Series5", green, 20, "reliability end marker");
    Series6 = ChartDischarge->addLineSeries("Series6", black, "interpolated curve");
}

void DischargeTab::connectHandlers() {
    connect(ButtonDataConvert, &QPushButton::clicked, this, &DischargeTab::importRequested);
    // The pairs hold references to the member arrays rather than copies. The table only lives for
    // the loop below, which reads each array once to connect its buttons.
    const std::pair<const std::array<QPushButton *, 4> &, void (DischargeTab::*)(int)> steppers[] = {
        {rangeStartSteppers_, &DischargeTab::moveRangeStart},
        {rangeEndSteppers_, &DischargeTab::moveRangeEnd},
        {reliabilityStartSteppers_, &DischargeTab::moveReliabilityStart},
        {reliabilityEndSteppers_, &DischargeTab::moveReliabilityEnd},
    };
    for (const auto &[buttons, move] : steppers)
        for (int k = 0; k < 4; ++k)
            connect(buttons[k], &QPushButton::clicked, this,
                    [this, move, step = kSteps[k]] { guarded(this, [&] { (this->*move)(step); }); });
    onClick(ButtonChangeReliability, this, &DischargeTab::ButtonChangeReliabilityClick);
    onClick(ButtonDrawDIS, this, &DischargeTab::ButtonDrawDISClick);
    onClick(ButtonRedrawDIS, this, &DischargeTab::ButtonRedrawDISClick);
    onClick(ButtonSmoothing, this, &DischargeTab::ButtonSmoothingClick);
    // The task is given ButtonSmoothing and is made after that button's click handler is
    // connected; its finished signal hands the result to smoothingDone.
    smoothing_ = new BackgroundTask(this, ButtonSmoothing, "Smoothing", "ProgressDialogSmoothing");
    connect(smoothing_, &BackgroundTask::finished, this, &DischargeTab::smoothingDone);
    clickOnReturn(EditSmoothness, ButtonSmoothing);
    onClick(ButtonSaveDIS, this, &DischargeTab::ButtonSaveDISClick);
    // Every change of the sample-number text, typed or set, runs EditSampleNumberChange inside
    // guarded.
    connect(EditSampleNumber, &QLineEdit::textChanged, this, [this] { guarded(this, [this] { EditSampleNumberChange(); }); });
}
