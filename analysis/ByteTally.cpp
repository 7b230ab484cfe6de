#include "ByteTally.h"

#include "InputFile.h"

#include <cstring>

namespace {

// Bytes are counted into several tables, one per byte position within a
// 64-bit word, so that a run of one value does not wait on a single counter.
// The tables hold 32-bit counters (half the cache of 64-bit ones) and are
// padded so that no two of them lie a multiple of 4 KiB apart, where the
// processor would mistake a load from one for a store to another.
constexpr std::size_t TableCount = 8;
constexpr std::size_t TableStride = 256 + 16;

// Moved into 64-bit totals before any 32-bit counter can overflow.
constexpr std::uint64_t FlushBytes = std::uint64_t{1} << 30;

struct SubTables {
    alignas(64) std::array<std::uint32_t, TableCount * TableStride> counters{};

    void Count(const unsigned char* data, std::size_t size)
    {
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            std::uint64_t word;
            std::memcpy(&word, data + i, 8);
            ++counters[0 * TableStride + (word & 0xFF)];
            ++counters[1 * TableStride + ((word >> 8) & 0xFF)];
            ++counters[2 * TableStride + ((word >> 16) & 0xFF)];
            ++counters[3 * TableStride + ((word >> 24) & 0xFF)];
            ++counters[4 * TableStride + ((word >> 32) & 0xFF)];
            ++counters[5 * TableStride + ((word >> 40) & 0xFF)];
            ++counters[6 * TableStride + ((word >> 48) & 0xFF)];
            ++counters[7 * TableStride + (word >> 56)];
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

}  // namespace

std::string WithFullStop(std::string text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

void ClearCounts(ByteCounts& counts)
{
    counts.fill(0);
}

bool TallyFile(const std::filesystem::path& path, ByteCounts& counts, const TallyProgress& progress)
{
    InputFile file(path);
    SubTables tables;
    ByteCounts totals{};  // merged into `counts` only once the whole file is read
    std::uint64_t read = 0;
    std::uint64_t nextFlush = FlushBytes;
    std::uint64_t nextReport = ProgressInterval;
    alignas(64) unsigned char buffer[ReadBlockSize];
    // A short read is not the end: pipes and devices deliver in pieces.
    while (const std::size_t got = file.Read(buffer, ReadBlockSize)) {
        tables.Count(buffer, got);
        read += got;
        if (read >= nextReport) {
            if (progress && !progress(read))
                return false;
            nextReport = (read / ProgressInterval + 1) * ProgressInterval;
        }
        if (read >= nextFlush) {
            tables.MoveInto(totals);
            nextFlush = read + FlushBytes;
        }
    }
    tables.MoveInto(totals);

    for (std::size_t value = 0; value < counts.size(); ++value)
        counts[value] += totals[value];
    return true;
}
