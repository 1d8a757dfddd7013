// Handlers of the "Traps" tab: the fit on a worker thread, its results on screen, and the
// *.Fit file.
#include "ui/main/traps_tab.h"

#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/model/physics.h"
#include "engine/session/record_fit.h"
#include "engine/methods/fit/trap_fit.h"
#include "ui/common/background_task.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"
#include "ui/main/control_groups.h"
#include "ui/main/measured_points.h"
#include "ui/main/record_files.h"
#include "ui/main/unsaved_work.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QStringList>
#include <QTableWidget>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

using namespace kest;

namespace {

// A trap in the spectrum's units (per decade): its density over the width of a peak of that
// area, sqrt(2 pi) times the width of the spectrum's peak nearest to it, or one grid step
// where none lies within half a decade; so a trap stands at the top of the peak that found it.
double peakWidth_decades(const RateSpectrum &spectrum, double rate) {
    const double step = spectrum.rate.size() > 1 ? std::log10(spectrum.rate[1] / spectrum.rate[0]) : 1.0;
    double width = 0.0, nearest = 0.5;
    for (const RatePeak &peak : spectrum.peaks) {
        const double apart = std::abs(std::log10(peak.rate / rate));
        if (apart < nearest) {
            nearest = apart;
            width = std::sqrt(2.0 * std::numbers::pi) * peak.width;
        }
    }
    return std::max(width, step);
}

QString scientific(double value) {
    return std::isfinite(value) ? QString::fromStdString(formatScientific(value, 3)) : QStringLiteral("—");
}

// The peak evaluated on the signal tab whose emission rate lies nearest to `rate`, within a
// factor of three, as (analysis, peak) or nothing.
std::optional<std::pair<int, int>> kestPeakNear(const Analysis &r, double rate) {
    std::optional<std::pair<int, int>> best;
    double nearest = std::log(3.0);
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p) {
            const double e = r.EmissionRate[a][p];
            if (!(e > 0.0) || !(r.TrapDensity[a][p] > 0.0))
                continue;
            const double distance = std::fabs(std::log(e / rate));
            if (distance < nearest) {
                nearest = distance;
                best = std::pair{a, p};
            }
        }
    return best;
}

}  // namespace

// The fit's inputs and what it found, shared with the worker.
struct TrapsTab::FitJob {
    TransientPoints points;
    TrapFitOptions options;
    TrapFitResult result;
    Status status;
};

TrapsTab::~TrapsTab() = default;

bool TrapsTab::isFitRunning() const { return fitTask_->isRunning(); }

void TrapsTab::reset() {
    setGroupEnabled(*window(), ControlGroup::TrapFit, false);
    setGroupEnabled(*window(), ControlGroup::TrapFitSave, false);
    clearResults();
}

void TrapsTab::forgetFit() {
    record_.TrapFit.reset();
    setGroupEnabled(*window(), ControlGroup::TrapFitSave, false);
    clearResults();
}

void TrapsTab::clearResults() {
    TableTraps->setRowCount(0);
    LabelFitSummary->clear();
    LabelFitWarnings->clear();
    for (ChartSeries *series : {&measured_, &model_, &residuals_, &spectrum_, &spectrumBeyond_, &fittedTraps_})
        series->clear();
    for (ChartSeries &component : components_)
        component.clear();
}

void TrapsTab::ButtonFitClick() {
    if (fitTask_->isRunning())
        return;
    if (storeSample_ && !storeSample_())
        return;
    auto job = std::make_shared<FitJob>();
    TrapFitOptions options;
    options.traps = ComboBoxTrapCount->currentIndex();  // 0 is "Auto"
    options.level = ComboBoxLevel->currentText().toDouble();
    if (Status s = recordFitInput(record_, options, job->points, job->options); !s) {
        showFailure(this, Status::failure(s.message, record_.FilenameDIS0));
        return;
    }
    job_ = job;
    fitTask_->start([job](Progress &progress) { job->status = fitTraps(job->points, job->options, job->result, &progress); },
                    [](long long done, long long total) {
                        return QString("Trap fit: step %1 of %2").arg(done).arg(total);
                    });
}

void TrapsTab::fitDone() {
    const std::shared_ptr<FitJob> job = std::move(job_);
    if (!fitTask_->wasCancelled() && job)
        guarded(this, [&] {
            if (const std::exception_ptr error = fitTask_->error())
                std::rethrow_exception(error);
            if (!job->status) {
                showFailure(this, job->status);
                return;
            }
            record_.TrapFit = std::move(job->result);
            record_.FitOptions = job->options;
            noteComputed(this, RecordFile::Fit);
            showFit();
            setGroupEnabled(*window(), ControlGroup::TrapFitSave, true);
        });
    emit fitFinished();
}

void TrapsTab::showFit() {
    clearResults();
    if (!record_.TrapFit)
        return;
    const TrapFitResult &fit = *record_.TrapFit;

    TableTraps->setRowCount(static_cast<int>(fit.traps.size()));
    QStringList rows;
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &t = fit.traps[i];
        QStringList cells{scientific(t.rate),    scientific(t.rateLow),    scientific(t.rateHigh),
                          scientific(t.density), scientific(t.densityLow), scientific(t.densityHigh)};
        if (const auto peak = kestPeakNear(record_, t.rate)) {
            const auto [a, p] = *peak;
            cells << scientific(record_.EmissionRate[a][p]) << scientific(record_.TrapDensity[a][p])
                  << QString("Analysis%1 Peak%2").arg(a + 1).arg(p + 1);
        } else {
            cells << QStringLiteral("—") << QStringLiteral("—") << QString();
        }
        for (int c = 0; c < cells.size(); ++c)
            TableTraps->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
        rows << QString("Trap %1").arg(i + 1);
    }
    TableTraps->setVerticalHeaderLabels(rows);

    const double percent = fit.level * 100.0;
    LabelFitSummary->setText(
        QString("Leakage current %1 A (%2 to %3 A, %4 %); reduced chi-square %5; charge of the traps %6 C "
                "against %7 C measured.")
            .arg(scientific(fit.leakage_A), scientific(fit.leakageLow_A), scientific(fit.leakageHigh_A))
            .arg(percent, 0, 'g', 3)
            .arg(fit.reducedChiSquare, 0, 'g', 4)
            .arg(scientific(fit.chargeFitted_C), scientific(fit.chargeMeasured_C)));
    QStringList warnings;
    if (!fit.noTrapFound.empty())
        warnings << QString::fromStdString(fit.noTrapFound);
    for (const std::string &warning : fit.warnings)
        warnings << QString::fromStdString(warning);
    LabelFitWarnings->setText(warnings.join("\n"));

    // The points fitted and the fitted current, with each trap's share, in pA.
    const TransientPoints points = analysedPoints(record_);
    std::vector<double> times, currents, residualTimes, residuals;
    for (std::size_t j = 0; j < points.time.size(); ++j) {
        if (!(points.weight[j] > 0.0))
            continue;
        times.push_back(points.time[j]);
        currents.push_back(points.current[j] * kPicoamperePerAmpere);
        if (j < fit.residuals.size() && std::isfinite(fit.residuals[j])) {
            residualTimes.push_back(points.time[j]);
            residuals.push_back(fit.residuals[j]);
        }
    }
    measured_.add(times, currents);
    residuals_.add(residualTimes, residuals);
    if (times.size() >= 2) {
        constexpr int kCurvePoints = 400;
        const double first = std::log10(times.front()), last = std::log10(times.back());
        std::vector<double> grid(kCurvePoints), model(kCurvePoints);
        for (int g = 0; g < kCurvePoints; ++g) {
            grid[g] = std::pow(10.0, first + (last - first) * g / (kCurvePoints - 1));
            model[g] = fit.current(grid[g]) * kPicoamperePerAmpere;
        }
        model_.add(grid, model);
        // A trap's share is drawn down to a tenth of the smallest current measured: below that
        // it would only stretch the axis over hundreds of empty decades.
        const double floor = *std::min_element(currents.begin(), currents.end()) / 10.0;
        const double charge = kElementaryCharge_C * fit.area_mm2 * kAreaFactor_cm2PerMm2;
        for (std::size_t i = 0; i < fit.traps.size() && i < components_.size(); ++i) {
            std::vector<double> shareTimes, share;
            for (int g = 0; g < kCurvePoints; ++g) {
                const double value = charge * fit.traps[i].density * fit.traps[i].rate *
                                     std::exp(-fit.traps[i].rate * grid[g]) * kPicoamperePerAmpere;
                if (value < floor)
                    break;
                shareTimes.push_back(grid[g]);
                share.push_back(value);
            }
            components_[i].add(shareTimes, share);
        }
    }
    // Rates the record does not cover (only with the flag) are drawn grey.
    const RateSpectrum &s = fit.spectrum;
    for (std::size_t k = 0; k < s.rate.size(); ++k) {
        if (s.covers(k)) {
            spectrum_.add(s.rate[k], s.densityPerDecade[k]);
            // A gap between the grey rows below and above the covered ones.
            if (k > 0 && !s.covers(k - 1))
                spectrumBeyond_.add(s.rate[k], std::numeric_limits<double>::quiet_NaN());
        } else {
            spectrumBeyond_.add(s.rate[k], s.densityPerDecade[k]);
        }
    }
    for (const FittedTrap &t : fit.traps)
        fittedTraps_.add(t.rate, t.density / peakWidth_decades(s, t.rate));
}

void TrapsTab::ButtonSaveFitClick() {
    // Named after the measurement, or after the raw file of an import not saved yet.
    saveRecordFile(this, record_, RecordFile::Fit,
                   record_.FilenameDIS0.empty() ? &StageFiles::FilenameOriginal : &StageFiles::FilenameDIS0);
}
