#include "ErrorBox.h"

#include "Texts.h"

#include <QCoreApplication>
#include <QMessageBox>

void ShowException(const std::exception& error, QWidget* parent)
{
    // The texts carry file names as the file system's bytes.
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    QString::fromLocal8Bit(WithFullStop(error.what())), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
