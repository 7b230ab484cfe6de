#include "ByteCounts.h"

#include <algorithm>
#include <numeric>

namespace {

// Bytes are counted into several tables, one per byte position within each
// group of eight, so that a run of one value does not wait on a single
// counter. The tables hold 32-bit counters (half the cache of 64-bit ones) and
// are padded so that no two of them lie a multiple of 4 KiB apart, where the
// processor would mistake a load from one for a store to another.
//
// Each byte is loaded on its own rather than shifted out of a 64-bit word.
// Adding a 1 MiB buffer in cache (Xeon, KVM, 2 cores; thread CPU time, median
// of nine, two runs): random bytes and text 3.2-3.3 GB/s either way, but one
// repeated value 3.2 GB/s against 1.8 GB/s with the shifts; and 2.6
// instructions a byte against 3.9 (callgrind, 16 MiB). Four tables fall
// to 1.6 GB/s on one value; sixteen tables, two words a step or 32-bit loads
// measured no better than eight. Counting pairs of bytes in 65536-entry
// tables reached 6 GB/s on text but fell to 1.7 GB/s on random bytes, whose
// pairs do not stay in the first-level cache: one counter stored per byte is
// the limit these loops share.
constexpr std::size_t TableCount = 8;
constexpr std::size_t TableStride = 256 + 16;

// Moved into 64-bit totals before any 32-bit counter can overflow.
constexpr std::uint64_t FlushBytes = std::uint64_t{1} << 30;

}  // namespace

struct ByteCounter::Tables {
    alignas(64) std::array<std::uint32_t, TableCount * TableStride> counters{};

    void CountInto(const unsigned char* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + TableCount <= size; i += TableCount) {
            const unsigned char* group = data + i;
            ++counters[0 * TableStride + group[0]];
            ++counters[1 * TableStride + group[1]];
            ++counters[2 * TableStride + group[2]];
            ++counters[3 * TableStride + group[3]];
            ++counters[4 * TableStride + group[4]];
            ++counters[5 * TableStride + group[5]];
            ++counters[6 * TableStride + group[6]];
            ++counters[7 * TableStride + group[7]];
        }
        for (; i < size; ++i)
            ++counters[data[i]];
    }

    void MoveInto(ByteCounts& totals)
    {
        for (std::size_t k = 0; k < TableCount; ++k)
            for (std::size_t value = 0; value < 256; ++value)
                totals[value] += counters[k * TableStride + value];
        counters.fill(0);
    }
};

void ClearCounts(ByteCounts& counts)
{
    counts.fill(0);
}

void AddCounts(ByteCounts& counts, const ByteCounts& more)
{
    for (std::size_t value = 0; value < counts.size(); ++value)
        counts[value] += more[value];
}

std::uint64_t TotalOf(const ByteCounts& counts)
{
    return std::accumulate(counts.begin(), counts.end(), std::uint64_t{0});
}

ByteCounter::ByteCounter() : tables_(std::make_unique<Tables>()) {}

ByteCounter::~ByteCounter() = default;

void ByteCounter::Add(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        if (sinceFlush_ >= FlushBytes) {
            tables_->MoveInto(totals_);
            sinceFlush_ = 0;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, FlushBytes - sinceFlush_));
        tables_->CountInto(data, piece);
        sinceFlush_ += piece;
        data += piece;
        size -= piece;
    }
}

void ByteCounter::MoveInto(ByteCounts& counts)
{
    tables_->MoveInto(totals_);
    sinceFlush_ = 0;
    AddCounts(counts, totals_);
    totals_.fill(0);
}

void CountBytes(const unsigned char* data, std::size_t size, ByteCounts& counts)
{
    ByteCounter counter;
    counter.Add(data, size);
    counter.MoveInto(counts);
}
