// Handlers of an e_ref tab: the sweep on a worker thread and its result file.
#include "ui/main/eref_tab.h"

#include "engine/session/analysis.h"
#include "ui/common/dialogs.h"
#include "ui/common/background_task.h"
#include "ui/common/error_guard.h"
#include "ui/main/control_groups.h"
#include "ui/main/record_files.h"
#include "ui/main/unsaved_work.h"
#include "ui/common/chart.h"

#include <QCheckBox>
#include <QLabel>

#include <QPushButton>

#include <utility>
#include <vector>

using namespace kest;

namespace {

// Indexed by mode_ (0 positive, 1 negative, 2 combined). The entry titles the progress dialog and
// begins the progress text.
const char *const kSweepProgressTitles[3] = {"Analysis for positive e_ref", "Analysis for negaitve e_ref",
                                     "Analysis using e_ref"};

// Also indexed by mode_: the result file that takeSweepResults notes as computed and saveResults
// writes.
constexpr RecordFile kFiles[3] = {RecordFile::ErefP, RecordFile::ErefN, RecordFile::Eref};

// What a successful sweep of each mode makes available: saving it and the next sweep.
constexpr ControlGroup kUnlockedBySweep[3] = {ControlGroup::NegativeSweep, ControlGroup::CombinedSweep,
                                              ControlGroup::CombinedSave};

}  // namespace

// buildChartsAndButtons must come first: the task, the click handlers and the toggle connection
// below all use run_, save_ and logDensity_, which it creates.
ErefTab::ErefTab(Analysis &record, int mode, QWidget *parent) : QWidget(parent), record_(record), mode_(mode) {
    buildChartsAndButtons();
    sweep_ = new BackgroundTask(this, run_, kSweepProgressTitles[mode_], "ProgressDialogSweep");
    connect(sweep_, &BackgroundTask::finished, this, &ErefTab::sweepDone);
    onClick(run_, this, &ErefTab::startSweep);
    onClick(save_, this, &ErefTab::saveResults);
    connect(logDensity_, &QCheckBox::toggled, this, [this] { guarded(this, [this] { CheckBoxLogDensityClick(); }); });
}

ErefTab::~ErefTab() = default;

bool ErefTab::isSweepRunning() const { return sweep_->isRunning(); }

// True exactly while save_ is enabled, so reset, which disables it, makes this false.
bool ErefTab::hasResults() const { return save_->isEnabled(); }

void ErefTab::reset() {
    run_->setEnabled(false);
    save_->setEnabled(false);
    emptyCharts();
    // Without flags, a later plotSweep (for example through showRestored) draws every row as a
    // peak.
    atEdge_.clear();
}

void ErefTab::emptyCharts() {
    for (ChartSeries *series : {&rates_, &densities_, &rateEdges_, &densityEdges_})
        series->clear();
    edgeNote_->clear();
    // With plotted_ false, toggling the density axis no longer refills the charts.
    plotted_ = false;
}

void ErefTab::startSweep() {
    // A click while a sweep runs is ignored, so found_ is never replaced under a running job.
    if (sweep_->isRunning())
        return;
    // A copy of what the sweep reads; a run's result replaces the last.
    found_ = std::make_shared<SweepJob>();
    found_->curve = record_;
    found_->options = {mode_, record_.Area, record_.LastNegativeEref, record_.LastPositiveEref};

    const std::shared_ptr<SweepJob> job = found_;
    // The mode is copied so that the progress-text lambda reads nothing of the tab.
    const int mode = mode_;
    sweep_->start(
        [job](Progress &progress) {
            // findEdgeMaxima runs only after a successful sweep; its status then replaces the
            // sweep's.
            job->status = sweepEref(job->curve, job->options, job->result, &progress);
            if (job->status)
                job->status = findEdgeMaxima(job->curve, job->options.area_mm2, job->result.eref,
                                             job->result.emissionRate, job->atEdge);
        },
                  [mode](long long done, long long total) {
                      // For example: "Analysis using e_ref: 40 of 200 e_ref values".
                      return QString("%1: %2 of %3 e_ref values").arg(kSweepProgressTitles[mode]).arg(done).arg(total);
                  });
}

void ErefTab::sweepDone() {
    // Moving out leaves found_ empty after every run, finished or cancelled.
    const std::shared_ptr<SweepJob> job = std::move(found_);
    // A cancelled run takes nothing, so the previous results stay. sweepFinished is emitted in
    // every case.
    if (!sweep_->wasCancelled() && job)
        guarded(this, [&] { takeSweepResults(*job, sweep_->error()); });
    emit sweepFinished(mode_);
}

void ErefTab::takeSweepResults(SweepJob &job, const std::exception_ptr &error) {
    // An exception from the worker is rethrown here on the window thread, where the enclosing
    // guarded call receives it.
    if (error)
        std::rethrow_exception(error);
    if (!job.status) {
        showFailure(this, job.status);
        return;
    }

    // What the sweep found replaces the last run's results, also when an arithmetic failure
    // stopped it part way: the entries found until then stay, as the engine leaves them.
    const int m = mode_;
    SweepResult &found = job.result;
    record_.SweepEref[m] = std::move(found.eref);
    record_.SweepEmissionRate[m] = std::move(found.emissionRate);
    record_.SweepDensity[m] = std::move(found.density);
    atEdge_ = std::move(job.atEdge);
    // Only modes 0 and 1 keep their last accepted e_ref; startSweep passes both values to the next
    // sweep's options.
    if (m == 0)
        record_.LastPositiveEref = found.lastAccepted;
    else if (m == 1)
        record_.LastNegativeEref = found.lastAccepted;
    // A stopped sweep keeps its partial rows in the record but is not plotted, noted as computed,
    // and unlocks nothing.
    if (!found.stoppedBy.empty()) {
        showFailure(this, Status::failure(found.stoppedBy));
        return;
    }
    noteComputed(this, kFiles[m]);
    plotSweep();
    setGroupEnabled(*window(), kUnlockedBySweep[m], true);
}

void ErefTab::plotSweep() {
    const std::vector<double> &eref = record_.SweepEref[mode_];
    const std::vector<double> &rate = record_.SweepEmissionRate[mode_];
    const std::vector<double> &density = record_.SweepDensity[mode_];
    // The negative tab plots the magnitudes -e_ref on its logarithmic axis.
    const double sign = mode_ == 1 ? -1.0 : 1.0;
    struct Columns {
        std::vector<double> x, rate, density;
    } peaks, edges;
    // The loop stops at the shortest of the three vectors. A row beyond the end of atEdge_ is
    // drawn as a peak.
    for (std::size_t k = 0; k < eref.size() && k < rate.size() && k < density.size(); ++k) {
        Columns &to = k < atEdge_.size() && atEdge_[k] ? edges : peaks;
        to.x.push_back(sign * eref[k]);
        to.rate.push_back(rate[k]);
        to.density.push_back(density[k]);
    }
    for (ChartSeries *series : {&rates_, &densities_, &rateEdges_, &densityEdges_})
        series->clear();
    rates_.add(peaks.x, peaks.rate);
    densities_.add(peaks.x, peaks.density);
    rateEdges_.add(edges.x, edges.rate);
    densityEdges_.add(edges.x, edges.density);
    // For example, 3 edge rows among 120 give "3 of 120 maxima ..."; the second number counts
    // every row of eref, including any the loop did not reach.
    edgeNote_->setText(edges.x.empty()
                           ? QString()
                           : QString("%1 of %2 maxima lie at an edge of the analysed range (grey crosses): they are "
                                     "no peaks, and their e_t and N_t mean nothing. The saved file keeps every row.")
                                 .arg(edges.x.size())
                                 .arg(eref.size()));
    plotted_ = true;
}

void ErefTab::CheckBoxLogDensityClick() {
    // The title is kept and only the scale switches.
    densityChart_->setLeftAxis(densityChart_->leftTitle(),
                               logDensity_->isChecked() ? AxisScale::Logarithmic : AxisScale::Linear,
                               AxisLabels::Scientific2);
    // The points go in again: a logarithmic axis shows a value <= 0 as a gap.
    if (plotted_)
        plotSweep();
}

void ErefTab::saveResults() {
    saveRecordFile(this, record_, kFiles[mode_]);
}
