#include "TallyWatch.h"

#include "TallyControl.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QLabel>
#include <QProgressDialog>
#include <QTimer>

#include <algorithm>
#include <exception>
#include <mutex>
#include <thread>

namespace {

// The bar's scale when the size is known; a busy bar otherwise.
constexpr int PerMille = 1000;

}  // namespace

// What the worker and the window share. The worker may outlive the wait (a
// read the system cannot interrupt), so it holds its own reference.
struct TallyWatch::Job {
    TallyControl control;
    std::mutex mutex;
    bool finished = false;  // the fields below are the worker's until then
    bool whole = false;
    ByteCounts counts{};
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

TallyWatch::TallyWatch(QWidget* parent, QString name) : parent_(parent), name_(std::move(name)) {}

TallyWatch::~TallyWatch()
{
    if (job_)
        job_->control.Cancel();
}

std::optional<ByteCounts> TallyWatch::Run(const std::filesystem::path& path)
{
    job_ = std::make_shared<Job>();
    QEventLoop loop;
    job_->wake = &loop;
    std::thread([job = job_, path] {
        bool whole = false;
        std::exception_ptr error;
        try {
            whole = TallyFile(path, job->counts, &job->control);
        } catch (...) {
            error = std::current_exception();
        }
        const std::lock_guard lock(job->mutex);
        job->finished = true;
        job->whole = whole;
        job->error = error;
        if (job->wake)
            QMetaObject::invokeMethod(job->wake, "quit", Qt::QueuedConnection);
    }).detach();

    // Until the dialog is up the window takes no input, as if the tally ran
    // on its thread; it repaints, and closing it cancels.
    loop_ = &loop;
    QTimer::singleShot(ShowAfterMs, &loop, &QEventLoop::quit);
    if (!job_->Finished() && !cancelled_)
        loop.exec(QEventLoop::ExcludeUserInputEvents);

    if (!job_->Finished() && !cancelled_) {
        QProgressDialog dialog(parent_);
        auto* label = new QLabel;
        label->setTextFormat(Qt::PlainText);  // a file name is never markup
        dialog.setLabel(label);
        dialog.setWindowTitle(QCoreApplication::applicationName());
        dialog.setWindowModality(Qt::ApplicationModal);
        dialog.setCancelButtonText("Cancel");
        dialog.setAutoClose(false);
        dialog.setAutoReset(false);
        dialog.setMinimumDuration(0);
        dialog.setRange(0, 0);
        // Esc rejects the dialog where its own shortcut does not reach it.
        QObject::connect(&dialog, &QDialog::rejected, &dialog, &QProgressDialog::cancel);
        QObject::connect(&dialog, &QProgressDialog::canceled, &loop, [this] { Cancel(); });
        const auto follow = [this, &dialog] {
            const TallyControl& control = job_->control;
            const std::optional<std::uint64_t> size = control.Size();
            dialog.setLabelText(name_ + "\n" + BytesReadText(control.BytesRead(), size));
            if (size && *size > 0) {
                dialog.setMaximum(PerMille);
                dialog.setValue(static_cast<int>(std::min(control.BytesRead(), *size) * PerMille / *size));
            }
        };
        QTimer timer;
        timer.setInterval(UpdateEveryMs);
        QObject::connect(&timer, &QTimer::timeout, &dialog, follow);
        follow();
        dialog.show();
        timer.start();
        if (!job_->Finished() && !cancelled_)
            loop.exec();
    }

    loop_ = nullptr;
    {
        const std::lock_guard lock(job_->mutex);
        job_->wake = nullptr;
        if (!job_->finished || cancelled_) {
            // Whatever it still delivers is never shown: it stops, closes
            // the file and ends on its own.
            job_->control.Cancel();
            return std::nullopt;
        }
    }
    if (job_->error)
        std::rethrow_exception(job_->error);
    if (!job_->whole)
        return std::nullopt;
    return job_->counts;
}

void TallyWatch::Cancel()
{
    cancelled_ = true;
    if (job_)
        job_->control.Cancel();
    if (loop_)
        loop_->quit();
}
