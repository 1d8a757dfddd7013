// The column-data import window: the user opens a raw measurement text file, chooses the
// columns of time and current, checks below the text what will be imported and what is
// skipped, edits the text where needed, and "OK" fills the analysis record from the text.
// The main window empties it, shows it modally and reads Converted afterwards.
#pragma once

#include "ui/common/eight_bit_text.h"

#include <QDialog>
#include <QFuture>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace kest { class Analysis; }
class QAction;
class QComboBox;
class QGroupBox;
class QLabel;
class QMenu;
class QMenuBar;
class QPlainTextEdit;
class QPushButton;
class QTableWidget;
class QTimer;
namespace kest { struct Progress; }

class TFormChangeFile : public QDialog {
    Q_OBJECT

public:
    // "OK" fills `record`; opening a file sets its FilenameOriginal.
    explicit TFormChangeFile(kest::Analysis &record, QWidget *parent = nullptr);
    ~TFormChangeFile() override;
    // True once "OK" has filled the record; the main window resets it before each showing.
    bool Converted = false;

    // Empties the text area; the main window does it before every import.
    void clearText();
    // Shows the window modally until "OK", "Exit" or the close button.
    int showModally();
    // Opens the file at path as "Open file of data" does once the dialog returned it; the
    // main window uses it for a file dropped on it. A file that cannot be read (or is
    // UTF-16) is an error box and leaves the window as it was. True when opened. A large
    // file goes into the text area piece by piece while the window keeps responding; "OK"
    // waits until it is all there (see isLoading).
    bool openPath(const QString &path);
    bool isLoading() const;

    // Handlers.
    void ButtonLoadConvertClick();
    void OpenConvertClick();
    void ExitConvertClick();
    void CopyConvertClick();
    void CopyConvertPopUpMenuClick();
    void DeleteConvertClick();
    void DeleteConvertPopUpMenuClick();
    void PasteConvertClick();
    void PasteConvertPopUpMenuClick();
    void ButtonNextAnalysisClick();

    QMenuBar *MainMenu1;
    QMenu *PopupMenu1;
    QGroupBox *GroupBox1;
    QLabel *Label5;
    QLabel *Label1;
    QLabel *Label2;
    QLabel *Label3;
    QLabel *Label4;
    QPushButton *ButtonLoadConvert;
    QComboBox *ComboBoxTimeColumn;
    QComboBox *ComboBoxCurrentColumn;
    QPushButton *ButtonNextAnalysis;
    QPlainTextEdit *RichEditConvert;
    // The preview below the text: the first points as they will be imported, and the report.
    QTableWidget *TablePreview;
    QLabel *LabelImportReport;
    // Above the text, when it shows only the beginning of a long file: says so.
    QLabel *LabelShownPart;

    // A file of more lines, or with a longer line, is shown only in part: its first
    // kShownLines lines, of each at most kShownCharacters bytes, read-only. The preview and
    // "OK" read the whole file.
    static constexpr qsizetype kShownLines = 3000;
    static constexpr qsizetype kShownCharacters = 2000;
    bool isShownInPart() const { return wholeFile_ != nullptr; }

signals:
    // The preview shows the text and the columns as they are now.
    void previewShown();
    // A large file is all in the text area.
    void loaded();

private:
    struct Preview;
    using PreviewPointer = std::shared_ptr<const Preview>;

    void openFile();
    // Column 1..9 chosen in a box, 0 while it still shows its prompt.
    static int chosenColumn(const QComboBox &box);
    // Report text of the engine (bytes of the file's encoding) for a widget.
    QString shownText(const std::string &bytes) const;

    // The text or a column changed: the preview is read again after a pause in typing.
    void inputChanged(int pauseMilliseconds);
    void startPreview();
    void showPreview(const PreviewPointer &preview);
    void loadNextPiece();
    void stopLoading();
    // The column boxes name the columns of the text's header line, if it has one.
    void nameColumns(const QString &text);
    void forgetFinishedRuns();

    kest::Analysis &record_;
    EightBitText fileText_;  // how the text of the last opened file maps back to bytes

    QTimer *previewTimer_;
    QTimer *loadTimer_;
    std::uint64_t generation_ = 0;  // counts the changes of text and columns
    PreviewPointer shown_;          // the preview on screen
    std::shared_ptr<kest::Progress> latestRun_;
    std::vector<QFuture<PreviewPointer>> runs_;  // previews still being read, the stale ones cancelled
    QByteArray loading_;            // the file going into the text area
    // The whole file when the text area shows only its beginning.
    std::shared_ptr<const std::string> wholeFile_;
    qsizetype loadedUpTo_ = 0;
};
