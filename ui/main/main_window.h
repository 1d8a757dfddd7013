// The main window: the "Filename" group above six tabs that take the user from a loaded
// measurement through range and reliability editing and the smoothing to the KEST signal,
// the e_ref sweeps and the trap fit. It owns the menus and the "Filename" group; each tab is a class of
// its own, and all of them work on the record the window is given. The workflow state is
// nothing but the enabled flags of the controls, moved by groups (control_groups.h).
#pragma once

#include <QMainWindow>
#include <QString>

#include "engine/session/analysis_session.h"

#include <array>
#include <memory>

namespace kest { class Analysis; }
struct ReportParts;
class DischargeTab;
class ErefTab;
class QAction;
class QCloseEvent;
class QLabel;
class QPrinter;
class QTabWidget;
class SignalTab;
class TAboutBox;
class TFormChangeFile;
class TFormEdit;
class TFormHTMLHowToUse;
class TFormSeries;
class TrapsTab;
class UnsavedWork;

// The windows the main window opens; they live as long as it does.
struct SideWindows {
    TAboutBox *about = nullptr;
    TFormChangeFile *import = nullptr;
    TFormEdit *editor = nullptr;
    TFormHTMLHowToUse *help = nullptr;
    TFormSeries *series = nullptr;
};

class TFormMain : public QMainWindow {
    Q_OBJECT
public:
    // Works on `record`, which must outlive the window, and sets its version text.
    explicit TFormMain(kest::Analysis &record, QWidget *parent = nullptr);
    ~TFormMain() override;

    void setSideWindows(const SideWindows &windows);

    // Loads a measured-data file as "Load *.DIS0" does once the open dialog returned the
    // path; also used for a file named on the command line or dropped. A failure changes
    // neither the record nor the window and is shown in one error box. True when loaded.
    bool OpenDIS0(const QString &path);
    // The import as "Open Different Type of File" starts it, with the file at path already
    // opened in the import window (none for an empty path); a file that cannot be read
    // changes nothing.
    void importFile(const QString &path);
    // Loads an interpolated-data file as "Load *.DIS1" does once the open dialog returned
    // the path; refused while no measurement is loaded, as the menu item is. True when loaded.
    bool OpenDIS1(const QString &path);
    // Opens a file in the text viewer and editor and shows it.
    void openInEditor(const QString &path);
    // Opens a session (*.kest) as "Open Session" does once the open dialog returned the
    // path: every tab shows what was saved, nothing is recomputed. A file that cannot be read
    // or was written by a newer version is refused with a message and changes nothing.
    bool OpenSession(const QString &path);
    // Whether something computed has not been saved (as its own file or in a session).
    bool hasUnsavedWork() const;
    // Whether a measurement is loaded or imported.
    bool hasMeasurement() const;
    // True while an e_ref sweep or a trap fit runs.
    bool isSweepRunning() const;

signals:
    // The window was closed; the program ends then, whatever side windows are still open.
    void closed();
    // The sweep of that mode ended, whether it succeeded, failed or was cancelled.
    void sweepFinished(int mode);

protected:
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenu();
    QWidget *buildFilenameGroup();
    void connectHandlers();

    // Reset routines shared by the loading, the import and "All Clear".
    void ResetMenu();
    void ResetDischargeTab();
    void ResetSignalTab();
    void ResetErefTabs();
    void ResetTrapsTab();
    void EnableDischargeControls();
    // Empties the signal chart and the six e_ref charts; the results in the record stay.
    void EmptyDownstreamPlots();
    // A new interpolated curve: the signals, peaks and sweeps of the last one no longer
    // apply, so their charts and results go and their buttons wait for a new calculation.
    void ForgetResultsOfTheLastCurve();

    // "Save Session": asks for the file and saves; true when saved.
    bool saveSession();
    // Asks before computed, unsaved results would be lost: Save (a session), Discard or
    // Cancel. True when the caller may go on.
    bool mayDiscardResults();
    // The window's own state that a session keeps beside the record, and its return.
    kest::SessionSettings windowSettings() const;
    void restoreWindow(const kest::SessionSettings &settings);
    // The results the tabs show, for the report.
    ReportParts shownParts() const;

    // Handlers of the menu.
    void LoadDIS0Click();
    void LoadDIS1Click();
    void DataConvert1Click();
    void AllClear1Click();
    void OpenSession1Click();
    void SaveSession1Click() { saveSession(); }
    void SaveReport1Click();
    void Print1Click();
    void PrintWindow1Click();
    void Exit1Click();
    void Editor1Click();
    void About1Click();
    void HTMLHowToUseClick();
    void TemperatureSeriesClick();

    // The side window, or a logic error when main() has not given it.
    template <class Window>
    Window &side(Window *window) const;

    kest::Analysis &record_;
    SideWindows side_;

    QAction *LoadDIS0 = nullptr;
    QAction *LoadDIS1 = nullptr;
    QAction *DataConvert1 = nullptr;
    QAction *AllClear1 = nullptr;
    QAction *OpenSession1 = nullptr;
    QAction *SaveSession1 = nullptr;
    QAction *SaveReport1 = nullptr;
    QAction *TemperatureSeries = nullptr;
    QAction *Print1 = nullptr;
    QAction *PrintWindow1 = nullptr;
    QAction *Exit1 = nullptr;
    QAction *Editor1 = nullptr;
    QAction *About1 = nullptr;
    QAction *HTMLHowToUse = nullptr;

    // "Filename" group.
    QLabel *LabelSampleNumber = nullptr;
    QLabel *LabelFilenameOriginal = nullptr;
    QLabel *LabelFilenameDIS0 = nullptr;
    QLabel *LabelFilenameDIS1 = nullptr;

    QTabWidget *PageControlMain = nullptr;
    DischargeTab *discharge_ = nullptr;
    SignalTab *signal_ = nullptr;
    std::array<ErefTab *, 3> eref_{};
    TrapsTab *traps_ = nullptr;

    // The file name OpenDialog1 last held.
    QString openDialogFileName_;
    // The session opened or saved last, proposed for the next.
    QString sessionFileName_;
    UnsavedWork *unsaved_ = nullptr;  // owned by the window
    std::unique_ptr<QPrinter> printer_;
};

// "Desc|*.a|..." filter of the open dialog for *.DIS0 and *.DIS1 files.
inline constexpr const char *kOpenDialogFilter = "DIS0ファイル|*.DIS0|DIS1ファイル|*.DIS1";
