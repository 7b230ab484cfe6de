#include "Regions.h"
#include "ByteTally.h"
#include "EntropyProfile.h"
#include "TallyAlong.h"
#include "TallyControl.h"
#include "Texts.h"

#include "CorePrinters.h"
#include "TestFolder.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace {

using Bytes = std::vector<unsigned char>;

// Prose from a fixed vocabulary, some of it beyond ASCII, in lines; a topic
// draws on a part of it alone, some words never, others often.
std::string Prose(std::size_t size, unsigned seed, std::optional<std::size_t> topic = {})
{
    static const std::vector<std::string> words{
        "the", "of", "and", "a", "to", "in", "is", "was", "that", "for", "river", "house", "winter", "letter",
        "garden", "quietly", "remembered", "window", "across", "morning", "café", "naïve", "thirteen",
        "Marguerite", "Ölander", "station", "through", "evening", "carefully"};
    std::mt19937 generator(seed);
    std::uniform_int_distribution<std::size_t> pick(topic ? *topic * 2 : 0, topic ? *topic * 2 + 20 : words.size() - 1);
    std::string text;
    std::size_t line = 0;
    while (text.size() < size) {
        const std::string& word = words[pick(generator)];
        text += word;
        line += word.size() + 1;
        const bool lineEnds = line > 60 + generator() % 12;
        text += lineEnds ? (generator() % 3 == 0 ? ".\n" : "\n") : (generator() % 9 == 0 ? ", " : " ");
        line = lineEnds ? 0 : line;
    }
    text.resize(size);
    return text;
}

Bytes Text(std::size_t size, unsigned seed)
{
    const std::string text = Prose(size, seed);
    return Bytes(text.begin(), text.end());
}

// A book whose chapters each draw on their own part of the vocabulary.
Bytes Chapters(std::size_t chapterSize, unsigned seed)
{
    Bytes bytes;
    for (std::size_t topic = 0; topic < 5; ++topic) {
        const std::string text = Prose(chapterSize, seed + static_cast<unsigned>(topic), topic);
        bytes.insert(bytes.end(), text.begin(), text.end());
    }
    return bytes;
}

// The same prose in UTF-16, little-endian: every character of it lies in
// the basic plane.
Bytes Utf16Text(std::size_t size, unsigned seed)
{
    const std::string text = Prose(size / 2, seed);
    Bytes bytes;
    for (std::size_t i = 0; i < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(std::string_view(text).substr(i), code);
        i += length != 0 ? length : 1;  // the resize may have cut the last character
        bytes.push_back(static_cast<unsigned char>(code & 0xFF));
        bytes.push_back(static_cast<unsigned char>(code >> 8));
    }
    return bytes;
}

Bytes Zeros(std::size_t size)
{
    return Bytes(size, 0);
}

Bytes Random(std::size_t size, unsigned seed)
{
    std::mt19937 generator(seed);
    Bytes bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(generator() >> 24);
    return bytes;
}

// A program's bytes as far as their counts go: every value occurs, a few
// (0x00, 0xFF, the opcodes of moves, calls and jumps, small offsets) far more
// often than the others.
Bytes Program(std::size_t size, unsigned seed)
{
    std::vector<double> weights(256, 1.0);
    for (const int value : {0x48, 0x89, 0x8B, 0xE8, 0x0F, 0x85, 0x84, 0x74, 0x75, 0x24, 0x83, 0xC3, 0x4C, 0x41})
        weights[static_cast<std::size_t>(value)] = 12;
    for (int value = 1; value < 16; ++value)
        weights[static_cast<std::size_t>(value)] = 8;
    weights[0x00] = 120;
    weights[0xFF] = 30;
    std::mt19937 generator(seed);
    std::discrete_distribution<int> pick(weights.begin(), weights.end());
    Bytes bytes(size);
    for (unsigned char& byte : bytes)
        byte = static_cast<unsigned char>(pick(generator));
    return bytes;
}

// `bytes` as gzip writes them.
Bytes Gzip(const Bytes& bytes)
{
    z_stream stream{};
    if (deflateInit2(&stream, Z_BEST_COMPRESSION, Z_DEFLATED, 15 + 16, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        std::abort();
    Bytes out(deflateBound(&stream, static_cast<uLong>(bytes.size())));
    stream.next_in = const_cast<unsigned char*>(bytes.data());
    stream.avail_in = static_cast<uInt>(bytes.size());
    stream.next_out = out.data();
    stream.avail_out = static_cast<uInt>(out.size());
    if (deflate(&stream, Z_FINISH) != Z_STREAM_END)
        std::abort();
    out.resize(stream.total_out);
    deflateEnd(&stream);
    return out;
}

// The regions of `bytes` as a profile with windows of `window` bytes finds
// them, and the fewest bytes of a window they were found in.
struct Found {
    std::vector<Region> regions;
    std::uint64_t unit = 0;
};

Found RegionsOf(const Bytes& bytes, std::uint64_t window = DefaultProfileWindowSize)
{
    RegionWindows windows;
    EntropyProfiler profiler(window, [](const ProfileWindow&) {});
    profiler.AlsoReportCounts([&](const ByteCounts& counts) { windows.Add(counts); });
    profiler.Add(bytes.data(), bytes.size());
    profiler.Finish();
    return {windows.Regions(), windows.UnitSize()};
}

// A part of a generated file: the verdict of its region where the part
// alone decides it (a short part takes in the windows it shares with its
// neighbours); `sameSource` when it continues the part before.
struct Part {
    Bytes bytes;
    std::optional<Verdict> verdict;
    bool sameSource = false;
};

struct Case {
    const char* name;
    std::vector<Part> (*parts)();
};

void PrintTo(const Case& c, std::ostream* out)
{
    *out << c.name;
}

class RegionsTableTest : public testing::TestWithParam<Case> {};

// Sizes away from window borders, so that each change lies inside a window.
constexpr Verdict IsText = Verdict::Text, IsRandom = Verdict::RandomOrEncrypted, IsBinary = Verdict::Binary,
                  IsCompressed = Verdict::Compressed;

// Sizes away from window borders, so that each change lies inside a window.
const Case Cases[] = {
    {"TextZerosRandom",
     [] { return std::vector<Part>{{Text(300'001, 1), IsText}, {Zeros(100'003), {}}, {Random(500'009, 2), IsRandom}}; }},
    {"ProgramGzipText",
     [] {
         return std::vector<Part>{
             {Program(400'017, 3), IsBinary}, {Gzip(Text(1'500'000, 4)), IsCompressed}, {Text(250'013, 5), IsText}};
     }},
    {"RandomThenOtherRandom",
     [] { return std::vector<Part>{{Random(600'011, 6), IsRandom}, {Random(700'001, 7), IsRandom, true}}; }},
    {"ZerosBetweenGzips",
     [] {
         return std::vector<Part>{
             {Gzip(Text(1'200'000, 8)), IsCompressed}, {Zeros(65'537), {}}, {Gzip(Program(600'000, 9)), IsCompressed}};
     }},
    {"BookThenRandom",
     [] { return std::vector<Part>{{Chapters(90'001, 15), IsText}, {Random(200'003, 16), IsRandom}}; }},
    {"Utf8ThenUtf16", [] { return std::vector<Part>{{Text(350'003, 10), IsText}, {Utf16Text(420'006, 11), IsBinary}}; }},
};

TEST_P(RegionsTableTest, FindsEachChangeWithinAWindowAndNoneInside)
{
    Bytes file;
    std::vector<std::uint64_t> starts;
    std::vector<std::optional<Verdict>> verdicts;
    for (const Part& part : GetParam().parts()) {
        if (!part.sameSource) {
            starts.push_back(file.size());
            verdicts.push_back(part.verdict);
        }
        file.insert(file.end(), part.bytes.begin(), part.bytes.end());
    }
    const Found found = RegionsOf(file);
    ASSERT_EQ(found.regions.size(), starts.size());
    for (std::size_t i = 0; i < starts.size(); ++i) {
        const Region& region = found.regions[i];
        const std::uint64_t start = region.range.offset;
        EXPECT_LT(start > starts[i] ? start - starts[i] : starts[i] - start, found.unit) << "region " << i;
        if (verdicts[i]) {
            EXPECT_EQ(VerdictText(region.statistics.verdict), VerdictText(*verdicts[i])) << "region " << i;
        }
    }
    EXPECT_EQ(found.regions.back().range.End(), file.size());
}

INSTANTIATE_TEST_SUITE_P(GeneratedFiles, RegionsTableTest, testing::ValuesIn(Cases),
                         [](const testing::TestParamInfo<Case>& info) { return std::string(info.param.name); });

// However long the file, the regions' windows stay at most MaxProfileWindows,
// and data from one source stays one region.
TEST(RegionsTest, SixtyFourMebibytesOfRandomAreOneRegion)
{
    const Bytes file = Random(std::size_t{64} << 20, 12);
    const Found found = RegionsOf(file);
    EXPECT_EQ(found.unit, (std::uint64_t{64} << 20) / MaxProfileWindows);
    ASSERT_EQ(found.regions.size(), 1u);
    EXPECT_EQ(found.regions[0].range, (ByteRange{0, file.size()}));
    EXPECT_EQ(TotalOf(found.regions[0].counts), file.size());
    EXPECT_EQ(found.regions[0].statistics.verdict, Verdict::RandomOrEncrypted);
}

// The profile's window joins into the same units whatever it is, as long as
// it divides them; a window larger than a unit is a unit.
TEST(RegionsTest, TheProfileWindowDoesNotChangeTheRegions)
{
    Bytes file = Text(200'003, 13);
    const Bytes random = Random(300'007, 14);
    file.insert(file.end(), random.begin(), random.end());
    const std::vector<Region> expected = RegionsOf(file).regions;
    ASSERT_EQ(expected.size(), 2u);
    for (const std::uint64_t window : {256, 1024}) {
        const std::vector<Region> regions = RegionsOf(file, window).regions;
        ASSERT_EQ(regions.size(), expected.size()) << window;
        for (std::size_t i = 0; i < regions.size(); ++i)
            EXPECT_EQ(regions[i].range, expected[i].range) << window;
    }
    const Found large = RegionsOf(file, 16384);
    ASSERT_EQ(large.regions.size(), 2u);
    EXPECT_EQ(large.regions[1].range.offset % 16384, 0u);
}

class FileRegionsTest : public TestFolder {};

// A file read from disk gives the regions of its bytes in memory; a file
// that cannot be read says so.
TEST_F(FileRegionsTest, AFileGivesTheRegionsOfItsBytes)
{
    Bytes bytes = Program(100'003, 17);
    const Bytes random = Random(90'001, 18);
    bytes.insert(bytes.end(), random.begin(), random.end());
    const std::optional<std::vector<Region>> regions = FileRegions(Write("file", bytes));
    const std::vector<Region> expected = RegionsOf(bytes).regions;
    ASSERT_TRUE(regions);
    ASSERT_EQ(regions->size(), 2u);
    for (std::size_t i = 0; i < expected.size(); ++i) {
        EXPECT_EQ((*regions)[i].range, expected[i].range);
        EXPECT_EQ((*regions)[i].counts, expected[i].counts);
    }
    EXPECT_THROW(FileRegions(dir_ / "missing"), EFOpenError);
}

// ---- The cut search ---------------------------------------------------------

// The bits it takes to write counts with their own distribution, and the cut
// that saves the most, found by trying every cut: what the search must find.
double CodeLengthOf(const ByteCounts& counts)
{
    const auto countLog = [](std::uint64_t count) {
        const double c = static_cast<double>(count);
        return count > 1 ? c * std::log2(c) : 0;
    };
    double sum = 0;
    for (const std::uint64_t count : counts)
        sum += countLog(count);
    return countLog(TotalOf(counts)) - sum;
}

std::vector<std::size_t> CutsTryingEveryCut(const std::vector<ByteCounts>& windows)
{
    struct Part {
        std::size_t from, to;
    };
    const auto countsOf = [&](std::size_t from, std::size_t to) {
        ByteCounts counts{};
        for (std::size_t i = from; i < to; ++i)
            AddCounts(counts, windows[i]);
        return counts;
    };
    const ByteCounts all = countsOf(0, windows.size());
    const double penalty = 255.0 / 2 * std::log2(static_cast<double>(TotalOf(all)));
    std::vector<std::size_t> cuts;
    std::vector<Part> open{{0, windows.size()}};
    while (!open.empty()) {
        const Part part = open.back();
        open.pop_back();
        const ByteCounts counts = countsOf(part.from, part.to);
        const double whole = CodeLengthOf(counts);
        std::optional<std::size_t> best;
        double bestGain = penalty;
        ByteCounts left{}, right{};
        for (std::size_t cut = part.from + 1; cut < part.to; ++cut) {
            AddCounts(left, windows[cut - 1]);
            for (std::size_t value = 0; value < right.size(); ++value)
                right[value] = counts[value] - left[value];
            const double gain = whole - CodeLengthOf(left) - CodeLengthOf(right);
            if (gain > bestGain) {
                bestGain = gain;
                best = cut;
            }
        }
        if (best) {
            open.push_back({part.from, *best});
            open.push_back({*best, part.to});
        } else {
            cuts.push_back(part.from);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    return cuts;
}

// The counts of one window of `bytes` bytes from one of a few sources:
// random, zeros, prose's letters, 16 letters, a program's spread, two of
// these half and half, and two letters.
ByteCounts SourceWindow(std::mt19937& generator, int source, std::size_t bytes)
{
    static const std::string letters = "the quick brown fox jumps over the lazy dog, and so on.\n";
    ByteCounts counts{};
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint32_t draw = generator();
        std::size_t value = 0;
        switch (source) {
        case 0: value = draw >> 24; break;
        case 1: value = 0; break;
        case 2: value = static_cast<unsigned char>(letters[draw % letters.size()]); break;
        case 3: value = 'a' + draw % 16; break;
        case 4: value = draw % 4 == 0 ? 0 : draw % 7 == 0 ? 0xFF : draw >> 24; break;
        case 5: value = draw % 2 ? static_cast<unsigned char>(letters[(draw >> 8) % letters.size()]) : draw >> 24; break;
        default: value = 'A' + draw % 2; break;
        }
        ++counts[value];
    }
    return counts;
}

constexpr int Sources = 7;

// Window sequences of every shape the search meets: a change at every
// window, long and short runs, cycles, windows of odd and mixed sizes, empty
// windows, repeated windows and mirrored halves, where cuts tie.
std::vector<ByteCounts> WindowSequence(unsigned seed)
{
    std::mt19937 generator(seed);
    const std::size_t count = 1 + generator() % 400;
    const unsigned shape = seed % 7;
    const std::size_t bytes = shape == 6 ? 1 + generator() % 300 : 4096;
    std::vector<ByteCounts> windows(count);
    int source = static_cast<int>(generator() % Sources);
    std::size_t run = 0;
    for (std::size_t i = 0; i < count; ++i) {
        switch (shape) {
        case 0: source = static_cast<int>(generator() % Sources); break;
        case 1:
        case 6:
            if (run-- == 0) {
                source = static_cast<int>(generator() % Sources);
                run = generator() % 40;
            }
            break;
        case 2: source = static_cast<int>(i % 3); break;
        case 3: source = (i / (1 + seed % 5)) % 2 ? 5 : 2; break;
        case 4:
            if (run-- == 0) {
                source = static_cast<int>(generator() % 3);
                run = generator() % 4;
            }
            break;
        default: source = generator() % 10 == 0 ? static_cast<int>(generator() % Sources) : source; break;
        }
        const std::size_t size = shape == 5 && generator() % 5 == 0 ? generator() % 5000 : bytes;
        windows[i] = SourceWindow(generator, source, size);
        if (seed % 3 == 0 && i > 0 && generator() % 8 == 0)
            windows[i] = windows[i - 1];
    }
    if (seed % 4 == 0)
        std::copy(windows.begin(), windows.begin() + static_cast<std::ptrdiff_t>(count / 2), windows.rbegin());
    return windows;
}

// The search passes over runs of cuts that cannot win: it must still find
// the very cuts that trying every cut finds, ties and all.
TEST(CutSearchTest, FindsTheCutsThatTryingEveryCutFinds)
{
    for (unsigned seed = 0; seed < 120; ++seed) {
        const std::vector<ByteCounts> windows = WindowSequence(seed);
        EXPECT_EQ(CutWindows(windows), CutsTryingEveryCut(windows)) << "seed " << seed << ", " << windows.size()
                                                                    << " windows";
    }
}

// Windows whose bytes drift from one source to another, window by window or
// with a step on the way, and long runs of random bytes whose middle leans
// slightly to one value: where the best cut lies inside long runs of cuts
// whose savings differ little, so that a run passed over must truly hold
// nothing better.
TEST(CutSearchTest, FindsTheCutsOfGradualChanges)
{
    const auto mixed = [](std::mt19937& generator, int first, int second, double secondShare, std::size_t bytes) {
        const std::size_t fromSecond = std::binomial_distribution<std::size_t>(bytes, secondShare)(generator);
        ByteCounts counts = SourceWindow(generator, first, bytes - fromSecond);
        AddCounts(counts, SourceWindow(generator, second, fromSecond));
        return counts;
    };
    for (unsigned seed = 0; seed < 96; ++seed) {
        std::mt19937 generator(seed);
        const std::size_t count = 2 + generator() % 300, bytes = seed % 3 == 2 ? 1 + generator() % 600 : 4096;
        const int first = static_cast<int>(generator() % Sources), second = static_cast<int>(generator() % Sources);
        std::vector<ByteCounts> windows(count);
        for (std::size_t i = 0; i < count; ++i) {
            const double along = static_cast<double>(i) / static_cast<double>(count - 1);
            if (seed % 3 == 1) {
                // Random bytes, a third of them leaning to zero by a little.
                const bool leaning = i >= count / 3 && i < 2 * count / 3;
                windows[i] = mixed(generator, 0, 1, leaning ? 0.002 * (1 + seed % 4) : 0, bytes);
            } else {
                const double share = seed % 2 ? along : std::min(1.0, along + (along > 0.5 ? 0.3 : 0));
                windows[i] = mixed(generator, first, second, share, bytes);
            }
        }
        EXPECT_EQ(CutWindows(windows), CutsTryingEveryCut(windows)) << "seed " << seed << ", " << windows.size()
                                                                    << " windows";
    }
}

// Random, zeros and text in turn, a window each: every part is cut off one
// window at a time from the ends, which took the search minutes at this
// size. Cancelled while it runs, it stops and gives nothing.
TEST(CutSearchTest, ACancelledSearchStopsAndGivesNothing)
{
    std::mt19937 generator(3);
    std::vector<ByteCounts> windows(16384);
    for (std::size_t i = 0; i < windows.size(); ++i)
        windows[i] = SourceWindow(generator, static_cast<int>(i % 3), DefaultProfileWindowSize);

    TallyControl cancelled;
    cancelled.Cancel();
    EXPECT_FALSE(FindRegions(windows, 0, &cancelled));
    RegionWindows units;
    for (const ByteCounts& window : windows)
        units.Add(window);
    EXPECT_FALSE(units.Regions(&cancelled));

    TallyControl control;
    std::thread canceller([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        control.Cancel();
    });
    const std::optional<std::vector<Region>> regions = FindRegions(windows, 0, &control);
    canceller.join();
    EXPECT_FALSE(regions);
}

TEST(RegionsTest, NoBytesNoRegions)
{
    EXPECT_TRUE(FindRegions({}).empty());
    EXPECT_TRUE(CutWindows(std::vector<ByteCounts>(3)).empty());
    EXPECT_TRUE(RegionsOf({}).regions.empty());
}

// A file too short for two windows is one region, at its offset.
TEST(RegionsTest, AShortFileIsOneRegion)
{
    const std::vector<ByteCounts> windows(1, ByteCounts{{3, 4}});
    const std::vector<Region> regions = FindRegions(windows, 100);
    ASSERT_EQ(regions.size(), 1u);
    EXPECT_EQ(regions[0].range, (ByteRange{100, 7}));
    EXPECT_EQ(regions[0].counts, windows[0]);
}

}  // namespace
