// Where a file changes: its regions, each homogeneous in its bytes, found
// from the byte counts of the windows of its entropy profile.
#pragma once

#include "ByteCounts.h"
#include "EntropyProfile.h"
#include "Statistics.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

class TallyControl;

// A stretch of a file whose bytes come from one source, as far as the counts
// of its windows tell: its range, its counts and their figures and verdict,
// as a whole file's.
struct Region {
    ByteRange range;
    ByteCounts counts{};
    ByteStatistics statistics;
};

// The regions of consecutive windows whose counts are `windows`, the first
// lying at `firstOffset`; a window's length is its total. The windows are
// split where their distributions change more than chance explains (the
// multinomial likelihood, in bits, against a penalty that grows with the
// logarithm of the bytes), a region of fewer than two windows joins its
// nearer neighbour, and neighbours with the same verdict and similar spectra
// join. Empty for no windows or no bytes.
std::vector<Region> FindRegions(std::span<const ByteCounts> windows, std::uint64_t firstOffset = 0);
// The same, or nothing once `control` (if any) is cancelled: the search
// looks at it between any two of its steps.
std::optional<std::vector<Region>> FindRegions(std::span<const ByteCounts> windows, std::uint64_t firstOffset,
                                               const TallyControl* control);

// Where FindRegions cuts the windows before short and similar parts join:
// the first window of each part, 0 first; none for no bytes. For tests.
std::vector<std::size_t> CutWindows(std::span<const ByteCounts> windows);

// A region as people read it: "bytes 0x0 to 0xFFF (4 096 bytes): text,
// 4.312000 bits per byte".
std::string RegionText(const Region& region);

// The counts of a stream's windows, in order, kept for FindRegions in bounded
// memory: consecutive windows join into units of at least
// DefaultProfileWindowSize bytes, and pairs of units join whenever there
// would be more than MaxProfileWindows of them. Whatever the profile's window,
// a file thus gives the same regions as long as that window divides the unit.
class RegionWindows {
public:
    explicit RegionWindows(std::uint64_t firstOffset = 0) : firstOffset_(firstOffset) {}

    // The counts of the window after those added before.
    void Add(const ByteCounts& window);
    // The regions of all the windows added; nothing once `control` (if any)
    // is cancelled.
    std::vector<Region> Regions() const;
    std::optional<std::vector<Region>> Regions(const TallyControl* control) const;
    // The counts FindRegions is given: each unit's, the one being filled last.
    std::vector<ByteCounts> Units() const;

    // The fewest bytes a unit holds now, for tests: DefaultProfileWindowSize
    // at first, twice as many after each join of pairs.
    std::uint64_t UnitSize() const { return unitSize_; }

private:
    void JoinPairs();

    std::uint64_t firstOffset_;
    std::uint64_t unitSize_ = DefaultProfileWindowSize;
    std::vector<ByteCounts> units_;  // complete ones
    ByteCounts pending_{};           // the unit being filled
    std::uint64_t pendingBytes_ = 0;
};

// Where the units of RegionWindows end, as positions in the stream, once
// windows of `windowSize` bytes have been added for `bytes` bytes (the last
// window shorter where the size is not a multiple): the borders at which a
// stream of known size is cut for its regions, so that parts of it read
// side by side give the regions of one pass. Throws std::invalid_argument for
// a window of 0.
std::vector<std::uint64_t> RegionUnitEnds(std::uint64_t bytes, std::uint64_t windowSize);
