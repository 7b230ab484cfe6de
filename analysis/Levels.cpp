#include "Levels.h"

#include <algorithm>
#include <cmath>
#include <numeric>

namespace {

// Nearest integer, halves to even (the default rounding mode), in extended
// precision. rint, not nearbyint: the same value, but nearbyint saves and
// restores the floating-point environment each time, which made it most of
// the cost of a file's figures.
long double RoundHalfEven(long double value)
{
    return std::rint(value);
}

}  // namespace

void ComputeLevels(const ByteCounts& counts, ScaleMode mode, Levels& levels)
{
    // Raw values may exceed 32 bits in the linear scale, so they wait here.
    std::array<std::uint64_t, 256> raw;
    for (std::size_t i = 0; i < raw.size(); ++i) {
        if (mode == ScaleMode::Logarithmic) {
            const long double occurrences = static_cast<long double>(counts[i] + 1);
            raw[i] = static_cast<std::uint64_t>(RoundHalfEven(std::log10(occurrences) * 100.0L));
        } else {
            raw[i] = counts[i];
        }
    }

    const std::uint64_t peak = std::max<std::uint64_t>(*std::max_element(raw.begin(), raw.end()), 1);
    const long double divisor = static_cast<long double>(peak);
    for (std::size_t i = 0; i < raw.size(); ++i)
        levels[i] = static_cast<std::int32_t>(
            RoundHalfEven(static_cast<long double>(raw[i]) / divisor * 100.0L));
}

int MeanLevel(const Levels& levels)
{
    const int sum = std::accumulate(levels.begin(), levels.end(), 0);
    return static_cast<int>(RoundHalfEven(sum / 256.0L));
}

std::string MeanLevelText(const Levels& levels)
{
    return std::to_string(MeanLevel(levels)) + "%";
}
