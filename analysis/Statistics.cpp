#include "Statistics.h"

#include "Texts.h"

#include <boost/math/special_functions/gamma.hpp>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace {

// Thresholds of the verdict besides the entropies; see VerdictRules.
constexpr double TextShareAbove = 95.0;
constexpr double RandomPValueLow = 0.01;
// An upper bound too, because counts can be more even than chance allows: every value equally
// often gives a chi-square of 0 and a p-value of 1.
constexpr double RandomPValueHigh = 0.99;

bool IsWhitespace(int value)
{
    return value == '\t' || value == '\n' || value == '\r' || value == ' ';
}

// The order of the tests matters. The empty case must leave first, as the figures read below it
// have no value then. A file of spaces alone is one value, not text. Entropy 7.95 with a p-value
// of 0.001 fails the random test and falls through to compressed.
Verdict Judge(const ByteStatistics& s)
{
    if (s.total == 0)
        return Verdict::Empty;
    if (s.distinct == 1)
        return Verdict::OneValue;
    if (*s.textShare > TextShareAbove)
        return Verdict::Text;
    if (*s.entropy > RandomEntropyAbove && *s.pValue > RandomPValueLow && *s.pValue < RandomPValueHigh)
        return Verdict::RandomOrEncrypted;
    if (*s.entropy > CompressedEntropyAbove)
        return Verdict::Compressed;
    return Verdict::Binary;
}

}  // namespace

ByteStatistics ComputeStatistics(const ByteCounts& counts)
{
    ByteStatistics s;
    std::uint64_t nul = 0, printable = 0, whitespace = 0, control = 0, high = 0, text = 0;
    long double sum = 0;
    long double pairs = 0;  // of bytes with equal values
    // The same sums in whole numbers, wrapping where the file is big.
    std::uint64_t wholeSum = 0, wholePairs = 0;
    std::uint64_t largest = 0;
    for (int value = 0; value < 256; ++value) {
        const std::uint64_t count = counts[static_cast<std::size_t>(value)];
        s.total += count;
        largest = std::max(largest, count);
        wholePairs += count > 0 ? count * (count - 1) : 0;
        s.distinct += count > 0;
        wholeSum += count * static_cast<std::uint64_t>(value);
        const bool isPrintable = value >= 0x20 && value <= 0x7E;
        nul += value == 0 ? count : 0;
        printable += isPrintable ? count : 0;
        whitespace += IsWhitespace(value) ? count : 0;
        control += ((value >= 0x01 && value <= 0x1F && !IsWhitespace(value)) || value == 0x7F) ? count : 0;
        high += value >= 0x80 ? count : 0;
        text += isPrintable || IsWhitespace(value) ? count : 0;
    }
    if (s.total == 0)
        return s;
    // Under 2^32 bytes every product and every partial sum is a whole
    // number under 2^64, which a long double of 64 bits holds exactly: the
    // whole sums are the long double ones to the last bit, without a chain
    // of long double additions on each value.
    if (s.total < (std::uint64_t{1} << 32) && std::numeric_limits<long double>::digits >= 64) {
        sum = static_cast<long double>(wholeSum);
        pairs = static_cast<long double>(wholePairs);
    } else {
        for (int value = 0; value < 256; ++value) {
            const std::uint64_t count = counts[static_cast<std::size_t>(value)];
            pairs += count > 0 ? static_cast<long double>(count) * static_cast<long double>(count - 1) : 0;
            sum += static_cast<long double>(count) * value;
        }
    }

    const long double total = static_cast<long double>(s.total);
    const long double expected = total / 256;
    // Equal counts make equal terms, and the files of a corpus, a few KiB
    // each, have a few dozen counts among their 256 values: each term is
    // divided out once and then found again, the same to the last bit.
    // The divisions were most of a small file's statistics.
    constexpr std::size_t Terms = 64;
    // Each place starts with a count that belongs in the next place, so
    // that no count finds a term that was never divided out.
    std::array<std::uint64_t, Terms> termCounts;
    for (std::size_t at = 0; at < Terms; ++at)
        termCounts[at] = at + 1;
    std::array<long double, Terms> terms{};
    long double chiSquare = 0;
    for (const std::uint64_t count : counts) {
        const std::size_t at = count % Terms;
        if (termCounts[at] != count) {
            const long double c = static_cast<long double>(count);
            termCounts[at] = count;
            terms[at] = (c - expected) * (c - expected) / expected;
        }
        chiSquare += terms[at];
    }
    s.entropy = ShannonEntropy(counts);
    s.optimumCompression = (8 - *s.entropy) / 8 * 100;
    s.chiSquare = static_cast<double>(chiSquare);
    // The upper tail of the chi-square distribution with 255 degrees of freedom.
    s.pValue = boost::math::gamma_q(255.0 / 2, static_cast<double>(chiSquare) / 2);
    s.mean = static_cast<double>(sum / total);
    s.minEntropy = static_cast<double>(std::log2(total / static_cast<long double>(largest)));
    if (s.total > 1)
        s.indexOfCoincidence = static_cast<double>(pairs / (total * (total - 1)));
    const auto share = [total](std::uint64_t part) { return static_cast<double>(part * 100.0L / total); };
    s.nulShare = share(nul);
    s.printableShare = share(printable);
    s.whitespaceShare = share(whitespace);
    s.controlShare = share(control);
    s.highShare = share(high);
    s.textShare = share(text);
    s.verdict = Judge(s);
    return s;
}

namespace {

// c log2 c for the counts of small windows, where an entropy profile computes
// one entropy every few hundred bytes: a look-up is some twenty times faster
// than the logarithm.
constexpr std::uint64_t CountLogTableSize = 4096;

const long double* CountLogTable()
{
    static const auto table = [] {
        std::vector<long double> values(CountLogTableSize);
        for (std::uint64_t c = 1; c < CountLogTableSize; ++c)
            values[c] = static_cast<long double>(c) * std::log2(static_cast<long double>(c));
        return values;
    }();
    return table.data();
}

// Out of the loop that sums the look-ups, so that its sum stays in a
// register: a call in it made the compiler keep the sum in memory, and an
// extended-precision store costs more than the addition (a profile of 4 KiB
// windows spent a third of its time there).
[[gnu::noinline]] long double LargeCountLog(std::uint64_t count)
{
    const long double c = static_cast<long double>(count);
    return c * std::log2(c);
}

}  // namespace

std::optional<double> ShannonEntropy(const ByteCounts& counts)
{
    const std::uint64_t bytes = TotalOf(counts);
    if (bytes == 0)
        return std::nullopt;
    // -sum(c/n log2(c/n)) as log2 n - sum(c log2 c) / n: one logarithm per
    // count that a table can hold. Rounding may step just outside 0..8.
    const long double total = static_cast<long double>(bytes);
    const long double* const table = CountLogTable();  // 0 log2 0 taken as 0
    long double sum = 0;
    for (const std::uint64_t count : counts) {
        if (count == bytes)
            return 0.0;
        sum += count < CountLogTableSize ? table[count] : LargeCountLog(count);
    }
    return std::clamp(static_cast<double>(std::log2(total) - sum / total), 0.0, 8.0);
}

const char* VerdictText(Verdict verdict)
{
    switch (verdict) {
    case Verdict::Empty: return "empty";
    case Verdict::OneValue: return "one value";
    case Verdict::Text: return "text";
    case Verdict::RandomOrEncrypted: return "random or encrypted";
    case Verdict::Compressed: return "compressed";
    case Verdict::Binary: return "binary";
    }
    return "";
}

const char* VerdictRules()
{
    // Written from the thresholds themselves, so that the text cannot go stale.
    static const std::string rules =
        "empty: no bytes\n"
        "one value: a single byte value throughout\n"
        "text: printable ASCII and whitespace above " + FormatFigure(TextShareAbove, 0) + " %\n"
        "random or encrypted: entropy above " + FormatFigure(RandomEntropyAbove, 1) +
        " bits per byte and p-value between " + FormatFigure(RandomPValueLow, 2) + " and " +
        FormatFigure(RandomPValueHigh, 2) + "\n"
        "compressed: entropy above " + FormatFigure(CompressedEntropyAbove, 1) + " bits per byte\n"
        "binary: anything else";
    // The string is static, so the pointer stays valid after the return.
    return rules.c_str();
}
