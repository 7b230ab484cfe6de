#include "ByteTally.h"
#include "OrderFigures.h"
#include "Statistics.h"
#include "Texts.h"

#include "TestFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

namespace fs = std::filesystem;
using Bytes = std::vector<unsigned char>;

// A file's figures as `ent -t` prints them, to six decimals ("%f"): size,
// entropy, chi-square, mean, Monte Carlo pi and serial correlation; "n/a"
// where a figure has no value.
struct TerseLine {
    std::string size, entropy, chiSquare, mean, pi, correlation;
    bool operator==(const TerseLine&) const = default;
};

void PrintTo(const TerseLine& l, std::ostream* out)
{
    *out << l.size << ',' << l.entropy << ',' << l.chiSquare << ',' << l.mean << ',' << l.pi << ',' << l.correlation;
}

std::string Digits(std::optional<double> value)
{
    return FormatFigure(value, 6);
}

TerseLine OursOf(const ByteCounts& counts, const OrderStatistics& order)
{
    const ByteStatistics s = ComputeStatistics(counts);
    return {std::to_string(s.total), Digits(s.entropy), Digits(s.chiSquare), Digits(s.mean),
            Digits(order.monteCarloPi), Digits(order.serialCorrelation)};
}

// The tool's second line, "1,size,entropy,chi-square,mean,pi,correlation".
// It prints nan where a figure has no value, and -100000 for a correlation
// of bytes that are all equal; and an entropy of 0 for no bytes, which has
// none.
TerseLine ParseTerse(const std::string& output)
{
    std::istringstream lines(output);
    std::string header, values;
    std::getline(lines, header);
    std::getline(lines, values);
    std::vector<std::string> fields;
    std::istringstream cells(values);
    for (std::string cell; std::getline(cells, cell, ',');)
        fields.push_back(cell.find("nan") != std::string::npos || cell == "-100000.000000" ? "n/a" : cell);
    if (fields.size() != 7 || fields[0] != "1")
        return {"unreadable: " + output, "", "", "", "", ""};
    if (fields[1] == "0")
        fields[2] = "n/a";
    return {fields[1], fields[2], fields[3], fields[4], fields[5], fields[6]};
}

// What `ent -t` prints for the file at `path`; "" where it cannot be run.
std::string RunTerse(const fs::path& path)
{
    std::string output;
#ifndef _WIN32
    // The test folder's names hold no quote.
    std::FILE* pipe = ::popen(("ent -t '" + path.string() + "' 2>&1").c_str(), "r");
    if (!pipe)
        return output;
    char buffer[4096];
    for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;)
        output.append(buffer, got);
    if (::pclose(pipe) != 0)
        return "";
#else
    (void)path;
#endif
    return output;
}

Bytes RandomBytes(std::size_t size, unsigned seed)
{
    std::mt19937 random(seed);
    Bytes bytes(size);
    for (unsigned char& b : bytes)
        b = static_cast<unsigned char>(random());
    return bytes;
}

ByteCounts CountsOf(const Bytes& bytes)
{
    ByteCounts counts{};
    CountBytes(bytes.data(), bytes.size(), counts);
    return counts;
}

Bytes Text()
{
    const std::string sentences[] = {
        "The spectrum shows how often each byte value occurs. ",
        "Text keeps to letters, digits and spaces, and a few marks between them.\n",
        "Compressed and encrypted data use every value about equally often; ",
        "a program has its opcodes, its tables of numbers and its strings. ",
    };
    std::string text;
    for (int i = 0; i < 400; ++i)
        text += sentences[(i * 7 + i / 5) % 4];
    return Bytes(text.begin(), text.end());
}

Bytes Repeated(const Bytes& piece, int times)
{
    Bytes bytes;
    for (int i = 0; i < times; ++i)
        bytes.insert(bytes.end(), piece.begin(), piece.end());
    return bytes;
}

Bytes Program()
{
    std::ifstream file("/bin/ls", std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), {});
}

using OrderFiguresTest = TestFolder;

// Every figure that ent prints, read in one pass with the counts, equals
// its printed digits: a file too short for a point, a point exactly on the
// circle's edge (inside, for ent), bytes all equal, text, a program,
// random bytes a multiple of 6 long and not.
TEST_F(OrderFiguresTest, EqualTheRandomnessToolsFiguresToTheirPrintedDigits)
{
#ifdef _WIN32
    GTEST_SKIP() << "ent is a Debian package, not on Windows";
#endif
    ASSERT_NE(RunTerse(Write("probe", {1})), "") << "ent is not installed: tools/dev.sh test installs it";
    const struct {
        const char* name;
        Bytes bytes;
    } cases[] = {
        {"empty", {}},
        {"one-byte", {'A'}},
        {"five-bytes", {0, 255, 7, 128, 9}},
        {"all-equal", Bytes(1000, 'A')},
        {"circle-edge", Repeated({0xFF, 0xFF, 0xFF, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF, 0xFF}, 50)},
        {"text", Text()},
        {"program", Program()},
        {"random-6n", RandomBytes(600'006, 1)},
        {"random-6n+4", RandomBytes(std::size_t{1} << 20, 2)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path path = Write(c.name, c.bytes);
        OrderFigures order;
        const std::optional<ByteCounts> counts = Tally(path, {.order = &order});
        ASSERT_TRUE(counts);
        EXPECT_EQ(OursOf(*counts, order.Result(*counts)), ParseTerse(RunTerse(path)));
    }
}

// Past 2^32 bytes nothing wraps: a block of 64 KiB 65,537 times and five
// bytes more, against what ent printed for those bytes (made by
// python3 -c 'import sys; b = bytes(((i * 2654435761) & 0xFFFFFFFF) >> 24
// for i in range(65536)); [sys.stdout.buffer.write(b) for _ in
// range(65537)]; sys.stdout.buffer.write(b"tail!")' | ent -t), which takes
// it a minute to read.
TEST(OrderFiguresBeyond32BitsTest, EqualTheRandomnessToolsFigures)
{
    Bytes block(std::size_t{1} << 16);
    for (std::uint32_t i = 0; i < block.size(); ++i)
        block[i] = static_cast<unsigned char>((i * 2654435761u) >> 24);
    const Bytes tail = {'t', 'a', 'i', 'l', '!'};
    OrderFigures order;
    ByteCounts counts{};
    for (int i = 0; i < 65537; ++i)
        order.Add(block.data(), block.size());
    CountBytes(block.data(), block.size(), counts);
    for (std::uint64_t& count : counts)
        count *= 65537;
    order.Add(tail.data(), tail.size());
    CountBytes(tail.data(), tail.size(), counts);
    EXPECT_EQ(OursOf(counts, order.Result(counts)),
              ParseTerse("0,File-bytes,Entropy,Chi-square,Mean,Monte-Carlo-Pi,Serial-Correlation\n"
                         "1,4295032837,7.999990,59392.882744,127.499222,3.072876,-0.416446\n"));
}

// Where the buffers end changes nothing: the same bytes in one piece and in
// pieces of odd sizes, across groups of 6 and the 64 KiB blocks of the sums.
TEST(OrderFiguresPiecesTest, AnyCutGivesTheSameFigures)
{
    const Bytes random = RandomBytes(300'001, 3);
    const Bytes text = Text();
    for (const Bytes* bytes : {&random, &text}) {
        const OrderStatistics whole = OrderStatisticsOf(bytes->data(), bytes->size());
        for (const std::vector<std::size_t>& pieces :
             {std::vector<std::size_t>{1}, {5, 7}, {6, 0, 11}, {4095, 1, 4097}, {65537, 3}}) {
            SCOPED_TRACE(::testing::PrintToString(pieces));
            OrderFigures order;
            for (std::size_t at = 0, i = 0; at < bytes->size(); ++i) {
                const std::size_t size = std::min(pieces[i % pieces.size()], bytes->size() - at);
                order.Add(bytes->data() + at, size);
                at += size;
            }
            const OrderStatistics cut = order.Result(CountsOf(*bytes));
            EXPECT_EQ(cut.serialCorrelation, whole.serialCorrelation);
            EXPECT_EQ(cut.monteCarloPi, whole.monteCarloPi);
            EXPECT_EQ(cut.piErrorPercent, whole.piErrorPercent);
        }
    }
}

// The error is the estimate's distance from pi in percent of pi, as the
// tool prints it: 4 (every point inside) misses by 27.32 %.
TEST(OrderFiguresPiecesTest, TheErrorIsInPercentOfPi)
{
    const Bytes inside(60, 0);
    const OrderStatistics order = OrderStatisticsOf(inside.data(), inside.size());
    EXPECT_EQ(order.monteCarloPi, 4.0);
    EXPECT_EQ(FormatFigure(order.piErrorPercent, 2), "27.32");
    EXPECT_FALSE(order.serialCorrelation) << "all bytes equal";
}

// Counts of other bytes would give a wrong correlation: refused.
TEST(OrderFiguresPiecesTest, CountsOfOtherBytesAreRefused)
{
    const Bytes bytes = {1, 2, 3};
    OrderFigures order;
    order.Add(bytes.data(), bytes.size());
    EXPECT_THROW(order.Result(CountsOf({1, 2})), std::invalid_argument);
}

}  // namespace
