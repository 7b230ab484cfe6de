// Start-up: name the application, create the main window and run until it closes.
#include "ErrorBox.h"
#include "Unit1.h"

#include <QApplication>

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

    TForm1 form;
    Form1 = &form;
    form.show();
    return QApplication::exec();
}
