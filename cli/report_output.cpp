#include "cli/report_output.h"

#include "ui/common/chart.h"
#include "ui/report/analysis_report.h"
#include "ui/report/figure.h"
#include "ui/report/report_plots.h"
#include "ui/report/series_report.h"

#include <QApplication>
#include <QFile>

#include <cstdio>

namespace {

// Charts are widgets, and widgets need an application: made once, on the first report or
// plot, on the offscreen platform unless the caller chose one. It lives until the process
// ends.
void startQt() {
    if (QApplication::instance())
        return;
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Qt's own notes (a missing runtime folder, fonts) are no business of the command's
    // output; its failures come back as results.
    qInstallMessageHandler([](QtMsgType type, const QMessageLogContext &, const QString &message) {
        if (type == QtCriticalMsg || type == QtFatalMsg)
            std::fprintf(stderr, "kest-batch: Qt: %s\n", qPrintable(message));
    });
    static int argc = 1;
    static char name[] = "kest-batch";
    static char *argv[] = {name, nullptr};
    new QApplication(argc, argv);
}

QString pathOf(const std::string &path) { return QFile::decodeName(QByteArray::fromStdString(path)); }

std::string bytesOf(const QByteArray &bytes) { return bytes.toStdString(); }

std::string report(const ReportDocument &document, const std::string &path) {
    ReportFormat format = ReportFormat::Pdf;
    reportFormatOf(pathOf(path), format);
    return bytesOf(renderReport(document, format));
}

std::string plot(const Figure &figure, const std::string &path) {
    return bytesOf(figure.bytes(plotFormatOf(pathOf(path)).value_or(PlotFormat::Png)));
}

}  // namespace

std::string analysisReportBytes(const kest::Analysis &record, const std::string &inputPath, const std::string &path) {
    startQt();
    return report(analysisReport(record, partsOf(record), pathOf(inputPath)), path);
}

std::string seriesReportBytes(std::span<const kest::SeriesFileResult> files, const kest::TemperatureSeries &series,
                              const std::string &path) {
    startQt();
    return report(seriesReport(files, series), path);
}

std::string fitPlotBytes(const kest::Analysis &record, const std::string &path) {
    startQt();
    Figure figure;
    plotTrapFit(figure, record);
    return plot(figure, path);
}

std::string arrheniusPlotBytes(const kest::TemperatureSeries &series, const std::string &path) {
    startQt();
    Figure figure;
    plotArrhenius(figure.addPanel(480), series);
    return plot(figure, path);
}
