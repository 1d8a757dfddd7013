// Every modal dialog of the program goes through this interface, so that tests can script
// the user's answers and no test ever blocks on a real dialog. A window asks for the
// dialogs of its place in the window tree: the Qt dialogs, unless a test gave the window
// (or one of its parents) others with useDialogs().
#pragma once

#include <QString>
#include <QStringList>


class QPrinter;
class QWidget;
namespace kest { struct Status; }

// The answer to "save first?" before something computed would be lost.
enum class SaveChoice { Save, Discard, Cancel };

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // Filters use the program's own notation "Description|*.ext;*.ext2|Other|*.*";
    // filterIndex is 0-based. An empty result means the user cancelled.
    virtual QString openFileName(QWidget *parent, const QString &filter, int filterIndex, const QString &proposal) = 0;
    // Several files at once; an empty list means the user cancelled.
    virtual QStringList openFileNames(QWidget *parent, const QString &filter, const QString &folder) = 0;
    // A folder; an empty result means the user cancelled.
    virtual QString folderName(QWidget *parent, const QString &folder) = 0;
    // Asks before an existing file is overwritten. A name typed without an extension of the
    // chosen filter gets it (withChosenExtension).
    virtual QString saveFileName(QWidget *parent, const QString &filter, const QString &proposal) = 0;
    // The same, for a caller that needs the filter the user chose: filterIndex selects the
    // filter at first and holds the chosen one afterwards.
    virtual QString saveFileNameAndFilter(QWidget *parent, const QString &filter, const QString &proposal,
                                          int &filterIndex) = 0;

    // Modal error box with one OK button.
    virtual void error(QWidget *parent, const QString &message) = 0;
    // Plain modal message box with one OK button.
    virtual void message(QWidget *parent, const QString &message) = 0;
    // A question answered with OK (true) or Cancel (false).
    virtual bool question(QWidget *parent, const QString &question) = 0;
    // Asks whether to save what would be lost: Save, Discard or Cancel.
    virtual SaveChoice saveFirst(QWidget *parent, const QString &question) = 0;

    // Printer set-up and print dialogs: false when cancelled. The printer keeps the choice.
    virtual bool printerSetup(QWidget *parent, QPrinter &printer) = 0;
    virtual bool print(QWidget *parent, QPrinter &printer) = 0;
};

// The dialogs for a window or control: those given to it or its nearest parent with
// useDialogs(), otherwise the Qt dialogs.
Dialogs &dialogs(const QWidget *context);
// Lets window and everything inside it use `dialogs`, which must outlive it.
void useDialogs(QWidget &window, Dialogs &dialogs);

// The one way a window reports a failed operation: an error box with the file concerned
// and what went wrong, as a sentence (failureText).
void showFailure(QWidget *parent, const kest::Status &status);

// The number in a field's text, by the rule of every numeric field; a text that is not one is
// shown as a failure ("'x' is not a valid floating point value."), and the result is false.
bool readNumber(QWidget *parent, const QString &text, double &value);

// A message as the windows show it: a sentence with its first letter upper-case and a
// final full stop, unless it already ends in ".", "!" or "?". The engine's messages are
// lower-case fragments ("cannot open the file"), as the batch tool prints them after the
// path. A message that starts with anything but a plain lower-case word (a quoted value,
// a name such as "e_ref") keeps its start.
QString asSentence(const QString &message);
// "<path>: <message as a sentence>", or the sentence alone for an empty path. A status's
// path is shown with its control bytes escaped, as Status::describe() shows it.
QString failureText(const QString &path, const QString &message);
QString failureText(const kest::Status &status);

// The name a save dialog writes to: `path` as typed, with the extension of the filter
// entry at filterIndex appended when the name ends in none of that entry's extensions
// ("gui" -> "gui.DIS0", "run.2" -> "run.2.DIS0", "gui.dis0" stays) nor in one of the
// program's own file types (.DIS0 ... .Eref, .Fit, .Spectrum, .kest, .csv, .txt, .png, .svg,
// .pdf, .html, which stay whatever the filter). An entry of several extensions adds its first; an entry that
// takes any name ("*.*", "*") adds nothing.
QString withChosenExtension(const QString &path, const QString &filter, int filterIndex);

// The entry of a "Desc|*.a;*.b|..." filter that takes the name of `path` as it is (one of
// its patterns ends as the name does, or takes any name): `preferred` when it does,
// otherwise the first entry that does, otherwise `preferred`.
int filterEntryTaking(const QString &filter, const QString &path, int preferred = 0);

// "Description|*.a;*.b|..." as a Qt filter "Description (*.a *.b);;...".
QString qtFilter(const QString &filter);
// The Qt filter entry at filterIndex of a filter in the program's notation.
QString qtFilterEntry(const QString &filter, int filterIndex);
