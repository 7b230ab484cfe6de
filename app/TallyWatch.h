// Runs a tally on a worker thread while the window's thread waits for it in
// a local event loop: the window repaints but takes no input. After half a
// second a modal dialog shows the file's name and the bytes read, updated by
// a timer, with a "Cancel" button that ends the wait at once.
#pragma once

#include "ByteTally.h"

#include <QString>

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>

class QEventLoop;
class QWidget;

class TallyWatch {
public:
    // `name` is the file's name as people see it.
    TallyWatch(QWidget* parent, QString name);
    ~TallyWatch();
    TallyWatch(const TallyWatch&) = delete;
    TallyWatch& operator=(const TallyWatch&) = delete;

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

    QWidget* parent_;
    QString name_;
    std::shared_ptr<Job> job_;
    QEventLoop* loop_ = nullptr;
    bool cancelled_ = false;
};

// "12.5 MiB read", with the share of `size` where it is known: "12.5 MiB read (25 %)".
QString BytesReadText(std::uint64_t bytesRead, std::optional<std::uint64_t> size);
