// Counting how often each of the 256 byte values occurs in a file.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <filesystem>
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

// Sets every counter to 0.
void ClearCounts(ByteCounts& counts);

// Adds every byte of the file at `path` to `counts`, reading until the end of
// the file. Throws EFOpenError if the file cannot be opened (a directory is
// refused) and EReadError if a read fails; on either error `counts` is left
// as it was before the call.
void TallyFile(const std::filesystem::path& path, ByteCounts& counts);
