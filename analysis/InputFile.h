// A file read by a tally, opened by name or handed over open; internal to the tally.
#pragma once

#include "ByteCounts.h"
#include "FileErrors.h"
#include "System.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <memory>
#include <optional>
#include <string>

class TallyControl;
struct TallyOptions;

class InputFile {
public:
    // Whom the file is shared with while it is open, where the system asks
    // (Windows): nobody, or others that only read.
    enum class Sharing { None, Readers };

    // Opens an existing file read-only; never creates or truncates it, and
    // never waits: a FIFO with no writer yet opens at once. Throws
    // EFOpenError, also for a directory.
    InputFile(std::filesystem::path path, const TallyControl* control, Sharing sharing = Sharing::None);
    // Reads `file` as it is, from its current position, and leaves it open
    // and its status flags untouched; `what` names it in errors. Throws
    // EReadError for a directory or a closed descriptor.
    InputFile(NativeFile file, std::string what, const TallyControl* control);
    ~InputFile();
    InputFile(const InputFile&) = delete;
    InputFile& operator=(const InputFile&) = delete;

    // The bytes left to read where that is known in advance: regular files.
    std::optional<std::uint64_t> Size() const { return size_; }

    // Reads up to `size` bytes; returns how many came, 0 only at the end of
    // the file, nothing once the control is cancelled. Waits for data from
    // pipes and devices until some comes or the control is cancelled. A read
    // interrupted by a signal is retried. Throws EReadError.
    std::optional<std::size_t> Read(unsigned char* buffer, std::size_t size);

    // Moves the read position of a regular file to `offset` (past the end is
    // allowed: reads then deliver 0) and returns true; returns false for
    // files that cannot seek. Throws EReadError.
    bool Seek(std::uint64_t offset);

    // Whether the file is read at offsets (ReadAt) rather than from where it
    // stands: a regular file opened here by its name, that says what it holds.
    bool ReadsAtOffsets() const { return owned_ && size_ && *size_ > 0; }

    // Reads up to `size` bytes from `offset` without moving the read
    // position, so that threads may read ranges of the one file opened side
    // by side; 0 at or past the end, nothing once the control is cancelled.
    // A read that comes up short at or past the size the file had when it
    // was opened found its end: the read of 0 that follows it is answered
    // without asking the system (see InputFile_posix.cpp). Only where
    // ReadsAtOffsets(). Throws EReadError.
    std::optional<std::size_t> ReadAt(unsigned char* buffer, std::size_t size, std::uint64_t offset) const;

private:
    // Throws EReadError: "Cannot read file "…". <reason>", or the open file's.
    [[noreturn]] void FailRead(std::error_code error) const;
    // Windows: a read that nothing could wake, made on a thread aside.
    std::optional<std::size_t> ReadAside(unsigned char* buffer, std::size_t size);

    std::filesystem::path path_;
    std::string what_;  // instead of the path, for a file handed over open
    const TallyControl* control_;
    std::optional<std::uint64_t> size_;
    // Where a read at offsets found the end; the most an offset can be until one has.
    mutable std::atomic<std::uint64_t> end_{std::numeric_limits<std::uint64_t>::max()};
    bool owned_ = true;  // closed by this object
    NativeFile file_;
    // A pipe, socket or device: before each read, wait until data comes or
    // the control is cancelled (POSIX: poll; Windows: peek the pipe).
    bool waitFirst_ = false;
    // Windows: a read may wait, and nothing can wake it: read aside.
    bool mayBlock_ = false;
    std::shared_ptr<class AsideReader> aside_;
};

// Tally's read of a file open already, for the tallies that open it themselves.
std::optional<ByteCounts> TallyOpen(InputFile& file, const TallyOptions& options);
