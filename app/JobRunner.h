// Runs jobs of the core (a tally, an entropy profile, the tally of a range)
// for a window, one at a time, each on a worker thread while the window's
// thread waits for it in a local event loop: the program's windows repaint
// but take no input. After half a second a dialog shows what runs and the
// bytes read, updated by a timer, with a "Cancel" button that ends the wait
// at once; so do Esc, in the dialog or in any window of the program, the
// dialog's close box and closing the window.
#pragma once

#include <QObject>
#include <QString>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QEventLoop;
class QWidget;
class TallyControl;

class JobRunner : public QObject {
public:
    // Runs jobs for `window`, which owns the runner and its progress dialog.
    explicit JobRunner(QWidget* window);

    // Closing `window` too cancels the job that runs.
    void CancelOnClose(QWidget* window);

    // Runs `work`, a callable that takes the job's TallyControl (to report
    // its progress to and heed its cancel) and returns a std::optional of its
    // result, empty when it was cancelled; `what` says what runs, as people
    // see it (a file's name). Returns that result, or nothing when the wait
    // was cancelled or another job is running; throws what `work` throws.
    // After a cancel the worker may outlive the call: `work` must own all it
    // uses.
    template <typename Work>
    auto Run(const QString& what, Work work) -> std::invoke_result_t<Work&, TallyControl&>
    {
        auto result = std::make_shared<std::invoke_result_t<Work&, TallyControl&>>();
        if (!Wait(what, [work = std::move(work), result](TallyControl& control) mutable { *result = work(control); }))
            return std::nullopt;
        return std::move(*result);
    }

    bool Running() const { return job_ != nullptr; }

    // Ends the wait at once and discards the job's result.
    void Cancel();

    // How long a job runs before the dialog appears, and how often the
    // dialog follows it.
    static constexpr int ShowAfterMs = 500;
    static constexpr int UpdateEveryMs = 100;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    struct Job;

    // Runs `work` on a worker and waits: true once it has finished, false
    // when the wait was cancelled. Rethrows its error.
    bool Wait(const QString& what, std::function<void(TallyControl&)> work);

    QWidget* window_;
    std::shared_ptr<Job> job_;  // while one runs
    QEventLoop* loop_ = nullptr;
    bool cancelled_ = false;
};

// "12.5 MiB read", with the share of `size` where it is known: "12.5 MiB read (25 %)".
QString BytesReadText(std::uint64_t bytesRead, std::optional<std::uint64_t> size);
