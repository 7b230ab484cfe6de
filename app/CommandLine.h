// What the program's command line asks for: `orvandel [FILE]`.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

inline constexpr char UsageLine[] = "usage: orvandel [FILE]";

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::optional<std::filesystem::path> file;  // to analyse as soon as the window is up
    QString helpText;
};

// `arguments` as the process received them once Qt has taken its own, the
// program first: bytes on POSIX, UTF-8 on Windows. The file keeps its bytes.
// More than one file, or an option other than help and version, is a usage error.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);
