// Which sub-tables the counting kernel counts with, chosen once for the
// processor it runs on. Internal to the kernel: for its tests and its
// benchmark, which force each choice in turn, not for the layers above.
#pragma once

#include "ByteCounts.h"

#include <string>

struct CacheSizes;  // System.h

// The kernel's sub-tables: the width of the eight byte tables' counters, and
// the pair tables that count once enough bytes have been given.
struct CountingTables {
    enum class ByteCounters { Bits16, Bits32 };
    // Two tables, the two words of each 16 bytes in turn; one table for both;
    // or, for each 256 KiB, two, one or none (the byte tables count on) by
    // how many values the bytes take.
    enum class Pairs { Two, One, ByValues };

    ByteCounters byteCounters = ByteCounters::Bits16;
    Pairs pairs = Pairs::Two;

    bool operator==(const CountingTables&) const = default;
};

// Every choice the kernel can make, for tests to run each.
inline constexpr CountingTables EveryCountingTables[] = {
    {CountingTables::ByteCounters::Bits16, CountingTables::Pairs::Two},
    {CountingTables::ByteCounters::Bits16, CountingTables::Pairs::One},
    {CountingTables::ByteCounters::Bits16, CountingTables::Pairs::ByValues},
    {CountingTables::ByteCounters::Bits32, CountingTables::Pairs::Two},
    {CountingTables::ByteCounters::Bits32, CountingTables::Pairs::One},
    {CountingTables::ByteCounters::Bits32, CountingTables::Pairs::ByValues},
};

// The tables for a processor with caches of `caches`.
CountingTables TablesFor(const CacheSizes& caches);

// The tables for the processor this runs on, asked of the system on the
// first call only; any thread may call it.
CountingTables ProcessorTables();

// A name for people, such as "16-bit bytes, 2 pair tables".
std::string NameOf(CountingTables tables);

// CountBytes with the tables given instead of the processor's.
void CountBytesWith(CountingTables tables, const unsigned char* data, std::size_t size, ByteCounts& counts);
