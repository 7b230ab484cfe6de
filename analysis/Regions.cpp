#include "Regions.h"

#include "Compare.h"
#include "Texts.h"

#include <algorithm>
#include <cmath>
#include <optional>
#include <stdexcept>

namespace {

// Neighbours with the same verdict whose spectra lie closer than this (a
// Jensen-Shannon distance, 0 to 1) are one region. The parts of one text, or
// of one compressed stream, differ more than chance explains: the halves of
// a manual or of a program's sources lie 0.10 to 0.17 apart, and two 8 KiB
// samples of one distribution some 0.1. Texts of different kinds (prose and
// C++) lie 0.2 to 0.25 apart.
constexpr double SameSourceDistance = 0.2;

// A region holds at least this many windows: one window may straddle a
// change, and tells too little alone.
constexpr std::size_t FewestWindows = 2;

double CountLog(std::uint64_t count)
{
    const double c = static_cast<double>(count);
    return count > 1 ? c * std::log2(c) : 0;
}

// The bits it takes to write the bytes counted with their own distribution:
// n times their entropy, n log2 n - sum(c log2 c).
double CodeLength(const ByteCounts& counts)
{
    double sum = 0;
    for (const std::uint64_t count : counts)
        sum += CountLog(count);
    return CountLog(TotalOf(counts)) - sum;
}

ByteCounts Difference(const ByteCounts& whole, const ByteCounts& part)
{
    ByteCounts rest;
    for (std::size_t value = 0; value < rest.size(); ++value)
        rest[value] = whole[value] - part[value];
    return rest;
}

// Consecutive windows [from, to) with their counts added up.
struct Segment {
    std::size_t from = 0, to = 0;
    ByteCounts counts{};
};

// Where the windows of `segment` are best cut in two: the cut that saves the
// most bits by coding each side with its own distribution, where it saves
// more than `penalty`.
std::optional<std::size_t> BestCut(std::span<const ByteCounts> windows, const Segment& segment, double penalty)
{
    const double whole = CodeLength(segment.counts);
    std::optional<std::size_t> best;
    double bestGain = penalty;
    ByteCounts left{};
    for (std::size_t cut = segment.from + 1; cut < segment.to; ++cut) {
        AddCounts(left, windows[cut - 1]);
        const double gain = whole - CodeLength(left) - CodeLength(Difference(segment.counts, left));
        if (gain > bestGain) {
            bestGain = gain;
            best = cut;
        }
    }
    return best;
}

Segment Join(std::span<const ByteCounts> windows, std::size_t from, std::size_t to)
{
    Segment segment{from, to, {}};
    for (std::size_t i = from; i < to; ++i)
        AddCounts(segment.counts, windows[i]);
    return segment;
}

// Binary segmentation: each part is cut where that saves the most, as long
// as it saves more than a change costs. The penalty is the BIC's, a change
// adding 255 free proportions: 255/2 log2 n bits for n bytes. For bytes
// drawn from one distribution the best cut saves a chi-square with 255
// degrees of freedom over 2 ln 2, some 250 bits at most, far below it.
std::vector<Segment> Segments(std::span<const ByteCounts> windows)
{
    const Segment all = Join(windows, 0, windows.size());
    const double penalty = 255.0 / 2 * std::log2(static_cast<double>(TotalOf(all.counts)));
    std::vector<Segment> done, open{all};
    while (!open.empty()) {
        Segment segment = std::move(open.back());
        open.pop_back();
        if (const std::optional<std::size_t> cut = BestCut(windows, segment, penalty)) {
            Segment right = Join(windows, *cut, segment.to);
            open.push_back({segment.from, *cut, Difference(segment.counts, right.counts)});
            open.push_back(std::move(right));
        } else {
            done.push_back(std::move(segment));
        }
    }
    std::sort(done.begin(), done.end(), [](const Segment& a, const Segment& b) { return a.from < b.from; });
    return done;
}

// A segment with the figures its merges are judged by.
struct Part {
    Segment segment;
    ByteStatistics statistics;
};

Part PartOf(Segment segment)
{
    ByteStatistics statistics = ComputeStatistics(segment.counts);
    return {std::move(segment), std::move(statistics)};
}

// Joins parts[i] and parts[i + 1].
void JoinNext(std::vector<Part>& parts, std::size_t i)
{
    Segment joined = std::move(parts[i].segment);
    joined.to = parts[i + 1].segment.to;
    AddCounts(joined.counts, parts[i + 1].segment.counts);
    parts[i] = PartOf(std::move(joined));
    parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i) + 1);
}

double DistanceToNext(const std::vector<Part>& parts, std::size_t i)
{
    // Segments hold bytes: the distance has a value.
    return *JensenShannonDistance(parts[i].segment.counts, parts[i + 1].segment.counts);
}

// Joins each part of fewer than FewestWindows windows to the neighbour whose
// spectrum is nearer.
void JoinShortParts(std::vector<Part>& parts)
{
    for (std::size_t i = 0; i < parts.size() && parts.size() > 1;) {
        if (parts[i].segment.to - parts[i].segment.from >= FewestWindows) {
            ++i;
            continue;
        }
        const bool toNext = i == 0 || (i + 1 < parts.size() && DistanceToNext(parts, i) < DistanceToNext(parts, i - 1));
        i = toNext ? i : i - 1;
        JoinNext(parts, i);
    }
}

// Joins neighbours of the same verdict closer than SameSourceDistance, the
// nearest first, so that a text split into many parts joins up again before
// its end is weighed against what follows.
void JoinSameSource(std::vector<Part>& parts)
{
    while (parts.size() > 1) {
        std::optional<std::size_t> nearest;
        double nearestDistance = SameSourceDistance;
        for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
            if (parts[i].statistics.verdict != parts[i + 1].statistics.verdict)
                continue;
            if (const double distance = DistanceToNext(parts, i); distance < nearestDistance) {
                nearestDistance = distance;
                nearest = i;
            }
        }
        if (!nearest)
            return;
        JoinNext(parts, *nearest);
    }
}

}  // namespace

std::vector<Region> FindRegions(std::span<const ByteCounts> windows, std::uint64_t firstOffset)
{
    std::vector<std::uint64_t> offsets{firstOffset};  // of each window, and the end
    for (const ByteCounts& window : windows)
        offsets.push_back(offsets.back() + TotalOf(window));
    if (offsets.back() == firstOffset)
        return {};

    std::vector<Part> parts;
    for (Segment& segment : Segments(windows))
        parts.push_back(PartOf(std::move(segment)));
    JoinShortParts(parts);
    JoinSameSource(parts);

    std::vector<Region> regions;
    for (Part& part : parts) {
        const ByteRange range{offsets[part.segment.from], offsets[part.segment.to] - offsets[part.segment.from]};
        regions.push_back({range, part.segment.counts, std::move(part.statistics)});
    }
    return regions;
}

std::string RegionText(const Region& region)
{
    return RangeText(region.range) + ": " + VerdictText(region.statistics.verdict) + ", " +
           FormatFigure(region.statistics.entropy, EntropyDecimals) + " bits per byte";
}

void RegionWindows::Add(const ByteCounts& window)
{
    AddCounts(pending_, window);
    pendingBytes_ += TotalOf(window);
    if (pendingBytes_ < unitSize_)
        return;
    units_.push_back(pending_);
    ClearCounts(pending_);
    pendingBytes_ = 0;
    if (units_.size() > MaxProfileWindows)
        JoinPairs();
}

void RegionWindows::JoinPairs()
{
    unitSize_ *= 2;
    std::vector<ByteCounts> joined;
    joined.reserve(units_.size() / 2);
    for (std::size_t i = 0; i + 1 < units_.size(); i += 2) {
        joined.push_back(units_[i]);
        AddCounts(joined.back(), units_[i + 1]);
    }
    // An odd unit is half of the next one.
    if (units_.size() % 2 != 0) {
        pending_ = units_.back();
        pendingBytes_ = TotalOf(pending_);
    }
    units_ = std::move(joined);
}

std::vector<Region> RegionWindows::Regions() const
{
    if (pendingBytes_ == 0)
        return FindRegions(units_, firstOffset_);
    return FindRegions(Units(), firstOffset_);
}

std::vector<ByteCounts> RegionWindows::Units() const
{
    std::vector<ByteCounts> all = units_;
    if (pendingBytes_ > 0)
        all.push_back(pending_);
    return all;
}

// RegionWindows' steps on the windows' sizes alone, a unit at a time rather
// than a window at a time, so that a window of one byte costs no more than
// any other.
std::vector<std::uint64_t> RegionUnitEnds(std::uint64_t bytes, std::uint64_t windowSize)
{
    if (windowSize == 0)
        throw std::invalid_argument("A profile window holds at least one byte");
    std::vector<std::uint64_t> ends;  // of the complete units
    std::uint64_t unitSize = DefaultProfileWindowSize;
    std::uint64_t position = 0;      // the end of the windows added
    std::uint64_t pendingBytes = 0;  // of the unit being filled
    const auto close = [&] {
        ends.push_back(position);
        pendingBytes = 0;
        if (ends.size() <= MaxProfileWindows)
            return;
        unitSize *= 2;
        std::vector<std::uint64_t> joined;
        joined.reserve(ends.size() / 2);
        for (std::size_t i = 1; i < ends.size(); i += 2)
            joined.push_back(ends[i]);
        if (ends.size() % 2 != 0)
            pendingBytes = ends.back() - ends[ends.size() - 2];
        ends = std::move(joined);
    };
    for (std::uint64_t whole = bytes / windowSize; whole > 0;) {
        // A unit closes with the window that brings it to its size, and
        // takes at least one more window, however full it already is.
        const std::uint64_t missing = pendingBytes < unitSize ? unitSize - pendingBytes : 1;
        const std::uint64_t windows = std::max<std::uint64_t>(1, (missing - 1) / windowSize + 1);
        if (windows > whole) {
            position += whole * windowSize;
            pendingBytes += whole * windowSize;
            break;
        }
        position += windows * windowSize;
        pendingBytes += windows * windowSize;
        whole -= windows;
        close();
    }
    if (const std::uint64_t rest = bytes % windowSize; rest > 0) {
        position += rest;
        pendingBytes += rest;
        if (pendingBytes >= unitSize)
            close();
    }
    if (pendingBytes > 0)
        ends.push_back(position);
    return ends;
}
