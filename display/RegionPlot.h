// The regions band: a strip under the entropy profile, each region of the
// file in the colour of its verdict; and which region a column shows, to name
// it under the pointer and select it.
#pragma once

#include "ProfilePlot.h"
#include "Regions.h"

#include <QImage>

#include <optional>
#include <span>

inline constexpr int RegionBandHeight = 14;

// The colour of a region judged `verdict`: padding grey, text green, the
// kinds of high entropy warm, other binary data blue.
ColorValue VerdictColor(Verdict verdict);

// The verdicts a band can show, in the order its legend names them.
inline constexpr Verdict BandVerdicts[] = {Verdict::Text, Verdict::Binary, Verdict::Compressed,
                                           Verdict::RandomOrEncrypted, Verdict::OneValue};

// The region, by index, whose bytes column `x` (clamped to the band) starts
// in, on a band of `length` bytes; nothing without regions.
std::optional<std::size_t> RegionAtColumn(std::span<const Region> regions, std::uint64_t length, int x);

// A new ProfileWidth x RegionBandHeight raster of `regions`, on the plot of
// `length` bytes: each column in the colour of its region; a column where a
// region starts, but the first, in PlotBackColor, so that two neighbours
// with the same verdict still show apart.
QImage RenderRegions(std::span<const Region> regions, std::uint64_t length);
