#include "CommandLine.h"

#include <QCommandLineParser>

CommandLine ParseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription("Shows how often each byte value occurs in a file.");
    parser.addPositionalArgument("FILE", "The file to analyse at once.", "[FILE]");
    const QCommandLineOption help = parser.addHelpOption();
    const QCommandLineOption version = parser.addVersionOption();

    CommandLine command;
    if (!parser.parse(arguments) || parser.positionalArguments().size() > 1) {
        command.action = CommandLine::Action::Usage;
    } else if (parser.isSet(help)) {
        command.action = CommandLine::Action::Help;
        command.helpText = parser.helpText();
    } else if (parser.isSet(version)) {
        command.action = CommandLine::Action::Version;
    } else if (!parser.positionalArguments().isEmpty()) {
        command.file = parser.positionalArguments().constFirst();
    }
    return command;
}
