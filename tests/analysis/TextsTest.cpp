#include "Texts.h"

#include <gtest/gtest.h>

namespace {

TEST(TextsTest, EscapesWhatMustNotReachAReaderRaw)
{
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
        {"c1 \xC2\x85", "c1 \\u0085"},
        {"bidi \xE2\x80\xAEgnp.exe", "bidi \\u202egnp.exe"},
        {"back\\slash", "back\\slash"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(EscapedText(c.bytes), c.shown) << c.shown;
}

}  // namespace
