#include "SpectrumPlot.h"

#include <QBuffer>

void ClearPlot(QImage& raster)
{
    raster.fill(ToQColor(PlotBackColor));
}

void DrawLevels(QImage& raster, const Levels& levels)
{
    const QRgb bar = ToQColor(PlotBarColor).rgb();
    for (int x = 0; x < PlotWidth; ++x)
        for (int k = 1; k <= levels[static_cast<std::size_t>(x)]; ++k)
            if (raster.valid(x, PlotHeight - k))
                raster.setPixel(x, PlotHeight - k, bar);
}

QImage RenderPlot(const Levels& levels)
{
    QImage raster(PlotWidth, PlotHeight, QImage::Format_RGB32);
    ClearPlot(raster);
    DrawLevels(raster, levels);
    return raster;
}

std::optional<QByteArray> PlotAsPng(const Levels& levels)
{
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !RenderPlot(levels).save(&buffer, "PNG"))
        return std::nullopt;
    return png;
}

PlotReadoutText PlotReadout(int x, int y, int plotHeight)
{
    return {QString::number(x), QString::number(plotHeight - y)};
}
