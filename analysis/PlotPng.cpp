#include "PlotPng.h"

#include "PlotPixels.h"

#include <png.h>

#include <cstdint>
#include <vector>

namespace {

void Append(png_structp png, png_bytep data, std::size_t length)
{
    bool failed = false;
    try {
        static_cast<std::string*>(png_get_io_ptr(png))->append(reinterpret_cast<const char*>(data), length);
    } catch (...) {
        failed = true;
    }
    if (failed)  // outside the handler, which a jump must not leave
        png_error(png, "out of memory");
}

void Flush(png_structp) {}

// The reason goes nowhere: the caller names the file not written instead.
[[noreturn]] void Fail(png_structp png, png_const_charp)
{
    png_longjmp(png, 1);
}

void Ignore(png_structp, png_const_charp) {}

// `rgb`, PlotHeight rows of PlotWidth pixels of three bytes, as an 8-bit RGB
// PNG file appended to `out`; false on any error. libpng leaves this frame by
// a jump on an error, so nothing in it has a destructor. Its simplified
// interface would tag the file with sRGB or a gamma, which readers that
// manage colour apply: the pixels go untagged, as the window has them.
bool Encode(const std::uint8_t* rgb, std::string* out)
{
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, Fail, Ignore);
    if (!png)
        return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_write_struct(&png, nullptr);
        return false;
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return false;
    }
    png_set_write_fn(png, out, Append, Flush);
    png_set_IHDR(png, info, PlotWidth, PlotHeight, 8, PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int y = 0; y < PlotHeight; ++y)
        png_write_row(png, rgb + std::size_t{3} * PlotWidth * static_cast<std::size_t>(y));
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return true;
}

}  // namespace

std::optional<std::string> PlotAsPng(const Levels& levels)
{
    std::vector<std::uint8_t> rgb;
    rgb.reserve(std::size_t{3} * PlotWidth * PlotHeight);
    for (const ColorValue color : PlotPixels(levels))
        rgb.insert(rgb.end(), {RedOf(color), GreenOf(color), BlueOf(color)});
    std::string png;
    if (!Encode(rgb.data(), &png))
        return std::nullopt;
    return png;
}
