/*
 * Holds CompareCounts to figures computed a second way, and to exact answers where spectra are
 * equal, disjoint, empty or of one value. CountsOf turns byte strings into 256 counts; each
 * parameterised pair goes to both CompareCounts and WorkedOut, and ExpectNear sets the results
 * side by side. Fixed data and a fixed seed make a failure repeatable.
 */
#include "Compare.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <random>
#include <string>
#include <vector>

namespace {

ByteCounts CountsOf(const std::string& bytes)
{
    ByteCounts counts{};
    // Unsigned, because a plain char may be signed and byte 0x8b would then be a negative index.
    for (const unsigned char b : bytes)
        ++counts[b];
    return counts;
}

std::string FromHex(const std::string& hex)
{
    std::string bytes;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes += static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16));
    return bytes;
}

const std::string Text =
    "A byte spectrum counts how often each of the 256 byte values occurs in a file. "
    "Text keeps to the printable letters, digits and a few blanks; code spreads over more values; "
    "compressed and encrypted data use every value about as often as any other. "
    "Two files from one source have spectra alike, and their difference is noise. "
    "A file and its compressed copy differ in almost every value.\n";

// Text as Python's gzip.compress(text, compresslevel=9, mtime=0) writes it.
const std::string Gzipped = FromHex(
    "1f8b08000000000002034d90316ec3300c45f79ee21f20c850a05d3ae50ebd002dd3b5605934482a896f5f5a49806c12"
    "c8cff7c80b86dd19b671726d2b92b4ea86596e90c9b98229cdf184cf8ccfafef47fb954a6383a4d4d4902b08532e7cc6"
    "2fdf1d0bf36670e9994d73751a0aa3b03bab9d30e6bf1c0caae391e31b864275b19f808f878a328d31fcca8a55f4453b"
    "ca6bd4cc78ec59ae49f7cde33792139a313832fba31f344873903df7a003b843c249c3f326ddd830a9ac901a5c699a18"
    "335d5fe72050c90b9f3a2d7259437d9a5883ccc8862ad962e94b1fd5bb8ebdde34936cfb33d3af5456317fb73c7ffc03"
    "ece52bff81010000");

std::string RandomBytes(std::size_t size)
{
    // With a fixed seed, calls of one size return equal strings. The pair of halves relies on
    // this: it calls twice and cuts both results at the same place.
    std::mt19937_64 generator(20261215);
    std::string bytes(size, '\0');
    for (char& b : bytes)
        b = static_cast<char>(generator() & 0xFF);
    return bytes;
}

// --- The figures worked out another way than the code under test: the
// divergence from entropies, the statistic from the table of expected
// counts, the p-value by the recurrence Q(s + 1, y) = Q(s, y) + y^s e^-y / s!
// from Q(1/2, y) = erfc(sqrt y) or Q(1, y) = e^-y.

long double Entropy(const std::vector<long double>& shares)
{
    long double h = 0;
    // A share of 0 adds nothing; unguarded, 0 times log2(0) would turn the sum into NaN.
    for (const long double p : shares)
        h -= p > 0 ? p * std::log2(p) : 0;
    return h;
}

// Gives Q(degrees / 2, chiSquare / 2), stepping up by 1 from 1/2 for odd degrees or 1 for even, so
// degrees must be at least 1. For 4 degrees and 7.0, y is 3.5: q starts at e^-3.5, one step adds
// 3.5 e^-3.5, and the result is 4.5 e^-3.5, about 0.136.
long double UpperGamma(int degrees, long double chiSquare)
{
    const long double y = chiSquare / 2;
    long double s = degrees % 2 ? 0.5L : 1.0L;
    long double q = degrees % 2 ? std::erfc(std::sqrt(y)) : std::exp(-y);
    // Terms are formed in logarithms, since y^s alone can overflow before e^-y brings it down.
    for (; s < degrees / 2.0L; s += 1)
        q += y > 0 ? std::exp(s * std::log(y) - y - std::lgamma(s + 1)) : 0;
    return q;
}

struct Reference {
    long double jsDistance;
    long double chiSquare;
    int degrees;
    long double pValue;
    std::vector<std::pair<int, long double>> contributions;  // by value, largest first
};

// Both files must hold data, as their totals are divisors.
Reference WorkedOut(const ByteCounts& a, const ByteCounts& b)
{
    const ByteCounts* rows[] = {&a, &b};
    long double rowTotals[2] = {0, 0};
    for (int r = 0; r < 2; ++r)
        for (const std::uint64_t c : *rows[r])
            rowTotals[r] += static_cast<long double>(c);
    const long double total = rowTotals[0] + rowTotals[1];
    std::vector<long double> p(256), q(256), m(256);
    Reference reference{};
    for (int v = 0; v < 256; ++v) {
        p[v] = a[v] / rowTotals[0];
        q[v] = b[v] / rowTotals[1];
        m[v] = (p[v] + q[v]) / 2;
        const long double column = static_cast<long double>(a[v]) + static_cast<long double>(b[v]);
        // A value in neither file has an expected count of 0, which would give 0 / 0, and it adds
        // no degree of freedom.
        if (column == 0)
            continue;
        long double contribution = 0;
        for (int r = 0; r < 2; ++r) {
            const long double expected = rowTotals[r] * column / total;
            const long double observed = static_cast<long double>((*rows[r])[v]);
            contribution += (observed - expected) * (observed - expected) / expected;
        }
        reference.chiSquare += contribution;
        reference.contributions.emplace_back(v, contribution);
        ++reference.degrees;
    }
    --reference.degrees;
    // Rounding can leave the divergence of near-equal spectra just below 0, where the root would
    // be NaN.
    reference.jsDistance = std::sqrt(std::max(0.0L, Entropy(m) - (Entropy(p) + Entropy(q)) / 2));
    reference.pValue = UpperGamma(reference.degrees, reference.chiSquare);
    // Stable, so equal contributions stay in rising byte value; the test expects the same order of
    // CompareCounts.
    std::stable_sort(reference.contributions.begin(), reference.contributions.end(),
                     [](const auto& x, const auto& y) { return x.second > y.second; });
    return reference;
}

void ExpectNear(double actual, long double expected, const char* what)
{
    // The tolerance is relative above 1 and absolute below: a statistic of 1,000,000 may be off by
    // 0.001, a p-value by 1e-9.
    EXPECT_NEAR(actual, static_cast<double>(expected), 1e-9 * std::max(1.0L, std::fabs(expected))) << what;
}

struct Pair {
    const char* name;
    ByteCounts a, b;
};

void PrintTo(const Pair& pair, std::ostream* out) { *out << pair.name; }

ByteCounts PastThirtyTwoBits(std::uint64_t scale)
{
    ByteCounts counts{};
    // Fills 86 values, 0 to 255 in threes, each with at least 2^33, so a count cut to 32 bits
    // would change the figures.
    for (std::size_t v = 0; v < 256; v += 3)
        counts[v] = (std::uint64_t{1} << 33) + scale * v * v;
    return counts;
}

class ComparePairTest : public ::testing::TestWithParam<Pair> {};

TEST_P(ComparePairTest, MatchesTheFiguresWorkedOutApart)
{
    const Pair& pair = GetParam();
    const Comparison c = CompareCounts(pair.a, pair.b);
    const Reference r = WorkedOut(pair.a, pair.b);
    // Stops the test here, since reading an empty optional below would be undefined.
    ASSERT_TRUE(c.jsDistance && c.chiSquare && c.degreesOfFreedom && c.pValue);
    ExpectNear(*c.jsDistance, r.jsDistance, "distance");
    ExpectNear(*c.chiSquare, r.chiSquare, "chi-square");
    EXPECT_EQ(*c.degreesOfFreedom, r.degrees);
    ExpectNear(*c.pValue, r.pValue, "p-value");
    ASSERT_EQ(c.mostDifferent.size(), std::min<std::size_t>(5, r.contributions.size()));
    for (std::size_t i = 0; i < c.mostDifferent.size(); ++i) {
        const ValueDifference& d = c.mostDifferent[i];
        EXPECT_EQ(d.value, r.contributions[i].first) << "place " << i;
        ExpectNear(d.contribution, r.contributions[i].second, "contribution");
        ExpectNear(d.shareA, pair.a[d.value] * 100.0L / TotalOf(pair.a), "first share");
        ExpectNear(d.shareB, pair.b[d.value] * 100.0L / TotalOf(pair.b), "second share");
    }
}

// In TwoValuesNearlyAlike the expected counts are 1000.5 for 'a' and 999.5 for 'b'. Each observed
// count is 0.5 away, so 'b', with the smaller divisor, contributes slightly more and comes first.
INSTANTIATE_TEST_SUITE_P(
    Pairs, ComparePairTest,
    ::testing::Values(Pair{"TextAgainstItsGzip", CountsOf(Text), CountsOf(Gzipped)},
                      Pair{"HalvesOfOneRandomFile", CountsOf(RandomBytes(1 << 20).substr(0, 1 << 19)),
                           CountsOf(RandomBytes(1 << 20).substr(1 << 19))},
                      Pair{"CountsPastThirtyTwoBits", PastThirtyTwoBits(1000), PastThirtyTwoBits(1001)},
                      Pair{"TwoValuesNearlyAlike", CountsOf(std::string(1000, 'a') + std::string(1000, 'b')),
                           CountsOf(std::string(1001, 'a') + std::string(999, 'b'))}),
    [](const ::testing::TestParamInfo<Pair>& info) { return std::string(info.param.name); });

TEST(CompareTest, EqualSpectraAreAtNoDistanceAndCertainlyAlike)
{
    // The same file, and the same spectrum at twice the size.
    const ByteCounts text = CountsOf(Text);
    for (const ByteCounts& other : {text, CountsOf(Text + Text)}) {
        const Comparison c = CompareCounts(text, other);
        // Exact equality is meant, and an empty optional would fail it too, as it never equals a
        // number.
        EXPECT_EQ(c.jsDistance, 0.0);
        EXPECT_EQ(c.chiSquare, 0.0);
        EXPECT_EQ(c.pValue, 1.0);
        EXPECT_TRUE(c.mostDifferent.empty());
    }
}

TEST(CompareTest, DisjointSpectraAreAtDistanceOne)
{
    const Comparison c = CompareCounts(CountsOf("aab"), CountsOf("xyzz"));
    EXPECT_DOUBLE_EQ(*c.jsDistance, 1.0);
    // Every value's share in the other file is 0: the statistic is the bytes.
    EXPECT_DOUBLE_EQ(*c.chiSquare, 7.0);
    EXPECT_EQ(c.degreesOfFreedom, 4);
    ASSERT_EQ(c.mostDifferent.size(), 5u);
    // 'a' leads with 8/3: 2 seen where 6/7 is expected gives 32/21, and 0 where 8/7 is expected
    // gives 8/7. The next largest is 'z' with 3/2.
    EXPECT_EQ(c.mostDifferent[0].value, 'a');
    EXPECT_DOUBLE_EQ(c.mostDifferent[0].shareA, 200.0 / 3);
    EXPECT_EQ(c.mostDifferent[0].shareB, 0.0);
}

TEST(CompareTest, WithoutTwoFilesOfDataOrTwoValuesThereIsNoTest)
{
    const ByteCounts empty{};
    for (const auto& [a, b] : {std::pair{empty, CountsOf("abc")}, std::pair{CountsOf("abc"), empty},
                               std::pair{empty, empty}}) {
        const Comparison c = CompareCounts(a, b);
        EXPECT_FALSE(c.jsDistance || c.chiSquare || c.degreesOfFreedom || c.pValue);
        EXPECT_TRUE(c.mostDifferent.empty());
    }
    // One value throughout both: the same distribution, with nothing to test.
    const Comparison c = CompareCounts(CountsOf("aaa"), CountsOf("a"));
    // A distance needs only data in both files; the statistic needs a second value, as one value
    // leaves 1 - 1 = 0 degrees of freedom.
    EXPECT_EQ(c.jsDistance, 0.0);
    EXPECT_FALSE(c.chiSquare || c.degreesOfFreedom || c.pValue);
}

}  // namespace
