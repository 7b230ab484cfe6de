/*
 * Checks the strip that shows how two byte tallies differ, and the picture that stacks it under
 * the plots of both. Short strings become tallies, RenderDifference draws them, and each column is
 * compared pixel by pixel with a signed bar height. The stacked picture is then cut up again and
 * compared with strips rendered one by one.
 */
#include "ComparisonPlot.h"
#include "SpectrumPlot.h"

#include <gtest/gtest.h>

#include <map>

namespace {

const QRgb Back = qRgb(137, 138, 162);
const QRgb Bar = qRgb(104, 32, 5);

ByteCounts CountsOf(const std::string& bytes)
{
    ByteCounts counts{};
    // Read as unsigned char, since a byte from 0x80 up could be a negative index through a signed
    // char.
    for (const unsigned char b : bytes)
        ++counts[b];
    return counts;
}

// The colour each row of column `x` must have for a bar of `rows` up
// (positive) or down (negative) from the middle row; 0: the line alone.
void ExpectColumn(const QImage& strip, int x, int rows)
{
    // A rising bar ends just above the middle row and leaves the line visible, while a falling one
    // starts on the middle row and covers it. The line's own colour is left open: it only has to
    // differ from the background.
    for (int y = 0; y < PlotHeight; ++y) {
        const bool up = rows > 0 && y < DifferenceMiddle && y >= DifferenceMiddle - rows;
        const bool down = rows < 0 && y >= DifferenceMiddle && y < DifferenceMiddle - rows;
        if (up || down)
            ASSERT_EQ(strip.pixel(x, y), Bar) << "column " << x << ", row " << y;
        else if (y == DifferenceMiddle)
            ASSERT_NE(strip.pixel(x, y), Back) << "the line, column " << x;
        else
            ASSERT_EQ(strip.pixel(x, y), Back) << "column " << x << ", row " << y;
    }
}

// Shares of 'a', 'b', 'c', 'd': 1/2, 1/4, 1/4, 0 against 1/4, 1/4, 0, 1/2.
TEST(ComparisonPlotTest, BarsRiseWhereTheSecondHasTheLargerShareAndFallWhereTheFirstHas)
{
    const QImage strip = RenderDifference(CountsOf("aabc"), CountsOf("abdd"));
    ASSERT_EQ(strip.size(), QSize(PlotWidth, PlotHeight));
    // 'd' gains 1/2, the largest change, and fills the upper half; 'a' and 'c' each lose 1/4 and
    // fall half as far. 'b' keeps its 1/4 and so has no entry.
    const std::map<int, int> rows = {{'a', -DifferenceMiddle / 2}, {'c', -DifferenceMiddle / 2}, {'d', DifferenceMiddle}};
    for (int x = 0; x < PlotWidth; ++x) {
        const auto found = rows.find(x);
        ExpectColumn(strip, x, found == rows.end() ? 0 : found->second);
    }
}

TEST(ComparisonPlotTest, EqualSharesAndEmptyTalliesDrawTheLineAlone)
{
    // One of two and two of four are both 1/2, so shares count here, not tallies. Two empty
    // tallies have a total of zero and must still draw.
    for (const auto& [first, second] : {std::pair{CountsOf("ab"), CountsOf("aabb")}, std::pair{ByteCounts{}, ByteCounts{}}})
        for (int x = 0; x < PlotWidth; ++x)
            ExpectColumn(RenderDifference(first, second), x, 0);
}

TEST(ComparisonPlotTest, TheExportedPictureIsTheThreeStripsApart)
{
    const ByteCounts first = CountsOf("aabc"), second = CountsOf("abdd");
    Levels a, b;
    ComputeLevels(first, ScaleMode::Logarithmic, a);
    ComputeLevels(second, ScaleMode::Logarithmic, b);
    const QImage picture = RenderComparison(a, b, first, second);
    ASSERT_EQ(picture.size(), QSize(PlotWidth, 3 * PlotHeight + 2 * ComparisonGap));
    const QImage strips[] = {RenderPlot(a), RenderPlot(b), RenderDifference(first, second)};
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(picture.copy(0, i * (PlotHeight + ComparisonGap), PlotWidth, PlotHeight), strips[i]) << i;
    // Gap 1 starts at PlotHeight, gap 2 at 2 * PlotHeight + ComparisonGap.
    for (int gap = 1; gap <= 2; ++gap)
        for (int row = 0; row < ComparisonGap; ++row)
            EXPECT_EQ(picture.pixel(7, gap * PlotHeight + (gap - 1) * ComparisonGap + row), Back);
}

}  // namespace
