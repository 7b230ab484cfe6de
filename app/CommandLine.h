// What the program's command line asks for: `orvandel [FILE]`.
#pragma once

#include <QString>
#include <QStringList>

#include <optional>

inline constexpr char UsageLine[] = "usage: orvandel [FILE]";

struct CommandLine {
    enum class Action { Run, Help, Version, Usage };
    Action action = Action::Run;
    std::optional<QString> file;  // to analyse as soon as the window is up
    QString helpText;
};

// `arguments` as QCoreApplication::arguments() gives them, the program first.
// More than one file, or an option other than help and version, is a usage error.
CommandLine ParseCommandLine(const QStringList& arguments);
