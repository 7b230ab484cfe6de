// Writing the files the programs make: whole or not at all, never over an input.
#pragma once

#include "FileErrors.h"
#include "System.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string_view>

// A file as the system knows it, whatever name or descriptor reaches it.
struct FileIdentity {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    friend bool operator==(const FileIdentity&, const FileIdentity&) = default;
};

// Nothing when the file does not exist or cannot be examined.
std::optional<FileIdentity> IdentityOf(const std::filesystem::path& path);
std::optional<FileIdentity> IdentityOf(NativeFile file);

// Writes `contents` to `path`.
// - A regular file, or a new one, is replaced whole or not at all: the bytes
//   go to a temporary file beside it, which takes its place only once every
//   byte is written and synced; on any error the old file is untouched and
//   the temporary file is gone. The old file's permission bits (and owner,
//   where allowed) are kept; one that may not be written is refused. A
//   symbolic link is followed, and its target replaced.
// - A character device or a FIFO is written into as it is, never replaced.
// - A directory, a block device or a socket is refused.
// - A file among `inputs` is refused before anything is written.
// Throws EWriteError.
void SaveFile(const std::filesystem::path& path, std::string_view contents,
              std::span<const FileIdentity> inputs = {}, Waiting waiting = Waiting::Allowed);

// Makes SIGTERM, SIGINT and SIGHUP remove the temporary file of a save under
// way before they end the program, as they would have; a signal that is
// ignored stays ignored. For the programs' start, before any save.
void RemoveTemporaryFilesOnSignals();

// While one lives, those signals wait, and the program ends when the last
// one goes: what it writes meanwhile (a record of a report) is written
// whole. A second signal meanwhile ends it at once. Windows: nothing.
class HeldSignals {
public:
    HeldSignals();
    ~HeldSignals();
    HeldSignals(const HeldSignals&) = delete;
    HeldSignals& operator=(const HeldSignals&) = delete;
};
