// Figures that tell what kind of data a tally came from: text, code,
// compressed, encrypted or padding.
#pragma once

#include "ByteCounts.h"

#include <cstdint>
#include <optional>
#include <string>

enum class Verdict { Empty, OneValue, Text, RandomOrEncrypted, Compressed, Binary };

struct ByteStatistics {
    std::uint64_t total = 0;  // bytes
    int distinct = 0;         // byte values that occur, of 256
    // The figures below need data: none for an empty file.
    std::optional<double> entropy;             // Shannon entropy, bits per byte
    std::optional<double> optimumCompression;  // (8 - entropy) / 8, in percent
    std::optional<double> chiSquare;           // against a uniform distribution, 255 degrees of freedom
    std::optional<double> pValue;              // chance that random data gives a chi-square this large
    std::optional<double> mean;                // arithmetic mean of the byte values
    std::optional<double> minEntropy;          // -log2 of the largest value's share, bits per byte
    // The chance that two bytes drawn apart are equal, sum n(n-1) / (N(N-1));
    // none for fewer than two bytes.
    std::optional<double> indexOfCoincidence;
    // Shares in percent. Whitespace is tab, line feed, carriage return and
    // space; space is printable too. Other control bytes are 0x01..0x1F but
    // those three, and 0x7F.
    std::optional<double> nulShare, printableShare, whitespaceShare, controlShare, highShare;
    std::optional<double> textShare;  // printable or whitespace
    Verdict verdict = Verdict::Empty;
};

ByteStatistics ComputeStatistics(const ByteCounts& counts);

// The Shannon entropy of `counts` in bits per byte, 0 to 8; none without bytes.
std::optional<double> ShannonEntropy(const ByteCounts& counts);

// Digits after the point wherever an entropy is shown, a file's or a window's.
inline constexpr int EntropyDecimals = 6;

// The index of coincidence of bytes where every value is equally likely.
inline constexpr double UniformCoincidence = 1.0 / 256;

// The entropies in bits per byte above which the verdict says "compressed",
// and "random or encrypted" where the p-value agrees; held here alone, so
// that what marks them on a plot never drifts from the rules.
inline constexpr double CompressedEntropyAbove = 7.5;
inline constexpr double RandomEntropyAbove = 7.9;

// "empty", "one value", "text", "random or encrypted", "compressed", "binary".
const char* VerdictText(Verdict verdict);

// How the verdict is reached, one rule a line, the first that holds wins.
const char* VerdictRules();
