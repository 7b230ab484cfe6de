// The application-wide error box: every error a handler raises ends here.
#pragma once

#include <QString>

#include <exception>
#include <string>

class QWidget;

// The application's title: its name, and the caption of the error box.
inline constexpr char ApplicationTitle[] = "Orvandel";

// Error texts travel in exceptions as bytes, in one encoding per platform:
// UTF-8 on Windows, where the tally writes its texts so and Qt's local 8-bit
// encoding is the ANSI code page, which cannot hold every name; elsewhere the
// file system's encoding of names, in which the tally gives a name's own
// bytes. These two convert between such bytes and Qt's text.
QString FromErrorText(const char* text);
std::string ToErrorText(const QString& text);

// Shows `error` in a modal box: critical icon, one OK button, the
// application's name as caption, the text as plain text (never markup).
void ShowException(const std::exception& error, QWidget* parent);

// Runs `handler`; an error it raises is shown in the error box, and the
// program goes on running.
template <typename Handler>
void HandleExceptions(QWidget* parent, Handler&& handler)
{
    try {
        handler();
    } catch (const std::exception& error) {
        ShowException(error, parent);
    }
}
