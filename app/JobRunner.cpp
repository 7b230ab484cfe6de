#include "JobRunner.h"

#include "TallyControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressDialog>
#include <QScopeGuard>
#include <QWidget>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>

namespace {

// Swallows the input meant for every window of the program but one (the
// progress dialog, once it shows) while it lives, so that no second job can
// start from any of them; they still repaint and can be closed. Esc in any
// of them cancels, as in the dialog: a click on a window takes the focus
// from the dialog.
class InputBlocker : public QObject {
public:
    explicit InputBlocker(std::function<void()> cancel) : cancel_(std::move(cancel))
    {
        QCoreApplication::instance()->installEventFilter(this);
    }
    ~InputBlocker() override { QCoreApplication::instance()->removeEventFilter(this); }

    void Allow(QWidget* window) { allowed_ = window; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override
    {
        switch (event->type()) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::Wheel:
        case QEvent::ContextMenu:
        case QEvent::DragEnter:
        case QEvent::DragMove:
        case QEvent::Drop:
            break;
        default:
            return false;
        }
        auto* widget = qobject_cast<QWidget*>(watched);
        if (!widget || (allowed_ && widget->window() == allowed_))
            return false;
        if (event->type() == QEvent::ShortcutOverride)
            event->accept();  // no shortcut either: the key goes to the widget, and stops here
        if (event->type() == QEvent::KeyPress && static_cast<QKeyEvent*>(event)->matches(QKeySequence::Cancel))
            cancel_();
        return true;
    }

private:
    std::function<void()> cancel_;
    QWidget* allowed_ = nullptr;
};

// The bar's scale when the size is known; a busy bar otherwise.
constexpr int PerMille = 1000;

// The dialog that follows a job, not shown yet. It is not modal: a modal one
// would keep the window from closing. Esc and the close box reject it, which
// cancels as its button does.
std::unique_ptr<QProgressDialog> ProgressDialog(QWidget* parent)
{
    auto dialog = std::make_unique<QProgressDialog>(parent, Qt::Dialog);
    auto* label = new QLabel;
    label->setTextFormat(Qt::PlainText);  // a file name is never markup
    dialog->setLabel(label);
    dialog->setWindowTitle(QCoreApplication::applicationName());
    dialog->setWindowModality(Qt::NonModal);
    dialog->setCancelButtonText("Cancel");
    dialog->setAutoClose(false);
    dialog->setAutoReset(false);
    dialog->setMinimumDuration(0);
    dialog->setRange(0, 0);
    QObject::connect(dialog.get(), &QDialog::rejected, dialog.get(), &QProgressDialog::cancel);
    return dialog;
}

// Shows in `dialog` what runs and how far it has come.
void ShowProgress(QProgressDialog& dialog, const QString& what, const TallyControl& control)
{
    const std::optional<std::uint64_t> size = control.Size();
    dialog.setLabelText(what + "\n" + BytesReadText(control.BytesRead(), size));
    if (size && *size > 0) {
        dialog.setMaximum(PerMille);
        dialog.setValue(static_cast<int>(std::min(control.BytesRead(), *size) * PerMille / *size));
    }
}

}  // namespace

// What the worker and the window share. The worker may outlive the wait (a
// read the system cannot interrupt), so it holds its own reference.
struct JobRunner::Job {
    TallyControl control;
    std::mutex mutex;
    bool finished = false;  // the error is the worker's until then
    std::exception_ptr error;
    QEventLoop* wake = nullptr;  // told when the worker finishes, while it waits

    bool Finished()
    {
        const std::lock_guard lock(mutex);
        return finished;
    }
};

QString BytesReadText(std::uint64_t bytesRead, std::optional<std::uint64_t> size)
{
    QString text = QStringLiteral("%1 MiB read").arg(static_cast<double>(bytesRead) / (1 << 20), 0, 'f', 1);
    if (size && *size > 0)
        text += QStringLiteral(" (%1 %)").arg(static_cast<int>(std::min(bytesRead, *size) * 100 / *size));
    return text;
}

JobRunner::JobRunner(QWidget* window) : QObject(window), window_(window)
{
    CancelOnClose(window);
}

void JobRunner::CancelOnClose(QWidget* window)
{
    window->installEventFilter(this);
}

bool JobRunner::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::Close)
        Cancel();
    return QObject::eventFilter(watched, event);
}

bool JobRunner::Wait(const QString& what, std::function<void(TallyControl&)> work)
{
    if (job_)
        return false;  // one at a time
    const auto job = std::make_shared<Job>();
    QEventLoop loop;
    job->wake = &loop;
    std::thread([job, work = std::move(work)] {
        std::exception_ptr error;
        try {
            work(job->control);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(job->mutex);
        job->finished = true;
        job->error = error;
        if (job->wake)
            QMetaObject::invokeMethod(job->wake, "quit", Qt::QueuedConnection);
    }).detach();
    job_ = job;
    loop_ = &loop;
    cancelled_ = false;
    // However the wait ends, the runner is free again; a job still running
    // is told to stop, and whatever it still delivers is never shown: it
    // closes the file and ends on its own.
    const auto reset = qScopeGuard([this, job] {
        {
            const std::lock_guard lock(job->mutex);
            job->wake = nullptr;
        }
        job->control.Cancel();
        job_.reset();
        loop_ = nullptr;
    });

    // The windows take no input until the job ends, as if it ran on their
    // thread; they repaint and can be closed, which cancels.
    InputBlocker blocker([this] { Cancel(); });
    std::unique_ptr<QProgressDialog> dialog;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &loop, [&] { ShowProgress(*dialog, what, job->control); });
    QTimer::singleShot(ShowAfterMs, &loop, [&] {
        dialog = ProgressDialog(window_);
        QObject::connect(dialog.get(), &QProgressDialog::canceled, &loop, [this] { Cancel(); });
        ShowProgress(*dialog, what, job->control);
        blocker.Allow(dialog.get());
        dialog->show();
        dialog->activateWindow();  // Esc reaches it, not the window that swallows keys
        timer.start(UpdateEveryMs);
    });
    if (!job->Finished() && !cancelled_)
        loop.exec();

    if (!job->Finished() || cancelled_)
        return false;
    if (job->error)
        std::rethrow_exception(job->error);
    return true;
}

void JobRunner::Cancel()
{
    if (!job_)
        return;
    cancelled_ = true;
    job_->control.Cancel();
    if (loop_)
        loop_->quit();
}
