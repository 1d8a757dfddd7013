// The tab "KEST Signal": two independent analyses of the interpolated curve, each with its
// e_ref, "Calculate KEST", two peak slots (markers moved between the signal's peaks and
// evaluated as single traps) and "Save results", over the chart of the scaled signal.
#pragma once

#include "ui/common/chart_series.h"

#include <QWidget>

#include <array>

namespace kest { class Analysis; }
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class SignalTab : public QWidget {
    Q_OBJECT
public:
    explicit SignalTab(kest::Analysis &record, QWidget *parent = nullptr);

    // e_ref fields back to "0", every button of both analyses disabled, the results shown and
    // the chart emptied; the record is left alone.
    void reset();
    // Empties the signal chart; the results in the record stay.
    void emptyChart();
    // The signals belong to a curve that is gone: both analyses are retired, and the chart
    // is emptied.
    void forgetPeaks();
    // The analyses of a session: both e_ref, the results of the peaks that were shown
    // (shownPeaks[a][p]), and the signal of analysis `shown` (none for -1) on the chart with
    // its markers and the curves of its shown peaks. Computes nothing.
    void showRestored(int shown, const std::array<std::array<bool, 2>, 2> &shownPeaks);
    // The analysis whose signal the chart shows, -1 for none.
    int shownAnalysis() const { return signalShown_; }
    // Whether the results of peak slot p of analysis a are shown.
    bool isPeakShown(int a, int p) const;
    // The signal of analysis a no longer belongs to what its e_ref field says (stepped, typed)
    // or to the curve: the signal and its peak results go from the record, the labels and the
    // chart, and its peak buttons, "Analysis" and "Save results" wait for "Calculate KEST".
    void retireAnalysis(int a);
    // The "not finished" warnings beside the evaluated peaks, again: the trap fit they read
    // has changed.
    void updatePeakWarnings();

signals:
    // The sweep charts no longer belong to the e_ref shown (the signal chart is emptied too).
    void resultsInvalidated();

private:
    // One peak slot p of an analysis: the marker moves and "Analysis", and its results.
    struct PeakSlot {
        QPushButton *previous = nullptr;  // "Previous peak"
        QPushButton *low = nullptr;       // "<<"
        QPushButton *high = nullptr;      // ">>"
        QPushButton *next = nullptr;      // "Next peak"
        QPushButton *analysis = nullptr;  // "Analysis"
        QLabel *density = nullptr;        // LabelTrapDensity<a><p>
        QLabel *rate = nullptr;           // LabelEmissionRate<a><p>
        QLabel *warning = nullptr;        // LabelWarning<a><p>: why the result may mislead
    };
    // One analysis a: "Analysis1" or "Analysis2".
    struct AnalysisPanel {
        QGroupBox *group = nullptr;
        QLineEdit *eref = nullptr;       // EditEref<a>
        QPushButton *erefLow = nullptr;  // ButtonErefLow<a>
        QPushButton *erefHigh = nullptr;
        QPushButton *calculate = nullptr;  // ButtonCalculationKEST<a>
        std::array<PeakSlot, 2> peaks;
        QPushButton *save = nullptr;  // ButtonSaveKESTResult<a>
    };

    // Construction, in signal_tab_layout.cpp.
    QGroupBox *buildAnalysisPanel(int a);
    void buildChart();
    void connectHandlers();

    // Handlers, by analysis a and peak slot p.
    void stepEref(int a, bool up);
    void calculateKest(int a);
    void moveToPreviousPeak(int a, int p);
    void moveToNextPeak(int a, int p);
    void movePeakDown(int a, int p);
    void movePeakUp(int a, int p);
    void analyzePeak(int a, int p);
    void saveResults(int a);

    // The record's marker of (a, p) on grid index `index`, and its cross on the chart.
    void placePeakMarker(int a, int p, int index);
    // Drawing what the record holds: the signal of analysis a scaled by a power of ten, a
    // peak's results in its labels, its single-trap curve.
    void drawSignal(int a);
    void showPeakResult(int a, int p);
    void drawTrapCurve(int a, int p);
    // The typed e_ref of analysis a, when it is no longer the one its signal was calculated with.
    void erefEdited(int a);
    // The result labels of analysis a emptied, and what the chart shows of it.
    void clearResultsShown(int a);
    void showPeakWarning(int a, int p);

    kest::Analysis &record_;
    // 10^n dividing every signal value drawn, chosen by "Calculate KEST".
    double SignalScale = 0.0;
    std::array<AnalysisPanel, 2> analyses_;

    Chart *ChartKEST = nullptr;
    ChartSeries Series9;                      // the signal
    std::array<ChartSeries, 2> peakMarkers_;  // Series10, Series11
    std::array<ChartSeries, 2> trapCurves_;   // Series12, Series13
    // Which analysis the chart's signal, each marker and each trap curve belong to; -1: none.
    int signalShown_ = -1;
    std::array<int, 2> markerShown_{-1, -1};
    std::array<int, 2> curveShown_{-1, -1};
};
