#include "Texts.h"

#include "Statistics.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>

#ifdef _WIN32
#include <windows.h>
#endif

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

// C1 controls, the line and paragraph separators, the bidirectional marks,
// embeddings, overrides and isolates, and the invisible joiners and marks:
// each would move, hide or reorder what a reader sees.
bool IsHiddenFormatting(char32_t code)
{
    return (code >= 0x80 && code <= 0x9F) || code == 0x061C || (code >= 0x200B && code <= 0x200F) ||
           (code >= 0x2028 && code <= 0x202E) || (code >= 0x2060 && code <= 0x2069) || code == 0xFEFF;
}

#ifdef _WIN32
// The texts are UTF-8 on Windows, whatever the ANSI code page. A name that is
// not valid UTF-16 (a lone surrogate) gets U+FFFD in place of the bad unit,
// where std::filesystem would throw.
std::string Utf8(const std::wstring& text)
{
    if (text.empty())
        return {};
    const int units = static_cast<int>(text.size());
    const int size = WideCharToMultiByte(CP_UTF8, 0, text.data(), units, nullptr, 0, nullptr, nullptr);
    std::string utf8(static_cast<std::size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), units, utf8.data(), size, nullptr, nullptr);
    return utf8;
}
#endif

// The absolute path, as people see it.
std::string AbsolutePathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    // The system's own full name: this std::filesystem takes names such as
    // \\server\share\file and \\.\pipe\name for relative ones, and would put
    // the current drive before them.
    std::wstring full(MAX_PATH, L'\0');
    DWORD size = GetFullPathNameW(path.c_str(), static_cast<DWORD>(full.size()), full.data(), nullptr);
    if (size > full.size()) {
        full.resize(size);
        size = GetFullPathNameW(path.c_str(), size, full.data(), nullptr);
    }
    full.resize(size);
    return EscapedText(Utf8(size != 0 ? full : path.native()));
#else
    std::error_code ignored;
    std::filesystem::path full = std::filesystem::absolute(path, ignored);
    if (full.empty())
        full = path;
    return PathDisplayText(full.lexically_normal());
#endif
}

// The system's description of `error`. On Windows, std::system_category()
// gives it in the ANSI code page, so it is asked for in UTF-16 instead.
std::string Description(std::error_code error)
{
#ifdef _WIN32
    if (error.category() == std::system_category()) {
        wchar_t* text = nullptr;
        const DWORD length = FormatMessageW(
            FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
            nullptr, static_cast<DWORD>(error.value()), 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
        if (length != 0) {
            std::string utf8 = Utf8(std::wstring(text, length));
            LocalFree(text);
            return utf8;
        }
    }
#endif
    return error.message();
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

std::string PathText(const std::filesystem::path& path)
{
#ifdef _WIN32
    return Utf8(path.native());
#else
    return path.native();
#endif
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

std::string Base64Text(std::string_view bytes)
{
    static constexpr char Digits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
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
        if (i > 0 && (digits.size() - i) % 3 == 0)
            text += ' ';
        text += digits[i];
    }
    return text;
}

std::string PercentText(std::uint64_t count, std::uint64_t total, int decimals)
{
    return total ? FormatFigure(static_cast<double>(count * 100.0L / total), decimals) : "n/a";
}

std::string MeanLevelText(const Levels& levels)
{
    return std::to_string(MeanLevel(levels)) + "%";
}

std::string OffsetText(std::uint64_t offset)
{
    char text[24];
    std::snprintf(text, sizeof text, "0x%llX", static_cast<unsigned long long>(offset));
    return text;
}

std::string RangeText(const ByteRange& range)
{
    if (range.length == 0)
        return "no bytes at " + OffsetText(range.offset);
    if (range.length == 1)
        return "byte " + OffsetText(range.offset);
    return "bytes " + OffsetText(range.offset) + " to " + OffsetText(range.End() - 1) + " (" +
           GroupedCount(range.length) + " bytes)";
}

std::string ProfileWindowText(const ProfileWindow& window)
{
    return OffsetText(window.offset) + " (" + GroupedCount(window.offset) + "), " + GroupedCount(window.length) +
           (window.length == 1 ? " byte: " : " bytes: ") + FormatFigure(window.entropy, EntropyDecimals) +
           " bits per byte";
}

std::string WithFullStop(std::string text)
{
    if (!text.empty() && static_cast<unsigned char>(text.back()) > '.')
        text += '.';
    return text;
}

std::string ReasonText(std::error_code error)
{
    std::string reason = Description(error);
    while (!reason.empty() && (reason.back() == ' ' || reason.back() == '\r' ||
                               reason.back() == '\n' || reason.back() == '.'))
        reason.pop_back();
    return reason;
}

std::string FileErrorText(std::string_view verb, const std::filesystem::path& path, std::string_view reason)
{
    return ErrorText(verb, "file \"" + AbsolutePathText(path) + "\"", reason);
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
