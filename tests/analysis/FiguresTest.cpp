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

}  // namespace
