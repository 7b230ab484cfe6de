// The application-wide error box: every error a handler raises ends here.
#pragma once

#include <exception>

class QWidget;

// The application's title: its name, and the caption of the error box.
inline constexpr char ApplicationTitle[] = "Orvandel";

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
