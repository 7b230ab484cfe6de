// How two tallies differ: a distance between their distributions, a test of
// whether one source could have given both, and the byte values that differ
// most.
#pragma once

#include "ByteCounts.h"

#include <optional>
#include <span>
#include <string_view>
#include <vector>

// One byte value's part in a comparison.
struct ValueDifference {
    int value = 0;
    double shareA = 0;        // percent of the first tally's bytes
    double shareB = 0;        // percent of the second's
    double contribution = 0;  // to the chi-square statistic
};

struct Comparison {
    // The square root of the Jensen-Shannon divergence with base-2
    // logarithms: 0 for the same distribution, 1 for disjoint ones. None
    // where a tally is empty.
    std::optional<double> jsDistance;
    // The chi-square test of homogeneity on the 2 x k table of the k byte
    // values that occur in either tally, with k - 1 degrees of freedom; none
    // where a tally is empty or fewer than two values occur.
    std::optional<double> chiSquare;
    std::optional<int> degreesOfFreedom;
    std::optional<double> pValue;  // the chance that one source gives a statistic this large
    // The byte values that add most to the statistic, largest first (the
    // lower value first among equals): at most MostDifferentValues, none
    // that adds nothing, none without a statistic.
    std::vector<ValueDifference> mostDifferent;
};

inline constexpr int MostDifferentValues = 5;

Comparison CompareCounts(const ByteCounts& a, const ByteCounts& b);

// The Jensen-Shannon distance alone, as CompareCounts gives it.
std::optional<double> JensenShannonDistance(const ByteCounts& a, const ByteCounts& b);

// A figure of a comparison, for every place that shows one: the command
// line's formats and the window.
struct ComparisonFigure {
    std::string_view key;      // the JSON key and the CSV column
    std::string_view label;    // for people
    std::string_view meaning;  // how to read it, for a tool tip
    int decimals = 0;          // digits after the point where written for people
    std::optional<double> (*value)(const Comparison& comparison) = nullptr;
};

// The distance, the statistic and its p-value, in the order they are shown.
std::span<const ComparisonFigure> ComparisonFigures();
