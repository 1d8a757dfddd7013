#include "ui/import/import_window.h"

#include "engine/session/analysis.h"
#include "engine/io/column_import.h"
#include "engine/base/number_format.h"
#include "engine/base/progress.h"
#include "engine/io/text_file.h"
#include "ui/common/background_task.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"
#include "ui/common/text_conversion.h"

#include <QComboBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollArea>
#include <QSplitter>
#include <QTableWidget>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>
#include <QtConcurrent>

#include <algorithm>
#include <charconv>
#include <cstring>

using namespace kest;

// One reading of the text for the preview, on a worker thread: what "OK" would import.
struct TFormChangeFile::Preview {
    std::uint64_t generation = 0;  // of the text and columns it was read from
    Status status;
    ColumnImport columns;
};

namespace {

const QString kTitle = QStringLiteral("Change the flie of the measurement data into the file for analysis");
constexpr int kPreviewRows = 100;                 // points shown in the table
constexpr int kTypingPause_ms = 250;              // the preview waits for a pause this long
constexpr qsizetype kPieceBytes = 256 * 1024;     // a larger file is loaded in pieces of about this size

template <class T>
T *named(T *object, const char *name) {
    object->setObjectName(QString::fromLatin1(name));
    return object;
}

QComboBox *columnBox(QWidget *parent, const char *name, const QString &prompt) {
    auto *box = named(new QComboBox(parent), name);
    for (int column = 1; column <= 9; ++column)
        box->addItem(QString::number(column));
    // No item is chosen at first: the box shows its prompt and the column gets no value.
    box->setPlaceholderText(prompt);
    box->setCurrentIndex(-1);
    return box;
}

// The beginning of a long file as the text area shows it: at most `lines` lines, each cut
// after `characters` bytes (not inside a UTF-8 character); empty when the file is short
// enough to show whole.
std::string shownPart(std::string_view file, qsizetype lines, qsizetype characters) {
    std::string shown;
    bool cut = false;
    std::size_t at = 0;
    for (qsizetype line = 0; at < file.size(); ++line) {
        if (line == lines)
            return shown;
        std::size_t end = file.find('\n', at);
        end = end == std::string_view::npos ? file.size() : end + 1;
        std::size_t keep = end - at;
        if (keep > static_cast<std::size_t>(characters)) {
            keep = static_cast<std::size_t>(characters);
            while (keep > 0 && (static_cast<unsigned char>(file[at + keep]) & 0xC0) == 0x80)
                --keep;
            cut = true;
        }
        shown.append(file.substr(at, keep));
        if (keep < end - at && (shown.empty() || shown.back() != '\n'))
            shown.push_back('\n');
        at = end;
    }
    return cut ? shown : std::string();
}

bool isSeparator(QChar c) { return c == u' ' || c == u'\t' || c == u',' || c == u';'; }

// The fields of a line between runs of the given separators.
QStringList fieldsOf(const QString &line, bool (*separator)(QChar)) {
    QStringList fields;
    QString field;
    for (const QChar c : line) {
        if (separator(c)) {
            if (!field.isEmpty())
                fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (!field.isEmpty())
        fields << field;
    return fields;
}

bool startsWithNumber(const QString &field) {
    const QByteArray bytes = field.toLatin1();
    const char *begin = bytes.constData();
    if (*begin == '+')
        ++begin;
    double value = 0.0;
    return std::from_chars(begin, bytes.constData() + bytes.size(), value).ec == std::errc();
}

// The names of the columns in the header line of a text: the last non-empty line before
// the first line of numbers, split as the data line is (a name may hold blanks when the
// columns are separated by tabs, commas or semicolons). Empty without such a line or when
// its names do not match the data's columns one for one.
QStringList headerNames(const QString &text) {
    constexpr int kLinesLooked = 50;
    constexpr qsizetype kCharactersLooked = 64 * 1024;
    // The document's raw text ends its lines with paragraph separators.
    QString start = text.left(kCharactersLooked);
    start.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
    start.replace(QChar::LineSeparator, QLatin1Char('\n'));
    const QStringList lines = start.section(QLatin1Char('\n'), 0, kLinesLooked - 1).split(QLatin1Char('\n'));
    QString header;
    for (QString line : lines) {
        line = line.trimmed();
        if (line.isEmpty())
            continue;
        const QStringList fields = fieldsOf(line, isSeparator);
        if (!fields.isEmpty() && startsWithNumber(fields.front())) {
            if (header.isEmpty())
                return {};
            const std::initializer_list<bool (*)(QChar)> splitters = {
                +[](QChar c) { return c == u'\t'; }, +[](QChar c) { return c == u';'; }, +[](QChar c) { return c == u','; },
                &isSeparator};
            for (bool (*separator)(QChar) : splitters) {
                const QStringList names = fieldsOf(header, separator);
                if (names.size() == fields.size() && names.size() > 1) {
                    QStringList trimmed;
                    for (const QString &name : names)
                        trimmed << name.trimmed();
                    return trimmed;
                }
            }
            return {};
        }
        header = line;
    }
    return {};
}

}  // namespace

TFormChangeFile::TFormChangeFile(Analysis &record, QWidget *parent) : QDialog(parent), record_(record) {
    setObjectName(QStringLiteral("FormChangeFile"));
    setWindowTitle(kTitle);
    resize(860, 660);

    MainMenu1 = named(new QMenuBar(this), "MainMenu1");
    QMenu *files = named(MainMenu1->addMenu(QStringLiteral("Files")), "Files1");
    QAction *open = named(files->addAction(QStringLiteral("Open")), "OpenConvert");
    QAction *exit = named(files->addAction(QStringLiteral("Exit")), "ExitConvert");
    QMenu *edit = named(MainMenu1->addMenu(QStringLiteral("Edit")), "Edit1");
    QAction *copy = named(edit->addAction(QStringLiteral("Copy")), "CopyConvert");
    QAction *cut = named(edit->addAction(QStringLiteral("Delete")), "DeleteConvert");
    QAction *paste = named(edit->addAction(QStringLiteral("Paste")), "PasteConvert");

    GroupBox1 = named(new QGroupBox(QStringLiteral("Procedure of data transfor"), this), "GroupBox1");
    Label5 = named(new QLabel(QStringLiteral("1. Open measurement data."), GroupBox1), "Label5");
    Label1 = named(new QLabel(QStringLiteral("2. Delete comments."), GroupBox1), "Label1");
    Label2 = named(new QLabel(QStringLiteral("3. Select column of time."), GroupBox1), "Label2");
    Label3 = named(new QLabel(QStringLiteral("4. Select column of transient current."), GroupBox1), "Label3");
    Label4 = named(new QLabel(QStringLiteral("5. Go to analysis."), GroupBox1), "Label4");
    ButtonLoadConvert = named(new QPushButton(QStringLiteral("Open file of data"), GroupBox1), "ButtonLoadConvert");
    ComboBoxTimeColumn = columnBox(GroupBox1, "ComboBoxTimeColumn", QStringLiteral("Time"));
    ComboBoxCurrentColumn = columnBox(GroupBox1, "ComboBoxCurrentColumn", QStringLiteral("Transient current"));
    ButtonNextAnalysis = named(new QPushButton(QStringLiteral("OK"), GroupBox1), "ButtonNextAnalysis");
    // Return in the text area makes a new line; "OK" only converts when pressed.
    ButtonNextAnalysis->setAutoDefault(false);
    ButtonLoadConvert->setAutoDefault(false);

    auto *steps = new QGridLayout(GroupBox1);
    steps->addWidget(Label5, 0, 0);
    steps->addWidget(ButtonLoadConvert, 0, 1);
    steps->addWidget(Label1, 1, 0, 1, 2);
    steps->addWidget(Label2, 2, 0);
    steps->addWidget(ComboBoxTimeColumn, 2, 1);
    steps->addWidget(Label3, 3, 0);
    steps->addWidget(ComboBoxCurrentColumn, 3, 1);
    steps->addWidget(Label4, 4, 0);
    steps->addWidget(ButtonNextAnalysis, 4, 1);
    steps->setRowStretch(5, 1);

    RichEditConvert = named(new QPlainTextEdit(this), "RichEditConvert");
    RichEditConvert->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Data files are columns of numbers: a fixed-pitch font keeps them aligned.
    RichEditConvert->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RichEditConvert->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditConvert->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditConvert->setContextMenuPolicy(Qt::CustomContextMenu);

    PopupMenu1 = named(new QMenu(RichEditConvert), "PopupMenu1");
    QAction *copyPopUp = named(PopupMenu1->addAction(QStringLiteral("コピー")), "CopyConvertPopUpMenu");
    QAction *cutPopUp = named(PopupMenu1->addAction(QStringLiteral("削除")), "DeleteConvertPopUpMenu");
    QAction *pastePopUp = named(PopupMenu1->addAction(QStringLiteral("貼り付け")), "PasteConvertPopUpMenu");
    connect(RichEditConvert, &QWidget::customContextMenuRequested, this,
            [this](const QPoint &at) { PopupMenu1->popup(RichEditConvert->viewport()->mapToGlobal(at)); });

    // Below the text: the first points as "OK" will import them, and what it skips.
    TablePreview = named(new QTableWidget(0, 3, this), "TablePreview");
    TablePreview->setHorizontalHeaderLabels({QStringLiteral("Line"), QStringLiteral("Time [s]"), QStringLiteral("Current [A]")});
    TablePreview->verticalHeader()->hide();
    TablePreview->verticalHeader()->setDefaultSectionSize(TablePreview->fontMetrics().height() + 4);
    TablePreview->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    TablePreview->horizontalHeader()->setStretchLastSection(true);
    TablePreview->setEditTriggers(QAbstractItemView::NoEditTriggers);
    LabelImportReport = named(new QLabel(this), "LabelImportReport");
    // Plain text: the report quotes the file, which must never be read as markup.
    LabelImportReport->setTextFormat(Qt::PlainText);
    LabelImportReport->setWordWrap(true);
    LabelImportReport->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    LabelImportReport->setTextInteractionFlags(Qt::TextSelectableByMouse);

    // The report can be long: it scrolls rather than push the table away.
    auto *reportArea = new QScrollArea;
    reportArea->setWidget(LabelImportReport);
    reportArea->setWidgetResizable(true);
    reportArea->setFrameShape(QFrame::NoFrame);
    auto *preview = new QWidget;
    auto *previewRow = new QHBoxLayout(preview);
    previewRow->setContentsMargins(0, 0, 0, 0);
    previewRow->addWidget(TablePreview, 1);
    previewRow->addWidget(reportArea, 1);
    LabelShownPart = named(new QLabel(this), "LabelShownPart");
    LabelShownPart->setTextFormat(Qt::PlainText);
    LabelShownPart->setWordWrap(true);
    LabelShownPart->hide();
    auto *text = new QWidget;
    auto *textColumn = new QVBoxLayout(text);
    textColumn->setContentsMargins(0, 0, 0, 0);
    textColumn->addWidget(LabelShownPart);
    textColumn->addWidget(RichEditConvert, 1);
    auto *textAndPreview = new QSplitter(Qt::Vertical);
    textAndPreview->addWidget(text);
    textAndPreview->addWidget(preview);
    textAndPreview->setStretchFactor(0, 3);
    textAndPreview->setStretchFactor(1, 2);
    textAndPreview->setChildrenCollapsible(false);
    GroupBox1->setSizePolicy(QSizePolicy::Maximum, QSizePolicy::Preferred);
    auto *body = new QHBoxLayout;
    body->addWidget(GroupBox1, 0);
    body->addWidget(textAndPreview, 1);
    auto *window = new QVBoxLayout(this);
    window->setMenuBar(MainMenu1);
    window->addLayout(body);

    previewTimer_ = new QTimer(this);
    previewTimer_->setSingleShot(true);
    connect(previewTimer_, &QTimer::timeout, this, &TFormChangeFile::startPreview);
    loadTimer_ = new QTimer(this);
    loadTimer_->setInterval(0);
    connect(loadTimer_, &QTimer::timeout, this, &TFormChangeFile::loadNextPiece);
    connect(RichEditConvert, &QPlainTextEdit::textChanged, this, [this] { inputChanged(kTypingPause_ms); });
    for (QComboBox *box : {ComboBoxTimeColumn, ComboBoxCurrentColumn})
        connect(box, &QComboBox::currentIndexChanged, this, [this] { inputChanged(0); });
    inputChanged(0);

    onClick(ButtonLoadConvert, this, &TFormChangeFile::ButtonLoadConvertClick);
    onClick(ButtonNextAnalysis, this, &TFormChangeFile::ButtonNextAnalysisClick);
    onTriggered(open, this, &TFormChangeFile::OpenConvertClick);
    onTriggered(exit, this, &TFormChangeFile::ExitConvertClick);
    onTriggered(copy, this, &TFormChangeFile::CopyConvertClick);
    onTriggered(cut, this, &TFormChangeFile::DeleteConvertClick);
    onTriggered(paste, this, &TFormChangeFile::PasteConvertClick);
    onTriggered(copyPopUp, this, &TFormChangeFile::CopyConvertPopUpMenuClick);
    onTriggered(cutPopUp, this, &TFormChangeFile::DeleteConvertPopUpMenuClick);
    onTriggered(pastePopUp, this, &TFormChangeFile::PasteConvertPopUpMenuClick);
}

TFormChangeFile::~TFormChangeFile() {
    // No reading may outlive the window it reports to.
    if (latestRun_)
        latestRun_->cancelRequested = true;
    for (QFuture<PreviewPointer> &run : runs_)
        run.waitForFinished();
}

void TFormChangeFile::clearText() {
    stopLoading();
    wholeFile_.reset();
    LabelShownPart->hide();
    RichEditConvert->setReadOnly(false);
    RichEditConvert->clear();
    // No file's name over an empty text.
    setWindowTitle(kTitle);
}

int TFormChangeFile::showModally() { return exec(); }

void TFormChangeFile::ButtonLoadConvertClick() { openFile(); }
void TFormChangeFile::OpenConvertClick() { openFile(); }
void TFormChangeFile::ExitConvertClick() { reject(); }

void TFormChangeFile::CopyConvertClick() { RichEditConvert->copy(); }
void TFormChangeFile::CopyConvertPopUpMenuClick() { RichEditConvert->copy(); }
void TFormChangeFile::DeleteConvertClick() { RichEditConvert->cut(); }
void TFormChangeFile::DeleteConvertPopUpMenuClick() { RichEditConvert->cut(); }
void TFormChangeFile::PasteConvertClick() { RichEditConvert->paste(); }
void TFormChangeFile::PasteConvertPopUpMenuClick() { RichEditConvert->paste(); }

void TFormChangeFile::openFile() {
    const QString path = dialogs(this).openFileName(this, QString(), 0, toQString(record_.FilenameOriginal));
    if (path.isEmpty())
        return;
    openPath(path);
}

bool TFormChangeFile::openPath(const QString &path) {
    std::string bytes;
    // A long file is read on a worker, the window repainting meanwhile.
    if (Status read = whileRepainting([&] { return readTextFile(toStdString(path), bytes); }); !read) {
        showFailure(this, read);
        return false;
    }
    if (std::string encoding = unreadableEncoding(bytes); !encoding.empty()) {
        showFailure(this, Status::failure(std::move(encoding), toStdString(path)));
        return false;
    }
    stopLoading();
    wholeFile_.reset();
    LabelShownPart->hide();
    RichEditConvert->setReadOnly(false);
    // A long file shows its beginning; the whole stays here for the preview and "OK".
    std::string part = shownPart(bytes, kShownLines, kShownCharacters);
    if (!part.empty()) {
        wholeFile_ = std::make_shared<const std::string>(std::move(bytes));
        bytes = std::move(part);
        LabelShownPart->setText(
            QStringLiteral("Only the beginning of this long file is shown: its first %L1 lines, of each line the first %L2 "
                           "characters, and it cannot be edited here. The preview and \"OK\" read the whole file.")
                .arg(kShownLines)
                .arg(kShownCharacters));
        LabelShownPart->show();
    }
    QByteArray content = QByteArray::fromStdString(bytes);
    bytes.clear();
    bytes.shrink_to_fit();
    fileText_ = EightBitText::detect(content);
    record_.FilenameOriginal = toStdString(path);
    setWindowTitle(path);
    if (content.size() <= kPieceBytes) {
        RichEditConvert->setReadOnly(isShownInPart());
        RichEditConvert->setPlainText(fileText_.decode(content));
        RichEditConvert->document()->setModified(true);
        return true;
    }
    // Building the text area's document is what takes long with a large file (seconds for
    // a million lines): it goes in piece by piece, each its own event, so the window
    // responds meanwhile. Editing, the preview and "OK" wait for the end.
    RichEditConvert->clear();
    RichEditConvert->setReadOnly(true);
    RichEditConvert->document()->setUndoRedoEnabled(false);
    ButtonNextAnalysis->setEnabled(false);
    loading_ = std::move(content);
    loadedUpTo_ = 0;
    TablePreview->setRowCount(0);
    LabelImportReport->setText(QStringLiteral("Opening the file..."));
    loadTimer_->start();
    return true;
}

bool TFormChangeFile::isLoading() const { return !loading_.isEmpty(); }

void TFormChangeFile::loadNextPiece() {
    // Pieces end after a line feed, so that no CR LF and no UTF-8 character is split.
    qsizetype end = std::min(loading_.size(), loadedUpTo_ + kPieceBytes);
    if (end < loading_.size()) {
        const qsizetype lineFeed = loading_.indexOf('\n', end - 1);
        end = lineFeed < 0 ? loading_.size() : lineFeed + 1;
    }
    QTextCursor cursor(RichEditConvert->document());
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(fileText_.decode(loading_.sliced(loadedUpTo_, end - loadedUpTo_)));
    loadedUpTo_ = end;
    if (loadedUpTo_ < loading_.size()) {
        LabelImportReport->setText(QStringLiteral("Opening the file: %1 %").arg(100 * loadedUpTo_ / loading_.size()));
        return;
    }
    stopLoading();
    RichEditConvert->moveCursor(QTextCursor::Start);
    RichEditConvert->document()->setModified(true);
    inputChanged(0);
    emit loaded();
}

void TFormChangeFile::stopLoading() {
    if (!isLoading())
        return;
    loadTimer_->stop();
    loading_.clear();
    loadedUpTo_ = 0;
    RichEditConvert->document()->setUndoRedoEnabled(true);
    RichEditConvert->setReadOnly(isShownInPart());
    ButtonNextAnalysis->setEnabled(true);
}

void TFormChangeFile::inputChanged(int pauseMilliseconds) {
    ++generation_;
    if (isLoading())
        return;
    previewTimer_->start(pauseMilliseconds);
}

void TFormChangeFile::startPreview() {
    if (isLoading())
        return;
    if (latestRun_)
        latestRun_->cancelRequested = true;
    forgetFinishedRuns();
    latestRun_ = std::make_shared<Progress>();
    // The document is read here, on the window's thread; the rest works on a copy. A file
    // shown in part is read whole, as it is.
    QString text = RichEditConvert->document()->toRawText();
    nameColumns(text);
    QFuture<PreviewPointer> run = QtConcurrent::run(
        [text = isShownInPart() ? QString() : std::move(text), whole = wholeFile_, encoding = fileText_,
         generation = generation_, progress = latestRun_, timeColumn = chosenColumn(*ComboBoxTimeColumn),
         currentColumn = chosenColumn(*ComboBoxCurrentColumn)]() mutable {
            // As heldText() gives it.
            text.replace(QChar::ParagraphSeparator, QLatin1Char('\n'));
            text.replace(QChar::LineSeparator, QLatin1Char('\n'));
            const QByteArray bytes = whole ? QByteArray() : encoding.encode(text);
            const std::string_view read = whole ? std::string_view(*whole)
                                                : std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size()));
            auto preview = std::make_shared<Preview>();
            preview->generation = generation;
            preview->status = parseColumns(read, timeColumn, currentColumn, preview->columns, progress.get());
            return PreviewPointer(std::move(preview));
        });
    auto *watcher = new QFutureWatcher<PreviewPointer>(this);
    connect(watcher, &QFutureWatcherBase::finished, this, [this, watcher] {
        watcher->deleteLater();
        const PreviewPointer preview = watcher->result();
        if (preview->generation == generation_ && !preview->status.cancelled)
            showPreview(preview);
    });
    watcher->setFuture(run);
    runs_.push_back(run);
}

void TFormChangeFile::showPreview(const PreviewPointer &preview) {
    shown_ = preview;
    const ColumnImport &columns = preview->columns;
    const int rows = static_cast<int>(std::min<std::size_t>(columns.firstPoints.size(), kPreviewRows));
    TablePreview->setRowCount(rows);
    for (int row = 0; row < rows; ++row) {
        // As imported: the current of a negative run made positive.
        const ReadPoint &point = columns.firstPoints[static_cast<std::size_t>(row)];
        const QString cells[] = {QString::number(point.line), QString::fromStdString(formatGeneral(point.time)),
                                 QString::fromStdString(formatGeneral(point.current))};
        for (int column = 0; column < 3; ++column)
            TablePreview->setItem(row, column, new QTableWidgetItem(cells[column]));
    }
    QStringList report;
    if (!preview->status)
        report << shownText(preview->status.message);
    else
        for (const std::string &line : columns.reportLines())
            report << shownText(line);
    LabelImportReport->setText(report.join(QLatin1Char('\n')));
    emit previewShown();
}

QString TFormChangeFile::shownText(const std::string &bytes) const { return fileText_.decode(QByteArray::fromStdString(bytes)); }

void TFormChangeFile::ButtonNextAnalysisClick() {
    if (isLoading())
        return;
    Status imported;
    if (shown_ && shown_->generation == generation_) {
        // The preview on screen was read from this very text and these columns.
        // The copy of a long record's columns is made on a worker, the window repainting.
        imported = shown_->status ? importParsed(whileRepainting([preview = shown_] { return preview->columns; }), record_)
                                  : shown_->status;
    } else if (isShownInPart()) {
        imported = record_.ImportText(*wholeFile_, chosenColumn(*ComboBoxTimeColumn), chosenColumn(*ComboBoxCurrentColumn));
    } else {
        const QByteArray text = fileText_.encode(heldText(*RichEditConvert));
        imported = record_.ImportText(std::string_view(text.constData(), static_cast<std::size_t>(text.size())),
                                      chosenColumn(*ComboBoxTimeColumn), chosenColumn(*ComboBoxCurrentColumn));
    }
    if (!imported) {
        // The text stays, so the user can delete what is not data and try again.
        dialogs(this).error(this, shownText(imported.message));
        return;
    }
    Converted = true;
    // The record holds the points now: the preview's copy of a long record's columns goes.
    shown_.reset();
    forgetFinishedRuns();
    accept();
}

int TFormChangeFile::chosenColumn(const QComboBox &box) { return box.currentIndex() < 0 ? 0 : box.currentIndex() + 1; }

void TFormChangeFile::nameColumns(const QString &text) {
    const QStringList names = headerNames(text);
    for (QComboBox *box : {ComboBoxTimeColumn, ComboBoxCurrentColumn})
        for (int column = 1; column <= box->count(); ++column)
            box->setItemText(column - 1, column <= names.size() ? QStringLiteral("%1: %2").arg(column).arg(names[column - 1])
                                                                : QString::number(column));
}

void TFormChangeFile::forgetFinishedRuns() {
    runs_.erase(std::remove_if(runs_.begin(), runs_.end(), [](const QFuture<PreviewPointer> &run) { return run.isFinished(); }),
                runs_.end());
}
