/*
 * Checks that PlotAsPng loses nothing: libpng reads its output back, the RGB bytes must equal the
 * pixels PlotPixels gives for the same levels, and a second call must give the same bytes.
 */
#include "PlotPixels.h"
#include "PlotPng.h"

#include <gtest/gtest.h>
#include <png.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace {

// The PNG read back with libpng as 8-bit RGB, or nothing when it does not read.
std::optional<std::vector<std::uint8_t>> DecodeRgb(const std::string& png, png_uint_32& width, png_uint_32& height)
{
    // libpng's simplified API needs the structure zeroed and its version set before the first
    // call.
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_memory(&image, png.data(), png.size()))
        return std::nullopt;
    width = image.width;
    height = image.height;
    // Set between the two calls: the first fills in the file's own format, and PNG_IMAGE_SIZE
    // below depends on this one, at three bytes a pixel.
    image.format = PNG_FORMAT_RGB;
    std::vector<std::uint8_t> rgb(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr))
        return std::nullopt;
    return rgb;
}

TEST(PlotPngTest, DecodesToThePlotsPixels)
{
    Levels levels{};
    levels[0] = 100;
    levels[65] = 37;
    levels[255] = 1;
    const std::optional<std::string> png = PlotAsPng(levels);
    ASSERT_TRUE(png);
    EXPECT_TRUE(png->starts_with("\x89PNG\r\n\x1a\n"));
    png_uint_32 width = 0, height = 0;
    const std::optional<std::vector<std::uint8_t>> rgb = DecodeRgb(*png, width, height);
    ASSERT_TRUE(rgb);
    ASSERT_EQ(width, png_uint_32{PlotWidth});
    ASSERT_EQ(height, png_uint_32{PlotHeight});
    std::vector<std::uint8_t> expected;
    for (const ColorValue color : PlotPixels(levels))
        expected.insert(expected.end(), {RedOf(color), GreenOf(color), BlueOf(color)});
    EXPECT_EQ(*rgb, expected);
    EXPECT_EQ(PlotAsPng(levels), png) << "the same levels give the same file";
}

}  // namespace
