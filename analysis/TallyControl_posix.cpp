#include "TallyControl.h"

#include <fcntl.h>
#include <unistd.h>

// A pipe rather than an eventfd, so that every POSIX system has it.
TallyControl::TallyControl()
{
    int ends[2];
    if (::pipe(ends) != 0)
        throw std::system_error(LastSystemError(), "pipe");
    for (const int fd : ends) {
        ::fcntl(fd, F_SETFD, FD_CLOEXEC);
        ::fcntl(fd, F_SETFL, O_NONBLOCK);
    }
    wake_ = ends[0];
    signal_ = ends[1];
}

TallyControl::~TallyControl()
{
    ::close(wake_);
    ::close(signal_);
}

void TallyControl::Cancel() noexcept
{
    if (!cancelled_.exchange(true, std::memory_order_acq_rel)) {
        const char wake = 1;
        (void)!::write(signal_, &wake, 1);
    }
}
