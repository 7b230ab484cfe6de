#include "TallyControl.h"

#include <system_error>

#ifdef _WIN32
#include <windows.h>
#else
#include <cerrno>
#include <fcntl.h>
#include <unistd.h>
#endif

#ifdef _WIN32

TallyControl::TallyControl()
{
    wake_ = CreateEventW(nullptr, TRUE, FALSE, nullptr);
    if (!wake_)
        throw std::system_error(static_cast<int>(GetLastError()), std::system_category(), "CreateEvent");
}

TallyControl::~TallyControl() { CloseHandle(wake_); }

void TallyControl::Cancel() noexcept
{
    cancelled_.store(true, std::memory_order_release);
    SetEvent(wake_);
}

#else

// A pipe rather than an eventfd, so that every POSIX system has it.
TallyControl::TallyControl()
{
    if (::pipe(wake_) != 0)
        throw std::system_error(errno, std::generic_category(), "pipe");
    for (const int fd : wake_) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
}

TallyControl::~TallyControl()
{
    ::close(wake_[0]);
    ::close(wake_[1]);
}

void TallyControl::Cancel() noexcept
{
    if (!cancelled_.exchange(true, std::memory_order_acq_rel)) {
        const char wake = 1;
        (void)!::write(wake_[1], &wake, 1);
    }
}

#endif

std::optional<std::uint64_t> TallyControl::Size() const noexcept
{
    const std::uint64_t size = size_.load(std::memory_order_relaxed);
    return size == UnknownSize ? std::nullopt : std::optional<std::uint64_t>(size);
}
