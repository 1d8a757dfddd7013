// Handlers of the "Discharge Curent" tab: the sample fields, the sixteen range and
// reliability steppers with "Change", "Draw" and "Clear", the smoothing and "Save
// interpolation".
#include "ui/main/discharge_tab.h"

#include "engine/session/analysis.h"
#include "engine/base/dyn_array.h"
#include "engine/base/number_format.h"
#include "engine/methods/kest/smoothing.h"
#include "ui/common/background_task.h"
#include "ui/common/error_guard.h"
#include "ui/common/dialogs.h"
#include "ui/common/text_conversion.h"
#include "ui/main/control_groups.h"
#include "ui/main/file_names.h"
#include "ui/main/measured_points.h"
#include "ui/main/record_files.h"
#include "ui/main/unsaved_work.h"

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <algorithm>
#include <vector>

using namespace kest;

namespace {

constexpr int kCommentMaxLength = 50;

QString general(double value) { return QString::fromStdString(formatGeneral(value)); }

}  // namespace

void DischargeTab::reset() {
    setGroupEnabled(*window(), ControlGroup::Import, true);
    for (QLineEdit *edit : sampleEdits_)
        edit->clear();
    for (QLabel *label : {LabelBegin, LabelEnd, LabelR1, LabelR2})
        label->clear();
    EditReliability->setText("1");
    EditSmoothness->setText("0.001");
    setGroupEnabled(*window(), ControlGroup::Discharge, false);
    clearChart();
    sampleCodec_ = EightBitText();
    hasCurve_ = false;
}

QLineEdit *DischargeTab::sampleEdit(const SampleField &field) const {
    return sampleEdits_[static_cast<std::size_t>(field.place - 1)];
}

QString DischargeTab::sampleText(const std::string &bytes) const {
    return sampleCodec_.decode(QByteArray::fromStdString(bytes));
}

std::string DischargeTab::sampleBytes(const QLineEdit *edit) const {
    return sampleCodec_.encode(edit->text()).toStdString();
}

void DischargeTab::clearChart() {
    for (ChartSeries *series : {&Series1, &Series2, &Series3, &Series4, &Series5, &Series6})
        series->clear();
}

void DischargeTab::showWeights() { Series1.setWeights(record_.Time, record_.Reliability); }

void DischargeTab::showLoadedMeasurement() {
    const Analysis &r = record_;
    sampleCodec_ = EightBitText::detect(QByteArray::fromStdString(r.DateOfMeasurement + r.NameOfMeasurement + r.DateOfAnalysis +
                                                                  r.NameOfAnalysis + r.Material + r.SampleNumber + r.Comment));
    for (const SampleField &field : kSampleFields) {
        QLineEdit *edit = sampleEdit(field);
        if (const auto *number = std::get_if<double SampleInfo::*>(&field.field)) {
            edit->setText(general(r.**number));
            continue;
        }
        const QString text = sampleText(r.*std::get<std::string SampleInfo::*>(field.field));
        if (edit == EditComment)
            setCommentText(text);
        else
            edit->setText(text);
        // Long texts show their beginning.
        edit->setCursorPosition(0);
    }

    IndexOfStartReliability = r.IndexOfBeginning;
    IndexOfEndReliability = r.IndexOfEnding;
    showRangeLabels();
    EditReliability->setText("1");
    EditSmoothness->setText("0.001");
    plotMeasuredPoints(0, r.NumberOfData - 1);
}

void DischargeTab::showRestoredMeasurement(bool curve, std::int32_t reliabilityStart, std::int32_t reliabilityEnd) {
    showLoadedMeasurement();
    EditSmoothness->setText(general(record_.Smoothness));
    if (reliabilityStart >= 0 && reliabilityStart < reliabilityEnd && reliabilityEnd < record_.NumberOfData) {
        IndexOfStartReliability = reliabilityStart;
        IndexOfEndReliability = reliabilityEnd;
        showRangeLabels();
    }
    if (curve)
        showInterpolatedCurve();
}

void DischargeTab::showImportedMeasurement() {
    plotMeasuredPoints(0, record_.NumberOfData - 1);
    IndexOfStartReliability = 0;
    IndexOfEndReliability = record_.NumberOfData - 1;
    showRangeLabels();
}

void DischargeTab::showInterpolatedCurve() {
    hasCurve_ = true;
    const int count = record_.NumberOfInterpolatedData;
    std::vector<double> times, currents_pA;
    times.reserve(count > 0 ? static_cast<std::size_t>(count) : 0);
    currents_pA.reserve(times.capacity());
    for (int g = 0; g < count; ++g) {
        times.push_back(record_.InterpolatedTime[g]);
        currents_pA.push_back(record_.InterpolatedCurrent[g] * kPicoamperePerAmpere);
    }
    Series6.clear();
    Series6.add(times, currents_pA);
}

void DischargeTab::setCommentText(const QString &comment) {
    EditComment->setMaxLength(std::max<int>(kCommentMaxLength, static_cast<int>(comment.size())));
    EditComment->setText(comment);
}

void DischargeTab::plotMeasuredPoints(int first, int last) {
    const MeasuredPoints points = measuredPoints(record_, first, last);
    Series1.add(points.times, points.currents_pA);
    showWeights();
}

void DischargeTab::showRangeLabels() {
    LabelBegin->setText(general(measuredTime(record_, record_.IndexOfBeginning)));
    LabelEnd->setText(general(measuredTime(record_, record_.IndexOfEnding)));
    LabelR1->setText(general(measuredTime(record_, IndexOfStartReliability)));
    LabelR2->setText(general(measuredTime(record_, IndexOfEndReliability)));
}

void DischargeTab::moveFirstIndex(std::int32_t &first, std::int32_t last, int step, ChartSeries &marker, QLabel *label) {
    std::int32_t moved = first + step;
    if (step < 0 && moved < 0)
        moved = 0;
    if (step > 0 && moved >= last)
        moved = last - 1;
    // Read the point before anything changes, so a missing point changes nothing.
    const double time = measuredTime(record_, moved);
    const double current = measuredCurrent_pA(record_, moved);
    first = moved;
    marker.clear();
    marker.add(time, current);
    label->setText(general(time));
}

void DischargeTab::moveLastIndex(std::int32_t first, std::int32_t &last, int step, ChartSeries &marker, QLabel *label) {
    std::int32_t moved = last + step;
    if (step < 0 && moved <= first)
        moved = first + 1;
    if (step > 0 && moved >= record_.NumberOfData)
        moved = record_.NumberOfData - 1;
    const double time = measuredTime(record_, moved);
    const double current = measuredCurrent_pA(record_, moved);
    last = moved;
    marker.clear();
    marker.add(time, current);
    label->setText(general(time));
}

void DischargeTab::moveRangeStart(int step) {
    moveFirstIndex(record_.IndexOfBeginning, record_.IndexOfEnding, step, Series2, LabelBegin);
    emit analysedPointsChanged();
}

void DischargeTab::moveRangeEnd(int step) {
    moveLastIndex(record_.IndexOfBeginning, record_.IndexOfEnding, step, Series3, LabelEnd);
    emit analysedPointsChanged();
}

// Moving the reliability sub-range takes the interpolated curve off the chart: it was
// smoothed with the weights the user is about to change.
void DischargeTab::moveReliabilityStart(int step) {
    moveFirstIndex(IndexOfStartReliability, IndexOfEndReliability, step, Series4, LabelR1);
    Series6.clear();
}

void DischargeTab::moveReliabilityEnd(int step) {
    moveLastIndex(IndexOfStartReliability, IndexOfEndReliability, step, Series5, LabelR2);
    Series6.clear();
}

void DischargeTab::ButtonChangeReliabilityClick() {
    // The text is converted before any weight changes: a text that is not a number changes
    // nothing, and every weight of the sub-range gets the same value.
    double reliability = 0.0;
    if (!readNumber(this, EditReliability->text(), reliability))
        return;
    const long long count = static_cast<long long>(record_.Reliability.size());
    if (IndexOfStartReliability < 0)
        throw DynArrayOutOfRange(IndexOfStartReliability, count);
    if (IndexOfEndReliability >= count)
        throw DynArrayOutOfRange(IndexOfEndReliability, count);
    for (std::int32_t i = IndexOfStartReliability; i <= IndexOfEndReliability; ++i)
        record_.Reliability[static_cast<std::size_t>(i)] = reliability;
    showWeights();
    Series6.clear();
    emit resultsInvalidated();
    emit analysedPointsChanged();
}

void DischargeTab::ButtonDrawDISClick() {
    const MeasuredPoints points = measuredPoints(record_, record_.IndexOfBeginning, record_.IndexOfEnding);
    clearChart();
    Series1.add(points.times, points.currents_pA);
    showWeights();
    emit resultsInvalidated();
}

void DischargeTab::ButtonRedrawDISClick() {
    const MeasuredPoints points = measuredPoints(record_, 0, record_.NumberOfData - 1);
    record_.IndexOfBeginning = 0;
    record_.IndexOfEnding = record_.NumberOfData - 1;
    LabelBegin->setText(general(points.times.front()));
    LabelEnd->setText(general(points.times.back()));
    clearChart();
    Series1.add(points.times, points.currents_pA);
    showWeights();
    emit resultsInvalidated();
    emit analysedPointsChanged();
}

struct DischargeTab::SmoothingJob {
    Status status;
    InterpolatedCurve curve;
};

DischargeTab::~DischargeTab() = default;

bool DischargeTab::isSmoothingRunning() const { return smoothing_->isRunning(); }

void DischargeTab::ButtonSmoothingClick() {
    if (smoothing_->isRunning() || !readNumber(this, EditSmoothness->text(), record_.Smoothness))
        return;
    if (record_.IndexOfEnding - record_.IndexOfBeginning < kSmoothedOnWorker) {
        if (const Status status = record_.CalculateSmoothing(); !status) {
            showFailure(this, status);
            return;
        }
        takeCurve();
        return;
    }
    // The worker reads the record's points where they are, without a copy of a long record:
    // the progress dialog is window-modal, so nothing changes them until it has ended. The
    // curve replaces the record's only once it is complete.
    smoothingJob_ = std::make_shared<SmoothingJob>();
    const std::shared_ptr<SmoothingJob> job = smoothingJob_;
    const Measurement &measurement = record_;
    const SmoothingOptions options{record_.Smoothness};
    smoothing_->start(
        [job, &measurement, options](Progress &progress) {
            job->status = smoothTransient(measurement, options, job->curve, &progress);
        },
        [](long long done, long long total) {
            return QString("Smoothing: %1 %").arg(total > 0 ? 100 * done / total : 0);
        });
}

void DischargeTab::smoothingDone() {
    const std::shared_ptr<SmoothingJob> job = std::move(smoothingJob_);
    if (smoothing_->wasCancelled() || !job)
        return;
    guarded(this, [&] {
        if (smoothing_->error())
            std::rethrow_exception(smoothing_->error());
        if (!job->status) {
            showFailure(this, job->status);
            return;
        }
        static_cast<InterpolatedCurve &>(record_) = std::move(job->curve);
        takeCurve();
    });
}

void DischargeTab::takeCurve() {
    showInterpolatedCurve();
    noteComputed(this, RecordFile::Dis1);
    emit resultsInvalidated();
    emit curveReplaced();
}

void DischargeTab::ButtonSaveDISClick() {
    // A *.DIS1 file without a curve could not be read back.
    if (!hasCurve_) {
        dialogs(this).error(this, "There is no interpolated curve to save yet. Smooth the data first (\"Calculation\").");
        return;
    }
    if (storeSampleInformation())
        saveInterpolationFiles();
}

bool DischargeTab::storeSampleInformation() {
    Analysis &r = record_;
    // In the form's order, each field stored before the next is looked at. Only an empty
    // number counts as missing; blanks go to the conversion, which refuses them.
    for (const SampleField *field : sampleFieldsInPlace()) {
        QLineEdit *edit = sampleEdit(*field);
        if (const auto *text = std::get_if<std::string SampleInfo::*>(&field->field)) {
            r.**text = sampleBytes(edit);
            continue;
        }
        if (edit->text().isEmpty()) {
            dialogs(this).error(this, QString::fromUtf8(field->missing.data(), static_cast<qsizetype>(field->missing.size())));
            return false;
        }
        if (!readNumber(this, edit->text(), r.*std::get<double SampleInfo::*>(field->field)))
            return false;
    }
    return true;
}

void DischargeTab::saveInterpolationFiles() {
    Analysis &r = record_;
    const QString dis0 = dialogs(this).saveFileName(this, "*.DIS0", "*.DIS0");
    if (dis0.isEmpty() || !writeRecordFile(this, r, RecordFile::Dis0, dis0))
        return;
    emit measurementFileSaved(dis0);

    if (!readNumber(this, EditSmoothness->text(), r.Smoothness))
        return;
    const QString dis1 = dialogs(this).saveFileName(this, "*.DIS1", withExtension(toQString(r.FilenameDIS0), ".DIS1"));
    if (dis1.isEmpty() || !writeRecordFile(this, r, RecordFile::Dis1, dis1))
        return;
    emit interpolationFileSaved(dis1);

    setGroupEnabled(*window(), ControlGroup::Signal1, true);
    setGroupEnabled(*window(), ControlGroup::PositiveSweep, true);
}

void DischargeTab::EditSampleNumberChange() { emit sampleNumberEdited(EditSampleNumber->text()); }
