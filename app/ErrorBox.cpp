#include "ErrorBox.h"

#include <QCoreApplication>
#include <QMessageBox>

QString WithFullStop(const QString& text)
{
    if (!text.isEmpty() && text.back() > QLatin1Char('.'))
        return text + QLatin1Char('.');
    return text;
}

void ShowException(const std::exception& error, QWidget* parent)
{
    // The texts carry file names as the file system's bytes.
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    WithFullStop(QString::fromLocal8Bit(error.what())), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
