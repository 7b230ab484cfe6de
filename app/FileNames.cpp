/*
 * Converts names between file system paths, Qt strings, URLs and byte strings, with one branch for
 * Windows and one for other platforms. FileSystemPath and DialogName are each other's
 * counterparts. DisplayName is for showing only, as its text need not lead back to the file.
 */
#include "FileNames.h"

#include "Texts.h"

#include <QByteArray>
#include <QFile>
#include <QUrl>

QString DisplayName(const std::filesystem::path& path)
{
    return QString::fromStdString(PathDisplayText(path));
}

std::filesystem::path FileSystemPath(const QString& name)
{
#ifdef _WIN32
    return std::filesystem::path(name.toStdWString());
#else
    return std::filesystem::path(QFile::encodeName(name).toStdString());
#endif
}

QString DialogName(const std::filesystem::path& path)
{
#ifdef _WIN32
    return QString::fromStdWString(path.wstring());
#else
    return QFile::decodeName(QByteArray::fromStdString(path.native()));
#endif
}

std::filesystem::path DroppedPath(const QUrl& url)
{
#ifdef _WIN32
    return std::filesystem::path(url.toLocalFile().toStdWString());
#else
    // The fully encoded path is pure ASCII, so toLatin1() loses nothing, and "%E9" then becomes
    // the single byte 0xE9.
    return std::filesystem::path(QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1()).toStdString());
#endif
}

std::filesystem::path ArgumentPath(const std::string& argument)
{
#ifdef _WIN32
    // The char8_t string makes the path read the bytes as UTF-8; a plain std::string would be read
    // in the ANSI code page.
    return std::filesystem::path(std::u8string(argument.begin(), argument.end()));
#else
    return std::filesystem::path(argument);
#endif
}

QString FromErrorText(const char* text)
{
#ifdef _WIN32
    return QString::fromUtf8(text);
#else
    return QFile::decodeName(text);
#endif
}
