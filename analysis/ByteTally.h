// Counting how often each of the 256 byte values occurs in a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <span>
#include <stdexcept>
#include <string>

// How many times each byte value (the index) occurred. 64-bit, so that a
// file of any size counts exactly.
using ByteCounts = std::array<std::uint64_t, 256>;

// The number of bytes asked for by each read of a tally.
inline constexpr std::size_t ReadBlockSize = 4096;

// A buffer of this size makes a range tally fastest: reading then costs little
// next to counting, and what was read is still in the processor's cache when
// it is counted.
inline constexpr std::size_t RangeReadSize = std::size_t{512} << 10;

// A range's length that reaches the end of the file, whatever its size.
inline constexpr std::uint64_t ToTheEnd = std::numeric_limits<std::uint64_t>::max();

// A file that could not be opened: "Cannot open file "<absolute path>". <reason>".
class EFOpenError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// A read that failed part-way through a tally: "Cannot read file "<absolute path>". <reason>".
class EReadError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Sets every counter to 0.
void ClearCounts(ByteCounts& counts);

// The counting kernel: adds the bytes of buffers to counts held in several
// 32-bit sub-tables, and moves them into 64-bit totals when asked and
// before any of them could overflow. One counter per thread.
class ByteCounter {
public:
    ByteCounter();
    ~ByteCounter();
    ByteCounter(const ByteCounter&) = delete;
    ByteCounter& operator=(const ByteCounter&) = delete;

    void Add(const unsigned char* data, std::size_t size);
    // Adds what was counted since the last call to `counts`, and starts again from 0.
    void MoveInto(ByteCounts& counts);

private:
    struct Tables;
    std::unique_ptr<Tables> tables_;
    ByteCounts totals_{};
    std::uint64_t sinceFlush_ = 0;
};

// Adds every byte of `data` to `counts`.
void CountBytes(const unsigned char* data, std::size_t size, ByteCounts& counts);

class EntropyProfiler;
class TallyControl;

// A file the system has open for the process: a descriptor, or a handle on Windows.
#ifdef _WIN32
using NativeFile = void*;
#else
using NativeFile = int;
#endif

// The process's standard input as the system handed it over.
NativeFile StandardInput();

// Adds every byte of the file at `path` to `counts`, reading until the end of
// the file, and returns true. With a `control`, the tally tells it the file's
// size and the bytes read so far, and stops and returns false once it is
// cancelled, also while it waits for data from a pipe or a device. Throws
// EFOpenError if the file cannot be opened (a directory is refused) and
// EReadError if a read fails. Unless it returns true, `counts` is left as it
// was before the call.
// With a `profiler`, every byte read goes to it too, in file order, and it is
// finished at the end: the counts and the entropy profile in one pass. It
// reports windows as they are read; on a cancel or an error, drop them.
bool TallyFile(const std::filesystem::path& path, ByteCounts& counts, TallyControl* control = nullptr,
               EntropyProfiler* profiler = nullptr);

// As TallyFile, for a file that is open already (standard input): reads it as
// it is, from its current position to its end, never reopening it by a name;
// it stays open with its status flags unchanged, since others may share it.
// `what` names it in errors: "Cannot read <what>. <reason>". Throws
// EReadError, also for a directory or a descriptor that is not open.
bool TallyOpenFile(NativeFile file, const std::string& what, ByteCounts& counts, TallyControl* control = nullptr,
                   EntropyProfiler* profiler = nullptr);

// The entropy profile alone: reads the file at `path` once, from start to
// end, into `profiler`, and finishes it. Progress, cancel and errors as
// TallyFile.
bool ProfileFile(const std::filesystem::path& path, EntropyProfiler& profiler, TallyControl* control = nullptr);

// As TallyFile, for `length` bytes from `offset` of a regular file: a range
// past the end is counted up to the end, one that starts past it counts
// nothing. The control's size is the length to count. Throws EFOpenError also
// for a file that is not a regular file, which has no offsets to start from.
bool TallyFileRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                    ByteCounts& counts, TallyControl* control = nullptr);

// Adds to `counts` the bytes of the file at `path` from `offset` on, `length`
// of them or up to the end of the file if it comes first, reading into
// `buffer` (not empty; RangeReadSize is fastest), and returns true. Files
// that cannot seek (pipes, devices) are read from where they stand, and their
// first `offset` bytes are skipped. The control, the errors and `counts` on
// failure are as for TallyFile; the size the control is told is the length
// of the range within the file. Unlike TallyFile, it lets others read the
// file meanwhile, so that several ranges of one file can be read at once.
// With a `profiler` (made with the range's offset as its first), every byte
// of the range goes to it too and it is finished at the end.
bool TallyRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, ByteCounts& counts,
                std::span<unsigned char> buffer, TallyControl* control = nullptr, EntropyProfiler* profiler = nullptr);
