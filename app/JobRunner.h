// Runs a job of the core (a tally, an entropy profile, the tally of a range)
// on a worker thread while the window's thread waits for it in a local event
// loop: the program's windows repaint but take no input. After half a second
// a dialog shows what runs and the bytes read, updated by a timer, with a
// "Cancel" button that ends the wait at once.
#pragma once

#include "ByteTally.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

class QEventLoop;
class QWidget;
class TallyControl;

class JobRunner {
public:
    // `name` says what runs, as people see it: a file's name.
    JobRunner(QWidget* parent, QString name);
    ~JobRunner();
    JobRunner(const JobRunner&) = delete;
    JobRunner& operator=(const JobRunner&) = delete;

    // Runs `work`, a callable that takes the job's TallyControl (to report
    // its progress to and heed its cancel) and returns a std::optional of its
    // result, empty when it was cancelled. Returns that result, or nothing
    // when the wait was cancelled; throws what `work` throws. After a cancel
    // the worker may outlive the call: `work` must own all it uses.
    template <typename Work>
    auto Run(Work work) -> std::invoke_result_t<Work&, TallyControl&>
    {
        auto result = std::make_shared<std::invoke_result_t<Work&, TallyControl&>>();
        if (!Wait([work = std::move(work), result](TallyControl& control) mutable { *result = work(control); }))
            return std::nullopt;
        return std::move(*result);
    }

    // The counts of the whole file at `path`, or nothing when the tally was
    // cancelled. Throws the tally's errors.
    std::optional<ByteCounts> Run(const std::filesystem::path& path);

    // Ends the wait at once and discards the tally; for the window closing.
    void Cancel();

    // How long a tally runs before the dialog appears, and how often the
    // dialog follows it.
    static constexpr int ShowAfterMs = 500;
    static constexpr int UpdateEveryMs = 100;

private:
    struct Job;

    // Runs `work` on a worker and waits: true once it has finished, false
    // when the wait was cancelled. Rethrows its error.
    bool Wait(std::function<void(TallyControl&)> work);

    QWidget* parent_;
    QString name_;
    std::shared_ptr<Job> job_;
    QEventLoop* loop_ = nullptr;
    bool cancelled_ = false;
};

// "12.5 MiB read", with the share of `size` where it is known: "12.5 MiB read (25 %)".
QString BytesReadText(std::uint64_t bytesRead, std::optional<std::uint64_t> size);
