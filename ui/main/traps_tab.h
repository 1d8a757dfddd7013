// The tab "Traps": the second analysis beside the KEST peaks. "Fit" fits the measured
// points of the analysed range (their reliabilities as weights) to discrete or broadened
// traps, with or without a power-law current, over a leakage current, on a worker thread;
// the tab shows each trap's emission rate, density and width with their confidence
// intervals beside the KEST peak results of the current curve, the models compared, the
// fitted model and each component's share over the points, the residuals, the regularised
// rate spectrum with the fitted traps marked, the components at the edges of the record and
// the warnings; "Save (*.Fit)" writes the result.
#pragma once

#include "ui/common/chart_series.h"

#include <QWidget>

#include <array>
#include <functional>
#include <memory>

namespace kest { class Analysis; }
class BackgroundTask;
class QComboBox;
class QLabel;
class QPushButton;
class QTableWidget;

class TrapsTab : public QWidget {
    Q_OBJECT
public:
    explicit TrapsTab(kest::Analysis &record, QWidget *parent = nullptr);
    ~TrapsTab() override;

    // Empties the table, the charts and the labels and disables "Fit" and "Save (*.Fit)";
    // the trap count and the level keep their choice.
    void reset();
    bool isFitRunning() const;
    // How the tab takes the sample information of the fields into the record before a fit
    // (the electrode area gives the densities, and the *.Fit file carries the rest); false
    // stops the fit.
    void setSampleInformationSource(std::function<bool()> store) { storeSample_ = std::move(store); }
    // The points the fit described changed: the fit goes from the record and the tab, and
    // "Save (*.Fit)" waits for a new one.
    void forgetFit();
    // The fit of a session (if the record holds one) onto the table, labels and charts.
    void showRestored() { showFit(); }

signals:
    // A fit ended, whether it succeeded, failed or was cancelled.
    void fitFinished();

private:
    struct FitJob;

    // Construction, in traps_tab_layout.cpp.
    QWidget *buildControls();
    void buildCharts();

    void ButtonFitClick();
    void fitDone();
    void ButtonSaveFitClick();
    // The fit held by the record onto the table, the labels and the charts.
    void showFit();
    void clearResults();
    // The components of the fit's candidate `row` (the chosen model's at first) on the fit
    // chart, a broadened trap's spread of rates on the spectrum chart.
    void showCandidate(int row);
    // The KEST columns of the table from the peak results of the current curve.
    void showKestColumns();
    void showEvent(QShowEvent *event) override;

    kest::Analysis &record_;
    std::function<bool()> storeSample_;
    BackgroundTask *fitTask_ = nullptr;  // owned by the tab
    std::shared_ptr<FitJob> job_;

    QComboBox *ComboBoxTrapCount = nullptr;  // "Auto", "1" .. "6"
    QComboBox *ComboBoxLevel = nullptr;      // confidence level
    QComboBox *ComboBoxModel = nullptr;      // "Auto", "Discrete", "Broadened"
    QComboBox *ComboBoxPowerLaw = nullptr;   // "Auto", "On", "Off"
    QComboBox *ComboBoxLeakage = nullptr;    // "Free", "0" or a current in A
    QPushButton *ButtonFit = nullptr;
    QPushButton *ButtonSaveFit = nullptr;
    QTableWidget *TableTraps = nullptr;
    QTableWidget *TableModels = nullptr;
    QLabel *LabelFitSummary = nullptr;
    QLabel *LabelFitWarnings = nullptr;

    Chart *ChartFit = nullptr;
    Chart *ChartResiduals = nullptr;
    Chart *ChartSpectrum = nullptr;
    ChartSeries measured_, model_;
    std::array<ChartSeries, 6> components_;
    std::array<ChartSeries, 6> distributions_;
    ChartSeries residuals_;
    ChartSeries spectrum_, spectrumBeyond_, fittedTraps_;
};
