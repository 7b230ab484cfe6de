/*
 * Turns bytes, paths, numbers and error codes into text, and reads UTF-8 and base64. EscapedText
 * and IsUtf8 both step through their input by the length DecodeUtf8 returns and take 0 as
 * malformed. PathDisplayText and FileErrorText pass names through EscapedText, while ReasonText
 * trims the system's wording and ErrorText joins the parts of a message. The functions share no
 * changing state, so they can be called in any order.
 */
#include "Texts.h"

#include "System.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>

// The lead byte gives the length and the top bits, and each continuation byte adds six more. E2 82
// AC starts with 0x2, becomes 0x82 and ends as 0x20AC, length 3. When the result is 0, `code` may
// hold a partial value and must not be used.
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
    // The smallest value for each length rules out overlong forms: C0 80 decodes to 0, below 0x80.
    // Lead bytes F5 to F7 pass the tests above and are caught by the upper limit.
    if (code < min || code > 0x10FFFF || (code >= 0xD800 && code <= 0xDFFF))
        return 0;
    return length;
}

namespace {

// C1 controls, the line and paragraph separators, the bidirectional marks,
// embeddings, overrides and isolates, and the invisible joiners and marks:
// each would move, hide or reorder what a reader sees.
bool IsHiddenFormatting(char32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF;
}

}  // namespace

// A backslash in the input is kept as it is, so the result is for reading and cannot always be
// turned back into the bytes.
std::string EscapedText(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    char escape[12];
    while (!bytes.empty()) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(bytes, code);
        // Only one byte is dropped, so that decoding resumes at the next one: C3 followed by "A"
        // gives "\xc3A", and the letter is not lost.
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

std::string PathText(const std::filesystem::path& path)
{
    return NameText(path);
}

std::string PathDisplayText(const std::filesystem::path& path)
{
    return EscapedText(PathText(path));
}

bool IsUtf8(std::string_view bytes)
{
    while (!bytes.empty()) {
        char32_t code;
        const std::size_t length = DecodeUtf8(bytes, code);
        if (length == 0)
            return false;
        bytes.remove_prefix(length);
    }
    return true;
}

namespace {
constexpr char Base64Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
}  // namespace

// Each three bytes form a 24-bit group that is cut into four 6-bit digits; n input bytes fill n +
// 1 digits and "=" fills the rest. The single byte 0x4D gives the group 0x4D0000, digits 19 and
// 16, and so "TQ==".
std::string Base64Text(std::string_view bytes)
{
    static constexpr const char* Digits = Base64Digits;
    std::string text;
    text.reserve((bytes.size() + 2) / 3 * 4);
    for (std::size_t i = 0; i < bytes.size(); i += 3) {
        const std::size_t n = std::min<std::size_t>(3, bytes.size() - i);
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 3; ++k)
            group = (group << 8) | (k < n ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        for (std::size_t k = 0; k < 4; ++k)
            text += k <= n ? Digits[(group >> (18 - 6 * k)) & 0x3F] : '=';
    }
    return text;
}

// Empty text is valid and gives an empty string, not nullopt.
std::optional<std::string> Base64Bytes(std::string_view text)
{
    if (text.size() % 4 != 0)
        return std::nullopt;
    std::string bytes;
    bytes.reserve(text.size() / 4 * 3);
    for (std::size_t i = 0; i < text.size(); i += 4) {
        const bool last = i + 4 == text.size();
        // Padding only at the end: one "=" after 3 digits, or two after 2.
        const std::size_t digits = last && text[i + 3] == '=' ? (text[i + 2] == '=' ? 2 : 3) : 4;
        std::uint32_t group = 0;
        for (std::size_t k = 0; k < 4; ++k) {
            const char* digit = k < digits ? std::strchr(Base64Digits, text[i + k]) : nullptr;
            // strchr also finds the terminating zero of the alphabet, so a zero byte in the text
            // needs its own test. A "=" among the digits is not in the alphabet and fails here
            // too.
            if (k < digits && (!digit || text[i + k] == '\0'))
                return std::nullopt;
            group = (group << 6) | static_cast<std::uint32_t>(digit ? digit - Base64Digits : 0);
        }
        // The bits past the last byte are 0, as Base64Text writes them.
        const std::size_t count = digits - 1;
        // "TQ==" leaves the low 16 bits of 0x4D0000 clear and passes; "TR==" gives 0x4D1000 and is
        // refused, so one byte sequence has just one accepted text. With four digits the mask is
        // 0.
        if (group & ((1u << (8 * (3 - count))) - 1))
            return std::nullopt;
        for (std::size_t k = 0; k < count; ++k)
            bytes += static_cast<char>((group >> (16 - 8 * k)) & 0xFF);
    }
    return bytes;
}

std::string CsvField(std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos)
        return std::string(text);
    std::string quoted = "\"";
    for (const char c : text) {
        if (c == '"')
            quoted += '"';
        quoted += c;
    }
    return quoted + '"';
}

std::string FormatFigure(std::optional<double> value, int decimals)
{
    if (!value)
        return "n/a";
    // Large enough for any double in fixed notation (up to 309 digits).
    char text[400];
    // Sign, 309 digits, point and terminator take 312 characters, which leaves room for 88
    // decimals; snprintf cuts off what goes beyond.
    std::snprintf(text, sizeof text, "%.*f", decimals, *value);
    return text;
}

std::string HexText(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "0x%02X", value);
    return text;
}

std::string GroupedCount(std::uint64_t count)
{
    const std::string digits = std::to_string(count);
    std::string text;
    for (std::size_t i = 0; i < digits.size(); ++i) {
        // A space goes in where the digits still to come are a multiple of three: 1234567 gets one
        // before index 1 and index 4, "1 234 567".
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ' ';
        text += digits[i];
    }
    return text;
}

std::string PercentText(std::uint64_t count, std::uint64_t total, int decimals)
{
    // The long double factor keeps the product out of 64-bit integer arithmetic, where a large
    // count times 100 would wrap around.
    return total ? FormatFigure(static_cast<double>(count * 100.0L / total), decimals) : "n/a";
}

std::string OffsetText(std::uint64_t offset)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

std::string WithFullStop(std::string text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

std::string ReasonText(std::error_code error)
{
    std::string reason = SystemDescription(error);
    // Strips the characters in whatever order they come, so "Access is denied.\r\n" ends as
    // "Access is denied".
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' ||
                               reason.back() == '\n' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

std::string FileErrorText(std::string_view verb, const std::filesystem::path& path, std::string_view reason)
{
    // The name is escaped here because ErrorText inserts its arguments as they are; callers of
    // ErrorText must pass text that is fit to show.
    return ErrorText(verb, "file \"" + EscapedText(AbsoluteNameText(path)) + "\"", reason);
}

std::string FileErrorText(std::string_view verb, const std::filesystem::path& path, std::error_code error)
{
    return FileErrorText(verb, path, ReasonText(error));
}

std::string ErrorText(std::string_view verb, std::string_view what, std::string_view reason)
{
    std::string text = "Cannot ";
    text.append(verb).append(" ").append(what).append(". ").append(reason);
    return text;
}
