/*
 * Cuts a byte stream into fixed-size windows, computes each one's entropy, and words windows and
 * ranges for people. Add fills the current window across calls and has Report pass it on once
 * full. Finish must follow the last Add, or a shorter final window goes unreported.
 */
#include "EntropyProfile.h"

#include "Statistics.h"
#include "Texts.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

std::uint64_t ProfileWindowSize(std::uint64_t size)
{
    // Rounds up without adding to size first, which could overflow. 16777217 bytes give 4097,
    // raised to 8192 below: 2049 windows.
    const std::uint64_t fitting = size / MaxProfileWindows + (size % MaxProfileWindows != 0);
    return std::max(DefaultProfileWindowSize, std::bit_ceil(fitting));
}

EntropyProfiler::EntropyProfiler(std::uint64_t windowSize, Sink sink, std::uint64_t firstOffset)
    : windowSize_(windowSize), sink_(std::move(sink)), offset_(firstOffset)
{
    // With a size of 0, Add would take pieces of 0 bytes and never end.
    if (windowSize == 0)
        throw std::invalid_argument("A profile window holds at least one byte");
}

void EntropyProfiler::Add(const unsigned char* data, std::size_t size)
{
    while (size > 0) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(size, windowSize_ - filled_));
        counter_.Add(data, piece);
        filled_ += piece;
        data += piece;
        size -= piece;
        if (filled_ == windowSize_)
            Report();
    }
}

void EntropyProfiler::Finish()
{
    if (filled_ > 0)
        Report();
}

void EntropyProfiler::Report()
{
    ByteCounts counts{};
    counter_.MoveInto(counts);
    // Add and Finish come here only with filled_ above 0, so there is an entropy to dereference.
    if (sink_)
        sink_({offset_, filled_, *ShannonEntropy(counts)});
    offset_ += filled_;
    filled_ = 0;
    if (countsSink_)
        countsSink_(counts);
}

std::size_t EntropyProfile::WindowAt(std::uint64_t offset) const
{
    // Division finds the index because only the last window may be short; without windows, size()
    // - 1 would wrap around.
    return static_cast<std::size_t>(std::min<std::uint64_t>(offset / windowSize, windows.size() - 1));
}

std::string RangeText(const ByteRange& range)
{
    if (range.length == 0)
        return "no bytes at " + OffsetText(range.offset);
    if (range.length == 1)
        return "byte " + OffsetText(range.offset);
    return "bytes " + OffsetText(range.offset) + " to " + OffsetText(range.End() - 1) + " (" +
           GroupedCount(range.length) + " bytes)";
}

std::string ProfileWindowText(const ProfileWindow& window)
{
    return OffsetText(window.offset) + " (" + GroupedCount(window.offset) + "), " + GroupedCount(window.length) +
           (window.length == 1 ? " byte: " : " bytes: ") + FormatFigure(window.entropy, EntropyDecimals) +
           " bits per byte";
}
