/*
 * Tests the entropy profile of a byte stream, from the profiler alone up to whole files, ranges of
 * files and the texts that show them. A fixture of zeros, random bytes and prose goes through
 * EntropyProfiler, whose callback collects windows, and these are compared with a slow reference
 * computed here. The file tests write the same fixture to a test folder and also check the byte
 * counts, the progress held in TallyControl, cancelling, and the error texts. A profiler fed by
 * hand needs Finish after its last Add.
 */
#include "EntropyProfile.h"
#include "ByteTally.h"
#include "Statistics.h"
#include "TallyControl.h"
#include "Texts.h"

#include "CorePrinters.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <limits>
#include <future>
#include <numeric>
#include <random>
#include <string>
#include <vector>

#ifndef _WIN32
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace fs = std::filesystem;

namespace {

using Bytes = std::vector<unsigned char>;

// The size of each of the fixture's three parts. It is twice 4096, so windows of 4096 bytes never
// mix two kinds of content.
constexpr std::size_t Block = 8192;

// A firmware image in miniature: padding, compressed data, a text header.
Bytes ZerosRandomText()
{
    Bytes bytes(Block, 0);
    // The seed is fixed and the standard defines this generator's output, so the fixture is the
    // same in each run.
    std::mt19937 generator(11);
    for (std::size_t i = 0; i < Block; ++i)
        bytes.push_back(static_cast<unsigned char>(generator()));
    const std::string prose = "It was the best of times, it was the worst of times, it was the age of wisdom, "
                              "it was the age of foolishness, it was the epoch of belief.\n";
    for (std::size_t i = 0; i < Block; ++i)
        bytes.push_back(static_cast<unsigned char>(prose[i % prose.size()]));
    return bytes;
}

// The entropy of bytes [from, to), worked out apart from the code under test.
double ReferenceEntropy(const Bytes& bytes, std::size_t from, std::size_t to)
{
    std::vector<double> counts(256, 0);
    for (std::size_t i = from; i < to; ++i)
        ++counts[bytes[i]];
    double entropy = 0;
    // Byte values that do not occur are skipped: log2(0) is minus infinity, and zero times that
    // would turn the sum into NaN.
    for (const double count : counts)
        if (count > 0)
            entropy -= count / static_cast<double>(to - from) * std::log2(count / static_cast<double>(to - from));
    return entropy;
}

std::vector<ProfileWindow> ReferenceProfile(const Bytes& bytes, std::size_t windowSize)
{
    std::vector<ProfileWindow> windows;
    for (std::size_t at = 0; at < bytes.size(); at += windowSize) {
        const std::size_t end = std::min(bytes.size(), at + windowSize);
        windows.push_back({at, end - at, ReferenceEntropy(bytes, at, end)});
    }
    return windows;
}

void ExpectWindows(const std::vector<ProfileWindow>& actual, const std::vector<ProfileWindow>& expected)
{
    // ASSERT leaves only this helper, not the test that called it. It keeps the loop from indexing
    // past a shorter list, but a caller that indexes the windows itself has to check their number
    // again.
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        EXPECT_EQ(actual[i].offset, expected[i].offset) << "window " << i;
        EXPECT_EQ(actual[i].length, expected[i].length) << "window " << i;
        // The reference may add its terms in another order than the profiler, so the last bits of
        // the sums may differ.
        EXPECT_NEAR(actual[i].entropy, expected[i].entropy, 1e-12) << "window " << i;
    }
}

// Feeds `bytes` to a profiler cut at `cuts`, and returns what it reported.
std::vector<ProfileWindow> ProfileOf(const Bytes& bytes, std::uint64_t windowSize, std::vector<std::size_t> cuts = {},
                                     std::uint64_t firstOffset = 0)
{
    // Cuts are positions in the stream, not lengths, and must ascend and stay within it, or the
    // subtraction below would wrap round. The size is appended as the last cut, so the rest is
    // always fed: {4095, 4096, 4097} on 24576 bytes makes calls of 4095, 1, 1 and 20479 bytes. A
    // cut at 0 makes a first call with no bytes.
    std::vector<ProfileWindow> windows;
    EntropyProfiler profiler(windowSize, [&](const ProfileWindow& w) { windows.push_back(w); }, firstOffset);
    cuts.push_back(bytes.size());
    std::size_t at = 0;
    for (const std::size_t cut : cuts) {
        profiler.Add(bytes.data() + at, cut - at);
        at = cut;
    }
    // Only here does the profiler learn that the stream has ended, so a short last window cannot
    // be reported before.
    profiler.Finish();
    return windows;
}

using ProfileFileTest = TestFolder;

TEST(EntropyProfilerTest, ZerosRandomAndTextWindowByWindow)
{
    const Bytes bytes = ZerosRandomText();
    const std::vector<ProfileWindow> windows = ProfileOf(bytes, 4096);
    ExpectWindows(windows, ReferenceProfile(bytes, 4096));
    // What each block should read as, whatever the reference says.
    ASSERT_EQ(windows.size(), 6u);
    // With windows of 4096 bytes, 0 and 1 lie in the zeros, 2 and 3 in the random bytes, 4 and 5
    // in the prose.
    for (const std::size_t zeros : {0, 1})
        EXPECT_EQ(windows[zeros].entropy, 0);
    // Not 8, even for ideal random bytes: chance makes the counts of 4096 bytes uneven, which
    // costs about 0.045 bits on average.
    for (const std::size_t random : {2, 3})
        EXPECT_GT(windows[random].entropy, 7.9);
    for (const std::size_t text : {4, 5}) {
        EXPECT_GT(windows[text].entropy, 3.5);
        EXPECT_LT(windows[text].entropy, 4.5);
    }
}

struct WindowCase {
    const char* name;
    std::size_t fileSize;  // of the three blocks' bytes, cut short
    std::uint64_t windowSize;
    std::size_t windows;
    std::uint64_t lastLength;
};

// googletest finds this by argument-dependent lookup and prints the case by its name.
void PrintTo(const WindowCase& c, std::ostream* out) { *out << c.name; }

class WindowBordersTest : public ::testing::TestWithParam<WindowCase> {};

// Every window but the last has the size asked for, and they tile the file.
TEST_P(WindowBordersTest, WindowsTileTheFile)
{
    const WindowCase& c = GetParam();
    Bytes bytes = ZerosRandomText();
    bytes.resize(c.fileSize);
    const std::vector<ProfileWindow> windows = ProfileOf(bytes, c.windowSize);
    ExpectWindows(windows, ReferenceProfile(bytes, static_cast<std::size_t>(c.windowSize)));
    ASSERT_EQ(windows.size(), c.windows);
    // An empty file has no windows, and back() on an empty vector is undefined.
    if (!windows.empty()) {
        EXPECT_EQ(windows.back().length, c.lastLength);
    }
}

// The first case, for example: 24576 bytes in windows of 3000 make 8 full ones, 24000 bytes, and a
// ninth of 576. Some of those windows span two kinds of content.
INSTANTIATE_TEST_SUITE_P(
    Cases, WindowBordersTest,
    ::testing::Values(WindowCase{"windows_across_block_borders", 3 * Block, 3000, 9, 3 * Block - 8 * 3000},
                      WindowCase{"last_window_short", 3 * Block - 5, 4096, 6, 4096 - 5},
                      WindowCase{"last_window_one_byte", 2 * Block + 1, 256, 65, 1},
                      WindowCase{"window_larger_than_the_file", 3 * Block, 1 << 20, 1, 3 * Block},
                      WindowCase{"window_of_one_byte", 300, 1, 300, 1},
                      WindowCase{"empty_file", 0, 256, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// However the stream is cut into calls, the windows never change; and a
// part profiled on its own from a window border gives the whole's windows.
TEST(EntropyProfilerTest, WindowsDoNotDependOnHowTheStreamIsCut)
{
    const Bytes bytes = ZerosRandomText();
    const std::vector<ProfileWindow> whole = ProfileOf(bytes, 1000);
    // The cuts fall at the start, on both sides of a window border and on it, and in the last set
    // far apart, so that one call spans many windows.
    for (const std::vector<std::size_t>& cuts :
         std::vector<std::vector<std::size_t>>{{0}, {1}, {999}, {1000}, {1001}, {4095, 4096, 4097}, {8191, 20000}}) {
        SCOPED_TRACE(cuts.front());
        EXPECT_EQ(ProfileOf(bytes, 1000, cuts), whole);
    }

    // 7000 is a multiple of the window size, so the tail's first window is the whole's window 7.
    // Passing 7000 as the first offset makes the reported offsets those of the whole stream.
    const Bytes tail(bytes.begin() + 7000, bytes.end());
    const std::vector<ProfileWindow> fromTail = ProfileOf(tail, 1000, {}, 7000);
    EXPECT_EQ(fromTail, std::vector<ProfileWindow>(whole.begin() + 7, whole.end()));
}

TEST(EntropyProfilerTest, AWindowOfNoBytesIsRefused)
{
    EXPECT_THROW(EntropyProfiler(0, [](const ProfileWindow&) {}), std::invalid_argument);
}

TEST(EntropyProfilerTest, DefaultWindowSizeKeepsThePlotReadable)
{
    // The largest file that the default window still serves; one byte more must double the window.
    const std::uint64_t largest = DefaultProfileWindowSize * MaxProfileWindows;  // in default windows
    const struct {
        std::uint64_t fileSize, windowSize;
    } cases[] = {
        {0, DefaultProfileWindowSize},
        {1, DefaultProfileWindowSize},
        {largest, DefaultProfileWindowSize},
        {largest + 1, 2 * DefaultProfileWindowSize},
        {std::uint64_t{1} << 30, std::uint64_t{1} << 18},
        {(std::uint64_t{1} << 30) + 1, std::uint64_t{1} << 19},
        {~std::uint64_t{0}, std::uint64_t{1} << 52},
    };
    // Sizes at a limit and just past it: 2^30 bytes fit in 4096 windows of 2^18, and one byte more
    // moves to 2^19.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.fileSize);
        const std::uint64_t size = ProfileWindowSize(c.fileSize);
        EXPECT_EQ(size, c.windowSize);
        // The division rounds down, so a short last window is not counted: 2^64 - 1 bytes in
        // windows of 2^52 give 4095 here, plus one window that is a byte short.
        EXPECT_LE(c.fileSize / size, MaxProfileWindows);
    }
}

// Why the default window is no smaller: random bytes must read above the
// verdict's random line in a window, as they do in a whole file.
TEST(EntropyProfilerTest, RandomBytesReadAboveTheRandomLineInDefaultWindows)
{
    Bytes random(64 * DefaultProfileWindowSize);
    std::mt19937 generator(3);
    for (auto& b : random)
        b = static_cast<unsigned char>(generator());
    for (const ProfileWindow& window : ProfileOf(random, DefaultProfileWindowSize))
        EXPECT_GT(window.entropy, RandomEntropyAbove) << window.offset;
    // The shorter a window, the more uneven the counts of random bytes in it and the lower its
    // entropy. Should this expectation fail after a change of the constants, the reason for the
    // default size needs another look.
    for (const ProfileWindow& window : ProfileOf(random, MinProfileWindowSize))
        EXPECT_LT(window.entropy, CompressedEntropyAbove) << "the fixture shows the fault: " << window.offset;
}

TEST(EntropyProfilerTest, FindsTheWindowHoldingAnOffset)
{
    // 600 bytes give windows starting at 0, 256 and 512, the last with 88 bytes. Offsets at or
    // past the end, such as 600, must give the last window, not one beyond it.
    const EntropyProfile profile{256, ProfileOf(Bytes(600, 'x'), 256)};
    EXPECT_EQ(profile.Length(), 600u);
    const struct {
        std::uint64_t offset;
        std::size_t window;
    } cases[] = {{0, 0}, {255, 0}, {256, 1}, {599, 2}, {600, 2}, {~std::uint64_t{0}, 2}};
    for (const auto& c : cases)
        EXPECT_EQ(profile.WindowAt(c.offset), c.window) << c.offset;
}

// The counts and the profile from one pass equal those of a tally and of a
// profile on their own, whether the file ends at a window's border or in a
// shorter last window.
TEST_F(ProfileFileTest, OnePassGivesTheTallyAndTheProfile)
{
    for (const std::size_t size : {3 * Block, 3 * Block - 5}) {
        SCOPED_TRACE(size);
        Bytes bytes = ZerosRandomText();
        bytes.resize(size);
        const fs::path path = Write("image", bytes);
        std::vector<ProfileWindow> alone, together;
        EntropyProfiler profilerAlone(4096, [&](const ProfileWindow& w) { alone.push_back(w); });
        TallyControl control;
        // Nothing here calls Finish: at the second size, 24571 bytes, the last window of 4091
        // bytes arrives only if ProfileFile finishes the profiler itself. The same holds for
        // TallyFile below.
        ASSERT_TRUE(ProfileFile(path, profilerAlone, &control));
        EXPECT_EQ(control.Size(), std::optional<std::uint64_t>(bytes.size()));
        EXPECT_EQ(control.BytesRead(), bytes.size());
        ExpectWindows(alone, ReferenceProfile(bytes, 4096));

        EntropyProfiler profiler(4096, [&](const ProfileWindow& w) { together.push_back(w); });
        ByteCounts counts{}, tallied{};
        ASSERT_TRUE(TallyFile(path, counts, nullptr, &profiler));
        TallyFile(path, tallied);
        EXPECT_EQ(counts, tallied);
        EXPECT_EQ(together, alone);
    }
}

#ifndef _WIN32  // FIFOs, devices and POSIX texts
TEST_F(ProfileFileTest, CancelEndsAProfileAtOnce)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Two sources that never end by themselves: /dev/zero keeps giving bytes, and the FIFO has no
    // writer, so it gives none.
    for (const fs::path& source : {fs::path("/dev/zero"), fifo}) {
        SCOPED_TRACE(source);
        TallyControl control;
        std::size_t windows = 0;
        EntropyProfiler profiler(4096, [&](const ProfileWindow&) { ++windows; });
        auto result = std::async(std::launch::async, [&] { return ProfileFile(source, profiler, &control); });
        // The timeout is the expected result: it shows the profile still running when it is
        // cancelled.
        EXPECT_EQ(result.wait_for(std::chrono::milliseconds(100)), std::future_status::timeout);
        control.Cancel();
        ASSERT_EQ(result.wait_for(std::chrono::seconds(2)), std::future_status::ready);
        EXPECT_FALSE(result.get());
        // /dev/zero may have filled any number of windows before the cancel, so only the FIFO's
        // count can be fixed. The worker has finished by now, so reading the counter does not race
        // with it.
        if (source == fifo) {
            EXPECT_EQ(windows, 0u);
        }
    }
}

TEST_F(ProfileFileTest, AFileThatCannotBeOpenedIsTheTallysError)
{
    // The callback itself fails the test, since a file that does not open must not report a
    // window.
    EntropyProfiler profiler(256, [](const ProfileWindow&) { ADD_FAILURE() << "a window of nothing"; });
    try {
        ProfileFile(dir_ / "gone", profiler);
        ADD_FAILURE() << "no error";
    } catch (const EFOpenError& error) {
        EXPECT_EQ(std::string(error.what()), "Cannot open file \"" + (dir_ / "gone").native() + "\". No such file or directory");
    }
}

#endif

TEST_F(ProfileFileTest, RangesCountTheirBytesAndStopAtTheEnd)
{
    const Bytes bytes = ZerosRandomText();
    const fs::path path = Write("image", bytes);
    const std::uint64_t size = bytes.size();
    // The counted column is what the file really holds of the range: from 10 bytes before the end,
    // a length of 1000 counts 10. A range with nothing to count is a success, not an error.
    const struct {
        const char* name;
        std::uint64_t offset, length, counted;
    } cases[] = {
        {"at the start", 0, 100, 100},
        {"a whole block", Block, Block, Block},
        {"across a block border", Block - 10, 30, 30},
        {"longer than the reads", 1, 3 * ReadBlockSize + 7, 3 * ReadBlockSize + 7},
        {"the whole file", 0, size, size},
        {"past the end", size - 10, 1000, 10},
        {"to the largest length", 5, ~std::uint64_t{0}, size - 5},
        {"starting at the end", size, 10, 0},
        {"starting past the end", size + 1000, 10, 0},
        {"starting beyond any file", ~std::uint64_t{0} - 5, 5, 0},
        {"of no bytes", 10, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ByteCounts counts{}, expected{};
        // The bound uses the counted bytes, not the length: 5 plus the largest length would wrap
        // round to 4.
        for (std::uint64_t i = c.offset; i < c.offset + c.counted; ++i)
            ++expected[bytes[static_cast<std::size_t>(i)]];
        TallyControl control;
        EXPECT_TRUE(TallyFileRange(path, c.offset, c.length, counts, &control));
        EXPECT_EQ(counts, expected);
        // The size announced is that of the range cut to the file, not the length asked for, so
        // progress can reach its end.
        EXPECT_EQ(control.Size(), std::optional<std::uint64_t>(c.counted));
        EXPECT_EQ(control.BytesRead(), c.counted);
    }
}

#ifndef _WIN32  // FIFOs, devices and POSIX texts
TEST_F(ProfileFileTest, ARangeNeedsARegularFileThatOpens)
{
    const fs::path fifo = dir_ / "fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        fs::path path;
        std::string text;
    } cases[] = {
        {fifo, "Cannot count a range of file \"" + fifo.native() + "\". It is not a regular file"},
        {"/dev/zero", "Cannot count a range of file \"/dev/zero\". It is not a regular file"},
        {dir_, "Cannot open file \"" + dir_.native() + "\". Is a directory"},
        {dir_ / "gone", "Cannot open file \"" + (dir_ / "gone").native() + "\". No such file or directory"},
    };
    // The FIFO has no writer, so an open that waited for one would hang the test; it has to be
    // refused without waiting.
    for (const auto& c : cases) {
        ByteCounts counts{};
        try {
            TallyFileRange(c.path, 0, 10, counts);
            ADD_FAILURE() << "no error for " << c.path;
        } catch (const EFOpenError& error) {
            EXPECT_EQ(std::string(error.what()), c.text);
        }
        // A refused range must leave the caller's counts untouched.
        EXPECT_EQ(counts, ByteCounts{});
    }
}
#endif

TEST(ProfileTest, PlacesInAFileAsText)
{
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    const struct {
        ByteRange range;
        // A range is an offset and a length, while the text names the last byte itself: 0x1000 +
        // 0x1000 - 1 is 0x1FFF. An empty range has no last byte and a single one needs no second
        // number, so both have their own wording.
        const char* text;
    } ranges[] = {{{0x1000, 0x1000}, "bytes 0x1000 to 0x1FFF (4 096 bytes)"},
                  {{0, 2}, "bytes 0x0 to 0x1 (2 bytes)"},
                  {{0x10, 1}, "byte 0x10"},
                  {{0x10, 0}, "no bytes at 0x10"},
                  {{top - 1, 1}, "byte 0xFFFFFFFFFFFFFFFE"}};
    for (const auto& c : ranges)
        EXPECT_EQ(RangeText(c.range), c.text);

    // The offset appears in hexadecimal and in decimal, 0x1800 being 6144, and the entropy is
    // rounded to six places.
    EXPECT_EQ(ProfileWindowText({0x1800, 4096, 7.99871249}), "0x1800 (6 144), 4 096 bytes: 7.998712 bits per byte");
    EXPECT_EQ(ProfileWindowText({0, 1, 0}), "0x0 (0), 1 byte: 0.000000 bits per byte");
}

}  // namespace
