#include "Statistics.h"
#include "Texts.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

namespace {

ByteCounts CountsOf(const std::string& bytes)
{
    ByteCounts counts{};
    for (unsigned char b : bytes)
        ++counts[b];
    return counts;
}

std::string Uniform()  // every value four times
{
    std::string bytes;
    for (int round = 0; round < 4; ++round)
        for (int v = 0; v < 256; ++v)
            bytes += static_cast<char>(v);
    return bytes;
}

std::string Uneven()  // every value once, then 64 'a', 8 'b' and a 'c'
{
    std::string bytes;
    for (int v = 0; v < 256; ++v)
        bytes += static_cast<char>(v);
    return bytes + std::string(64, 'a') + std::string(8, 'b') + "c";
}

struct FigureCase {
    const char* name;
    std::string bytes;
    std::uint64_t total;
    int distinct;
    // entropy, optimum compression, chi-square, p-value, mean, then the
    // shares of NUL, printable, whitespace, other control, high bytes;
    // worked out apart from the code under test.
    double figures[10];
    Verdict verdict;
};

void PrintTo(const FigureCase& c, std::ostream* out) { *out << c.name; }

class StatisticsFigureTest : public ::testing::TestWithParam<FigureCase> {};

TEST_P(StatisticsFigureTest, MatchesFiguresWorkedOutIndependently)
{
    const FigureCase& c = GetParam();
    const ByteStatistics s = ComputeStatistics(CountsOf(c.bytes));
    EXPECT_EQ(s.total, c.total);
    EXPECT_EQ(s.distinct, c.distinct);
    const std::optional<double> figures[] = {s.entropy,  s.optimumCompression, s.chiSquare, s.pValue,
                                             s.mean,     s.nulShare,           s.printableShare,
                                             s.whitespaceShare, s.controlShare, s.highShare};
    for (int i = 0; i < 10; ++i) {
        ASSERT_TRUE(figures[i].has_value()) << "figure " << i;
        EXPECT_NEAR(*figures[i], c.figures[i], 1e-9 * std::max(1.0, std::abs(c.figures[i]))) << "figure " << i;
    }
    EXPECT_EQ(s.verdict, c.verdict);
}

INSTANTIATE_TEST_SUITE_P(
    Fixtures, StatisticsFigureTest,
    ::testing::Values(
        FigureCase{"english",
                   "The quick brown fox jumps over the lazy dog.\n",
                   45,
                   30,
                   {4.541744485170487, 43.22819393536891, 666.1111111111106, 0, 91.4, 0,
                    97.77777777777777, 20, 0, 0},
                   Verdict::Text},
        FigureCase{"one_value", std::string(1000, 'A'), 1000, 1,
                   {0, 100, 255000, 0, 65, 0, 100, 0, 0, 0}, Verdict::OneValue},
        FigureCase{"all_values_unevenly", Uneven(), 329, 256,
                   {7.079319965650671, 11.508500429366608, 3221.5410334346184, 0, 120.7629179331307,
                    0.303951367781155, 51.06382978723404, 1.21580547112462, 8.814589665653495,
                    38.90577507598784},
                   Verdict::Binary},
        // Too even for chance: no chi-square at all, so not random; entropy says compressed.
        FigureCase{"all_values_evenly", Uniform(), 1024, 256,
                   {8, 0, 0, 1, 127.5, 0.390625, 37.109375, 1.5625, 11.328125, 50}, Verdict::Compressed}),
    [](const auto& info) { return std::string(info.param.name); });

// The mean, the min-entropy and the index of coincidence counted straight
// from the bytes: their sum, the most frequent byte by counting each value
// apart, and every pair of places that hold equal bytes.
TEST(StatisticsTest, CountsOnlyFiguresMatchTheBytesCountedDirectly)
{
    for (const std::string& bytes : {std::string("The quick brown fox jumps over the lazy dog.\n"),
                                     std::string(1000, 'A'), Uniform(), Uneven(), std::string("ab")}) {
        SCOPED_TRACE(bytes.substr(0, 20));
        const ByteStatistics s = ComputeStatistics(CountsOf(bytes));
        const double n = static_cast<double>(bytes.size());
        double sum = 0, largest = 0, equalPairs = 0;
        for (std::size_t i = 0; i < bytes.size(); ++i) {
            sum += static_cast<unsigned char>(bytes[i]);
            largest = std::max(largest, static_cast<double>(std::count(bytes.begin(), bytes.end(), bytes[i])));
            for (std::size_t j = i + 1; j < bytes.size(); ++j)
                equalPairs += bytes[i] == bytes[j];
        }
        EXPECT_NEAR(*s.mean, sum / n, 1e-12);
        EXPECT_NEAR(*s.minEntropy, -std::log2(largest / n), 1e-12);
        EXPECT_NEAR(*s.indexOfCoincidence, equalPairs / (n * (n - 1) / 2), 1e-12);
    }
    // Uniform bytes meet the reference value when there are very many.
    ByteCounts even;
    even.fill(std::uint64_t{1} << 40);
    EXPECT_NEAR(*ComputeStatistics(even).indexOfCoincidence, UniformCoincidence, 1e-12);
    EXPECT_EQ(*ComputeStatistics(even).minEntropy, 8.0);
    // One byte has no pair: no index; its value is all there is.
    const ByteStatistics one = ComputeStatistics(CountsOf("x"));
    EXPECT_FALSE(one.indexOfCoincidence);
    EXPECT_EQ(FormatFigure(one.minEntropy, 6), "0.000000");
}

// Totals on both sides of 2^32 bytes, where the sums are made in whole
// numbers below and in long double above, up to the most a count holds.
TEST(StatisticsTest, FiguresOfTotalsFromTwoToTheThirtyTwoToTheMostACountHolds)
{
    constexpr std::uint64_t Most = std::numeric_limits<std::uint64_t>::max();
    constexpr std::uint64_t Four = std::uint64_t{1} << 32;
    struct Case {
        std::uint64_t as, bs;  // counts of 'A' and 'B'
    };
    for (const Case c : {Case{Four - 2, 1}, Case{Four - 1, 1}, Case{Four, 1}, Case{Most, 0}}) {
        SCOPED_TRACE(testing::Message() << c.as << " A and " << c.bs << " B");
        ByteCounts counts{};
        counts['A'] = c.as;
        counts['B'] = c.bs;
        const ByteStatistics s = ComputeStatistics(counts);
        const long double a = static_cast<long double>(c.as), b = static_cast<long double>(c.bs), n = a + b;
        const long double e = n / 256;
        const long double chi = (a - e) * (a - e) / e + (b - e) * (b - e) / e + 254 * e;
        EXPECT_NEAR(*s.chiSquare, static_cast<double>(chi), 1e-12 * static_cast<double>(chi));
        EXPECT_NEAR(*s.mean, static_cast<double>((65 * a + 66 * b) / n), 1e-12);
        EXPECT_NEAR(*s.indexOfCoincidence, static_cast<double>((a * (a - 1) + b * (b > 0 ? b - 1 : 0)) / (n * (n - 1))),
                    1e-12);
    }
}

TEST(StatisticsTest, EmptyFileHasNoFiguresButItsSize)
{
    const ByteStatistics s = ComputeStatistics(ByteCounts{});
    EXPECT_EQ(s.total, 0u);
    EXPECT_EQ(s.distinct, 0);
    for (const auto& figure : {s.entropy, s.optimumCompression, s.chiSquare, s.pValue, s.mean, s.minEntropy,
                               s.indexOfCoincidence, s.nulShare, s.printableShare, s.whitespaceShare,
                               s.controlShare, s.highShare})
        EXPECT_EQ(FormatFigure(figure, 4), "n/a");
    EXPECT_EQ(s.verdict, Verdict::Empty);
    EXPECT_STREQ(VerdictText(s.verdict), "empty");
}

TEST(StatisticsTest, PValueMatchesChiSquareQuantiles)
{
    // Quantiles of the chi-square distribution with 255 degrees of freedom.
    const struct {
        double chiSquare, upperTail;
    } quantiles[] = {{219.0252, 0.95}, {254.3336, 0.50}, {293.2478, 0.05}, {310.4574, 0.01}};
    for (const auto& q : quantiles) {
        // One value k above the expected count e and one k below give a
        // chi-square of 2 k^2 / e; a large e makes the rounding of k negligible.
        const double expected = 1e8;
        ByteCounts counts;
        counts.fill(static_cast<std::uint64_t>(expected));
        const auto k = static_cast<std::uint64_t>(std::llround(std::sqrt(q.chiSquare * expected / 2)));
        counts[0] += k;
        counts[1] -= k;
        const ByteStatistics s = ComputeStatistics(counts);
        EXPECT_NEAR(*s.chiSquare, q.chiSquare, 0.01);
        EXPECT_NEAR(*s.pValue, q.upperTail, 1e-4) << "chi-square " << q.chiSquare;
    }
}

struct VerdictCase {
    const char* name;
    ByteCounts counts;
    Verdict verdict;
};

ByteCounts Alternating(std::uint64_t base, std::uint64_t deviation)
{
    ByteCounts counts;
    for (std::size_t v = 0; v < 256; ++v)
        counts[v] = v % 2 ? base + deviation : base - deviation;
    return counts;
}

TEST(StatisticsTest, VerdictFollowsItsRules)
{
    ByteCounts fewHighValues{};
    for (std::size_t v = 0x80; v < 0x90; ++v)
        fewHighValues[v] = 10 + v;
    ByteCounts mostlyText = CountsOf(std::string(94, 'x') + std::string(6, '\x01'));
    ByteCounts justText = CountsOf(std::string(96, 'x') + std::string(4, '\xFF'));
    // Text must be more than 95 %: exactly 95 is not enough, whitespace or not.
    ByteCounts borderText = CountsOf(std::string(95, 'x') + std::string(5, '\x01'));
    ByteCounts borderWithLines = CountsOf(std::string(90, 'x') + std::string(5, '\n') + std::string(5, '\x80'));
    const VerdictCase cases[] = {
        {"empty", ByteCounts{}, Verdict::Empty},
        {"one value", CountsOf(std::string(5, '\0')), Verdict::OneValue},
        {"96 % text", justText, Verdict::Text},
        {"94 % text", mostlyText, Verdict::Binary},
        {"95 % text", borderText, Verdict::Binary},
        {"95 % text with line feeds", borderWithLines, Verdict::Binary},
        // Chi-square 256 * 32^2 / 1000 = 262: as likely as chance gives.
        {"random", Alternating(1000, 32), Verdict::RandomOrEncrypted},
        // Chi-square 2560: far too uneven for chance, entropy still high.
        {"compressed", Alternating(1000, 100), Verdict::Compressed},
        {"binary", fewHighValues, Verdict::Binary},
    };
    for (const VerdictCase& c : cases) {
        const ByteStatistics s = ComputeStatistics(c.counts);
        EXPECT_EQ(s.verdict, c.verdict) << c.name << ": " << VerdictText(s.verdict);
    }
}

// The rules are written from the thresholds that judge: the text must read as
// the rules work.
TEST(StatisticsTest, RulesTextStatesTheThresholds)
{
    EXPECT_STREQ(VerdictRules(),
                 "empty: no bytes\n"
                 "one value: a single byte value throughout\n"
                 "text: printable ASCII and whitespace above 95 %\n"
                 "random or encrypted: entropy above 7.9 bits per byte and p-value between 0.01 and 0.99\n"
                 "compressed: entropy above 7.5 bits per byte\n"
                 "binary: anything else");
}

}  // namespace
