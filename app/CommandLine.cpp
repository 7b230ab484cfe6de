#include "CommandLine.h"

#include "FileNames.h"
#include "Texts.h"

#include <QCommandLineParser>
#include <QCoreApplication>

#include <algorithm>
#include <cstdlib>
#include <iterator>

namespace {

// The one argument that is not an option, with its bytes.
std::string FileArgument(const std::vector<std::string>& arguments)
{
    // After "--" everything counts as a file, so "-- -x" gives "-x". A lone "-" is shorter than
    // two characters and is taken as a file as well.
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

// The first option-like argument before "--" that is not among `known`, as given.
std::string UnknownOption(const std::vector<std::string>& arguments, const QStringList& known)
{
    for (std::size_t i = 1; i < arguments.size() && arguments[i] != "--"; ++i) {
        const std::string& argument = arguments[i];
        if (argument.size() >= 2 && argument[0] == '-' && !known.contains(QString::fromUtf8(argument)))
            return argument;
    }
    return {};
}

}  // namespace

struct Parser {
    // Must stay ahead of the two options, whose initialisers call it: members are initialised in
    // the order they are declared.
    QCommandLineParser parser;
    QCommandLineOption help = parser.addHelpOption();
    QCommandLineOption version = parser.addVersionOption();

    Parser()
    {
        parser.setApplicationDescription("Shows how often each byte value occurs in a file.");
        parser.addPositionalArgument("FILE", "The file to analyse at once.", "[FILE]");
    }
};

// Bytes that are not UTF-8 become U+FFFD here, so these texts are for the parser and not for
// opening a file.
QStringList Texts(const std::vector<std::string>& arguments)
{
    QStringList texts;
    for (const std::string& argument : arguments)
        texts << QString::fromUtf8(argument);
    return texts;
}

CommandLine ParseCommandLine(const std::vector<std::string>& arguments)
{
    Parser options;
    QCommandLineParser& parser = options.parser;
    const QCommandLineOption& help = options.help;
    const QCommandLineOption& version = options.version;

    // The parser sees the arguments as text; the file is taken from the bytes.
    CommandLine command;
    if (!parser.parse(Texts(arguments))) {
        command.action = CommandLine::Action::Usage;
        QStringList known;
        for (const QCommandLineOption& option : {help, version})
            for (const QString& name : option.names())
                known << (name.size() == 1 ? "-" : "--") + name;
        known << "--help-all";
        command.unknownOption = UnknownOption(arguments, known);
        if (!command.unknownOption.empty())
            command.error = "unknown option '" + EscapedText(command.unknownOption) + "'";
    } else if (parser.positionalArguments().size() > 1) {
        command.action = CommandLine::Action::Usage;
        command.error = "more than one file";
    } else if (parser.isSet(help) || parser.isSet("help-all")) {
        command.action = CommandLine::Action::Help;
        command.qtOptions = parser.isSet("help-all");
        command.helpText = parser.helpText();
        // Without an application object the parser names no program: the
        // name it was started by, as with one.
        const qsizetype nameEnd = command.helpText.indexOf(" [options]");
        if (!QCoreApplication::instance() && !arguments.empty() && command.helpText.startsWith("Usage: ") && nameEnd > 0)
            command.helpText.replace(7, nameEnd - 7, QString::fromLocal8Bit(arguments[0]));
    } else if (parser.isSet(version)) {
        command.action = CommandLine::Action::Version;
    } else if (!parser.positionalArguments().isEmpty()) {
        command.file = ArgumentPath(FileArgument(arguments));
    }
    return command;
}

bool MayBeQtOption(std::string_view argument)
{
    // The options Qt's application objects document (QGuiApplication's,
    // QApplication's, and those of its platforms): without a display there
    // is no application object to ask. Qt takes them after one dash or two,
    // with their value after a blank or an "=".
    static constexpr std::string_view qtOptions[] = {
        "platform", "platformpluginpath", "platformtheme", "plugin", "qmljsdebugger", "qwindowgeometry",
        "qwindowicon", "qwindowtitle", "reverse", "session", "display", "geometry", "style", "stylesheet",
        "widgetcount", "dialogs", "fontengine",
    };
    if (!argument.starts_with('-'))
        return false;
    argument.remove_prefix(argument.starts_with("--") ? 2 : 1);
    argument = argument.substr(0, argument.find('='));
    return std::find(std::begin(qtOptions), std::end(qtOptions), argument) != std::end(qtOptions);
}

void ShowHelpWithQtOptions(const std::vector<std::string>& arguments)
{
    Parser options;
    options.parser.process(Texts(arguments));  // "--help-all": prints them all, and exits with status 0
    // Keeps the promise of not returning should process come back, as it does when the arguments
    // hold no option that ends the program.
    std::exit(0);
}
