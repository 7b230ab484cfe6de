// The rasters of a comparison of two tallies: the strip of their difference
// per byte value, and the three strips as one picture for export.
#pragma once

#include "ByteCounts.h"
#include "Levels.h"
#include "PlotPixels.h"

#include <QImage>

// The middle row of the difference strip, its line of no difference.
inline constexpr int DifferenceMiddle = PlotHeight / 2;
// The rows between two strips of the exported picture.
inline constexpr int ComparisonGap = 4;

// PlotWidth x PlotHeight: for each byte value, the second tally's share less
// the first's as a bar from the middle line, up where the second has the
// larger share and down where the first has. A bar up covers rows above the
// middle row, one down the middle row and those below it; the largest
// difference takes DifferenceMiddle rows, to the strip's edge, the others
// in proportion, rounded. The middle row shows a line where no bar covers it.
QImage RenderDifference(const ByteCounts& first, const ByteCounts& second);

// The first spectrum, the second and their difference, one above the other
// with ComparisonGap rows of background between them: what the statistics
// window shows while it compares.
QImage RenderComparison(const Levels& first, const Levels& second, const ByteCounts& firstCounts,
                        const ByteCounts& secondCounts);
