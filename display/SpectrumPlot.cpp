/*
 * Turns the colours from PlotPixels into Qt rasters, either as bars over an existing raster or as
 * a whole new one.
 */
#include "SpectrumPlot.h"

#include <algorithm>
#include <vector>

void ClearPlot(QImage& raster)
{
    raster.fill(ToQColor(PlotBackColor));
}

void DrawLevels(QImage& raster, const Levels& levels)
{
    const std::vector<ColorValue> pixels = PlotPixels(levels);
    const QRgb bar = ToQColor(PlotBarColor).rgb();
    // Writes bar pixels alone and keeps the rest, so old bars stay unless the raster is cleared
    // first. A smaller raster crops the plot.
    for (int y = 0; y < std::min(PlotHeight, raster.height()); ++y)
        for (int x = 0; x < std::min(PlotWidth, raster.width()); ++x)
            if (pixels[static_cast<std::size_t>(y) * PlotWidth + static_cast<std::size_t>(x)] == PlotBarColor)
                raster.setPixel(x, y, bar);
}

QImage RenderPlot(const Levels& levels)
{
    const std::vector<ColorValue> pixels = PlotPixels(levels);
    QImage raster(PlotWidth, PlotHeight, QImage::Format_RGB32);
    auto pixel = pixels.begin();
    for (int y = 0; y < PlotHeight; ++y)
        for (int x = 0; x < PlotWidth; ++x)
            raster.setPixel(x, y, ToQColor(*pixel++).rgb());
    return raster;
}

PlotReadoutText PlotReadout(int x, int y, int plotHeight)
{
    // Counts from the bottom: at height 100, y 0 reads 100 and y 99 reads 1.
    return {QString::number(x), QString::number(plotHeight - y)};
}
