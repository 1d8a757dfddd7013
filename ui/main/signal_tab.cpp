// Handlers of the "KEST Signal" tab: e_ref stepping and "Calculate KEST", which scales the
// signal by a power of ten and marks its maximum; the marker moves of both peak slots;
// "Analysis", which evaluates a marked peak as one trap and draws that trap's curve; and
// "Save results".
#include "ui/main/signal_tab.h"

#include "engine/session/analysis.h"
#include "engine/base/number_format.h"
#include "engine/methods/kest/peaks.h"
#include "engine/methods/kest/trap_finished.h"
#include "ui/common/dialogs.h"
#include "ui/common/text_conversion.h"
#include "ui/main/control_groups.h"
#include "ui/main/eref_steps.h"
#include "ui/main/record_files.h"
#include "ui/main/unsaved_work.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <cmath>
#include <utility>
#include <vector>

using namespace kest;

namespace {

// "<<" and ">>" move a marker by 0.1 decade of the grid.
constexpr int kPeakStep = 100;

QString formatted(double value) { return QString::fromStdString(formatScientific(value, 3)); }

// Why the result of a peak may mislead: its trap had not released most of its charge by the
// end of the record, judged by the fitted rate where the fit has the peak's trap.
QString finishWarning(const FinishCheck &check) {
    switch (check.verdict) {
    case FinishCheck::Verdict::Unfinished:
        return QString("Not finished by the end of the record (fitted e_t = %1 s^-1, e_t t_end = %2 < %3): this result "
                       "is biased. Use the Traps tab's fit.")
            .arg(formatted(check.rate))
            .arg(check.decays, 0, 'g', 3)
            .arg(kFinishedDecays);
    case FinishCheck::Verdict::MaybeUnfinished:
        return QString("Not finished by the end of the record? (e_t t_end = %1 < %2 by this result, which then reads "
                       "e_t high): it may be biased. The Traps tab fits it.")
            .arg(check.decays, 0, 'g', 3)
            .arg(kFinishedDecaysOfPeak);
    case FinishCheck::Verdict::Finished:
        break;
    }
    return {};
}

}  // namespace

void SignalTab::reset() {
    // Only what the tab shows: the record is a new one (loaded, cleared, or a session's,
    // whose results are then shown again).
    for (int a = 0; a < 2; ++a) {
        analyses_[a].eref->setText("0");
        setGroupEnabled(*window(), signalGroup(a), false);
        setGroupEnabled(*window(), peaksGroup(a), false);
        clearResultsShown(a);
    }
    emptyChart();
}

void SignalTab::forgetPeaks() {
    for (int a = 0; a < 2; ++a)
        retireAnalysis(a);
    emptyChart();
}

void SignalTab::retireAnalysis(int a) {
    retireSignal(record_, a);
    setGroupEnabled(*window(), peaksGroup(a), false);
    clearResultsShown(a);
    if (signalShown_ == a)
        emptyChart();
}

void SignalTab::clearResultsShown(int a) {
    for (PeakSlot &slot : analyses_[a].peaks) {
        slot.density->clear();
        slot.rate->clear();
        slot.warning->clear();
    }
    for (int p = 0; p < 2; ++p) {
        if (markerShown_[p] == a) {
            peakMarkers_[p].clear();
            markerShown_[p] = -1;
        }
        if (curveShown_[p] == a) {
            trapCurves_[p].clear();
            curveShown_[p] = -1;
        }
    }
}

void SignalTab::emptyChart() {
    Series9.clear();
    for (int p = 0; p < 2; ++p) {
        peakMarkers_[p].clear();
        trapCurves_[p].clear();
    }
    signalShown_ = -1;
    markerShown_ = {-1, -1};
    curveShown_ = {-1, -1};
}

void SignalTab::stepEref(int a, bool up) {
    emit resultsInvalidated();
    // The stored value steps, not the text of the field, which it then overwrites.
    double &eref = record_.Eref[a];
    eref = up ? erefStepUp(eref) : erefStepDown(eref);
    analyses_[a].eref->setText(QString::fromStdString(formatGeneral(eref)));
    // From its start: a long value would otherwise show only its last digits.
    analyses_[a].eref->setCursorPosition(0);
    retireAnalysis(a);
}

void SignalTab::erefEdited(int a) {
    double typed = 0.0;
    if (!readReal(toStdString(analyses_[a].eref->text()), typed) || typed != record_.Eref[a])
        retireAnalysis(a);
}

void SignalTab::calculateKest(int a) {
    double eref = 0.0;
    if (!readNumber(this, analyses_[a].eref->text(), eref))
        return;
    // A failed calculation changes nothing: the e_ref of the signal held stays with it.
    const double previous = std::exchange(record_.Eref[a], eref);
    if (const Status status = record_.CalculateKestSignal(a); !status) {
        record_.Eref[a] = previous;
        showFailure(this, status);
        return;
    }
    noteComputed(this, a == 0 ? RecordFile::Kest0 : RecordFile::Kest1);
    // The peak results of the last signal of this analysis are not this signal's.
    retirePeakResults(record_, a);
    clearResultsShown(a);
    drawSignal(a);
    // A calculated signal has a positive value: the engine refuses one without.
    const int imax = indexOfSignalMaximum(record_, a);
    for (int p = 0; p < 2; ++p) {
        placePeakMarker(a, p, imax);
        trapCurves_[p].clear();
        curveShown_[p] = -1;
    }
    setGroupEnabled(*window(), peaksGroup(a), true);
}

void SignalTab::drawSignal(int a) {
    const int imax = indexOfSignalMaximum(record_, a);
    const DynArray &signal = record_.Signal[a];
    const int count = record_.NumberOfInterpolatedData;
    const int n = imax >= 0 ? static_cast<int>(std::floor(std::log10(signal[imax]))) : 0;
    SignalScale = std::pow(10.0, n);
    std::vector<double> times, values;
    times.reserve(static_cast<std::size_t>(count));
    values.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        times.push_back(record_.InterpolatedTime[i]);
        values.push_back(signal[i] / SignalScale);
    }
    setLeftAxisTitle(*ChartKEST, QString("KEST信号  [x1E%1 cm^-2]").arg(n));
    emptyChart();
    signalShown_ = a;
    Series9.add(times, values);
}

void SignalTab::showRestored(int shown, const std::array<std::array<bool, 2>, 2> &shownPeaks) {
    for (int a = 0; a < 2; ++a) {
        analyses_[a].eref->setText(QString::fromStdString(formatGeneral(record_.Eref[a])));
        analyses_[a].eref->setCursorPosition(0);
        for (int p = 0; p < 2; ++p)
            if (shownPeaks[a][p])
                showPeakResult(a, p);
    }
    if (shown < 0 || shown > 1)
        return;
    drawSignal(shown);
    for (int p = 0; p < 2; ++p) {
        const int index = record_.IndexOfPeak[p];
        if (index >= 0 && index < record_.NumberOfInterpolatedData) {
            peakMarkers_[p].add(record_.InterpolatedTime[index], record_.Signal[shown][index] / SignalScale);
            markerShown_[p] = shown;
        }
        if (shownPeaks[shown][p])
            drawTrapCurve(shown, p);
    }
}

bool SignalTab::isPeakShown(int a, int p) const { return !analyses_[a].peaks[p].density->text().isEmpty(); }

void SignalTab::placePeakMarker(int a, int p, int index) {
    // An index past the end of the signal or the grid is refused with the range error and
    // leaves the marker where it was.
    if (const Status s = markPeak(record_, a, p, index); !s) {
        showFailure(this, s);
        return;
    }
    ChartSeries &marker = peakMarkers_[p];
    marker.clear();
    marker.add(record_.InterpolatedTime[index], record_.Signal[a][index] / SignalScale);
    markerShown_[p] = a;
}

void SignalTab::moveToPreviousPeak(int a, int p) {
    int index = 0;
    if (const Status s = previousPeakIndex(record_.Signal[a], record_.IndexOfPeak[p], index); !s) {
        showFailure(this, s);
        return;
    }
    placePeakMarker(a, p, index);
}

void SignalTab::moveToNextPeak(int a, int p) {
    int index = 0;
    if (const Status s = nextPeakIndex(record_.Signal[a], record_.NumberOfInterpolatedData, record_.IndexOfPeak[p], index);
        !s) {
        showFailure(this, s);
        return;
    }
    placePeakMarker(a, p, index);
}

void SignalTab::movePeakDown(int a, int p) {
    const int moved = record_.IndexOfPeak[p] - kPeakStep;
    placePeakMarker(a, p, moved < 0 ? 0 : moved);
}

void SignalTab::movePeakUp(int a, int p) {
    const int n = record_.NumberOfInterpolatedData;
    const int moved = record_.IndexOfPeak[p] + kPeakStep;
    placePeakMarker(a, p, moved < n ? moved : n - 1);
}

void SignalTab::analyzePeak(int a, int p) {
    if (const Status status = record_.AnalyzePeak(a, p); !status) {
        showFailure(this, status);
        return;
    }
    noteComputed(this, a == 0 ? RecordFile::Kest0 : RecordFile::Kest1);
    showPeakResult(a, p);
    if (const Status status = record_.CalculateTrapSignal(a, p); !status) {
        showFailure(this, status);
        return;
    }
    drawTrapCurve(a, p);
}

void SignalTab::showPeakResult(int a, int p) {
    PeakSlot &slot = analyses_[a].peaks[p];
    slot.density->setText(formatted(record_.TrapDensity[a][p]));
    slot.rate->setText(formatted(record_.EmissionRate[a][p]));
    showPeakWarning(a, p);
}

void SignalTab::drawTrapCurve(int a, int p) {
    const int n = record_.NumberOfInterpolatedData;
    std::vector<double> times, values;
    times.reserve(static_cast<std::size_t>(n));
    values.reserve(static_cast<std::size_t>(n));
    const DynArray &curve = record_.SignalOfTrap[a][p];
    for (int i = 0; i < n; ++i) {
        times.push_back(record_.InterpolatedTime[i]);
        values.push_back(curve[i] / SignalScale);
    }
    trapCurves_[p].clear();
    trapCurves_[p].add(times, values);
    curveShown_[p] = a;
}

void SignalTab::showPeakWarning(int a, int p) {
    const int n = record_.NumberOfInterpolatedData;
    const double end = n > 0 && n <= record_.InterpolatedTime.length() ? record_.InterpolatedTime[n - 1] : 0.0;
    const TrapFitResult *fit = record_.TrapFit ? &*record_.TrapFit : nullptr;
    analyses_[a].peaks[p].warning->setText(finishWarning(checkTrapFinished(record_.EmissionRate[a][p], end, fit)));
}

void SignalTab::updatePeakWarnings() {
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p)
            if (!analyses_[a].peaks[p].rate->text().isEmpty())
                showPeakWarning(a, p);
}

void SignalTab::saveResults(int a) {
    const bool saved = saveRecordFile(this, record_, a == 0 ? RecordFile::Kest0 : RecordFile::Kest1);
    // Saving the first analysis is what makes the second one available.
    if (saved && a == 0)
        setGroupEnabled(*window(), ControlGroup::Signal2, true);
}
