/*
 * Compares every pixel PlotPixels draws with a rule worked out here. Each case holds two sparse
 * maps, the levels that go in and the bar heights that must come out, so a level outside the
 * plot's range can be given a height of its own. A separate test pins the channels of the two plot
 * colours.
 */
#include "PlotPixels.h"

#include <gtest/gtest.h>

#include <map>
#include <ostream>
#include <string>

namespace {

struct PixelsCase {
    const char* name;
    std::map<int, int> levels;   // column -> level; others 0
    std::map<int, int> heights;  // column -> bar drawn; others 0
};

void PrintTo(const PixelsCase& c, std::ostream* out) { *out << c.name; }

class PlotPixelsTest : public ::testing::TestWithParam<PixelsCase> {};

// Every pixel: a column with a bar of height h is PlotBarColor on its h bottom
// rows and PlotBackColor above, row by row from the top.
TEST_P(PlotPixelsTest, BarsCoverTheirLevelsBottomRows)
{
    Levels levels{};
    for (const auto& [column, level] : GetParam().levels)
        levels[static_cast<std::size_t>(column)] = level;
    const std::vector<ColorValue> pixels = PlotPixels(levels);
    ASSERT_EQ(pixels.size(), std::size_t{PlotWidth} * PlotHeight);
    for (int x = 0; x < PlotWidth; ++x) {
        // A column with no entry must be background throughout: in the clipped case, column 5 has
        // level -1 and no height, so nothing may be drawn there.
        const auto found = GetParam().heights.find(x);
        const int height = found == GetParam().heights.end() ? 0 : found->second;
        for (int y = 0; y < PlotHeight; ++y)
            ASSERT_EQ(pixels[static_cast<std::size_t>(y * PlotWidth + x)],
                      y >= PlotHeight - height ? PlotBarColor : PlotBackColor)
                << "column " << x << ", row " << y;
    }
}

INSTANTIATE_TEST_SUITE_P(
    Levels, PlotPixelsTest,
    ::testing::Values(PixelsCase{"all_zero", {}, {}},
                      PixelsCase{"ends_and_middle", {{0, 1}, {128, 50}, {255, 100}}, {{0, 1}, {128, 50}, {255, 100}}},
                      PixelsCase{"clipped", {{3, 101}, {4, 1000}, {5, -1}}, {{3, 100}, {4, 100}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlotColorsTest, ColorValuesAreBlueGreenRedFromHighToLow)
{
    // The three channels differ within each colour, so a mix-up of the byte order cannot pass.
    EXPECT_EQ(RedOf(PlotBackColor), 137);
    EXPECT_EQ(GreenOf(PlotBackColor), 138);
    EXPECT_EQ(BlueOf(PlotBackColor), 162);
    EXPECT_EQ(RedOf(PlotBarColor), 104);
    EXPECT_EQ(GreenOf(PlotBarColor), 32);
    EXPECT_EQ(BlueOf(PlotBarColor), 5);
}

}  // namespace
