/*
 * Checks the entropy profile from its arithmetic up to the widget. Heights and column ranges come
 * first, then rendered images, then the way from columns back to whole windows, and last a drag in
 * a shown ProfileImage. The expected images rest on one pixel rule in ExpectColumn, and the widget
 * is compared with RenderProfile and MarkSelection, which the earlier tests cover.
 */
#include "ProfileImage.h"
#include "ProfilePlot.h"
#include "Statistics.h"

#include <QSignalSpy>
#include <QTest>

#include "CorePrinters.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

const QRgb Back = qRgb(137, 138, 162);
const QRgb Bar = qRgb(104, 32, 5);
// Taken from the constant the code under test offers, unlike the bar and background colours, which
// are spelled out here.
const QRgb Band = ToQColor(ProfileBandColor).rgb();
const QRgb Line = qRgb(255, 255, 255);

QRgb Inverted(QRgb pixel)
{
    return qRgb(255 - qRed(pixel), 255 - qGreen(pixel), 255 - qBlue(pixel));
}

// Windows of `size` bytes with the given entropies, the last one `lastLength` long.
EntropyProfile ProfileOf(std::uint64_t size, const std::vector<double>& entropies, std::uint64_t lastLength = 0)
{
    // A `lastLength` of 0 means a full last window. Size 1000 with four entropies and 24 gives
    // offsets 0, 1000, 2000 and 3000 and a file of 3024 bytes.
    EntropyProfile profile{size, {}};
    for (std::size_t i = 0; i < entropies.size(); ++i)
        profile.windows.push_back({i * size, i + 1 == entropies.size() && lastLength ? lastLength : size, entropies[i]});
    return profile;
}

// Whether row y of a column is a dotted threshold line.
bool OnThreshold(int x, int y)
{
    // The row is the top one of a bar of that height, and only even columns carry a dot.
    return x % 2 == 0 && (y == ProfileHeight - EntropyHeight(CompressedEntropyAbove) ||
                          y == ProfileHeight - EntropyHeight(RandomEntropyAbove));
}

// Checks every pixel of column x: `bar` rows of Bar from the bottom, then `band` rows of Band.
void ExpectColumn(const QImage& raster, int x, int bar, int band)
{
    for (int y = 0; y < ProfileHeight; ++y) {
        const int k = ProfileHeight - y;  // rows from the bottom, 1 for the last row
        // The order matters: threshold dots lie over bar and band. With `bar` 2 and `band` 3, rows
        // 1 and 2 from the bottom are Bar, 3 to 5 Band, and the rest Back.
        const QRgb expected = OnThreshold(x, y) ? Line : k <= bar ? Bar : k <= bar + band ? Band : Back;
        ASSERT_EQ(raster.pixel(x, y), expected) << "column " << x << ", row " << y;
    }
}

TEST(ProfilePlotTest, EntropyFromBottomToTopWithTheThresholdsOnRowsOfTheirOwn)
{
    EXPECT_EQ(EntropyHeight(0), 0);
    EXPECT_EQ(EntropyHeight(8), ProfileHeight);
    EXPECT_EQ(EntropyHeight(4), ProfileHeight / 2);
    // Rounding can carry a computed entropy slightly past 0 or 8, and the height must stay within
    // the raster then.
    EXPECT_EQ(EntropyHeight(-1e-12), 0);
    EXPECT_EQ(EntropyHeight(8 + 1e-12), ProfileHeight);
    const int compressed = EntropyHeight(CompressedEntropyAbove), random = EntropyHeight(RandomEntropyAbove);
    EXPECT_LT(compressed, random);
    EXPECT_LT(random, ProfileHeight) << "the random line would sit on the frame";
}

// The columns tile the file in order, whatever its length: every byte in
// one column or, for short files, spread over several.
TEST(ProfilePlotTest, ColumnsTileTheFile)
{
    // For lengths this large, a plain 64-bit product of column and length would overflow.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    for (const std::uint64_t length : {std::uint64_t{1}, std::uint64_t{3}, std::uint64_t{511}, std::uint64_t{512},
                                       std::uint64_t{513}, std::uint64_t{1000003}, top / 3, top}) {
        SCOPED_TRACE(length);
        std::uint64_t next = 0;
        for (int x = 0; x < ProfileWidth; ++x) {
            const ByteRange bytes = ColumnBytes(x, length);
            ASSERT_GE(bytes.length, 1u) << x;
            // From 512 bytes on, each column starts where the one before ended. Below that a
            // column may repeat the previous byte: with a length of 1 every column is byte 0, so
            // `next` stays 1 and offset + 1 equals it.
            if (length >= ProfileWidth)
                ASSERT_EQ(bytes.offset, next) << x;
            else
                ASSERT_TRUE(bytes.offset == next || bytes.offset + 1 == next) << x;
            next = bytes.End();
        }
        EXPECT_EQ(next, length);
    }
    // An empty file is the exception to the rule of at least one byte a column.
    EXPECT_EQ(ColumnBytes(0, 0), ByteRange{});
}

TEST(ProfilePlotTest, DrawsEachWindowAtItsPlace)
{
    // Three windows, a third of the columns each; the last one short.
    const EntropyProfile profile = ProfileOf(100, {0, 8, 4}, 50);
    const QImage raster = RenderProfile(profile);
    ASSERT_EQ(raster.size(), QSize(ProfileWidth, ProfileHeight));
    // The file has 250 bytes for 512 columns. Column 204 starts at byte 99.6, still in the first
    // window, and 205 at 100.1, in the second; 409 and 410 lie around byte 200 in the same way.
    const struct {
        int x, bar;
    } columns[] = {{0, 0}, {204, 0}, {205, ProfileHeight}, {409, ProfileHeight}, {410, ProfileHeight / 2}, {511, ProfileHeight / 2}};
    for (const auto& c : columns)
        ExpectColumn(raster, c.x, c.bar, 0);
}

TEST(ProfilePlotTest, AColumnOfManyWindowsShowsTheirLowestAndHighest)
{
    std::vector<double> entropies;
    // Each column covers four windows with entropies 3, 1, 7, 3: the bar reaches up to the lowest,
    // 1, and the band from there to the highest, 7.
    for (int i = 0; i < 4 * ProfileWidth; ++i)
        entropies.push_back(i % 4 == 1 ? 1 : i % 4 == 2 ? 7 : 3);  // one dip and one peak per column
    const QImage raster = RenderProfile(ProfileOf(256, entropies));
    for (const int x : {0, 1, 300, ProfileWidth - 1})
        ExpectColumn(raster, x, EntropyHeight(1), EntropyHeight(7) - EntropyHeight(1));
}

TEST(ProfilePlotTest, AnEmptyProfileShowsTheThresholdsAlone)
{
    const EntropyProfile empty{256, {}};
    const QImage raster = RenderProfile(empty);
    for (const int x : {0, 1, ProfileWidth - 1})
        ExpectColumn(raster, x, 0, 0);
    EXPECT_EQ(ProfileReadout(empty, 10), std::nullopt);
    EXPECT_EQ(SelectionBytes(empty, 0, 100), ByteRange{});
}

TEST(ProfilePlotTest, ReadsAndSelectsWholeWindows)
{
    // 1024 windows of 256 bytes: two a column.
    const EntropyProfile many = ProfileOf(256, std::vector<double>(1024, 5.0));
    // 4 windows, the last one short: about 128 columns each.
    const EntropyProfile few = ProfileOf(1000, {1, 2, 3, 4}, 24);
    // In `many` a column is 512 bytes, so column 10 holds windows 20 and 21. In `few` it is 3024 /
    // 512, about 5.9 bytes: column 169 starts at byte 998 in the first window, 170 at 1004 in the
    // second. Selections grow to whole windows, and columns outside the plot count as the nearest
    // edge.
    const struct {
        const char* name;
        const EntropyProfile& profile;
        int from, to;
        ByteRange selected;
        std::uint64_t underFrom;  // offset of the window the read-out gives at `from`
    } cases[] = {
        {"a click on a column of two windows", many, 10, 10, {20 * 256, 2 * 256}, 20 * 256},
        {"a drag to the right", many, 10, 12, {20 * 256, 6 * 256}, 20 * 256},
        {"a drag to the left", many, 12, 10, {20 * 256, 6 * 256}, 24 * 256},
        {"beyond both edges", many, -50, 900, {0, 1024 * 256}, 0},
        {"a click within a wide window", few, 200, 200, {1000, 1000}, 1000},
        {"across two wide windows", few, 169, 170, {0, 2000}, 0},
        {"the short last window", few, 511, 511, {3000, 24}, 3000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(SelectionBytes(c.profile, c.from, c.to), c.selected);
        // The read-out follows `from` even where the drag runs left: column 12 gives window 24,
        // though the selection starts at window 20.
        const std::optional<ProfileWindow> under = ProfileReadout(c.profile, c.from);
        ASSERT_TRUE(under);
        EXPECT_EQ(under->offset, c.underFrom);
    }
}

TEST(ProfilePlotTest, MarksTheColumnsOfTheSelection)
{
    const EntropyProfile profile = ProfileOf(1000, {1, 2, 3, 4});
    const QImage plain = RenderProfile(profile);
    QImage marked = plain;
    // At 4000 bytes a column is 7.8125 bytes, so bytes 1000 to 1999 are exactly columns 128 to
    // 255. Threshold dots in them are inverted too.
    MarkSelection(marked, profile.Length(), {1000, 1000});
    for (int x = 0; x < ProfileWidth; ++x)
        for (int y = 0; y < ProfileHeight; ++y)
            ASSERT_EQ(marked.pixel(x, y), x >= 128 && x < 256 ? Inverted(plain.pixel(x, y)) : plain.pixel(x, y))
                << "column " << x << ", row " << y;

    QImage unmarked = plain;
    MarkSelection(unmarked, profile.Length(), {1000, 0});
    EXPECT_EQ(unmarked, plain);
}

class ProfileImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // No size is set here, so the comparison with the grabbed picture also needs the widget to
        // take the raster's size by itself.
        plot_.show();
        ASSERT_TRUE(QTest::qWaitForWindowExposed(&plot_));
    }

    ProfileImage plot_;
};

TEST_F(ProfileImageTest, DragSelectsAndShowsTheSelection)
{
    const EntropyProfile profile = ProfileOf(1000, {1, 2, 3, 4});
    plot_.ShowProfile(profile);
    EXPECT_EQ(plot_.Canvas(), RenderProfile(profile));
    QSignalSpy changed(&plot_, &ProfileImage::SelectionChanged);

    // Column 300 is byte 2343, in the third window, and 200 is byte 1562, in the second. Both
    // windows are selected whole, from 1000 for 2000 bytes.
    QTest::mousePress(&plot_, Qt::LeftButton, {}, QPoint(300, 50));
    QTest::mouseMove(&plot_, QPoint(200, 60));
    EXPECT_EQ(plot_.Selection(), (ByteRange{1000, 2000})) << "follows the drag";
    QTest::mouseMove(&plot_, QPoint(-40, 60));  // past the left edge, the mouse captured
    QTest::mouseRelease(&plot_, Qt::LeftButton, {}, QPoint(-40, 60));
    EXPECT_EQ(plot_.Selection(), (ByteRange{0, 3000}));
    // A lower bound, since the number of signals depends on how many moves are delivered.
    EXPECT_GE(changed.size(), 2);

    QImage expected = RenderProfile(profile);
    MarkSelection(expected, profile.Length(), {0, 3000});
    EXPECT_EQ(plot_.Canvas(), expected);
    QCoreApplication::processEvents();
    EXPECT_EQ(plot_.grab().toImage().convertToFormat(QImage::Format_RGB32), expected) << "shown unscaled";

    // Moving without a button reads, never selects.
    QTest::mouseMove(&plot_, QPoint(500, 10));
    EXPECT_EQ(plot_.Selection(), (ByteRange{0, 3000}));

    // Even the same profile, shown again, drops the selection.
    plot_.ShowProfile(profile);
    EXPECT_EQ(plot_.Selection(), std::nullopt) << "a new profile starts unselected";
    plot_.Clear();
    QTest::mouseClick(&plot_, Qt::LeftButton, {}, QPoint(10, 10));
    EXPECT_EQ(plot_.Selection(), std::nullopt) << "nothing to select without a profile";
}

}  // namespace
