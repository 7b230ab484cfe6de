// Lets other threads follow a tally and stop it, also while it waits for data.
#pragma once

#include "System.h"

#include <atomic>
#include <cstdint>
#include <optional>

class TallyControl {
public:
    // Throws std::system_error when the wake-up channel cannot be made.
    TallyControl();
    ~TallyControl();
    TallyControl(const TallyControl&) = delete;
    TallyControl& operator=(const TallyControl&) = delete;

    // Any thread, any time, any number of times: the tally stops at its next
    // step, and a wait for data from a pipe or a device ends at once.
    void Cancel() noexcept;
    bool Cancelled() const noexcept { return cancelled_.load(std::memory_order_acquire); }

    // Bytes read so far, and the file's size once it is known (regular files).
    std::uint64_t BytesRead() const noexcept { return bytesRead_.load(std::memory_order_relaxed); }
    std::optional<std::uint64_t> Size() const noexcept;

    // For the tally.
    void SetBytesRead(std::uint64_t bytes) noexcept { bytesRead_.store(bytes, std::memory_order_relaxed); }
    void SetSize(std::uint64_t size) noexcept { size_.store(size, std::memory_order_relaxed); }
    // Readable (a pipe's end) or signalled (an event on Windows) once cancelled.
    NativeFile Wake() const noexcept { return wake_; }

private:
    static constexpr std::uint64_t UnknownSize = ~std::uint64_t{0};
    std::atomic<bool> cancelled_{false};
    std::atomic<std::uint64_t> bytesRead_{0};
    std::atomic<std::uint64_t> size_{UnknownSize};
    NativeFile wake_;
    NativeFile signal_;  // what Cancel writes to; on Windows the event itself
};
