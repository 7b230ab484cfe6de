#include "AlongPass.h"
#include "OrderFigures.h"
#include "Regions.h"
#include "TallyAlong.h"
#include "TallyControl.h"
#include "CorePrinters.h"
#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Bytes that look random, the same on every run.
void AppendNoise(Bytes& bytes, std::size_t size, std::uint32_t seed)
{
    for (std::size_t i = 0; i < size; ++i) {
        seed = seed * 1664525u + 1013904223u;
        bytes.push_back(static_cast<unsigned char>(seed >> 24));
    }
}

// Text, a run of zeros, noise, two values in turn and text again, with an
// odd end: each kind of region, runs that straddle any border, and windows
// whose entropies differ.
Bytes MixedBytes()
{
    Bytes bytes;
    const std::string text = "The quick brown fox jumps over the lazy dog; 0123456789.\n";
    while (bytes.size() < 12000)
        bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.insert(bytes.end(), 9001, 0);
    AppendNoise(bytes, 12007, 12345);
    for (int i = 0; i < 9003; ++i)
        bytes.push_back(i % 3 == 0 ? 0x55 : 0xAA);
    while (bytes.size() < 60000)
        bytes.insert(bytes.end(), text.begin(), text.end());
    bytes.resize(60011);
    return bytes;
}

// What a stream gives, read in one pass or in parts.
struct Figures {
    std::vector<ProfileWindow> windows;
    AlongFigures rest;
};

Figures OnePass(const Bytes& bytes, const AlongOptions& options, std::uint64_t firstOffset = 0)
{
    Figures figures;
    AlongPass pass(options, firstOffset, [&](const ProfileWindow& w) { figures.windows.push_back(w); });
    pass.Add(bytes.data(), bytes.size());
    ByteCounts counts{};
    CountBytes(bytes.data(), bytes.size(), counts);
    // A pass that counts gives its own counts, whatever the tally's.
    const AlongTally tally = *pass.Finish(pass.Counts() ? ByteCounts{} : counts);
    EXPECT_EQ(tally.counts, counts);
    figures.rest = tally.figures;
    return figures;
}

// The stream read in ranges of `rangeSize`, each on its own and fed in two
// pieces, and joined in order; the parts that count give the stream's counts.
Figures InParts(const Bytes& bytes, const AlongOptions& options, std::uint64_t rangeSize, std::uint64_t firstOffset = 0)
{
    Figures figures;
    const AlongPlan plan(options, firstOffset, bytes.size());
    AlongJoin join(plan, [&](const ProfileWindow& w) { figures.windows.push_back(w); });
    ByteCounts partsCounts{};
    for (const ByteRange& range : StreamRanges(bytes.size(), rangeSize)) {
        AlongPart part(plan, range);
        const std::size_t half = static_cast<std::size_t>(range.length / 2);
        part.Add(bytes.data() + range.offset, half);
        part.Add(bytes.data() + range.offset + half, static_cast<std::size_t>(range.length) - half);
        join.Join(part);
        EXPECT_EQ(part.Counts(), options.profileWindow || options.regions);
        AddCounts(partsCounts, part.CountsAdded());
    }
    ByteCounts counts{};
    CountBytes(bytes.data(), bytes.size(), counts);
    if (options.profileWindow || options.regions) {
        EXPECT_EQ(partsCounts, counts);
    }
    figures.rest = *join.Finish(counts);
    return figures;
}

// Exactly the same, to the last bit of every figure.
void ExpectSame(const Figures& expected, const Figures& actual)
{
    EXPECT_EQ(actual.windows, expected.windows);
    ASSERT_EQ(actual.rest.regions.size(), expected.rest.regions.size());
    for (std::size_t i = 0; i < expected.rest.regions.size(); ++i) {
        const Region& a = actual.rest.regions[i];
        const Region& e = expected.rest.regions[i];
        EXPECT_EQ(a.range, e.range) << "region " << i;
        EXPECT_EQ(a.counts, e.counts) << "region " << i;
        EXPECT_EQ(a.statistics.entropy, e.statistics.entropy) << "region " << i;
        EXPECT_EQ(a.statistics.verdict, e.statistics.verdict) << "region " << i;
    }
    ASSERT_EQ(actual.rest.order.has_value(), expected.rest.order.has_value());
    if (expected.rest.order) {
        EXPECT_EQ(actual.rest.order->serialCorrelation, expected.rest.order->serialCorrelation);
        EXPECT_EQ(actual.rest.order->monteCarloPi, expected.rest.order->monteCarloPi);
        EXPECT_EQ(actual.rest.order->piErrorPercent, expected.rest.order->piErrorPercent);
    }
}

const AlongOptions Everything{.profileWindow = 256, .regions = true, .order = true};

// Range sizes around the borders that matter: a byte, a group of 6 and its
// neighbours, a window, a region's unit, odd ones and the whole stream.
class JoinedRangesTest : public ::testing::TestWithParam<std::uint64_t> {};

TEST_P(JoinedRangesTest, GiveWhatOnePassGives)
{
    const Bytes bytes = MixedBytes();
    const Figures one = OnePass(bytes, Everything, 0x1000);
    ASSERT_GT(one.rest.regions.size(), 2u);  // the fixture shows its parts
    ExpectSame(one, InParts(bytes, Everything, GetParam(), 0x1000));
    // Regions alone take windows of their own; a window that does not
    // divide a region's unit makes units of other sizes.
    for (const AlongOptions& options : {AlongOptions{.regions = true}, AlongOptions{.profileWindow = 3000, .regions = true},
                                        AlongOptions{.profileWindow = 1}, AlongOptions{.order = true}})
        ExpectSame(OnePass(bytes, options), InParts(bytes, options, GetParam()));
}

INSTANTIATE_TEST_SUITE_P(RangeSizes, JoinedRangesTest,
                         ::testing::Values(1, 5, 6, 7, 255, 256, 257, 1000, 4096, 4097, 12345, 1 << 20));

// Every cut of a short stream into three parts, empty ones among them: each
// byte pair and each group of 6 straddles a border somewhere, and a part
// shorter than a group lies inside one.
TEST(OrderFiguresJoinTest, AnyThreePartsJoinIntoOnePass)
{
    Bytes bytes;
    AppendNoise(bytes, 31, 7);
    const OrderStatistics expected = OrderStatisticsOf(bytes.data(), bytes.size());
    ByteCounts counts{};
    CountBytes(bytes.data(), bytes.size(), counts);
    for (std::size_t i = 0; i <= bytes.size(); ++i)
        for (std::size_t j = i; j <= bytes.size(); ++j) {
            OrderFigures whole, middle(i), last(j);
            whole.Add(bytes.data(), i);
            middle.Add(bytes.data() + i, j - i);
            last.Add(bytes.data() + j, bytes.size() - j);
            whole.Join(middle);
            whole.Join(last);
            const OrderStatistics joined = whole.Result(counts);
            ASSERT_EQ(joined.serialCorrelation, expected.serialCorrelation) << i << ", " << j;
            ASSERT_EQ(joined.monteCarloPi, expected.monteCarloPi) << i << ", " << j;
        }
}

TEST(OrderFiguresJoinTest, APartJoinsOnlyWhereItStarts)
{
    const unsigned char bytes[] = {1, 2, 3};
    OrderFigures first, wrong(2);
    first.Add(bytes, 3);
    wrong.Add(bytes, 1);
    EXPECT_THROW(first.Join(wrong), std::invalid_argument);
}

// A run of one value across every border: the windows and the units it
// fills are no less whole for being read in two ranges.
TEST(JoinedRangesBorderTest, ARunOfOneValueAcrossTheBorders)
{
    Bytes bytes(9000, 0x41);
    AppendNoise(bytes, 9000, 99);
    for (const std::uint64_t range : {4095u, 4096u, 4097u, 8999u, 9001u})
        ExpectSame(OnePass(bytes, Everything), InParts(bytes, Everything, range));
}

TEST(JoinedRangesBorderTest, PartsJoinInOrderAndWhole)
{
    const Bytes bytes = MixedBytes();
    const AlongPlan plan(Everything, 0, bytes.size());
    AlongJoin join(plan);
    AlongPart second(plan, {10, 10});
    second.Add(bytes.data() + 10, 10);
    EXPECT_THROW(join.Join(second), std::invalid_argument);  // not after the part before
    AlongPart first(plan, {0, 10});
    first.Add(bytes.data(), 9);
    EXPECT_THROW(join.Join(first), std::invalid_argument);  // not read whole
    first.Add(bytes.data() + 9, 1);
    join.Join(first);
    join.Join(second);
    EXPECT_THROW(join.Finish({}), std::invalid_argument);  // the stream is not whole
}

// The units RegionWindows keeps, fed windows of `windowSize` over `bytes`
// bytes, against the ends the plan gives without a byte: around each join
// of pairs, with windows that divide a unit, that are larger, and that
// divide nothing.
TEST(RegionUnitEndsTest, AreWhereOnePassEndsItsUnits)
{
    constexpr std::uint64_t Unit = DefaultProfileWindowSize;
    constexpr std::uint64_t Joins = Unit * (MaxProfileWindows + 1);  // the first join of pairs
    const struct {
        std::uint64_t bytes, windowSize;
    } cases[] = {
        {0, 4096},          {1, 4096},           {4095, 4096},           {4096, 4096},
        {4097, 4096},       {Joins - 1, 4096},   {Joins, 4096},          {Joins + 1, 4096},
        {3 * Joins + 17, 4096}, {Joins + 100, 256}, {Joins + 5, 1000},   {2 * Joins + 3, 3000},
        {Joins * 3, 5000},  {60011, 1},          {60011, 7},
    };
    for (const auto& c : cases) {
        RegionWindows windows;
        for (std::uint64_t at = 0; at < c.bytes; at += c.windowSize) {
            ByteCounts window{};
            window[0] = std::min(c.windowSize, c.bytes - at);
            windows.Add(window);
        }
        std::vector<std::uint64_t> expected;
        std::uint64_t end = 0;
        for (const ByteCounts& unit : windows.Units())
            expected.push_back(end += TotalOf(unit));
        EXPECT_EQ(RegionUnitEnds(c.bytes, c.windowSize), expected) << c.bytes << " bytes, windows of " << c.windowSize;
    }
    EXPECT_THROW(RegionUnitEnds(10, 0), std::invalid_argument);
}

// Units joined in pairs, more than once, and a unit left odd: the join of
// ranges finds the same regions. Long stretches of a few kinds, so that the
// regions are few and soon found.
TEST(JoinedRangesBorderTest, RegionsPastTheJoinsOfPairs)
{
    const Bytes mixed = MixedBytes();
    Bytes bytes;
    for (std::size_t stretch = 0; stretch < 5; ++stretch) {
        const std::size_t from = stretch % 2 == 0 ? 0 : 12000, to = stretch % 2 == 0 ? 12000 : 21001;  // text, zeros
        while (bytes.size() < (stretch + 1) * (std::size_t{8} << 20))
            bytes.insert(bytes.end(), mixed.begin() + from, mixed.begin() + to);
    }
    AppendNoise(bytes, 3 << 20, 5);
    for (const AlongOptions& options : {AlongOptions{.regions = true}, AlongOptions{.profileWindow = 3000, .regions = true}}) {
        const Figures one = OnePass(bytes, options);
        EXPECT_GE(one.rest.regions.size(), 3u);
        ExpectSame(one, InParts(bytes, options, (std::uint64_t{1} << 20) + 7));
    }
}

TEST(StreamRangesTest, CoverTheStreamInOrder)
{
    EXPECT_EQ(StreamRanges(0, 10), std::vector<ByteRange>{});
    EXPECT_EQ(StreamRanges(25, 10), (std::vector<ByteRange>{{0, 10}, {10, 10}, {20, 5}}));
    EXPECT_EQ(StreamRanges(20, 10), (std::vector<ByteRange>{{0, 10}, {10, 10}}));
    EXPECT_THROW(StreamRanges(1, 0), std::invalid_argument);
}

// ---- A file read in ranges on several threads ------------------------------

class TallyAlongTest : public TestFolder {
protected:
    struct Outcome {
        std::optional<AlongTally> tally;
        std::vector<ProfileWindow> windows;
    };

    static Outcome Run(const std::filesystem::path& path, AlongTallyOptions options)
    {
        Outcome outcome;
        options.windows = [&](const ProfileWindow& w) { outcome.windows.push_back(w); };
        outcome.tally = TallyAlong(path, options);
        return outcome;
    }

    static void ExpectSameTally(const Outcome& expected, const Outcome& actual)
    {
        ASSERT_TRUE(expected.tally && actual.tally);
        EXPECT_EQ(actual.tally->counts, expected.tally->counts);
        ExpectSame({expected.windows, expected.tally->figures}, {actual.windows, actual.tally->figures});
    }
};

TEST_F(TallyAlongTest, ThreadsAndRangesGiveWhatOnePassGives)
{
    const std::filesystem::path path = Write("mixed", MixedBytes());
    for (const ByteRange& range : {ByteRange{0, ToTheEnd}, ByteRange{1001, 12345}, ByteRange{59000, ToTheEnd}}) {
        AlongTallyOptions options{.offset = range.offset, .length = range.length, .figures = Everything};
        const Outcome one = Run(path, options);
        for (const unsigned threads : {2u, 3u, 15u})
            for (const std::uint64_t rangeSize : {7u, 4097u}) {
                SCOPED_TRACE(std::to_string(threads) + " threads, ranges of " + std::to_string(rangeSize));
                options.threads = threads;
                options.rangeSize = rangeSize;
                options.bufferSize = 1000;  // reads that end inside ranges too
                ExpectSameTally(one, Run(path, options));
            }
    }
}

// Tasks that the caller's own threads run late, after the tally has
// returned: the calling thread reads every range alone, and the tasks end at
// once.
TEST_F(TallyAlongTest, TasksThatStartLateDoNoHarm)
{
    const std::filesystem::path path = Write("mixed", MixedBytes());
    std::vector<std::function<void()>> late;
    const Outcome one = Run(path, {.figures = Everything});
    const Outcome joined = Run(path, {.figures = Everything,
                                      .threads = 4,
                                      .rangeSize = 1000,
                                      .startTask = [&](std::function<void()> task) { late.push_back(task); }});
    EXPECT_EQ(late.size(), 3u);
    ExpectSameTally(one, joined);
    for (const std::function<void()>& task : late)
        task();
}

TEST_F(TallyAlongTest, AFileCutShortWhileItIsReadIsAnError)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets nobody cut, replace or write a file that a tally holds open";
#endif
    const std::filesystem::path path = Write("mixed", MixedBytes());
    // The file is cut once the ranges are planned, before any is read.
    const AlongTallyOptions options{.figures = Everything,
                                    .threads = 2,
                                    .rangeSize = 4096,
                                    .startTask = [&](std::function<void()>) { std::filesystem::resize_file(path, 5000); }};
    try {
        TallyAlong(path, options);
        FAIL() << "no error";
    } catch (const EReadError& error) {
        EXPECT_NE(std::string(error.what()).find("It was cut short while it was read"), std::string::npos);
    }
}

// Every range comes from the file opened: another file given the name once
// the ranges are planned, before any is read, is not read in part.
TEST_F(TallyAlongTest, AFilePutInItsNamesPlaceMeanwhileIsNotReadInPart)
{
#ifdef _WIN32
    GTEST_SKIP() << "Windows lets nobody cut, replace or write a file that a tally holds open";
#endif
    const std::filesystem::path path = Write("counted", std::vector<unsigned char>(20000, 0));
    const std::filesystem::path other = Write("other", std::vector<unsigned char>(20000, 0xff));
    const Outcome outcome = Run(path, {.figures = Everything,
                                       .threads = 2,
                                       .rangeSize = 4096,
                                       .startTask = [&](std::function<void()>) { std::filesystem::rename(other, path); }});
    ASSERT_TRUE(outcome.tally);
    EXPECT_EQ(outcome.tally->counts[0], 20000u) << outcome.tally->counts[0xff] << " bytes of the other file";
}

TEST_F(TallyAlongTest, ACancelledTallyGivesNothingAndAMissingFileIsTheTallysError)
{
    const std::filesystem::path path = Write("mixed", MixedBytes());
    TallyControl control;
    control.Cancel();
    for (const unsigned threads : {1u, 4u})
        EXPECT_FALSE(TallyAlong(path, {.figures = Everything, .control = &control, .threads = threads, .rangeSize = 1000}));
    // Cancelled part-way, while the threads read ahead.
    TallyControl later;
    std::size_t windows = 0;
    EXPECT_FALSE(TallyAlong(path, {.figures = Everything,
                                   .windows = [&](const ProfileWindow&) {
                                       if (++windows == 10)
                                           later.Cancel();
                                   },
                                   .control = &later,
                                   .threads = 4,
                                   .rangeSize = 1000}));
    EXPECT_LT(windows, MixedBytes().size() / 256);
    EXPECT_THROW(TallyAlong(dir_ / "missing", {.figures = Everything, .threads = 4}), EFOpenError);
}

}  // namespace
