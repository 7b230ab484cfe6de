// The counting kernel: how often each byte value occurs in bytes in memory.
// It knows nothing of files; the layers above read them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>

struct CountingTables;

// How many times each byte value (the index) occurred. 64-bit, so that a
// file of any size counts exactly.
using ByteCounts = std::array<std::uint64_t, 256>;

// `length` bytes of a file from `offset`.
struct ByteRange {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;

    std::uint64_t End() const { return offset + length; }
    bool operator==(const ByteRange&) const = default;
};

// Sets every counter to 0.
void ClearCounts(ByteCounts& counts);

// Adds each count of `more` to the same value's count in `counts`.
void AddCounts(ByteCounts& counts, const ByteCounts& more);

// The number of bytes counted: the sum of the 256 counts.
std::uint64_t TotalOf(const ByteCounts& counts);

// Adds the bytes of buffers to counts held in sub-tables of 16 and 32 bits,
// kept from one Add to the next, and moves them into 64-bit totals when asked
// and before any of them could overflow. Its large tables (256 or 512 KiB)
// are made and used only once enough was counted since the last MoveInto, or
// is given in one Add, to repay clearing and folding them; runs of one
// repeated word, counted once each, do not add to that. Which tables count
// is chosen once for the processor's caches. One counter per thread.
class ByteCounter {
public:
    ByteCounter();
    // For tests: moves the sub-tables' counts into the totals every
    // `flushBytes` bytes (1 to 1 GiB; 0 counts as 1, more as 1 GiB).
    explicit ByteCounter(std::uint64_t flushBytes);
    // For tests and the benchmark: with the sub-tables given instead of those
    // chosen for the processor (see CountingTables.h).
    ByteCounter(const CountingTables& tables, std::uint64_t flushBytes);
    ~ByteCounter();
    ByteCounter(const ByteCounter&) = delete;
    ByteCounter& operator=(const ByteCounter&) = delete;

    void Add(const unsigned char* data, std::size_t size);
    // Adds what was counted since the last call to `counts`, and starts again from 0.
    void MoveInto(ByteCounts& counts);

private:
    friend void CountBytesWith(CountingTables tables, const unsigned char* data, std::size_t size,
                               ByteCounts& counts);
    struct Tables;
    ByteCounts totals_{};
    std::unique_ptr<Tables> tables_;
};

// Adds every byte of `data` to `counts`.
void CountBytes(const unsigned char* data, std::size_t size, ByteCounts& counts);
