/*
 * Checks the byte spectrum's drawing and its read-out. Rasters are cleared, given bars by
 * DrawLevels and compared pixel by pixel with a map of column heights. The PNG export is decoded
 * and held against RenderPlot, and the read-out text is checked for points in and around the plot.
 */
#include "PlotPng.h"
#include "SpectrumPlot.h"

#include <gtest/gtest.h>

#include <map>
#include <optional>
#include <ostream>

namespace {

const QRgb Back = qRgb(137, 138, 162);
const QRgb Bar = qRgb(104, 32, 5);

QImage ClearedRaster()
{
    // A new QImage has undefined pixels, and DrawLevels paints no background, so clearing has to
    // come first.
    QImage raster(PlotWidth, PlotHeight, QImage::Format_RGB32);
    ClearPlot(raster);
    return raster;
}

// Checks every pixel: a column with level v is Bar on its v bottom rows and Back above.
void ExpectBars(const QImage& raster, const std::map<int, int>& heights)
{
    for (int x = 0; x < PlotWidth; ++x) {
        // A column missing from the map must be empty. Level 1 is the bottom row alone, and level
        // 100 fills the column.
        const auto found = heights.find(x);
        const int height = found == heights.end() ? 0 : found->second;
        for (int y = 0; y < PlotHeight; ++y)
            ASSERT_EQ(raster.pixel(x, y), y >= PlotHeight - height ? Bar : Back)
                << "column " << x << ", row " << y;
    }
}

TEST(SpectrumPlotTest, ColorValuesAreBlueGreenRedFromHighToLow)
{
    // QColor takes red first, so swapped channels would give 162, 138, 137 here.
    EXPECT_EQ(ToQColor(PlotBackColor), QColor(137, 138, 162));
    EXPECT_EQ(ToQColor(PlotBarColor), QColor(104, 32, 5));
}

TEST(SpectrumPlotTest, ClearPaintsEveryPixelInTheBackgroundColor)
{
    QImage raster(PlotWidth, PlotHeight, QImage::Format_RGB32);
    // White is neither plot colour, so a pixel that ClearPlot missed would show.
    raster.fill(Qt::white);
    ClearPlot(raster);
    ExpectBars(raster, {});
}

struct BarCase {
    const char* name;
    std::map<int, int> levels;  // column -> level; others 0
};

// GoogleTest finds this by argument-dependent lookup and prints the case's name in place of its
// raw bytes, so it must stay in the namespace of BarCase.
void PrintTo(const BarCase& c, std::ostream* out) { *out << c.name; }

class DrawLevelsTest : public ::testing::TestWithParam<BarCase> {};

TEST_P(DrawLevelsTest, BarsHaveExactlyTheirLevelsHeight)
{
    Levels levels{};
    for (const auto& [column, level] : GetParam().levels)
        levels[static_cast<std::size_t>(column)] = level;
    QImage raster = ClearedRaster();
    DrawLevels(raster, levels);
    ExpectBars(raster, GetParam().levels);
}

// The names become part of the test names, so they must be unique and hold only letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(
    Levels, DrawLevelsTest,
    ::testing::Values(BarCase{"all_zero", {}}, BarCase{"level_1", {{0, 1}}},
                      BarCase{"level_2", {{17, 2}}}, BarCase{"level_50", {{128, 50}}},
                      BarCase{"level_99", {{254, 99}}}, BarCase{"level_100", {{255, 100}}},
                      BarCase{"mix", {{0, 100}, {1, 1}, {65, 37}, {66, 0}, {200, 99}, {255, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(SpectrumPlotTest, DrawingAgainWithoutClearingKeepsTheOldBars)
{
    QImage raster = ClearedRaster();
    Levels first{}, second{};
    first[10] = 80;
    second[10] = 20;
    second[11] = 30;
    DrawLevels(raster, first);
    DrawLevels(raster, second);
    // Column 10 stays at 80: the second, lower bar paints only its own 20 rows and erases nothing
    // above them.
    ExpectBars(raster, {{10, 80}, {11, 30}});
}

TEST(SpectrumPlotTest, PixelsOutsideASmallerRasterAreDropped)
{
    QImage raster(100, 40, QImage::Format_RGB32);
    ClearPlot(raster);
    Levels levels;
    // Full bars in all 256 columns, of which the raster has room for only 100, and for 40 of the
    // 100 rows.
    levels.fill(100);
    DrawLevels(raster, levels);  // must not write beyond the 100 x 40 pixels
    EXPECT_EQ(raster.pixel(99, 0), Bar);
    EXPECT_EQ(raster.pixel(99, 39), Bar);
}

// libpng writes it, Qt reads it back: the same pixels as the window's raster.
TEST(SpectrumPlotTest, PngHoldsTheRenderedPlotPixelForPixel)
{
    Levels levels{};
    levels[0] = 100;
    levels[65] = 37;
    levels[255] = 1;
    const std::optional<std::string> png = PlotAsPng(levels);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
    // The decoder picks its own pixel format, and images in different formats never compare equal.
    EXPECT_EQ(QImage::fromData(QByteArray::fromStdString(*png), "PNG").convertToFormat(QImage::Format_RGB32),
              RenderPlot(levels));
}

struct ReadoutCase {
    int x, y;
    const char* byteValue;
    const char* level;
};

// The byte value is x itself and the level is the height minus y, whatever bar is drawn there: 100
// - 99 gives 1, 100 - 105 gives -5, and 100 + 20 gives 120.
TEST(SpectrumPlotTest, ReadoutGivesByteValueAndLevelUnclamped)
{
    const ReadoutCase cases[] = {
        {0, 0, "0", "100"},     // top-left pixel
        {255, 99, "255", "1"},  // bottom-right pixel
        {-3, 105, "-3", "-5"},  // captured mouse, left of and below the plot
        {300, -20, "300", "120"},
    };
    for (const ReadoutCase& c : cases) {
        const PlotReadoutText text = PlotReadout(c.x, c.y, PlotHeight);
        EXPECT_EQ(text.byteValue, c.byteValue) << c.x << "," << c.y;
        EXPECT_EQ(text.level, c.level) << c.x << "," << c.y;
    }
}

}  // namespace
