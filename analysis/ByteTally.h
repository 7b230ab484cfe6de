// Counting how often each of the 256 byte values occurs in a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <stdexcept>
#include <string>

// How many times each byte value (the index) occurred. 64-bit, so that a
// file of any size counts exactly.
using ByteCounts = std::array<std::uint64_t, 256>;

// The number of bytes asked for by each read of a tally.
inline constexpr std::size_t ReadBlockSize = 4096;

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

// Told how many bytes a tally has read so far; returns whether to go on.
using TallyProgress = std::function<bool(std::uint64_t bytesRead)>;

// A tally reports its progress each time it has read this much more.
inline constexpr std::uint64_t ProgressInterval = std::uint64_t{4} << 20;

// An error's text as shown to the user: with a full stop added when its last
// character sorts after ".".
std::string WithFullStop(std::string text);

// Sets every counter to 0.
void ClearCounts(ByteCounts& counts);

// Adds every byte of the file at `path` to `counts`, reading until the end of
// the file, and returns true. With `progress`, reports each ProgressInterval
// read; when it answers false, the tally stops and returns false. Throws
// EFOpenError if the file cannot be opened (a directory is refused) and
// EReadError if a read fails. Unless it returns true, `counts` is left as it
// was before the call.
bool TallyFile(const std::filesystem::path& path, ByteCounts& counts,
               const TallyProgress& progress = {});
