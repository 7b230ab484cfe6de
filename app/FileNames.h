// Names between the file system, Qt's text and people: the one place that
// knows how each platform writes a name. POSIX names are bytes, taken and
// given back as they are; Windows names are UTF-16.
#pragma once

#include <QString>

#include <filesystem>
#include <string>

class QUrl;

// A file's name as people see it: control characters escaped.
QString DisplayName(const std::filesystem::path& path);

// A name from a file dialog as the file system's path: UTF-16 on Windows,
// the name's own bytes elsewhere (a name that is not UTF-8 cannot come back
// from the dialog as it was).
std::filesystem::path FileSystemPath(const QString& name);

// The name a file dialog starts on for `path`.
QString DialogName(const std::filesystem::path& path);

// The path of a dropped local file as bytes: the URL's percent-encoded
// path, decoded without assuming UTF-8.
std::filesystem::path DroppedPath(const QUrl& url);

// The file named on the command line: bytes on POSIX, UTF-8 on Windows.
std::filesystem::path ArgumentPath(const std::string& argument);

// Error texts travel in exceptions as bytes, in one encoding per platform:
// UTF-8 on Windows, where the tally writes its texts so and Qt's local 8-bit
// encoding is the ANSI code page, which cannot hold every name; elsewhere the
// file system's encoding of names, in which the tally gives a name's own
// bytes. This makes Qt's text of them.
QString FromErrorText(const char* text);
