// The 256 x 100 spectrum raster: clearing it, drawing the levels as bars, and
// turning a mouse position over it into a byte value and a level.
#pragma once

#include "Levels.h"
#include "PlotPixels.h"

#include <QColor>
#include <QImage>
#include <QString>

inline QColor ToQColor(ColorValue color)
{
    return QColor(RedOf(color), GreenOf(color), BlueOf(color));
}

// Fills the whole raster with PlotBackColor.
void ClearPlot(QImage& raster);

// Draws the bars of PlotPixels(levels) over what the raster holds: a bar of
// level v covers the v bottom rows of its column. Pixels that would fall
// outside the raster are dropped.
void DrawLevels(QImage& raster, const Levels& levels);

// PlotPixels(levels) as a new PlotWidth x PlotHeight raster: the plot as the
// window shows it.
QImage RenderPlot(const Levels& levels);

struct PlotReadoutText {
    QString byteValue;
    QString level;
};

// The byte value and level under the pointer at (x, y) on a plot of
// `plotHeight` rows. Not clamped: while the mouse is captured, positions
// outside the plot read as they come.
PlotReadoutText PlotReadout(int x, int y, int plotHeight);
