#include "CountingTables.h"

#include "System.h"

// The tables are chosen by the size of the second-level cache: of what the
// system tells, it is what tells the two processors measured apart. Measured
// with bench/kernel_bench (one thread's CPU time, best of 7 or 9 rounds,
// generic x86-64 build at -O2; --tables forces each choice), against the
// techniques written out there.
//
// 1 MiB or more: 16-bit byte tables, then two pair tables (AMD EPYC of family
// 26, 1 MiB, December 2026; ByteCounts.cpp and the README give the figures).
// Two pair tables (512 KiB) stay in that cache: 4.2-4.5 GB/s on random bytes
// against 3.4 for byte tables, and on two values at random one table is 0.75
// of two. 16-bit byte tables fold in half the time and count two values at
// random at 3.3 against 2.7 GB/s for 32-bit ones.
//
// Less: 32-bit byte tables, four and then eight, then for each 256 KiB one
// pair table, two or none by how many values its first KiB takes (AMD EPYC
// of family 25, 512 KiB of second-level and 32 KiB of first-level data
// cache, January 2027, pinned to one of 15 cores that other builds kept
// busy):
// - 16-bit byte tables count at 1.2-1.5 GB/s on every kind of data, where
//   eight 32-bit tables count at 2.0-3.0 (free calls of 4 and 64 KiB).
// - Eight 32-bit tables (8.7 KiB) cost 350 ns to clear and fold in a free
//   call, four 210 ns; one table of 64-bit counts costs 100 and counts
//   random bytes in 4 KiB at 2.5 GB/s. So four count the first 4 KiB since
//   the last MoveInto, two byte positions each: random bytes in 4 KiB at 2.5
//   GB/s against 2.3 for eight. Past that, eight: four count two values at
//   random at 2.15 GB/s in 64 KiB, eight at 2.5.
// - Two pair tables fill this cache, and on random bytes count at 2.4-2.6
//   GB/s, one at 2.9-3.0 and eight 32-bit byte tables at 3.0: with more than
//   128 values in a KiB, pairs spread over the whole table and gain nothing,
//   so the byte tables count on.
// - On text (40-60 values in a KiB) one pair table counts at 5.1-5.4 GB/s,
//   two at 4.1-5.1 and byte tables at 3.0.
// - On two values at random two pair tables count at 4.4 GB/s, one at 3.0
//   (a counter follows itself) and byte tables at 2.6: with 16 values or
//   fewer in a KiB, two tables count.
// With the tables of 1 MiB there, the kernel was 0.49 of the best technique
// at worst (free calls of 64 KiB on text), with one pair table always 0.66
// (two values), with two always 0.76 (random bytes, free calls of 256 KiB);
// with these, over four runs, 0.92-1.07 on random bytes (the byte tables
// also look for runs), 0.92-1.13 on text, 0.97-5.8 on zeros, 0.97-1.25 on
// two values and 0.95-1.90 on the disk image, in free calls of 4 KiB to 128
// MiB and adds of 4 KiB.
//
// Where the system does not tell the size, the tables for less: on the
// larger cache they would lose about a fifth on random bytes (byte tables at
// 3.4 GB/s there, where a pair table counts at 4.4), where the other choice
// loses half on a smaller one.
// Smaller caches than 512 KiB were not measured; a Xeon measured earlier
// counted random bytes at 1.7 GB/s with one pair table, and there too the
// byte tables take random bytes.
CountingTables TablesFor(const CacheSizes& caches)
{
    using enum CountingTables::ByteCounters;
    using enum CountingTables::Pairs;
    if (caches.secondLevel >= std::uint64_t{1} << 20)
        return {Bits16, Two};
    return {Bits32, ByValues};
}

CountingTables ProcessorTables()
{
    // Asked once: the initialisation of a local static is thread-safe, and
    // each later call only reads it (a free call on 4 KiB took 1940 ns
    // through it, 1938 with the tables given).
    static const CountingTables tables = TablesFor(ProcessorCaches());
    return tables;
}

std::string NameOf(CountingTables tables)
{
    const std::string bytes = tables.byteCounters == CountingTables::ByteCounters::Bits16 ? "16-bit" : "32-bit";
    switch (tables.pairs) {
    case CountingTables::Pairs::Two:
        return bytes + " bytes, 2 pair tables";
    case CountingTables::Pairs::One:
        return bytes + " bytes, 1 pair table";
    case CountingTables::Pairs::ByValues:
        break;
    }
    return bytes + " bytes, pair tables by the values";
}
