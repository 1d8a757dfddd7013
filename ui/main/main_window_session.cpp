// The main window's sessions and reports: "Open Session" and "Save Session", the question
// before unsaved results would be lost, "Save Report..." and "Print".
#include "ui/main/main_window.h"

#include "engine/io/file_write.h"
#include "engine/session/analysis_session.h"
#include "engine/session/record_files.h"
#include "ui/common/dialogs.h"
#include "ui/common/text_conversion.h"
#include "ui/main/control_groups.h"
#include "ui/main/discharge_tab.h"
#include "ui/main/eref_tab.h"
#include "ui/main/file_names.h"
#include "ui/main/signal_tab.h"
#include "ui/main/traps_tab.h"
#include "ui/main/unsaved_work.h"
#include "ui/report/analysis_report.h"

#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QPrinter>

#include <map>

using namespace kest;

namespace {

// Filters are "Description|*.ext" pairs. In kReportFilter, PDF is index 0 and HTML is index 1,
// which is the index SaveReport1Click tests.
constexpr const char *kSessionFilter = "KEST session|*.kest";
constexpr const char *kReportFilter = "PDF document|*.pdf|HTML file, images inside|*.html";

// The window settings of a session by name.
std::map<std::string, std::string> settingsByName(const SessionSettings &settings) {
    // The map's range constructor keeps the first pair of a name that appears twice, so a later
    // duplicate in the file is ignored.
    return std::map<std::string, std::string>(settings.begin(), settings.end());
}

// Splits on single spaces and drops empty parts, so "a  b" gives two words and an empty text gives
// none.
QStringList words(const std::string &text) { return QString::fromStdString(text).split(' ', Qt::SkipEmptyParts); }

}  // namespace

bool TFormMain::hasUnsavedWork() const { return unsaved_->any(); }

// Returns at once when nothing is unsaved. Save hands back saveSession's result, so a cancelled
// save dialog or a failed write stops the caller just as Cancel does.
bool TFormMain::mayDiscardResults() {
    if (!unsaved_->any())
        return true;
    const QString question = QString("These results are not saved: %1.\nSave the session first?")
                                 .arg(unsaved_->described().join(", "));
    switch (dialogs(this).saveFirst(this, question)) {
    case SaveChoice::Save:
        return saveSession();
    case SaveChoice::Discard:
        return true;
    case SaveChoice::Cancel:
        break;
    }
    return false;
}

// Stores the enabled group names, whether a curve is shown, and the reliability range as "start
// end". It also stores the shown analysis one-based (none, -1, becomes "0") and the shown peaks as
// one-based "analysis.peak", so the second analysis's first peak is "2.1". The two combo texts
// complete the set, all as strings that restoreWindow parses back.
SessionSettings TFormMain::windowSettings() const {
    QStringList enabled, peaks;
    for (int g = 0; g < kControlGroupCount; ++g)
        if (isGroupEnabled(*this, static_cast<ControlGroup>(g)))
            enabled << groupName(static_cast<ControlGroup>(g));
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p)
            if (signal_->isPeakShown(a, p))
                peaks << QString("%1.%2").arg(a + 1).arg(p + 1);
    return {
        {"Enabled", enabled.join(' ').toStdString()},
        {"Curve", discharge_->hasCurve() ? "1" : "0"},
        {"Reliability", std::to_string(discharge_->reliabilityStart()) + " " + std::to_string(discharge_->reliabilityEnd())},
        {"Signal", std::to_string(signal_->shownAnalysis() + 1)},
        {"Peaks", peaks.join(' ').toStdString()},
        {"TrapCount", findChild<QComboBox *>("ComboBoxTrapCount")->currentText().toStdString()},
        {"Level", findChild<QComboBox *>("ComboBoxLevel")->currentText().toStdString()},
    };
}

void TFormMain::restoreWindow(const SessionSettings &settings) {
    // What the file does not say is taken from what the record holds.
    const ReportParts held = partsOf(record_);
    const auto given = settingsByName(settings);
    const auto setting = [&](const char *name) -> const std::string * {
        const auto found = given.find(name);
        return found == given.end() ? nullptr : &found->second;
    };

    std::array<bool, kControlGroupCount> enabled{};
    // With an "Enabled" setting, only the listed groups are turned on. Unknown names are skipped,
    // and every group not named stays off.
    if (const std::string *names = setting("Enabled")) {
        for (const QString &name : words(*names))
            if (ControlGroup group; groupNamed(name.toStdString(), group))
                enabled[static_cast<std::size_t>(group)] = true;
    } else {
        // Without that setting, each group's state is derived from the record. Measurement loading
        // and the import are always on; the later steps are on only where the record holds the
        // file or result they build on.
        const auto on = [&](ControlGroup group, bool value) { enabled[static_cast<std::size_t>(group)] = value; };
        const bool measurement = hasMeasurement();
        const bool analysable = held.curve && !record_.FilenameDIS1.empty();
        on(ControlGroup::LoadMeasurement, true);
        on(ControlGroup::LoadInterpolation, !record_.FilenameDIS0.empty());
        on(ControlGroup::Import, true);
        on(ControlGroup::Discharge, measurement);
        on(ControlGroup::TrapFit, measurement);
        on(ControlGroup::Signal1, analysable);
        on(ControlGroup::PositiveSweep, analysable);
        on(ControlGroup::Peaks1, held.signal[0]);
        on(ControlGroup::Signal2, analysable && !record_.FilenameKEST0.empty());
        on(ControlGroup::Peaks2, held.signal[1]);
        on(ControlGroup::NegativeSweep, held.sweeps[0]);
        on(ControlGroup::CombinedSweep, held.sweeps[1]);
        on(ControlGroup::CombinedSave, held.sweeps[2]);
        on(ControlGroup::TrapFitSave, held.fit);
    }
    for (int g = 0; g < kControlGroupCount; ++g)
        setGroupEnabled(*this, static_cast<ControlGroup>(g), enabled[static_cast<std::size_t>(g)]);

    const std::string *curve = setting("Curve");
    std::int32_t start = -1, end = -1;
    // Only a range of exactly two words is read; anything else passes -1 for both ends. A word
    // that is not a number reads as 0.
    if (const std::string *range = setting("Reliability"); range && words(*range).size() == 2) {
        start = words(*range)[0].toInt();
        end = words(*range)[1].toInt();
    }
    // A saved "1" shows the curve only when the record still holds one. Without the setting, the
    // record alone decides.
    discharge_->showRestoredMeasurement(curve ? *curve == "1" && held.curve : held.curve, start, end);

    // The stored number is one-based, so "2" selects analysis 1 and "0" gives -1. An index outside
    // 0..1, or one naming a signal the record lacks, ends as -1, meaning none is shown.
    int shown = -1;
    if (const std::string *signal = setting("Signal"))
        shown = QString::fromStdString(*signal).toInt() - 1;
    else
        shown = held.signal[1] ? 1 : held.signal[0] ? 0 : -1;
    if (shown < 0 || shown > 1 || !held.signal[static_cast<std::size_t>(shown)])
        shown = -1;
    std::array<std::array<bool, 2>, 2> peaks{};
    // A listed peak is shown only when the record holds its analysis's signal, so "1.2" with no
    // first signal stays hidden. Names that match no peak are ignored.
    if (const std::string *names = setting("Peaks")) {
        for (const QString &name : words(*names))
            for (int a = 0; a < 2; ++a)
                for (int p = 0; p < 2; ++p)
                    if (name == QString("%1.%2").arg(a + 1).arg(p + 1))
                        peaks[a][p] = held.signal[a];
    } else {
        peaks = held.peaks;
    }
    signal_->showRestored(shown, peaks);

    for (int m = 0; m < 3; ++m)
        if (eref_[m]->hasResults())
            eref_[m]->showRestored();
    // Each combo text is set only when the session stored it; otherwise the combo keeps its
    // current text.
    if (const std::string *count = setting("TrapCount"))
        findChild<QComboBox *>("ComboBoxTrapCount")->setCurrentText(QString::fromStdString(*count));
    if (const std::string *level = setting("Level"))
        findChild<QComboBox *>("ComboBoxLevel")->setCurrentText(QString::fromStdString(*level));
    traps_->showRestored();
}

// Describes what the window shows, not everything the record holds. A signal counts only when the
// curve is shown and its peaks group is enabled, and a peak counts only when its signal counts and
// the peak is shown. The sweeps come from the tabs and the fit from the record.
ReportParts TFormMain::shownParts() const {
    ReportParts parts;
    parts.curve = discharge_->hasCurve();
    for (int a = 0; a < 2; ++a) {
        parts.signal[a] = parts.curve && isGroupEnabled(*this, peaksGroup(a));
        for (int p = 0; p < 2; ++p)
            parts.peaks[a][p] = parts.signal[a] && signal_->isPeakShown(a, p);
    }
    for (int m = 0; m < 3; ++m)
        parts.sweeps[m] = eref_[m]->hasResults();
    parts.fit = record_.TrapFit.has_value();
    return parts;
}

void TFormMain::OpenSession1Click() {
    const QString path = dialogs(this).openFileName(this, kSessionFilter, 0, sessionFileName_);
    if (!path.isEmpty())
        OpenSession(path);
}

// The file is read into a cleared copy first, so a failed read leaves the record and window
// unchanged. The user is also never asked about unsaved results for a file that cannot be opened.
// The record is replaced only after both the read and the question succeed.
bool TFormMain::OpenSession(const QString &path) {
    Analysis opened = record_;
    opened.Clear();
    SessionSettings settings;
    if (const Status status = openSession(toStdString(path), opened, settings); !status) {
        showFailure(this, status);
        return false;
    }
    if (!mayDiscardResults())
        return false;
    record_ = std::move(opened);
    unsaved_->clear();
    sessionFileName_ = path;

    // Every tab is reset before the saved state goes back in, so nothing of the previous analysis
    // stays shown. Without a measurement, the window stays in this reset state.
    ResetMenu();
    ResetDischargeTab();
    ResetSignalTab();
    ResetErefTabs();
    ResetTrapsTab();
    LabelFilenameOriginal->setText(toQString(record_.FilenameOriginal));
    LabelFilenameDIS0->setText(toQString(record_.FilenameDIS0));
    LabelFilenameDIS1->setText(toQString(record_.FilenameDIS1));
    LabelSampleNumber->setText(toQString(record_.SampleNumber));
    // The measurement file is the *.DIS0 when there is one, otherwise the original file; the
    // report and the print use the same rule.
    setMeasurementFile(*this, toQString(record_.FilenameDIS0.empty() ? record_.FilenameOriginal : record_.FilenameDIS0));
    if (hasMeasurement())
        restoreWindow(settings);
    return true;
}

// The proposed name is the last session, else the *.DIS0 name with .kest, else the original name
// with .kest. The unsaved marks are cleared only after a successful write, so a cancelled or
// failed save leaves them marked.
bool TFormMain::saveSession() {
    if (!hasMeasurement()) {
        dialogs(this).error(this, "There is no analysis to save yet. Load or import a measurement first.");
        return false;
    }
    // The sample fields as typed go into the record, as every other save takes them.
    if (!discharge_->storeSampleInformation())
        return false;
    const QString proposal = !sessionFileName_.isEmpty() ? sessionFileName_
                             : !record_.FilenameDIS0.empty()
                                 ? withExtension(toQString(record_.FilenameDIS0), ".kest")
                                 : withExtension(toQString(record_.FilenameOriginal), ".kest");
    const QString path = dialogs(this).saveFileName(this, kSessionFilter, proposal);
    if (path.isEmpty())
        return false;
    if (const Status status = kest::saveSession(record_, windowSettings(), toStdString(path)); !status) {
        showFailure(this, status);
        return false;
    }
    sessionFileName_ = path;
    unsaved_->clear();
    return true;
}

void TFormMain::SaveReport1Click() {
    if (!hasMeasurement()) {
        dialogs(this).error(this, "There is nothing to report yet. Load or import a measurement first.");
        return;
    }
    if (!discharge_->storeSampleInformation())
        return;
    // filterIndex receives the filter the user chose. A value of 1, the HTML entry, starts the
    // format as HTML and anything else as PDF, and that format goes to reportFormatOf together
    // with the path.
    int filterIndex = 0;
    const QString path = dialogs(this).saveFileNameAndFilter(
        this, kReportFilter, withExtension(toQString(record_.FilenameDIS0.empty() ? record_.FilenameOriginal : record_.FilenameDIS0), ".pdf"),
        filterIndex);
    if (path.isEmpty())
        return;
    ReportFormat format = filterIndex == 1 ? ReportFormat::Html : ReportFormat::Pdf;
    reportFormatOf(path, format);
    const QString input = toQString(record_.FilenameDIS0.empty() ? record_.FilenameOriginal : record_.FilenameDIS0);
    const QByteArray bytes = renderReport(analysisReport(record_, shownParts(), input), format);
    // The path goes through QFile::encodeName to reach the file system's 8-bit encoding. A failed
    // write only shows its status.
    if (const Status written = writeFileAtomically(QFile::encodeName(path).toStdString(), bytes.toStdString()); !written)
        showFailure(this, written);
}

void TFormMain::Print1Click() {
    if (!hasMeasurement()) {
        dialogs(this).error(this, "There is nothing to print yet. Load or import a measurement first.");
        return;
    }
    if (!discharge_->storeSampleInformation())
        return;
    // The report is a document of A4 pages, upright; "Print Window" prints the window itself.
    QPrinter printer(QPrinter::HighResolution);
    printer.setPageSize(QPageSize(QPageSize::A4));
    printer.setPageOrientation(QPageLayout::Portrait);
    // A cancelled print dialog prints nothing. The printer is created anew on each call, so no
    // setting from the last print carries over.
    if (!dialogs(this).print(this, printer))
        return;
    const QString input = toQString(record_.FilenameDIS0.empty() ? record_.FilenameOriginal : record_.FilenameDIS0);
    printReport(analysisReport(record_, shownParts(), input), printer);
}
