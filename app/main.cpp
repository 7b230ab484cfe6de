// Start-up: name the application, create the main window and run until it
// closes; a file named on the command line is analysed once the window is up.
#include "CommandLine.h"
#include "ErrorBox.h"
#include "MainWindow.h"
#include "OutputFile.h"

#include <QApplication>
#include <QSettings>
#include <QTimer>

#include <algorithm>
#include <optional>
#include <csignal>
#include <cstdio>
#include <string_view>

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
#include <sys/stat.h>
#endif

namespace {

// Prints what `command` asks for when it is no run of the window, and gives
// the exit status; nothing for a run.
std::optional<int> Answer(const CommandLine& command)
{
    switch (command.action) {
    case CommandLine::Action::Usage:
        if (!command.error.empty())
            std::fprintf(stderr, "orvandel: %s\n", command.error.c_str());
        std::fprintf(stderr, "%s\n", UsageLine);
        return 2;
    case CommandLine::Action::Help:
        std::fputs(qPrintable(command.helpText), stdout);
        return 0;
    case CommandLine::Action::Version:
        std::printf("orvandel %s\n", ORVANDEL_VERSION);
        return 0;
    case CommandLine::Action::Run:
        break;
    }
    return std::nullopt;
}

#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
// Qt looks for the accessibility bus through the session bus. With no
// session bus, the D-Bus library would start one for the display
// ("autolaunch"), which records itself under ~/.dbus and outlives the
// program: the program keeps nothing between runs, so it tells the library
// that there is none. A bus that exists, named or at its usual place in the
// runtime folder, is used as before.
void KeepToTheSessionBusThatExists()
{
    if (!qEnvironmentVariableIsEmpty("DBUS_SESSION_BUS_ADDRESS"))
        return;
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    struct stat status {};
    if (!runtime.isEmpty() && ::stat((runtime + "/bus").constData(), &status) == 0 && S_ISSOCK(status.st_mode))
        return;
    qputenv("DBUS_SESSION_BUS_ADDRESS", "disabled:");
}
#endif

}  // namespace

int main(int argc, char** argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    const bool noDisplay = qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
                           qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
#else
    const bool noDisplay = false;
#endif
    // Help and the version need no display; but Qt's own options are listed
    // where it can start. Anything else waits for Qt to take its own options
    // out first (-style, -reverse…).
    const CommandLine early = ParseCommandLine(std::vector<std::string>(argv, argv + argc));
    if ((early.action == CommandLine::Action::Help && (!early.qtOptions || noDisplay)) ||
        early.action == CommandLine::Action::Version)
        return *Answer(early);
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt would abort with a page of advice; one line says
    // it. A usage error needs no display to be named, unless the option it
    // names may be Qt's own, which Qt alone takes, once it can start.
    if (noDisplay && early.action == CommandLine::Action::Usage && !MayBeQtOption(early.unknownOption))
        return *Answer(early);
    if (noDisplay) {
        std::fprintf(stderr, "orvandel: no display available (DISPLAY and WAYLAND_DISPLAY are unset)\n");
        return 1;
    }
    KeepToTheSessionBusThatExists();
#endif
#ifdef SIGXFSZ
    // A file size limit makes a write fail with EFBIG, reported like any
    // other, instead of ending the program in the middle of a save.
    std::signal(SIGXFSZ, SIG_IGN);
#endif
    // An interrupt during a save leaves no temporary file behind.
    RemoveTemporaryFilesOnSignals();
    // Qt takes its own options (-style, -reverse…) out of argv, even after
    // "--": it sees only what comes before, and what follows is the user's.
    const int optionsEnd = static_cast<int>(std::find(argv, argv + argc, std::string_view("--")) - argv);
    int qtArgc = optionsEnd;
    QApplication application(qtArgc, argv);
    // Only the name: a display name would be appended to every window title.
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationVersion(ORVANDEL_VERSION);
    // Wayland compositors find the window's icon and menu entry by this name.
    QGuiApplication::setDesktopFileName(QStringLiteral("orvandel"));

    // The program keeps nothing between runs, but Qt's file dialogs record
    // their history in the user's settings: point those at a folder that
    // cannot exist, so that nothing is written, nor left behind by a signal.
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("/dev/null"));

#ifdef Q_OS_WIN
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments())
        arguments.push_back(argument.toStdString());
#else
    std::vector<std::string> arguments(argv, argv + qtArgc);
    arguments.insert(arguments.end(), argv + optionsEnd, argv + argc);
#endif
    const CommandLine command = ParseCommandLine(arguments);
    if (command.action == CommandLine::Action::Help && command.qtOptions)
        ShowHelpWithQtOptions(arguments);
    if (const std::optional<int> status = Answer(command))
        return *status;

    const std::unique_ptr<TForm1> form = CreateForm1();
    Form1 = form.get();
    form->show();
    if (command.file)
        QTimer::singleShot(0, form.get(), [&form, file = *command.file] { form->OpenFile(file); });
    return QApplication::exec();
}
