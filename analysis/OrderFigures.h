// Figures that depend on the order of the bytes, which counts cannot tell:
// how each byte follows the one before, and how evenly successive groups of
// bytes fall as points in a square. They add up within one stream of bytes
// only, never across files.
#pragma once

#include "ByteCounts.h"

#include <cstddef>
#include <cstdint>
#include <optional>

struct OrderStatistics {
    // The correlation coefficient of each byte with the next, the last byte
    // paired with the first; none where all bytes are equal (or none came).
    std::optional<double> serialCorrelation;
    // Successive groups of 6 bytes as two 24-bit coordinates in a square: 4
    // times the share of points inside the quarter circle around a corner,
    // the circle's edge counting as inside. Bytes that fill no group are left
    // out; none without a group.
    std::optional<double> monteCarloPi;
    std::optional<double> piErrorPercent;  // |estimate - pi| / pi, in percent
};

// Reads bytes in file order, buffer after buffer, and keeps what the order
// figures need; where the buffers end changes nothing. One per stream, or one
// per part of a stream read side by side, joined in order. The
// sums of the bytes and of their squares, which the correlation needs too,
// come from their counts, which every reader keeps anyway: summing them here
// as well would double the cost.
class OrderFigures {
public:
    // `start` is where the first byte added lies in the stream: the groups
    // of 6 are counted from the stream's first byte, so that a part read on
    // its own keeps the bytes before its first group apart for the join.
    explicit OrderFigures(std::uint64_t start = 0);

    void Add(const unsigned char* data, std::size_t size);
    // Adds the figures of the part of the stream that follows the bytes
    // added (made with this start plus Bytes()), exactly as if its bytes had
    // been added here: the pair and the group that straddle the border too.
    // Throws std::invalid_argument for a part that starts elsewhere.
    void Join(const OrderFigures& next);
    // The figures of the bytes added, whose counts are `counts`, as a whole
    // stream's; throws std::invalid_argument for counts of another number of
    // bytes.
    OrderStatistics Result(const ByteCounts& counts) const;
    std::uint64_t Bytes() const { return bytes_; }  // added so far

private:
    void AddGroups(const unsigned char* data, std::size_t size);
    void AddPoint(const unsigned char* group);

    std::uint64_t start_;
    std::uint64_t bytes_ = 0;
    // The sum of x[i] x[i+1] over the bytes x[i] added, in 64 bits: exact up
    // to 2^64 / 255^2 bytes, some 256 TiB.
    std::uint64_t products_ = 0;
    unsigned char first_ = 0;
    unsigned char last_ = 0;
    // The bytes before the first group's start, which belong to a group of
    // the part before: up to 5, as many as the start lies past a group's.
    unsigned char lead_[6] = {};
    std::size_t leadSize_ = 0;
    std::size_t leadLeft_ = 0;  // bytes of the lead still to come
    // The group of 6 bytes that the next buffer completes.
    unsigned char group_[6] = {};
    std::size_t grouped_ = 0;
    std::uint64_t points_ = 0;
    std::uint64_t inside_ = 0;
};

// The order figures of `size` bytes in memory.
OrderStatistics OrderStatisticsOf(const unsigned char* data, std::size_t size);
