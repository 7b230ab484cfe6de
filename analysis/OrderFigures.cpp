#include "OrderFigures.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <stdexcept>

namespace {

// Bytes whose products are summed in 16 lanes of 32 bits, which the compiler
// turns into vector instructions, before they go into the 64-bit sum: each
// lane then holds at most 255^2 times this, which fits.
constexpr std::size_t BlockBytes = std::size_t{1} << 16;
constexpr std::size_t Lanes = 16;

// A point's coordinates run from 0 to 2^24 - 1, and so does the radius of
// the circle: a corner of the square is its centre.
constexpr std::uint64_t Radius = (std::uint64_t{1} << 24) - 1;
constexpr std::uint64_t Coordinates = Radius;  // the low 24 bits

// The sum of x[i] x[i+1] for i from `begin` to before `end`, at most
// BlockBytes of them.
std::uint64_t ProductsOf(const unsigned char* x, std::size_t begin, std::size_t end)
{
    std::uint32_t lanes[Lanes] = {};
    std::size_t i = begin;
    for (; end - i >= Lanes; i += Lanes)
        for (std::size_t k = 0; k < Lanes; ++k)
            lanes[k] += std::uint32_t{x[i + k]} * x[i + k + 1];
    for (; i < end; ++i)
        lanes[0] += std::uint32_t{x[i]} * x[i + 1];
    std::uint64_t sum = 0;
    for (const std::uint32_t lane : lanes)
        sum += lane;
    return sum;
}

std::uint64_t BigEndian24(const unsigned char* bytes)
{
    return std::uint64_t{bytes[0]} << 16 | std::uint64_t{bytes[1]} << 8 | bytes[2];
}

// Eight bytes as one number, the first the highest: written out and inline,
// so that the compiler makes it one load and a byte swap in the loop (and
// does not call it: half as fast).
inline std::uint64_t BigEndian64(const unsigned char* b)
{
    return std::uint64_t{b[0]} << 56 | std::uint64_t{b[1]} << 48 | std::uint64_t{b[2]} << 40 |
           std::uint64_t{b[3]} << 32 | std::uint64_t{b[4]} << 24 | std::uint64_t{b[5]} << 16 |
           std::uint64_t{b[6]} << 8 | b[7];
}

std::uint64_t Inside(std::uint64_t x, std::uint64_t y)
{
    return x * x + y * y <= Radius * Radius;
}

// How many of the points that `size` bytes make (a multiple of 24: four
// groups of 6) lie inside the circle. Four at a time out of three loads, a
// third faster than one group at a time.
std::uint64_t PointsInside(const unsigned char* data, std::size_t size)
{
    std::uint64_t inside = 0;
    for (std::size_t i = 0; i < size; i += 24) {
        const std::uint64_t a = BigEndian64(data + i);
        const std::uint64_t b = BigEndian64(data + i + 8);
        const std::uint64_t c = BigEndian64(data + i + 16);
        inside += Inside(a >> 40, a >> 16 & Coordinates) +
                  Inside((a << 8 | b >> 56) & Coordinates, b >> 32 & Coordinates) +
                  Inside(b >> 8 & Coordinates, (b << 16 | c >> 48) & Coordinates) +
                  Inside(c >> 24 & Coordinates, c & Coordinates);
    }
    return inside;
}

}  // namespace

OrderFigures::OrderFigures(std::uint64_t start)
    : start_(start), leadLeft_(static_cast<std::size_t>((6 - start % 6) % 6))
{
}

void OrderFigures::Add(const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (bytes_ == 0)
        first_ = data[0];
    else
        products_ += std::uint64_t{last_} * data[0];
    // The last byte's successor comes later.
    for (std::size_t start = 0; start < size - 1; start += BlockBytes)
        products_ += ProductsOf(data, start, std::min(size - 1, start + BlockBytes));
    last_ = data[size - 1];
    bytes_ += size;
    AddGroups(data, size);
}

void OrderFigures::AddGroups(const unsigned char* data, std::size_t size)
{
    std::size_t i = 0;
    while (leadLeft_ > 0 && i < size) {
        lead_[leadSize_++] = data[i++];
        --leadLeft_;
    }
    if (grouped_ > 0) {
        while (grouped_ < sizeof group_ && i < size)
            group_[grouped_++] = data[i++];
        if (grouped_ < sizeof group_)
            return;
        AddPoint(group_);
        grouped_ = 0;
    }
    const std::size_t fours = (size - i) / 24 * 24;
    inside_ += PointsInside(data + i, fours);
    points_ += fours / 6;
    for (i += fours; size - i >= sizeof group_; i += sizeof group_)
        AddPoint(data + i);
    while (i < size)
        group_[grouped_++] = data[i++];
}

void OrderFigures::Join(const OrderFigures& next)
{
    if (next.start_ != start_ + bytes_)
        throw std::invalid_argument("OrderFigures: a part joins only the part just before it");
    if (next.bytes_ == 0)
        return;
    if (bytes_ == 0)
        first_ = next.first_;
    else
        products_ += std::uint64_t{last_} * next.first_;
    products_ += next.products_;
    last_ = next.last_;
    bytes_ += next.bytes_;
    // The next part's lead completes the group open here; its own groups
    // then start where that one ends.
    AddGroups(next.lead_, next.leadSize_);
    if (next.leadLeft_ > 0)
        return;  // it ends inside that group
    points_ += next.points_;
    inside_ += next.inside_;
    std::copy(std::begin(next.group_), std::end(next.group_), std::begin(group_));
    grouped_ = next.grouped_;
}

void OrderFigures::AddPoint(const unsigned char* group)
{
    inside_ += Inside(BigEndian24(group), BigEndian24(group + 3));
    ++points_;
}

OrderStatistics OrderFigures::Result(const ByteCounts& counts) const
{
    if (TotalOf(counts) != bytes_)
        throw std::invalid_argument("OrderFigures: the counts are of other bytes");
    OrderStatistics result;
    if (bytes_ > 0 && counts[first_] != bytes_) {  // not all bytes equal
        std::uint64_t sum = 0, squares = 0;
        for (std::uint64_t v = 0; v < 256; ++v) {
            sum += v * counts[v];
            squares += v * v * counts[v];
        }
        const long double n = static_cast<long double>(bytes_);
        const long double s = static_cast<long double>(sum);
        const long double products = static_cast<long double>(products_ + std::uint64_t{last_} * first_);
        result.serialCorrelation =
            static_cast<double>((n * products - s * s) / (n * static_cast<long double>(squares) - s * s));
    }
    if (points_ > 0) {
        const double pi = 4.0 * (static_cast<double>(inside_) / static_cast<double>(points_));
        result.monteCarloPi = pi;
        result.piErrorPercent = 100.0 * (std::abs(std::numbers::pi - pi) / std::numbers::pi);
    }
    return result;
}

OrderStatistics OrderStatisticsOf(const unsigned char* data, std::size_t size)
{
    OrderFigures figures;
    figures.Add(data, size);
    ByteCounts counts{};
    CountBytes(data, size, counts);
    return figures.Result(counts);
}
