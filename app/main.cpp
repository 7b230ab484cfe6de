// Start-up: name the application, create the main window and run until it
// closes; a file named on the command line is analysed once the window is up.
#include "CommandLine.h"
#include "ErrorBox.h"
#include "Unit1.h"

#include <QApplication>
#include <QSettings>
#include <QTemporaryDir>
#include <QTimer>

#include <cstdio>

int main(int argc, char** argv)
{
#if defined(Q_OS_UNIX) && !defined(Q_OS_MACOS)
    // Without a display Qt would abort with a page of advice; one line says it.
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM") && qEnvironmentVariableIsEmpty("DISPLAY") &&
        qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY")) {
        std::fprintf(stderr, "orvandel: no display available (DISPLAY and WAYLAND_DISPLAY are unset)\n");
        return 1;
    }
#endif
    QApplication application(argc, argv);  // takes Qt's own options out of argv
    // Only the name: a display name would be appended to every window title.
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationVersion(ORVANDEL_VERSION);

    // The program keeps nothing between runs, but Qt's file dialogs record
    // their history in the user's settings: give them a folder of this run's.
    const QTemporaryDir runSettings;
    QSettings::setPath(QSettings::NativeFormat, QSettings::UserScope,
                       runSettings.isValid() ? runSettings.path() : QStringLiteral("/dev/null/settings"));

#ifdef Q_OS_WIN
    std::vector<std::string> arguments;
    for (const QString& argument : QApplication::arguments())
        arguments.push_back(argument.toStdString());
#else
    const std::vector<std::string> arguments(argv, argv + argc);
#endif
    const CommandLine command = ParseCommandLine(arguments);
    switch (command.action) {
    case CommandLine::Action::Usage:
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

    const std::unique_ptr<TForm1> form = CreateForm1();
    Form1 = form.get();
    form->show();
    if (command.file)
        QTimer::singleShot(0, form.get(), [&form, file = *command.file] { form->OpenFile(file); });
    return QApplication::exec();
}
