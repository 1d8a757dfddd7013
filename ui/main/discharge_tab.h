// The tab "Discharge Curent": the sample information, the analysed time range and the
// reliability of the measured points, the smoothing and "Save interpolation", over the
// chart of the measured transient and its interpolated curve.
#pragma once

#include "ui/common/chart_series.h"
#include "ui/common/eight_bit_text.h"

#include "engine/model/sample_info.h"

#include <QWidget>

#include <array>
#include <cstdint>
#include <memory>

namespace kest { class Analysis; }
class BackgroundTask;
class QGroupBox;
class QLabel;
class QLineEdit;
class QPushButton;

class DischargeTab : public QWidget {
    Q_OBJECT
public:
    explicit DischargeTab(kest::Analysis &record, QWidget *parent = nullptr);
    ~DischargeTab() override;

    // An analysed range of more points than this is smoothed on a worker, behind a
    // progress dialog with Cancel; a shorter one at once.
    static constexpr int kSmoothedOnWorker = 50000;
    bool isSmoothingRunning() const;

    // Empties the fields, labels and chart, disables the range, reliability and smoothing
    // controls and enables "Open Different Type of File".
    void reset();
    // A measurement just loaded from a *.DIS0 file: its sample information, its analysed
    // range as the time range and the reliability sub-range, and all its points.
    void showLoadedMeasurement();
    // A measurement just imported: the whole of it as both ranges, and all its points; the
    // sample fields stay empty.
    void showImportedMeasurement();
    // The interpolated curve of the record on the chart; it is the curve of the measurement
    // shown until the next reset.
    void showInterpolatedCurve();
    // A measurement of a session: as loaded, with the smoothness of the record, the
    // reliability sub-range given (when it lies inside the points) and the curve when it
    // belonged to what was shown.
    void showRestoredMeasurement(bool curve, std::int32_t reliabilityStart, std::int32_t reliabilityEnd);
    // Whether the record holds an interpolated curve of the measurement shown.
    bool hasCurve() const { return hasCurve_; }
    std::int32_t reliabilityStart() const { return IndexOfStartReliability; }
    std::int32_t reliabilityEnd() const { return IndexOfEndReliability; }
    // The sample information of the fields into the record, as "Save interpolation" takes
    // it: an empty number is named in an error box, and false returned; a text that is not
    // a number raises the conversion error.
    bool storeSampleInformation();

signals:
    void importRequested();
    // The signal and sweep charts no longer belong to what this tab shows.
    void resultsInvalidated();
    // A new smoothing replaced the interpolated curve.
    void curveReplaced();
    // The analysed range or the weights of the points changed: a trap fit of the points
    // before no longer describes them.
    void analysedPointsChanged();
    void sampleNumberEdited(const QString &text);
    void measurementFileSaved(const QString &path);
    void interpolationFileSaved(const QString &path);

private:
    // Construction, in discharge_tab_layout.cpp.
    QGroupBox *buildSampleGroup();
    QGroupBox *buildTimeRangeGroup();
    QGroupBox *buildReliabilityGroup();
    QGroupBox *buildSmoothingGroup();
    void buildChart();
    void connectHandlers();

    // One step of a stepper: the first index of a range moves down or up, bounded below by
    // 0 and above by the last index - 1; the last index moves down or up, bounded below by
    // the first index + 1 and above by NumberOfData - 1. The marker and the label follow.
    void moveFirstIndex(std::int32_t &first, std::int32_t last, int step, ChartSeries &marker, QLabel *label);
    void moveLastIndex(std::int32_t first, std::int32_t &last, int step, ChartSeries &marker, QLabel *label);
    void moveRangeStart(int step);
    void moveRangeEnd(int step);
    void moveReliabilityStart(int step);
    void moveReliabilityEnd(int step);
    void showRangeLabels();
    void plotMeasuredPoints(int first, int last);
    void clearChart();
    // The reliability of every measured point onto the chart's points: less, lighter.
    void showWeights();
    // Shows a comment whole, even one longer than the 50 characters the user may type, so
    // that saving does not cut a loaded comment short.
    void setCommentText(const QString &comment);

    // Handlers.
    void ButtonChangeReliabilityClick();
    void ButtonDrawDISClick();
    void ButtonRedrawDISClick();
    void ButtonSmoothingClick();
    void smoothingDone();
    // A new interpolated curve in the record: drawn, noted as unsaved, results invalidated.
    void takeCurve();
    void ButtonSaveDISClick();
    // The two dialogs and writes of "Save interpolation".
    void saveInterpolationFiles();
    void EditSampleNumberChange();

    QString sampleText(const std::string &bytes) const;
    QLineEdit *sampleEdit(const kest::SampleField &field) const;
    std::string sampleBytes(const QLineEdit *edit) const;

    kest::Analysis &record_;
    // How the sample texts of the measurement map to the fields and back, so that texts in
    // any code page are saved byte for byte as they were loaded.
    EightBitText sampleCodec_;
    // Whether the record holds an interpolated curve of the measurement shown.
    bool hasCurve_ = false;
    // The reliability sub-range that "Change" sets.
    std::int32_t IndexOfStartReliability = 0;
    std::int32_t IndexOfEndReliability = 0;

    QPushButton *ButtonDataConvert = nullptr;
    // The sample fields in their places on the form (kSampleFields' place - 1), each named
    // "Edit" and the record's name of its field ("EditArea").
    std::array<QLineEdit *, kest::kSampleFields.size()> sampleEdits_{};
    QLineEdit *EditSampleNumber = nullptr;
    QLineEdit *EditComment = nullptr;

    // The four steppers of each range end, "<<", "<", ">", ">>", by the steps below.
    static constexpr std::array<int, 4> kSteps = {-25, -1, +1, +25};
    std::array<QPushButton *, 4> rangeStartSteppers_{};
    std::array<QPushButton *, 4> rangeEndSteppers_{};
    std::array<QPushButton *, 4> reliabilityStartSteppers_{};
    std::array<QPushButton *, 4> reliabilityEndSteppers_{};
    QLabel *LabelBegin = nullptr;
    QLabel *LabelEnd = nullptr;
    QPushButton *ButtonDrawDIS = nullptr;
    QPushButton *ButtonRedrawDIS = nullptr;
    QLabel *LabelR1 = nullptr;
    QLabel *LabelR2 = nullptr;
    QLineEdit *EditReliability = nullptr;
    QPushButton *ButtonChangeReliability = nullptr;

    QLineEdit *EditSmoothness = nullptr;
    QPushButton *ButtonSmoothing = nullptr;
    QPushButton *ButtonSaveDIS = nullptr;

    Chart *ChartDischarge = nullptr;
    ChartSeries Series1;  // measured points
    ChartSeries Series2;  // beginning of the time range
    ChartSeries Series3;  // end of the time range
    ChartSeries Series4;  // start of the reliability sub-range
    ChartSeries Series5;  // end of the reliability sub-range
    ChartSeries Series6;  // interpolated curve

    struct SmoothingJob;
    BackgroundTask *smoothing_ = nullptr;  // owned by the tab
    std::shared_ptr<SmoothingJob> smoothingJob_;
};
