#include "ByteCounts.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// How the bytes are counted, chosen by measuring (bench/kernel_bench: one
// thread's CPU time, best of 5-9 rounds, 128 MiB in memory, generic x86-64
// build at -O2; an AMD EPYC with 2 cores shared with other builds, December
// 2026). Against one table, eight byte tables (the kernel before), eight
// 16-bit tables with runs, one pair table, two pair tables and two pair
// tables with runs, over three runs this kernel was 0.96-1.00 of the best on
// random bytes (3.5-4.1 GB/s), 0.89-1.01 on text (4.6-5.4), 0.79-1.20 on zeros
// (19-26), 0.94-1.00 on two values at random (3.4-4.4) and 0.94-1.10 on a disk
// image of 4 KiB blocks, half zero (4.9-6.1), at 128 MiB and in adds of 4 KiB;
// single figures moved by 10% from run to run on the shared cores. A pair
// table takes one store per two bytes; on random bytes its 256 KiB stay in
// this processor's 1 MiB second-level cache (on a Xeon measured before, one
// pair table fell to 1.7 GB/s on random bytes). Two tables, the two words of
// each 16 bytes in turn, keep a counter from following itself where there are
// few values (one table: 0.75 on two values) and cost 2-5% on random bytes. A
// repeated word costs one comparison, and the run is counted once when it
// ends. Below 1 MiB since the last MoveInto, making, clearing and folding the
// pair tables (about 40 us) would cost more than they save, and eight byte
// tables count (0.8-1.0 of the best on 64 KiB buffers).

// Eight tables of byte counts, one per byte position within each group of
// eight, so that a run of one value does not wait on a single counter; padded
// so that no two of them lie a multiple of 4 KiB apart, where the processor
// would mistake a load from one for a store to another.
constexpr std::size_t ByteTableCount = 8;
constexpr std::size_t ByteTableStride = 256 + 16;

// A pair table counts each pair of adjacent bytes (one 16-bit value) of a word
// with one store, in 65536 counters (256 KiB); the two words of each 16 bytes
// go to two tables.
constexpr std::size_t PairValues = 65536;
constexpr std::size_t PairTableCount = 2;

// The bytes between two MoveInto calls below which the byte tables count: a
// pair table costs more to clear and fold than counting this much with it saves.
constexpr std::uint64_t PairsFrom = std::uint64_t{1} << 20;

// Moved into 64-bit totals before any 32-bit counter can overflow: a pair
// counter gains at most one per two bytes counted, a byte counter one per byte.
constexpr std::uint64_t FlushBytes = std::uint64_t{1} << 30;

// The next 8 bytes as one word, in the processor's byte order, which does not
// matter: every byte of it is counted.
std::uint64_t LoadWord(const unsigned char* data)
{
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

}  // namespace

struct ByteCounter::Tables {
    alignas(64) std::array<std::uint32_t, ByteTableCount * ByteTableStride> byteCounts{};
    // Made when a tally first grows large enough to use them.
    std::unique_ptr<std::uint32_t[]> pairCounts;
    bool pairsUsed = false;
    // A run of one word repeated, counted when it ends.
    std::uint64_t runWord = 0;
    std::uint64_t runLength = 0;

    // Counts `times` words of `word` in the byte tables.
    void CountBytesOf(std::uint64_t word, std::uint64_t times)
    {
        for (std::size_t k = 0; k < ByteTableCount; ++k)
            byteCounts[k * ByteTableStride + ((word >> (8 * k)) & 0xFF)] += static_cast<std::uint32_t>(times);
    }

    // Counts `times` words of `word` in a pair table.
    static void CountPairsOf(std::uint32_t* table, std::uint64_t word, std::uint64_t times)
    {
        table[word & 0xFFFF] += static_cast<std::uint32_t>(times);
        table[(word >> 16) & 0xFFFF] += static_cast<std::uint32_t>(times);
        table[(word >> 32) & 0xFFFF] += static_cast<std::uint32_t>(times);
        table[word >> 48] += static_cast<std::uint32_t>(times);
    }

    // Counts the words of `data` with the byte tables; returns the bytes counted.
    std::size_t CountWordsByByte(const unsigned char* data, std::size_t size)
    {
        std::uint64_t last = runWord;
        std::uint64_t run = runLength;
        std::size_t i = 0;
        for (; i + 8 <= size; i += 8) {
            const unsigned char* word = data + i;
            const std::uint64_t value = LoadWord(word);
            if (value == last) {
                ++run;
                continue;
            }
            if (run > 0) {
                CountBytesOf(last, run);
                run = 0;
            }
            ++byteCounts[0 * ByteTableStride + word[0]];
            ++byteCounts[1 * ByteTableStride + word[1]];
            ++byteCounts[2 * ByteTableStride + word[2]];
            ++byteCounts[3 * ByteTableStride + word[3]];
            ++byteCounts[4 * ByteTableStride + word[4]];
            ++byteCounts[5 * ByteTableStride + word[5]];
            ++byteCounts[6 * ByteTableStride + word[6]];
            ++byteCounts[7 * ByteTableStride + word[7]];
            last = value;
        }
        runWord = last;
        runLength = run;
        return i;
    }

    // Counts the 16-byte groups of `data` with the pair tables; returns the bytes counted.
    std::size_t CountGroupsByPair(const unsigned char* data, std::size_t size)
    {
        if (!pairCounts)
            pairCounts = std::make_unique<std::uint32_t[]>(PairTableCount * PairValues);
        pairsUsed = true;
        std::uint32_t* const first = pairCounts.get();
        std::uint32_t* const second = first + PairValues;
        std::uint64_t last = runWord;
        std::uint64_t run = runLength;
        std::size_t i = 0;
        for (; i + 16 <= size; i += 16) {
            const std::uint64_t a = LoadWord(data + i);
            const std::uint64_t b = LoadWord(data + i + 8);
            if (a == last && b == last) {
                run += 2;
                continue;
            }
            if (run > 0) {
                CountPairsOf(first, last, run);
                run = 0;
            }
            CountPairsOf(first, a, 1);
            CountPairsOf(second, b, 1);
            last = b;
        }
        runWord = last;
        runLength = run;
        return i;
    }

    void CountInto(const unsigned char* data, std::size_t size, bool withPairs)
    {
        const std::size_t inWords = withPairs ? CountGroupsByPair(data, size) : CountWordsByByte(data, size);
        for (std::size_t i = inWords; i < size; ++i)
            ++byteCounts[data[i]];
    }

    void MoveInto(ByteCounts& totals)
    {
        if (pairsUsed)
            CountPairsOf(pairCounts.get(), runWord, runLength);
        else
            CountBytesOf(runWord, runLength);
        runLength = 0;
        for (std::size_t k = 0; k < ByteTableCount; ++k)
            for (std::size_t value = 0; value < 256; ++value)
                totals[value] += byteCounts[k * ByteTableStride + value];
        byteCounts.fill(0);
        if (pairsUsed)
            MovePairsInto(totals);
    }

    // Adds both bytes of each pair counted to `totals`, and clears the pair
    // tables: the two tables in one pass, row by row of one first byte.
    void MovePairsInto(ByteCounts& totals)
    {
        std::uint32_t* const first = pairCounts.get();
        std::uint32_t* const second = first + PairValues;
        for (std::size_t row = 0; row < PairValues; row += 256) {
            std::uint64_t rowTotal = 0;
            for (std::size_t low = 0; low < 256; ++low) {
                const std::uint64_t count = std::uint64_t{first[row + low]} + second[row + low];
                rowTotal += count;
                totals[low] += count;
            }
            totals[row / 256] += rowTotal;
        }
        std::fill(first, second + PairValues, 0);
        pairsUsed = false;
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

ByteCounter::ByteCounter() : ByteCounter(FlushBytes) {}

ByteCounter::ByteCounter(std::uint64_t flushBytes)
    : tables_(std::make_unique<Tables>()), flushBytes_(std::clamp<std::uint64_t>(flushBytes, 1, FlushBytes))
{
}

ByteCounter::~ByteCounter() = default;

void ByteCounter::Add(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        if (sinceFlush_ >= flushBytes_) {
            tables_->MoveInto(totals_);
            sinceFlush_ = 0;
        }
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, flushBytes_ - sinceFlush_));
        sinceMove_ += piece;
        tables_->CountInto(data, piece, sinceMove_ >= PairsFrom);
        sinceFlush_ += piece;
        data += piece;
        size -= piece;
    }
}

void ByteCounter::MoveInto(ByteCounts& counts)
{
    tables_->MoveInto(totals_);
    sinceFlush_ = 0;
    sinceMove_ = 0;
    AddCounts(counts, totals_);
    totals_.fill(0);
}

void CountBytes(const unsigned char* data, std::size_t size, ByteCounts& counts)
{
    ByteCounter counter;
    counter.Add(data, size);
    counter.MoveInto(counts);
}
