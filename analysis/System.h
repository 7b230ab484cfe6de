// What the analysis asks of the operating system, in one place: each system
// has its own implementation (System_posix.cpp, System_windows.cpp), chosen
// by the build.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

// A file the system has open for the process: a descriptor, or a handle on Windows.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// The process's standard input and output as the system handed them over.
NativeFile StandardInput();
NativeFile StandardOutput();

// The processors this process may run on (at least 1): where it is held to
// some of them (taskset, a container's cpuset), those, not all the
// machine's, so that as many threads start as can run at once.
unsigned AvailableProcessors();

// The error of the system call that failed last on this thread.
std::error_code LastSystemError();

// Whether writing may wait for a FIFO's reader or a slow device. A window's
// thread must not: there, such a target is an error instead.
enum class Waiting { Allowed, Never };

// Writes every byte of `bytes` to `file`; the error of the first write that
// fails. A write interrupted by a signal is retried. Where waiting is not
// allowed, a full pipe or a busy device is an error
// (resource_unavailable_try_again) rather than a wait.
std::error_code WriteAll(NativeFile file, std::string_view bytes, Waiting waiting = Waiting::Allowed);

// A path's name as text, not escaped: its bytes on POSIX; on Windows, where
// names are UTF-16, UTF-8 with U+FFFD for a unit that is not UTF-16 (a lone
// surrogate).
std::string NameText(const std::filesystem::path& path);

// The absolute, normalised name of `path` as the system would resolve it
// (that of OpenedPath), as NameText; the path itself where it has none.
std::string AbsoluteNameText(const std::filesystem::path& path);

// Windows reads some names as others, in every folder: NUL.txt, aux or
// com1.log as a device, `data.` and `data ` as `data`. ExactPath is `path`
// in a form that the system takes as it is, component by component (on
// Windows absolute, with \\?\), so that it reaches the entry of that very
// name, as a walk needs; `path` itself where there is no such form (POSIX;
// \\?\, \\.\ and drive-relative names).
std::filesystem::path ExactPath(const std::filesystem::path& path);

// The path to open for `path`: ExactPath where the system would read the
// name as another and an entry of the very name exists, so that a name
// always opens the file that bears it; otherwise `path`, which the system
// reads as it always does (NUL, where no file bears that name, is the device).
std::filesystem::path OpenedPath(const std::filesystem::path& path);

// The system's description of `error`, as UTF-8 on Windows.
std::string SystemDescription(std::error_code error);

// The sizes of the processor's first-level data cache and second-level cache,
// those of the first processor where they differ, in bytes; 0 for a size the
// system does not tell.
struct CacheSizes {
    std::uint64_t firstLevelData = 0;
    std::uint64_t secondLevel = 0;
};
CacheSizes ProcessorCaches();
