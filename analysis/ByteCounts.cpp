#include "ByteCounts.h"

#include "CountingTables.h"

#include <algorithm>
#include <cstring>
#include <numeric>

namespace {

// How the bytes are counted, chosen by measuring with bench/kernel_bench
// (one thread's CPU time, best of 9 rounds, generic x86-64 build at -O2)
// on an AMD EPYC of family 26 with a 1 MiB second-level cache, two cores
// shared with other work, December 2026. Each technique it was chosen from is
// written out there, keeping its tables between calls as this kernel does:
// one table, eight byte tables, eight 16-bit tables with runs, one pair
// table, two pair tables and two pair tables with runs. What follows holds
// for that processor, where the kernel counts with 16-bit byte tables and two
// pair tables (measured before runs were counted where they end and the
// second pair table was moved off the first's alignment); a smaller cache
// makes other tables faster, and the tables are chosen for the processor it
// runs on (CountingTables.cpp, with the figures).
// - A pair table counts two bytes with one store. Its 256 KiB stay in this
//   processor's cache, and on random bytes and text it beats counting byte
//   by byte (4.1 and 6.3 GB/s against 3.4 and 3.7); on a Xeon with a smaller
//   cache, measured before, it fell to 1.7 GB/s on random bytes. Two tables,
//   the two words of each 16 bytes in turn, keep a counter from following
//   itself where there are few values (one table: 0.75 of two on two values
//   at random).
// - A word repeated is compared, not counted: a run is added to the 64-bit
//   totals once, when it ends, and touches no table, so zeros are counted at
//   the speed of memory (23-27 GB/s here, 5 GB/s for eight tables).
// - Clearing and folding the pair tables costs 10-15 us: it is repaid after
//   about 128 KiB counted outside runs, or at once by a buffer of 256 KiB or
//   more. Until then eight byte tables count; their 16-bit counters cannot
//   overflow in that span, fold in half the time of 32-bit ones and, on two
//   values at random, count faster too (3.3 against 2.7 GB/s).
// - Tables are cleared when they next count a byte outside a run, so a
//   free call on a small buffer pays only for the tables it used.
// Over three runs of 9 rounds, this kernel was 0.95-1.05 of the best
// technique on random bytes, 0.96-1.18 on text, 0.96-6.3 on zeros, 0.98-1.12
// on two values at random and 1.00-1.69 on a disk image of 4 KiB blocks, half
// of them zero, in free calls of 4 KiB to 128 MiB and in adds of 4 KiB; at
// 128 MiB, 4.1, 6.3, 27, 4.7 and 6.7 GB/s, where the kernel before it (eight
// 32-bit tables, one store a byte) counted 3.4, 3.6, 5.2, 3.9 and 4.3. Single
// figures move by 5-10% from run to run on the shared cores.

// Eight byte tables, one per byte position within each word, so that a run
// of one value does not wait on a single counter; padded so that no two of
// them lie a multiple of 4 KiB apart, where the processor would mistake a
// load from one for a store to another. Their counters are of 16 or 32 bits
// as the processor's tables say (CountingTables.cpp).
constexpr std::size_t ByteTableCount = 8;
constexpr std::size_t ByteTableStride = 256 + 16;

// Of 32-bit byte tables, four count the first bytes since the last MoveInto,
// two byte positions each: clearing and folding four more would cost more
// than they save in a small call (see CountingTables.cpp).
constexpr std::size_t FewByteTables = 4;
constexpr std::uint64_t FewByteTablesSpan = 4096;

// A pair table counts each pair of adjacent bytes (one 16-bit value) of a word
// with one store, in 65536 counters (256 KiB); with two, the two words of
// each 16 bytes go to the two in turn.
constexpr std::size_t PairValues = 65536;
constexpr std::size_t MostPairTables = 2;
// The second table starts this many counters past the end of the first:
// 256 KiB apart, a load of a value's counter in one waited on stores to the
// same value's counter in the other, taken for the same address by its low
// bits; where the tables lay (as the allocator placed them) the kernel
// counted two values at random at 3.2 or at 4.4 GB/s on an AMD EPYC of
// family 25.
constexpr std::size_t PairTablePad = 16;

// The bytes counted one by one (not in runs) since the last MoveInto after
// which the pair tables count, and the size of a buffer that they count at
// once: below these, clearing and folding them would cost more than they save.
constexpr std::uint64_t PairsFrom = std::uint64_t{128} << 10;
constexpr std::size_t PairsAtOnce = std::size_t{256} << 10;

// While the byte tables count, the bytes looked at between two checks of
// whether the pair tables should take over.
constexpr std::size_t ByteTableStep = std::size_t{64} << 10;

// So a byte table's counter, which gains at most one per 8 bytes counted,
// cannot overflow before the pair tables take over.
static_assert(PairsFrom / 8 + ByteTableStep / 8 <= 0xFFFF);

// Moved into 64-bit totals before any 32-bit pair counter can overflow: one
// gains at most one per two bytes counted. So the sum of all pair counters
// fits in 32 bits as well.
constexpr std::uint64_t FlushBytes = std::uint64_t{1} << 30;

// Where the tables are chosen by the bytes' values (Pairs::ByValues), the
// bytes counted with one choice, the bytes looked at before each, and the
// most values among them for which two pair tables count, and one. With few
// values, the counters two tables use take a few KiB of the cache, so the
// second costs nothing and keeps a counter from following itself; with some,
// one table leaves the cache its room; with more than half the values, pairs
// spread over the whole table and gain nothing on byte tables of 32 bits
// (see CountingTables.cpp for the figures).
constexpr std::size_t ByValuesStep = std::size_t{256} << 10;
constexpr std::size_t ValuesSampleBytes = 1024;
constexpr int FewValues = 16;
constexpr int SomeValues = 128;

// The next 8 bytes as one word, in the processor's byte order, which does not
// matter: every byte of it is counted.
std::uint64_t LoadWord(const unsigned char* data)
{
    std::uint64_t word;
    std::memcpy(&word, data, sizeof word);
    return word;
}

// The first group of 16 bytes from `at` that is not two words of `word`, or `end`.
const unsigned char* RunEnd(const unsigned char* at, const unsigned char* end, std::uint64_t word)
{
    while (at != end && ((LoadWord(at) ^ word) | (LoadWord(at + 8) ^ word)) == 0)
        at += 16;
    return at;
}

// How many different values the `size` bytes of `data` take. A flag a value,
// set by stores alone: bits set in a few words would make each byte wait on
// the last.
int ValuesIn(const unsigned char* data, std::size_t size)
{
    std::array<unsigned char, 256> seen{};
    for (std::size_t i = 0; i < size; ++i)
        seen[data[i]] = 1;
    int values = 0;
    for (const unsigned char flag : seen)
        values += flag;
    return values;
}

// What counts the bytes once the byte tables' first span is over.
enum class Wide { ByteTables, OnePairTable, TwoPairTables };

}  // namespace

struct ByteCounter::Tables {
    Tables(CountingTables choice, std::uint64_t flushBytes, ByteCounts& totals)
        : choice(choice), flushBytes(flushBytes), totals(totals)
    {
    }

    const CountingTables choice;
    const std::uint64_t flushBytes;
    std::uint64_t sinceFlush = 0;  // bytes added since the sub-tables were last moved
    // Where the sub-tables' counts are moved, and the runs and odd bytes added.
    ByteCounts& totals;
    // Cleared only when a byte outside a run is met, so that a counter made
    // for a buffer of zeros costs nothing. Only those of the chosen width count.
    alignas(64) std::array<std::uint16_t, ByteTableCount * ByteTableStride> byteCounts16;
    alignas(64) std::array<std::uint32_t, ByteTableCount * ByteTableStride> byteCounts32;
    // How many of them hold counts (from the first on); the others hold leftovers.
    std::size_t byteTablesHeld = 0;
    // Made when a tally first counts enough to use them, and kept.
    std::unique_ptr<std::uint32_t[]> pairCounts;
    // How many of them hold counts (from the first on); the others hold leftovers.
    std::size_t pairTablesHeld = 0;
    std::uint64_t byBytes = 0;  // bytes counted in the byte tables since the last MoveInto
    // Where the tables are chosen by the bytes' values: the choice and the
    // bytes it counts before the next.
    Wide wide = Wide::OnePairTable;
    std::size_t wideLeft = 0;
    // A run of one word repeated, counted when it ends.
    std::uint64_t runWord = 0;
    std::uint64_t runLength = 0;

    void CountRun(std::uint64_t word, std::uint64_t words)
    {
        for (std::size_t k = 0; k < 8; ++k)
            totals[(word >> (8 * k)) & 0xFF] += words;
    }

    // Follows the run that goes on at the start of `data`; returns the bytes
    // it covers, in whole groups of 16.
    std::size_t FollowRun(const unsigned char* data, std::size_t size)
    {
        const unsigned char* const stop = RunEnd(data, data + size / 16 * 16, runWord);
        runLength += static_cast<std::uint64_t>(stop - data) / 8;
        return static_cast<std::size_t>(stop - data);
    }

    // Counts the 16-byte groups of `data` with `countGroup`, but for runs of
    // one word, which are counted once when they end; returns the bytes
    // looked at. A run may go on from the last word counted, even one that
    // was not repeated (runLength 0), and from the start, where the word is
    // 0: a buffer of zeros is a run from its first byte.
    template <typename CountGroup>
    std::size_t CountGroups(const unsigned char* data, std::size_t size, CountGroup countGroup)
    {
        const unsigned char* const end = data + size / 16 * 16;
        const unsigned char* at = data + FollowRun(data, size);
        if (at == end)
            return static_cast<std::size_t>(end - data);
        // A run is counted where it ends, so that a group outside runs
        // costs one comparison.
        std::uint64_t last = runWord;
        if (runLength > 0)
            CountRun(last, runLength);
        while (at != end) {
            const std::uint64_t a = LoadWord(at);
            const std::uint64_t b = LoadWord(at + 8);
            if (a == last && b == last) {
                const unsigned char* const stop = RunEnd(at + 16, end, last);
                const std::uint64_t run = static_cast<std::uint64_t>(stop - at) / 8;
                at = stop;
                if (at == end) {
                    runWord = last;
                    runLength = run;
                    return static_cast<std::size_t>(end - data);
                }
                CountRun(last, run);
                continue;
            }
            countGroup(at, a, b);
            last = b;
            at += 16;
        }
        runWord = last;
        runLength = 0;
        return static_cast<std::size_t>(end - data);
    }

    // Counts the groups of `data` with the first `Tables` byte tables of `t`,
    // byte position k in table k % Tables; returns the bytes looked at.
    template <std::size_t Tables, typename Counter>
    std::size_t CountGroupsByByte(const unsigned char* data, std::size_t size, Counter* t)
    {
        const std::size_t inRun = FollowRun(data, size);
        if (inRun + 16 > size)
            return inRun;
        if (byteTablesHeld < Tables) {
            std::fill(t + byteTablesHeld * ByteTableStride, t + Tables * ByteTableStride, Counter{0});
            byteTablesHeld = Tables;
        }
        std::uint64_t counted = 0;
        const std::size_t looked = CountGroups(
            data + inRun, size - inRun, [t, &counted](const unsigned char* group, std::uint64_t, std::uint64_t) {
                for (std::size_t half = 0; half < 16; half += 8) {
                    ++t[0 % Tables * ByteTableStride + group[half + 0]];
                    ++t[1 % Tables * ByteTableStride + group[half + 1]];
                    ++t[2 % Tables * ByteTableStride + group[half + 2]];
                    ++t[3 % Tables * ByteTableStride + group[half + 3]];
                    ++t[4 % Tables * ByteTableStride + group[half + 4]];
                    ++t[5 % Tables * ByteTableStride + group[half + 5]];
                    ++t[6 % Tables * ByteTableStride + group[half + 6]];
                    ++t[7 % Tables * ByteTableStride + group[half + 7]];
                }
                counted += 16;
            });
        byBytes += counted;
        return inRun + looked;
    }

    std::size_t CountGroupsByByte(const unsigned char* data, std::size_t size)
    {
        if (choice.byteCounters == CountingTables::ByteCounters::Bits16)
            return CountGroupsByByte<ByteTableCount>(data, size, byteCounts16.data());
        // byBytes grows by groups of 16, so the span left holds whole groups.
        if (byBytes < FewByteTablesSpan)
            return CountGroupsByByte<FewByteTables>(
                data, std::min<std::size_t>(size, FewByteTablesSpan - byBytes), byteCounts32.data());
        return CountGroupsByByte<ByteTableCount>(data, size, byteCounts32.data());
    }

    // Counts `word` once in a pair table.
    static void CountPairsOf(std::uint32_t* table, std::uint64_t word)
    {
        ++table[word & 0xFFFF];
        ++table[(word >> 16) & 0xFFFF];
        ++table[(word >> 32) & 0xFFFF];
        ++table[word >> 48];
    }

    std::uint32_t* PairTable(std::size_t k) const { return pairCounts.get() + k * (PairValues + PairTablePad); }

    // Counts the groups of `data` with `tables` pair tables; returns the bytes looked at.
    std::size_t CountGroupsByPair(const unsigned char* data, std::size_t size, std::size_t tables)
    {
        const std::size_t inRun = FollowRun(data, size);
        if (inRun + 16 > size)
            return inRun;
        if (!pairCounts)
            pairCounts = std::make_unique_for_overwrite<std::uint32_t[]>(
                (choice.pairs == CountingTables::Pairs::One ? 1 : MostPairTables) * (PairValues + PairTablePad));
        for (; pairTablesHeld < tables; ++pairTablesHeld)
            std::fill(PairTable(pairTablesHeld), PairTable(pairTablesHeld) + PairValues, 0);
        std::uint32_t* const first = PairTable(0);
        std::uint32_t* const second = PairTable(tables - 1);
        return inRun + CountGroups(data + inRun, size - inRun, [first, second](const unsigned char*, std::uint64_t a,
                                                                                std::uint64_t b) {
                   CountPairsOf(first, a);
                   CountPairsOf(second, b);
               });
    }

    // What counts the bytes from `data` on, where the tables are chosen by
    // their values; what counted before where too few bytes are given to tell.
    Wide WideFor(const unsigned char* data, std::size_t size) const
    {
        if (size < ValuesSampleBytes)
            return wide;
        const int values = ValuesIn(data, ValuesSampleBytes);
        if (values <= FewValues)
            return Wide::TwoPairTables;
        // 16-bit byte counters could overflow if they counted on.
        if (values <= SomeValues || choice.byteCounters == CountingTables::ByteCounters::Bits16)
            return Wide::OnePairTable;
        return Wide::ByteTables;
    }

    // Counts the groups of `data` with the tables chosen by their values;
    // returns the bytes looked at.
    std::size_t CountGroupsByValues(const unsigned char* data, std::size_t size)
    {
        std::size_t i = 0;
        while (i + 16 <= size) {
            if (wideLeft == 0) {
                // The values after the run that goes on, if one does.
                i += FollowRun(data + i, size - i);
                if (i + 16 > size)
                    break;
                wide = WideFor(data + i, size - i);
                wideLeft = ByValuesStep;
            }
            const std::size_t piece = std::min(size - i, wideLeft);
            std::size_t looked = 0;
            switch (wide) {
            case Wide::ByteTables:
                looked = CountGroupsByByte(data + i, piece);
                break;
            case Wide::OnePairTable:
                looked = CountGroupsByPair(data + i, piece, 1);
                break;
            case Wide::TwoPairTables:
                looked = CountGroupsByPair(data + i, piece, 2);
                break;
            }
            wideLeft -= std::min(wideLeft, looked);
            i += looked;
            if (looked == 0)
                break;
        }
        return i;
    }

    void CountInto(const unsigned char* data, std::size_t size)
    {
        std::size_t i = 0;
        const bool large = size >= PairsAtOnce;
        while (!large && byBytes < PairsFrom && i + 16 <= size)
            i += CountGroupsByByte(data + i, std::min(size - i, ByteTableStep));
        if (large || byBytes >= PairsFrom) {
            switch (choice.pairs) {
            case CountingTables::Pairs::Two:
                i += CountGroupsByPair(data + i, size - i, 2);
                break;
            case CountingTables::Pairs::One:
                i += CountGroupsByPair(data + i, size - i, 1);
                break;
            case CountingTables::Pairs::ByValues:
                i += CountGroupsByValues(data + i, size - i);
                break;
            }
        }
        for (; i < size; ++i)
            ++totals[data[i]];
    }

    // Counts `size` bytes, moving the sub-tables' counts into the totals
    // before they could overflow.
    void CountAll(const unsigned char* data, std::size_t size)
    {
        while (size > 0) {
            if (sinceFlush >= flushBytes) {
                Flush();
                sinceFlush = 0;
            }
            const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, flushBytes - sinceFlush));
            CountInto(data, piece);
            sinceFlush += piece;
            data += piece;
            size -= piece;
        }
    }

    template <typename Sum, std::size_t Tables, typename Counter>
    void FlushByteTables(const Counter* t)
    {
        for (std::size_t value = 0; value < 256; ++value) {
            Sum sum = 0;
            for (std::size_t k = 0; k < Tables; ++k)
                sum += t[k * ByteTableStride + value];
            totals[value] += sum;
        }
        byteTablesHeld = 0;
    }

    // Moves the sub-tables' counts into `totals`, keeping a run that goes on.
    // The tables are cleared when they next count, if they do.
    void Flush()
    {
        if (byteTablesHeld == FewByteTables) {
            FlushByteTables<std::uint32_t, FewByteTables>(byteCounts32.data());
        } else if (byteTablesHeld == ByteTableCount) {
            // The sum of a value's counters is at most what the tables
            // counted since they were cleared, and so at most byBytes, the
            // bytes they counted since the last MoveInto: 16-bit counters
            // then add in 16 bits, twice as many at once.
            if (choice.byteCounters == CountingTables::ByteCounters::Bits32)
                FlushByteTables<std::uint32_t, ByteTableCount>(byteCounts32.data());
            else if (byBytes <= 0xFFFF)
                FlushByteTables<std::uint16_t, ByteTableCount>(byteCounts16.data());
            else
                FlushByteTables<std::uint32_t, ByteTableCount>(byteCounts16.data());
        }
        if (pairTablesHeld == 2)
            FlushPairs<2>();
        else if (pairTablesHeld == 1)
            FlushPairs<1>();
    }

    // Adds both bytes of each pair counted to `totals`: the tables in one
    // pass, row by row of one first byte. All the sums fit in 32 bits (see
    // FlushBytes).
    template <std::size_t PairTables>
    void FlushPairs()
    {
        const std::uint32_t* const first = PairTable(0);
        const std::uint32_t* const second = PairTable(PairTables - 1);
        std::array<std::uint32_t, 256> lows{};
        for (std::size_t row = 0; row < PairValues; row += 256) {
            std::uint32_t rowTotal = 0;
            for (std::size_t low = 0; low < 256; ++low) {
                const std::uint32_t count = PairTables == 2 ? first[row + low] + second[row + low] : first[row + low];
                lows[low] += count;
                rowTotal += count;
            }
            totals[row / 256] += rowTotal;
        }
        for (std::size_t low = 0; low < 256; ++low)
            totals[low] += lows[low];
        pairTablesHeld = 0;
    }

    // Moves everything counted into the totals, and starts again from 0.
    void MoveAllIntoTotals()
    {
        CountRun(runWord, runLength);
        runLength = 0;
        Flush();
        sinceFlush = 0;
        byBytes = 0;
        wideLeft = 0;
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

ByteCounter::ByteCounter(std::uint64_t flushBytes) : ByteCounter(ProcessorTables(), flushBytes) {}

ByteCounter::ByteCounter(const CountingTables& tables, std::uint64_t flushBytes)
    : tables_(std::make_unique<Tables>(tables, std::clamp<std::uint64_t>(flushBytes, 1, FlushBytes), totals_))
{
}

ByteCounter::~ByteCounter() = default;

void ByteCounter::Add(const unsigned char* data, std::size_t size)
{
    tables_->CountAll(data, size);
}

void ByteCounter::MoveInto(ByteCounts& counts)
{
    tables_->MoveAllIntoTotals();
    AddCounts(counts, totals_);
    totals_.fill(0);
}

void CountBytesWith(CountingTables tables, const unsigned char* data, std::size_t size, ByteCounts& counts)
{
    // On the stack, adding to `counts` itself: a call pays for clearing only
    // the tables it counts in.
    ByteCounter::Tables onStack(tables, FlushBytes, counts);
    onStack.CountAll(data, size);
    onStack.MoveAllIntoTotals();
}

void CountBytes(const unsigned char* data, std::size_t size, ByteCounts& counts)
{
    CountBytesWith(ProcessorTables(), data, size, counts);
}
