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
#include <QFont>
#include <QHeaderView>
#include <QShowEvent>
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
    // The grid spacing in decades comes from the first two rates, which assumes a log-uniform
    // grid: rates 1 and 1.122 give about 0.05. With fewer than two rates it is one decade.
    const double step = spectrum.rate.size() > 1 ? std::log10(spectrum.rate[1] / spectrum.rate[0]) : 1.0;
    // Starting nearest at 0.5 admits only peaks within half a decade. If none qualifies, width
    // stays 0 and the max returns the grid step.
    double width = 0.0, nearest = 0.5;
    for (const RatePeak &peak : spectrum.peaks) {
        const double apart = std::abs(std::log10(peak.rate / rate));
        if (apart < nearest) {
            nearest = apart;
            // A Gaussian's height is its area over sqrt(2 pi) sigma. A peak width of 0.2 decade
            // gives 0.501, so a trap of 1e11 cm^-2 is drawn at about 2.0e11 per decade.
            width = std::sqrt(2.0 * std::numbers::pi) * peak.width;
        }
    }
    return std::max(width, step);
}

QString scientific(double value, int digits = 3) {
    // Non-finite values, such as an unbounded interval end, print as a dash.
    return std::isfinite(value) ? QString::fromStdString(formatScientific(value, digits)) : QStringLiteral("—");
}

// The fewest significant digits (3 to 9) at which a value and its two bounds all differ in
// print, so that an interval never reads as a single number.
int digitsApart(double value, double low, double high) {
    for (int digits = 3; digits < 9; ++digits) {
        const QString v = scientific(value, digits), l = scientific(low, digits), h = scientific(high, digits);
        // A non-finite bound prints as a dash and cannot collide with the value, so it is ignored.
        // A bound equal to the value never differs, so that interval falls through to 9 digits.
        if ((!std::isfinite(low) || l != v) && (!std::isfinite(high) || h != v))
            return digits;
    }
    return 9;
}

// Value, low and high at the digits that keep them apart.
QStringList interval(double value, double low, double high) {
    const int digits = digitsApart(value, low, high);
    return {scientific(value, digits), scientific(low, digits), scientific(high, digits)};
}

// The peak evaluated on the signal tab whose emission rate lies nearest to `rate`, within a
// factor of three, as (analysis, peak) or nothing.
std::optional<std::pair<int, int>> kestPeakNear(const Analysis &r, double rate) {
    std::optional<std::pair<int, int>> best;
    // Starting at ln 3 admits only peaks within a factor of three. A peak at exactly 3e2 s^-1
    // against 1e2 has a distance of ln 3, which is not less, so it is left out.
    double nearest = std::log(3.0);
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p) {
            const double e = r.EmissionRate[a][p];
            // Negated comparisons also skip NaN. A zero rate or density means the slot has no
            // evaluated peak.
            if (!(e > 0.0) || !(r.TrapDensity[a][p] > 0.0))
                continue;
            const double distance = std::fabs(std::log(e / rate));
            // The comparison is strict, so on a tie the first slot wins, in the order analysis 1
            // peak 1, peak 2, then analysis 2.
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

// Unlike reset, this drops the record's fit but leaves the fit button enabled.
void TrapsTab::forgetFit() {
    record_.TrapFit.reset();
    setGroupEnabled(*window(), ControlGroup::TrapFitSave, false);
    clearResults();
}

void TrapsTab::clearResults() {
    TableTraps->setRowCount(0);
    TableModels->setRowCount(0);
    LabelFitSummary->clear();
    LabelFitWarnings->clear();
    for (ChartSeries *series : {&measured_, &model_, &residuals_, &spectrum_, &spectrumBeyond_, &fittedTraps_})
        series->clear();
    for (ChartSeries &component : components_)
        component.clear();
    for (ChartSeries &distribution : distributions_)
        distribution.clear();
}

// A click during a running fit does nothing, so one job runs at a time. A storeSample_ that
// returns false stops the fit before any option is read.
void TrapsTab::ButtonFitClick() {
    if (fitTask_->isRunning())
        return;
    if (storeSample_ && !storeSample_())
        return;
    auto job = std::make_shared<FitJob>();
    TrapFitOptions options;
    // The index is passed as the count itself.
    options.traps = ComboBoxTrapCount->currentIndex();  // 0 is "Auto"
    options.level = ComboBoxLevel->currentText().toDouble();
    // These casts depend on the combo items being in the same order as the enums.
    options.model = static_cast<TrapModelChoice>(ComboBoxModel->currentIndex());
    options.powerLaw = static_cast<PowerLawChoice>(ComboBoxPowerLaw->currentIndex());
    const QString leakage = ComboBoxLeakage->currentText().trimmed();
    // "Free" in any case leaves the leakage option at its default. Other text must be a finite
    // number of at least 0: "1e-12" gives {true, 1e-12}, while "-1" or "abc" shows the error and
    // starts no fit.
    if (leakage.compare("free", Qt::CaseInsensitive) != 0) {
        bool ok = false;
        const double current = leakage.toDouble(&ok);
        if (!ok || !std::isfinite(current) || current < 0.0) {
            showFailure(this, Status::failure("The leakage is \"Free\", 0 or a current of at least 0 A, not \"" +
                                              leakage.toStdString() + "\"."));
            return;
        }
        options.leakage = {true, current};
    }
    // The job's points and options come from the record here. A failure is reported against the
    // measurement's file name.
    if (Status s = recordFitInput(record_, options, job->points, job->options); !s) {
        showFailure(this, Status::failure(s.message, record_.FilenameDIS0));
        return;
    }
    // Stored before the start so that fitDone finds this job.
    job_ = job;
    // The worker touches only the job. The record changes only in fitDone, after the task has
    // ended.
    fitTask_->start([job](Progress &progress) { job->status = fitTraps(job->points, job->options, job->result, &progress); },
                    [](long long done, long long total) {
                        return QString("Trap fit: step %1 of %2").arg(done).arg(total);
                    });
}

void TrapsTab::fitDone() {
    // Moving the job out empties job_ either way. A cancelled fit is dropped without a message,
    // but fitFinished is still emitted.
    const std::shared_ptr<FitJob> job = std::move(job_);
    if (!fitTask_->wasCancelled() && job)
        guarded(this, [&] {
            // An exception thrown on the worker is rethrown here, inside guarded, on this thread.
            if (const std::exception_ptr error = fitTask_->error())
                std::rethrow_exception(error);
            if (!job->status) {
                showFailure(this, job->status);
                return;
            }
            // Only a successful fit replaces the record's fit and options. On failure the previous
            // fit stays.
            record_.TrapFit = std::move(job->result);
            record_.FitOptions = job->options;
            noteComputed(this, RecordFile::Fit);
            showFit();
            setGroupEnabled(*window(), ControlGroup::TrapFitSave, true);
        });
    emit fitFinished();
}

void TrapsTab::showFit() {
    // Clearing first means a fit with fewer traps leaves no rows or curves behind from the last
    // one.
    clearResults();
    if (!record_.TrapFit)
        return;
    const TrapFitResult &fit = *record_.TrapFit;

    TableTraps->setRowCount(static_cast<int>(fit.traps.size()));
    // Every trap in view: the table is as tall as its rows.
    TableTraps->setMinimumHeight(TableTraps->horizontalHeader()->sizeHint().height() +
                                 TableTraps->verticalHeader()->defaultSectionSize() *
                                     std::max(1, static_cast<int>(fit.traps.size())) +
                                 2 * TableTraps->frameWidth() + 2);
    QStringList rows;
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &t = fit.traps[i];
        // Columns 0 to 9 hold rate, density and width, each as value, low and high, followed by
        // the energy width. showKestColumns fills the columns from 10 on.
        QStringList cells = interval(t.rate, t.rateLow, t.rateHigh);
        cells << interval(t.density, t.densityLow, t.densityHigh);
        if (t.broadened)
            cells << interval(t.width, t.widthLow, t.widthHigh)
                  << (record_.Temperature > 0.0 ? scientific(energyWidth_eV(t.width, record_.Temperature))
                                                : QStringLiteral("—"));
        else
            cells << "0" << "0" << "0" << "0";
        for (int c = 0; c < cells.size(); ++c)
            TableTraps->setItem(static_cast<int>(i), c, new QTableWidgetItem(cells[c]));
        rows << QString(t.broadened ? "Trap %1 (broadened)" : "Trap %1").arg(i + 1);
    }
    TableTraps->setVerticalHeaderLabels(rows);
    showKestColumns();

    TableModels->setRowCount(static_cast<int>(fit.candidates.size()));
    for (std::size_t i = 0; i < fit.candidates.size(); ++i) {
        const ModelCandidate &c = fit.candidates[i];
        const QStringList cells{QString::fromStdString(c.name), QString::number(c.components),
                                QString::number(c.parameters), QString::number(c.chiSquare, 'g', 6),
                                QString::number(c.reducedChiSquare, 'g', 4), QString::number(c.criterion, 'f', 2),
                                QString::number(c.deltaCriterion, 'f', 2), c.chosen ? QStringLiteral("chosen") : QString()};
        for (int col = 0; col < cells.size(); ++col) {
            auto *item = new QTableWidgetItem(cells[col]);
            if (c.chosen) {
                QFont bold = item->font();
                bold.setBold(true);
                item->setFont(bold);
            }
            TableModels->setItem(static_cast<int>(i), col, item);
        }
    }

    // The confidence level is a fraction, so 0.95 shows as 95 %.
    const double percent = fit.level * 100.0;
    QString summary =
        QString("Leakage current %1 A (%2 to %3 A, %4 %); reduced chi-square %5; charge of the traps %6 C "
                "against %7 C measured.")
            .arg(scientific(fit.leakage_A), scientific(fit.leakageLow_A), scientific(fit.leakageHigh_A))
            .arg(percent, 0, 'g', 3)
            .arg(fit.reducedChiSquare, 0, 'g', 4)
            .arg(scientific(fit.chargeFitted_C), scientific(fit.chargeMeasured_C));
    if (!fit.modelName.empty())
        summary = QString("Model: %1.\n").arg(QString::fromStdString(fit.modelName)) + summary;
    if (fit.powerLaw.present) {
        const FittedPowerLaw &law = fit.powerLaw;
        const QStringList b = interval(law.amplitude, law.amplitudeLow, law.amplitudeHigh);
        const QStringList n = interval(law.exponent, law.exponentLow, law.exponentHigh);
        summary += QString("\nPower law: B %1 A s^n (%2 to %3), n %4 (%5 to %6).").arg(b[0], b[1], b[2], n[0], n[1], n[2]);
    }
    for (const EdgeComponent &edge : fit.edges)
        summary += QString(edge.kind == EdgeKind::Baseline
                               ? "\nBaseline component: e_t %1 s^-1, N_t %2 cm^-2 (slower than the record)."
                               : "\nEarly component: e_t %1 s^-1, N_t %2 cm^-2 (decayed before the first point).")
                       .arg(scientific(edge.trap.rate), scientific(edge.trap.density));
    LabelFitSummary->setText(summary);
    QStringList warnings;
    // The message for finding no trap comes before the fit's other warnings.
    if (!fit.noTrapFound.empty())
        warnings << QString::fromStdString(fit.noTrapFound);
    for (const std::string &warning : fit.warnings)
        warnings << QString::fromStdString(warning);
    LabelFitWarnings->setText(warnings.join("\n"));

    // The points fitted and the fitted current, with each trap's share, in pA.
    const TransientPoints points = analysedPoints(record_);
    std::vector<double> times, currents, residualTimes, residuals;
    for (std::size_t j = 0; j < points.time.size(); ++j) {
        // Only points with a positive weight are plotted; the negated test also drops NaN weights.
        if (!(points.weight[j] > 0.0))
            continue;
        times.push_back(points.time[j]);
        currents.push_back(points.current[j] * kPicoamperePerAmpere);
        // Residuals share the points' indices. Missing or non-finite ones are skipped, and their
        // points are still plotted.
        if (j < fit.residuals.size() && std::isfinite(fit.residuals[j])) {
            residualTimes.push_back(points.time[j]);
            residuals.push_back(fit.residuals[j]);
        }
    }
    measured_.add(times, currents);
    residuals_.add(residualTimes, residuals);
    // The model is drawn on 400 times spaced evenly in log between the first and last plotted
    // point. From 1e-3 s to 1e1 s that is 4 decades in 399 steps, about 0.01 decade each.
    if (times.size() >= 2) {
        constexpr int kCurvePoints = 400;
        const double first = std::log10(times.front()), last = std::log10(times.back());
        std::vector<double> grid(kCurvePoints), model(kCurvePoints);
        for (int g = 0; g < kCurvePoints; ++g) {
            grid[g] = std::pow(10.0, first + (last - first) * g / (kCurvePoints - 1));
            model[g] = fit.current(grid[g]) * kPicoamperePerAmpere;
        }
        model_.add(grid, model);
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
        fittedTraps_.add(t.rate, t.density / peakWidth_decades(fit.spectrum, t.rate));
    const auto chosen = std::find_if(fit.candidates.begin(), fit.candidates.end(),
                                     [](const ModelCandidate &c) { return c.chosen; });
    // Without a chosen candidate, -1 makes showCandidate draw the fit's own components.
    showCandidate(chosen == fit.candidates.end() ? -1 : static_cast<int>(chosen - fit.candidates.begin()));
}

// Redraws the component shares and distributions, either for a clicked model candidate or for the
// chosen fit.
void TrapsTab::showCandidate(int row) {
    for (ChartSeries &component : components_)
        component.clear();
    for (ChartSeries &distribution : distributions_)
        distribution.clear();
    if (!record_.TrapFit)
        return;
    const TrapFitResult &fit = *record_.TrapFit;
    // The chosen fit's own components, or those of the candidate clicked, as fitted for the
    // choice. A session keeps no candidate's components: its chosen fit stands for it.
    std::vector<FittedTrap> traps;
    FittedPowerLaw law = fit.powerLaw;
    const ModelCandidate *candidate =
        row >= 0 && row < static_cast<int>(fit.candidates.size()) ? &fit.candidates[static_cast<std::size_t>(row)] : nullptr;
    // The chosen candidate, and a candidate that keeps no traps (as one from a session), both fall
    // back to the fit's own traps and edges.
    if (candidate != nullptr && !candidate->chosen && !candidate->traps.empty()) {
        traps = candidate->traps;
        for (const EdgeComponent &edge : candidate->edges)
            traps.push_back(edge.trap);
        law = candidate->powerLaw;
    } else {
        traps = fit.traps;
        for (const EdgeComponent &edge : fit.edges)
            traps.push_back(edge.trap);
    }
    const TransientPoints points = analysedPoints(record_);
    std::vector<double> currents;
    double first = 0.0, last = 0.0;
    for (std::size_t j = 0; j < points.time.size(); ++j)
        if (points.weight[j] > 0.0) {
            if (currents.empty())
                first = points.time[j];
            last = points.time[j];
            currents.push_back(points.current[j] * kPicoamperePerAmpere);
        }
    // At least two weighted points are needed to span a time range.
    if (currents.size() < 2)
        return;
    // A component's share is drawn down to a tenth of the smallest current measured: below
    // that it would only stretch the axis over hundreds of empty decades. The power law takes
    // the last series when there is room.
    constexpr int kCurvePoints = 400;
    // A smallest current of 0.5 pA puts the floor at 0.05 pA.
    const double floor = *std::min_element(currents.begin(), currents.end()) / 10.0;
    const double logFirst = std::log10(first), logLast = std::log10(last);
    // Samples a current on 400 log-spaced times over the weighted points' range and keeps only the
    // values at or above the floor.
    const auto draw = [&](ChartSeries &series, auto current) {
        std::vector<double> shareTimes, share;
        for (int g = 0; g < kCurvePoints; ++g) {
            const double t = std::pow(10.0, logFirst + (logLast - logFirst) * g / (kCurvePoints - 1));
            const double value = current(t) * kPicoamperePerAmpere;
            if (value >= floor) {
                shareTimes.push_back(t);
                share.push_back(value);
            }
        }
        series.add(shareTimes, share);
    };
    std::size_t used = 0;
    // Edge components come after the traps, so they take the following series. Anything past the
    // number of component series is not drawn.
    for (; used < traps.size() && used < components_.size(); ++used) {
        const FittedTrap &trap = traps[used];
        draw(components_[used], [&](double t) { return trap.current(t, fit.area_mm2); });
        if (trap.broadened && trap.width > 0.0) {
            // Its density per decade of rate: N ln(10) phi((ln e - ln e_0) / s) / s.
            std::vector<double> rates, density;
            // z runs from -4 to 4 in steps of 0.1, 81 points, with the width taken as sigma of ln
            // e. A width of 0.5 spans rates from e_0 exp(-2) to e_0 exp(2).
            for (int g = -40; g <= 40; ++g) {
                const double z = g / 10.0;
                rates.push_back(trap.rate * std::exp(trap.width * z));
                density.push_back(trap.density * std::log(10.0) * std::exp(-0.5 * z * z) /
                                  (std::sqrt(2.0 * std::numbers::pi) * trap.width));
            }
            distributions_[used].add(rates, density);
        }
    }
    // The power law is drawn only if a component series is still free.
    if (law.present && used < components_.size())
        draw(components_[used], [&](double t) { return law.current(t); });
}

void TrapsTab::showKestColumns() {
    if (!record_.TrapFit)
        return;
    const TrapFitResult &fit = *record_.TrapFit;
    // This decides between the two dash texts: whether no KEST peak exists at all, or only none
    // near this trap.
    bool any = false;
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p)
            any = any || (record_.EmissionRate[a][p] > 0.0 && record_.TrapDensity[a][p] > 0.0);
    // The loop is also bounded by rowCount, so it writes only into rows that exist.
    for (std::size_t i = 0; i < fit.traps.size() && static_cast<int>(i) < TableTraps->rowCount(); ++i) {
        QStringList cells;
        if (const auto peak = kestPeakNear(record_, fit.traps[i].rate)) {
            const auto [a, p] = *peak;
            cells << scientific(record_.EmissionRate[a][p]) << scientific(record_.TrapDensity[a][p])
                  << QString("Analysis%1 Peak%2").arg(a + 1).arg(p + 1);
        } else {
            cells << QStringLiteral("—") << QStringLiteral("—")
                  << (any ? QStringLiteral("no peak near") : QStringLiteral("no KEST peak of the current curve"));
        }
        for (int c = 0; c < cells.size(); ++c)
            TableTraps->setItem(static_cast<int>(i), 10 + c, new QTableWidgetItem(cells[c]));
    }
}

void TrapsTab::showEvent(QShowEvent *event) {
    // The KEST results may have been retired or evaluated anew on the other tabs meanwhile.
    showKestColumns();
    QWidget::showEvent(event);
}

// Stores the fit file name in the record's fit field and lets it take the unsaved mark from
// noteSaved through writeRecordFile.
void TrapsTab::ButtonSaveFitClick() {
    // Named after the measurement, or after the raw file of an import not saved yet.
    saveRecordFile(this, record_, RecordFile::Fit,
                   record_.FilenameDIS0.empty() ? &StageFiles::FilenameOriginal : &StageFiles::FilenameDIS0);
}
