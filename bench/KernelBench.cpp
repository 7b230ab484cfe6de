// The counting kernel (CountBytes, ByteCounter) against the counting
// techniques it was chosen from, written out here, on five kinds of data held
// in memory: random bytes, English text, zeros, two values (0x00 and 0xFF at
// random) and a disk image (4 KiB blocks: half zero, a quarter text, a quarter
// random). Each is counted in free calls on buffers of 4 KiB, 64 KiB, 256 KiB
// (where the kernel's pair tables may count at once), 1 MiB and 128 MiB, and
// in 4 KiB adds to one counter over 128 MiB. Prints, per kind, GB/s of one
// thread (its CPU time, best of the rounds, all techniques taking turns in
// each round) and the ratio of the kernel to the best of the others, with the
// processor's name, its caches, the kernel's tables and the load average.
// Usage: kernel_bench [--tables BITS/PAIRS] [rounds, default 7] [kind...],
// kinds by name, default all. --tables forces the kernel's tables instead of
// those chosen for the processor: 16/2, 16/1, 16/v, 32/2, 32/1 or 32/v, the
// bits of the byte tables' counters, then two pair tables, one, or as many
// as the values call for.
#include "ByteCounts.h"
#include "CountingTables.h"
#include "Processor.h"
#include "System.h"

#include <algorithm>
#include <cmath>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <time.h>

namespace {

using Bytes = std::vector<unsigned char>;

std::uint64_t Word(const unsigned char* p)
{
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// ---- The techniques, each a counter that keeps its tables between calls.

// One table, one increment per byte.
struct OneTable {
    ByteCounts counts{};
    void Add(const unsigned char* p, std::size_t n)
    {
        for (std::size_t i = 0; i < n; ++i)
            ++counts[p[i]];
    }
    void MoveInto(ByteCounts& out)
    {
        AddCounts(out, counts);
        counts.fill(0);
    }
};

// Counts 8 bytes, one in each of 8 tables `Stride` apart (written out: the
// compiler leaves a loop of eight as a loop).
template <std::size_t Stride, typename Counter>
void CountGroup(Counter* t, const unsigned char* p)
{
    ++t[0 * Stride + p[0]];
    ++t[1 * Stride + p[1]];
    ++t[2 * Stride + p[2]];
    ++t[3 * Stride + p[3]];
    ++t[4 * Stride + p[4]];
    ++t[5 * Stride + p[5]];
    ++t[6 * Stride + p[6]];
    ++t[7 * Stride + p[7]];
}

// Eight padded tables of 32-bit counters, one per byte position in a group
// of eight (the kernel before pair tables).
struct EightTables {
    static constexpr std::size_t Stride = 256 + 16;
    alignas(64) std::array<std::uint32_t, 8 * Stride> t{};
    void Add(const unsigned char* p, std::size_t n)
    {
        std::size_t i = 0;
        for (; i + 8 <= n; i += 8)
            CountGroup<Stride>(t.data(), p + i);
        for (; i < n; ++i)
            ++t[p[i]];
    }
    void MoveInto(ByteCounts& out)
    {
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t v = 0; v < 256; ++v)
                out[v] += t[k * Stride + v];
        t.fill(0);
    }
};

// Eight padded tables of 16-bit counters, moved into 64-bit totals before
// they overflow; runs of a repeated 8-byte word kept in a register.
struct SixteenBitTablesWithRuns {
    static constexpr std::size_t Stride = 256 + 16;
    alignas(64) std::array<std::uint16_t, 8 * Stride> t{};
    ByteCounts totals{};
    std::size_t wordsSinceFlush = 0;
    void Flush()
    {
        for (std::size_t k = 0; k < 8; ++k)
            for (std::size_t v = 0; v < 256; ++v)
                totals[v] += t[k * Stride + v];
        t.fill(0);
        wordsSinceFlush = 0;
    }
    void AddRun(std::uint64_t word, std::uint64_t run)
    {
        for (std::size_t k = 0; k < 8; ++k)
            totals[(word >> (8 * k)) & 0xFF] += run;
    }
    void Add(const unsigned char* p, std::size_t n)
    {
        std::size_t i = 0;
        std::uint64_t last = 0, run = 0;
        for (; i + 8 <= n; i += 8) {
            const std::uint64_t word = Word(p + i);
            if (word == last) {
                ++run;
                continue;
            }
            if (run > 0)
                AddRun(last, run);
            run = 0;
            if (wordsSinceFlush == 65535)
                Flush();
            CountGroup<Stride>(t.data(), p + i);
            ++wordsSinceFlush;
            last = word;
        }
        AddRun(last, run);
        for (; i < n; ++i)
            ++totals[p[i]];
    }
    void MoveInto(ByteCounts& out)
    {
        Flush();
        AddCounts(out, totals);
        totals.fill(0);
    }
};

// `Tables` tables of 65536 32-bit counters, one per pair of adjacent bytes
// (one store per two bytes), the two words of each 16-byte group going to the
// tables in turn; with `Runs`, runs of a repeated word kept in a register.
// The second table starts 16 counters past the first's end, as the kernel's
// does: 256 KiB apart, loads from one wait on stores to the other wherever
// the allocator happens to place them.
template <std::size_t Tables, bool Runs>
struct PairTables {
    static constexpr std::size_t Spacing = 65536 + 16;
    std::unique_ptr<std::uint32_t[]> t = std::make_unique<std::uint32_t[]>(Tables * Spacing);
    ByteCounts singles{};
    static void CountWord(std::uint32_t* table, std::uint64_t word, std::uint32_t times)
    {
        table[word & 0xFFFF] += times;
        table[(word >> 16) & 0xFFFF] += times;
        table[(word >> 32) & 0xFFFF] += times;
        table[word >> 48] += times;
    }
    void Add(const unsigned char* p, std::size_t n)
    {
        std::uint32_t* const first = t.get();
        std::uint32_t* const second = first + (Tables - 1) * Spacing;
        std::size_t i = 0;
        std::uint64_t last = 0, run = 0;
        for (; i + 16 <= n; i += 16) {
            const std::uint64_t a = Word(p + i), b = Word(p + i + 8);
            if constexpr (Runs) {
                if (a == last && b == last) {
                    run += 2;
                    continue;
                }
                if (run > 0)
                    CountWord(first, last, static_cast<std::uint32_t>(run));
                run = 0;
                last = b;
            }
            CountWord(first, a, 1);
            CountWord(second, b, 1);
        }
        CountWord(first, last, static_cast<std::uint32_t>(run));
        for (; i < n; ++i)
            ++singles[p[i]];
    }
    void MoveInto(ByteCounts& out)
    {
        for (std::size_t k = 0; k < Tables; ++k)
            for (std::size_t high = 0; high < 256; ++high) {
                const std::uint32_t* row = t.get() + Spacing * k + 256 * high;
                std::uint64_t rowTotal = 0;
                for (std::size_t low = 0; low < 256; ++low) {
                    rowTotal += row[low];
                    out[low] += row[low];
                }
                out[high] += rowTotal;
            }
        std::fill(t.get(), t.get() + Tables * Spacing, 0);
        AddCounts(out, singles);
        singles.fill(0);
    }
};

// The kernel: free calls to CountBytes, or adds to one ByteCounter.
struct Kernel {
    explicit Kernel(CountingTables tables) : counter(tables, UINT64_MAX) {}
    ByteCounter counter;
    void Add(const unsigned char* p, std::size_t n) { counter.Add(p, n); }
    void MoveInto(ByteCounts& out) { counter.MoveInto(out); }
};

// ---- The data.

// English-like text: common words, more often the more common, in lines.
void WriteText(std::mt19937_64& random, unsigned char* out, std::size_t size)
{
    static const char* const words[] = {
        "the", "of", "and", "to", "a", "in", "is", "that", "it", "for", "was", "on", "with", "as", "be",
        "by", "this", "are", "or", "his", "from", "at", "which", "but", "not", "have", "an", "they", "you",
        "were", "their", "one", "all", "we", "can", "her", "has", "there", "been", "if", "more", "when",
        "will", "would", "who", "so", "no", "file", "count", "every", "value", "byte", "shows", "often",
        "program", "window", "people", "through", "between", "Counting", "The", "It", "In", "What"};
    constexpr std::size_t count = std::size(words);
    std::size_t at = 0, line = 0;
    while (at < size) {
        // Rank r is drawn with a weight of about 1/(r+1).
        const double u = std::uniform_real_distribution<double>(0, 1)(random);
        const std::size_t rank = std::min(count - 1, static_cast<std::size_t>(std::pow(count + 1.0, u)) - 1);
        const std::string word = std::string(words[rank]) + (random() % 12 == 0 ? ", " : " ");
        for (char c : word) {
            if (at == size)
                return;
            out[at++] = static_cast<unsigned char>(c);
        }
        line += word.size();
        if (line > 70 && at < size) {
            out[at++] = '\n';
            line = 0;
        }
    }
}

void WriteRandom(std::mt19937_64& random, unsigned char* out, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i)
        out[i] = static_cast<unsigned char>(random() >> 24);
}

Bytes MakeData(const std::string& kind, std::size_t size)
{
    Bytes data(size);
    std::mt19937_64 random(42);
    if (kind == "random") {
        WriteRandom(random, data.data(), size);
    } else if (kind == "text") {
        WriteText(random, data.data(), size);
    } else if (kind == "two values") {
        for (auto& b : data)
            b = (random() >> 33) & 1 ? 0xFF : 0x00;
    } else if (kind == "disk image") {
        constexpr std::size_t block = 4096;
        for (std::size_t at = 0; at < size; at += block) {
            const std::size_t quarter = random() % 4;
            if (quarter == 2)
                WriteText(random, data.data() + at, std::min(block, size - at));
            else if (quarter == 3)
                WriteRandom(random, data.data() + at, std::min(block, size - at));
        }
    } else if (kind != "zeros") {
        std::fprintf(stderr, "kernel_bench: no kind of data \"%s\"\n", kind.c_str());
        std::exit(2);
    }
    return data;
}

// ---- The measurement.

double ThreadSeconds()
{
    timespec now;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// How a technique is given the data: `total` bytes in calls of `piece` bytes,
// each call a whole count (free) or an add to one count (adds).
struct Way {
    const char* name;
    std::size_t piece;
    std::size_t total;
    bool adds;
};

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;
constexpr std::size_t DataSize = 128 * MiB;
// The small free calls count less of the data: the references' tables cost
// tens of microseconds each.
const Way Ways[] = {{"free 4 KiB", 4 * KiB, 4 * MiB, false},
                    {"free 64 KiB", 64 * KiB, 32 * MiB, false},
                    {"free 256 KiB", 256 * KiB, 64 * MiB, false},
                    {"free 1 MiB", MiB, DataSize, false},
                    {"free 128 MiB", DataSize, DataSize, false},
                    {"adds of 4 KiB", 4 * KiB, DataSize, true}};

template <typename Counter>
double Seconds(Counter& counter, const Bytes& data, const Way& way, ByteCounts& counts)
{
    const double start = ThreadSeconds();
    for (std::size_t at = 0; at < way.total; at += way.piece) {
        counter.Add(data.data() + at, std::min(way.piece, way.total - at));
        if (!way.adds)
            counter.MoveInto(counts);
    }
    if (way.adds)
        counter.MoveInto(counts);
    return ThreadSeconds() - start;
}

// A technique under test: counts `way` of the data, returns the seconds.
struct Technique {
    const char* name;
    std::function<double(const Bytes&, const Way&, ByteCounts&)> run;
};

template <typename Counter>
Technique Make(const char* name)
{
    auto counter = std::make_shared<Counter>();
    return {name, [counter](const Bytes& data, const Way& way, ByteCounts& counts) {
                return Seconds(*counter, data, way, counts);
            }};
}

// The kernel's free calls go through CountBytes, which makes its own tables;
// forced tables, through CountBytesWith.
Technique KernelTechnique(bool forced, CountingTables tables)
{
    return {"kernel", [forced, tables](const Bytes& data, const Way& way, ByteCounts& counts) {
                if (way.adds) {
                    Kernel kernel(tables);
                    return Seconds(kernel, data, way, counts);
                }
                const double start = ThreadSeconds();
                for (std::size_t at = 0; at < way.total; at += way.piece) {
                    const std::size_t piece = std::min(way.piece, way.total - at);
                    if (forced)
                        CountBytesWith(tables, data.data() + at, piece, counts);
                    else
                        CountBytes(data.data() + at, piece, counts);
                }
                return ThreadSeconds() - start;
            }};
}

// The name of `tables` for --tables.
std::string ShortName(CountingTables tables)
{
    const char* const pairs[] = {"2", "1", "v"};
    return std::string(tables.byteCounters == CountingTables::ByteCounters::Bits16 ? "16/" : "32/") +
           pairs[static_cast<int>(tables.pairs)];
}

std::string LoadAverage()
{
    std::ifstream file("/proc/loadavg");
    std::string one, five, fifteen;
    file >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

}  // namespace

// "512 KiB", or "unknown" for 0.
std::string SizeText(std::uint64_t bytes)
{
    if (bytes == 0)
        return "unknown";
    if (bytes % (1 << 20) == 0)
        return std::to_string(bytes >> 20) + " MiB";
    return std::to_string(bytes >> 10) + " KiB";
}

int main(int argc, char** argv)
{
    bool forced = false;
    CountingTables tables = ProcessorTables();
    if (argc > 1 && std::strcmp(argv[1], "--tables") == 0) {
        if (argc == 2) {
            std::fprintf(stderr, "kernel_bench: --tables needs 16/2, 16/1, 16/v, 32/2, 32/1 or 32/v\n");
            return 2;
        }
        const auto named = std::find_if(std::begin(EveryCountingTables), std::end(EveryCountingTables),
                                        [&](CountingTables each) { return ShortName(each) == argv[2]; });
        if (named == std::end(EveryCountingTables)) {
            std::fprintf(stderr, "kernel_bench: no tables \"%s\"\n", argv[2]);
            return 2;
        }
        forced = true;
        tables = *named;
        argv += 2;
        argc -= 2;
    }
    const int rounds = argc > 1 ? std::atoi(argv[1]) : 7;
    std::vector<Technique> techniques = {
        KernelTechnique(forced, tables),
        Make<OneTable>("one table"),
        Make<EightTables>("8 tables"),
        Make<SixteenBitTablesWithRuns>("8 16-bit+runs"),
        Make<PairTables<1, false>>("pair table"),
        Make<PairTables<2, false>>("2 pair tables"),
        Make<PairTables<2, true>>("2 pairs+runs"),
    };
    const CacheSizes caches = ProcessorCaches();
    std::printf("%s; one thread, GB/s of its CPU time, best of %d rounds; load average %s\n",
                ProcessorName().c_str(), rounds, LoadAverage().c_str());
    std::printf("caches: first-level data %s, second-level %s; the kernel's tables: %s (%s)\n",
                SizeText(caches.firstLevelData).c_str(), SizeText(caches.secondLevel).c_str(),
                NameOf(tables).c_str(), forced ? "forced" : "chosen for the processor");
    std::printf("%-11s %-13s", "data", "calls");
    for (const Technique& technique : techniques)
        std::printf(" %14s", technique.name);
    std::printf(" %11s\n", "kernel/best");
    int wrong = 0;
    std::vector<std::string> kinds(argv + std::min(argc, 2), argv + argc);
    if (kinds.empty())
        kinds = {"random", "text", "zeros", "two values", "disk image"};
    for (const std::string& kind : kinds) {
        const Bytes data = MakeData(kind, DataSize);
        for (const Way& way : Ways) {
            ByteCounts expected{};
            for (std::size_t i = 0; i < way.total; ++i)
                ++expected[data[i]];
            std::vector<double> best(techniques.size(), 1e300);
            for (int round = 0; round < rounds; ++round)
                for (std::size_t k = 0; k < techniques.size(); ++k) {
                    ByteCounts counts{};
                    best[k] = std::min(best[k], techniques[k].run(data, way, counts));
                    if (counts != expected && round == 0) {
                        std::fprintf(stderr, "%s counted %s wrongly\n", techniques[k].name, kind.c_str());
                        ++wrong;
                    }
                }
            std::printf("%-11s %-13s", kind.c_str(), way.name);
            for (double seconds : best)
                std::printf(" %14.2f", static_cast<double>(way.total) / seconds / 1e9);
            const double bestOther = *std::min_element(best.begin() + 1, best.end());
            std::printf(" %11.2f\n", bestOther / best[0]);
            std::fflush(stdout);
        }
    }
    std::printf("load average at the end: %s\n", LoadAverage().c_str());
    return wrong == 0 ? 0 : 1;
}
