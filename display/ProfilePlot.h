// The entropy profile raster: the entropy along a file, from 0 to 8 bits per
// byte, with the verdict's entropy thresholds marked; and what each of its
// columns stands for, to read it under the pointer and select from it.
#pragma once

#include "EntropyProfile.h"
#include "SpectrumPlot.h"

#include <QImage>

#include <optional>

inline constexpr int ProfileWidth = 512;   // columns across the whole file
inline constexpr int ProfileHeight = 128;  // 16 rows a bit: 7.5 and 7.9 fall on rows of their own

// Between the lowest and the highest entropy of the windows in one column.
inline constexpr ColorValue ProfileBandColor = 0x5078BE;
// The dotted lines at the thresholds.
inline constexpr ColorValue ThresholdColor = 0xFFFFFF;

// The rows, from the bottom, of a bar of `entropy` bits per byte.
int EntropyHeight(double entropy);

// The bytes that column `x` stands for on the plot of `length` bytes: from
// where it starts to where the next one starts, and at least one byte while
// there are bytes, since a short file spreads each byte over several columns.
ByteRange ColumnBytes(int x, std::uint64_t length);

// A new ProfileWidth x ProfileHeight raster of `profile`: each column a bar up
// to the lowest entropy of the windows it shows and a band in
// ProfileBandColor up to the highest, so that neither a dip nor a peak is
// lost where windows outnumber columns; dotted lines at
// CompressedEntropyAbove and RandomEntropyAbove.
QImage RenderProfile(const EntropyProfile& profile);

// The window under column `x` (clamped to the plot); nothing for a profile
// without windows.
std::optional<ProfileWindow> ProfileReadout(const EntropyProfile& profile, int x);

// The bytes a drag from column `from` to column `to` (either way round,
// clamped to the plot) selects, widened to whole windows, so that the
// selection holds exactly the windows the user sees.
ByteRange SelectionBytes(const EntropyProfile& profile, int from, int to);

// Inverts every column of `raster` that shows bytes of `range`, on the plot
// of `length` bytes: the selection, visible on any colour.
void MarkSelection(QImage& raster, std::uint64_t length, const ByteRange& range);
