#include "CountingTables.h"

#include "System.h"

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
    static const CountingTables tables = TablesFor(ProcessorCaches());
    return tables;
}

std::string NameOf(CountingTables tables)
{
    std::string name = tables.byteCounters == CountingTables::ByteCounters::Bits16 ? "16-bit" : "32-bit";
    switch (tables.pairs) {
    case CountingTables::Pairs::Two:
        return name + " bytes, 2 pair tables";
    case CountingTables::Pairs::One:
        return name + " bytes, 1 pair table";
    case CountingTables::Pairs::ByValues:
        return name + " bytes, pair tables by the values";
    }
    return name;
}
