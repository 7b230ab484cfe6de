/*
 * Checks how ComputeLevels scales 256 counts to levels from 0 to 100 of the peak, linearly or by
 * logarithm, and how the levels average to a whole percent. Each table row lists only the values
 * that matter; the test expands it to full arrays, then passes the computed levels on to
 * MeanLevelText. The rows concentrate on rounding, empty input and counts too large for 32 bits.
 */
#include "Levels.h"
#include "Texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <map>
#include <ostream>
#include <string>

namespace {

struct LevelCase {
    const char* name;
    ScaleMode mode;
    std::map<int, std::uint64_t> counts;  // values not listed count 0
    std::map<int, int> levels;            // values not listed get level 0
    const char* meanText;
    int everyCount = 0;                   // when set, every value counts this often
};

// GoogleTest finds this overload through the type's namespace and shows the name in its messages.
void PrintTo(const LevelCase& c, std::ostream* out) { *out << c.name; }

class LevelTableTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(LevelTableTest, ScalesCountsToLevelsAndMean)
{
    const LevelCase& c = GetParam();
    ByteCounts counts{};
    // The common count goes in first, so that listed values can override it.
    counts.fill(static_cast<std::uint64_t>(c.everyCount));
    for (const auto& [value, count] : c.counts)
        counts[value] = count;

    Levels levels;
    levels.fill(-1);  // every element must be written
    ComputeLevels(counts, c.mode, levels);

    Levels expected{};
    // When all counts are equal, each one is the peak and so has level 100.
    if (c.everyCount)
        expected.fill(100);
    for (const auto& [value, level] : c.levels)
        expected[value] = level;
    EXPECT_EQ(levels, expected);
    EXPECT_EQ(MeanLevelText(levels), c.meanText);
}

constexpr auto Lin = ScaleMode::Linear;
constexpr auto Log = ScaleMode::Logarithmic;
// Being 64 bits wide, it keeps products such as 1024 * G, which is 2^40, from overflowing.
constexpr std::uint64_t G = std::uint64_t{1} << 30;

// Halves round to the even neighbour, in levels and in means: 3 of 8 is 37.5 and gives 38, 5 of 8
// is 62.5 and gives 62. Levels 100 and 28 sum to 128, and 128 / 256 = 0.5 gives 0%. In the
// small-count log row, 2 has the raw value 48 against a peak of 300, hence level 16.
INSTANTIATE_TEST_SUITE_P(
    Levels, LevelTableTest,
    ::testing::Values(
        LevelCase{"nothing counted, linear", Lin, {}, {}, "0%"},
        LevelCase{"nothing counted, log", Log, {}, {}, "0%"},
        LevelCase{"one value only, linear", Lin, {{65, 1000}}, {{65, 100}}, "0%"},
        LevelCase{"one value only, log", Log, {{0, 1}}, {{0, 100}}, "0%"},
        LevelCase{"all values equal, linear", Lin, {}, {}, "100%", 7},
        LevelCase{"all values equal, log", Log, {}, {}, "100%", 7},
        LevelCase{"half the peak", Lin, {{65, 10}, {66, 5}}, {{65, 100}, {66, 50}}, "1%"},
        // log10(count + 1) * 100 rounded: 1 -> 30, 2 -> 48, 9 -> 100, 99 -> 200, 999 -> 300.
        LevelCase{"log raw values", Log, {{65, 999}, {66, 9}}, {{65, 100}, {66, 33}}, "1%"},
        LevelCase{"log of small counts", Log,
                  {{1, 1}, {2, 2}, {9, 9}, {99, 99}, {200, 999}},
                  {{1, 10}, {2, 16}, {9, 33}, {99, 67}, {200, 100}}, "1%"},
        // Levels on both sides of a half: 1/8, 3/8, 5/8, 7/8 of the peak are exact.
        LevelCase{"level halves go to even", Lin,
                  {{0, 8}, {1, 1}, {3, 3}, {5, 5}, {7, 7}},
                  {{0, 100}, {1, 12}, {3, 38}, {5, 62}, {7, 88}}, "1%"},
        LevelCase{"below half a percent is not drawn", Lin,
                  {{0, 1024}, {5, 5}, {6, 6}}, {{0, 100}, {6, 1}}, "0%"},
        LevelCase{"mean 0.5 goes to 0", Lin, {{0, 25}, {1, 7}}, {{0, 100}, {1, 28}}, "0%"},
        LevelCase{"mean 1.5 goes to 2", Lin,
                  {{0, 25}, {1, 25}, {2, 25}, {3, 21}},
                  {{0, 100}, {1, 100}, {2, 100}, {3, 84}}, "2%"},
        LevelCase{"mean 2.5 goes to 2", Lin,
                  {{0, 5}, {1, 5}, {2, 5}, {3, 5}, {4, 5}, {5, 5}, {6, 2}},
                  {{0, 100}, {1, 100}, {2, 100}, {3, 100}, {4, 100}, {5, 100}, {6, 40}}, "2%"},
        LevelCase{"counts beyond 32 bits, linear", Lin,
                  {{0, 8 * G}, {1, 4 * G}, {2, 3 * G}}, {{0, 100}, {1, 50}, {2, 38}}, "1%"},
        // log10(2^40 + 1) * 100 rounds to 1204; 100 / 1204 is 8.3 %.
        LevelCase{"counts beyond 32 bits, log", Log,
                  {{0, 1024 * G}, {1, 9}}, {{0, 100}, {1, 8}}, "0%"}),
    [](const auto& info) {
        std::string name = info.param.name;
        // GoogleTest accepts only letters, digits and underscores in these names, so spaces,
        // commas and points are replaced. Names must still differ afterwards.
        for (char& ch : name)
            if (!std::isalnum(static_cast<unsigned char>(ch)))
                ch = '_';
        return name;
    });

TEST(MeanLevelTest, IsTheRoundedAverageOfTheLevels)
{
    // The other 161 levels stay 0 and still count in the divisor; averaging the 95 drawn ones
    // alone would give 100.
    Levels levels{};
    std::fill_n(levels.begin(), 95, 100);  // 9500 / 256 = 37.1
    EXPECT_EQ(MeanLevel(levels), 37);
    EXPECT_EQ(MeanLevelText(levels), "37%");
}

}  // namespace
