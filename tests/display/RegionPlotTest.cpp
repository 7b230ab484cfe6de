#include "RegionBand.h"
#include "RegionPlot.h"

#include <QSignalSpy>
#include <QTest>

#include "CorePrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

Region RegionOf(std::uint64_t offset, std::uint64_t length, Verdict verdict)
{
    Region region;
    region.range = {offset, length};
    region.statistics.verdict = verdict;
    return region;
}

// A file of 5 120 bytes from offset 1 024: ten bytes a column. A region of
// five bytes, less than a column, is still found under the column it starts in.
const std::vector<Region> Three{RegionOf(1024, 1000, Verdict::Text), RegionOf(2024, 5, Verdict::OneValue),
                                RegionOf(2029, 4115, Verdict::Text)};

TEST(RegionPlotTest, EachColumnShowsTheRegionItStartsInAndABorderWhereOneStarts)
{
    const QImage band = RenderRegions(Three, 5120);
    ASSERT_EQ(band.size(), QSize(ProfileWidth, RegionBandHeight));
    const QRgb text = ToQColor(VerdictColor(Verdict::Text)).rgb();
    const QRgb back = ToQColor(PlotBackColor).rgb();
    for (const auto& [x, color] : std::vector<std::pair<int, QRgb>>{
             {0, text}, {99, text}, {100, back}, {101, back}, {102, text}, {ProfileWidth - 1, text}})
        for (int y : {0, RegionBandHeight - 1})
            EXPECT_EQ(band.pixel(x, y), color) << x << ", " << y;

    // Column 100 holds bytes 1 000 to 1 009 of the file: its start is the
    // second region's, which begins at 1 000 and ends inside the column.
    for (const auto& [x, region] : std::vector<std::pair<int, std::size_t>>{
             {-5, 0}, {0, 0}, {99, 0}, {100, 1}, {101, 2}, {ProfileWidth - 1, 2}, {ProfileWidth + 9, 2}})
        EXPECT_EQ(RegionAtColumn(Three, 5120, x), std::optional<std::size_t>(region)) << x;
    EXPECT_EQ(RegionAtColumn({}, 0, 3), std::nullopt);
    EXPECT_EQ(RenderRegions({}, 0).pixel(10, 5), back);
}

TEST(RegionPlotTest, TheBandNamesTheRegionUnderThePointerAndReportsAClick)
{
    RegionBand band;
    band.ShowRegions(Three);
    band.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&band));
    QSignalSpy pointed(&band, &RegionBand::RegionPointed);
    QSignalSpy clicked(&band, &RegionBand::RegionClicked);
    QTest::mouseMove(&band, QPoint(300, 5));
    ASSERT_EQ(pointed.count(), 1);
    EXPECT_EQ(pointed[0][0].value<std::size_t>(), 2u);
    QTest::mouseClick(&band, Qt::LeftButton, {}, QPoint(50, 5));
    ASSERT_EQ(clicked.count(), 1);
    EXPECT_EQ(clicked[0][0].value<std::size_t>(), 0u);
    QTest::mouseClick(&band, Qt::RightButton, {}, QPoint(50, 5));
    EXPECT_EQ(clicked.count(), 1) << "only the left button selects";
}

}  // namespace
