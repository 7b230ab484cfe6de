#include "StandardStreams.h"

#include "System.h"

#include <cerrno>

#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

bool system_streams::IsOpen(int fd)
{
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
}

// Opens /dev/null onto the lowest free descriptor, which is `fd` when the
// ones below it are open.
void system_streams::HoldWithNull(int fd, bool writable)
{
    const int held = ::open("/dev/null", writable ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
    }
}

// Nothing to do: the C library never changes line ends here.
void system_streams::KeepLineEnds() {}

std::error_code CloseOutput()
{
    // After EINTR the descriptor is gone on Linux: nothing to retry.
    return ::close(1) == 0 || errno == EINTR ? std::error_code() : LastSystemError();
}

std::optional<int> ErrorTerminalWidth()
{
    if (!::isatty(2))
        return std::nullopt;
    winsize size{};
    return ::ioctl(2, TIOCGWINSZ, &size) == 0 && size.ws_col > 0 ? size.ws_col : 80;
}

void WriteStandardError(std::string_view text)
{
    (void)WriteAll(2, text);
}
