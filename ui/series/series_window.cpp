// Handlers of the temperature-series window.
#include "ui/series/series_window.h"

#include "engine/base/number_format.h"
#include "engine/io/series_csv.h"
#include "engine/session/series_files.h"
#include "engine/io/file_write.h"
#include "engine/io/text_file.h"
#include "ui/common/background_task.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"
#include "ui/common/text_conversion.h"
#include "ui/series/arrhenius_chart.h"
#include "ui/report/series_report.h"

#include <QDir>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTableWidget>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <set>
#include <string>

using namespace kest;

namespace {

// Filters use the "label|pattern" form that the dialogs helper takes; the CSV one serves both
// table saves.
constexpr const char *kMeasurementFilter = "DIS0ファイル|*.DIS0";
constexpr const char *kCsvFilter = "CSV|*.csv";

// Non-finite values such as NaN or infinity give an empty cell, so undefined bounds of a fit stay
// blank instead of showing "nan"; 3 is the precision passed to formatScientific.
QString scientific(double value) {
    return std::isfinite(value) ? QString::fromStdString(formatScientific(value, 3)) : QString();
}

// Like scientific, a non-finite value gives an empty cell; finite ones get exactly the given
// number of decimals.
QString fixed(double value, int decimals) { return std::isfinite(value) ? QString::number(value, 'f', decimals) : QString(); }

// Each cell gets a new item that the table then owns; columns past the end of the list are left
// untouched, and the list must not be longer than the table's column count.
void setRow(QTableWidget *table, int row, const QStringList &cells) {
    for (int c = 0; c < cells.size(); ++c)
        table->setItem(row, c, new QTableWidgetItem(cells[c]));
}

// The local files and folders a drag carries.
QStringList localPaths(const QMimeData *data) {
    // A null or URL-less mime payload gives an empty list; non-local URLs are skipped, so a drag
    // of only web links is refused.
    QStringList paths;
    if (data && data->hasUrls())
        for (const QUrl &url : data->urls())
            if (url.isLocalFile())
                paths << url.toLocalFile();
    return paths;
}

}  // namespace

// The paths fitted on the worker, and what became of each.
struct TFormSeries::SeriesJob {
    // Paths are already encoded with QFile::encodeName, in the order of files_, so results line up
    // with the file rows.
    std::vector<std::string> paths;
    std::vector<SeriesFileResult> results;
    // The status fitSeriesFiles returned; analysisDone reports it when it is a failure.
    Status status;
};

TFormSeries::~TFormSeries() = default;

bool TFormSeries::isAnalysing() const { return task_->isRunning(); }

void TFormSeries::showAndRaise() {
    show();
    raise();
    activateWindow();
}

void TFormSeries::addPaths(const QStringList &paths) {
    // Snapshot of the files already listed; together with the check against added it drops
    // duplicates both against the list and within one call, comparing absolute path strings.
    // Example: dropping a folder and one of its files together adds that file once.
    const std::set<QString> known(files_.begin(), files_.end());
    QStringList added;
    for (const QString &path : paths) {
        const QFileInfo info(path);
        QStringList candidates;
        if (info.isDir()) {
            // Only regular files matching either case of the extension, sorted by name; subfolders
            // are not searched.
            for (const QFileInfo &entry :
                 QDir(info.absoluteFilePath()).entryInfoList({"*.DIS0", "*.dis0"}, QDir::Files, QDir::Name))
                candidates << entry.absoluteFilePath();
        } else {
            // A plain path is taken as given, without checking that it exists or ends in .DIS0.
            candidates << info.absoluteFilePath();
        }
        for (const QString &candidate : candidates)
            if (!known.count(candidate) && !added.contains(candidate))
                added << candidate;
    }
    // Nothing new leaves the existing results in place.
    if (added.isEmpty())
        return;
    files_ << added;
    // Results are indexed by file position, so any addition invalidates them.
    forgetResults();
}

void TFormSeries::dragEnterEvent(QDragEnterEvent *event) {
    // The drag is refused while an analysis runs, since changing files_ then would desynchronise
    // the rows from the job's paths.
    if (!task_->isRunning() && !localPaths(event->mimeData()).isEmpty())
        event->acceptProposedAction();
}

void TFormSeries::dropEvent(QDropEvent *event) {
    const QStringList paths = localPaths(event->mimeData());
    if (task_->isRunning() || paths.isEmpty())
        return;
    event->acceptProposedAction();
    // Exceptions from addPaths, such as file-system errors, are caught by the window's error guard
    // instead of escaping the event handler.
    guarded(this, [&] { addPaths(paths); });
}

void TFormSeries::ButtonAddFilesClick() {
    // The dialog starts in the folder of the last file added, or its own default when the list is
    // empty.
    const QString folder = files_.isEmpty() ? QString() : QFileInfo(files_.back()).absolutePath();
    addPaths(dialogs(this).openFileNames(this, kMeasurementFilter, folder));
}

void TFormSeries::ButtonAddFolderClick() {
    const QString folder = dialogs(this).folderName(this, files_.isEmpty() ? QString() : QFileInfo(files_.back()).absolutePath());
    if (!folder.isEmpty())
        addPaths({folder});
}

void TFormSeries::ButtonRemoveFilesClick() {
    // The table selects whole rows, so each row yields several items; the set keeps one entry per
    // row, sorted.
    std::set<int> rows;
    for (const QTableWidgetItem *item : TableSeriesFiles->selectedItems())
        rows.insert(item->row());
    if (rows.empty())
        return;
    // Removing from the highest row down keeps the lower indices valid: rows {1, 3} remove index 3
    // first, then 1.
    for (auto row = rows.rbegin(); row != rows.rend(); ++row)
        files_.removeAt(*row);
    forgetResults();
}

void TFormSeries::ButtonClearFilesClick() {
    files_.clear();
    forgetResults();
}

// Called after every change to files_; it also redraws both tables, clears the chart and, through
// showFiles, disables the saves.
void TFormSeries::forgetResults() {
    results_.clear();
    series_ = TemperatureSeries();
    analysed_ = false;
    showFiles();
    showSeries();
}

void TFormSeries::ButtonAnalyseSeriesClick() {
    if (task_->isRunning() || files_.isEmpty())
        return;
    // The prefactor is parsed and range-checked before starting, so a bad value fails before a
    // long fitting run.
    double gamma = 0.0;
    if (!readNumber(this, EditGamma->text(), gamma))
        return;
    if (const Status range = checkPrefactor(gamma); !range) {
        showFailure(this, range);
        return;
    }
    // The worker lambda holds its own shared pointer, so the job stays alive for the worker even
    // after job_ is moved out or replaced.
    auto job = std::make_shared<SeriesJob>();
    for (const QString &file : files_)
        job->paths.push_back(QFile::encodeName(file).toStdString());
    job_ = job;
    // Every file is fitted with default trap-fit options; the second lambda turns progress counts
    // into the dialog text, e.g. "3 of 12 measurements fitted".
    task_->start([job](Progress &progress) { job->status = fitSeriesFiles(job->paths, TrapFitOptions{}, job->results, &progress); },
                 [](long long done, long long total) { return QString("%1 of %2 measurements fitted").arg(done).arg(total); });
}

void TFormSeries::analysisDone() {
    // Moving job_ out leaves it empty after every finish, whatever the outcome.
    const std::shared_ptr<SeriesJob> job = std::move(job_);
    // After a cancel, a failure or an unreadable prefactor, results_ and series_ keep what they
    // held before the run; analysisFinished is emitted in every case.
    if (!task_->wasCancelled() && job)
        guarded(this, [&] {
            // An exception thrown on the worker is rethrown here so the error guard reports it
            // like any other.
            if (const std::exception_ptr error = task_->error())
                std::rethrow_exception(error);
            if (!job->status) {
                showFailure(this, job->status);
                return;
            }
            // The prefactor is read again from the edit now and drives analyseSeries.
            SeriesOptions options;
            if (!readNumber(this, EditGamma->text(), options.prefactor))
                return;
            TemperatureSeries series;
            if (const Status analysed = analyseSeries(job->results, options, series); !analysed) {
                showFailure(this, analysed);
                return;
            }
            // Results are stored only once analyseSeries has succeeded, so results_ and series_
            // always come from the same run.
            results_ = std::move(job->results);
            series_ = std::move(series);
            analysed_ = true;
            showFiles();
            showSeries();
        });
    emit analysisFinished();
}

void TFormSeries::showFiles() {
    TableSeriesFiles->setRowCount(static_cast<int>(files_.size()));
    // One row per file: name, temperature, status and traps; results are matched by index, and the
    // size checks keep a shorter results_ from being read past its end.
    for (int row = 0; row < files_.size(); ++row) {
        QStringList cells{QFileInfo(files_[row]).fileName(), QString(), "Not analysed", QString()};
        if (analysed_ && static_cast<std::size_t>(row) < results_.size()) {
            const SeriesFileResult &result = results_[static_cast<std::size_t>(row)];
            if (result.status) {
                cells[1] = QString::fromStdString(formatGeneral(result.temperature_K));
                cells[2] = "Fitted";
                QStringList tracks;
                if (static_cast<std::size_t>(row) < series_.trackOf.size())
                    for (const int track : series_.trackOf[static_cast<std::size_t>(row)])
                        tracks << QString::number(track);
                // The count is of fitted traps, the word chosen by the number of tracks: 2 traps
                // on tracks 1 and 3 give "2 (traps 1, 3)".
                cells[3] = QString("%1 (%2 %3)").arg(result.fit.traps.size()).arg(tracks.size() == 1 ? "trap" : "traps", tracks.join(", "));
                if (!result.fit.warnings.empty())
                    cells[2] = QString("Fitted, %1 warning%2").arg(result.fit.warnings.size()).arg(result.fit.warnings.size() == 1 ? "" : "s");
            } else {
                // A failed file shows its status message instead of "Fitted".
                cells[2] = QString::fromStdString(result.status.message);
            }
        }
        setRow(TableSeriesFiles, row, cells);
        // The name cell shows only the file name, so the tip gives the full path.
        TableSeriesFiles->item(row, 0)->setToolTip(files_[row]);
        if (analysed_ && static_cast<std::size_t>(row) < results_.size()) {
            QStringList warnings;
            for (const std::string &warning : results_[static_cast<std::size_t>(row)].fit.warnings)
                warnings << QString::fromStdString(warning);
            // The status tip lists the fit's warnings one per line, and is empty when there are
            // none.
            TableSeriesFiles->item(row, 2)->setToolTip(warnings.join("\n"));
        }
    }
    // Analyse needs files and no running task; the saves and the report wait for a finished
    // analysis.
    ButtonAnalyseSeries->setEnabled(!files_.isEmpty() && !task_->isRunning());
    ButtonRemoveFiles->setEnabled(!files_.isEmpty());
    ButtonClearFiles->setEnabled(!files_.isEmpty());
    for (QPushButton *save : {ButtonSaveSummary, ButtonSaveArrhenius, ButtonSaveChart})
        save->setEnabled(analysed_);
    SaveReport1->setEnabled(analysed_);
}

void TFormSeries::showSeries() {
    TableArrhenius->setRowCount(static_cast<int>(series_.tracks.size()));
    // Each row has nine cells to match the table's columns.
    for (std::size_t t = 0; t < series_.tracks.size(); ++t) {
        const SeriesTrack &track = series_.tracks[t];
        QStringList cells{QString::number(track.number)};
        if (track.fitted) {
            const ArrheniusFit &a = track.arrhenius;
            cells << fixed(a.activationEnergy_eV, 4) << fixed(a.activationEnergyLow_eV, 4) << fixed(a.activationEnergyHigh_eV, 4)
                  << scientific(a.crossSection_cm2) << scientific(a.crossSectionLow_cm2) << scientific(a.crossSectionHigh_cm2);
        } else {
            // An unfitted track shows why in the E_a column, and five empty cells keep the last
            // two columns aligned.
            cells << QString::fromStdString(track.notFitted) << QString() << QString() << QString() << QString() << QString();
        }
        cells << QString::number(track.temperatures()) << scientific(track.meanDensity_cm2);
        setRow(TableArrhenius, static_cast<int>(t), cells);
    }
    // What the user should know before trusting a line: each track's warnings, and how many
    // files' fits warned (their warnings stand in the file table's tips and the summary).
    QStringList warnings;
    for (const SeriesTrack &track : series_.tracks)
        for (const std::string &warning : track.warnings)
            warnings << QString("Trap %1: %2").arg(track.number).arg(QString::fromStdString(warning));
    // Counts only files that fitted and warned; failed files are already marked in the file table.
    const auto warned = std::count_if(results_.begin(), results_.end(),
                                      [](const SeriesFileResult &r) { return r.status && !r.fit.warnings.empty(); });
    if (analysed_ && warned > 0)
        warnings << QString("The fits of %1 file%2 gave warnings; see the file table or the summary.")
                        .arg(warned)
                        .arg(warned == 1 ? "" : "s");
    LabelSeriesWarnings->setText(warnings.join("\n"));
    // With no analysis the chart is cleared, so it never shows a series that no longer matches the
    // files.
    if (analysed_)
        chart_->show(series_);
    else
        chart_->clear();
}

void TFormSeries::saveCsv(const QString &proposal, const std::string &content) {
    // The save dialog proposes the given name in the folder of the first file; cancelling writes
    // nothing, and a failed write is reported.
    const QString folder = files_.isEmpty() ? QString() : QFileInfo(files_.front()).absolutePath();
    const QString path = dialogs(this).saveFileName(this, kCsvFilter, QDir(folder).filePath(proposal));
    if (path.isEmpty())
        return;
    if (const Status written = writeFileAtomically(QFile::encodeName(path).toStdString(), content); !written)
        showFailure(this, written);
}

void TFormSeries::ButtonSaveSummaryClick() { saveCsv("series-summary.csv", seriesSummaryCsv(results_, series_)); }

void TFormSeries::ButtonSaveArrheniusClick() { saveCsv("series-arrhenius.csv", seriesArrheniusCsv(series_)); }

void TFormSeries::ButtonSaveChartClick() { chart_->saveImage(); }

// Guards the action even though showFiles keeps it disabled until an analysis.
void TFormSeries::SaveReport1Click() {
    if (!analysed_)
        return;
    const QString folder = files_.isEmpty() ? QString() : QFileInfo(files_.front()).absolutePath();
    int filterIndex = 0;
    const QString path = dialogs(this).saveFileNameAndFilter(this, "PDF document|*.pdf|HTML file, images inside|*.html",
                                                             QDir(folder).filePath("series-report.pdf"), filterIndex);
    if (path.isEmpty())
        return;
    // The format starts from the chosen filter, where index 1 is the HTML entry and anything else
    // is PDF, and is then passed with the path to reportFormatOf.
    ReportFormat format = filterIndex == 1 ? ReportFormat::Html : ReportFormat::Pdf;
    reportFormatOf(path, format);
    // The report is rendered whole in memory and written atomically in one step.
    const QByteArray bytes = renderReport(seriesReport(results_, series_), format);
    if (const Status written = writeFileAtomically(QFile::encodeName(path).toStdString(), bytes.toStdString()); !written)
        showFailure(this, written);
}
