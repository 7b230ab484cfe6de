// Texts for people, shared by the window and the command-line tool.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>

// `bytes` with what a reader must not get raw written as escapes, so that a
// name stays on one line and no terminal control sequence gets through:
// tab, line feed and carriage return as \t, \n and \r; the other control
// characters and bytes that are not UTF-8 as \xNN; C1 controls and the
// bidirectional overrides as \uNNNN. Valid text without those is unchanged.
std::string EscapedText(std::string_view bytes);

// A path as people see it: its bytes on POSIX, UTF-8 on Windows, escaped.
std::string PathDisplayText(const std::filesystem::path& path);
