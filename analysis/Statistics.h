// Figures that tell what kind of data a tally came from: text, code,
// compressed, encrypted or padding.
#pragma once

#include "ByteTally.h"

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
    // Shares in percent. Whitespace is tab, line feed, carriage return and
    // space; space is printable too. Other control bytes are 0x01..0x1F but
    // those three, and 0x7F.
    std::optional<double> nulShare, printableShare, whitespaceShare, controlShare, highShare;
    std::optional<double> textShare;  // printable or whitespace
    Verdict verdict = Verdict::Empty;
};

ByteStatistics ComputeStatistics(const ByteCounts& counts);

// "empty", "one value", "text", "random or encrypted", "compressed", "binary".
const char* VerdictText(Verdict verdict);

// How the verdict is reached, one rule a line, the first that holds wins.
const char* VerdictRules();

// `value` with `decimals` digits after the point, or "n/a" when there is none.
std::string FormatFigure(std::optional<double> value, int decimals);

// Digits after the point wherever these figures are shown, so that every
// front end prints the same numbers.
inline constexpr int EntropyDecimals = 6;
inline constexpr int ChiSquareDecimals = 2;
inline constexpr int PValueDecimals = 4;

// "0x41".
std::string HexText(int value);

// `count` in groups of three digits for reading: "18 446 744 073 709 551 615".
std::string GroupedCount(std::uint64_t count);

// `count` as a percentage of `total` with `decimals` digits, "n/a" when the total is 0.
std::string PercentText(std::uint64_t count, std::uint64_t total, int decimals);

// `text` as a CSV field: quoted where it holds a comma, a double quote or a line break.
std::string CsvField(const std::string& text);
