/*
 * Builds the table of figures and turns a row's value into text. Each row carries a plain function
 * that picks its value out of a FigureSource and wraps it in the FigureValue alternative that
 * decides how it is written; Real and OfOrder make such functions from a pointer to member.
 * FigureText then visits the alternative, applying the row's decimals and the style asked for. A
 * row marked ofLevels dereferences the source's levels, so a caller walking the table must check
 * that flag and have levels at hand before asking for the value.
 */
#include "Figures.h"

#include "Texts.h"

#include <stdexcept>
#include <string>

namespace {

// The member is a template argument, so each instantiation is an ordinary function whose address
// fits Figure::value, a pointer that can carry no state. An empty member passes through as a
// RealFigure without a value, and the decision how to show that is left to the writer.
template <std::optional<double> ByteStatistics::*member>
FigureValue Real(const FigureSource& source)
{
    return RealFigure{source.statistics.*member};
}

// What the tool tips of the order's figures add.
constexpr char InOrder[] = "It needs the bytes in file order, not just their counts: they are read with the "
                           "profile, or with a range's counts, and until then it is n/a.";

// A figure of the bytes' order: n/a without the source's order figures, and
// so for every total of several files.
template <std::optional<double> OrderStatistics::*member>
FigureValue OfOrder(const FigureSource& source)
{
    // Both branches yield a std::optional<double>, so a source without order figures and an order
    // figure that is itself empty look the same to the writers. Thanks to the null check these
    // rows can be asked for on a source without order, unlike the row of the levels.
    return RealFigure{source.order ? source.order->*member : std::nullopt};
}

}  // namespace

// The span views a static array that lives until the program ends, so callers may keep it, and
// references to its rows, without owning anything. The order of the rows is the order in which the
// writers that walk the table meet them.
std::span<const Figure> Figures()
{
    // Built on the first call, since some meanings are joined at run time from FormatFigure and
    // VerdictRules. The designated initialisers must follow the order of the fields in Figure. A
    // row that leaves out .decimals gets 0, which does no harm for bytes, values, percentages and
    // words: FigureText reads the decimals for a RealFigure alone.
    static const Figure table[] = {
        {.key = "size",
         .label = "Total bytes",
         .meaning = "The bytes analysed, the whole file or the range selected: the sum of the 256 counts.",
         .value = [](const FigureSource& s) -> FigureValue { return BytesFigure{s.statistics.total}; }},
        {.key = "distinct",
         .label = "Distinct values",
         .meaning = "How many of the 256 byte values occur at least once. ASCII text uses fewer than 100; "
                    "compressed or encrypted data of a few kilobytes uses all 256.",
         .value = [](const FigureSource& s) -> FigureValue { return ValuesFigure{s.statistics.distinct}; }},
        {.key = "entropy",
         .label = "Entropy (bits per byte)",
         .meaning = "How hard the next byte is to guess, from 0 (one value throughout) to 8 (all values equally "
                    "often). Near 8 means compressed or encrypted data; text is usually between 4 and 5.",
         .decimals = EntropyDecimals,
         .value = Real<&ByteStatistics::entropy>},
        {.key = "optimum_compression",
         .label = "Optimum compression (%)",
         .meaning = "How much smaller a coder of single bytes, blind to their order, could make the file: (8 - "
                    "entropy) / 8. Near 0 % means the data is already compressed or encrypted.",
         .decimals = 2,
         .value = Real<&ByteStatistics::optimumCompression>},
        {.key = "chi_square",
         .label = "Chi-square",
         .meaning = "How far the counts are from all 256 values occurring equally often. Random data gives "
                    "about 255, nearly always between 205 and 310; the larger, the less even.",
         .decimals = 2,
         .value = Real<&ByteStatistics::chiSquare>},
        {.key = "p_value",
         .label = "p-value",
         .meaning = "The chance that random bytes would be at least this uneven (0.0000: below 0.00005). Below "
                    "0.01 the bytes are far from uniform, above 0.99 suspiciously uniform; random or encrypted "
                    "data lies between.",
         .decimals = 4,
         .value = Real<&ByteStatistics::pValue>},
        {.key = "mean_byte",
         .label = "Mean byte value",
         .meaning = "The average of all bytes, from 0 to 255. Random data gives about 127.5; English text about 90.",
         .decimals = 4,
         .value = Real<&ByteStatistics::mean>},
        {.key = "min_entropy",
         .label = "Min-entropy (bits per byte)",
         .meaning = "How hard the likeliest byte is to guess: -log2 of the largest value's share, from 0 to 8, "
                    "never above the entropy. Random data of a megabyte gives about 7.9; one value more common "
                    "than the rest pulls it down where the entropy hardly moves.",
         .decimals = EntropyDecimals,
         .value = Real<&ByteStatistics::minEntropy>},
        {.key = "index_of_coincidence",
         .label = "Index of coincidence",
         .meaning = "The chance that two bytes from different places are equal: sum n(n-1) / (N(N-1)) over the "
                    "counts n of N bytes. Uniform bytes give 1/256 = " +
                    FormatFigure(UniformCoincidence, 6) + "; English text about 0.06, one value throughout 1.",
         .decimals = 6,
         .value = Real<&ByteStatistics::indexOfCoincidence>},
        {.key = "serial_correlation",
         .label = "Serial correlation",
         .meaning = "How far each byte follows from the one before, from -1 to 1, the last byte paired with the "
                    "first. Random data gives nearly 0, text and code 0.2 to 0.5, smooth images and sound near 1; "
                    "n/a where all bytes are equal. " + std::string(InOrder),
         .decimals = 6,
         .value = OfOrder<&OrderStatistics::serialCorrelation>},
        {.key = "monte_carlo_pi",
         .label = "Monte Carlo pi",
         .meaning = "Successive groups of 6 bytes taken as points, two 24-bit coordinates, in a square: 4 times "
                    "the share inside the quarter circle. Random data comes near 3.141593 as it grows; bytes that "
                    "fill no group are left out. " + std::string(InOrder),
         .decimals = 6,
         .value = OfOrder<&OrderStatistics::monteCarloPi>},
        {.key = "monte_carlo_error",
         .label = "Monte Carlo error (%)",
         .meaning = "How far the Monte Carlo value lies from pi, in percent of pi. Random data of a megabyte "
                    "gives well under 1 %; text and code miss by several percent.",
         .decimals = 2,
         .value = OfOrder<&OrderStatistics::piErrorPercent>},
        {.key = "mean_level",
         .label = "Mean level (%)",
         .meaning = "The mean of the 256 levels of the plot, on its scale: the area under the bars as a whole "
                    "percentage of the plot.",
         .ofLevels = true,
         .value = [](const FigureSource& s) -> FigureValue { return PercentFigure{MeanLevel(*s.levels)}; }},
        {.key = "nul_share",
         .label = "NUL bytes (%)",
         .meaning = "The share of bytes with value 0x00. Many mean padding, tables of numbers or UTF-16 text.",
         .decimals = 2,
         .value = Real<&ByteStatistics::nulShare>},
        {.key = "printable_share",
         .label = "Printable ASCII (%)",
         .meaning = "The share of bytes 0x20 to 0x7E: letters, digits, punctuation and space. Plain text is "
                    "close to 100 %.",
         .decimals = 2,
         .value = Real<&ByteStatistics::printableShare>},
        {.key = "whitespace_share",
         .label = "Whitespace (%)",
         .meaning = "The share of tabs, line feeds, carriage returns and spaces; spaces count as printable too. "
                    "Prose has about 15 to 20 %.",
         .decimals = 2,
         .value = Real<&ByteStatistics::whitespaceShare>},
        {.key = "control_share",
         .label = "Other control bytes (%)",
         .meaning = "The share of the control codes 0x01 to 0x1F but tab, line feed and carriage return, and of "
                    "0x7F. Text has almost none.",
         .decimals = 2,
         .value = Real<&ByteStatistics::controlShare>},
        {.key = "high_share",
         .label = "Bytes 0x80 and above (%)",
         .meaning = "The share of bytes with the high bit set. ASCII text has none, UTF-8 text some; compressed "
                    "or encrypted data about half.",
         .decimals = 2,
         .value = Real<&ByteStatistics::highShare>},
        {.key = "verdict",
         .label = "Verdict",
         .meaning = std::string("A guess at the kind of data, from the figures above; the first rule that holds "
                                "wins:\n") +
                    VerdictRules(),
         .value = [](const FigureSource& s) -> FigureValue { return WordFigure{VerdictText(s.statistics.verdict)}; }},
    };
    // The span takes its length from the array, so a new row needs no count changed.
    return table;
}

// Compares keys exactly, case included, row by row. The reference returned points into the static
// table, not into the span the loop walks, so it stays valid after the call.
const Figure& FigureOf(std::string_view key)
{
    for (const Figure& figure : Figures())
        if (figure.key == key)
            return figure;
    // Reached once no row has matched. The key is copied into the message, so the exception does
    // not depend on the caller's view staying alive.
    throw std::out_of_range("No figure has the key " + std::string(key));
}

// The style touches three of the five kinds: bytes are grouped under Grouped alone, a number of
// values gains " of 256" under Grouped and Plain, and a percentage loses its sign under Cell
// alone. `value` must come from `figure`, because the digits of a real number are taken from the
// row and not from the value.
std::string FigureText(const Figure& figure, const FigureValue& value, FigureStyle style)
{
    const bool forPeople = style == FigureStyle::Grouped || style == FigureStyle::Plain;
    // One lambda for each alternative of FigureValue: std::visit does not compile if one is left
    // uncovered, so a new kind of value needs its lambda here. They must also agree on one return
    // type, which is why the word's view is copied into a std::string. Capturing by reference
    // holds because the lambdas are used up before the function returns.
    const Overloaded text{
        [&](const BytesFigure& v) {
            return style == FigureStyle::Grouped ? GroupedCount(v.bytes) : std::to_string(v.bytes);
        },
        [&](const ValuesFigure& v) { return std::to_string(v.values) + (forPeople ? " of 256" : ""); },
        [&](const RealFigure& v) { return FormatFigure(v.value, figure.decimals); },
        [&](const PercentFigure& v) { return std::to_string(v.percent) + (style == FigureStyle::Cell ? "" : "%"); },
        [&](const WordFigure& v) { return std::string(v.word); },
    };
    // The alternative held picks the lambda: a mean of 127.5 is a RealFigure and goes to
    // FormatFigure with the 4 decimals of its row, whatever the style.
    return std::visit(text, value);
}
