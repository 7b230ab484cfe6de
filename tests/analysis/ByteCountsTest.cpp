#include "ByteCounts.h"
#include "CountingTables.h"
#include "System.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <random>
#include <string>
#include <thread>
#include <tuple>
#include <vector>

// How gtest shows a choice of tables in its output.
void PrintTo(const CountingTables& tables, std::ostream* out)
{
    *out << NameOf(tables);
}

namespace {

using Bytes = std::vector<unsigned char>;

constexpr std::size_t KiB = 1024, MiB = 1024 * KiB;

ByteCounts OneTableCounts(const unsigned char* data, std::size_t size)
{
    ByteCounts counts{};
    for (std::size_t i = 0; i < size; ++i)
        ++counts[data[i]];
    return counts;
}

void AppendRandom(Bytes& bytes, std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(static_cast<unsigned char>(generator()));
}

void AppendRun(Bytes& bytes, std::size_t size, unsigned char value)
{
    bytes.resize(bytes.size() + size, value);
}

// 0x00 and 0xFF at random.
void AppendTwoValues(Bytes& bytes, std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    for (std::size_t i = 0; i < size; ++i)
        bytes.push_back(generator() & 1 ? 0xFF : 0x00);
}

// A test's name for each choice of tables, such as Bytes16Pairs2.
std::string NameOfTables(const CountingTables& tables)
{
    const char* const pairs[] = {"Pairs2", "Pairs1", "PairsByValues"};
    return std::string(tables.byteCounters == CountingTables::ByteCounters::Bits16 ? "Bytes16" : "Bytes32") +
           pairs[static_cast<int>(tables.pairs)];
}

// Bytes built piece by piece, counted from `start` in adds of the sizes of
// `pieces` in turn, with the sub-counters moved into the totals every
// `flushEvery` bytes (0: as they are without tests).
struct CountCase {
    std::string name;
    std::function<Bytes()> make;
    std::size_t start;
    std::vector<std::size_t> pieces;
    std::uint64_t flushEvery = 0;
};

void PrintTo(const CountCase& c, std::ostream* out)
{
    *out << c.name;
}

// Every case is counted with each choice of tables the kernel can make,
// whatever the processor the tests run on.
class ByteCounterCaseTest : public ::testing::TestWithParam<std::tuple<CountCase, CountingTables>> {};

TEST_P(ByteCounterCaseTest, CountsWhatOneTableCounts)
{
    const auto& [c, tables] = GetParam();
    const Bytes bytes = c.make();
    ASSERT_LT(c.start, bytes.size());
    const unsigned char* const data = bytes.data() + c.start;
    const std::size_t size = bytes.size() - c.start;

    ByteCounter counter(tables, c.flushEvery == 0 ? UINT64_MAX : c.flushEvery);
    for (std::size_t at = 0, k = 0; at < size; k = (k + 1) % c.pieces.size()) {
        const std::size_t piece = std::min(c.pieces[k], size - at);
        counter.Add(data + at, piece);
        at += piece;
    }
    ByteCounts counts{};
    counter.MoveInto(counts);
    const ByteCounts expected = OneTableCounts(data, size);
    EXPECT_EQ(counts, expected);

    // It starts again from zero, whatever was counted before.
    counter.Add(data, size);
    ByteCounts again{};
    counter.MoveInto(again);
    EXPECT_EQ(again, expected);
}

// A counter takes its pair tables for an add of 256 KiB or more, or once it
// has counted 128 KiB outside runs since it last moved its counts; runs of a
// repeated word are counted apart. The cases reach both kinds of table, and
// runs that go on across adds and from one kind of table to the other. Four
// 32-bit byte tables give way to eight after 4 KiB; where the tables are
// chosen by the values, bytes of few, some and many values take turns, and
// one value fills half of every 16 bytes among many (which 16-bit byte
// tables could not count for long).
INSTANTIATE_TEST_SUITE_P(
    Kernel, ByteCounterCaseTest,
    ::testing::Combine(::testing::Values(
        CountCase{"RandomPastTheSmallTablesUnalignedInPages",
                  [] { Bytes b; AppendRandom(b, 3 * MiB + 5, 1); return b; }, 3, {4096}},
        CountCase{"RandomInOneOddAddFromAnOddStart",
                  [] { Bytes b; AppendRandom(b, 2 * MiB + 13, 2); return b; }, 5, {SIZE_MAX}},
        CountCase{"OneRunAcrossAddsOfOddSizes",
                  [] { Bytes b; AppendRun(b, 3 * MiB + 1, 0); return b; }, 0, {4097, 7, 1 * MiB + 3}},
        CountCase{"RunsEndingOneByteBeforeEachBorder",
                  [] {
                      Bytes b;
                      for (int page = 0; page < 600; ++page) {
                          AppendRun(b, 4095, static_cast<unsigned char>('A' + page % 3));
                          b.push_back('z');
                      }
                      return b;
                  },
                  0, {4096}},
        CountCase{"RunsEndingOneByteBeforeEachWordAndGroup",
                  [] {
                      Bytes b;
                      for (int group = 0; b.size() < 2 * MiB; ++group) {
                          AppendRun(b, 15 + 8 * (group % 5), 0xEE);
                          b.push_back(static_cast<unsigned char>(group));
                      }
                      return b;
                  },
                  1, {SIZE_MAX}},
        CountCase{"TwoValuesAtRandom",
                  [] {
                      Bytes b;
                      AppendRandom(b, 2 * MiB + 3, 3);
                      for (unsigned char& x : b)
                          x = x & 1 ? 0xFF : 0x00;
                      return b;
                  },
                  7, {SIZE_MAX}},
        CountCase{"FewSomeAndManyValuesInTurn",
                  [] {
                      Bytes b;
                      for (unsigned block = 0; block < 9; ++block) {
                          if (block % 3 == 0) {
                              AppendRandom(b, 256 * KiB, block);
                              std::for_each(b.end() - 256 * KiB, b.end(), [](unsigned char& x) { x &= 63; });
                          } else if (block % 3 == 1) {
                              AppendTwoValues(b, 256 * KiB, block);
                          } else {
                              AppendRandom(b, 256 * KiB, block);
                          }
                      }
                      return b;
                  },
                  0, {4096, 100 * KiB + 5}, 640 * KiB},
        CountCase{"OneValueInEveryOtherWordAmongMany",
                  [] {
                      Bytes b;
                      AppendRandom(b, 3 * MiB, 11);
                      for (std::size_t at = 8; at < b.size(); at += 16)
                          std::fill_n(b.begin() + static_cast<std::ptrdiff_t>(at), 8, 0x5A);
                      return b;
                  },
                  0, {SIZE_MAX}},
        CountCase{"BlocksOfRunsAndRandomMovedEveryThousandBytes",
                  [] {
                      Bytes b;
                      for (unsigned block = 0; block < 700; ++block) {
                          if (block % 3 == 0)
                              AppendRandom(b, 4096, block);
                          else
                              AppendRun(b, 4096 + block % 5, static_cast<unsigned char>(block % 2 * 0xFF));
                      }
                      return b;
                  },
                  2, {333, 4096, MiB}, 1000},
        CountCase{"ARunMovedInTheMiddle",
                  [] { Bytes b; AppendRun(b, 3 * MiB, 0x80); AppendRandom(b, 99, 4); return b; }, 0, {SIZE_MAX},
                  MiB + 4099},
        CountCase{"NoRunsInSmallAddsAsFarAsTheByteTablesGo",
                  [] {
                      Bytes b;
                      for (std::size_t k = 0; b.size() < 2 * MiB; ++k) {
                          AppendRun(b, 15, 'A');
                          b.push_back(static_cast<unsigned char>('B' + k % 2));
                      }
                      return b;
                  },
                  0, {4096}},
        CountCase{"ARunFromSmallAddsIntoALargeOneAndOut",
                  [] {
                      Bytes b;
                      AppendRandom(b, 64 * KiB + 3, 9);
                      AppendRun(b, 3 * MiB, 0);
                      AppendRandom(b, 300 * KiB, 10);
                      AppendRun(b, 5000, 0);
                      return b;
                  },
                  0, {1000, 4096, 3 * MiB, 999}},
        CountCase{"SmallAddsOfOddLengths",
                  [] { Bytes b; AppendRandom(b, 5000, 5); AppendRun(b, 100, 9); AppendRandom(b, 33, 6); return b; },
                  1, {1, 2, 3, 5, 8, 13, 15, 16, 17, 31, 33}}),
                       ::testing::ValuesIn(EveryCountingTables)),
    [](const auto& info) { return std::get<0>(info.param).name + "_" + NameOfTables(std::get<1>(info.param)); });

class CountingTablesTest : public ::testing::TestWithParam<CountingTables> {};

INSTANTIATE_TEST_SUITE_P(Kernel, CountingTablesTest, ::testing::ValuesIn(EveryCountingTables),
                         [](const auto& info) { return NameOfTables(info.param); });

// A free call counts a buffer of any length from any start, below and above
// the size at which it takes the pair tables.
TEST_P(CountingTablesTest, FreeCallsCountAnyLengthFromAnyStart)
{
    Bytes bytes;
    AppendRandom(bytes, 2 * MiB + 64, 8);
    AppendRun(bytes, 64, 0);
    for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{7}, std::size_t{8}, std::size_t{9},
                                   std::size_t{15}, std::size_t{16}, std::size_t{17}, std::size_t{4095},
                                   MiB - 1, MiB, MiB + 1, 2 * MiB + 17}) {
        for (const std::size_t start : {0, 1, 3, 7}) {
            ByteCounts counts{};
            CountBytesWith(GetParam(), bytes.data() + bytes.size() - size - start, size, counts);
            ASSERT_EQ(counts, OneTableCounts(bytes.data() + bytes.size() - size - start, size))
                << size << " bytes from " << start << " before the end";
        }
    }
}

// More of one value than 32 bits hold: the counter must move its sub-counts
// into the totals before they overflow. A run is counted apart from the
// tables; two words in turn, never a run, go through the pair tables, where
// the sums that fold them pass 2^32 after 8 GiB unless they are moved.
TEST_P(CountingTablesTest, OneValuePastWhatASubCounterHoldsCountsExactly)
{
    struct Case {
        const char* name;
        Bytes piece;
        std::uint64_t perPiece;  // bytes of 0x5A in each piece
        std::uint64_t past;      // the count of 0x5A to pass
    };
    Bytes alternating;
    for (std::size_t k = 0; k < MiB / 16; ++k) {
        AppendRun(alternating, 15, 0x5A);
        alternating.push_back(0);
    }
    const Case cases[] = {{"one run", Bytes(MiB, 0x5A), MiB, std::uint64_t{1} << 32},
                          {"two words in turn", alternating, MiB / 16 * 15, std::uint64_t{1} << 33}};
    for (const Case& c : cases) {
        const std::uint64_t adds = c.past / c.perPiece + 1;
        ByteCounter counter(GetParam(), UINT64_MAX);
        for (std::uint64_t k = 0; k < adds; ++k)
            counter.Add(c.piece.data(), c.piece.size());
        counter.Add(c.piece.data(), 3);
        ByteCounts counts{};
        counter.MoveInto(counts);
        EXPECT_EQ(counts[0x5A], adds * c.perPiece + 3) << c.name;
        EXPECT_EQ(TotalOf(counts), adds * MiB + 3) << c.name;
    }
}

// Free calls keep tables for each thread: threads counting side by side, with
// small and large buffers in turn, each count exactly what they were given.
TEST(CountBytesTest, ThreadsSideBySideCountTheirOwnBytes)
{
    std::vector<Bytes> buffers(4);
    for (unsigned k = 0; k < buffers.size(); ++k) {
        AppendRandom(buffers[k], (k % 2 == 0 ? 300 : 5) * KiB, 20 + k);
        AppendRun(buffers[k], 100 * KiB, static_cast<unsigned char>(k));
    }
    std::vector<ByteCounts> expected;
    for (const Bytes& buffer : buffers)
        expected.push_back(OneTableCounts(buffer.data(), buffer.size()));
    std::vector<int> wrong(buffers.size(), 0);
    std::vector<std::thread> threads;
    for (std::size_t k = 0; k < buffers.size(); ++k)
        threads.emplace_back([&, k] {
            for (int round = 0; round < 50; ++round) {
                const std::size_t which = (k + static_cast<std::size_t>(round)) % buffers.size();
                ByteCounts counts{};
                CountBytes(buffers[which].data(), buffers[which].size(), counts);
                wrong[k] += counts != expected[which];
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, std::vector<int>(buffers.size(), 0));
}

// A free call on a buffer below the pair tables' size counts in the byte
// tables alone: one value met more often than 16 bits hold, never in a run,
// must still be folded into its total exactly, around that border and past it.
TEST(CountBytesTest, OneValuePastSixteenBitsInASmallBufferCountsExactly)
{
    Bytes bytes;
    for (std::size_t k = 0; bytes.size() < 200 * KiB; ++k) {  // 15 of 16 bytes 'A', a group never a run
        AppendRun(bytes, 15, 'A');
        bytes.push_back(static_cast<unsigned char>('B' + k % 2));
    }
    // 65535 'A' fill 4369 groups; then a byte more (counted beside the tables), a group more, far more.
    for (const std::size_t size : {std::size_t{4369 * 16}, std::size_t{4369 * 16 + 1}, std::size_t{4370 * 16},
                                   std::size_t{100 * KiB}, 200 * KiB}) {
        ByteCounts counts{};
        CountBytes(bytes.data(), size, counts);
        const ByteCounts expected = OneTableCounts(bytes.data(), size);
        EXPECT_EQ(counts['A'], expected['A']) << size << " bytes";
        EXPECT_EQ(counts, expected) << size << " bytes";
    }
}

// The tables measured fastest on each kind of processor: where the
// second-level cache holds 1 MiB or more, 16-bit byte tables and two pair
// tables; below that, and where the system does not tell, 32-bit byte tables
// and pair tables as the values call for.
TEST(ProcessorTablesTest, FollowTheSecondLevelCache)
{
    using enum CountingTables::ByteCounters;
    using enum CountingTables::Pairs;
    struct Case {
        CacheSizes caches;
        CountingTables tables;
    };
    const Case cases[] = {{{48 * KiB, 1 * MiB}, {Bits16, Two}},
                          {{48 * KiB, 2 * MiB}, {Bits16, Two}},
                          {{0, 1 * MiB}, {Bits16, Two}},
                          {{32 * KiB, 1 * MiB - 64 * KiB}, {Bits32, ByValues}},
                          {{32 * KiB, 512 * KiB}, {Bits32, ByValues}},
                          {{32 * KiB, 0}, {Bits32, ByValues}},
                          {{0, 0}, {Bits32, ByValues}}};
    for (const Case& c : cases)
        EXPECT_EQ(TablesFor(c.caches), c.tables) << c.caches.firstLevelData << " and " << c.caches.secondLevel;
}

}  // namespace
