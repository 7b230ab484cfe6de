#include "CommandLine.h"

#include "FileNames.h"

#include <QCommandLineParser>

namespace {

// The one argument that is not an option, with its bytes.
std::string FileArgument(const std::vector<std::string>& arguments)
{
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        const std::string& argument = arguments[i];
        if (!optionsEnded && argument == "--")
            optionsEnded = true;
        else if (optionsEnded || argument.size() < 2 || argument[0] != '-')
            return argument;
    }
    return {};
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows how often each byte value occurs in a file.");
    parser.addPositionalArgument("FILE", "The file to analyse at once.", "[FILE]");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    // The parser sees the arguments as text; the file is taken from the bytes.
    QStringList texts;
    for (const std::string& argument : arguments)
        texts << QString::fromUtf8(argument);
    CommandLine command;
    if (!parser.parse(texts) || parser.positionalArguments().size() > 1) {
        command.action = CommandLine::Action::Usage;
    } else if (parser.isSet(help)) {
        command.action = CommandLine::Action::Help;
        command.helpText = parser.helpText();
    } else if (parser.isSet(version)) {
        command.action = CommandLine::Action::Version;
    } else if (!parser.positionalArguments().isEmpty()) {
        command.file = ArgumentPath(FileArgument(arguments));
    }
    return command;
}
