/*
 * Builds the report of a temperature series as a ReportDocument, block by block, so the order of
 * the calls is the order of the report. A summary paragraph and a table of files come first, with
 * the warnings gathered from the files left out, the files' fits and the tracks. Then, each on its
 * own page, come the Arrhenius plot with the rate map, and the tables of tracks and of each file's
 * traps. The figures are drawn at twice their width, as ReportBlock expects, and each is followed
 * by its how-to-read text.
 */
#include "ui/report/series_report.h"

#include "engine/base/number_format.h"
#include "engine/base/version.h"
#include "engine/methods/series/temperature_series.h"
#include "ui/common/chart.h"
#include "ui/report/figure.h"
#include "ui/report/report_plots.h"

#include <QFileInfo>

#include <cmath>

using namespace kest;

namespace {

// Both the Figure's width and the width handed to the report.
constexpr int kFigureWidth = 680;

QString text(const std::string &value) { return QString::fromStdString(value); }
// Values that are not finite show as a dash, in tables where a blank could be read as missing
// data.
QString data(double value) { return std::isfinite(value) ? text(formatData(value)) : QStringLiteral("—"); }
QString fixed(double value) { return std::isfinite(value) ? QString::number(value, 'f', 4) : QStringLiteral("—"); }
// A value above its interval "(low to high)", in one cell.
QString withInterval(const QString &value, const QString &low, const QString &high) {
    // The interval goes on a second line of the same cell.
    return value + "\n(" + low + " to " + high + ")";
}
// Only the file's name is shown; the path is decoded from the local 8-bit encoding.
QString fileName(const std::string &path) { return QFileInfo(QString::fromLocal8Bit(path.c_str())).fileName(); }

// A track's flags: why it was not fitted and its warnings, joined as the CSV joins them.
QString flagsOf(const SeriesTrack &track) {
    QStringList flags;
    // The reason a track was not fitted is listed only when it was not fitted and there is a
    // reason.
    if (!track.fitted && !track.notFitted.empty())
        flags << text(track.notFitted);
    for (const std::string &warning : track.warnings)
        flags << text(warning);
    return flags.join("; ");
}

}  // namespace

ReportDocument seriesReport(std::span<const SeriesFileResult> files, const TemperatureSeries &series) {
    // Counts every file given, including those left out.
    ReportDocument report(QString("KEST report: temperature series of %1 measurements").arg(files.size()));
    report.paragraph(QString("%1 of %2 files fitted; %3 traps tracked. gamma %4 cm^-2 s^-1 K^-2, intervals at %5 % "
                             "confidence. Program: KEST %6.")
                         .arg(series.filesUsed)
                         .arg(files.size())
                         .arg(series.tracks.size())
                         .arg(text(formatGeneral(series.options.prefactor)))
                         .arg(series.options.level * 100.0, 0, 'g', 3)
                         .arg(text(std::string(releaseVersion()))));

    report.heading("Files");
    ReportTable table({"File", "Temperature [K]", "Status", "Traps (tracks)"});
    QStringList warnings;
    for (std::size_t f = 0; f < files.size(); ++f) {
        const SeriesFileResult &file = files[f];
        // A file that was left out still gets a row, with its status message, and a warning.
        if (!file.status) {
            table.rows.push_back({fileName(file.file), QString(), "left out: " + text(file.status.message), QString()});
            warnings << fileName(file.file) + ": left out: " + text(file.status.message);
            continue;
        }
        QStringList tracks;
        if (f < series.trackOf.size())
            for (const int track : series.trackOf[f])
                tracks << QString::number(track);
        table.rows.push_back({fileName(file.file), text(formatGeneral(file.temperature_K)),
                              file.fit.warnings.empty() ? QStringLiteral("fitted")
                                                        : QString("fitted, %1 warnings").arg(file.fit.warnings.size()),
                              QString("%1 (%2)").arg(file.fit.traps.size()).arg(tracks.join(", "))});
        for (const std::string &warning : file.fit.warnings)
            warnings << fileName(file.file) + ": " + text(warning);
    }
    report.table(std::move(table));
    for (const SeriesTrack &track : series.tracks)
        for (const std::string &warning : track.warnings)
            warnings << QString("Trap %1: %2").arg(track.number).arg(text(warning));
    report.heading("Warnings");
    if (warnings.isEmpty())
        report.paragraph("None.");
    report.warnings(warnings);

    report.pageBreak();
    report.heading("Arrhenius plot");
    {
        Figure figure(kFigureWidth);
        plotArrhenius(figure.addPanel(330), series);
        report.figure(figure.image(2.0), kFigureWidth,
                      "ln(e_t / T^2) against 1000 / T: each track's rates with their intervals, its Arrhenius line "
                      "and its activation energy with the half-width of its interval.");
    }
    report.howToRead("one trap follows one straight line; its slope gives E_a and its intercept the capture "
                     "cross-section. Points far from their line by more than their bars, or a line through few "
                     "temperatures, deserve doubt (see the flags).");
    report.heading("Rate map");
    {
        Figure figure(kFigureWidth);
        plotRateMap(figure, files, series);
        report.figure(figure.image(2.0), kFigureWidth,
                      "The rate spectrum of every temperature as a heat map over 1000 / T and the emission rate (the "
                      "colour scale is the density per decade in cm^-2), with the tracks' rates and Arrhenius lines "
                      "over it.");
    }
    report.howToRead("bright ridges are traps: a ridge that climbs in rate towards high temperature (left) is a trap "
                     "emitting faster as it warms. A track should run along a ridge; a ridge without a track was not "
                     "resolved by the fits.");

    report.pageBreak();
    report.heading("Tracks");
    ReportTable tracks({"Trap", "E_a [eV] (interval)", "sigma [cm^2] (interval)", "Points", "Mean N_t [cm^-2]", "Flags"});
    for (const SeriesTrack &track : series.tracks) {
        const ArrheniusFit &a = track.arrhenius;
        const bool fitted = track.fitted;
        tracks.rows.push_back(
            {QString::number(track.number),
             fitted ? withInterval(fixed(a.activationEnergy_eV), fixed(a.activationEnergyLow_eV), fixed(a.activationEnergyHigh_eV))
                    : "—",
             fitted ? withInterval(data(a.crossSection_cm2), data(a.crossSectionLow_cm2), data(a.crossSectionHigh_cm2)) : "—",
             QString::number(track.temperatures()), data(track.meanDensity_cm2), flagsOf(track)});
    }
    report.table(std::move(tracks));
    report.howToRead("one row per trap followed across the temperatures (points: at how many), with its activation "
                     "energy and capture cross-section and their intervals; the flags say why a row may mislead.");

    report.heading("Traps of each file");
    ReportTable traps({"File", "T [K]", "Trap", "Track", "e_t [s^-1] (interval)", "N_t [cm^-2] (interval)"});
    for (std::size_t f = 0; f < files.size(); ++f) {
        const SeriesFileResult &file = files[f];
        // Files that were left out already have their row in the Files table.
        if (!file.status)
            continue;
        for (std::size_t i = 0; i < file.fit.traps.size(); ++i) {
            const FittedTrap &t = file.fit.traps[i];
            // A trap beyond the file's entries in trackOf gets an empty track cell.
            const bool tracked = f < series.trackOf.size() && i < series.trackOf[f].size();
            traps.rows.push_back({fileName(file.file), text(formatGeneral(file.temperature_K)), QString::number(i + 1),
                                  tracked ? QString::number(series.trackOf[f][i]) : QString(),
                                  withInterval(data(t.rate), data(t.rateLow), data(t.rateHigh)),
                                  withInterval(data(t.density), data(t.densityLow), data(t.densityHigh))});
        }
    }
    report.table(std::move(traps));
    report.howToRead("each file's fitted traps, fastest first, with the track each belongs to and their intervals; "
                     "the same numbers stand in the summary CSV.");
    return report;
}
