/*
 * Pins the exact strings that the text helpers give for people and for machines: escaped names,
 * CSV and base64 fields, figures, counts, offsets and error sentences. The tests share no state,
 * and where there are many inputs a table pairs each one with its expected text. Error sentences
 * build on the other rules, since the path in them is made absolute, normalised and escaped before
 * it is quoted.
 */
#include "Texts.h"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <direct.h>
#endif

#include <limits>

#include <cfloat>

namespace {

TEST(TextsTest, EscapesWhatMustNotReachAReaderRaw)
{
    // The NUL case passes its length, 3 + 1 + 4 = 8, because a plain literal would end at the NUL.
    // C0 AF is a two-byte spelling of '/', and ED A0 80 would be the surrogate U+D800; neither is
    // valid UTF-8, so each byte is escaped.
    const struct {
        std::string bytes, shown;
    } cases[] = {
        {"plain name.bin", "plain name.bin"},
        {"caf\xC3\xA9 \xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xD0\x96 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"a\tb\nc\rd", "a\\tb\\nc\\rd"},
        {"\x1b[31mred", "\\x1b[31mred"},
        {std::string("nul\0byte", 8), "nul\\x00byte"},
        {"del\x7f", "del\\x7f"},
        {"bad\xff.bin", "bad\\xff.bin"},
        {"cut \xE2\x82", "cut \\xe2\\x82"},
        {"overlong \xC0\xAF", "overlong \\xc0\\xaf"},
        {"surrogate \xED\xA0\x80", "surrogate \\xed\\xa0\\x80"},
        // Each range of hidden formatting at both ends, and its visible neighbours.
        {"c1 \xC2\x80\xC2\x85\xC2\x9F", "c1 \\u0080\\u0085\\u009f"},
        {"bidi \xE2\x80\xAEgnp.exe", "bidi \\u202egnp.exe"},
        {"marks \xD8\x9C\xE2\x80\x8E\xE2\x80\x8F", "marks \\u061c\\u200e\\u200f"},
        {"embedding \xE2\x80\xAA\xE2\x80\xAE", "embedding \\u202a\\u202e"},
        {"joiner, isolates \xE2\x81\xA0\xE2\x81\xA6\xE2\x81\xA9", "joiner, isolates \\u2060\\u2066\\u2069"},
        {"line\xE2\x80\xA8" "break", "line\\u2028break"},
        {"zero\xE2\x80\x8Bwidth\xEF\xBB\xBF", "zero\\u200bwidth\\ufeff"},
        {"\u00A1 \u2010 \u2027 \u2030 \u205E \u2070", "\u00A1 \u2010 \u2027 \u2030 \u205E \u2070"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedText(c.bytes), c.shown) << c.shown;
}

// The machine formats keep a name's bytes: CSV quotes it where it must,
// JSON gets it in base64 where it is not UTF-8.
TEST(TextsTest, NamesForMachines)
{
    const struct {
        std::string bytes, csv;
        bool utf8;
        std::string base64;
    } cases[] = {
        {"", "", true, ""},
        {"plain", "plain", true, "cGxhaW4="},
        {"caf\xC3\xA9", "caf\xC3\xA9", true, "Y2Fmw6k="},
        {"a,b", "\"a,b\"", true, "YSxi"},
        {"say \"hi\"", "\"say \"\"hi\"\"\"", true, "c2F5ICJoaSI="},
        {"cr\rhere", "\"cr\rhere\"", true, "Y3INaGVyZQ=="},
        {"lf\nhere", "\"lf\nhere\"", true, "bGYKaGVyZQ=="},
        {"esc\x1b", "esc\x1b", true, "ZXNjGw=="},
        {"bad\xff", "bad\xff", false, "YmFk/w=="},
        {"bad\xfe", "bad\xfe", false, "YmFk/g=="},
        {"cut \xE2\x82", "cut \xE2\x82", false, "Y3V0IOKC"},
        {"\xED\xA0\x80", "\xED\xA0\x80", false, "7aCA"},
    };
    for (const auto& c : cases) {
        // The trace is escaped so that a raw ESC or CR in a case does not reach the test log.
        SCOPED_TRACE(EscapedText(c.bytes));
        EXPECT_EQ(CsvField(c.bytes), c.csv);
        EXPECT_EQ(IsUtf8(c.bytes), c.utf8);
        EXPECT_EQ(Base64Text(c.bytes), c.base64);
        // The empty case must give an empty string, not nullopt, which stands for refusal. "YR=="
        // below is refused because R is 010001: its last four bits are left over and not zero,
        // whereas "YQ==" gives the same 'a' with zeros there.
        EXPECT_EQ(Base64Bytes(c.base64), c.bytes) << "read back";
    }
    // What Base64Text never writes is refused, not guessed at.
    for (const char* bad : {"Y", "YWJ", "YQ=", "Y===", "YQ==YQ==", "YR==", "YWI=x===", "YW I", "YW-_"})
        EXPECT_EQ(Base64Bytes(bad), std::nullopt) << bad;
}

TEST(TextsTest, Figures)
{
    EXPECT_EQ(FormatFigure(std::nullopt, 2), "n/a");
    // 0.125 is exact in binary, so this is a true tie between 0.12 and 0.13.
    EXPECT_EQ(FormatFigure(0.125, 2), "0.12") << "halves to even, as printf rounds";
    EXPECT_EQ(FormatFigure(1e22, 2), "10000000000000000000000.00");
    // DBL_MAX is about 1.8e308, hence 309 digits before the point.
    EXPECT_EQ(FormatFigure(DBL_MAX, 0).size(), 309u) << "never cut short";
    EXPECT_EQ(HexText(0), "0x00");
    EXPECT_EQ(HexText(255), "0xFF");
    EXPECT_EQ(PercentText(1, 3, 4), "33.3333");
    // A share of nothing has no value, so a zero total gives the same text as a missing figure.
    EXPECT_EQ(PercentText(0, 0, 4), "n/a");
}

TEST(TextsTest, ErrorTexts)
{
#ifdef _WIN32
    // The system's full name, on the current drive.
    const std::string root = std::string(1, static_cast<char>(_getdrive() - 1 + 'A')) + ":\\";
    // _getdrive counts from 1 for A, so 3 gives 'C' and `a` becomes "C:\a\".
    const std::string a = root + "a\\", x = root + "x";
#else
    const std::string a = "/a/", x = "/x";
#endif
    // "." and "b/.." drop out, leaving /a/c, and the newline in the name is escaped.
    EXPECT_EQ(FileErrorText("write", "/a/./b/../c\n", std::make_error_code(std::errc::no_space_on_device)),
              "Cannot write file \"" + a + "c\\n\". No space left on device");
    EXPECT_EQ(FileErrorText("write", "/x", "It is the analysed file"),
              "Cannot write file \"" + x + "\". It is the analysed file");
    // ErrorText takes its subject as it stands, with neither quotes nor a path made absolute.
    EXPECT_EQ(ErrorText("read", "standard input", "It is closed"), "Cannot read standard input. It is closed");
}

// '.' is 0x2E: ')' (0x29) and '-' (0x2D) sort before it and get no stop, '/' (0x2F) sorts after it
// and does.
TEST(TextsTest, AddsAFullStopOnlyAfterCharactersThatSortAfterIt)
{
    EXPECT_EQ(WithFullStop("Is a directory"), "Is a directory.");
    EXPECT_EQ(WithFullStop("done."), "done.");
    EXPECT_EQ(WithFullStop("(code 5)"), "(code 5)");
    EXPECT_EQ(WithFullStop("x-"), "x-");
    EXPECT_EQ(WithFullStop("a/"), "a/.");
    EXPECT_EQ(WithFullStop(""), "");
}

TEST(TextsTest, GroupedCountSplitsThousandsOnly)
{
    // 99999 and 100000 check a leading group of two digits and of three; the 64-bit maximum has 20
    // digits, so it starts with two.
    const struct {
        std::uint64_t count;
        const char* text;
    } cases[] = {{0, "0"},           {999, "999"},         {1000, "1 000"},
                 {99999, "99 999"},  {100000, "100 000"},  {1234567, "1 234 567"},
                 {std::numeric_limits<std::uint64_t>::max(), "18 446 744 073 709 551 615"}};
    for (const auto& c : cases)
        EXPECT_EQ(GroupedCount(c.count), c.text);
}

TEST(TextsTest, Offsets)
{
    // The largest offset needs all 16 digits, so any narrowing on the way would show. Zero stays
    // one digit, unlike the two of HexText.
    const std::uint64_t top = std::numeric_limits<std::uint64_t>::max();
    EXPECT_EQ(OffsetText(0), "0x0");
    EXPECT_EQ(OffsetText(0x1A2B), "0x1A2B");
    EXPECT_EQ(OffsetText(top), "0xFFFFFFFFFFFFFFFF");
}

}  // namespace
