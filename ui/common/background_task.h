// Long work (an e_ref sweep, a trap fit) runs on a worker thread behind a window-modal
// progress dialog with Cancel, so the window repaints and stays responsive; the button that
// started it is disabled with the busy cursor until the work has ended, whatever the
// outcome. The work gets a Progress to count on and to see the Cancel in; the window reads
// the work's results once finished() arrives, on its own thread.
#pragma once

#include "engine/base/progress.h"

#include <QObject>
#include <QString>

#include <exception>
#include <functional>
#include <memory>
#include <utility>

class QPushButton;
class QWidget;

// Runs a short step that is too long for the window's thread (reading a long file) on a
// worker and waits for it while the window repaints; user input waits until it has ended.
// Returns what the step returns; an exception it throws comes through.
void runWhileRepainting(const std::function<void()> &step);
template <class Step>
auto whileRepainting(Step &&step) {
    std::invoke_result_t<Step> result{};
    runWhileRepainting([&] { result = std::forward<Step>(step)(); });
    return result;
}

class BackgroundTask : public QObject {
    Q_OBJECT
public:
    // The progress dialog, titled `title`, carries `dialogName` as its object name.
    BackgroundTask(QWidget *owner, QPushButton *button, QString title, QString dialogName);
    // Asks running work to stop and waits for it.
    ~BackgroundTask() override;

    // Runs work(progress) on a worker thread; label(done, total) words the progress shown.
    // An exception that escapes the work is kept for error(). Ignored while work runs.
    void start(std::function<void(kest::Progress &)> work, std::function<QString(long long done, long long total)> label);
    bool isRunning() const { return run_ != nullptr; }
    // Of the last run: whether the user cancelled it (even if it ended before it saw the
    // request), and the exception it raised, if any.
    bool wasCancelled() const { return cancelled_; }
    std::exception_ptr error() const { return error_; }

signals:
    // The work has ended; the dialog is gone and the button is enabled again.
    void finished();

private:
    struct Run;
    void done();

    QWidget *owner_;
    QPushButton *button_;
    QString title_;
    QString dialogName_;
    std::unique_ptr<Run> run_;
    bool cancelled_ = false;
    std::exception_ptr error_;
};
