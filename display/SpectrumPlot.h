// The 256 x 100 spectrum raster: clearing it, drawing the levels as bars, and
// turning a mouse position over it into a byte value and a level.
#pragma once

#include "Levels.h"

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QString>

#include <cstdint>
#include <optional>

inline constexpr int PlotWidth = 256;   // one column per byte value
inline constexpr int PlotHeight = 100;  // row 0 at the top

// A colour as $00BBGGRR: blue, green and red bytes from high to low.
using ColorValue = std::uint32_t;

inline constexpr ColorValue PlotBackColor = 0xA28A89;
inline constexpr ColorValue PlotBarColor = 0x052068;

inline QColor ToQColor(ColorValue color)
{
    return QColor(color & 0xFF, (color >> 8) & 0xFF, (color >> 16) & 0xFF);
}

// Fills the whole raster with PlotBackColor.
void ClearPlot(QImage& raster);

// Draws a bar of PlotBarColor for each level over what the raster holds: a
// bar of level v covers the v bottom rows of its column. Pixels that would
// fall outside the raster are dropped.
void DrawLevels(QImage& raster, const Levels& levels);

// A new PlotWidth x PlotHeight raster with the bars of `levels`: the plot as
// the window shows it, for the exports.
QImage RenderPlot(const Levels& levels);

// RenderPlot's raster encoded as a PNG file; nothing when Qt cannot encode it.
std::optional<QByteArray> PlotAsPng(const Levels& levels);

// Why PlotAsPng gave nothing, for the error that names the file not written.
inline constexpr char PngEncodingFailed[] = "The image cannot be encoded as PNG";

struct PlotReadoutText {
    QString byteValue;
    QString level;
};

// The byte value and level under the pointer at (x, y) on a plot of
// `plotHeight` rows. Not clamped: while the mouse is captured, positions
// outside the plot read as they come.
PlotReadoutText PlotReadout(int x, int y, int plotHeight);
