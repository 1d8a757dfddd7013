// Files given to the main window from outside: dropped on it (drag events built by hand, as
// a file manager sends them) or named on the command line.
#include "engine/session/analysis.h"
#include "ui/editor/editor_window.h"
#include "ui/import/import_window.h"
#include "ui/main/main_window.h"
#include "ui/main/opened_files.h"

#include "window_fixture.h"

#include <QComboBox>
#include <QDir>
#include <QDropEvent>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QUrl>

#include <memory>

using namespace kest;

namespace {

const QString kExample = QStringLiteral(KEST_EXAMPLES "/two-trap.DIS0");

std::unique_ptr<QMimeData> urls(const QList<QUrl> &list) {
    auto data = std::make_unique<QMimeData>();
    data->setUrls(list);
    return data;
}

// Drags data over `target` and drops it there, as the windowing system delivers it; true
// when both the entering drag and the drop were accepted.
bool dragAndDrop(QWidget *target, const QMimeData &data) {
    const QPoint at = target->rect().center();
    QDragEnterEvent enter(at, Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(QPointF(at), Qt::CopyAction | Qt::MoveAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(target, &drop);
    return drop.isAccepted() && drop.dropAction() == Qt::CopyAction;
}

}  // namespace

class OpenedFilesTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    template <class T>
    static T *inside(QWidget *window, const char *name) {
        T *found = window->findChild<T *>(name);
        if (!found)
            qFatal("no control named %s", name);
        return found;
    }
    QPlainTextEdit *importText() { return inside<QPlainTextEdit>(importWindow, "RichEditConvert"); }
    QPlainTextEdit *editorText() { return inside<QPlainTextEdit>(editor.get(), "RichEditEditor"); }

    bool drop(const QString &path, QWidget *target = nullptr) {
        return dragAndDrop(target ? target : window.get(), *urls({QUrl::fromLocalFile(path)}));
    }

private slots:
    void init() {
        createMainWindow();
        window->show();
    }
    void cleanup() { destroyMainWindow(); }

    // Only one local file is taken; anything else is left to the widgets.
    void aDragCarriesOneLocalFile() {
        const QString file = writeFile("raw.txt", "1 2\n");
        const QString other = writeFile("other.txt", "1 2\n");
        QCOMPARE(droppedFile(urls({QUrl::fromLocalFile(file)}).get()), file);
        QCOMPARE(droppedFile(urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(other)}).get()), QString());
        QCOMPARE(droppedFile(urls({QUrl::fromLocalFile(folder->path())}).get()), QString());
        QCOMPARE(droppedFile(urls({QUrl::fromLocalFile(filePath("missing.txt"))}).get()), QString());
        QCOMPARE(droppedFile(urls({QUrl("https://example.org/run.DIS0")}).get()), QString());
        QMimeData text;
        text.setText(file);
        QCOMPARE(droppedFile(&text), QString());
        QVERIFY(!dragAndDrop(window.get(), text));
        QVERIFY(!dragAndDrop(window.get(), *urls({QUrl::fromLocalFile(file), QUrl::fromLocalFile(other)})));

        for (const char *name : {"run.DIS0", "/data/run.dis0", "run.Dis0"})
            QVERIFY2(isMeasuredDataFile(name), name);
        for (const char *name : {"run.DIS1", "run.DIS0.txt", "DIS0"})
            QVERIFY2(!isMeasuredDataFile(name), name);
    }

    // A measured-data file dropped on the window, or on one of its edit fields, is loaded
    // as "Load *.DIS0" loads it.
    void droppedMeasurementIsLoaded_data() {
        QTest::addColumn<QString>("target");
        QTest::newRow("on the window") << QString();
        QTest::newRow("on an edit field") << "EditComment";
    }
    void droppedMeasurementIsLoaded() {
        QFETCH(QString, target);
        QLineEdit *comment = control<QLineEdit>("EditComment");
        QVERIFY(drop(kExample, target.isEmpty() ? nullptr : window->findChild<QWidget *>(target)));
        QTRY_COMPARE(control<QLabel>("LabelFilenameDIS0")->text(), kExample);
        QVERIFY(answers->errors.isEmpty());
        QVERIFY(record.NumberOfData > 0);
        QCOMPARE(series("ChartDischarge", "Series1").count(), record.NumberOfData);
        QVERIFY(!comment->text().contains("two-trap"));  // the path did not go into the field
    }

    // Any other text file starts the import with the file already opened in the import
    // window, once the user agreed to replace the measurement loaded; converting it shows
    // the measurement.
    void droppedTextFileStartsTheImport() {
        QVERIFY(window->OpenDIS0(kExample));
        const QString raw = writeFile("raw.csv", "0.001,2.5e-9\r\n0.002,1.9e-9\r\n0.003,1.2e-9\r\n");
        QString textWhenShown, titleWhenShown;
        answers->questionAnswers = {true};

        QVERIFY(drop(raw));
        // After the drop has returned, the import window runs modally; this runs inside it.
        whenShown(importWindow, [&] {
            textWhenShown = importText()->toPlainText();
            titleWhenShown = importWindow->windowTitle();
            inside<QComboBox>(importWindow, "ComboBoxTimeColumn")->setCurrentIndex(0);
            inside<QComboBox>(importWindow, "ComboBoxCurrentColumn")->setCurrentIndex(1);
            QTest::mouseClick(inside<QPushButton>(importWindow, "ButtonNextAnalysis"), Qt::LeftButton);
            if (importWindow->isVisible())
                importWindow->reject();
        });
        QTRY_COMPARE(record.NumberOfData, 3);

        QCOMPARE(textWhenShown, QString("0.001,2.5e-9\n0.002,1.9e-9\n0.003,1.2e-9\n"));
        QCOMPARE(titleWhenShown, raw);
        QVERIFY(answers->errors.isEmpty());
        QVERIFY(answers->openRequests.empty());
        QCOMPARE(record.NumberOfData, 3);
        QCOMPARE(control<QLabel>("LabelFilenameOriginal")->text(), raw);
        QVERIFY(control<QLabel>("LabelFilenameDIS0")->text().isEmpty());
        QCOMPARE(series("ChartDischarge", "Series1").count(), 3);
        QVERIFY(control("ButtonSmoothing")->isEnabled());
    }

    // Cancelling the question keeps the measurement and its analysis.
    void cancelledImportOfADroppedFileKeepsTheAnalysis() {
        QVERIFY(window->OpenDIS0(kExample));
        const QString raw = writeFile("raw.txt", "0.001 2.5e-9\n0.002 1.9e-9\n");
        QVERIFY(drop(raw));
        QTRY_COMPARE(answers->questions.size(), 1);
        QVERIFY2(answers->questions[0].contains("raw.txt"), qPrintable(answers->questions[0]));
        QCoreApplication::processEvents();
        QVERIFY(!importWindow->isVisible());
        QCOMPARE(control<QLabel>("LabelFilenameDIS0")->text(), kExample);
        QCOMPARE(series("ChartDischarge", "Series1").count(), record.NumberOfData);
        QVERIFY(record.NumberOfData > 100);
    }

    // A *.DIS1 loads as "Load *.DIS1" does, once a measurement is there; a result file opens
    // in the text viewer and leaves the analysis alone.
    void droppedDis1AndResultFilesOpenByTheirType() {
        const QString curve = writeFile("m.DIS1", dis1Text(2001, "/lab/m.DIS0", "/lab/m.DIS1"));
        QVERIFY(drop(curve));
        QTRY_COMPARE(answers->errors.size(), 1);
        QVERIFY2(answers->errors[0].contains("*.DIS0"), qPrintable(answers->errors[0]));

        QVERIFY(window->OpenDIS0(kExample));
        QVERIFY(drop(curve));
        QTRY_COMPARE(control<QLabel>("LabelFilenameDIS1")->text(), curve);
        QCOMPARE(series("ChartDischarge", "Series6").count(), 2001);
        QVERIFY(control("ButtonCalculationKEST1")->isEnabled());

        const QString result = writeFile("run.KEST0", "% Result of KEST Analysis1\r\n");
        QVERIFY(drop(result));
        QTRY_VERIFY(editor->isVisible());
        QCOMPARE(editor->windowTitle(), result);
        for (const char *name : {"run.Fit", "run.Spectrum"}) {
            const QString other = writeFile(name, "% Result\r\n");
            QVERIFY(drop(other));
            QTRY_COMPARE(editor->windowTitle(), other);
        }
        QCOMPARE(record.NumberOfInterpolatedData, 2001);
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(answers->questions.isEmpty());
    }

    // While a dialog is open over the window, a file dropped on it is refused.
    void noDropWhileADialogIsOpen() {
        QVERIFY(window->OpenDIS0(kExample));
        const QString raw = writeFile("raw.txt", "0.001 2.5e-9\n");
        bool accepted = true;
        whenShown(importWindow, [&] {
            accepted = drop(raw) || drop(kExample);
            importWindow->reject();
        });
        importWindow->showModally();
        QCoreApplication::processEvents();
        QVERIFY(!accepted);

        // A window-modal progress dialog, as a sweep shows, that does not block the caller.
        {
            QProgressDialog progress(window.get());
            progress.setWindowModality(Qt::WindowModal);
            progress.show();
            QVERIFY(!drop(raw));
        }
        QCoreApplication::processEvents();
        QCOMPARE(control<QLabel>("LabelFilenameDIS0")->text(), kExample);
        QVERIFY(answers->errors.isEmpty());
        QVERIFY(!importWindow->isVisible());
    }

    // A file that is not text is refused before anything is cleared.
    void droppedBinaryFileKeepsTheMeasurement() {
        QVERIFY(window->OpenDIS0(kExample));
        const int points = record.NumberOfData;
        const QString image = writeFile("chart.png", QByteArray("\x89PNG\r\n\x1a\n\0\0\0\rIHDR", 16));
        QVERIFY(drop(image));
        QTRY_COMPARE(answers->errors.size(), 1);
        QCOMPARE(answers->errors[0], image + ": This is not a text file, so it cannot be imported.");
        QVERIFY(!importWindow->isVisible());
        QCOMPARE(record.NumberOfData, points);
        QCOMPARE(control<QLabel>("LabelFilenameDIS0")->text(), kExample);
    }

    // "Open Different Type of File" with a file that cannot be read: an error box, and the
    // measurement and the import window stay as they were.
    void unreadableImportChangesNothing() {
        QVERIFY(window->OpenDIS0(kExample));
        importText()->setPlainText("kept");
        window->importFile(filePath("missing.txt"));
        QCOMPARE(answers->errors.size(), 1);
        QVERIFY(answers->errors[0].contains("missing.txt"));
        QVERIFY(!importWindow->isVisible());
        QCOMPARE(importText()->toPlainText(), QString("kept"));
        QCOMPARE(control<QLabel>("LabelFilenameDIS0")->text(), kExample);
        QVERIFY(record.NumberOfData > 0);
    }

    // "kest FILE": a measured-data file is loaded; any other file opens in the editor window.
    void namedFileOpensByItsType() {
        openNamedFile(*window, kExample);
        QCOMPARE(control<QLabel>("LabelFilenameDIS0")->text(), kExample);
        QVERIFY(!editor->isVisible());

        const QString result = writeFile("run.KEST0", "% Data of KEST Signal\r\n0.001     2.5e+11\r\n");
        openNamedFile(*window, result);
        QVERIFY(editor->isVisible());
        QCOMPARE(editor->windowTitle(), result);
        QCOMPARE(editorText()->toPlainText(), QString("% Data of KEST Signal\n0.001     2.5e+11\n"));

        openNamedFile(*window, filePath("missing.Eref"));
        QCOMPARE(answers->errors.size(), 1);
        QCOMPARE(editor->windowTitle(), result);
        QVERIFY(editorText()->toPlainText().startsWith("% Data of KEST Signal"));
        QVERIFY(answers->errors.size() == 1 && control<QLabel>("LabelFilenameDIS0")->text() == kExample);
    }
};

QTEST_MAIN(OpenedFilesTest)
#include "opened_files_test.moc"
