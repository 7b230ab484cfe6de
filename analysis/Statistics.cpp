#include "Statistics.h"

#include <boost/math/special_functions/gamma.hpp>

#include <cmath>

namespace {

// Thresholds of the verdict; see VerdictRules.
constexpr double TextShareAbove = 95.0;
constexpr double RandomEntropyAbove = 7.9;
constexpr double RandomPValueLow = 0.01;
constexpr double RandomPValueHigh = 0.99;
constexpr double CompressedEntropyAbove = 7.5;

bool IsWhitespace(int value)
{
    return value == '\t' || value == '\n' || value == '\r' || value == ' ';
}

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
    for (int value = 0; value < 256; ++value) {
        const std::uint64_t count = counts[static_cast<std::size_t>(value)];
        s.total += count;
        s.distinct += count > 0;
        sum += static_cast<long double>(count) * value;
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

    const long double total = static_cast<long double>(s.total);
    const long double expected = total / 256;
    long double entropy = 0, chiSquare = 0;
    for (const std::uint64_t count : counts) {
        const long double c = static_cast<long double>(count);
        if (count > 0)
            entropy -= c / total * std::log2(c / total);
        chiSquare += (c - expected) * (c - expected) / expected;
    }
    s.entropy = static_cast<double>(entropy);
    s.optimumCompression = static_cast<double>((8 - entropy) / 8 * 100);
    s.chiSquare = static_cast<double>(chiSquare);
    // The upper tail of the chi-square distribution with 255 degrees of freedom.
    s.pValue = boost::math::gamma_q(255.0 / 2, static_cast<double>(chiSquare) / 2);
    s.mean = static_cast<double>(sum / total);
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
    return "empty: no bytes\n"
           "one value: a single byte value throughout\n"
           "text: printable ASCII and whitespace above 95 %\n"
           "random or encrypted: entropy above 7.9 bits per byte and p-value between 0.01 and 0.99\n"
           "compressed: entropy above 7.5 bits per byte\n"
           "binary: anything else";
}
