/*
 * Counts the inputs done and redraws one line in place: Show goes back to its start and writes
 * over it, Clear blanks it. Both rely on shown_, the columns the last drawing took, so other
 * output to the terminal has to come after a Clear.
 */
#include "Progress.h"

#include "StandardStreams.h"
#include "Texts.h"

#include <array>
#include <cstdio>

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

// The columns of UTF-8 text, one a character.
std::size_t Columns(std::string_view text)
{
    std::size_t columns = 0;
    for (const char c : text)
        columns += (static_cast<unsigned char>(c) & 0xC0) != 0x80;
    return columns;
}

// The end of `text` that fits in `columns`, marked as cut where it is.
std::string Tail(const std::string& text, std::size_t columns)
{
    if (Columns(text) <= columns)
        return text;
    if (columns == 0)
        return {};
    // Walks back over whole characters, leaving one column for the mark: "abcdef" in 4 columns
    // gives "…def". Stopping only after a lead byte keeps a character from being split.
    std::size_t start = text.size();
    for (std::size_t kept = 0; start > 0 && kept < columns - 1;)
        kept += (static_cast<unsigned char>(text[--start]) & 0xC0) != 0x80;
    return "…" + text.substr(start);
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
