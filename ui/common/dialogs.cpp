/*
 * Implements the program's dialogs with Qt's file, message and print dialogs, and converts between
 * the program's "Description|patterns|..." filter notation and Qt's. Save dialogs run through
 * askSaveName, which appends the chosen entry's extension with withChosenExtension and asks before
 * replacing a file whose name that extension changed. dialogs() walks up the parent chain for a
 * Dialogs object attached with useDialogs and falls back to one shared QtDialogs. Failure messages
 * become sentences through asSentence, with failureText putting the path in front.
 */
#include "ui/common/dialogs.h"

#include <cstring>

#include "engine/base/number_format.h"
#include "engine/base/status.h"
#include "engine/session/record_files.h"
#include "ui/common/text_conversion.h"

#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QMessageBox>
#include <QPrintDialog>
#include <QPrinter>
#include <QPushButton>
#include <QStringList>
#include <QVariant>
#include <QWidget>

using namespace kest;

namespace {

QStringList qtFilterEntries(const QString &filter) {
    const QStringList parts = filter.split('|');
    QStringList entries;
    // Parts alternate description and patterns, so "A|*.a;*.b|B|*.*" gives "A (*.a *.b)" and "B
    // (*.*)"; a trailing description without patterns is dropped.
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        QString patterns = parts[i + 1];
        patterns.replace(';', ' ');
        entries << parts[i] + " (" + patterns + ")";
    }
    // A filter without '|' is a pattern list alone and is used as its own entry.
    if (parts.size() == 1 && !parts[0].isEmpty())
        entries << parts[0];
    return entries;
}

// The patterns of the entry at filterIndex: "*.a", "*.b" of "Description|*.a;*.b|...", or
// those of a filter that is a pattern list alone ("*.DIS0").
QStringList filterPatterns(const QString &filter, int filterIndex) {
    const QStringList parts = filter.split('|');
    // Entry n's patterns sit at part 2n+1; a lone pattern list has only entry 0, at part 0.
    const qsizetype at = parts.size() == 1 ? 0 : 2 * qsizetype{filterIndex} + 1;
    if (filterIndex < 0 || (parts.size() == 1 && filterIndex != 0) || at >= parts.size())
        return {};
    return parts[at].split(';', Qt::SkipEmptyParts);
}

// Whether a pattern's ending after its leading '*' takes any name ("*", "*.*").
bool takesAnyName(const QString &ending) {
    return ending.isEmpty() || ending.contains('*') || ending.contains('?') || ending.contains('[');
}

bool confirmReplace(QWidget *parent, const QString &path) {
    return QMessageBox::question(parent, QString(),
                                 QString("%1 already exists.\nDo you want to replace it?").arg(QFileInfo(path).fileName()),
                                 QMessageBox::Yes | QMessageBox::No, QMessageBox::No) == QMessageBox::Yes;
}

// The save dialog, with the chosen filter's extension added to a name typed without one.
// The dialog asked before replacing the name as typed; a longer name that exists is asked
// about here, and declining offers the dialog again.
QString askSaveName(QWidget *parent, const QString &filter, QString proposal, int &filterIndex) {
    const QStringList entries = qtFilterEntries(filter);
    // Loops only when the user declines to replace a file whose name had an extension added; the
    // dialog then reopens proposing that name.
    for (;;) {
        QFileDialog dialog(parent, QString(), QString(), qtFilter(filter));
        dialog.setAcceptMode(QFileDialog::AcceptSave);
        if (const QString entry = qtFilterEntry(filter, filterIndex); !entry.isEmpty())
            dialog.selectNameFilter(entry);
        // The name after the filter: choosing a filter gives the name in the field the
        // filter's first extension, which would offer "x.DIS0" for an "x.Fit" proposed.
        dialog.selectFile(proposal);
        if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
            return {};
        const QString typed = dialog.selectedFiles().constFirst();
        const QString selected = dialog.selectedNameFilter();
        if (typed.isEmpty())
            return {};
        // The index follows the filter the user chose in the dialog, so the extension added and
        // the caller's filterIndex match it.
        if (const qsizetype chosen = entries.indexOf(selected); chosen >= 0)
            filterIndex = static_cast<int>(chosen);
        const QString path = withChosenExtension(typed, filter, filterIndex);
        // When no extension was added, the Qt dialog already asked about replacing that exact
        // name, so only a changed name is checked here.
        if (path == typed || !QFileInfo::exists(path) || confirmReplace(parent, path))
            return path;
        proposal = path;
    }
}

class QtDialogs final : public Dialogs {
public:
    QString openFileName(QWidget *parent, const QString &filter, int filterIndex, const QString &proposal) override {
        QString selected = qtFilterEntry(filter, filterIndex);
        return QFileDialog::getOpenFileName(parent, QString(), proposal, qtFilter(filter), &selected);
    }

    QStringList openFileNames(QWidget *parent, const QString &filter, const QString &folder) override {
        return QFileDialog::getOpenFileNames(parent, QString(), folder, qtFilter(filter));
    }

    QString folderName(QWidget *parent, const QString &folder) override {
        return QFileDialog::getExistingDirectory(parent, QString(), folder);
    }

    QString saveFileName(QWidget *parent, const QString &filter, const QString &proposal) override {
        int filterIndex = 0;
        return askSaveName(parent, filter, proposal, filterIndex);
    }

    QString saveFileNameAndFilter(QWidget *parent, const QString &filter, const QString &proposal,
                                  int &filterIndex) override {
        return askSaveName(parent, filter, proposal, filterIndex);
    }

    void error(QWidget *parent, const QString &message) override {
        QMessageBox::critical(parent, QStringLiteral("Error"), message, QMessageBox::Ok);
    }

    void message(QWidget *parent, const QString &message) override {
        QMessageBox::information(parent, QString(), message, QMessageBox::Ok);
    }

    bool question(QWidget *parent, const QString &question) override {
        return QMessageBox::question(parent, QString(), question, QMessageBox::Ok | QMessageBox::Cancel,
                                     QMessageBox::Cancel) == QMessageBox::Ok;
    }

    SaveChoice saveFirst(QWidget *parent, const QString &question) override {
        switch (QMessageBox::warning(parent, QString(), question, QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel,
                                     QMessageBox::Save)) {
        case QMessageBox::Save:
            return SaveChoice::Save;
        case QMessageBox::Discard:
            return SaveChoice::Discard;
        default:
            return SaveChoice::Cancel;
        }
    }

    bool printerSetup(QWidget *parent, QPrinter &printer) override {
        // A page set-up alone cannot choose the printer, nor a PDF file where there is no
        // printer: the print dialog can, restricted to what a set-up decides.
        QPrintDialog dialog(&printer, parent);
        dialog.setWindowTitle(QStringLiteral("Printer Setup"));
        dialog.setOptions(QAbstractPrintDialog::PrintToFile | QAbstractPrintDialog::PrintShowPageSize);
        // The button box is looked up by type; when the dialog has none, or none with an Ok
        // button, the label is left as it is.
        if (auto *buttons = dialog.findChild<QDialogButtonBox *>())
            if (QPushButton *ok = buttons->button(QDialogButtonBox::Ok))
                ok->setText(QStringLiteral("OK"));
        return dialog.exec() == QDialog::Accepted;
    }

    bool print(QWidget *parent, QPrinter &printer) override {
        QPrintDialog dialog(&printer, parent);
        return dialog.exec() == QDialog::Accepted;
    }
};

// The property stores a raw pointer to the Dialogs object and does not own it, which is why
// useDialogs requires the dialogs to outlive the window.
constexpr const char *kDialogsProperty = "kestDialogs";

}  // namespace

// The nearest widget up the parent chain that carries the property wins, so a test can give
// dialogs to one window inside another that has different ones.
Dialogs &dialogs(const QWidget *context) {
    for (const QWidget *widget = context; widget; widget = widget->parentWidget())
        if (const QVariant given = widget->property(kDialogsProperty); given.isValid())
            return *static_cast<Dialogs *>(given.value<void *>());
    // Stateless: every window may share it.
    static QtDialogs qtDialogs;
    return qtDialogs;
}

void useDialogs(QWidget &window, Dialogs &dialogs) {
    window.setProperty(kDialogsProperty, QVariant::fromValue(static_cast<void *>(&dialogs)));
}

void showFailure(QWidget *parent, const Status &status) { dialogs(parent).error(parent, failureText(status)); }

QString asSentence(const QString &message) {
    QString text = message;
    while (!text.isEmpty() && text.back().isSpace())
        text.chop(1);
    if (text.isEmpty())
        return text;
    // wordEnd counts the leading lower-case letters: "cannot open" gives 6, "e_ref ..." gives 1,
    // and "'x' ..." gives 0.
    qsizetype wordEnd = 0;
    while (wordEnd < text.size() && text[wordEnd].isLetter() && text[wordEnd].isLower())
        ++wordEnd;
    // The start is capitalised only when it is a plain word: "e_ref" stops at '_' and is kept as
    // written, while "cannot open the file" becomes "Cannot open the file.".
    const bool plainWord = wordEnd > 0 && (wordEnd == text.size() || text[wordEnd] == ' ' || text[wordEnd] == ':' ||
                                           text[wordEnd] == ',' || text[wordEnd] == ';');
    if (plainWord)
        text[0] = text[0].toUpper();
    if (!QStringLiteral(".!?").contains(text.back()))
        text += '.';
    return text;
}

QString failureText(const QString &path, const QString &message) {
    return path.isEmpty() ? asSentence(message) : path + QStringLiteral(": ") + asSentence(message);
}

bool readNumber(QWidget *parent, const QString &text, double &value) {
    if (const Status s = readReal(toStdString(text), value); !s) {
        showFailure(parent, s);
        return false;
    }
    return true;
}

QString failureText(const Status &status) {
    return failureText(status.path.empty() ? QString() : toQString(pathForMessage(status.path)), toQString(status.message));
}

QString withChosenExtension(const QString &path, const QString &filter, int filterIndex) {
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    if (name.isEmpty())
        return path;
    // A name that already ends in one of the program's own file types keeps it, whatever
    // the filter: "x.Fit" saved under the editor's data-file filter stays "x.Fit".
    if (recordFileTypeOf(name.toStdString()) != nullptr)
        return path;
    // The length check means a name that is only the ending, such as ".csv", does not count as
    // ending in that type.
    for (const char *type : {".kest", ".csv", ".txt", ".png", ".svg", ".pdf", ".html"})
        if (name.endsWith(QLatin1String(type), Qt::CaseInsensitive) && name.size() > static_cast<qsizetype>(std::strlen(type)))
            return path;
    QString extension;
    // For "gui" under the filter "Data|*.DIS0" the pattern gives the ending ".DIS0", the name does
    // not end in it, and the result is "gui.DIS0".
    for (const QString &pattern : filterPatterns(filter, filterIndex)) {
        const QString trimmed = pattern.trimmed();
        // Only "*<ending>" patterns name an extension; anything else lets the name be.
        if (!trimmed.startsWith('*'))
            return path;
        const QString ending = trimmed.mid(1);
        // A name already ending in any one of the entry's endings keeps its name, whichever of
        // them it is.
        if (takesAnyName(ending) || name.endsWith(ending, Qt::CaseInsensitive))
            return path;
        if (extension.isEmpty() && ending.startsWith('.'))
            extension = ending;
    }
    return path + extension;
}

int filterEntryTaking(const QString &filter, const QString &path, int preferred) {
    const QString name = path.mid(path.lastIndexOf('/') + 1);
    const auto takes = [&](int index) {
        for (const QString &pattern : filterPatterns(filter, index)) {
            const QString trimmed = pattern.trimmed();
            if (trimmed.startsWith('*') && (takesAnyName(trimmed.mid(1)) || name.endsWith(trimmed.mid(1), Qt::CaseInsensitive)))
                return true;
        }
        return false;
    };
    // The preferred entry is checked first, so a name that several entries take keeps the caller's
    // choice.
    if (takes(preferred))
        return preferred;
    // The entries are counted as qtFilterEntries counts them, so a trailing description without
    // patterns is never tried.
    const qsizetype count = qtFilterEntries(filter).size();
    for (int index = 0; index < count; ++index)
        if (takes(index))
            return index;
    return preferred;
}

QString qtFilter(const QString &filter) { return qtFilterEntries(filter).join(";;"); }

QString qtFilterEntry(const QString &filter, int filterIndex) {
    const QStringList entries = qtFilterEntries(filter);
    return filterIndex >= 0 && filterIndex < entries.size() ? entries[filterIndex] : QString();
}
