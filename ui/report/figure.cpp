#include "ui/report/figure.h"

#include "ui/common/chart.h"

#include <QBuffer>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QSvgGenerator>

#include <qcustomplot.h>

std::optional<PlotFormat> plotFormatOf(const QString &path) {
    if (path.endsWith(".png", Qt::CaseInsensitive))
        return PlotFormat::Png;
    if (path.endsWith(".svg", Qt::CaseInsensitive))
        return PlotFormat::Svg;
    if (path.endsWith(".pdf", Qt::CaseInsensitive))
        return PlotFormat::Pdf;
    return std::nullopt;
}

Figure::Figure(int width) : width_(width) {}

Figure::~Figure() = default;

Chart &Figure::addPanel(int height) {
    auto chart = std::make_unique<Chart>();
    chart->setAttribute(Qt::WA_DontShowOnScreen);
    chart->resize(width_, height);
    panels_.push_back(std::move(chart));
    return *panels_.back();
}

QSize Figure::size() const {
    int height = 0;
    for (const auto &chart : panels_)
        height += chart->height();
    return {width_, height};
}

void Figure::layOut() const {
    // The axes fitted to the data, as a window's chart fits them before it draws.
    for (const auto &chart : panels_)
        chart->refreshNow();
}

namespace {

// Every panel onto the painter, one below the other.
void drawPanels(const std::vector<std::unique_ptr<Chart>> &panels, QCPPainter &painter) {
    int top = 0;
    for (const auto &chart : panels) {
        painter.save();
        painter.translate(0, top);
        chart->toPainter(&painter, chart->width(), chart->height());
        painter.restore();
        top += chart->height();
    }
}

void vectorModes(QCPPainter &painter) {
    painter.setMode(QCPPainter::pmVectorized);
    painter.setMode(QCPPainter::pmNoCaching);
    // Cosmetic pens would keep one device pixel at any zoom of the drawing.
    painter.setMode(QCPPainter::pmNonCosmetic);
}

}  // namespace

QImage Figure::image(double scale) const {
    layOut();
    const QSize whole = size();
    QImage image(qRound(whole.width() * scale), qRound(whole.height() * scale), QImage::Format_RGB32);
    image.fill(Qt::white);
    // Drawn at the screen's 96 per inch, where the charts measured their texts, and scaled
    // up as a whole; the image then says it holds `scale` times the pixels per inch.
    const int dotsPerMeter = qRound(96.0 / 0.0254);
    image.setDotsPerMeterX(dotsPerMeter);
    image.setDotsPerMeterY(dotsPerMeter);
    QCPPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setMode(QCPPainter::pmNonCosmetic);
    painter.scale(scale, scale);
    drawPanels(panels_, painter);
    painter.end();
    image.setDotsPerMeterX(qRound(dotsPerMeter * scale));
    image.setDotsPerMeterY(qRound(dotsPerMeter * scale));
    return image;
}

QByteArray Figure::bytes(PlotFormat format) const {
    QByteArray out;
    QBuffer buffer(&out);
    buffer.open(QIODevice::WriteOnly);
    const QSize whole = size();
    switch (format) {
    case PlotFormat::Png:
        image(2.0).save(&buffer, "PNG");
        break;
    case PlotFormat::Svg: {
        layOut();
        QSvgGenerator svg;
        svg.setOutputDevice(&buffer);
        svg.setSize(whole);
        svg.setViewBox(QRect(QPoint(0, 0), whole));
        svg.setResolution(96);
        svg.setTitle(QStringLiteral("KEST plot"));
        QCPPainter painter(&svg);
        vectorModes(painter);
        drawPanels(panels_, painter);
        painter.end();
        break;
    }
    case PlotFormat::Pdf: {
        layOut();
        // At 96 per inch, where the charts measured their texts: a page of the figure's size.
        QPdfWriter pdf(&buffer);
        pdf.setCreator(QStringLiteral("KEST"));
        pdf.setResolution(96);
        pdf.setPageLayout(QPageLayout(QPageSize(QSizeF(whole) * 0.75, QPageSize::Point, QString(), QPageSize::ExactMatch),
                                      QPageLayout::Portrait, QMarginsF()));
        QCPPainter painter(&pdf);
        vectorModes(painter);
        drawPanels(panels_, painter);
        painter.end();
        break;
    }
    }
    return out;
}
