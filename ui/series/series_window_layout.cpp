// Construction of the temperature-series window: the files and their buttons on the left
// with the table of activation energies below, the Arrhenius chart on the right.
#include "ui/series/series_window.h"

#include "ui/common/background_task.h"
#include "ui/common/error_guard.h"
#include "ui/common/window_placement.h"
#include "ui/series/arrhenius_chart.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSplitter>
#include <QTableWidget>
#include <QVBoxLayout>

using namespace kest;

namespace {

// Buttons are made non-auto-default so none becomes the default button that Enter would press.
QPushButton *button(QWidget *parent, const char *name, const QString &caption) {
    auto *made = new QPushButton(caption, parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setAutoDefault(false);
    return made;
}

// Tables are read-only and select whole rows, which the Remove handler relies on; columns fit
// their content and the last one takes the spare width.
QTableWidget *table(QWidget *parent, const char *name, const QStringList &columns) {
    auto *made = new QTableWidget(0, static_cast<int>(columns.size()), parent);
    made->setObjectName(QString::fromLatin1(name));
    made->setHorizontalHeaderLabels(columns);
    made->setEditTriggers(QAbstractItemView::NoEditTriggers);
    made->setSelectionBehavior(QAbstractItemView::SelectRows);
    made->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    made->horizontalHeader()->setStretchLastSection(true);
    return made;
}

}  // namespace

// The order matters: buildControls must create the widgets before BackgroundTask receives the
// Analyse button and before the connections use the pointers.
TFormSeries::TFormSeries(QWidget *parent) : QWidget(parent) {
    setObjectName("FormSeries");
    setWindowTitle("Temperature Series");
    // Needed for dragEnterEvent and dropEvent to be called at all.
    setAcceptDrops(true);
    resize(1000, 680);
    // Runs after resize so the chosen size is what is kept on screen.
    keepInsideScreen(*this);
    buildControls();
    task_ = new BackgroundTask(this, ButtonAnalyseSeries, "Temperature series", "ProgressDialogSeries");
    // Every end of the task, including cancel or error, goes through analysisDone.
    connect(task_, &BackgroundTask::finished, this, &TFormSeries::analysisDone);
    onClick(ButtonAddFiles, this, &TFormSeries::ButtonAddFilesClick);
    onClick(ButtonAddFolder, this, &TFormSeries::ButtonAddFolderClick);
    onClick(ButtonRemoveFiles, this, &TFormSeries::ButtonRemoveFilesClick);
    onClick(ButtonClearFiles, this, &TFormSeries::ButtonClearFilesClick);
    onClick(ButtonAnalyseSeries, this, &TFormSeries::ButtonAnalyseSeriesClick);
    onClick(ButtonSaveSummary, this, &TFormSeries::ButtonSaveSummaryClick);
    onClick(ButtonSaveArrhenius, this, &TFormSeries::ButtonSaveArrheniusClick);
    onClick(ButtonSaveChart, this, &TFormSeries::ButtonSaveChartClick);
    onTriggered(SaveReport1, this, &TFormSeries::SaveReport1Click);
    // The double-clicked row is checked against files_ before its path is emitted; opening it is
    // left to whoever handles openMeasurement.
    connect(TableSeriesFiles, &QTableWidget::cellDoubleClicked, this, [this](int row, int) {
        if (row >= 0 && row < files_.size())
            emit openMeasurement(files_[row]);
    });
    // Sets the initial button states: with no files, Remove, Clear, Analyse and the saves start
    // disabled.
    showFiles();
}

void TFormSeries::buildControls() {
    QGroupBox *filesGroup = new QGroupBox("Measurements", this);
    filesGroup->setObjectName("GroupBoxSeriesFiles");
    ButtonAddFiles = button(filesGroup, "ButtonAddFiles", "Add Files...");
    ButtonAddFolder = button(filesGroup, "ButtonAddFolder", "Add Folder...");
    ButtonRemoveFiles = button(filesGroup, "ButtonRemoveFiles", "Remove");
    ButtonClearFiles = button(filesGroup, "ButtonClearFiles", "Clear");
    // These four columns match the cells that showFiles builds.
    TableSeriesFiles = table(filesGroup, "TableSeriesFiles", {"File", "Temperature [K]", "Status", "Traps"});
    auto *fileButtons = new QHBoxLayout;
    for (QPushButton *b : {ButtonAddFiles, ButtonAddFolder, ButtonRemoveFiles, ButtonClearFiles})
        fileButtons->addWidget(b);
    fileButtons->addStretch(1);
    auto *files = new QVBoxLayout(filesGroup);
    files->addLayout(fileButtons);
    files->addWidget(new QLabel("Drop *.DIS0 files or folders here; double-click a file to open it in the main window.",
                                filesGroup));
    files->addWidget(TableSeriesFiles, 1);

    QGroupBox *analysisGroup = new QGroupBox("Activation energies", this);
    analysisGroup->setObjectName("GroupBoxArrhenius");
    // Prefilled prefactor text; readNumber parses it on each analysis, both at start and at
    // finish.
    EditGamma = new QLineEdit("3.25e21", analysisGroup);
    EditGamma->setObjectName("EditGamma");
    ButtonAnalyseSeries = button(analysisGroup, "ButtonAnalyseSeries", "Analyse");
    ButtonSaveSummary = button(analysisGroup, "ButtonSaveSummary", "Save Summary (*.csv)");
    ButtonSaveArrhenius = button(analysisGroup, "ButtonSaveArrhenius", "Save Arrhenius (*.csv)");
    ButtonSaveChart = button(analysisGroup, "ButtonSaveChart", "Save Chart...");
    // These nine columns match the cells that showSeries builds per track.
    TableArrhenius = table(analysisGroup, "TableArrhenius",
                           {"Trap", "E_a [eV]", "E_a low", "E_a high", "sigma [cm^2]", "sigma low", "sigma high",
                            "Temperatures", "Mean N_t [cm^-2]"});
    auto *grid = new QGridLayout(analysisGroup);
    grid->addWidget(new QLabel("gamma [cm^-2 s^-1 K^-2]", analysisGroup), 0, 0);
    grid->addWidget(EditGamma, 0, 1);
    grid->addWidget(ButtonAnalyseSeries, 0, 2);
    auto *saves = new QHBoxLayout;
    for (QPushButton *b : {ButtonSaveSummary, ButtonSaveArrhenius, ButtonSaveChart})
        saves->addWidget(b);
    saves->addStretch(1);
    // The save buttons, table and warning label span the grid's four columns.
    grid->addLayout(saves, 1, 0, 1, 4);
    grid->addWidget(TableArrhenius, 2, 0, 1, 4);
    LabelSeriesWarnings = new QLabel(analysisGroup);
    LabelSeriesWarnings->setObjectName("LabelSeriesWarnings");
    LabelSeriesWarnings->setWordWrap(true);
    // The red warnings can be selected with the mouse, so they can be copied.
    LabelSeriesWarnings->setStyleSheet("color: #b00000;");
    LabelSeriesWarnings->setTextInteractionFlags(Qt::TextSelectableByMouse);
    grid->addWidget(LabelSeriesWarnings, 3, 0, 1, 4);
    // Column 3 takes the spare width, which keeps the label, edit and Analyse button packed at the
    // left.
    grid->setColumnStretch(3, 1);

    chart_ = new ArrheniusChart(this);
    auto *left = new QWidget(this);
    auto *column = new QVBoxLayout(left);
    column->setContentsMargins(0, 0, 0, 0);
    // The file list gets three parts of the height to the activation-energy group's two.
    column->addWidget(filesGroup, 3);
    column->addWidget(analysisGroup, 2);
    auto *split = new QSplitter(this);
    split->addWidget(left);
    split->addWidget(chart_);
    // Equal stretch gives the left column and the chart half the width each.
    split->setStretchFactor(0, 1);
    split->setStretchFactor(1, 1);
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(split);

    auto *menus = new QMenuBar(this);
    menus->setObjectName("MenuSeries");
    QMenu *file = menus->addMenu("&File");
    file->setObjectName("FileSeries");
    // The report action lives in the window's own File menu; showFiles enables it only after an
    // analysis.
    SaveReport1 = file->addAction("Save &Report...");
    SaveReport1->setObjectName("SaveReport1");
    layout->setMenuBar(menus);
}
