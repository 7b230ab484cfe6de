// A tally with the figures along the file (profile, regions, order): a big
// regular file read in ranges on several threads and joined exactly, so that
// every byte of the result is what one pass gives.
#pragma once

#include "AlongPass.h"
#include "ByteTally.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <span>
#include <string>

class TallyControl;

// Ranges of this size keep 15 threads busy on a file of 1 GiB (128 ranges)
// while opening one costs microseconds next to the milliseconds of reading
// it.
inline constexpr std::uint64_t AlongRangeSize = std::uint64_t{8} << 20;

struct AlongTallyOptions {
    // The bytes to count, as TallyOptions's: `length` of them from `offset`.
    std::uint64_t offset = 0;
    std::uint64_t length = ToTheEnd;
    AlongOptions figures;
    // Told the profile's windows in file order, on the calling thread.
    WindowSink windows = {};
    // Told the size and the bytes joined so far; once it is cancelled, no
    // range starts and the tally ends within a range.
    TallyControl* control = nullptr;
    // The threads that read at once, the calling thread among them; 1 reads
    // in one pass, as a file that is not regular or holds no more than one
    // range always is.
    unsigned threads = 1;
    // The ranges' size, less for a profile of small windows, so that the
    // windows held until their join stay bounded.
    std::uint64_t rangeSize = AlongRangeSize;
    std::size_t bufferSize = RangeReadSize;  // for each thread's reads
    // The calling thread's reads go here where it is not empty (so that a
    // pool's thread tallying many small files keeps one buffer); of
    // bufferSize otherwise.
    std::span<unsigned char> buffer = {};
    // Runs a task on another thread, for those who keep threads of their
    // own; by default each task has a thread of its own, ended before the
    // tally returns. A task that starts late, or never, does no harm: the
    // calling thread reads every range no task took, and a task that
    // starts after the tally has returned ends at once.
    std::function<void(std::function<void()>)> startTask = {};
};

// The counts and figures of the options' range of the file at `path`, or
// nothing once cancelled. The ranges cover the file's size when it was
// opened; a file cut short meanwhile is an error (EReadError: "It was cut
// short while it was read"), and what it grows by is left out. Throws as
// Tally does, the error of the range nearest the start where several fail.
std::optional<AlongTally> TallyAlong(const std::filesystem::path& path, const AlongTallyOptions& options);

// The same, in one pass, for a file that is open already (standard input),
// as Tally's form for one; the options' threads, tasks and range are not
// used: it is read from where it stands to its end.
std::optional<AlongTally> TallyAlong(NativeFile file, const std::string& what, const AlongTallyOptions& options);

// The counts of the whole file at `path` as the window takes them, each read
// ReadBlockSize bytes: a regular file larger than `rangeSize` in ranges on
// `threads` threads (the processors the process may run on), joined into
// what one pass counts; anything else (a pipe, a device) in one pass, which
// waits for data only until the control is cancelled. One thread cannot
// keep up with large reads: on AMD EPYC Zen 3 under KVM, reading a cached
// 1 GiB file 4 KiB at a time takes 0.33-0.35 s without counting (1.3 us a
// read), where `orvandel-cli -j 1` counts it all in 0.16 s (one value) to
// 0.52 s (random bytes); two threads or more do. Progress, cancel and errors
// as TallyAlong's: a regular file cut short meanwhile is an error, and what
// it grows by is left out.
std::optional<ByteCounts> TallyWholeFile(const std::filesystem::path& path, TallyControl* control,
                                         unsigned threads = AvailableProcessors(),
                                         std::uint64_t rangeSize = AlongRangeSize);

// The regions of the whole file at `path` (Regions.h), from windows of
// DefaultProfileWindowSize, a big regular file read in ranges on `threads`
// threads; nothing once cancelled, also while the regions are sought.
// Progress, cancel and errors as TallyAlong's.
std::optional<std::vector<Region>> FileRegions(const std::filesystem::path& path, TallyControl* control = nullptr,
                                               unsigned threads = 1);
