// One of the three e_ref tabs: its run button sweeps e_ref (mode 0 positive, 1 negative,
// 2 between the limits the other two found) and plots emission rate and trap sheet
// density against it; its save button writes the sweep's result file. A row whose maximum
// lies at an edge of what the signal sees (findEdgeMaxima) is no peak: it is drawn apart,
// as a grey cross, and a note counts such rows; the file keeps every row. The density axis
// may be made logarithmic, so that a plateau stays visible beside such rows.
//
// A sweep runs on a worker thread over a copy of the interpolated curve, behind a
// window-modal progress dialog with Cancel, so the window repaints and the record is only
// touched back on the window thread once the sweep has ended. Cancelling leaves the tab's
// previous results and charts as they were.
#pragma once

#include "ui/common/chart_series.h"

#include <QWidget>

#include <exception>
#include <memory>
#include <vector>

#include "engine/methods/kest/eref_sweep.h"
#include "engine/session/analysis.h"

class BackgroundTask;
class QCheckBox;
class QLabel;
class QPushButton;

class ErefTab : public QWidget {
    Q_OBJECT
public:
    ErefTab(kest::Analysis &record, int mode, QWidget *parent = nullptr);
    // Waits for a running sweep, which it asks to stop first.
    ~ErefTab() override;

    int mode() const { return mode_; }
    // Both buttons disabled, both charts emptied.
    void reset();
    void emptyCharts();
    bool isSweepRunning() const;
    // Whether the tab shows the results of a sweep (and may save them).
    bool hasResults() const;
    // The sweep of a session onto the charts, without running it.
    void showRestored() { plotSweep(); }

signals:
    // The sweep ended, whether it succeeded, failed or was cancelled.
    void sweepFinished(int mode);

private:
    // What a sweep reads (a copy of the curve) and what it found.
    struct SweepJob {
        kest::InterpolatedCurve curve;
        kest::SweepOptions options;
        kest::SweepResult result;
        std::vector<bool> atEdge;  // per row of the result
        kest::Status status;
    };
    void buildChartsAndButtons();
    void startSweep();
    void sweepDone();
    void takeSweepResults(SweepJob &job, const std::exception_ptr &error);
    // Emission rate and density of the record's sweep onto the two charts, the rows at an
    // edge apart, and the note on them.
    void plotSweep();
    void saveResults();
    void CheckBoxLogDensityClick();

    kest::Analysis &record_;
    const int mode_;
    QPushButton *run_ = nullptr;   // ButtonPositiveEref, ButtonNegativeEref, ButtonEref
    QPushButton *save_ = nullptr;  // ButtonSavePositiveEref ...
    Chart *rateChart_ = nullptr;
    Chart *densityChart_ = nullptr;
    ChartSeries rates_;      // Series14, Series7, Series16
    ChartSeries densities_;  // Series15, Series8, Series17
    ChartSeries rateEdges_;  // the same names with "Edge": rows whose maximum is no peak
    ChartSeries densityEdges_;
    QLabel *edgeNote_ = nullptr;             // LabelEdgeMaxima<P|N|>
    QCheckBox *logDensity_ = nullptr;        // CheckBoxLogDensity<P|N|>
    // Per row of the record's sweep of this mode: its maximum lies at an edge.
    std::vector<bool> atEdge_;
    // Whether the charts show the record's sweep (emptying them takes it off).
    bool plotted_ = false;
    BackgroundTask *sweep_ = nullptr;  // owned by the tab
    std::shared_ptr<SweepJob> found_;
};
