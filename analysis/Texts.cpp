#include "Texts.h"

#include <cstdint>
#include <cstdio>

namespace {

// The length of the UTF-8 sequence at the start of `s` and its code point,
// or 0 when it is not well formed (overlong, surrogate, beyond U+10FFFF, cut).
std::size_t DecodeUtf8(std::string_view s, char32_t& code)
{
    const auto byte = [&](std::size_t i) { return static_cast<unsigned char>(s[i]); };
    const unsigned char lead = byte(0);
    std::size_t length;
    char32_t min;
    if (lead < 0x80) {
        code = lead;
        return 1;
    } else if ((lead & 0xE0) == 0xC0) {
        length = 2, code = lead & 0x1F, min = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, code = lead & 0x0F, min = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, code = lead & 0x07, min = 0x10000;
    } else {
        return 0;
    }
    if (s.size() < length)
        return 0;
    for (std::size_t i = 1; i < length; ++i) {
        if ((byte(i) & 0xC0) != 0x80)
            return 0;
        code = (code << 6) | (byte(i) & 0x3F);
    }
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

bool IsHiddenFormatting(char32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || code == 0x200E || code == 0x200F ||
           (code >= 0x202A && code <= 0x202E) || (code >= 0x2066 && code <= 0x2069);
}

}  // namespace

std::string EscapedText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    char escape[12];
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(bytes, code);
        if (length == 0) {
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned char>(bytes[0]));
            text += escape;
            bytes.remove_prefix(1);
            continue;
        }
        if (code == '\t')
            text += "\\t";
        else if (code == '\n')
            text += "\\n";
        else if (code == '\r')
            text += "\\r";
        else if (code < 0x20 || code == 0x7F)
            std::snprintf(escape, sizeof escape, "\\x%02x", static_cast<unsigned>(code)), text += escape;
        else if (IsHiddenFormatting(code))
            std::snprintf(escape, sizeof escape, "\\u%04x", static_cast<unsigned>(code)), text += escape;
        else
            text.append(bytes.substr(0, length));
        bytes.remove_prefix(length);
    }
    return text;
}

std::string PathDisplayText(const std::filesystem::path& path)
{
#ifdef _WIN32
    const std::u8string utf8 = path.u8string();
    return EscapedText(std::string_view(reinterpret_cast<const char*>(utf8.data()), utf8.size()));
#else
    return EscapedText(path.native());
#endif
}
