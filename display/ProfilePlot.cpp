/*
 * Maps columns to bytes, bytes to windows and entropies to rows, and draws from these. Drawing,
 * read-out, selection and marking all go through ColumnBytes, so that they agree on what a column
 * shows. Heights count from the bottom, while the raster's y grows downwards.
 */
#include "ProfilePlot.h"

#include "Statistics.h"

#include <algorithm>
#include <cmath>

int EntropyHeight(double entropy)
{
    return static_cast<int>(std::lround(std::clamp(entropy, 0.0, 8.0) / 8 * ProfileHeight));
}

ByteRange ColumnBytes(int x, std::uint64_t length)
{
    // x * length / ProfileWidth without overflowing 64 bits.
    const auto start = [length](std::uint64_t column) {
        // Taking quotient and remainder apart loses nothing: for length 1000, column 3 starts at 1
        // * 3 + 488 * 3 / 512 = 5, as 3000 / 512 does.
        return length / ProfileWidth * column + length % ProfileWidth * column / ProfileWidth;
    };
    const std::uint64_t first = start(static_cast<std::uint64_t>(x));
    const std::uint64_t next = start(static_cast<std::uint64_t>(x) + 1);
    // With 100 bytes, columns 0 and 1 both start at byte 0; the comparison gives column 0 its one
    // byte. Without bytes it is 0.
    return {first, std::max(next - first, std::uint64_t{first < length})};
}

namespace {

// The windows that column `x` shows: first and last index.
std::pair<std::size_t, std::size_t> ColumnWindows(const EntropyProfile& profile, int x)
{
    // Needs a profile with windows, which the callers check: without bytes, End() - 1 would wrap
    // around.
    const ByteRange bytes = ColumnBytes(x, profile.Length());
    return {profile.WindowAt(bytes.offset), profile.WindowAt(bytes.End() - 1)};
}

}  // namespace

QImage RenderProfile(const EntropyProfile& profile)
{
    QImage raster(ProfileWidth, ProfileHeight, QImage::Format_RGB32);
    raster.fill(ToQColor(PlotBackColor));
    const QRgb bar = ToQColor(PlotBarColor).rgb();
    const QRgb band = ToQColor(ProfileBandColor).rgb();
    if (!profile.windows.empty()) {
        for (int x = 0; x < ProfileWidth; ++x) {
            const auto [first, last] = ColumnWindows(profile, x);
            const auto [lowest, highest] =
                std::minmax_element(profile.windows.begin() + static_cast<std::ptrdiff_t>(first),
                                    profile.windows.begin() + static_cast<std::ptrdiff_t>(last) + 1,
                                    [](const ProfileWindow& a, const ProfileWindow& b) { return a.entropy < b.entropy; });
            // Entropies 6.0 and 7.5 give heights 96 and 120: 96 rows of bar, then 24 of band.
            const int low = EntropyHeight(lowest->entropy), high = EntropyHeight(highest->entropy);
            for (int k = 1; k <= high; ++k)
                raster.setPixel(x, ProfileHeight - k, k <= low ? bar : band);
        }
    }
    const QRgb line = ToQColor(ThresholdColor).rgb();
    // Drawn last, to stay visible over the bars; 7.5 falls on row 128 - 120 = 8.
    for (const double threshold : {CompressedEntropyAbove, RandomEntropyAbove})
        for (int x = 0; x < ProfileWidth; x += 2)
            raster.setPixel(x, ProfileHeight - EntropyHeight(threshold), line);
    return raster;
}

std::optional<ProfileWindow> ProfileReadout(const EntropyProfile& profile, int x)
{
    if (profile.windows.empty())
        return std::nullopt;
    return profile.windows[ColumnWindows(profile, std::clamp(x, 0, ProfileWidth - 1)).first];
}

ByteRange SelectionBytes(const EntropyProfile& profile, int from, int to)
{
    if (profile.windows.empty())
        return {};
    from = std::clamp(from, 0, ProfileWidth - 1);
    to = std::clamp(to, 0, ProfileWidth - 1);
    const int left = std::min(from, to), right = std::max(from, to);
    const ProfileWindow& first = profile.windows[ColumnWindows(profile, left).first];
    const ProfileWindow& last = profile.windows[ColumnWindows(profile, right).second];
    return {first.offset, last.offset + last.length - first.offset};
}

void MarkSelection(QImage& raster, std::uint64_t length, const ByteRange& range)
{
    if (range.length == 0)
        return;
    for (int x = 0; x < std::min(raster.width(), ProfileWidth); ++x) {
        const ByteRange bytes = ColumnBytes(x, length);
        // Ranges exclude their end: a selection ending at byte 100 leaves a column starting there
        // unmarked.
        if (bytes.length == 0 || bytes.offset >= range.End() || range.offset >= bytes.End())
            continue;
        for (int y = 0; y < raster.height(); ++y) {
            const QRgb pixel = raster.pixel(x, y);
            raster.setPixel(x, y, qRgb(255 - qRed(pixel), 255 - qGreen(pixel), 255 - qBlue(pixel)));
        }
    }
}
