#include "Progress.h"

#include "StandardStreams.h"
#include "Texts.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <iterator>
#include <string_view>
#include <vector>

namespace {

// "512 B", "1.5 KiB", "320.0 MiB", …
std::string SizeText(double bytes)
{
    static constexpr std::array<const char*, 6> Units = {"B", "KiB", "MiB", "GiB", "TiB", "PiB"};
    std::size_t unit = 0;
    while (bytes >= 1024 && unit + 1 < Units.size()) {
        bytes /= 1024;
        ++unit;
    }
    char text[32];
    std::snprintf(text, sizeof text, unit == 0 ? "%.0f %s" : "%.1f %s", bytes, Units[unit]);
    return text;
}

// The columns a terminal gives a character: two for the wide and fullwidth
// ones of East Asian scripts (and emoji), none for combining marks and
// other marks that join the character before, one for the rest. A table, not
// wcwidth: that needs a UTF-8 locale, which the program does not set (and the
// Windows C library has none), and the line should be the same everywhere.
std::size_t CharacterColumns(char32_t c)
{
    struct Range {
        char32_t first, last;
    };
    static constexpr Range Joining[] = {
        {0x0300, 0x036F}, {0x0483, 0x0489}, {0x0591, 0x05BD}, {0x05BF, 0x05BF}, {0x05C1, 0x05C2},
        {0x05C4, 0x05C5}, {0x05C7, 0x05C7}, {0x0610, 0x061A}, {0x064B, 0x065F}, {0x0670, 0x0670},
        {0x06D6, 0x06DC}, {0x06DF, 0x06E4}, {0x06E7, 0x06E8}, {0x06EA, 0x06ED}, {0x0711, 0x0711},
        {0x0730, 0x074A}, {0x07A6, 0x07B0}, {0x0900, 0x0902}, {0x093A, 0x093A}, {0x093C, 0x093C},
        {0x0941, 0x0948}, {0x094D, 0x094D}, {0x0951, 0x0957}, {0x0962, 0x0963}, {0x0E31, 0x0E31},
        {0x0E34, 0x0E3A}, {0x0E47, 0x0E4E}, {0x1160, 0x11FF}, {0x1AB0, 0x1AFF}, {0x1DC0, 0x1DFF},
        {0x200B, 0x200F}, {0x2060, 0x2064}, {0x20D0, 0x20FF}, {0x302A, 0x302F}, {0x3099, 0x309A},
        {0xFE00, 0xFE0F}, {0xFE20, 0xFE2F}, {0xFEFF, 0xFEFF}, {0xE0100, 0xE01EF},
    };
    static constexpr Range Wide[] = {
        {0x1100, 0x115F},  {0x231A, 0x231B},  {0x2329, 0x232A},  {0x23E9, 0x23EC},  {0x23F0, 0x23F0},
        {0x23F3, 0x23F3},  {0x25FD, 0x25FE},  {0x2614, 0x2615},  {0x2648, 0x2653},  {0x267F, 0x267F},
        {0x2693, 0x2693},  {0x26A1, 0x26A1},  {0x26AA, 0x26AB},  {0x26BD, 0x26BE},  {0x26C4, 0x26C5},
        {0x26CE, 0x26CE},  {0x26D4, 0x26D4},  {0x26EA, 0x26EA},  {0x26F2, 0x26F3},  {0x26F5, 0x26F5},
        {0x26FA, 0x26FA},  {0x26FD, 0x26FD},  {0x2705, 0x2705},  {0x270A, 0x270B},  {0x2728, 0x2728},
        {0x274C, 0x274C},  {0x274E, 0x274E},  {0x2753, 0x2755},  {0x2757, 0x2757},  {0x2795, 0x2797},
        {0x27B0, 0x27B0},  {0x27BF, 0x27BF},  {0x2B1B, 0x2B1C},  {0x2B50, 0x2B50},  {0x2B55, 0x2B55},
        {0x2E80, 0x303E},  {0x3041, 0x33FF},  {0x3400, 0x4DBF},  {0x4E00, 0x9FFF},  {0xA000, 0xA4CF},
        {0xA960, 0xA97F},  {0xAC00, 0xD7A3},  {0xF900, 0xFAFF},  {0xFE10, 0xFE19},  {0xFE30, 0xFE6F},
        {0xFF00, 0xFF60},  {0xFFE0, 0xFFE6},  {0x16FE0, 0x16FE4}, {0x17000, 0x18CFF}, {0x1B000, 0x1B2FF},
        {0x1F004, 0x1F004}, {0x1F0CF, 0x1F0CF}, {0x1F18E, 0x1F18E}, {0x1F191, 0x1F19A}, {0x1F200, 0x1F251},
        {0x1F300, 0x1F64F}, {0x1F680, 0x1F6FF}, {0x1F7E0, 0x1F7EB}, {0x1F900, 0x1F9FF}, {0x1FA70, 0x1FAFF},
        {0x20000, 0x2FFFD}, {0x30000, 0x3FFFD},
    };
    constexpr auto inOrder = [](const auto& ranges) {
        return std::adjacent_find(std::begin(ranges), std::end(ranges), [](const Range& a, const Range& b) {
                   return a.first > a.last || b.first <= a.last;
               }) == std::end(ranges);
    };
    static_assert(inOrder(Joining) && inOrder(Wide), "the search below needs ranges in order, apart");
    const auto within = [c](const auto& ranges) {
        // The ranges are in order: the first that does not end before c.
        const auto* range = std::lower_bound(std::begin(ranges), std::end(ranges), c,
                                             [](const Range& r, char32_t code) { return r.last < code; });
        return range != std::end(ranges) && range->first <= c;
    };
    if (c < 0x300)
        return 1;
    return within(Joining) ? 0 : within(Wide) ? 2 : 1;
}

// The characters of UTF-8 text, each with its start and its columns; a byte
// that is not UTF-8 (the text is escaped, so none should be) as one column.
struct Character {
    std::size_t start, columns;
};

std::vector<Character> Characters(std::string_view text)
{
    std::vector<Character> characters;
    for (std::size_t at = 0; at < text.size();) {
        char32_t code = 0;
        const std::size_t length = DecodeUtf8(text.substr(at), code);
        characters.push_back({at, length != 0 ? CharacterColumns(code) : 1});
        at += length != 0 ? length : 1;
    }
    return characters;
}

// The columns of UTF-8 text on a terminal.
std::size_t Columns(std::string_view text)
{
    std::size_t columns = 0;
    for (const Character& character : Characters(text))
        columns += character.columns;
    return columns;
}

// The end of `text` that fits in `columns`, marked as cut where it is; the
// marks of a character cut off go with it.
std::string Tail(const std::string& text, std::size_t columns)
{
    if (Columns(text) <= columns)
        return text;
    if (columns == 0)
        return {};
    const std::vector<Character> characters = Characters(text);
    std::size_t first = characters.size(), kept = 0;
    while (first > 0 && kept + characters[first - 1].columns <= columns - 1)
        kept += characters[--first].columns;
    while (first < characters.size() && characters[first].columns == 0)
        ++first;
    return "…" + (first < characters.size() ? text.substr(characters[first].start) : std::string());
}

}  // namespace

Progress::Progress(std::optional<int> width) : width_(width) {}

Progress::~Progress()
{
    Clear();
}

void Progress::Done(std::uint64_t bytes)
{
    ++files_;
    bytes_ += bytes;
}

void Progress::Show(const std::string& current)
{
    if (!width_)
        return;
    const Clock::time_point now = Clock::now();
    // The first test also keeps the division by seconds below away from zero.
    if (now - start_ < std::chrono::seconds(1) || now - drawn_ < std::chrono::milliseconds(200))
        return;
    drawn_ = now;
    const double seconds = std::chrono::duration<double>(now - start_).count();
    std::string line = std::to_string(files_) + (files_ == 1 ? " file, " : " files, ") + SizeText(double(bytes_)) +
                       ", " + SizeText(double(bytes_) / seconds) + "/s  ";
    // The last column stays free: a terminal may move to the next line after writing there.
    const std::size_t width = static_cast<std::size_t>(std::max(*width_, 2) - 1);
    // The name is shortened first, so the figures stay whole unless they alone are too wide.
    const std::size_t room = width > Columns(line) ? width - Columns(line) : 0;
    line = Tail(line + Tail(EscapedText(current), room), width);
    const std::size_t columns = Columns(line);
    // Spaces cover what a longer line left behind.
    WriteStandardError("\r" + line + std::string(shown_ > columns ? shown_ - columns : 0, ' '));
    shown_ = columns;
}

void Progress::Clear()
{
    if (shown_ == 0)
        return;
    WriteStandardError("\r" + std::string(shown_, ' ') + "\r");
    shown_ = 0;
}
