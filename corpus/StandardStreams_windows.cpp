#include "StandardStreams.h"

#include "System.h"

#include <cerrno>

#include <fcntl.h>
#include <io.h>
#include <windows.h>

namespace {

DWORD StandardHandleId(int fd)
{
    return fd == 0 ? STD_INPUT_HANDLE : fd == 1 ? STD_OUTPUT_HANDLE : STD_ERROR_HANDLE;
}

}  // namespace

// The system's handle, not the C library's descriptor: a process started
// without a handle may still have a descriptor that stands for none (-2).
bool system_streams::IsOpen(int fd)
{
    const HANDLE handle = GetStdHandle(StandardHandleId(fd));
    return handle != nullptr && handle != INVALID_HANDLE_VALUE;
}

// Opens NUL onto the lowest free descriptor, which is `fd` when the ones
// below it are open.
void system_streams::HoldWithNull(int fd, bool writable)
{
    const int held = _open("NUL", writable ? O_WRONLY : O_RDONLY);
    if (held >= 0 && held != fd) {
        _dup2(held, fd);
        _close(held);
    }
    // Where the C library does not hand it on, so that the handle and the
    // descriptor are one.
    SetStdHandle(StandardHandleId(fd), reinterpret_cast<HANDLE>(_get_osfhandle(fd)));
}

// Line ends are "\n" on every system, on standard error too: in text mode
// the C library would write "\r\n" there.
void system_streams::KeepLineEnds()
{
    _setmode(1, _O_BINARY);
    _setmode(2, _O_BINARY);
}

std::error_code CloseOutput()
{
    return _close(1) == 0 ? std::error_code() : std::error_code(errno, std::generic_category());
}

std::optional<int> ErrorTerminalWidth()
{
    CONSOLE_SCREEN_BUFFER_INFO console{};
    if (!GetConsoleScreenBufferInfo(GetStdHandle(STD_ERROR_HANDLE), &console))
        return std::nullopt;
    return console.srWindow.Right - console.srWindow.Left + 1;
}

void WriteStandardError(std::string_view text)
{
    (void)WriteAll(GetStdHandle(STD_ERROR_HANDLE), text);
}
