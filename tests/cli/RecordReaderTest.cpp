#include "RecordReader.h"
#include "Report.h"
#include "Texts.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <sstream>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The reader takes a line as JSON exactly where the JSON library does.
TEST(RecordReaderTest, AcceptsJsonWhereTheLibraryDoes)
{
    const std::string lines[] = {
        // Values of each kind, with blanks where the grammar allows them.
        "{}", "[]", " { } ", "\t[ 1 , 2 ]\r", "0", "-0", "1.5", "-1.5e+3", "1E-2", "true", "false", "null",
        R"("")", R"({"a":{"b":[null,{}]}})", R"({"a":1,"a":2})",
        // Numbers: the grammar, and a double's range, with past it only towards 0 allowed.
        "01", "1.", ".5", "-", "+1", "1e", "1e+", "0x10", "1.5.5", "--1", "Infinity", "NaN",
        "18446744073709551615", "18446744073709551616", "-9223372036854775809", "1e308", "1.7976931348623157e308",
        "1.8e308", "1e309", "-1e400", "1e-400", "0.0000001e-330", "0e99999", "4.9e-324",
        "1" + std::string(400, '0'), "0." + std::string(400, '0') + "1", "1" + std::string(300, '0') + "e10",
        // Strings: escapes, surrogates, controls and UTF-8.
        R"("\"\\\/\b\f\n\r\t")", R"("\u0041\u00e9\u20AC")", R"("\uD83D\uDE00")", R"("\uD83D")", R"("\uDE00")",
        R"("\uD83Dx")", R"("\uD83D\u0041")", R"("\u12")", R"("\u12G4")", R"("\x41")", R"("\a")", R"("\)",
        "\"tab\there\"", "\"nul\0here\""s, "\"\x7f\"", "\"caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80\"",
        "\"\xff\"", "\"\xc3\"", "\"\xc0\x80\"", "\"\xed\xa0\x80\"", "\"\xf4\x90\x80\x80\"", "\"\xe2\x82\"",
        "\"open", R"("a" "b")",
        // Structure.
        "{", "}", "[", "[1,]", "[,1]", "[1 2]", R"({"a"})", R"({"a":})", R"({a:1})", R"({"a":1,})", R"({"a":1 "b":2})",
        R"({"a":1}})", "{} {}", "[] x", "", " ", "tru", "nulls", "True",
        // A byte order mark, read past at the start only.
        "\xEF\xBB\xBF{}", "\xEF\xBB{}", "{}\xEF\xBB\xBF",
        // Text output of the program is not JSON.
        "          size   entropy    chi-square  p-value  mean distinct  verdict             file",
    };
    for (const std::string& line : lines) {
        SCOPED_TRACE(EscapedText(line.substr(0, 60)));
        EXPECT_EQ(IsJsonText(line), nlohmann::json::accept(line));
    }
    // Deeper than any record: refused, where the library has no bound.
    EXPECT_FALSE(IsJsonText(std::string(100000, '[') + std::string(100000, ']')));
    EXPECT_TRUE(IsJsonText(std::string(64, '[') + std::string(64, ']')));
}

// Every record the program writes reads back with its name and counts:
// names with escapes, non-UTF-8 bytes, a total.
TEST(RecordReaderTest, ReadsBackWhatTheProgramWrites)
{
    ByteCounts counts{};
    counts[0] = 7, counts[65] = 1, counts[255] = std::uint64_t{1} << 40;
    const ReportOptions json{.format = Format::Json, .counts = true, .levels = true};
    for (const std::string& name : {"plain"s, "quote\" back\\slash / tab\t lf\n esc\x1b"s, "caf\xc3\xa9 \xf0\x9f\x98\x80"s,
                                    "bad\xffname"s, "cut \xe2\x82"s, "nul\0byte"s, ""s}) {
        SCOPED_TRACE(EscapedText(name));
        std::ostringstream out;
        WriteRecord(out, MakeRecord(name, counts, ScaleMode::Linear), json);
        std::string line = out.str();
        ASSERT_EQ(line.back(), '\n');
        line.pop_back();
        const RecordLine record = ReadRecordLine(line);
        EXPECT_EQ(record.name, name);
        EXPECT_EQ(record.counts, counts);
        EXPECT_FALSE(record.corpus);
    }
    std::ostringstream out;
    WriteRecord(out, MakeTotalRecord({counts, 12, 3}, ScaleMode::Logarithmic), json);
    const RecordLine total = ReadRecordLine(out.str());
    EXPECT_EQ(total.counts, counts);
    ASSERT_TRUE(total.corpus);
    EXPECT_EQ(total.corpus->files, 12u);
    EXPECT_EQ(total.corpus->failed, 3u);
}

// Counts and sizes are whole numbers of 64 bits: one digit more is refused,
// never wrapped round to a small number that the size could match.
TEST(RecordReaderTest, NumbersPast64BitsAreRefusedNotWrapped)
{
    const auto record = [](const std::string& size, const std::string& first) {
        std::string line = R"({"file":"x","size":)" + size + R"(,"counts":[)" + first;
        for (int i = 0; i < 255; ++i)
            line += ",0";
        return line + "]}";
    };
    const struct {
        const char* what;
        std::string line;
        const char* reason;  // none where the record is read
    } cases[] = {
        {"the most a count holds", record("18446744073709551615", "18446744073709551615"), nullptr},
        {"twenty digits within 64 bits", record("10000000000000000000", "10000000000000000000"), nullptr},
        {"2^64 + 1 against a size of 1", record("1", "18446744073709551617"), "Its counts are not 256 whole numbers"},
        {"2^64 against a size of 0", record("0", "18446744073709551616"), "Its counts are not 256 whole numbers"},
        {"2^64 * 10 + 1", record("1", "184467440737095516161"), "Its counts are not 256 whole numbers"},
        {"a size of 2^64 + 1", record("18446744073709551617", "1"), "Its size is not a whole number"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.reason) {
            const RecordLine read = ReadRecordLine(c.line);
            EXPECT_EQ(read.counts[0], std::stoull(c.line.substr(c.line.find('[') + 1)));
            continue;
        }
        try {
            const RecordLine read = ReadRecordLine(c.line);
            ADD_FAILURE() << "read with a first count of " << read.counts[0];
        } catch (const ERecordLine& error) {
            EXPECT_STREQ(error.what(), c.reason);
        }
    }
}

}  // namespace
