// A report as a list of blocks (headings, paragraphs, warnings, tables, figures), written
// once by the report builders and rendered twice: as one self-contained HTML file (the
// figures embedded as PNG data) and as a paginated document for PDF and the printer, laid
// out by QTextDocument. Both show the same text.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>
#include <QStringList>

#include <vector>

class QPagedPaintDevice;

struct ReportTable {
    explicit ReportTable(QStringList columns = {}) : header(std::move(columns)) {}

    QStringList header;
    std::vector<QStringList> rows;
    int fixedColumn = -1;  // a column of paths and checksums, shown in a fixed-width font
};

struct ReportBlock {
    enum class Kind { Heading, Paragraph, HowToRead, Warnings, Table, Figure, PageBreak };
    Kind kind = Kind::Paragraph;
    QString text;        // heading, paragraph or caption
    QStringList items;   // warnings
    ReportTable table;
    QImage image;        // a figure, rendered at twice its size
    int width = 0;       // the figure's width in pixels at 96 per inch
};

class ReportDocument {
public:
    explicit ReportDocument(QString title) : title_(std::move(title)) {}

    void heading(const QString &text);
    void paragraph(const QString &text);
    // The short "how to read this" beside a table or a figure.
    void howToRead(const QString &text);
    // Nothing when there are none.
    void warnings(const QStringList &items);
    void table(ReportTable table);
    void figure(const QImage &image, int width, const QString &caption);
    // The next section starts on a new page (in the paginated form).
    void pageBreak();

    const QString &title() const { return title_; }
    const std::vector<ReportBlock> &blocks() const { return blocks_; }
    int figureCount() const;

private:
    ReportBlock &add(ReportBlock::Kind kind, const QString &text);

    QString title_;
    std::vector<ReportBlock> blocks_;
};

enum class ReportFormat { Pdf, Html };

// ".pdf" or ".html" (".htm") in any case; false for another ending.
bool reportFormatOf(const QString &path, ReportFormat &format);

// The self-contained HTML file: well-formed (every element closed, as XHTML), UTF-8, the
// figures as data: URIs.
QByteArray reportHtml(const ReportDocument &document);

// The paginated document on A4 as PDF.
QByteArray reportPdf(const ReportDocument &document);

// The same onto a printer (or any paged device) as it is set up.
void printReport(const ReportDocument &document, QPagedPaintDevice &device);

// The bytes of the format.
QByteArray renderReport(const ReportDocument &document, ReportFormat format);
