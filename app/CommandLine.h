// What the program's command line asks for: `orvandel [FILE]`.
#pragma once

#include <QString>

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

inline constexpr char UsageLine[] = "usage: orvandel [FILE]";

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::optional<std::filesystem::path> file;  // to analyse as soon as the window is up
    QString helpText;
    bool qtOptions = false;  // --help-all: Qt's own options too, which only its application object knows
    std::string error;  // what is wrong with a usage error, if one thing can be named
    std::string unknownOption;  // the option that made it, as given, if an option did
};

// `arguments` as the process received them once Qt has taken its own, the
// program first: bytes on POSIX, UTF-8 on Windows. The file keeps its bytes.
// More than one file, or an option other than help and version, is a usage
// error. Needs no application object: help and the version are answered
// before the window's toolkit starts, without a display.
CommandLine ParseCommandLine(const std::vector<std::string>& arguments);

// Whether `argument` may be one of Qt's own options (-reverse, --style,
// -qwindowtitle=…), which only its application object takes out, and only
// once it has a display to start on.
bool MayBeQtOption(std::string_view argument);

// Prints the help with Qt's own options, as the application object knows
// them, and exits with status 0.
[[noreturn]] void ShowHelpWithQtOptions(const std::vector<std::string>& arguments);
