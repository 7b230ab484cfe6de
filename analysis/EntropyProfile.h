// The entropy along a file: where in it lie text, code, compressed data and
// padding, window by window.
#pragma once

#include "ByteCounts.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// One window of a profile: where its bytes lie and their Shannon entropy in
// bits per byte.
struct ProfileWindow {
    std::uint64_t offset = 0;
    std::uint64_t length = 0;
    double entropy = 0;

    bool operator==(const ProfileWindow&) const = default;
};

// A window as people read it: "0x1800 (6 144), 4 096 bytes: 7.998712 bits
// per byte".
std::string ProfileWindowText(const ProfileWindow& window);

// Where a range of the file lies, first and last byte: "bytes 0x1000 to
// 0x1FFF (4 096 bytes)"; "byte 0x10" for a single one, "no bytes at 0x10"
// for none.
std::string RangeText(const ByteRange& range);

// The smallest window a profile is drawn with: fewer bytes say too little
// about their spread.
inline constexpr std::uint64_t MinProfileWindowSize = 256;
// The smallest window chosen unasked. A short window reads below the entropy
// of its source: n random bytes give about 8 - 255 / (2 n ln 2) bits per
// byte, 7.3 for 256 bytes, 7.8 for 1 KiB, 7.95 for 4 KiB. From 4 KiB, random
// data lies above the verdict's thresholds, as it does in a whole file.
inline constexpr std::uint64_t DefaultProfileWindowSize = 4096;
// The most windows a profile is drawn with, asked or not: a few per column,
// and a bounded memory whatever the file.
inline constexpr std::uint64_t MaxProfileWindows = 4096;

// The window size that profiles a file of `size` bytes unasked: at least
// DefaultProfileWindowSize, and as large as it takes to keep to
// MaxProfileWindows windows; a power of two, so that window borders fall on
// round offsets.
std::uint64_t ProfileWindowSize(std::uint64_t size);

// Cuts a stream of bytes into windows of a fixed size and reports the
// entropy of each as soon as it is complete. Holds one window's counts,
// however long the stream, so that it can ride along with any read loop.
class EntropyProfiler {
public:
    using Sink = std::function<void(const ProfileWindow&)>;

    // `firstOffset` is where the first byte added lies in the file: a part of
    // a file profiled on its own, from a window border, reports the windows
    // of the whole file. Without a sink, no entropy is computed: only the
    // counts are reported (AlsoReportCounts). Throws std::invalid_argument
    // for a size of 0.
    EntropyProfiler(std::uint64_t windowSize, Sink sink, std::uint64_t firstOffset = 0);

    // Adds the bytes that follow those added before; reports every window
    // they complete.
    void Add(const unsigned char* data, std::size_t size);
    // At the end of the stream: reports the last window if it is shorter
    // than the others and not empty.
    void Finish();

    std::uint64_t WindowSize() const { return windowSize_; }

    // Also reports each window's counts, after its entropy: what finding
    // its regions takes.
    using CountsSink = std::function<void(const ByteCounts&)>;
    void AlsoReportCounts(CountsSink sink) { countsSink_ = std::move(sink); }

private:
    void Report();

    std::uint64_t windowSize_;
    Sink sink_;
    CountsSink countsSink_;
    std::uint64_t offset_;       // of the window being filled
    std::uint64_t filled_ = 0;   // bytes in it so far
    ByteCounter counter_;
};

// The profile of a whole file, as the window keeps it to draw.
struct EntropyProfile {
    std::uint64_t windowSize = 0;
    std::vector<ProfileWindow> windows;  // in file order, from offset 0

    // The bytes covered: the end of the last window.
    std::uint64_t Length() const { return windows.empty() ? 0 : windows.back().offset + windows.back().length; }
    // The index of the window holding byte `offset`; the last window for an
    // offset past the end. Only for a profile with windows.
    std::size_t WindowAt(std::uint64_t offset) const;
};
