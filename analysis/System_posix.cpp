#include "System.h"

#include <algorithm>
#include <cerrno>
#include <thread>

#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

NativeFile StandardInput()
{
    return STDIN_FILENO;
}

NativeFile StandardOutput()
{
    return STDOUT_FILENO;
}

unsigned AvailableProcessors()
{
#ifdef __linux__
    cpu_set_t set;
    CPU_ZERO(&set);
    if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0)
        return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    return std::max(1u, std::thread::hardware_concurrency());
}

std::error_code LastSystemError()
{
    return {errno, std::generic_category()};
}

std::error_code WriteAll(NativeFile file, std::string_view bytes, Waiting waiting)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waiting == Waiting::Never)
                return std::make_error_code(std::errc::resource_unavailable_try_again);
            pollfd out{file, POLLOUT, 0};
            if (::poll(&out, 1, -1) < 0 && errno != EINTR)
                return LastSystemError();
        } else if (errno != EINTR) {
            return LastSystemError();
        }
    }
    return {};
}

std::string NameText(const std::filesystem::path& path)
{
    return path.native();
}

std::string AbsoluteNameText(const std::filesystem::path& path)
{
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    if (full.empty())
        full = path;
    return NameText(full.lexically_normal());
}

std::filesystem::path ExactPath(const std::filesystem::path& path)
{
    return path;
}

std::filesystem::path OpenedPath(const std::filesystem::path& path)
{
    return path;
}

std::string SystemDescription(std::error_code error)
{
    return error.message();
}
