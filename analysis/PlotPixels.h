// The 256 x 100 spectrum's pixels, made from the levels without Qt: what the
// window shows and what every PNG of the plot holds.
#pragma once

#include "Levels.h"

#include <cstdint>
#include <vector>

inline constexpr int PlotWidth = 256;   // one column per byte value
inline constexpr int PlotHeight = 100;  // row 0 at the top

// A colour as $00BBGGRR: blue, green and red bytes from high to low.
using ColorValue = std::uint32_t;

inline constexpr ColorValue PlotBackColor = 0xA28A89;
inline constexpr ColorValue PlotBarColor = 0x052068;

inline constexpr std::uint8_t RedOf(ColorValue color) { return color & 0xFF; }
inline constexpr std::uint8_t GreenOf(ColorValue color) { return (color >> 8) & 0xFF; }
inline constexpr std::uint8_t BlueOf(ColorValue color) { return (color >> 16) & 0xFF; }

// PlotWidth x PlotHeight colours, row by row from the top: PlotBackColor, and
// a bar of PlotBarColor for each level, covering the v bottom rows of its
// column. A level above PlotHeight fills its column; one below 1 draws nothing.
std::vector<ColorValue> PlotPixels(const Levels& levels);
