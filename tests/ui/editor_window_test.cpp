// The text viewer and editor, driven through its menu items with scripted dialogs.
#include "window_fixture.h"
#include "ui/editor/editor_window.h"
#include "ui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QLineEdit>
#include <QMenuBar>
#include <QPlainTextEdit>
#include <QTemporaryDir>
#include <QTest>
#include <QTextCursor>
#include <QTimer>

#include <memory>

using namespace kest;

class EditorWindowTest : public QObject, public WindowFixture {
    Q_OBJECT

private:
    std::unique_ptr<TFormEdit> window;

    QString path(const char *name) const { return filePath(QString::fromLatin1(name)); }
    static QByteArray contentOf(const QString &file) {
        // Opens read-only and returns the whole content, or the marker "<missing>" when the file
        // can't be opened, so a missing file never compares equal to an expected empty file.
        QFile f(file);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }
    // Lists hidden files too, so a leftover dot-named file written during a save would still show
    // up when a test expects the folder to hold only the saved file.
    QStringList filesInDir() const { return QDir(folder->path()).entryList(QDir::Files | QDir::Hidden); }
    // The answer is queued before the menu item fires, so the scripted open dialog hands back this
    // path as if the user had picked it.
    void openFile(const QString &file) {
        answers->openAnswers.push_back(file);
        trigger("OpenEditor");
    }
    void typeAtStart(const QString &text) {
        // A cursor built on the document sits at position 0, so the text goes in before the first
        // character; inserting through the document marks it as modified, which later Saves rely
        // on.
        QTextCursor cursor(window->RichEditEditor->document());
        cursor.insertText(text);
    }

private slots:
    void init() {
        // Each test slot gets a fresh window, built by init and destroyed by cleanup, so no file
        // name, text or modified mark carries over between tests.
        window = std::make_unique<TFormEdit>();
        startWindowTest(*window);
        window->show();
    }
    void cleanup() { window.reset(); }

    void offersTheMenusAndFilters() {
        QCOMPARE(window->windowTitle(), QStringLiteral("View and Edit"));
        QStringList items;
        // As read: without the '&' that marks the mnemonic.
        for (QAction *menu : window->menuBar()->actions()) {
            items << QString(menu->text()).remove('&');
            // Items are indented by two spaces under their menu, so one flat list holds both the
            // order and the nesting.
            for (QAction *item : menu->menu()->actions())
                items << QStringLiteral("  ") + QString(item->text()).remove('&');
        }
        QCOMPARE(items, (QStringList{"Files", "  Open", "  Save", "  Save As", "  Print", "  Set Printer", "  Exit", "Edit",
                                     "  Copy", "  Delete", "  Paste"}));
        QCOMPARE(window->RichEditEditor->lineWrapMode(), QPlainTextEdit::NoWrap);

        // No answers are queued here; the two triggers only make the scripted dialogs record their
        // requests, and front() is the first request of each kind.
        trigger("OpenEditor");
        trigger("SaveAsEditor");
        QCOMPARE(answers->openRequests.front().filter,
                 QStringLiteral("KESTデータ|*.DIS0;*.DIS1;*.KEST0;*.KEST1;*.ErefP;*.ErefN;*.Eref;*.txt|すべてのデータ(*.*)|*.*"));
        QCOMPARE(answers->saveRequests.front().filter,
                 QStringLiteral("KESTデータ|*.DIS0;*.DIS1;*.KEST0;*KEST1;*.ErefP;*.ErefN;*.Eref;*.txt|すべてのデータ(*.*)|*.*"));
    }

    void saveWithoutANameAsksForOne() {
        window->RichEditEditor->setPlainText(QStringLiteral("% note\nline two"));
        // The empty first answer stands for a cancelled dialog; the second path is used only by
        // the second Save.
        answers->saveAnswers = {QString(), path("new.txt")};

        trigger("SaveEditor");
        QCOMPARE(answers->saveRequests.size(), size_t(1));
        // After the cancel, nothing is written, no name is kept and the caption stays the default
        // one.
        QVERIFY(filesInDir().isEmpty());
        QVERIFY(window->FilenameEditor.isEmpty());
        QCOMPARE(window->windowTitle(), QStringLiteral("View and Edit"));

        // Marks the text as changed so the second Save acts on an edited document, and the check
        // below can see a successful save clear the mark.
        window->RichEditEditor->document()->setModified(true);
        trigger("SaveEditor");
        QCOMPARE(answers->saveRequests.size(), size_t(2));
        // A new file gets CR LF for each typed line end and no line end is added after the last
        // line: "% note\nline two" becomes "% note\r\nline two".
        QCOMPARE(contentOf(path("new.txt")), QByteArray("% note\r\nline two"));
        QCOMPARE(window->FilenameEditor, path("new.txt"));
        QCOMPARE(window->windowTitle(), path("new.txt"));
        QVERIFY(!window->RichEditEditor->document()->isModified());
        QVERIFY(answers->errors.isEmpty());
    }

    void saveAfterOpenWritesBackWithoutADialog() {
        // Written by the test, so the folder holds exactly this one file before the editor opens
        // it.
        const QString file = writeFile("run.KEST0", "% Result of KEST Analysis1\r\n0.001     5     0     0\r\n");
        openFile(file);
        QCOMPARE(window->FilenameEditor, file);
        QCOMPARE(window->windowTitle(), file);
        QVERIFY(!window->RichEditEditor->document()->isModified());

        typeAtStart(QStringLiteral("% checked\n"));
        QVERIFY(window->RichEditEditor->document()->isModified());
        trigger("SaveEditor");

        // The window already has a file name from Open, so Save writes there without asking.
        QVERIFY(answers->saveRequests.empty());
        // The typed "\n" is written as CR LF, the line end of the line it joins, and the rest of
        // the file is byte for byte as before.
        QCOMPARE(contentOf(file), QByteArray("% checked\r\n% Result of KEST Analysis1\r\n0.001     5     0     0\r\n"));
        QVERIFY(!window->RichEditEditor->document()->isModified());
        // No second or temporary file is left beside the saved one.
        QCOMPARE(filesInDir(), QStringList{"run.KEST0"});
    }

    void aFailedOpenKeepsTheFileThatSaveWritesTo() {
        const QString first = writeFile("first.DIS0", "first\r\n");
        openFile(first);
        // A missing file and then a folder: both opens fail, each reports one error, and neither
        // may replace the file name kept from the first open.
        openFile(path("missing.DIS0"));
        openFile(folder->path());

        QCOMPARE(answers->errors.size(), 2);
        QVERIFY(answers->errors.front().contains(QStringLiteral("missing.DIS0")));
        QCOMPARE(window->FilenameEditor, first);
        QCOMPARE(window->windowTitle(), first);
        // The file's CR LF reads back as a single "\n" in the editor.
        QCOMPARE(window->RichEditEditor->toPlainText(), QStringLiteral("first\n"));

        typeAtStart(QStringLiteral("edited "));
        trigger("SaveEditor");
        QCOMPARE(contentOf(first), QByteArray("edited first\r\n"));
        // Save wrote to the first file and did not create the missing one.
        QVERIFY(!QFileInfo::exists(path("missing.DIS0")));
    }

    // After a "Save As" that failed, "Save" goes to the name the user chose, never silently
    // to the file opened before; the caption and the modified mark stay.
    void aFailedSaveAsKeepsTheChosenNameForSave() {
        const QString file = writeFile("kept.txt", "kept\n");
        openFile(file);
        typeAtStart(QStringLiteral("x"));
        // The folder does not exist, so writing this name fails.
        const QString chosen = path("no-such-folder/other.txt");
        answers->saveAnswers = {chosen};

        trigger("SaveAsEditor");

        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(answers->errors.front().contains(QStringLiteral("other.txt")));
        QCOMPARE(window->windowTitle(), file);
        QVERIFY(window->RichEditEditor->document()->isModified());

        trigger("SaveEditor");
        QCOMPARE(answers->errors.size(), 2);
        // The error of the second Save starts with the chosen path, showing Save tried that name
        // and not the file opened earlier.
        QVERIFY(answers->errors.back().startsWith(chosen));
        // The opened file keeps its old bytes and no new file appears.
        QCOMPARE(contentOf(file), QByteArray("kept\n"));
        QCOMPARE(filesInDir(), QStringList{"kept.txt"});
    }

    // "Save As" offers the open file's own name under a filter that takes it as it is, so
    // that one Enter saves the file as itself: a *.Fit beside its measurement's *.DIS0 was
    // offered under the data types' filter, whose first extension made it "x.DIS0".
    void saveAsOffersTheOpenFilesOwnName() {
        // Sits beside the cases' files; it is checked at the end to be untouched, since a wrong
        // extension swap would overwrite it.
        const QString measurement = writeFile("x.DIS0", "% Data of Discharge Current\r\n");
        const struct {
            const char *name;
            int filterIndex;
        } cases[] = {{"x.Fit", 1}, {"x.DIS1", 0}, {"x.KEST1", 0}, {"notes.log", 1}};
        for (const auto &c : cases) {
            const QString file = writeFile(c.name, "% the file's own text\r\n");
            openFile(file);
            // Accepting the proposal unchanged saves the file onto itself, so its content must
            // stay as it was.
            answers->saveAnswers = {file};
            trigger("SaveAsEditor");
            QCOMPARE(answers->saveRequests.back().proposal, file);
            QVERIFY2(answers->saveRequests.back().filterIndex == c.filterIndex, c.name);
            QCOMPARE(contentOf(file), QByteArray("% the file's own text\r\n"));
        }
        QCOMPARE(contentOf(measurement), QByteArray("% Data of Discharge Current\r\n"));
        QVERIFY(answers->errors.isEmpty());
    }

    // The program's own save dialog keeps the name it proposes, whatever filter it selects.
    void theSaveDialogKeepsTheProposedName() {
        // A plain widget with no scripted answers; the test expects the program's own QFileDialog
        // to appear for it.
        QWidget unscripted;
        const struct {
            const char *name;
            int filterIndex;
        } cases[] = {{"x.Fit", 0}, {"x.Fit", 1}, {"x.DIS1", 0}};
        for (const auto &c : cases) {
            const QString proposal = path(c.name);
            QString shown = QStringLiteral("<no dialog>");
            // The zero-delay timer fires once the modal dialog's event loop runs: it reads the
            // name shown in the dialog's name field and rejects the dialog, so the call below
            // returns empty; if no dialog appears, shown keeps "<no dialog>" and the check fails.
            QTimer::singleShot(0, &unscripted, [&] {
                if (auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget())) {
                    if (auto *name = dialog->findChild<QLineEdit *>(QStringLiteral("fileNameEdit")))
                        shown = name->text();
                    dialog->reject();
                }
            });
            // Kept in a local rather than passed from the const case table.
            int filterIndex = c.filterIndex;
            QVERIFY(dialogs(&unscripted).saveFileNameAndFilter(&unscripted, kEditorSaveFilter, proposal, filterIndex).isEmpty());
            // Only the bare name is shown, for example "x.Fit" even with index 0, whose filter
            // lists other extensions.
            QCOMPARE(shown, QString::fromLatin1(c.name));
        }
    }

    // Ctrl+Shift+S, as the manual says, is "Save As".
    void ctrlShiftSIsSaveAs() {
        QVERIFY(action("SaveAsEditor")->shortcuts().contains(QKeySequence(QStringLiteral("Ctrl+Shift+S"))));
        window->activateWindow();
        // The key press reaches the window's shortcut only while the window is active.
        QVERIFY(QTest::qWaitForWindowActive(window.get()));
        QTest::keyClick(window->RichEditEditor, Qt::Key_S, Qt::ControlModifier | Qt::ShiftModifier);
        // With no file open, the shortcut leads to one recorded save request.
        QCOMPARE(answers->saveRequests.size(), size_t(1));
    }

    void openAndSaveKeepEveryByte_data() {
        QTest::addColumn<QByteArray>("bytes");
        QByteArray everyByte;
        // CR and LF are left out so line-end handling cannot touch them; the row then joins two
        // copies of the other 254 bytes with CR LF.
        for (int b = 0; b < 256; ++b)
            if (b != '\r' && b != '\n')
                everyByte += static_cast<char>(b);
        QTest::newRow("Shift-JIS, CR LF") << QByteArray("% \x8e\x9e\x8a\xd4\x81\x5b\x88\xa0 [s]\r\n0.001     1e-09     1\r\n");
        QTest::newRow("Latin-1 with no-break space") << QByteArray("% Temp\xe9rature\xa0[K]\r\n% \xb5m\r\n");
        QTest::newRow("UTF-8 with byte order mark") << QByteArray("\xef\xbb\xbf% 試料\r\n1 2\r\n");
        QTest::newRow("UTF-8, LF, no final line end") << QByteArray("% 測定\n0.001 1e-9\n0.002 5e-10");
        QTest::newRow("CR only") << QByteArray("a\rb\r");
        QTest::newRow("blank lines") << QByteArray("\r\n\r\nx\r\n\r\n");
        QTest::newRow("every byte value") << everyByte + "\r\n" + everyByte;
        // A trailing 0x1a byte after the last line end must survive the round trip.
        QTest::newRow("end-of-file byte") << QByteArray("data\r\n\x1a");
        QTest::newRow("empty file") << QByteArray();
    }
    void openAndSaveKeepEveryByte() {
        QFETCH(QByteArray, bytes);
        const QString file = writeFile("legacy.DIS0", bytes);
        openFile(file);
        // The text is saved without any edit, so every row must come back exactly as written.
        trigger("SaveEditor");
        QVERIFY(answers->errors.isEmpty());
        QCOMPARE(contentOf(file), bytes);
    }

    // A file with lines ending in CR LF, LF and CR: each line keeps its own line end through
    // edits and Undo, and a line typed anew ends as the line above it.
    void eachLineKeepsItsOwnLineEnd() {
        const QByteArray mixed = "% header\r\nunix line\nold mac line\rlast\r\n";
        const QString file = writeFile("mixed.txt", mixed);
        openFile(file);
        QPlainTextEdit *edit = window->RichEditEditor;
        // Loading leaves no undo history and no modified mark, so Undo can never step back past
        // the loaded text.
        QVERIFY(!edit->document()->isUndoAvailable());
        QVERIFY(!edit->document()->isModified());
        trigger("SaveEditor");
        QCOMPARE(contentOf(file), mixed);

        // Block 1 is "unix line", which ends in LF; the new line typed after it must also end in
        // LF.
        QTextCursor cursor(edit->document()->findBlockByNumber(1));
        cursor.movePosition(QTextCursor::EndOfBlock);
        edit->setTextCursor(cursor);
        edit->setFocus();
        QTest::keyClicks(edit, QStringLiteral(" edited"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("typed"));
        // After the inserted line, block 3 is "old mac line", whose CR end must stay CR.
        cursor = QTextCursor(edit->document()->findBlockByNumber(3));
        cursor.insertText(QStringLiteral("still "));
        trigger("SaveEditor");
        QCOMPARE(contentOf(file), QByteArray("% header\r\nunix line edited\ntyped\nstill old mac line\rlast\r\n"));

        // Undoing every step must restore the exact original bytes, line ends included.
        while (edit->document()->isUndoAvailable())
            edit->undo();
        trigger("SaveEditor");
        QCOMPARE(contentOf(file), mixed);

        // Typed into an emptied window, lines end in the file's usual line end, CR LF here.
        window->clearAndShow();
        QTest::keyClicks(edit, QStringLiteral("one"));
        QTest::keyClick(edit, Qt::Key_Return);
        QTest::keyClicks(edit, QStringLiteral("two"));
        trigger("SaveEditor");
        QCOMPARE(contentOf(file), QByteArray("one\r\ntwo"));
        QVERIFY(answers->errors.isEmpty());
    }

    void editingALegacyFileKeepsTheUntouchedBytes() {
        // Bytes in a legacy encoding that is not UTF-8; the lines not edited must be written back
        // unchanged.
        const QByteArray shiftJis = "% \x8e\x9e\x8a\xd4 \x93\x64\x97\xac\r\n0.001     1e-09     1\r\n";
        const QString file = writeFile("sjis.DIS0", shiftJis);
        openFile(file);
        typeAtStart(QStringLiteral("% 2 µs é\n"));
        trigger("SaveEditor");
        // Latin-1 characters go in as one byte each, anything else as UTF-8.
        QCOMPARE(contentOf(file), QByteArray("% 2 \xb5s \xe9\r\n") + shiftJis);

        // A line broken with Shift+Return is an ordinary line end in the file.
        window->clearAndShow();
        window->RichEditEditor->setFocus();
        QTest::keyClicks(window->RichEditEditor, QStringLiteral("a"));
        // In QPlainTextEdit, Shift+Return puts a line separator inside the block rather than
        // starting a new one.
        QTest::keyClick(window->RichEditEditor, Qt::Key_Return, Qt::ShiftModifier);
        QTest::keyClicks(window->RichEditEditor, QStringLiteral("b"));
        trigger("SaveEditor");
        QCOMPARE(contentOf(file), QByteArray("a\r\nb"));

        window->clearAndShow();
        window->RichEditEditor->setPlainText(QStringLiteral("日本"));
        trigger("SaveEditor");
        // With no Latin-1 characters, the text goes out as UTF-8, three bytes per character here.
        QCOMPARE(contentOf(file), QByteArray("\xe6\x97\xa5\xe6\x9c\xac"));
    }

    void editorOfTheMainWindowEmptiesTheTextAndKeepsTheFile() {
        const QString file = writeFile("a.KEST1", "old\r\ntext\r\n");
        openFile(file);
        window->close();
        QVERIFY(!window->isVisible());

        Analysis record;
        TFormMain main(record);
        // The editor goes in the third slot; the other side windows are left empty.
        main.setSideWindows({nullptr, nullptr, window.get(), nullptr});
        main.findChild<QAction *>("Editor1")->trigger();
        QVERIFY(window->isVisible());
        QVERIFY(window->RichEditEditor->toPlainText().isEmpty());
        // The menu item empties the text but keeps the file name and caption, so the next Save
        // overwrites that file.
        QCOMPARE(window->FilenameEditor, file);
        QCOMPARE(window->windowTitle(), file);

        trigger("SaveEditor");
        // Saving the emptied text leaves a zero-byte file.
        QCOMPARE(contentOf(file), QByteArray());
        window->RichEditEditor->setPlainText(QStringLiteral("new\ntext"));
        trigger("SaveEditor");
        QCOMPARE(contentOf(file), QByteArray("new\r\ntext"));
    }

    void exitHidesAndKeepsTheText() {
        window->RichEditEditor->setPlainText(QStringLiteral("kept"));
        trigger("ExitEditor");
        // Exit only hides the window, so the text is still there when it is shown again.
        QVERIFY(!window->isVisible());
        QCOMPARE(window->RichEditEditor->toPlainText(), QStringLiteral("kept"));
    }

    void deleteThenPasteRestoresTheText() {
        const QString text = QStringLiteral("first line\nsecond line\n");
        window->RichEditEditor->setPlainText(text);
        QTextCursor cursor(window->RichEditEditor->document());
        cursor.setPosition(6);
        // Positions 6 to 11 select "line\n": the word at 6 to 9 and the line end at 10.
        cursor.setPosition(11, QTextCursor::KeepAnchor);
        window->RichEditEditor->setTextCursor(cursor);

        trigger("CopyEditor");
        // Copy puts the selection on the clipboard and leaves the text unchanged.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("line\n"));
        QCOMPARE(window->RichEditEditor->toPlainText(), text);
        trigger("DeleteEditor");
        QCOMPARE(window->RichEditEditor->toPlainText(), QStringLiteral("first second line\n"));
        trigger("PasteEditor");
        // Paste puts the clipboard's "line\n" back at the cursor, restoring the starting text.
        QCOMPARE(window->RichEditEditor->toPlainText(), text);
    }

    void printsTheTextAsAJobNamedPrint() {
        window->RichEditEditor->setPlainText(QStringLiteral("% Data of Discharge Current\n0.001     1e-09     1\n"));
        // The scripted printer setup sends output to this PDF file instead of a printer.
        answers->printToPdf = path("printed.pdf");
        trigger("PrinterSetUpEditor");

        answers->acceptPrint = false;
        trigger("PrintEditor");
        // A declined print dialog writes nothing.
        QVERIFY(!QFileInfo::exists(path("printed.pdf")));

        answers->acceptPrint = true;
        trigger("PrintEditor");
        QCOMPARE(window->printer().docName(), QStringLiteral("Print"));
        // The accepted job writes a file that begins with the PDF header.
        QVERIFY(contentOf(path("printed.pdf")).startsWith("%PDF"));
        QVERIFY(answers->errors.isEmpty());
    }
};

QTEST_MAIN(EditorWindowTest)
#include "editor_window_test.moc"
