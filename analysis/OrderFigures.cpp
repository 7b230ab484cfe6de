#include "OrderFigures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace {

// Bytes summed in 32-bit lanes, which the compiler vectorises, before they
// go into the 64-bit sums: 255^2 times this still fits 32 bits.
constexpr std::size_t BlockBytes = std::size_t{1} << 16;

// A point's coordinates run from 0 to 2^24 - 1, and so does the radius of
// the circle: a corner of the square is its centre.
constexpr std::uint64_t Radius = (std::uint64_t{1} << 24) - 1;

std::uint64_t Coordinate(const unsigned char* bytes)
{
    return std::uint64_t{bytes[0]} << 16 | std::uint64_t{bytes[1]} << 8 | bytes[2];
}

}  // namespace

void OrderFigures::Add(const unsigned char* data, std::size_t size)
{
    if (size == 0)
        return;
    if (bytes_ == 0)
        first_ = data[0];
    else
        products_ += std::uint64_t{last_} * data[0];
    for (std::size_t start = 0; start < size; start += BlockBytes) {
        const std::size_t end = std::min(size, start + BlockBytes);
        const std::size_t pairsEnd = std::min(end, size - 1);  // the last byte's successor comes later
        std::uint32_t sum = 0, squares = 0, products = 0;
        for (std::size_t i = start; i < end; ++i) {
            const std::uint32_t x = data[i];
            sum += x;
            squares += x * x;
        }
        for (std::size_t i = start; i < pairsEnd; ++i)
            products += std::uint32_t{data[i]} * data[i + 1];
        sum_ += sum;
        squares_ += squares;
        products_ += products;
    }
    last_ = data[size - 1];
    bytes_ += size;

    std::size_t i = 0;
    if (grouped_ > 0) {
        while (grouped_ < sizeof group_ && i < size)
            group_[grouped_++] = data[i++];
        if (grouped_ < sizeof group_)
            return;
        AddPoint(group_);
        grouped_ = 0;
    }
    for (; size - i >= sizeof group_; i += sizeof group_)
        AddPoint(data + i);
    while (i < size)
        group_[grouped_++] = data[i++];
}

void OrderFigures::AddPoint(const unsigned char* group)
{
    const std::uint64_t x = Coordinate(group);
    const std::uint64_t y = Coordinate(group + 3);
    inside_ += x * x + y * y <= Radius * Radius;
    ++points_;
}

OrderStatistics OrderFigures::Result() const
{
    OrderStatistics result;
    // All bytes equal the first exactly when the sums say no byte departs
    // from it: sum (x - a)^2 = sum x^2 - 2a sum x + N a^2 = 0.
    const bool allEqual = sum_ == bytes_ * first_ && squares_ == bytes_ * first_ * first_;
    if (bytes_ > 0 && !allEqual) {
        const long double n = static_cast<long double>(bytes_);
        const long double sum = static_cast<long double>(sum_);
        const long double products = static_cast<long double>(products_ + std::uint64_t{last_} * first_);
        const long double squares = static_cast<long double>(squares_);
        result.serialCorrelation =
            static_cast<double>((n * products - sum * sum) / (n * squares - sum * sum));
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
    return figures.Result();
}
