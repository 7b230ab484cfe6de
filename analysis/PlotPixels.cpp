/*
 * Paints the background first, then each column's bar over it.
 */
#include "PlotPixels.h"

#include <algorithm>

std::vector<ColorValue> PlotPixels(const Levels& levels)
{
    std::vector<ColorValue> pixels(std::size_t{PlotWidth} * PlotHeight, PlotBackColor);
    for (int x = 0; x < PlotWidth; ++x) {
        // Level 30 fills rows 70 to 99; clamping keeps the row index within the image.
        const int height = std::clamp(levels[static_cast<std::size_t>(x)], 0, PlotHeight);
        for (int y = PlotHeight - height; y < PlotHeight; ++y)
            pixels[static_cast<std::size_t>(y) * PlotWidth + static_cast<std::size_t>(x)] = PlotBarColor;
    }
    return pixels;
}
