// The temperature-series window: the user gathers the *.DIS0 files of one sample measured at
// several temperatures (files, a folder, or dropped), and "Analyse" fits every file to
// discrete traps on all cores, behind a progress dialog with Cancel, tracks each trap
// across the temperatures and fits its Arrhenius line. The window shows the files with
// their temperature, status and traps, the Arrhenius chart and the table of activation
// energies and capture cross-sections, and saves both tables as CSV and the chart as an
// image, and the whole as a report (File -> "Save Report..."). Double-clicking a file opens it
// in the main window.
#pragma once

#include "engine/methods/series/temperature_series.h"

#include <QStringList>
#include <QWidget>

#include <memory>
#include <vector>

class ArrheniusChart;
class QAction;
class BackgroundTask;
class QLabel;
class QLineEdit;
class QPushButton;
class QTableWidget;

class TFormSeries : public QWidget {
    Q_OBJECT
public:
    explicit TFormSeries(QWidget *parent = nullptr);
    ~TFormSeries() override;

    // "Temperature Series..." of the main window: shows the window, or brings it up.
    void showAndRaise();
    // Adds files, and the *.DIS0 files of folders, once each, in the order given.
    void addPaths(const QStringList &paths);
    const QStringList &files() const { return files_; }
    bool isAnalysing() const;

signals:
    // The user asked to open this measurement in the main window.
    void openMeasurement(const QString &path);
    // An analysis ended, whether it succeeded, failed or was cancelled.
    void analysisFinished();

protected:
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dropEvent(QDropEvent *event) override;

private:
    struct SeriesJob;

    void buildControls();
    void ButtonAddFilesClick();
    void ButtonAddFolderClick();
    void ButtonRemoveFilesClick();
    void ButtonClearFilesClick();
    void ButtonAnalyseSeriesClick();
    void analysisDone();
    void ButtonSaveSummaryClick();
    void ButtonSaveArrheniusClick();
    void ButtonSaveChartClick();
    // File -> "Save Report...": the series' report as PDF or HTML.
    void SaveReport1Click();
    // The file table from files_ and results_, the Arrhenius table and chart from series_.
    void showFiles();
    void showSeries();
    // Results no longer match the files: they go, and the saves wait for a new analysis.
    void forgetResults();
    void saveCsv(const QString &proposal, const std::string &content);

    QStringList files_;
    std::vector<kest::SeriesFileResult> results_;  // one per file, once analysed
    kest::TemperatureSeries series_;
    bool analysed_ = false;
    BackgroundTask *task_ = nullptr;  // owned by the window
    std::shared_ptr<SeriesJob> job_;

    QPushButton *ButtonAddFiles = nullptr;
    QPushButton *ButtonAddFolder = nullptr;
    QPushButton *ButtonRemoveFiles = nullptr;
    QPushButton *ButtonClearFiles = nullptr;
    QPushButton *ButtonAnalyseSeries = nullptr;
    QPushButton *ButtonSaveSummary = nullptr;
    QPushButton *ButtonSaveArrhenius = nullptr;
    QPushButton *ButtonSaveChart = nullptr;
    QAction *SaveReport1 = nullptr;
    QLineEdit *EditGamma = nullptr;
    QTableWidget *TableSeriesFiles = nullptr;
    QTableWidget *TableArrhenius = nullptr;
    QLabel *LabelSeriesWarnings = nullptr;
    ArrheniusChart *chart_ = nullptr;
};
