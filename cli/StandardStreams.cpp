#include "StandardStreams.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>

#ifdef _WIN32
#include <io.h>
#include <windows.h>
#else
#include <unistd.h>
#endif

namespace {

std::error_code Errno()
{
    return {errno, std::generic_category()};
}

#ifdef _WIN32
DWORD StandardHandleId(int fd)
{
    return fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}
#endif

bool IsOpen(int fd)
{
#ifdef _WIN32
    // The system's handle, not the C library's descriptor: a process started
    // without a handle may still have a descriptor that stands for none (-2).
    const HANDLE handle = GetStdHandle(StandardHandleId(fd));
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
#else
    return ::fcntl(fd, F_GETFD) != -1 || errno != EBADF;
#endif
}

// Opens /dev/null onto the lowest free descriptor, which is `fd` when the
// ones below it are open. Read-only for output, so that writing fails there
// as it would have on the closed stream.
void Hold(int fd, int flags)
{
#ifdef _WIN32
    const int held = _open("NUL", flags);
    if (held >= 0 && held != fd) {
        _dup2(held, fd);
        _close(held);
    }
    // Where the C library does not hand it on, so that the handle and the
    // descriptor are one.
    SetStdHandle(StandardHandleId(fd), reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
#else
    const int held = ::open("/dev/null", flags);
    if (held >= 0 && held != fd) {
        ::dup2(held, fd);
        ::close(held);
    }
#endif
}

}  // namespace

ClosedStreams HoldStandardStreams()
{
    ClosedStreams closed;
    closed.input = !IsOpen(0);
    closed.output = !IsOpen(1);
    const bool errorClosed = !IsOpen(2);
    if (closed.input)
        Hold(0, O_RDONLY);
    if (closed.output)
        Hold(1, O_RDONLY);
    if (errorClosed)
        Hold(2, O_WRONLY);
#ifdef _WIN32
    // Line ends are "\n" on every system, on standard error too: in text
    // mode the C library would write "\r\n" there.
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
#endif
    return closed;
}

#ifdef _WIN32

// Through the handle itself: the error is then the system's own (the C
// library has no errno for a pipe whose reader has gone), and no text mode
// stands in between.
std::error_code WriteOutput(std::string_view text)
{
    const auto output = reinterpret_cast<HANDLE>(_get_osfhandle(1));
    while (!text.empty()) {
        DWORD written = 0;
        if (!WriteFile(output, text.data(), static_cast<DWORD>(std::min<std::size_t>(text.size(), 1u << 30)), &written,
                       nullptr))
            return {static_cast<int>(GetLastError()), std::system_category()};
        if (written == 0)
            return std::make_error_code(std::errc::io_error);
        text.remove_prefix(written);
    }
    return {};
}

#else

std::error_code WriteOutput(std::string_view text)
{
    while (!text.empty()) {
        const ssize_t written = ::write(1, text.data(), text.size());
        if (written > 0)
            text.remove_prefix(static_cast<std::size_t>(written));
        else if (written == 0)
            return std::make_error_code(std::errc::io_error);
        else if (errno != EINTR)
            return Errno();
    }
    return {};
}

#endif

std::error_code CloseOutput()
{
#ifdef _WIN32
    return _close(1) == 0 ? std::error_code() : Errno();
#else
    // After EINTR the descriptor is gone on Linux: nothing to retry.
    return ::close(1) == 0 || errno == EINTR ? std::error_code() : Errno();
#endif
}
