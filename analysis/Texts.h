// Texts for people and machines, shared by the window and the command-line
// tool: names, numbers and error messages, each written one way only.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>

// --- Names

// `bytes` with what a reader must not get raw written as escapes, so that a
// name stays on one line and no terminal control sequence gets through:
// tab, line feed and carriage return as \t, \n and \r; the other control
// characters and bytes that are not UTF-8 as \xNN; C1 controls, line and
// paragraph separators, bidirectional and invisible marks as \uNNNN. Valid
// text without those is unchanged.
std::string EscapedText(std::string_view bytes);

// A path's name as text, not escaped: its bytes on POSIX; on Windows, where
// names are UTF-16, UTF-8 with U+FFFD for a unit that is not UTF-16 (a lone
// surrogate).
std::string PathText(const std::filesystem::path& path);

// A path as people see it: PathText, escaped.
std::string PathDisplayText(const std::filesystem::path& path);

// Whether `bytes` is well-formed UTF-8 (no overlong forms, no surrogates).
bool IsUtf8(std::string_view bytes);

// The length of the UTF-8 sequence at the start of `s` (not empty) and its
// code point, or 0 when it is not well formed (overlong, surrogate, beyond
// U+10FFFF, cut).
std::size_t DecodeUtf8(std::string_view s, char32_t& code);

// `bytes` in base64 with padding (RFC 4648, standard alphabet): names that
// are not UTF-8, kept exactly in JSON.
std::string Base64Text(std::string_view bytes);

// The bytes that Base64Text wrote as `text`; nothing where `text` is not
// such base64 (another alphabet, no padding, bits left over).
std::optional<std::string> Base64Bytes(std::string_view text);

// `text` as a CSV field (RFC 4180): quoted where it holds a comma, a double
// quote, a carriage return or a line feed, with quotes doubled. Its bytes
// are otherwise kept as they are.
std::string CsvField(std::string_view text);

// --- Numbers

// `value` with `decimals` digits after the point, or "n/a" when there is none.
std::string FormatFigure(std::optional<double> value, int decimals);

// "0x41".
std::string HexText(int value);

// `count` in groups of three digits for reading: "18 446 744 073 709 551 615".
std::string GroupedCount(std::uint64_t count);

// `count` as a percentage of `total` with `decimals` digits, "n/a" when the total is 0.
std::string PercentText(std::uint64_t count, std::uint64_t total, int decimals);

// --- Places in a file

// An offset in hexadecimal, as hex editors show it: "0x1A2B".
std::string OffsetText(std::uint64_t offset);

// --- Errors
// Errors carry their text without the final full stop; whoever shows one
// adds it with WithFullStop.

// An error's text as shown to the user: with a full stop added when its last
// character sorts after ".".
std::string WithFullStop(std::string text);

// The system's description of `error`, without trailing blanks, line breaks
// and full stops.
std::string ReasonText(std::error_code error);

// "Cannot <verb> file "<absolute path>". <reason>", the path escaped.
std::string FileErrorText(std::string_view verb, const std::filesystem::path& path, std::string_view reason);
std::string FileErrorText(std::string_view verb, const std::filesystem::path& path, std::error_code error);

// "Cannot <verb> <what>. <reason>", for what has no path: "standard input".
std::string ErrorText(std::string_view verb, std::string_view what, std::string_view reason);
