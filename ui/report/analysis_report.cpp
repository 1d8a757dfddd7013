/*
 * Builds the analysis report of a record as a ReportDocument. The first part holds the sample, the
 * input and program, the settings and the warnings. After a page break come the discharge figure,
 * the KEST signals and peaks, the e_ref sweeps and the trap fit with its tables and rate spectrum.
 * partsOf decides once which of these the record holds. analysisReport and analysisWarnings both
 * take that ReportParts, so a section appears only when its part is set. All sample texts pass
 * through one SampleTexts decoder, and numbers go through the formatting helpers here.
 */
#include "ui/report/analysis_report.h"

#include "engine/base/number_format.h"
#include "engine/base/version.h"
#include "engine/io/text_file.h"
#include "engine/methods/kest/peaks.h"
#include "engine/model/sample_info.h"
#include "engine/session/analysis.h"
#include "ui/common/eight_bit_text.h"
#include "ui/common/text_conversion.h"
#include "ui/report/figure.h"
#include "ui/report/report_plots.h"

#include <QCryptographicHash>

#include <cmath>
#include <variant>

using namespace kest;

namespace {

// Figures span the text's width on A4 with 15 mm margins: 180 mm at 96 pixels per inch.
constexpr int kFigureWidth = 680;
// Runs of changed weights listed one by one; more are counted.
constexpr int kListedWeightRuns = 12;

QString text(const std::string &value) { return QString::fromStdString(value); }
QString general(double value) { return text(formatGeneral(value)); }
// The fitted numbers as the *.Fit file gives them (6 significant digits), so that a report
// and its file can be compared; a bound that could not be computed is a dash.
QString data(double value) { return std::isfinite(value) ? text(formatData(value)) : QStringLiteral("—"); }
// Like data, a value that is not finite prints as a dash instead of a number.
QString scientific(double value) { return std::isfinite(value) ? text(formatScientific(value, 3)) : QStringLiteral("—"); }

// A curve needs at least two interpolated points and the approval of checkInterpolatedCurve. Every
// later test for signals and peaks rests on this through parts.curve.
bool hasCurve(const Analysis &r) { return r.NumberOfInterpolatedData > 1 && checkInterpolatedCurve(r); }

// The measured time of point i, or nothing outside the points.
QString timeOf(const Analysis &r, int i) {
    // The ends of the analysed range are printed through this function, so an index outside Time
    // shows "?" instead of reading past the vector.
    return i >= 0 && static_cast<std::size_t>(i) < r.Time.size() ? general(r.Time[static_cast<std::size_t>(i)]) : QString("?");
}

void addFigure(ReportDocument &report, const Figure &figure, const QString &caption) {
    // Every figure is placed at the same width, kFigureWidth, together with its caption.
    report.figure(figure.image(2.0), kFigureWidth, caption);
}

// The sample texts as the main window shows them: UTF-8 when they are, byte for byte otherwise.
class SampleTexts {
public:
    // The encoding is detected once, from all seven sample texts joined together. One decision
    // then covers every field, instead of each field deciding from its own few bytes.
    explicit SampleTexts(const SampleInfo &s)
        : codec_(EightBitText::detect(QByteArray::fromStdString(s.DateOfMeasurement + s.NameOfMeasurement + s.DateOfAnalysis +
                                                                s.NameOfAnalysis + s.Material + s.SampleNumber + s.Comment))) {}
    QString operator()(const std::string &bytes) const { return codec_.decode(QByteArray::fromStdString(bytes)); }

private:
    EightBitText codec_;
};

QString sha256Of(const QString &path) {
    std::string bytes;
    // When the input file cannot be read, the hash is replaced by the read's message and the
    // report still goes on.
    if (const Status read = readTextFile(toStdString(path), bytes); !read)
        return "not available: " + text(read.message);
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())), QCryptographicHash::Sha256)
            .toHex());
}

void addSample(ReportDocument &report, const Analysis &r, const SampleTexts &shown) {
    report.heading("Sample");
    ReportTable table({"Field", "Value", "Unit"});
    // Captions and units are taken as UTF-8, while the value of a text field goes through the
    // detected codec.
    for (const SampleField *field : sampleFieldsInPlace()) {
        const QString caption = QString::fromUtf8(field->caption.data(), static_cast<qsizetype>(field->caption.size()));
        const QString unit = QString::fromUtf8(field->unit.data(), static_cast<qsizetype>(field->unit.size()));
        // The member pointer's type picks the formatting: a double member goes through general,
        // and every other member is taken as text and decoded with shown.
        const QString value = std::visit(
            [&](auto member) -> QString {
                if constexpr (std::is_same_v<decltype(member), double SampleInfo::*>)
                    return general(r.*member);
                else
                    return shown(r.*member);
            },
            field->field);
        table.rows.push_back({caption, value, unit});
    }
    report.table(std::move(table));
}

void addInput(ReportDocument &report, const Analysis &r, const QString &inputPath) {
    report.heading("Input and program");
    ReportTable table({"Item", "Value"});
    table.rows.push_back({"Input file", inputPath.isEmpty() ? QStringLiteral("none (the measurement was not read from a file)")
                                                            : inputPath});
    if (!inputPath.isEmpty())
        table.rows.push_back({"SHA-256 of the input file", sha256Of(inputPath)});
    // The original file name is listed only when it is set and differs from the input path, so a
    // measurement opened from its own file appears once.
    if (!r.FilenameOriginal.empty() && toQString(r.FilenameOriginal) != inputPath)
        table.rows.push_back({"Original measurement file", toQString(r.FilenameOriginal)});
    table.rows.push_back({"Program", "KEST " + text(std::string(releaseVersion()))});
    table.fixedColumn = 1;
    report.table(std::move(table));
}

void addSettings(ReportDocument &report, const Analysis &r, const ReportParts &parts) {
    report.heading("Analysis settings");
    report.paragraph(QString("Analysed range: points %1 to %2 of the %3 measured (t = %4 s to %5 s).")
                         .arg(r.IndexOfBeginning)
                         .arg(r.IndexOfEnding)
                         .arg(r.NumberOfData)
                         .arg(timeOf(r, r.IndexOfBeginning), timeOf(r, r.IndexOfEnding)));

    // Runs of neighbouring points that share a weight other than 1.
    QStringList runs;
    int changed = 0;
    // A negative NumberOfData counts as 0, so it gives no runs. The loop also stops at the end of
    // Reliability.
    const auto count = static_cast<std::size_t>(std::max(0, r.NumberOfData));
    for (std::size_t i = 0; i < count && i < r.Reliability.size();) {
        std::size_t end = i;
        // The run is extended while the next point has the same weight as point i. For weights 1,
        // 1, 0.5, 0.5, 0, 1 the runs are 0–1, which is skipped, 2–3 at 0.5, 4 at 0, and 5, which
        // is skipped; this gives changed = 2.
        while (end + 1 < count && end + 1 < r.Reliability.size() && r.Reliability[end + 1] == r.Reliability[i])
            ++end;
        if (r.Reliability[i] != 1.0) {
            ++changed;
            // Only the first kListedWeightRuns runs are written out. With 15 changed runs, 12 are
            // listed and the text ends "and 3 more runs."
            if (changed <= kListedWeightRuns)
                runs << QString("points %1 to %2 (t = %3 s to %4 s): %5")
                            .arg(i)
                            .arg(end)
                            .arg(timeOf(r, static_cast<int>(i)), timeOf(r, static_cast<int>(end)), general(r.Reliability[i]));
        }
        // i jumps past the whole run, so each point belongs to exactly one run.
        i = end + 1;
    }
    // runs is empty exactly when no run has a weight other than 1, because the first changed run
    // is always listed.
    if (runs.isEmpty())
        report.paragraph("Weights: none changed; every point has the reliability 1.");
    else
        report.paragraph("Weights changed (reliability of the points; 0 leaves a point out): " + runs.join("; ") +
                         (changed > kListedWeightRuns ? QString("; and %1 more runs.").arg(changed - kListedWeightRuns)
                                                      : QString(".")));
    if (parts.curve)
        report.paragraph(QString("Smoothness: %1 (the smoothed curve has %2 points, 0.001 decade apart).")
                             .arg(general(r.Smoothness))
                             .arg(r.NumberOfInterpolatedData));
    else
        report.paragraph(QString("Smoothness: %1 (the data have not been smoothed).").arg(general(r.Smoothness)));
}

void addKestPeaks(ReportDocument &report, const Analysis &r, const ReportParts &parts) {
    ReportTable table({"Analysis", "e_ref [s^-1]", "Peak", "t_peak [s]", "Signal at peak [cm^-2]", "N_t [cm^-2]", "e_t [s^-1]"});
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p) {
            // Peaks that were not evaluated, and every peak of a missing signal, get no row.
            if (!parts.signal[a] || !parts.peaks[a][p])
                continue;
            // Both markers start on the signal's maximum: one row for both while they stay there.
            QString peak = QString::number(p + 1);
            // When both peaks of an analysis sit at the same time, peak 2 is dropped and peak 1's
            // row is labelled "1 and 2". For example, TimeOfPeak = {2.5, 2.5} gives one row
            // carrying peak 1's values.
            if (p == 1 && parts.peaks[a][0] && r.TimeOfPeak[a][1] == r.TimeOfPeak[a][0])
                continue;
            if (p == 0 && parts.peaks[a][1] && r.TimeOfPeak[a][1] == r.TimeOfPeak[a][0])
                peak = "1 and 2";
            table.rows.push_back({QString::number(a + 1), general(r.Eref[a]), peak, scientific(r.TimeOfPeak[a][p]),
                                  scientific(r.SignalOfPeak[a][p]), scientific(r.TrapDensity[a][p]),
                                  scientific(r.EmissionRate[a][p])});
        }
    // With no rows, neither the table nor its reading guide is written.
    if (table.rows.empty())
        return;
    report.table(std::move(table));
    report.howToRead(
        "each row is one marked peak of a KEST signal, read as a single trap: e_t = (1 - e_ref t_peak) / t_peak and "
        "N_t = signal / (1 - e_ref t_peak). A peak stands for one trap only when it is well apart from its "
        "neighbours; two rows of different e_ref that agree confirm each other. A peak near the end of the record "
        "is biased (see the warnings); the trap fit below is the independent check.");
}

void addFitTables(ReportDocument &report, const Analysis &r) {
    // This dereferences TrapFit without a check, so it is called only when parts.fit is set.
    const TrapFitResult &fit = *r.TrapFit;
    // The level is shown as a percentage with at most 3 significant digits: 0.95 gives "95 %" and
    // 0.683 gives "68.3 %".
    const QString level = QString::number(fit.level * 100.0, 'g', 3) + " %";

    report.heading("Fitted traps");
    ReportTable traps({"Trap", "e_t [s^-1]", "e_t low", "e_t high", "N_t [cm^-2]", "N_t low", "N_t high"});
    for (std::size_t i = 0; i < fit.traps.size(); ++i) {
        const FittedTrap &t = fit.traps[i];
        traps.rows.push_back({QString::number(i + 1), data(t.rate), data(t.rateLow), data(t.rateHigh), data(t.density),
                              data(t.densityLow), data(t.densityHigh)});
    }
    report.table(std::move(traps));
    report.howToRead(QString("the measured current of the analysed range, weighted by the reliabilities, fitted as "
                             "discrete traps over a leakage current, fastest first. Low and high bound the %1 "
                             "confidence interval of each number; a dash means the interval could not be computed. "
                             "The same numbers stand in the *.Fit file.")
                         .arg(level));

    report.heading("Models tried");
    ReportTable models({"Traps", "Parameters", "BIC", "Chosen"});
    // Row k stands for k + 1 traps, with 2(k + 1) + 1 parameters; for 3 traps that is 7. A row is
    // marked chosen when its trap count equals the number of fitted traps.
    for (std::size_t k = 0; k < fit.criterion.size(); ++k)
        models.rows.push_back({QString::number(k + 1), QString::number(2 * (k + 1) + 1), data(fit.criterion[k]),
                               k + 1 == fit.traps.size() ? QStringLiteral("yes") : QString()});
    // The heading is written even when there are no criteria, but the table and its reading guide
    // are written only when there is at least one.
    if (!models.rows.empty()) {
        report.table(std::move(models));
        report.howToRead("the Bayesian information criterion of each number of traps tried: the fit's misfit plus a "
                         "penalty for every parameter. Smaller is better; the fit keeps the smallest among the "
                         "models whose every trap is resolved, so a model with a lower BIC may be passed over when "
                         "one of its traps cannot be told apart.");
    }

    report.heading("Leakage, chi-square and charge balance");
    ReportTable summary({"Quantity", "Value", ""});
    summary.rows.push_back({"Leakage current [A]", data(fit.leakage_A),
                            QString("%1 to %2 (%3)").arg(data(fit.leakageLow_A), data(fit.leakageHigh_A), level)});
    summary.rows.push_back({"Reduced chi-square", data(fit.reducedChiSquare),
                            QString("%1 degrees of freedom").arg(fit.degreesOfFreedom)});
    summary.rows.push_back({"Noise model", QString("relative %1, floor %2 A").arg(data(fit.noise.relative), data(fit.noise.floor_A)),
                            ""});
    summary.rows.push_back({"Charge of the fitted traps [C]", data(fit.chargeFitted_C), "q A sum N_t"});
    summary.rows.push_back({"Charge measured [C]", data(fit.chargeMeasured_C), "the integral of I - I_leak"});
    // The ratio is computed only for a nonzero measured charge; otherwise it is a dash. For
    // example, 1.2e-9 C fitted over 1.0e-9 C measured gives 1.2.
    summary.rows.push_back({"Charge balance", fit.chargeMeasured_C != 0.0 ? data(fit.chargeFitted_C / fit.chargeMeasured_C) : "—",
                            "fitted / measured"});
    report.table(std::move(summary));
    report.howToRead("the reduced chi-square is near 1 when the traps describe the record within its noise, and well "
                     "above 1 when they miss part of it (look at the residuals). The charge balance compares the "
                     "charge the fitted traps hold with the charge the measured current carried above the leakage: "
                     "near 1 when no trap lies outside the time window.");
}

}  // namespace

ReportParts partsOf(const Analysis &r) {
    ReportParts parts;
    parts.curve = hasCurve(r);
    for (int a = 0; a < 2; ++a) {
        // A signal counts only when its length equals the curve's point count, so a signal of any
        // other length is left out of the report.
        parts.signal[a] = parts.curve && r.Signal[a].length() == r.NumberOfInterpolatedData;
        for (int p = 0; p < 2; ++p)
            parts.peaks[a][p] = parts.signal[a] && (r.TrapDensity[a][p] != 0.0 || r.EmissionRate[a][p] != 0.0);
    }
    for (int m = 0; m < 3; ++m)
        parts.sweeps[m] = !r.SweepEref[m].empty();
    parts.fit = r.TrapFit.has_value();
    return parts;
}

QStringList analysisWarnings(const Analysis &r, const ReportParts &parts) {
    QStringList warnings;
    for (int a = 0; a < 2; ++a)
        for (int p = 0; p < 2; ++p)
            if (parts.signal[a] && parts.peaks[a][p]) {
                // Each evaluated peak's rate is checked against the last interpolated time. The
                // index is valid because parts.signal implies parts.curve, which needs at least
                // two points. An empty string means no warning.
                const std::string warning =
                    unfinishedPeakWarning(r.EmissionRate[a][p], r.InterpolatedTime[r.NumberOfInterpolatedData - 1]);
                if (!warning.empty())
                    warnings << QString("Analysis %1, peak %2: %3").arg(a + 1).arg(p + 1).arg(text(warning));
            }
    if (parts.fit)
        for (const std::string &warning : r.TrapFit->warnings)
            warnings << "Trap fit: " + text(warning);
    return warnings;
}

ReportDocument analysisReport(const Analysis &r, const ReportParts &parts, const QString &inputPath) {
    const SampleTexts shown(r);
    // A missing sample number gets a placeholder in the title, and a missing material is left out
    // together with its comma.
    const QString sample = r.SampleNumber.empty() ? QStringLiteral("(no sample number)") : shown(r.SampleNumber);
    ReportDocument report("KEST report: sample " + sample + (r.Material.empty() ? QString() : ", " + shown(r.Material)));
    report.paragraph(QString("Measurement %1 of %2.")
                         .arg(r.NameOfMeasurement.empty() ? QStringLiteral("(unnamed)") : shown(r.NameOfMeasurement),
                              r.DateOfMeasurement.empty() ? QStringLiteral("(no date)") : shown(r.DateOfMeasurement)));
    addSample(report, r, shown);
    addInput(report, r, inputPath);
    addSettings(report, r, parts);
    report.heading("Warnings");
    const QStringList warnings = analysisWarnings(r, parts);
    // An empty warning list gets the paragraph "None." under its heading.
    if (warnings.isEmpty())
        report.paragraph("None.");
    report.warnings(warnings);

    report.pageBreak();
    report.heading("Discharge current");
    {
        Figure figure(kFigureWidth);
        plotDischarge(figure, r, parts.curve);
        addFigure(report, figure,
                  parts.curve ? "The measured current, the analysed range between the dashed lines, and the smoothed curve."
                              : "The measured current and the analysed range between the dashed lines.");
    }
    report.howToRead("points outside the dashed lines and points of weight 0 take no part in the smoothing or the "
                     "fit; points of reduced weight count less. The smoothed curve should follow the points without "
                     "waves of its own.");

    if (parts.signal[0] || parts.signal[1]) {
        report.heading("KEST signal");
        for (int a = 0; a < 2; ++a) {
            if (!parts.signal[a])
                continue;
            Figure figure(kFigureWidth);
            // Peaks that were not evaluated are passed to plotSignal as false.
            const bool evaluated[2] = {parts.peaks[a][0], parts.peaks[a][1]};
            plotSignal(figure, r, a, evaluated);
            addFigure(report, figure,
                      QString("Analysis %1: the KEST signal at e_ref %2 s^-1 with its evaluated peaks and their "
                              "single-trap curves.")
                          .arg(a + 1)
                          .arg(general(r.Eref[a])));
        }
        addKestPeaks(report, r, parts);
    }

    if (parts.sweeps[0] || parts.sweeps[1] || parts.sweeps[2]) {
        report.pageBreak();
        report.heading("e_ref sweeps");
        // The names follow the order of SweepEref: 0 is positive, 1 is negative, 2 is combined.
        const char *names[3] = {"positive", "negative", "combined"};
        for (int m = 0; m < 3; ++m) {
            if (!parts.sweeps[m])
                continue;
            Figure figure(kFigureWidth);
            plotSweep(figure, r, m);
            addFigure(report, figure,
                      QString("The %1 sweep: the emission rate and the density found at each accepted e_ref (%2 values).")
                          .arg(names[m])
                          .arg(r.SweepEref[m].size()));
        }
        report.howToRead("a trap shows as a plateau: over a range of e_ref the sweep finds the same emission rate and "
                         "density. Values that drift with e_ref belong to overlapping traps or to the edge of the "
                         "time window.");
    }

    // partsOf sets parts.fit only when TrapFit holds a value, and addFitTables dereferences it.
    if (parts.fit) {
        report.pageBreak();
        report.heading("Trap fit");
        {
            Figure figure(kFigureWidth);
            plotTrapFit(figure, r);
            addFigure(report, figure,
                      "The trap fit: the measured points it fitted, the fitted current, each trap's share and the "
                      "leakage; below, the residuals in standard deviations.");
        }
        report.howToRead("the residuals should scatter about 0 without a pattern, mostly within ±2; a wave in them "
                         "means a trap is missing or misplaced.");
        addFitTables(report, r);
        report.heading("Rate spectrum");
        Figure figure(kFigureWidth);
        plotRateSpectrum(figure, r);
        addFigure(report, figure, "The regularised emission-rate spectrum, with the fitted traps marked at their rates.");
        report.howToRead("the density per decade of emission rate that describes the current without assuming how "
                         "many traps there are; its peaks should stand where the fitted traps are. Its area under a "
                         "peak, not its height, compares with a trap's N_t.");
    }
    return report;
}
