// Hostile measured-data and interpolated-data files through the main window's load
// handlers: each gives one error box naming the file, and the analysis on screen and in the
// record stays as it was. Files whose header reads but whose data cannot be smoothed load,
// and the smoothing then refuses them with one error box.
#include "engine/session/analysis.h"
#include "ui/common/chart.h"
#include "ui/common/dialogs.h"
#include "ui/main/main_window.h"

#include "tests/engine/io/hostile_files.h"
#include "window_fixture.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace kest;

// Every test starts from a window holding a good measured-data file, already smoothed. It then
// loads hostile variants over it and checks for exactly one error and unchanged state.
class HostileLoadTest : public QObject, public MainWindowFixture {
    Q_OBJECT

private:
    // Path of the good copy. After every refused load, the file-name label must still show this
    // path.
    QString good;

    // Writes the bytes under the fixture's folder and returns the full path. Reusing one name
    // overwrites the previous case's file.
    QString write(const QString &name, const std::string &bytes) {
        const QString path = filePath(name);
        writeBytes(path.toStdString(), bytes);
        return path;
    }
    QString label(const char *name) { return text(name); }
    // Number of points in the smoothed curve. A refused load must leave it unchanged, and a
    // refused smoothing empties it.
    int curvePoints() { return series("ChartDischarge", "Series6").count(); }

private slots:
    void init() {
        createMainWindow();
        // Each file replaces a smoothed curve that was not saved.
        answers->saveFirstOtherwise = SaveChoice::Discard;
        good = write("good.DIS0", readBytes(testData("golden.DIS0")));
        answers->openAnswers.push_back(good);
        trigger("LoadDIS0");
        QVERIFY(answers->errors.isEmpty());
        // Smoothing gives the window a curve, so each case can check that a refused load keeps it.
        click("ButtonSmoothing");
        QVERIFY2(answers->errors.isEmpty(), qPrintable(answers->errors.join('\n')));
    }
    void cleanup() { destroyMainWindow(); }

    void measuredDataFiles() {
        const std::string golden = readBytes(testData("golden.DIS0"));
        for (const Hostile &c : kDis0) {
            const QString path = write("hostile.DIS0", c.make(golden));
            // A copy of the record taken before the load. The fields below are compared against it
            // afterwards.
            const Analysis before = record;
            const int curve = curvePoints();
            answers->errors.clear();
            answers->openAnswers.push_back(path);
            trigger("LoadDIS0");
            // No error means the header was read and the file loaded. That case must instead fail
            // once the smoothing runs.
            if (answers->errors.isEmpty()) {
                // The file was read; its data must then be refused by the smoothing.
                click("ButtonSmoothing");
                QVERIFY2(answers->errors.size() == 1, c.name);
                QVERIFY2(answers->errors[0].contains(c.expected, Qt::CaseInsensitive), qPrintable(answers->errors[0]));
                // A refused smoothing leaves no curve points at all.
                QCOMPARE(curvePoints(), 0);
                answers->errors.clear();
                // Reloads and smooths the good file, so the next case starts from the same state
                // as after init.
                answers->openAnswers.push_back(good);
                trigger("LoadDIS0");
                click("ButtonSmoothing");
                QVERIFY(answers->errors.isEmpty());
                continue;
            }
            QVERIFY2(answers->errors.size() == 1, c.name);
            // The message names the file first: the full path followed by ": ".
            QVERIFY2(answers->errors[0].startsWith(path + ": "), qPrintable(answers->errors[0]));
            QVERIFY2(answers->errors[0].contains(c.expected, Qt::CaseInsensitive), qPrintable(answers->errors[0]));
            QCOMPARE(record.FilenameDIS0, before.FilenameDIS0);
            QCOMPARE(record.Time, before.Time);
            QCOMPARE(record.NumberOfInterpolatedData, before.NumberOfInterpolatedData);
            QCOMPARE(label("LabelFilenameDIS0"), good);
            QCOMPARE(curvePoints(), curve);
        }
    }

    void interpolatedDataFiles() {
        const std::string golden = readBytes(testData("golden.DIS1"));
        for (const Hostile &c : kDis1) {
            const QString path = write("hostile.DIS1", c.make(golden));
            const Analysis before = record;
            answers->errors.clear();
            answers->openAnswers.push_back(path);
            trigger("LoadDIS1");
            QVERIFY2(answers->errors.size() == 1, c.name);
            QVERIFY2(answers->errors[0].startsWith(path + ": "), qPrintable(answers->errors[0]));
            QVERIFY2(answers->errors[0].contains(c.expected, Qt::CaseInsensitive), qPrintable(answers->errors[0]));
            QCOMPARE(record.NumberOfInterpolatedData, before.NumberOfInterpolatedData);
            QCOMPARE(record.FilenameDIS1, before.FilenameDIS1);
            // With the interpolated data refused, the first KEST calculation must stay disabled.
            QVERIFY(!control("ButtonCalculationKEST1")->isEnabled());
        }
    }

    void pathsThatAreNotFiles() {
        const QString directory = filePath("folder.DIS0");
        // A directory with a data-file extension, so the load must refuse it by its kind, not by
        // its name.
        QDir().mkpath(directory);
        answers->openAnswers.push_back(directory);
        trigger("LoadDIS0");
        // Exactly one error, with this exact text, and the label still shows the good file.
        QCOMPARE(answers->errors, QStringList{directory + ": Is a directory, not a file."});
        QCOMPARE(label("LabelFilenameDIS0"), good);
    }
};

QTEST_MAIN(HostileLoadTest)
#include "hostile_load_test.moc"
