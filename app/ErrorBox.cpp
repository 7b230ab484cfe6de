#include "ErrorBox.h"

#include "Texts.h"

#include <QCoreApplication>
#include <QFile>
#include <QMessageBox>

QString FromErrorText(const char* text)
{
#ifdef _WIN32
    return QString::fromUtf8(text);
#else
    return QFile::decodeName(text);
#endif
}

std::string ToErrorText(const QString& text)
{
#ifdef _WIN32
    return text.toStdString();
#else
    return QFile::encodeName(text).toStdString();
#endif
}

void ShowException(const std::exception& error, QWidget* parent)
{
    QMessageBox box(QMessageBox::Critical, QCoreApplication::applicationName(),
                    FromErrorText(WithFullStop(error.what()).c_str()), QMessageBox::Ok, parent);
    box.setTextFormat(Qt::PlainText);
    box.exec();
}
