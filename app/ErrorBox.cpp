/*
 * Shows an exception's message in a critical message box and returns only once the user has
 * dismissed it.
 */
#include "ErrorBox.h"

#include "FileNames.h"
#include "Texts.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowException(const std::exception& error, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    FromErrorText(WithFullStop(error.what()).c_str()), QMessageBox::Ok, parent);
    // Left to itself, Qt guesses the format and could render a message with tags as rich text.
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
