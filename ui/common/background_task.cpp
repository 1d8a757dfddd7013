#include "ui/common/background_task.h"

#include <QEventLoop>
#include <QFutureWatcher>
#include <QProgressBar>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>
#include <QtConcurrent/QtConcurrentRun>

#include <utility>

using namespace kest;

namespace {

constexpr int kProgressRefresh_ms = 100;

// The button while its work runs: disabled, with the busy cursor; given back on every way
// out.
class BusyButton {
public:
    explicit BusyButton(QPushButton *button) : button_(button) {
        button_->setCursor(Qt::WaitCursor);
        button_->setEnabled(false);
    }
    ~BusyButton() {
        button_->unsetCursor();
        button_->setEnabled(true);
    }
    BusyButton(const BusyButton &) = delete;
    BusyButton &operator=(const BusyButton &) = delete;

private:
    QPushButton *button_;
};

}  // namespace

// One run. The worker shares only `shared` with the window, which outlives whichever side
// lets go last.
struct BackgroundTask::Run {
    struct Shared {
        Progress progress;
        std::exception_ptr error;
    };
    explicit Run(QPushButton *button) : busy(button) {}

    std::shared_ptr<Shared> shared = std::make_shared<Shared>();
    BusyButton busy;
    std::unique_ptr<QProgressDialog> dialog;
    QFutureWatcher<void> watcher;
    QTimer refresh;  // declared after the dialog, so it stops before the dialog goes
};

BackgroundTask::BackgroundTask(QWidget *owner, QPushButton *button, QString title, QString dialogName)
    : QObject(owner), owner_(owner), button_(button), title_(std::move(title)), dialogName_(std::move(dialogName)) {}

BackgroundTask::~BackgroundTask() {
    if (!run_)
        return;
    run_->shared->progress.cancelRequested = true;
    run_->watcher.waitForFinished();
}

void BackgroundTask::start(std::function<void(Progress &)> work, std::function<QString(long long, long long)> label) {
    if (run_)
        return;
    auto run = std::make_unique<Run>(button_);
    const std::shared_ptr<Run::Shared> shared = run->shared;

    run->dialog = std::make_unique<QProgressDialog>(owner_);
    QProgressDialog *dialog = run->dialog.get();
    dialog->setObjectName(dialogName_);
    dialog->setWindowTitle(title_);
    dialog->setWindowModality(Qt::WindowModal);
    dialog->setAutoReset(false);
    dialog->setAutoClose(false);
    dialog->setMinimumDuration(0);
    auto *bar = new QProgressBar(dialog);
    // The dialog's own setValue() would process events from inside the timer below.
    dialog->setBar(bar);
    dialog->setLabelText(title_ + " ...");
    dialog->setRange(0, 0);
    connect(dialog, &QProgressDialog::canceled, this, [shared] { shared->progress.cancelRequested = true; });
    connect(&run->refresh, &QTimer::timeout, dialog, [shared, dialog, bar, label] {
        const long long total = shared->progress.total;
        const long long done = shared->progress.done;
        if (total <= 0)
            return;
        // A progress bar counts in int; the work reports far smaller totals.
        bar->setRange(0, static_cast<int>(total));
        bar->setValue(static_cast<int>(done));
        dialog->setLabelText(label(done, total));
    });
    // Queued, so that the watcher is not deleted while it is still sending its signal.
    connect(&run->watcher, &QFutureWatcher<void>::finished, this, &BackgroundTask::done, Qt::QueuedConnection);
    run->watcher.setFuture(QtConcurrent::run([shared, work = std::move(work)] {
        try {
            work(shared->progress);
        } catch (...) {
            shared->error = std::current_exception();
        }
    }));
    run_ = std::move(run);
    run_->refresh.start(kProgressRefresh_ms);
    dialog->show();
}

void BackgroundTask::done() {
    std::unique_ptr<Run> run = std::move(run_);
    if (!run)
        return;
    cancelled_ = run->shared->progress.cancelRequested;
    error_ = run->shared->error;
    run.reset();  // closes the dialog; the button gets its cursor back and is enabled again
    emit finished();
}

void runWhileRepainting(const std::function<void()> &step) {
    std::exception_ptr error;
    QFuture<void> run = QtConcurrent::run([&step, &error] {
        try {
            step();
        } catch (...) {
            error = std::current_exception();
        }
    });
    QEventLoop loop;
    QFutureWatcher<void> watcher;
    QObject::connect(&watcher, &QFutureWatcher<void>::finished, &loop, &QEventLoop::quit);
    watcher.setFuture(run);
    if (!run.isFinished())
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    run.waitForFinished();
    if (error)
        std::rethrow_exception(error);
}
