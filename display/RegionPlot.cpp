/*
 * Colours each column of the band by the verdict of the region that its first byte lies in.
 * RenderRegions finds regions through RegionAtColumn, as the pointer does, so that what is named
 * is what is drawn. Regions must be sorted by offset for its binary search.
 */
#include "RegionPlot.h"

#include <algorithm>

ColorValue VerdictColor(Verdict verdict)
{
    // 0xBBGGRR, as every colour of the plots.
    switch (verdict) {
    case Verdict::Empty:
    case Verdict::OneValue: return 0xA0A0A0;
    case Verdict::Text: return 0x4DA33F;
    case Verdict::Binary: return 0xD07F4A;
    case Verdict::Compressed: return 0x2C90E8;
    case Verdict::RandomOrEncrypted: return 0x3C32C8;
    }
    return PlotBackColor;
}

std::optional<std::size_t> RegionAtColumn(std::span<const Region> regions, std::uint64_t length, int x)
{
    if (regions.empty())
        return std::nullopt;
    const std::uint64_t offset =
        regions.front().range.offset + ColumnBytes(std::clamp(x, 0, ProfileWidth - 1), length).offset;
    // Finds the first region starting after the byte; the one before it holds the byte. With
    // starts 0, 100 and 300, byte 100 finds index 2 and yields 1.
    const auto after = std::upper_bound(regions.begin(), regions.end(), offset,
                                        [](std::uint64_t at, const Region& r) { return at < r.range.offset; });
    return static_cast<std::size_t>(std::max<std::ptrdiff_t>(after - regions.begin() - 1, 0));
}

QImage RenderRegions(std::span<const Region> regions, std::uint64_t length)
{
    QImage raster(ProfileWidth, RegionBandHeight, QImage::Format_RGB32);
    raster.fill(ToQColor(PlotBackColor));
    std::optional<std::size_t> before;
    for (int x = 0; x < ProfileWidth && !regions.empty(); ++x) {
        const std::size_t region = *RegionAtColumn(regions, length, x);
        // Compares indexes, not verdicts, so that equal neighbours count as a change.
        const bool starts = before && region != *before;
        before = region;
        const QRgb color = ToQColor(starts ? PlotBackColor : VerdictColor(regions[region].statistics.verdict)).rgb();
        for (int y = 0; y < RegionBandHeight; ++y)
            raster.setPixel(x, y, color);
    }
    return raster;
}
