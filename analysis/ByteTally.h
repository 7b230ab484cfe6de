// Reading files into counts: the whole of a file, a range of it, or a file
// that is open already, with progress, a cancel and an entropy profile that
// rides along.
#pragma once

#include "ByteCounts.h"
#include "FileErrors.h"
#include "System.h"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

// The number of bytes asked for by each read of a tally.
inline constexpr std::size_t ReadBlockSize = 4096;

// A buffer of this size makes a range tally fastest: reading then costs little
// next to counting, and what was read is still in the processor's cache when
// it is counted. Sizes from 64 KiB to 2 MiB were measured within 3 % of
// each other once the buffer starts on a page (see TallyRange in
// ByteTally.cpp).
inline constexpr std::size_t RangeReadSize = std::size_t{512} << 10;

// Where a tally's reads go: a buffer that starts on a page boundary, made
// when it is first used (a thread that finds no work costs no memory). The
// system's copy out of the page cache runs at a quarter of its speed into an
// address off a page boundary (2.3-2.6 against 10.3-10.8 GB/s on AMD EPYC
// Zen 3), and the allocator's header puts a buffer from `new` just off one.
class ReadBuffer {
public:
    explicit ReadBuffer(std::size_t size = RangeReadSize) : size_(size > 0 ? size : 1) {}
    std::span<unsigned char> Get();

    // The largest page of the systems built for (arm64 Linux's 64 KiB), so
    // that the buffer starts on a page everywhere.
    static constexpr std::size_t Alignment = std::size_t{64} << 10;

private:
    struct Free {
        void operator()(unsigned char* data) const;
    };
    std::size_t size_;
    std::unique_ptr<unsigned char[], Free> data_;
};

// A range's length that reaches the end of the file, whatever its size.
inline constexpr std::uint64_t ToTheEnd = std::numeric_limits<std::uint64_t>::max();

class ByteSink;
class EntropyProfiler;
class OrderFigures;
class TallyControl;

// How a tally reads, and what watches it or rides along.
struct TallyOptions {
    // The bytes to count: `length` of them from `offset`, up to the end of
    // the file if it comes first; a range that starts past the end counts
    // nothing. Files that cannot seek (pipes, devices) are read from where
    // they stand, and their first `offset` bytes skipped.
    std::uint64_t offset = 0;
    std::uint64_t length = ToTheEnd;
    // Told the size of what is to be read (where it is known) and the bytes
    // read so far; once it is cancelled, the tally stops, also while it
    // waits for data from a pipe or a device.
    TallyControl* control = nullptr;
    // Fed every byte counted, in file order, and finished at the end: the
    // counts and the entropy profile in one pass. It reports windows as they
    // are read; on a cancel or an error, drop them. Made with the range's
    // offset as its first.
    EntropyProfiler* profiler = nullptr;
    // Fed every byte counted, in file order, as the profiler is: the figures
    // of the bytes' order in the same pass.
    OrderFigures* order = nullptr;
    // Fed every byte counted, in file order, as the profiler is: what else
    // rides along (an AlongPass, an AlongPart). Not finished by the tally.
    ByteSink* sink = nullptr;
    // Whether the tally counts the bytes itself. A sink that counts them
    // anyway (an AlongPart's windows) makes a second count a waste: without,
    // the counts given are all 0.
    bool count = true;
    // Where the reads go (best from a ReadBuffer); empty: a ReadBuffer of
    // ReadBlockSize bytes.
    std::span<unsigned char> buffer = {};
    // Let others read the file meanwhile (where the system asks: Windows), so
    // that several ranges of one file can be read at once. Otherwise nobody
    // else opens it while the tally holds it.
    bool shareWithReaders = false;
    // A range of the file is asked for, and a file that has no offsets to
    // start from (a pipe, a device) is refused: "Cannot count a range of file
    // "…". It is not a regular file".
    bool regularFileOnly = false;
};

// The counts of the file at `path`, or nothing once the options' control is
// cancelled. Throws EFOpenError if the file cannot be opened (a directory is
// refused) and EReadError if a read fails.
std::optional<ByteCounts> Tally(const std::filesystem::path& path, const TallyOptions& options = {});

// The same for a file opened by the caller (InputFile.h), for a pool that
// opens a big file once and counts its ranges on several threads: each
// range is read at its offsets (pread), so that all come from the one file
// opened, even if its name is given to another file meanwhile. Thread-safe
// for ranges of one regular file opened by its name.
class InputFile;
std::optional<ByteCounts> Tally(InputFile& file, const TallyOptions& options);

// The same for a file that is open already (standard input): read as it is,
// from its current position, never reopened by a name; it stays open with
// its status flags unchanged, since others may share it. `what` names it in
// errors: "Cannot read <what>. <reason>". Throws EReadError, also for a
// directory or a descriptor that is not open.
std::optional<ByteCounts> Tally(NativeFile file, const std::string& what, const TallyOptions& options = {});

// The forms below add the counts to `counts` and return true, or return
// false once cancelled and leave `counts` as it was; errors as Tally's.

// The whole file at `path`.
bool TallyFile(const std::filesystem::path& path, ByteCounts& counts, TallyControl* control = nullptr,
               EntropyProfiler* profiler = nullptr);

// A file that is open already, from its current position to its end.
bool TallyOpenFile(NativeFile file, const std::string& what, ByteCounts& counts, TallyControl* control = nullptr,
                   EntropyProfiler* profiler = nullptr);

// `length` bytes from `offset` of a regular file, read in RangeReadSize
// pieces; anything else is refused (regularFileOnly).
bool TallyFileRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length,
                    ByteCounts& counts, TallyControl* control = nullptr);

// `length` bytes from `offset` of any file, read into `buffer` (not empty;
// RangeReadSize is fastest), letting others read the file meanwhile
// (shareWithReaders).
bool TallyRange(const std::filesystem::path& path, std::uint64_t offset, std::uint64_t length, ByteCounts& counts,
                std::span<unsigned char> buffer, TallyControl* control = nullptr, EntropyProfiler* profiler = nullptr);

// The entropy profile alone: reads the whole file at `path` into `profiler`
// (and `order`, where given), without counting, and finishes it. Progress,
// cancel and errors as Tally's.
bool ProfileFile(const std::filesystem::path& path, EntropyProfiler& profiler, TallyControl* control = nullptr,
                 OrderFigures* order = nullptr);

