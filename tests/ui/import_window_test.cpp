// The column-data import window, driven through its named controls with scripted dialogs.
#include "engine/session/analysis.h"
#include "window_fixture.h"
#include "ui/import/import_window.h"
#include "ui/main/main_window.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>

#include <memory>
#include <vector>

using namespace kest;

// Registers std::vector<double> with Qt's meta-type system, so QFETCH can carry it as a column of
// the data-driven tests below.
Q_DECLARE_METATYPE(std::vector<double>)

class ImportWindowTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    // Columns are counted from 1 as the user sees them, while the boxes are indexed from 0. Column
    // 2 is index 1, and column 0 gives index -1, which leaves the box unchosen.
    void chooseColumns(int time, int current) {
        importWindow->ComboBoxTimeColumn->setCurrentIndex(time - 1);
        importWindow->ComboBoxCurrentColumn->setCurrentIndex(current - 1);
    }
    void pressOk() { QTest::mouseClick(importWindow->ButtonNextAnalysis, Qt::LeftButton); }
    void triggerImport(const char *action) {
        auto *item = importWindow->findChild<QAction *>(QString::fromLatin1(action));
        QVERIFY2(item, action);
        item->trigger();
    }
    // Selects the text from character `from` up to `to` in the text area.
    void select(int from, int to) {
        // The anchor goes at from and the position at to. The selection covers characters from up
        // to, but not including, to.
        QTextCursor cursor = importWindow->RichEditConvert->textCursor();
        cursor.setPosition(from);
        cursor.setPosition(to, QTextCursor::KeepAnchor);
        importWindow->RichEditConvert->setTextCursor(cursor);
    }

private slots:
    // The import window as the application makes it, over its main window.
    void init() {
        createMainWindow();
        // Shown directly rather than through the main window's button, so the tests can drive the
        // window without a modal loop.
        importWindow->show();
    }
    void cleanup() { destroyMainWindow(); }

    void startsWithItsCaptionsAndUnchosenColumns() {
        QCOMPARE(importWindow->windowTitle(), QStringLiteral("Change the flie of the measurement data into the file for analysis"));
        QCOMPARE(importWindow->GroupBox1->title(), QStringLiteral("Procedure of data transfor"));
        const std::pair<const char *, const char *> labels[] = {
            {"Label5", "1. Open measurement data."},  {"Label1", "2. Delete comments."},
            {"Label2", "3. Select column of time."},  {"Label3", "4. Select column of transient current."},
            {"Label4", "5. Go to analysis."}};
        for (const auto &[name, caption] : labels)
            QCOMPARE(importWindow->findChild<QLabel *>(QString::fromLatin1(name))->text(), QString::fromUtf8(caption));
        QCOMPARE(importWindow->ButtonLoadConvert->text(), QStringLiteral("Open file of data"));
        QCOMPARE(importWindow->ButtonNextAnalysis->text(), QStringLiteral("OK"));
        for (QComboBox *box : {importWindow->ComboBoxTimeColumn, importWindow->ComboBoxCurrentColumn}) {
            // Nine columns numbered 1 to 9, and none chosen at the start, so each box shows its
            // placeholder.
            QCOMPARE(box->count(), 9);
            QCOMPARE(box->itemText(0), QStringLiteral("1"));
            QCOMPARE(box->itemText(8), QStringLiteral("9"));
            QCOMPARE(box->currentIndex(), -1);
        }
        QCOMPARE(importWindow->ComboBoxTimeColumn->placeholderText(), QStringLiteral("Time"));
        QCOMPARE(importWindow->ComboBoxCurrentColumn->placeholderText(), QStringLiteral("Transient current"));
        QStringList popUp;
        for (QAction *action : importWindow->PopupMenu1->actions())
            popUp << action->text();
        // The pop-up menu's three actions, in this order.
        QCOMPARE(popUp, (QStringList{QStringLiteral("コピー"), QStringLiteral("削除"), QStringLiteral("貼り付け")}));
        QCOMPARE(importWindow->RichEditConvert->lineWrapMode(), QPlainTextEdit::NoWrap);
        // Stays false until an OK succeeds. The main window reads it to decide whether an import
        // happened.
        QVERIFY(!importWindow->Converted);
    }

    void importsTheChosenColumns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("current");
        QTest::addColumn<std::vector<double>>("times");
        QTest::addColumn<std::vector<double>>("currents");
        const std::vector<double> t{0.001, 0.002, 0.003};
        const std::vector<double> i{2.5e-9, 1.9e-9, 1.2e-9};
        // Each row gives the text, the chosen time and current columns, and the expected points.
        // Most rows expect the same three points, written in different layouts.
        QTest::newRow("one space") << "0.001 2.5e-9\n0.002 1.9e-9\n0.003 1.2e-9\n" << 1 << 2 << t << i;
        QTest::newRow("comma") << "0.001,2.5e-9\n0.002,1.9e-9\n0.003,1.2e-9" << 1 << 2 << t << i;
        QTest::newRow("tab") << "0.001\t2.5e-9\n0.002\t1.9e-9\n0.003\t1.2e-9\n" << 1 << 2 << t << i;
        // Adjacent separators count as one. With "0.001,,2.5e-9", column 2 is 2.5e-9, not an empty
        // field.
        QTest::newRow("two commas") << "0.001,,2.5e-9\n0.002,,1.9e-9\n0.003,,1.2e-9\n" << 1 << 2 << t << i;
        QTest::newRow("leading blanks") << "  0.001 2.5e-9\n\t 0.002 1.9e-9\n   0.003 1.2e-9\n" << 1 << 2 << t << i;
        QTest::newRow("columns swapped") << "2.5e-9 0.001\n1.9e-9 0.002\n1.2e-9 0.003\n" << 2 << 1 << t << i;
        // Negative currents are stored as positive: -2.5e-9 becomes 2.5e-9.
        QTest::newRow("negative currents made positive") << "0.001 -2.5e-9\n0.002 -1.9e-9\n0.003 -1.2e-9\n" << 1 << 2 << t << i;
        QTest::newRow("sign change ends the data")
            << "0.001 2.5e-9\n0.002 1.9e-9\n0.003 -0.1e-9\n0.004 1.0e-9\n" << 1 << 2 << std::vector<double>{0.001, 0.002}
            << std::vector<double>{2.5e-9, 1.9e-9};
        // Times must ascend, so the one column does here.
        const std::vector<double> rising{1.2e-9, 1.9e-9, 2.5e-9};
        // With time and current both set to column 2, both arrays hold that column. Its values are
        // made to rise because times must ascend.
        QTest::newRow("time equals current") << "0.001 1.2e-9\n0.002 1.9e-9\n0.003 2.5e-9\n" << 2 << 2 << rising
                                             << rising;
        // Columns 2 and 4 of five. The other columns are ignored whatever they hold.
        QTest::newRow("third of five columns") << "1 0.001 3 2.5e-9 5\n1 0.002 3 1.9e-9 5\n1 0.003 3 1.2e-9 5\n" << 2 << 4
                                               << t << i;
        // A header line and a line with only one value are both skipped. The three full lines
        // still give the same three points.
        QTest::newRow("header and a line of one value") << "time current\n0.001 2.5e-9\n0.0015\n0.002 1.9e-9\n0.003 1.2e-9\n"
                                                        << 1 << 2 << t << i;
        // With tabs as separators, a comma is read as the decimal mark: "0,001" gives 0.001.
        QTest::newRow("decimal commas") << "0,001\t2,5e-9\n0,002\t1,9e-9\n0,003\t1,2e-9\n" << 1 << 2 << t << i;
    }
    void importsTheChosenColumns() {
        QFETCH(QString, text);
        QFETCH(int, time);
        QFETCH(int, current);
        QFETCH(std::vector<double>, times);
        QFETCH(std::vector<double>, currents);

        // OK is pressed right after the text and columns are set, without waiting for a preview.
        // OK therefore reads the text itself.
        importWindow->RichEditConvert->setPlainText(text);
        chooseColumns(time, current);
        pressOk();

        QVERIFY(answers->errors.isEmpty());
        QVERIFY(importWindow->Converted);
        QVERIFY(!importWindow->isVisible());
        // Accepted shows that OK closed the dialog.
        QCOMPARE(importWindow->result(), int(QDialog::Accepted));
        const int n = static_cast<int>(times.size());
        QCOMPARE(record.NumberOfData, n);
        // The whole range is chosen after an import: from index 0 to n-1, with a reliability of 1
        // for every point.
        QCOMPARE(record.IndexOfBeginning, 0);
        QCOMPARE(record.IndexOfEnding, n - 1);
        QCOMPARE(static_cast<int>(record.Reliability.size()), n);
        for (int k = 0; k < n; ++k) {
            QCOMPARE(record.Time[k], times[k]);
            QCOMPARE(record.Current[k], currents[k]);
            QCOMPARE(record.Reliability[k], 1.0);
        }
    }

    void keepsTheWindowOpenWhenTheTextYieldsTooLittle_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("time");
        QTest::addColumn<int>("current");
        // Each row must give one error and leave both the window and the record as they were.
        QTest::newRow("one line") << "0.001 2.5e-9\n" << 1 << 2;
        QTest::newRow("empty text") << "" << 1 << 2;
        // The header is skipped, which leaves a single point, below the minimum of two.
        QTest::newRow("comment and one point") << "time current\n0.001 2.5e-9\n" << 1 << 2;
        // The sign flips on the second line, so the data end after one point.
        QTest::newRow("sign changes at once") << "0.001 2.5e-9\n0.002 -1.9e-9\n0.003 1.2e-9\n" << 1 << 2;
        // Column 0 gives index -1, so no time column is chosen.
        QTest::newRow("no time column chosen") << "0.001 2.5e-9\n0.002 1.9e-9\n" << 0 << 2;
        QTest::newRow("no current column chosen") << "0.001 2.5e-9\n0.002 1.9e-9\n" << 1 << 0;
    }
    void keepsTheWindowOpenWhenTheTextYieldsTooLittle() {
        QFETCH(QString, text);
        QFETCH(int, time);
        QFETCH(int, current);
        // A record that an earlier step filled must survive a failed "OK".
        record.Time = {7.0, 8.0};
        record.Current = {1.0, 2.0};
        record.Reliability = {1.0, 1.0};
        record.NumberOfData = 2;

        importWindow->RichEditConvert->setPlainText(text);
        importWindow->ComboBoxTimeColumn->setCurrentIndex(time - 1);
        importWindow->ComboBoxCurrentColumn->setCurrentIndex(current - 1);
        pressOk();

        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(!importWindow->Converted);
        QVERIFY(importWindow->isVisible());
        // The text the user typed stays in place, so they can fix it and press OK again.
        QCOMPARE(importWindow->RichEditConvert->toPlainText(), text);
        QCOMPARE(record.NumberOfData, 2);
        QCOMPARE(record.Time[0], 7.0);
    }

    void opensARawFileForEditing() {
        // A Shift-JIS header line (not UTF-8) above CR LF data; the user deletes the header.
        const QByteArray header = "\x8e\x9e\x8a\xd4 \x93\x64\x97\xac";
        // Written with CR LF line ends. The text area holds plain line breaks, as the endsWith
        // check below expects.
        const QString path = writeFile("raw.txt", header + "\r\n0.001 -2.5e-9\r\n0.002 -1.9e-9\r\n0.003 -1.2e-9\r\n");
        answers->openAnswers = {path};

        QTest::mouseClick(importWindow->ButtonLoadConvert, Qt::LeftButton);

        // Exactly one open dialog was shown, with no filter, so files of any kind can be chosen.
        QCOMPARE(answers->openRequests.size(), size_t(1));
        QVERIFY(answers->openRequests.front().filter.isEmpty());
        QCOMPARE(QString::fromStdString(record.FilenameOriginal), path);
        QCOMPARE(importWindow->windowTitle(), path);
        // Text freshly loaded from a file counts as modified.
        QVERIFY(importWindow->RichEditConvert->document()->isModified());
        const QString text = importWindow->RichEditConvert->toPlainText();
        QVERIFY(text.endsWith(QStringLiteral("\n0.001 -2.5e-9\n0.002 -1.9e-9\n0.003 -1.2e-9\n")));
        // Five blocks: the header, three data lines, and the empty block after the final line
        // break.
        QCOMPARE(importWindow->RichEditConvert->document()->blockCount(), 5);

        // Selects from the start through the first line break, so the delete removes the whole
        // header line along with its break.
        select(0, static_cast<int>(text.indexOf(QLatin1Char('\n')) + 1));
        triggerImport("DeleteConvertPopUpMenu");
        chooseColumns(1, 2);
        pressOk();

        QVERIFY(answers->errors.isEmpty());
        QVERIFY(importWindow->Converted);
        QCOMPARE(record.NumberOfData, 3);
        // The file's -1.2e-9 is stored made positive.
        QCOMPARE(record.Current[2], 1.2e-9);
    }

    void keepsTextAndNameWhenOpeningIsCancelledOrFails() {
        importWindow->RichEditConvert->setPlainText(QStringLiteral("0.001 1e-9"));
        record.FilenameOriginal = "/data/earlier.txt";
        // The first answer is empty, which stands for Cancel. The second names a file that does
        // not exist in the temporary folder.
        answers->openAnswers = {QString(), folder->filePath(QStringLiteral("missing.txt"))};

        triggerImport("OpenConvert");
        // Cancelling shows no error and changes nothing.
        QVERIFY(answers->errors.isEmpty());
        triggerImport("OpenConvert");
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(answers->errors.front().contains(QStringLiteral("missing.txt")));

        QCOMPARE(answers->openRequests.size(), size_t(2));
        // The dialog proposes the last original file's name, for both attempts.
        QCOMPARE(answers->openRequests.front().proposal, QStringLiteral("/data/earlier.txt"));
        QCOMPARE(importWindow->RichEditConvert->toPlainText(), QStringLiteral("0.001 1e-9"));
        QCOMPARE(record.FilenameOriginal, std::string("/data/earlier.txt"));
    }

    void cutThenPasteRestoresTheText_data() {
        QTest::addColumn<QString>("cut");
        QTest::addColumn<QString>("paste");
        QTest::newRow("menu") << "DeleteConvert" << "PasteConvert";
        QTest::newRow("pop-up menu") << "DeleteConvertPopUpMenu" << "PasteConvertPopUpMenu";
    }
    void cutThenPasteRestoresTheText() {
        QFETCH(QString, cut);
        QFETCH(QString, paste);
        const QString text = QStringLiteral("% comment\n0.001 2.5e-9\n0.002 1.9e-9\n");
        importWindow->RichEditConvert->setPlainText(text);
        // The first ten characters are "% comment" and its line break, so the cut removes exactly
        // the comment line.
        select(0, 10);

        trigger(cut.toLatin1().constData());
        QCOMPARE(importWindow->RichEditConvert->toPlainText(), QStringLiteral("0.001 2.5e-9\n0.002 1.9e-9\n"));
        // The cut text goes to the system clipboard, which the paste then reads back.
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("% comment\n"));

        trigger(paste.toLatin1().constData());
        QCOMPARE(importWindow->RichEditConvert->toPlainText(), text);
    }

    void copyLeavesTheTextAndFillsTheClipboard() {
        importWindow->RichEditConvert->setPlainText(QStringLiteral("0.001 2.5e-9"));
        select(0, 5);
        triggerImport("CopyConvert");
        QCOMPARE(QApplication::clipboard()->text(), QStringLiteral("0.001"));
        triggerImport("CopyConvertPopUpMenu");
        // Copying through the pop-up menu as well leaves the text unchanged.
        QCOMPARE(importWindow->RichEditConvert->toPlainText(), QStringLiteral("0.001 2.5e-9"));
    }

    void exitClosesWithoutConverting() {
        importWindow->RichEditConvert->setPlainText(QStringLiteral("0.001 2.5e-9\n0.002 1.9e-9\n"));
        chooseColumns(1, 2);
        triggerImport("ExitConvert");
        QVERIFY(!importWindow->isVisible());
        // Exit closes the dialog as rejected. Nothing is converted, and the record keeps no
        // points.
        QCOMPARE(importWindow->result(), int(QDialog::Rejected));
        QVERIFY(!importWindow->Converted);
        QCOMPARE(record.NumberOfData, 0);
    }

    void importFromTheMainWindowShowsTheMeasurement() {
        window->show();
        // An analysis already on screen: a loaded example, enabled later-stage buttons, and a
        // point on the emission-rate chart. The import must clear all of it.
        QVERIFY(window->OpenDIS0(QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0")));
        control("ButtonCalculationKEST1")->setEnabled(true);
        control("ButtonPositiveEref")->setEnabled(true);
        series("ChartEmissionRateP", "Series14").add(0.01, 1.0);
        const QString raw = writeFile("raw.csv", "time,current\r\n0.001,2.5e-9\r\n0.002,1.9e-9\r\n0.003,1.2e-9\r\n");
        answers->openAnswers = {raw};

        // whenShown is given the steps to run inside the import window once it appears. The checks
        // after the click rely on those steps having finished by then.
        whenShown(importWindow, [&] {
            QTest::mouseClick(importWindow->ButtonLoadConvert, Qt::LeftButton);
            // "time,current" is 12 characters, so 13 covers it and its line break. The CR LF of
            // the file has become a single break in the text area.
            select(0, 13);
            triggerImport("DeleteConvert");
            chooseColumns(1, 2);
            pressOk();
            // A fallback, so a failing OK cannot leave a modal window open and hang the test.
            if (importWindow->isVisible())
                importWindow->reject();
        });
        QTest::mouseClick(control("ButtonDataConvert"), Qt::LeftButton);

        QVERIFY(answers->errors.isEmpty());
        QCOMPARE(record.NumberOfData, 3);
        QCOMPARE(control<QLabel>("LabelFilenameOriginal")->text(), raw);
        // The measured-data label is emptied, because the import replaces that file.
        QVERIFY(control<QLabel>("LabelFilenameDIS0")->text().isEmpty());
        QCOMPARE(series("ChartDischarge", "Series1").count(), 3);
        QCOMPARE(series("ChartEmissionRateP", "Series14").count(), 0);
        const QStringList labels{control<QLabel>("LabelBegin")->text(), control<QLabel>("LabelEnd")->text(), control<QLabel>("LabelR1")->text(), control<QLabel>("LabelR2")->text()};
        // Begin and end, and both range labels, show the first and last imported times.
        QCOMPARE(labels, (QStringList{"0.001", "0.003", "0.001", "0.003"}));
        QVERIFY(control("ButtonSmoothing")->isEnabled());
        QVERIFY(control("ButtonRapidIncreaseShortTime")->isEnabled());
        QVERIFY(!control("ButtonCalculationKEST1")->isEnabled());
        // Nothing of the last analysis stays usable.
        QVERIFY(!control("ButtonPositiveEref")->isEnabled());
        QVERIFY(action("LoadDIS1")->isEnabled());
    }

    void leavingTheImportLeavesTheMainWindowCleared() {
        window->show();
        QVERIFY(window->OpenDIS0(QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0")));
        // Text and a conversion flag left over from an earlier import. Opening from the main
        // window must discard both.
        importWindow->RichEditConvert->setPlainText(QStringLiteral("text of the last import"));
        importWindow->Converted = true;
        QString textWhenShown;
        bool openAfterError = false;

        whenShown(importWindow, [&] {
            textWhenShown = importWindow->RichEditConvert->toPlainText();
            // Too little data: one error, and the window stays for the user to fix the text.
            importWindow->RichEditConvert->setPlainText(QStringLiteral("0.001 2.5e-9\n"));
            chooseColumns(1, 2);
            pressOk();
            openAfterError = importWindow->isVisible();
            triggerImport("ExitConvert");
            if (importWindow->isVisible())
                importWindow->reject();
        });
        QTest::mouseClick(control("ButtonDataConvert"), Qt::LeftButton);

        // The text area was already empty when the window appeared.
        QVERIFY(textWhenShown.isEmpty());
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(openAfterError);
        QVERIFY(!importWindow->Converted);
        // The window was left without converting, yet the earlier analysis is still gone. Only the
        // convert button stays usable.
        QCOMPARE(record.NumberOfData, 0);
        QCOMPARE(series("ChartDischarge", "Series1").count(), 0);
        for (QLabel *label : {control<QLabel>("LabelFilenameOriginal"), control<QLabel>("LabelFilenameDIS0"), control<QLabel>("LabelBegin"), control<QLabel>("LabelR1")})
            QVERIFY2(label->text().isEmpty(), qPrintable(label->objectName()));
        QVERIFY(control("ButtonDataConvert")->isEnabled());
        QVERIFY(!control("ButtonSmoothing")->isEnabled());
        QVERIFY(!control("ButtonRapidIncreaseShortTime")->isEnabled());
    }

    // Below the text, before "OK": the first points as they will be imported and what the
    // import skips, read again as the user changes the text or a column.
    void previewFollowsTheTextAndTheColumns() {
        // The preview is built asynchronously after each change, and previewShown marks when it is
        // done.
        QSignalSpy shown(importWindow, &TFormChangeFile::previewShown);
        auto *table = importWindow->findChild<QTableWidget *>(QStringLiteral("TablePreview"));
        auto *report = importWindow->findChild<QLabel *>(QStringLiteral("LabelImportReport"));
        QVERIFY(table && report);
        // Cleared before waiting, so only a preview emitted after the latest change counts.
        const auto waitForPreview = [&] {
            shown.clear();
            return shown.wait(10000);
        };
        const auto row = [&](int r) {
            return QStringList{table->item(r, 0)->text(), table->item(r, 1)->text(), table->item(r, 2)->text()};
        };

        // A header with markup, a negative point, a line with one field, a current with a unit
        // suffix, and a current of the opposite sign.
        importWindow->RichEditConvert->setPlainText(
            QStringLiteral("<b>time</b> current\n0.001 -2.5e-9\n0.002\n0.003 -1199pA\n0.004 1e-13\n"));
        chooseColumns(1, 2);
        QVERIFY(waitForPreview());
        QCOMPARE(table->rowCount(), 2);
        // Each row is the line number, the time, and the current made positive and written in E
        // notation.
        QCOMPARE(row(0), (QStringList{"2", "0.001", "2.5E-9"}));
        // '-1199pA' is read as -1199 and made positive. The prefix is not applied, so 1199 is
        // stored, not 1.199e-9.
        QCOMPARE(row(1), (QStringList{"4", "0.003", "1199"}));
        // Plain text, so the header's markup shows literally instead of being rendered as bold.
        QCOMPARE(report->textFormat(), Qt::PlainText);
        QCOMPARE(report->text(),
                 QStringLiteral("2 points from line 2 to line 4, currents made positive.\n"
                                "Skipped 2 lines that are not data: line 1 (column 1 does not begin with a number "
                                "('<b>time</b>')); line 3 (only 1 field, no column 2).\n"
                                "The current changes sign at line 5 (1E-13), so the data end there; 1 data line from "
                                "there on is not used.\n"
                                "Ignored the text after the number in 1 field: line 4, column 2: '-1199pA' read as -1199, "
                                "the unit prefix 'p' is not applied."));

        // A column the lines do not have.
        importWindow->ComboBoxCurrentColumn->setCurrentIndex(2);
        // Index 2 is column 3, which no line has, so the table is empty and the report says why.
        QVERIFY(waitForPreview());
        QCOMPARE(table->rowCount(), 0);
        QVERIFY2(report->text().startsWith(QStringLiteral("At least 2 points are needed, but none of its 5 lines is data.")),
                 qPrintable(report->text()));

        // Back to column 2, and the last line edited into a point.
        importWindow->ComboBoxCurrentColumn->setCurrentIndex(1);
        // Moves to the end, steps back over the final line break, and selects to the start of that
        // line. The typing then replaces "0.004 1e-13" with a negative current, so it now agrees
        // in sign with the others.
        QTextCursor end = importWindow->RichEditConvert->textCursor();
        end.movePosition(QTextCursor::End);
        end.movePosition(QTextCursor::PreviousCharacter);
        end.movePosition(QTextCursor::StartOfLine, QTextCursor::KeepAnchor);
        importWindow->RichEditConvert->setTextCursor(end);
        QTest::keyClicks(importWindow->RichEditConvert, QStringLiteral("0.004 -1e-13"));
        QVERIFY(waitForPreview());
        QCOMPARE(table->rowCount(), 3);
        QCOMPARE(row(2), (QStringList{"5", "0.004", "1E-13"}));

        // "OK" takes the points of the preview on screen.
        pressOk();
        QVERIFY(answers->errors.isEmpty());
        QVERIFY(importWindow->Converted);
        QCOMPARE(record.NumberOfData, 3);
        QCOMPARE(record.Time[2], 0.004);
        // The second point is the '-1199pA' line, stored as plain 1199.
        QCOMPARE(record.Current[1], 1199.0);
    }

    void okShowsTheMessageOfThePreviewOnScreen() {
        QSignalSpy shown(importWindow, &TFormChangeFile::previewShown);
        importWindow->RichEditConvert->setPlainText(QStringLiteral("0.001 2.5e-9\n0.002 -1.9e-9\n"));
        chooseColumns(1, 2);
        QVERIFY(shown.wait(10000));
        pressOk();
        // The error repeats the preview's message word for word.
        QCOMPARE(answers->errors,
                 QStringList{"At least 2 points are needed, but 2 lines are data and the current changes sign at line 2 "
                             "(-1.9E-9), right after the first point."});
        QVERIFY(!importWindow->Converted);
        QCOMPARE(record.NumberOfData, 0);
    }

    void refusesUtf16Files() {
        importWindow->RichEditConvert->setPlainText(QStringLiteral("kept"));
        // The length is given explicitly because the bytes contain zeros, which would otherwise
        // end the literal early.
        const QString path = writeFile("utf16.txt", QByteArray("\xFF\xFE" "0\0 \0" "1\0\r\0\n\0", 12));
        // Refused before anything is changed: false is returned, there is one error naming the
        // file, and the old text and the recorded file name stay.
        QVERIFY(!importWindow->openPath(path));
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY2(answers->errors.front().startsWith(path + ": The text is UTF-16"), qPrintable(answers->errors.front()));
        QCOMPARE(importWindow->RichEditConvert->toPlainText(), QStringLiteral("kept"));
        QVERIFY(record.FilenameOriginal.empty());
    }

    // A large file (short enough to show whole) goes into the text area piece by piece, the
    // window responding meanwhile, and converts whole.
    void opensALargeFileWithoutBlockingTheWindow() {
        QByteArray bytes = "\xEF\xBB\xBF% \xC2\xB5" "A\r\n";
        // One line fewer than kShownLines. With the first line added, the whole file is still
        // short enough to show in full and edit.
        const int lines = int(TFormChangeFile::kShownLines) - 1;
        QByteArray moreColumns;
        // Twenty extra columns widen every line, so the file passes the size the next check
        // requires.
        for (int c = 0; c < 20; ++c)
            moreColumns += "\t1.234567e-05";
        for (int k = 1; k <= lines; ++k)
            bytes += QByteArray::number(k * 1e-3) + '\t' + QByteArray::number(1e-9 / k) + moreColumns + "\r\n";
        QVERIFY(bytes.size() > 2 * 256 * 1024);
        const QString path = writeFile("large.txt", bytes);
        QSignalSpy loaded(importWindow, &TFormChangeFile::loaded);
        QSignalSpy shown(importWindow, &TFormChangeFile::previewShown);
        chooseColumns(1, 2);

        QVERIFY(importWindow->openPath(path));
        // Right after openPath returns, the load is still running. OK is disabled and the text is
        // read-only, so pressing OK now converts nothing.
        QVERIFY(importWindow->isLoading());
        QVERIFY(!importWindow->ButtonNextAnalysis->isEnabled());
        QVERIFY(importWindow->RichEditConvert->isReadOnly());
        pressOk();
        QVERIFY(!importWindow->Converted);
        QVERIFY(loaded.wait(60000));
        QVERIFY(!importWindow->isLoading());
        QVERIFY(importWindow->ButtonNextAnalysis->isEnabled());
        QVERIFY(!importWindow->RichEditConvert->isReadOnly());
        QVERIFY(importWindow->RichEditConvert->document()->isModified());
        // The first line, the data lines, and the empty block after the final break.
        QCOMPARE(importWindow->RichEditConvert->document()->blockCount(), lines + 2);
        // The text held in the area must equal the whole file decoded with the encoding detected
        // from its bytes.
        QCOMPARE(heldText(*importWindow->RichEditConvert), EightBitText::detect(bytes).decode(bytes));

        // Waits for a preview of the loaded text before pressing OK.
        QTRY_VERIFY_WITH_TIMEOUT(!shown.isEmpty(), 60000);
        pressOk();
        QVERIFY(answers->errors.isEmpty());
        QVERIFY(importWindow->Converted);
        QCOMPARE(record.NumberOfData, lines);
        QCOMPARE(record.Current[lines - 1], 1e-9 / lines);

        // Emptying the window, or another file, stops a load.
        QVERIFY(importWindow->openPath(path));
        QVERIFY(importWindow->isLoading());
        importWindow->clearText();
        QVERIFY(!importWindow->isLoading());
        // Lets any queued piece of the stopped load run. The text must stay empty, and loaded must
        // not fire a second time.
        QCoreApplication::processEvents();
        QVERIFY(importWindow->RichEditConvert->toPlainText().isEmpty());
        QCOMPARE(loaded.size(), 1);
    }

    // Emptied for the next import, the window shows neither the last text nor its file's name.
    void clearTextEmptiesTheTextAreaAndTheTitle() {
        // The caption before any file is opened, which clearText must restore.
        const QString caption = importWindow->windowTitle();
        QVERIFY(importWindow->openPath(writeFile("last.txt", "0.001 2.5e-9\n")));
        QVERIFY(importWindow->windowTitle().endsWith("last.txt"));
        importWindow->clearText();
        QVERIFY(importWindow->RichEditConvert->toPlainText().isEmpty());
        QCOMPARE(importWindow->windowTitle(), caption);
    }

    // A file of many lines, or with one very long line, shows only its beginning, read-only,
    // and says so; the preview and "OK" read all of it.
    void longFilesAreShownInPartAndImportedWhole_data() {
        QTest::addColumn<int>("lines");
        QTest::addColumn<int>("padding");  // blanks before each line's end
        // Either twenty times as many lines as can be shown, or three lines each padded with
        // 400000 blanks so a single line passes the character limit.
        QTest::newRow("many lines") << 20 * int(TFormChangeFile::kShownLines) << 0;
        QTest::newRow("one long line") << 3 << 400000;
    }
    void longFilesAreShownInPartAndImportedWhole() {
        QFETCH(int, lines);
        QFETCH(int, padding);
        // A header line naming the columns. It is skipped as data and used to name the columns in
        // the boxes.
        QByteArray bytes = "time [s]\tcurrent [A]\n";
        for (int k = 1; k <= lines; ++k)
            bytes += QByteArray::number(k * 1e-3) + '\t' + QByteArray::number(1e-9 / k) + QByteArray(padding, ' ') + '\n';
        chooseColumns(1, 2);
        QVERIFY(importWindow->openPath(writeFile("long.txt", bytes)));
        QTRY_VERIFY_WITH_TIMEOUT(!importWindow->isLoading(), 60000);

        QVERIFY(importWindow->isShownInPart());
        QVERIFY(importWindow->LabelShownPart->isVisible());
        QVERIFY(importWindow->LabelShownPart->text().contains("Only the beginning"));
        QVERIFY(importWindow->RichEditConvert->isReadOnly());
        const QTextDocument *document = importWindow->RichEditConvert->document();
        // A block's length counts its line break, hence the +1 on each limit.
        QVERIFY(document->blockCount() <= TFormChangeFile::kShownLines + 1);
        for (QTextBlock block = document->begin(); block.isValid(); block = block.next())
            QVERIFY(block.length() <= TFormChangeFile::kShownCharacters + 1);

        // The preview of the whole file (one of the text before may come first).
        QTRY_COMPARE_WITH_TIMEOUT(importWindow->ComboBoxCurrentColumn->itemText(1), QStringLiteral("2: current [A]"), 60000);
        QTRY_COMPARE_WITH_TIMEOUT(importWindow->TablePreview->rowCount(), std::min(lines, 100), 60000);
        pressOk();
        QVERIFY(answers->errors.isEmpty());
        QVERIFY(importWindow->Converted);
        QCOMPARE(record.NumberOfData, lines);
        // The expected value is parsed from the same text that was written, so the comparison
        // matches the rounding in the file.
        QCOMPARE(record.Current[lines - 1], QByteArray::number(1e-9 / lines).toDouble());

        // The next file, a short one, is shown whole and can be edited again.
        QVERIFY(importWindow->openPath(writeFile("short.txt", "0.001 2.5e-9\n")));
        QVERIFY(!importWindow->isShownInPart());
        QVERIFY(!importWindow->LabelShownPart->isVisible());
        QVERIFY(!importWindow->RichEditConvert->isReadOnly());
    }

    // With a header line, the column boxes name its columns beside the numbers, split as the
    // data are; without one, or when the names do not match the columns, numbers alone.
    void columnBoxesNameTheHeaderColumns_data() {
        QTest::addColumn<QString>("text");
        QTest::addColumn<QStringList>("first");  // the boxes' first three items
        // A line comes before the header, and the names are taken from the line just above the
        // data. Splitting by tabs keeps the blanks inside names.
        QTest::newRow("tabs, names with blanks") << "Date:\t2024-05-17\ntime [s]\tcurrent [A]\n0.001\t2.5e-9\n"
                                                << QStringList{"1: time [s]", "2: current [A]", "3"};
        QTest::newRow("commas") << "t,I,U\r\n0.001,2.5e-9,1\r\n" << QStringList{"1: t", "2: I", "3: U"};
        // The empty line between the header and the data is passed over.
        QTest::newRow("blanks") << "t I\n\n0.001 2.5e-9\n" << QStringList{"1: t", "2: I", "3"};
        QTest::newRow("no header") << "0.001 2.5e-9\n" << QStringList{"1", "2", "3"};
        // Four words over two-column data do not match the column count, so the boxes show numbers
        // alone.
        QTest::newRow("names do not match") << "time of the point\n0.001 2.5e-9\n" << QStringList{"1", "2", "3"};
    }
    void columnBoxesNameTheHeaderColumns() {
        QFETCH(QString, text);
        QFETCH(QStringList, first);
        QSignalSpy shown(importWindow, &TFormChangeFile::previewShown);
        // The columns are chosen before the text is set. After the renaming, the current box must
        // still have index 1 chosen.
        chooseColumns(1, 2);
        importWindow->RichEditConvert->setPlainText(text);
        QVERIFY(shown.wait(10000));
        for (QComboBox *box : {importWindow->ComboBoxTimeColumn, importWindow->ComboBoxCurrentColumn}) {
            QCOMPARE((QStringList{box->itemText(0), box->itemText(1), box->itemText(2)}), first);
            // Renaming the first items keeps all nine entries.
            QCOMPARE(box->count(), 9);
        }
        QCOMPARE(importWindow->ComboBoxCurrentColumn->currentIndex(), 1);
    }
};

QTEST_MAIN(ImportWindowTest)
#include "import_window_test.moc"
