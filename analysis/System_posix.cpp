/*
 * Answers the analysis's questions to the system with POSIX calls, plus sched_getaffinity and
 * sysfs where Linux offers them. Failures come back as values, not exceptions: an error_code from
 * the writing loop, 0 for an unknown cache size, the given path where no absolute one can be made.
 * Cache sizes are sought in two stages, sysconf first and then sysfs for whatever is still 0. Path
 * functions pass names through untouched, except the one that makes them absolute.
 */
#include "System.h"

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <fstream>
#include <string>
#include <thread>

#include <poll.h>
#include <unistd.h>
#ifdef __linux__
#include <sched.h>
#endif

namespace {

#ifdef _SC_LEVEL2_CACHE_SIZE
// A size from sysconf, which gives 0 or -1 where it does not know.
std::uint64_t KnownSize(int name)
{
    const long size = ::sysconf(name);
    // Tested before the cast, since -1 would turn into a huge unsigned size.
    return size > 0 ? static_cast<std::uint64_t>(size) : 0;
}
#endif

// The first word of a file in sysfs, or "".
std::string FirstWordOf(const std::string& path)
{
    std::ifstream file(path);
    std::string word;
    file >> word;
    return word;
}

// "512K", "1M" or "32768" as bytes; 0 if it is none of these.
std::uint64_t SizeInBytes(const std::string& text)
{
    std::uint64_t size = 0;
    // Empty text, as from a file that could not be read, is an error here and so gives 0.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), size);
    if (error != std::errc{})
        return 0;
    // What follows the digits: "512K" leaves 512 and "K", hence 512 << 10 = 524288.
    const std::string unit(end, text.data() + text.size());
    if (unit.empty())
        return size;
    if (unit == "K")
        return size << 10;
    if (unit == "M")
        return size << 20;
    return 0;
}

}  // namespace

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
    // hardware_concurrency may return 0 where it cannot tell.
    return std::max(1u, std::thread::hardware_concurrency());
}

std::error_code LastSystemError()
{
    // Call it straight after the failure, as a later library call may overwrite errno.
    return {errno, std::generic_category()};
}

std::error_code WriteAll(NativeFile file, std::string_view bytes, Waiting waiting)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(file, bytes.data(), bytes.size());
        if (written > 0) {
            // A write may take only part of the bytes; the next round goes on from the rest.
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written == 0) {
            return std::make_error_code(std::errc::io_error);
        } else if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (waiting == Waiting::Never)
                return std::make_error_code(std::errc::resource_unavailable_try_again);
            // Sleeps without a time limit until the descriptor is writable or in error; the next
            // write then reports which. A signal merely leads to another try.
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
    // The overload with an error code gives an empty path on failure.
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

// glibc asks the processor (cpuid on x86); where it cannot, Linux lists the
// caches of each processor in sysfs.
CacheSizes ProcessorCaches()
{
    CacheSizes caches;
#ifdef _SC_LEVEL2_CACHE_SIZE
    caches.firstLevelData = KnownSize(_SC_LEVEL1_DCACHE_SIZE);
    caches.secondLevel = KnownSize(_SC_LEVEL2_CACHE_SIZE);
#endif
    for (int index = 0; index < 8 && (caches.firstLevelData == 0 || caches.secondLevel == 0); ++index) {
        const std::string folder = "/sys/devices/system/cpu/cpu0/cache/index" + std::to_string(index) + "/";
        const std::string level = FirstWordOf(folder + "level");
        if (level.empty())
            break;
        const std::string type = FirstWordOf(folder + "type");
        const std::uint64_t size = SizeInBytes(FirstWordOf(folder + "size"));
        // Only sizes still 0 are filled, so sysconf's answers stand. A level 2 cache may be
        // "Unified", so just "Instruction" is ruled out.
        if (level == "1" && type == "Data" && caches.firstLevelData == 0)
            caches.firstLevelData = size;
        else if (level == "2" && type != "Instruction" && caches.secondLevel == 0)
            caches.secondLevel = size;
    }
    return caches;
}
