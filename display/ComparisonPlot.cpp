#include "ComparisonPlot.h"

#include "SpectrumPlot.h"

#include <QPainter>

#include <algorithm>
#include <array>
#include <cmath>

namespace {

// Drawn in a tone between the bars and the background, so that a value with
// no difference still shows the line.
constexpr ColorValue DifferenceLineColor = 0x5A5556;

// Each value's share in `counts`, 0 throughout without bytes.
std::array<long double, 256> SharesOf(const ByteCounts& counts)
{
    std::array<long double, 256> shares{};
    const std::uint64_t total = TotalOf(counts);
    for (std::size_t v = 0; total > 0 && v < shares.size(); ++v)
        shares[v] = static_cast<long double>(counts[v]) / total;
    return shares;
}

}  // namespace

QImage RenderDifference(const ByteCounts& first, const ByteCounts& second)
{
    const std::array<long double, 256> a = SharesOf(first), b = SharesOf(second);
    long double largest = 0;
    for (std::size_t v = 0; v < a.size(); ++v)
        largest = std::max(largest, std::fabs(b[v] - a[v]));
    QImage raster(PlotWidth, PlotHeight, QImage::Format_RGB32);
    ClearPlot(raster);
    const QRgb bar = ToQColor(PlotBarColor).rgb();
    const QRgb line = ToQColor(DifferenceLineColor).rgb();
    for (int x = 0; x < PlotWidth; ++x) {
        const long double difference = b[static_cast<std::size_t>(x)] - a[static_cast<std::size_t>(x)];
        const int height =
            largest > 0 ? static_cast<int>(std::lround(std::fabs(difference) / largest * DifferenceMiddle)) : 0;
        raster.setPixel(x, DifferenceMiddle, line);
        // Up: the rows above the line; down: the line's own row and those below.
        for (int row = 1; difference > 0 && row <= height; ++row)
            raster.setPixel(x, DifferenceMiddle - row, bar);
        for (int row = 0; difference < 0 && row < height; ++row)
            raster.setPixel(x, DifferenceMiddle + row, bar);
    }
    return raster;
}

QImage RenderComparison(const Levels& first, const Levels& second, const ByteCounts& firstCounts,
                        const ByteCounts& secondCounts)
{
    QImage picture(PlotWidth, 3 * PlotHeight + 2 * ComparisonGap, QImage::Format_RGB32);
    ClearPlot(picture);
    QPainter painter(&picture);
    const QImage strips[] = {RenderPlot(first), RenderPlot(second), RenderDifference(firstCounts, secondCounts)};
    for (int i = 0; i < 3; ++i)
        painter.drawImage(0, i * (PlotHeight + ComparisonGap), strips[i]);
    return picture;
}
