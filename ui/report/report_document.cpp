/*
 * Builds a report as an ordered list of blocks and turns it into one HTML text that serves both
 * outputs. reportHtml embeds each figure's PNG in that text as a base64 data URL, so the HTML
 * needs no other file. printReport instead registers each figure as a QTextDocument image resource
 * under a numbered name, lays the same HTML out in pages and writes a page number under each.
 * reportPdf runs printReport on an A4 PDF writer, and renderReport picks between the two outputs.
 * Figures are numbered by their order among the blocks, and every path counts them the same way,
 * which ties each figure to its image.
 */
#include "ui/report/report_document.h"

#include "engine/base/version.h"

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QFontMetricsF>
#include <QPainter>
#include <QPageLayout>
#include <QPageSize>
#include <QPdfWriter>
#include <QTextDocument>
#include <QUrl>

#include <functional>

// Returns the new block so that the caller can fill the fields beyond kind and text; the callers
// below do so at once, before any other block is added.
ReportBlock &ReportDocument::add(ReportBlock::Kind kind, const QString &text) {
    ReportBlock &block = blocks_.emplace_back();
    block.kind = kind;
    block.text = text;
    return block;
}

void ReportDocument::heading(const QString &text) { add(ReportBlock::Kind::Heading, text); }

void ReportDocument::paragraph(const QString &text) { add(ReportBlock::Kind::Paragraph, text); }

void ReportDocument::howToRead(const QString &text) { add(ReportBlock::Kind::HowToRead, text); }

void ReportDocument::warnings(const QStringList &items) {
    // An empty list adds no block, so the report never shows an empty warnings list.
    if (!items.isEmpty())
        add(ReportBlock::Kind::Warnings, QString()).items = items;
}

void ReportDocument::table(ReportTable table) { add(ReportBlock::Kind::Table, QString()).table = std::move(table); }

void ReportDocument::figure(const QImage &image, int width, const QString &caption) {
    ReportBlock &block = add(ReportBlock::Kind::Figure, caption);
    block.image = image;
    block.width = width;
}

void ReportDocument::pageBreak() { add(ReportBlock::Kind::PageBreak, QString()); }

int ReportDocument::figureCount() const {
    return static_cast<int>(std::count_if(blocks_.begin(), blocks_.end(),
                                          [](const ReportBlock &b) { return b.kind == ReportBlock::Kind::Figure; }));
}

// Sets `format` only on a match and leaves it untouched when returning false; "Report.PDF" gives
// Pdf, and both ".htm" and ".html" give Html.
bool reportFormatOf(const QString &path, ReportFormat &format) {
    if (path.endsWith(".pdf", Qt::CaseInsensitive)) {
        format = ReportFormat::Pdf;
        return true;
    }
    if (path.endsWith(".html", Qt::CaseInsensitive) || path.endsWith(".htm", Qt::CaseInsensitive)) {
        format = ReportFormat::Html;
        return true;
    }
    return false;
}

namespace {

// Styles for a browser; the paginated form takes what QTextDocument knows of them and the
// attributes on the tables.
constexpr const char *kStyle = R"css(
body { font-family: "DejaVu Sans", Arial, sans-serif; font-size: 10pt; max-width: 190mm; margin: 1em auto; color: #000; }
h1 { font-size: 17pt; margin-bottom: 0.2em; }
h2 { font-size: 13pt; margin-top: 1.2em; border-bottom: 1px solid #888; }
table { border-collapse: collapse; margin: 0.4em 0; }
th, td { border: 1px solid #999; padding: 2px 6px; text-align: left; vertical-align: top; }
th { background: #eee; }
.how-to-read { color: #333; font-style: italic; }
.warnings { color: #b00000; }
.caption { color: #333; font-size: 9pt; margin-top: 0; }
.fixed { font-family: "DejaVu Sans Mono", monospace; }
@media print { .page-break { page-break-before: always; } }
)css";

QString escapedText(const QString &text) { return text.toHtmlEscaped(); }

// A number or a short word is never broken across lines, nor a checksum, whose fixed font
// has no ligatures ("ff" stays two letters) so that it can be copied as it is. Text of
// several words wraps.
QString cellStyle(const QString &cell, bool fixed, const QString &size) {
    constexpr qsizetype kLongestUnbroken = 24;
    QString style = "font-size: " + size;
    if (fixed)
        style += "; font-family: 'DejaVu Sans Mono', monospace";
    // A cell with no space or line end stays on one line if it is in the fixed column, whatever
    // its length, or has at most 24 characters; a 30-letter word outside that column may wrap.
    if (!cell.contains(' ') && !cell.contains('\n') && (fixed || cell.size() <= kLongestUnbroken))
        style += "; white-space: nowrap";
    // The class serves a browser, and the inline style repeats the font for the paginated form,
    // which reads the attribute.
    return fixed ? " class=\"fixed\" style=\"" + style + "\"" : " style=\"" + style + "\"";
}

// A line end in a cell starts a new line.
QString cellText(const QString &cell) {
    // Each line is escaped on its own before the lines are joined, so that the inserted <br />
    // tags are not escaped themselves.
    QStringList lines = cell.split('\n');
    for (QString &line : lines)
        line = escapedText(line);
    return lines.join("<br />");
}

// The HTML of the document, each figure's source given by `source` (its index in order).
QString htmlOf(const ReportDocument &document, const std::function<QString(int)> &source) {
    QString html;
    html += "<!DOCTYPE html>\n<html xmlns=\"http://www.w3.org/1999/xhtml\" lang=\"en\">\n<head>\n"
            "<meta charset=\"utf-8\" />\n<title>" +
            escapedText(document.title()) + "</title>\n<style>" + kStyle + "</style>\n</head>\n<body>\n";
    html += "<h1>" + escapedText(document.title()) + "</h1>\n";
    // A page break is held until the next heading, whatever blocks come between, and lands before
    // that heading; a break with no heading after it has no effect.
    bool breakBefore = false;
    int figure = 0;
    for (const ReportBlock &block : document.blocks()) {
        switch (block.kind) {
        case ReportBlock::Kind::PageBreak:
            breakBefore = true;
            break;
        case ReportBlock::Kind::Heading:
            // The class reaches a browser's print style, and the inline page-break-before reaches
            // the paginated form.
            html += breakBefore ? "<h2 class=\"page-break\" style=\"page-break-before: always\">" : "<h2>";
            html += escapedText(block.text) + "</h2>\n";
            breakBefore = false;
            break;
        case ReportBlock::Kind::Paragraph:
            html += "<p>" + escapedText(block.text) + "</p>\n";
            break;
        case ReportBlock::Kind::HowToRead:
            html += "<p class=\"how-to-read\" style=\"color: #333333; font-style: italic\"><b>How to read this:</b> " +
                    escapedText(block.text) + "</p>\n";
            break;
        case ReportBlock::Kind::Warnings:
            html += "<ul class=\"warnings\" style=\"color: #b00000\">\n";
            for (const QString &item : block.items)
                html += "<li>" + escapedText(item) + "</li>\n";
            html += "</ul>\n";
            break;
        case ReportBlock::Kind::Table: {
            // A table of many columns in a smaller font, so that its numbers stay whole.
            const QString size = block.table.header.size() > 7 ? "8pt" : "9pt";
            html += "<table border=\"1\" cellspacing=\"0\" cellpadding=\"3\" width=\"100%\">\n<tr>";
            for (qsizetype c = 0; c < block.table.header.size(); ++c)
                html += "<th style=\"font-size: " + size + "\">" + escapedText(block.table.header[c]) + "</th>";
            html += "</tr>\n";
            for (const QStringList &row : block.table.rows) {
                html += "<tr>";
                for (qsizetype c = 0; c < row.size(); ++c)
                    html += "<td" + cellStyle(row[c], c == block.table.fixedColumn, size) + ">" + cellText(row[c]) + "</td>";
                html += "</tr>\n";
            }
            html += "</table>\n";
            break;
        }
        case ReportBlock::Kind::Figure: {
            // Keeps the image's proportions at the shown width: a 1440 by 960 image shown 720 wide
            // gets 960 * 720 / 1440 = 480. An image of zero width gets height 0 rather than a
            // division by zero.
            const int height = block.image.width() > 0 ? block.image.height() * block.width / block.image.width() : 0;
            html += QString("<p class=\"figure\"><img src=\"%1\" width=\"%2\" height=\"%3\" alt=\"%4\" /></p>\n")
                        .arg(source(figure++))
                        .arg(block.width)
                        .arg(height)
                        .arg(escapedText(block.text));
            html += "<p class=\"caption\" style=\"color: #333333\">" + escapedText(block.text) + "</p>\n";
            break;
        }
        }
    }
    html += "</body>\n</html>\n";
    return html;
}

// Numbered from 1: the first figure, index 0, is "report-figure-1.png".
QString resourceName(int figure) { return QString("report-figure-%1.png").arg(figure + 1); }

QByteArray pngOf(const QImage &image) {
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}

}  // namespace

QByteArray reportHtml(const ReportDocument &document) {
    // Pointers into the document's own blocks, used only while this call runs.
    std::vector<const QImage *> images;
    for (const ReportBlock &block : document.blocks())
        if (block.kind == ReportBlock::Kind::Figure)
            images.push_back(&block.image);
    // Each figure is PNG-encoded here, when its <img> tag is written, and put into the HTML as
    // base64.
    const QString html = htmlOf(document, [&](int figure) {
        return "data:image/png;base64," + QString::fromLatin1(pngOf(*images[static_cast<std::size_t>(figure)]).toBase64());
    });
    return html.toUtf8();
}

void printReport(const ReportDocument &document, QPagedPaintDevice &device) {
    QTextDocument text;
    int figure = 0;
    for (const ReportBlock &block : document.blocks())
        if (block.kind == ReportBlock::Kind::Figure)
            text.addResource(QTextDocument::ImageResource, QUrl(resourceName(figure++)), block.image);
    text.setHtml(htmlOf(document, resourceName));
    text.setMetaInformation(QTextDocument::DocumentTitle, document.title());

    // Laid out on the device itself, so that fonts take their size in points and figures
    // their size at 96 pixels per inch; pages of the device's printable area, less a line
    // for the page number.
    text.documentLayout()->setPaintDevice(&device);
    const QFontMetricsF metrics(text.defaultFont(), &device);
    const double width = device.width();
    // The body leaves two lines of the default font at the bottom of each page for the page
    // number; the page count is only right after setPageSize.
    const double body = device.height() - 2.0 * metrics.height();
    text.setPageSize(QSizeF(width, body));
    const int pages = text.pageCount();

    QPainter painter(&device);
    // The figures are charts: lines and letters that lossy compression would blur.
    painter.setRenderHint(QPainter::LosslessImageRendering);
    for (int page = 0; page < pages; ++page) {
        if (page > 0)
            device.newPage();
        painter.save();
        // Page n shows the document from n * body to (n + 1) * body: with a body of 1000, the
        // second page (index 1) draws 1000 to 2000, shifted to the top and clipped to that strip.
        const QRectF area(0.0, page * body, width, body);
        painter.translate(0.0, -area.top());
        painter.setClipRect(area);
        QAbstractTextDocumentLayout::PaintContext context;
        context.clip = area;
        text.documentLayout()->draw(&painter, context);
        painter.restore();
        // After restore, the page number is drawn neither shifted nor clipped, right-aligned in
        // the strip below the body, as "2 / 5".
        painter.setFont(text.defaultFont());
        painter.drawText(QRectF(0.0, body, width, device.height() - body), Qt::AlignRight | Qt::AlignBottom,
                         QString("%1 / %2").arg(page + 1).arg(pages));
    }
}

QByteArray reportPdf(const ReportDocument &document) {
    QByteArray pdf;
    QBuffer buffer(&pdf);
    buffer.open(QIODevice::WriteOnly);
    {
        // The writer lives only in this block, so that it is gone before the bytes in `pdf` are
        // returned.
        QPdfWriter writer(&buffer);
        writer.setTitle(document.title());
        writer.setCreator("KEST " + QString::fromUtf8(kest::releaseVersion().data(),
                                                      static_cast<qsizetype>(kest::releaseVersion().size())));
        // A4 portrait with 15 mm margins on each side; printReport lays its pages out in the area
        // inside them.
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(15, 15, 15, 15),
                                         QPageLayout::Millimeter));
        printReport(document, writer);
    }
    return pdf;
}

QByteArray renderReport(const ReportDocument &document, ReportFormat format) {
    // Any format other than Pdf gives HTML.
    return format == ReportFormat::Pdf ? reportPdf(document) : reportHtml(document);
}
