// The plot as a PNG file, encoded with libpng: the one encoder of the
// command line's --png and the window's "Save plot as PNG".
#pragma once

#include "Levels.h"

#include <optional>
#include <string>

// PlotPixels(levels) as an 8-bit RGB PNG file; nothing when libpng cannot
// encode it.
std::optional<std::string> PlotAsPng(const Levels& levels);

// Why PlotAsPng gave nothing, for the error that names the file not written.
inline constexpr char PngEncodingFailed[] = "The image cannot be encoded as PNG";
