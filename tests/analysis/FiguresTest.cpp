#include "Figures.h"

#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <string>

namespace {

// Keys are what stored CSV and JSON and scripts look figures up by: each
// names one figure, and one that names none is an error, not another figure.
TEST(FiguresTest, EachFigureHasItsOwnKeyLabelAndMeaning)
{
    std::set<std::string_view> keys, labels, meanings;
    for (const Figure& figure : Figures()) {
        SCOPED_TRACE(figure.key);
        EXPECT_EQ(figure.key.find_first_not_of("abcdefghijklmnopqrstuvwxyz_"), std::string_view::npos);
        EXPECT_FALSE(figure.label.empty());
        EXPECT_FALSE(figure.meaning.empty());
        EXPECT_TRUE(keys.insert(figure.key).second) << "a key taken twice";
        EXPECT_TRUE(labels.insert(figure.label).second) << "a label taken twice";
        EXPECT_TRUE(meanings.insert(figure.meaning).second) << "a meaning taken twice";
        EXPECT_EQ(&FigureOf(figure.key), &figure);
    }
    EXPECT_THROW(FigureOf("mean"), std::out_of_range);
}

// Each kind of value in each style: people get grouped digits and "of 256",
// a spreadsheet the bare number; a real figure is the same in all.
TEST(FiguresTest, EachKindOfValueInEachStyle)
{
    const Figure& size = FigureOf("size");
    const Figure& entropy = FigureOf("entropy");
    const struct {
        const Figure& figure;
        FigureValue value;
        const char *grouped, *plain, *column, *cell;
    } cases[] = {
        {size, BytesFigure{1313169}, "1 313 169", "1313169", "1313169", "1313169"},
        {size, BytesFigure{0}, "0", "0", "0", "0"},
        {FigureOf("distinct"), ValuesFigure{93}, "93 of 256", "93 of 256", "93", "93"},
        {FigureOf("mean_level"), PercentFigure{37}, "37%", "37%", "37%", "37"},
        {entropy, RealFigure{7.9981378}, "7.998138", "7.998138", "7.998138", "7.998138"},
        {entropy, RealFigure{std::nullopt}, "n/a", "n/a", "n/a", "n/a"},
        {FigureOf("p_value"), RealFigure{0.00004}, "0.0000", "0.0000", "0.0000", "0.0000"},
        {FigureOf("verdict"), WordFigure{"random or encrypted"}, "random or encrypted", "random or encrypted",
         "random or encrypted", "random or encrypted"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.grouped);
        EXPECT_EQ(FigureText(c.figure, c.value, FigureStyle::Grouped), c.grouped);
        EXPECT_EQ(FigureText(c.figure, c.value, FigureStyle::Plain), c.plain);
        EXPECT_EQ(FigureText(c.figure, c.value, FigureStyle::Column), c.column);
        EXPECT_EQ(FigureText(c.figure, c.value, FigureStyle::Cell), c.cell);
    }
}

// Each key gives its own figure, never a neighbour's: every statistic is
// given a value of its own, and each key must find that one. The figures of
// the order are n/a where the bytes were not read in order.
TEST(FiguresTest, EachKeyGivesItsOwnValue)
{
    ByteStatistics statistics;
    statistics.entropy = 1, statistics.optimumCompression = 2, statistics.chiSquare = 3, statistics.pValue = 4;
    statistics.mean = 5, statistics.minEntropy = 6, statistics.indexOfCoincidence = 7, statistics.nulShare = 8;
    statistics.printableShare = 9, statistics.whitespaceShare = 10, statistics.controlShare = 11;
    statistics.highShare = 12;
    const OrderStatistics order{.serialCorrelation = 13, .monteCarloPi = 14, .piErrorPercent = 15};
    const struct {
        std::string_view key;
        double value;
        bool ofOrder;
    } cases[] = {
        {"entropy", 1, false},          {"optimum_compression", 2, false}, {"chi_square", 3, false},
        {"p_value", 4, false},          {"mean_byte", 5, false},           {"min_entropy", 6, false},
        {"index_of_coincidence", 7, false}, {"nul_share", 8, false},       {"printable_share", 9, false},
        {"whitespace_share", 10, false}, {"control_share", 11, false},     {"high_share", 12, false},
        {"serial_correlation", 13, true}, {"monte_carlo_pi", 14, true},    {"monte_carlo_error", 15, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const Figure& figure = FigureOf(c.key);
        const FigureValue read = figure.value({.statistics = statistics, .order = &order});
        ASSERT_TRUE(std::holds_alternative<RealFigure>(read));
        EXPECT_EQ(std::get<RealFigure>(read).value, c.value);
        const FigureValue unread = figure.value({.statistics = statistics});
        EXPECT_EQ(std::get<RealFigure>(unread).value, c.ofOrder ? std::nullopt : std::optional(c.value));
    }
}

}  // namespace
