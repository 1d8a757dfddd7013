#include "ui/editor/editor_window.h"

#include "engine/io/file_write.h"
#include "engine/io/text_file.h"
#include "ui/common/dialogs.h"
#include "ui/common/error_guard.h"
#include "ui/common/window_placement.h"

#include <QFile>
#include <QFontDatabase>
#include <QKeySequence>
#include <QMenu>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

using namespace kest;

namespace {

const QString kCaption = QStringLiteral("View and Edit");

QAction *menuItem(QMenu *menu, const char *name, const QString &caption, QKeySequence::StandardKey key = QKeySequence::UnknownKey) {
    QAction *action = menu->addAction(caption);
    action->setObjectName(QString::fromLatin1(name));
    if (key != QKeySequence::UnknownKey)
        action->setShortcuts(key);
    return action;
}

// Each line of an opened file remembers its own line end in the format of its block,
// which the text keeps through typing and Undo; both parts of a split line keep it, and
// lines joined into one keep that of the first. A line the file did not have (pasted, or
// typed into an emptied window) has none and ends as the line above it does.
constexpr int kLineEndProperty = QTextFormat::UserProperty + 1;

// The line ends of the bytes in order, as the decoded text turns each into '\n'.
std::vector<QByteArray> lineEndsOf(const QByteArray &bytes) {
    std::vector<QByteArray> ends;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        if (bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n') {
            ends.emplace_back("\r\n");
            ++i;
        } else if (bytes[i] == '\r' || bytes[i] == '\n') {
            ends.emplace_back(1, bytes[i]);
        }
    }
    return ends;
}

// Records the line end of each line of a text just set from the file's bytes. The marks
// are not an edit: no Undo step, no modified document.
void recordLineEnds(QTextDocument &document, const QByteArray &bytes) {
    const std::vector<QByteArray> ends = lineEndsOf(bytes);
    // A character that the text shows as a line break of its own (U+2029) leaves lines and
    // line ends unpaired: every line then ends in the file's usual line end.
    if (static_cast<std::size_t>(document.blockCount()) != ends.size() + 1)
        return;
    document.setUndoRedoEnabled(false);
    QTextCursor cursor(&document);
    cursor.beginEditBlock();
    QTextBlock block = document.begin();
    for (const QByteArray &end : ends) {
        QTextBlockFormat format = block.blockFormat();
        format.setProperty(kLineEndProperty, end);
        cursor.setPosition(block.position());
        cursor.setBlockFormat(format);
        block = block.next();
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(true);
}

// The bytes of the text: each line in the file's code page, followed by its own line end
// or, for a line the file did not have, by that of the line above (the file's usual line
// end at the top); the last line by none. A line broken with Shift+Return inside a block
// ends there as the block does.
QByteArray fileBytes(const QTextDocument &document, const EightBitText &fileText) {
    QByteArray bytes;
    QByteArray lineEnd = fileText.lineEnd();
    for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
        if (const QVariant recorded = block.blockFormat().property(kLineEndProperty); recorded.isValid())
            lineEnd = recorded.toByteArray();
        const QStringList parts = block.text().split(QChar::LineSeparator);
        for (qsizetype i = 0; i < parts.size(); ++i) {
            if (i > 0)
                bytes += lineEnd;
            bytes += fileText.encode(parts[i]);
        }
        if (block.next().isValid())
            bytes += lineEnd;
    }
    return bytes;
}

}  // namespace

TFormEdit::TFormEdit(QWidget *parent) : QMainWindow(parent) {
    setObjectName(QStringLiteral("FormEdit"));
    setWindowTitle(kCaption);
    // The editor lives beside the main window; closing the main window ends the program.
    setAttribute(Qt::WA_QuitOnClose, false);
    resize(760, 600);
    keepInsideScreen(*this);

    RichEditEditor = new QPlainTextEdit(this);
    RichEditEditor->setObjectName(QStringLiteral("RichEditEditor"));
    RichEditEditor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Data files are columns of numbers: a fixed-pitch font keeps them aligned.
    RichEditEditor->setFont(QFontDatabase::systemFont(QFontDatabase::FixedFont));
    RichEditEditor->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    RichEditEditor->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    setCentralWidget(RichEditEditor);

    menuBar()->setObjectName(QStringLiteral("MainMenu1"));
    // The '&' marks each caption's mnemonic. The text field handles the keys of copying and
    // pasting itself, so the edit menu has none of its own.
    QMenu *files = menuBar()->addMenu(QStringLiteral("&Files"));
    files->setObjectName(QStringLiteral("Files1"));
    onTriggered(menuItem(files, "OpenEditor", QStringLiteral("&Open"), QKeySequence::Open), this, &TFormEdit::OpenEditorClick);
    onTriggered(menuItem(files, "SaveEditor", QStringLiteral("&Save"), QKeySequence::Save), this, &TFormEdit::SaveEditorClick);
    QAction *saveAs = menuItem(files, "SaveAsEditor", QStringLiteral("Save &As"), QKeySequence::SaveAs);
    // Ctrl+Shift+S as well where the platform's standard keys lack it (some have none).
    if (const QKeySequence key(QStringLiteral("Ctrl+Shift+S")); !saveAs->shortcuts().contains(key))
        saveAs->setShortcuts(saveAs->shortcuts() << key);
    onTriggered(saveAs, this, &TFormEdit::SaveAsEditorClick);
    onTriggered(menuItem(files, "PrintEditor", QStringLiteral("&Print"), QKeySequence::Print), this, &TFormEdit::PrintEditorClick);
    onTriggered(menuItem(files, "PrinterSetUpEditor", QStringLiteral("Set P&rinter")), this, &TFormEdit::PrinterSetUpEditorClick);
    onTriggered(menuItem(files, "ExitEditor", QStringLiteral("E&xit")), this, &TFormEdit::ExitEditorClick);
    QMenu *edit = menuBar()->addMenu(QStringLiteral("&Edit"));
    edit->setObjectName(QStringLiteral("Edit1"));
    onTriggered(menuItem(edit, "CopyEditor", QStringLiteral("&Copy")), this, &TFormEdit::CopyEditorClick);
    onTriggered(menuItem(edit, "DeleteEditor", QStringLiteral("&Delete")), this, &TFormEdit::DeleteEditorClick);
    onTriggered(menuItem(edit, "PasteEditor", QStringLiteral("&Paste")), this, &TFormEdit::PasteEditorClick);
}

TFormEdit::~TFormEdit() = default;

void TFormEdit::clearAndShow() {
    RichEditEditor->clear();
    show();
    raise();
    activateWindow();
}

void TFormEdit::OpenEditorClick() {
    const QString path = dialogs(this).openFileName(this, kEditorOpenFilter, 0, FilenameEditor);
    if (path.isEmpty())
        return;
    openFile(path);
}

bool TFormEdit::openAndShow(const QString &path) {
    show();
    raise();
    activateWindow();
    return openFile(path);
}

bool TFormEdit::openFile(const QString &path) {
    std::string content;
    if (const Status read = readTextFile(QFile::encodeName(path).toStdString(), content); !read) {
        dialogs(this).error(this, failureText(path, QString::fromStdString(read.message)));
        return false;
    }
    const QByteArray bytes = QByteArray::fromStdString(content);
    // Only a file that was read completely takes over the name that "Save" writes to.
    fileText_ = EightBitText::detect(bytes);
    RichEditEditor->setPlainText(fileText_.decode(bytes));
    recordLineEnds(*RichEditEditor->document(), bytes);
    RichEditEditor->document()->setModified(false);
    FilenameEditor = path;
    setWindowTitle(path);
    return true;
}

void TFormEdit::SaveEditorClick() {
    if (FilenameEditor.isEmpty()) {
        SaveAsEditorClick();
        return;
    }
    writeTo(FilenameEditor);
}

void TFormEdit::SaveAsEditorClick() {
    // The file's own name, under a filter that takes it as it is: a *.Fit file is offered
    // as itself, never under the first data type's extension.
    int filterIndex = filterEntryTaking(kEditorSaveFilter, FilenameEditor);
    const QString path = dialogs(this).saveFileNameAndFilter(this, kEditorSaveFilter, FilenameEditor, filterIndex);
    if (path.isEmpty())
        return;
    // The name chosen is the one "Save" writes to from now on, even when this write fails:
    // a later "Save" must never go silently to the file opened before.
    FilenameEditor = path;
    writeTo(path);
}

bool TFormEdit::writeTo(const QString &path) {
    const QByteArray bytes = fileBytes(*RichEditEditor->document(), fileText_);
    const Status written = writeFileAtomically(QFile::encodeName(path).toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
    if (!written) {
        dialogs(this).error(this, failureText(path, QString::fromStdString(written.message)));
        return false;
    }
    RichEditEditor->document()->setModified(false);
    setWindowTitle(path);
    return true;
}

void TFormEdit::PrintEditorClick() {
    if (!dialogs(this).print(this, printer_))
        return;
    printer_.setDocName(QStringLiteral("Print"));
    RichEditEditor->print(&printer_);
}

void TFormEdit::PrinterSetUpEditorClick() { dialogs(this).printerSetup(this, printer_); }

void TFormEdit::ExitEditorClick() { close(); }

void TFormEdit::CopyEditorClick() { RichEditEditor->copy(); }
void TFormEdit::DeleteEditorClick() { RichEditEditor->cut(); }
void TFormEdit::PasteEditorClick() { RichEditEditor->paste(); }
