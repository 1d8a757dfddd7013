// What every window test needs: the window under test with scripted dialogs, a private
// temporary folder, and the controls found by name and driven as a user drives them.
// MainWindowFixture adds the main window, its record and side windows as the application
// creates them, and the steps most tests start from.
#pragma once

#include "engine/session/analysis.h"
#include "ui/common/chart.h"
#include "ui/common/dialogs.h"
#include "ui/editor/editor_window.h"
#include "ui/help/about_box.h"
#include "ui/help/help_window.h"
#include "ui/import/import_window.h"
#include "ui/main/main_window.h"
#include "ui/series/series_window.h"

#include "fake_dialogs.h"
#include "measurement_fixtures.h"

#include <QAction>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>
#include <memory>

// Runs `step` inside the modal loop of `dialog` once it is shown: a dialog that reads its file
// first (on a worker, the window repainting meanwhile) is not shown at the next turn of the
// event loop.
inline void whenShown(QWidget *dialog, std::function<void()> step) {
    auto *poll = new QTimer(dialog);
    poll->setInterval(5);
    QObject::connect(poll, &QTimer::timeout, dialog, [dialog, poll, step = std::move(step)] {
        if (!dialog->isVisible())
            return;
        poll->stop();
        poll->deleteLater();
        step();
    });
    poll->start();
}

class WindowFixture {
public:
    // Scripted answers of the window's dialogs; a fresh set for every test.
    FakeDialogs *answers = nullptr;
    std::unique_ptr<QTemporaryDir> folder;

    // Starts a test on `window`: its dialogs (and those of the windows inside it) become the
    // scripted ones.
    void startWindowTest(QWidget &window) {
        dialogs_ = std::make_unique<FakeDialogs>();
        answers = dialogs_.get();
        folder = std::make_unique<QTemporaryDir>();
        root_ = &window;
        useDialogs(window, *answers);
    }
    // Another top-level window of the same test, with the same scripted dialogs.
    void alsoScript(QWidget &window) { useDialogs(window, *answers); }

    template <class T = QPushButton>
    T *control(const QString &name) const {
        T *found = root_->findChild<T *>(name);
        if (!found)
            qFatal("no control named %s", qPrintable(name));
        return found;
    }
    QAction *action(const QString &name) const { return control<QAction>(name); }
    void trigger(const QString &name) const { action(name)->trigger(); }
    void click(const QString &name) const { QTest::mouseClick(control(name), Qt::LeftButton); }
    // The text of a label or an edit field.
    QString text(const QString &name) const {
        if (auto *label = root_->findChild<QLabel *>(name))
            return label->text();
        return control<QLineEdit>(name)->text();
    }
    void setText(const QString &name, const QString &value) const { control<QLineEdit>(name)->setText(value); }
    ChartSeries series(const QString &chart, const QString &name) const { return control<Chart>(chart)->series(name); }

    QString filePath(const QString &name) const { return folder->filePath(name); }
    QString writeFile(const QString &name, const QByteArray &bytes) const {
        const QString path = folder->filePath(name);
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
            qFatal("cannot write %s", qPrintable(path));
        return path;
    }
    QString writeFile(const QString &name, const QString &text) const { return writeFile(name, text.toUtf8()); }
    QString writeFile(const QString &name, const char *text) const { return writeFile(name, QByteArray(text)); }

private:
    std::unique_ptr<FakeDialogs> dialogs_;
    QWidget *root_ = nullptr;
};

class MainWindowFixture : public WindowFixture {
public:
    kest::Analysis record;
    std::unique_ptr<TFormMain> window;
    // The side windows, created after the main window as the application creates them.
    TAboutBox *aboutBox = nullptr;          // owned by the window
    TFormChangeFile *importWindow = nullptr;  // owned by the window
    std::unique_ptr<TFormEdit> editor;
    std::unique_ptr<TFormHTMLHowToUse> help;
    std::unique_ptr<TFormSeries> seriesWindow;

    void createMainWindow() {
        record = kest::Analysis();
        window = std::make_unique<TFormMain>(record);
        startWindowTest(*window);
        aboutBox = new TAboutBox(record, window.get());
        importWindow = new TFormChangeFile(record, window.get());
        editor = std::make_unique<TFormEdit>();
        help = std::make_unique<TFormHTMLHowToUse>();
        seriesWindow = std::make_unique<TFormSeries>();
        alsoScript(*editor);
        alsoScript(*help);
        alsoScript(*seriesWindow);
        window->setSideWindows({aboutBox, importWindow, editor.get(), help.get(), seriesWindow.get()});
    }
    void destroyMainWindow() {
        window.reset();
        editor.reset();
        help.reset();
        seriesWindow.reset();
    }

    // Loads a measurement through the menu and the open dialog.
    QString loadDis0(int n, int begin, int end, const QString &name = "m.DIS0",
                     const QString &stored = "/lab/dis/stored.DIS0") {
        const QString path = writeFile(name, dis0Text(n, begin, end, stored));
        answers->openAnswers.push_back(path);
        trigger("LoadDIS0");
        return path;
    }
    // Loads an interpolated curve of m grid points (dis1Text) through the menu.
    QString loadDis1(int m, const QString &name = "m.DIS1") {
        const QString path = writeFile(name, dis1Text(m, "/lab/dis/stored.DIS0", "/lab/dis/stored.DIS1"));
        answers->openAnswers.push_back(path);
        trigger("LoadDIS1");
        return path;
    }
    // Clicks a sweep's run button and waits until the sweep has ended; false when it did not.
    bool runSweep(const QString &button, int waitMilliseconds = 60000) {
        QSignalSpy finished(window.get(), &TFormMain::sweepFinished);
        click(button);
        return finished.count() == 1 || finished.wait(waitMilliseconds);
    }
};
