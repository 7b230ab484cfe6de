// The figures of an analysis as one table, which the statistics window, its
// CSV export and the command line's three formats all walk: each figure's
// key, label, meaning and value are stated here once.
#pragma once

#include "Levels.h"
#include "OrderFigures.h"
#include "Statistics.h"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <variant>

// What the figures are computed from: the statistics of the counts and, for
// the figures of the plot, its levels on the scale shown; for those of the
// bytes' order, what a pass over the bytes in order found.
struct FigureSource {
    const ByteStatistics& statistics;
    const Levels* levels = nullptr;          // none where nothing is plotted
    const OrderStatistics* order = nullptr;  // none where the bytes were not read in order: n/a
};

// A figure's value as computed, for each writer to write in its own way.
struct BytesFigure {
    std::uint64_t bytes;
};
struct ValuesFigure {
    int values;  // of the 256 byte values
};
struct RealFigure {
    std::optional<double> value;  // none without data
};
struct PercentFigure {
    int percent;  // whole
};
struct WordFigure {
    std::string_view word;
};
using FigureValue = std::variant<BytesFigure, ValuesFigure, RealFigure, PercentFigure, WordFigure>;

// One lambda for each kind of value, for std::visit.
template <typename... Writers>
struct Overloaded : Writers... {
    using Writers::operator()...;
};

// How a value is written as text. A real number is written alike in all:
// with its figure's decimals, "n/a" without data.
enum class FigureStyle {
    Grouped,  // for people: "1 313 169", "93 of 256", "37%"
    Plain,    // for people, with digits as spreadsheets read them: "1313169", "93 of 256", "37%"
    Column,   // under a heading that names it: "1313169", "93", "37%"
    Cell,     // a bare value for spreadsheets: "1313169", "93", "37"
};

// A row of the table.
struct Figure {
    std::string_view key;    // for machines: the JSON key and the CSV column
    std::string_view label;  // for people
    std::string meaning;     // what it measures and how to read it, for a tool tip
    int decimals = 0;        // digits after the point of a real value
    // Computed from the plot's levels, so on its scale, rather than from the
    // counts alone: its value needs the source's levels.
    bool ofLevels = false;
    FigureValue (*value)(const FigureSource& source) = nullptr;
};

// Every figure, in the order the statistics window shows them. A new figure
// is a row here and its computation; the writers find it by walking the table.
std::span<const Figure> Figures();

// The figure with `key`; throws std::out_of_range for a key no figure has.
const Figure& FigureOf(std::string_view key);

// `value`, a value of `figure`, written in `style`.
std::string FigureText(const Figure& figure, const FigureValue& value, FigureStyle style);

// `figure`'s value in `source`, written in `style`.
inline std::string FigureText(const Figure& figure, const FigureSource& source, FigureStyle style)
{
    return FigureText(figure, figure.value(source), style);
}
