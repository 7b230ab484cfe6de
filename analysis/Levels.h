// Turning byte counts into the 256 bar heights of the plot and the mean-level figure.
#pragma once

#include "ByteCounts.h"

#include <array>
#include <cstdint>
#include <string>

// The plot level of each byte value, 0..100 after ComputeLevels.
using Levels = std::array<std::int32_t, 256>;

enum class ScaleMode { Linear, Logarithmic };

// Scales `counts` so that the most frequent value gets level 100. The
// logarithmic scale works on log10(count + 1). Every rounding goes to the
// nearest integer, halves to even.
void ComputeLevels(const ByteCounts& counts, ScaleMode mode, Levels& levels);

// The mean of the 256 levels, rounded: the area under the bars as a whole
// percentage of the full plot.
int MeanLevel(const Levels& levels);

// MeanLevel as text with a percent sign: "37%".
std::string MeanLevelText(const Levels& levels);
