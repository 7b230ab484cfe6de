// Start-up: name the application, create the main window and run until it
// closes; a file named on the command line is analysed once the window is up.
#include "CommandLine.h"
#include "ErrorBox.h"
#include "StatisticsWindow.h"
#include "Unit1.h"

#include <QApplication>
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
    QApplication application(argc, argv);
    // Only the name: a display name would be appended to every window title.
    QApplication::setApplicationName(ApplicationTitle);
    QApplication::setApplicationVersion(ORVANDEL_VERSION);

    const CommandLine command = ParseCommandLine(QApplication::arguments());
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

    TForm1 form;
    Form1 = &form;
    StatisticsFeature statistics(&form);
    form.show();
    if (command.file)
        QTimer::singleShot(0, &form, [&form, file = *command.file] { form.OpenFile(file); });
    return QApplication::exec();
}
