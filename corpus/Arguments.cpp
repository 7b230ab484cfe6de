/*
 * Turns the system's argument vector into owned narrow strings plus an array of pointers to them,
 * and converts single arguments to paths and back. On Windows each argument passes through Narrow
 * on the way in, PathOf reverses that with Widen, and ArgumentOf applies Narrow to a path's native
 * name. Elsewhere the bytes are passed on unconverted in both directions.
 */
#include "Arguments.h"

#include "Texts.h"

#ifdef _WIN32

namespace {

bool IsHighSurrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
bool IsLowSurrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// UTF-16 to UTF-8, where a lone surrogate becomes the three bytes of its
// value instead of an error or U+FFFD. Pairs are joined, so that valid
// UTF-16 gives plain UTF-8.
std::string Narrow(std::wstring_view wide)
{
    std::string bytes;
    // Three bytes per unit is the worst case: a surrogate pair takes two units but only four
    // bytes.
    bytes.reserve(wide.size() * 3);
    for (std::size_t i = 0; i < wide.size(); ++i) {
        char32_t code = wide[i];
        // A high surrogate at the end or without a low one after it stays as it is and takes the
        // three-byte branch below. For a pair, D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 =
        // 0x1F600, and ++i consumes the second unit.
        if (IsHighSurrogate(code) && i + 1 < wide.size() && IsLowSurrogate(wide[i + 1]))
            code = 0x10000 + ((code - 0xD800) << 10) + (wide[++i] - 0xDC00);
        if (code < 0x80) {
            bytes += static_cast<char>(code);
        } else if (code < 0x800) {
            bytes += static_cast<char>(0xC0 | (code >> 6));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            bytes += static_cast<char>(0xE0 | (code >> 12));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (code >> 18));
            bytes += static_cast<char>(0x80 | ((code >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((code >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (code & 0x3F));
        }
    }
    return bytes;
}

// The reverse of Narrow. Its input comes from Narrow, cut only at ASCII
// characters by the option parser; a byte that is out of place all the
// same becomes U+FFFD.
std::wstring Widen(std::string_view bytes)
{
    std::wstring wide;
    wide.reserve(bytes.size());
    for (std::size_t i = 0; i < bytes.size();) {
        const auto lead = static_cast<unsigned char>(bytes[i]);
        // Length 0 marks a continuation byte (0x80 to 0xBF) where a lead byte is due.
        const std::size_t length = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : lead >= 0xC0 ? 2 : 0;
        char32_t code = length == 1 ? lead : length == 2 ? lead & 0x1F : length == 3 ? lead & 0x0F : lead & 0x07;
        bool whole = length != 0 && i + length <= bytes.size();
        for (std::size_t k = 1; whole && k < length; ++k) {
            const auto next = static_cast<unsigned char>(bytes[i + k]);
            whole = (next & 0xC0) == 0x80;
            code = (code << 6) | (next & 0x3F);
        }
        // Surrogate values are let through, since Narrow writes lone ones this way. After a
        // failure only one byte is skipped, so the bytes behind it are read afresh.
        if (!whole || code > 0x10FFFF) {
            wide += L'\xFFFD';
            ++i;
            continue;
        }
        // Splits what Narrow joined: 0x1F600 less 0x10000 is 0xF600, giving D83D and DE00.
        if (code >= 0x10000) {
            wide += static_cast<wchar_t>(0xD800 + ((code - 0x10000) >> 10));
            wide += static_cast<wchar_t>(0xDC00 + ((code - 0x10000) & 0x3FF));
        } else {
            wide += static_cast<wchar_t>(code);
        }
        i += length;
    }
    return wide;
}

}  // namespace

Arguments::Arguments(int argc, wchar_t** argv)
{
    strings_.reserve(static_cast<std::size_t>(argc));
    for (int i = 0; i < argc; ++i)
        strings_.push_back(Narrow(argv[i]));
    // Pointers are taken only once strings_ is complete, because a reallocation could move the
    // characters of short strings.
    for (const std::string& argument : strings_)
        pointers_.push_back(argument.c_str());
}

std::filesystem::path PathOf(const std::string& argument)
{
    return Widen(argument);
}

std::string ArgumentOf(const std::filesystem::path& path)
{
    return Narrow(path.native());
}

std::string ArgumentText(const std::string& argument)
{
    return PathText(PathOf(argument));
}

#else

Arguments::Arguments(int argc, char** argv) : strings_(argv, argv + argc)
{
    for (const std::string& argument : strings_)
        pointers_.push_back(argument.c_str());
}

std::filesystem::path PathOf(const std::string& argument)
{
    return argument;
}

std::string ArgumentOf(const std::filesystem::path& path)
{
    return path.native();
}

std::string ArgumentText(const std::string& argument)
{
    return argument;
}

#endif
