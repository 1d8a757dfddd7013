/*
 * Builds the main window: the menu, the file-name group and six tabs that all share one Analysis
 * record, then wires the tabs' signals so that a new curve or changed analysed points clear or
 * refresh the results that depend on them. Measurement and interpolation files are read into a
 * copy of the record, which replaces it only after the read succeeds and mayDiscardResults agrees.
 * An import instead empties the record and every tab before its window opens. Side windows arrive
 * after construction through setSideWindows; until then side() throws. Printing scales a grab of
 * the central widget from its 96-dpi layout to the printer's resolution.
 */
#include "ui/main/main_window.h"

#include "engine/session/analysis.h"
#include "ui/common/background_task.h"
#include "ui/common/chart_series.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"
#include "ui/common/text_conversion.h"
#include "ui/common/window_placement.h"
#include "ui/editor/editor_window.h"
#include "ui/help/about_box.h"
#include "ui/help/help_window.h"
#include "ui/import/import_window.h"
#include "ui/main/control_groups.h"
#include "ui/main/discharge_tab.h"
#include "ui/main/eref_tab.h"
#include "ui/main/file_names.h"
#include "ui/main/opened_files.h"
#include "ui/main/signal_tab.h"
#include "ui/main/traps_tab.h"
#include "ui/main/unsaved_work.h"
#include "ui/series/series_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLayout>
#include <QPainter>
#include <QPixmap>
#include <QPrinter>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <stdexcept>
#include <utility>

using namespace kest;

namespace {

// The window is laid out at 96 pixels per inch; printed, it keeps that size.
constexpr double kLayoutPixelsPerInch = 96.0;

}  // namespace

// buildMenu runs before connectHandlers, which connects the menu actions it creates. The tabs also
// exist before connectHandlers, and the Reset calls come last so that every control starts in its
// empty state.
TFormMain::TFormMain(Analysis &record, QWidget *parent) : QMainWindow(parent), record_(record) {
    setObjectName("FormMain");
    setWindowTitle("Kestometry (KEST)");
    unsaved_ = new UnsavedWork(*this);
    buildMenu();

    auto *central = new QWidget;
    central->setObjectName("PanelMain");
    auto *layout = new QVBoxLayout(central);
    layout->setContentsMargins(4, 4, 4, 4);
    layout->setSpacing(4);
    layout->addWidget(buildFilenameGroup());
    PageControlMain = new QTabWidget;
    PageControlMain->setObjectName("PageControlMain");
    // The tabs are made without a parent; addTab below gives them the tab widget as parent.
    discharge_ = new DischargeTab(record_);
    signal_ = new SignalTab(record_);
    for (int mode = 0; mode < 3; ++mode)
        eref_[mode] = new ErefTab(record_, mode);
    traps_ = new TrapsTab(record_);
    PageControlMain->addTab(discharge_, "Discharge Curent");
    PageControlMain->addTab(signal_, "KEST Signal");
    PageControlMain->addTab(eref_[0], "Positive e_ref");
    PageControlMain->addTab(eref_[1], "Negative e_ref");
    PageControlMain->addTab(eref_[2], "e_ref");
    PageControlMain->addTab(traps_, "Traps");
    layout->addWidget(PageControlMain, 1);
    setCentralWidget(central);
    // Tight margins, so that the first tab's groups fit the window's initial height.
    for (QGroupBox *group : findChildren<QGroupBox *>())
        group->layout()->setContentsMargins(6, 2, 6, 3);
    for (int tab = 0; tab < PageControlMain->count(); ++tab)
        PageControlMain->widget(tab)->layout()->setContentsMargins(4, 4, 4, 4);
    connectHandlers();
    acceptFileDrops(*this);

    resize(946, 730);
    move(0, 0);
    // The window is first placed at the screen's origin at its layout size, then kept on screen.
    keepInsideScreen(*this);

    ResetMenu();
    ResetDischargeTab();
    ResetSignalTab();
    ResetErefTabs();
    ResetTrapsTab();
    record_.Version = kVersionText;
}

TFormMain::~TFormMain() = default;

void TFormMain::setSideWindows(const SideWindows &windows) {
    // Only the series window is connected here. Its lambda raises and activates this window
    // whether or not OpenDIS0 succeeds.
    side_ = windows;
    // A measurement of the series opens here, as "Load *.DIS0" opens it.
    if (side_.series)
        connect(side_.series, &TFormSeries::openMeasurement, this, [this](const QString &path) {
            guarded(this, [&] {
                OpenDIS0(path);
                raise();
                activateWindow();
            });
        });
}

template <class Window>
Window &TFormMain::side(Window *window) const {
    // Reached when a side window is used before setSideWindows supplied it. The exception goes to
    // the caller, for example a menu handler.
    if (!window)
        throw std::logic_error("The side windows have not been given to the main window");
    return *window;
}

void TFormMain::connectHandlers() {
    onTriggered(LoadDIS0, this, &TFormMain::LoadDIS0Click);
    onTriggered(LoadDIS1, this, &TFormMain::LoadDIS1Click);
    onTriggered(DataConvert1, this, &TFormMain::DataConvert1Click);
    onTriggered(AllClear1, this, &TFormMain::AllClear1Click);
    onTriggered(OpenSession1, this, &TFormMain::OpenSession1Click);
    onTriggered(SaveSession1, this, &TFormMain::SaveSession1Click);
    onTriggered(SaveReport1, this, &TFormMain::SaveReport1Click);
    onTriggered(PrintWindow1, this, &TFormMain::PrintWindow1Click);
    onTriggered(TemperatureSeries, this, &TFormMain::TemperatureSeriesClick);
    onTriggered(Print1, this, &TFormMain::Print1Click);
    onTriggered(Exit1, this, &TFormMain::Exit1Click);
    onTriggered(Editor1, this, &TFormMain::Editor1Click);
    onTriggered(About1, this, &TFormMain::About1Click);
    onTriggered(HTMLHowToUse, this, &TFormMain::HTMLHowToUseClick);

    // The tab's import button takes the same path as the menu item, through guarded.
    connect(discharge_, &DischargeTab::importRequested, this, [this] { guarded(this, [this] { DataConvert1Click(); }); });
    connect(discharge_, &DischargeTab::resultsInvalidated, this, &TFormMain::EmptyDownstreamPlots);
    connect(discharge_, &DischargeTab::curveReplaced, this, &TFormMain::ForgetResultsOfTheLastCurve);
    connect(discharge_, &DischargeTab::analysedPointsChanged, traps_, &TrapsTab::forgetFit);
    // Changed points drop the trap fit, so no fit file is left waiting to be saved.
    connect(discharge_, &DischargeTab::analysedPointsChanged, this, [this] { unsaved_->saved(RecordFile::Fit); });
    // The warnings beside the KEST peaks read the trap fit.
    connect(discharge_, &DischargeTab::analysedPointsChanged, signal_, &SignalTab::updatePeakWarnings);
    connect(traps_, &TrapsTab::fitFinished, signal_, &SignalTab::updatePeakWarnings);
    // The source is called each time the traps tab needs it, so it always reads the discharge
    // tab's current fields.
    traps_->setSampleInformationSource([this] { return discharge_->storeSampleInformation(); });
    connect(signal_, &SignalTab::resultsInvalidated, this, &TFormMain::EmptyDownstreamPlots);
    connect(discharge_, &DischargeTab::sampleNumberEdited, LabelSampleNumber, &QLabel::setText);
    connect(discharge_, &DischargeTab::measurementFileSaved, LabelFilenameDIS0, &QLabel::setText);
    connect(discharge_, &DischargeTab::measurementFileSaved, this, [this](const QString &path) { setMeasurementFile(*this, path); });
    connect(discharge_, &DischargeTab::interpolationFileSaved, LabelFilenameDIS1, &QLabel::setText);
    for (ErefTab *tab : eref_)
        connect(tab, &ErefTab::sweepFinished, this, &TFormMain::sweepFinished);
}

void TFormMain::ResetMenu() {
    // Interpolation loading stays disabled until OpenDIS0 succeeds and enables it.
    setGroupEnabled(*this, ControlGroup::LoadMeasurement, true);
    setGroupEnabled(*this, ControlGroup::LoadInterpolation, false);
}

void TFormMain::ResetDischargeTab() {
    for (QLabel *label : {LabelSampleNumber, LabelFilenameOriginal, LabelFilenameDIS0, LabelFilenameDIS1})
        label->clear();
    discharge_->reset();
    setMeasurementFile(*this, QString());
}

void TFormMain::ResetSignalTab() { signal_->reset(); }

void TFormMain::ResetErefTabs() {
    for (ErefTab *tab : eref_)
        tab->reset();
}

void TFormMain::ResetTrapsTab() { traps_->reset(); }

void TFormMain::EnableDischargeControls() {
    setGroupEnabled(*this, ControlGroup::Discharge, true);
    // The fit needs the measured points, as the range editing does.
    setGroupEnabled(*this, ControlGroup::TrapFit, true);
}

// Only charts are emptied; the record's results and the enabled groups stay, unlike in
// ForgetResultsOfTheLastCurve.
void TFormMain::EmptyDownstreamPlots() {
    signal_->emptyChart();
    for (ErefTab *tab : eref_)
        tab->emptyCharts();
}

void TFormMain::ForgetResultsOfTheLastCurve() {
    // Gone, so no longer waiting to be saved.
    for (RecordFile result : {RecordFile::Kest0, RecordFile::Kest1, RecordFile::ErefP, RecordFile::ErefN, RecordFile::Eref})
        unsaved_->saved(result);
    signal_->forgetPeaks();
    for (ControlGroup group : {ControlGroup::NegativeSweep, ControlGroup::CombinedSweep, ControlGroup::CombinedSave})
        setGroupEnabled(*this, group, false);
    for (ErefTab *tab : eref_)
        tab->emptyCharts();
}

bool TFormMain::hasMeasurement() const { return record_.NumberOfData > 0; }

// Counts every background task, the trap fit and the smoothing included, not only the sweeps.
bool TFormMain::isSweepRunning() const {
    return traps_->isFitRunning() || discharge_->isSmoothingRunning() ||
           std::any_of(eref_.begin(), eref_.end(), [](const ErefTab *tab) { return tab->isSweepRunning(); });
}

void TFormMain::LoadDIS0Click() {
    const QString path = dialogs(this).openFileName(this, kOpenDialogFilter, 0, openDialogFileName_);
    if (path.isEmpty())
        return;
    OpenDIS0(path);
}

bool TFormMain::OpenDIS0(const QString &path) {
    // The path is remembered as the next dialog's suggestion even if reading fails.
    openDialogFileName_ = path;

    // The file is read into a cleared copy, so that a file that cannot be read leaves the
    // record, and with it the window, exactly as it was.
    Analysis loaded = record_;
    loaded.Clear();
    loaded.FilenameDIS0 = toStdString(path);
    // A long file is read on a worker, the window repainting meanwhile.
    if (const Status status = whileRepainting([&loaded] { return loaded.ReadDIS0(); }); !status) {
        showFailure(this, status);
        return false;
    }
    // The user is asked only after the file was read, so an unreadable file is reported without a
    // question, and refusing here drops the read copy.
    if (!mayDiscardResults())
        return false;
    record_ = std::move(loaded);
    // The loaded measurement matches its file, so nothing is pending.
    unsaved_->clear();

    // Nothing of the previous analysis stays on screen or usable.
    ResetDischargeTab();
    ResetSignalTab();
    ResetErefTabs();
    ResetTrapsTab();
    LabelFilenameOriginal->setText(toQString(record_.FilenameOriginal));
    LabelFilenameDIS0->setText(path);
    setMeasurementFile(*this, path);
    discharge_->showLoadedMeasurement();
    EnableDischargeControls();
    setGroupEnabled(*this, ControlGroup::LoadInterpolation, true);
    return true;
}

void TFormMain::LoadDIS1Click() {
    const QString path = dialogs(this).openFileName(this, kOpenDialogFilter, 1,
                                                    withExtension(toQString(record_.FilenameDIS0), ".DIS1"));
    if (path.isEmpty())
        return;
    OpenDIS1(path);
}

bool TFormMain::OpenDIS1(const QString &path) {
    // LoadDIS1 is enabled only once OpenDIS0 has succeeded; a path arriving by another route is
    // refused here.
    if (!LoadDIS1->isEnabled()) {
        dialogs(this).error(this, path + ": Load the measurement (*.DIS0) first; a *.DIS1 file adds its interpolated curve to it.");
        return false;
    }
    openDialogFileName_ = path;

    // Read into a copy, which replaces the record only when the whole file was read and the
    // user let results of the last curve go.
    Analysis loaded = record_;
    loaded.FilenameDIS1 = toStdString(path);
    // Unlike ReadDIS0, this read runs directly on the window thread.
    if (const Status status = loaded.ReadDIS1(); !status) {
        showFailure(this, status);
        return false;
    }
    if (!mayDiscardResults())
        return false;
    record_ = std::move(loaded);

    LabelFilenameDIS1->setText(path);
    discharge_->showInterpolatedCurve();
    ForgetResultsOfTheLastCurve();
    // The curve just loaded is its own file, so it is not pending.
    unsaved_->saved(RecordFile::Dis1);
    setGroupEnabled(*this, ControlGroup::Signal1, true);
    setGroupEnabled(*this, ControlGroup::PositiveSweep, true);
    return true;
}

void TFormMain::AllClear1Click() {
    if (!mayDiscardResults())
        return;
    unsaved_->clear();
    record_.Clear();
    ResetDischargeTab();
    ResetSignalTab();
    ResetErefTabs();
    ResetTrapsTab();
}

void TFormMain::DataConvert1Click() { importFile(QString()); }

void TFormMain::Exit1Click() { close(); }

void TFormMain::closeEvent(QCloseEvent *event) {
    if (!mayDiscardResults()) {
        event->ignore();
        return;
    }
    QMainWindow::closeEvent(event);
    if (event->isAccepted())
        emit closed();
}

void TFormMain::importFile(const QString &path) {
    TFormChangeFile &importWindow = side(side_.import);
    // With a path, the import window opens the file first; if that fails, nothing is asked and
    // nothing cleared.
    if (!path.isEmpty() && !importWindow.openPath(path))
        return;
    if (!mayDiscardResults())
        return;

    // An import replaces the measurement: the record and every tab are emptied before the
    // window opens, so nothing of the previous analysis stays on screen or usable.
    unsaved_->clear();
    record_.Clear();
    ResetDischargeTab();
    ResetSignalTab();
    ResetErefTabs();
    ResetTrapsTab();
    if (path.isEmpty())
        importWindow.clearText();

    // Reset first, so a true left from an earlier import does not count as this one's result.
    importWindow.Converted = false;
    importWindow.showModally();
    // A cancelled import leaves the record and tabs empty, as cleared above.
    if (!importWindow.Converted)
        return;

    LabelFilenameOriginal->setText(toQString(record_.FilenameOriginal));
    setMeasurementFile(*this, toQString(record_.FilenameOriginal));
    discharge_->showImportedMeasurement();
    EnableDischargeControls();
}

void TFormMain::openInEditor(const QString &path) { side(side_.editor).openAndShow(path); }

void TFormMain::Editor1Click() { side(side_.editor).clearAndShow(); }

void TFormMain::About1Click() { side(side_.about).showModally(); }

void TFormMain::HTMLHowToUseClick() { side(side_.help).showAndRaise(); }

void TFormMain::TemperatureSeriesClick() { side(side_.series).showAndRaise(); }

void TFormMain::PrintWindow1Click() {
    // One printer for the session, so the set-up chosen last is offered again. Landscape
    // first: the window is wider than a portrait page.
    if (!printer_) {
        // The printer is made once, at high resolution, so the set-up chosen last is kept between
        // prints.
        printer_ = std::make_unique<QPrinter>(QPrinter::HighResolution);
        printer_->setPageOrientation(QPageLayout::Landscape);
    }
    if (!dialogs(this).printerSetup(this, *printer_))
        return;

    const QPixmap image = centralWidget()->grab();
    QPainter painter;
    if (!painter.begin(printer_.get())) {
        dialogs(this).error(this, "The printer cannot be started, so nothing was printed.");
        return;
    }
    // For example, a 600-dpi printer gives a scale of 600 / 96 = 6.25.
    const double scaleX = printer_->logicalDpiX() / kLayoutPixelsPerInch;
    const double scaleY = printer_->logicalDpiY() / kLayoutPixelsPerInch;
    // On-screen size on paper, unless the page is too small for it: then smaller, whole.
    const QSizeF size = image.deviceIndependentSize();
    const QRectF page = printer_->pageRect(QPrinter::DevicePixel);
    // For example, an image 946 wide at scale 6.25 needs 5912.5 device pixels. On a page 6000
    // wide, fit stays 1; on a page 4730 wide, fit is 0.8, keeping the whole window on the page.
    const double fit = std::min({1.0, page.width() / (size.width() * scaleX), page.height() / (size.height() * scaleY)});
    painter.scale(scaleX * fit, scaleY * fit);
    painter.drawPixmap(0, 0, image);
    // end() reports whether the page was actually printed.
    if (!painter.end())
        dialogs(this).error(this, "The page could not be printed.");
}
