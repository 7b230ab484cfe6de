// The platform's open-file dialog as the analysis asks for a file.
#pragma once

#include <QString>

class QWidget;

class TOpenDialog {
public:
    explicit TOpenDialog(QWidget* owner) : owner_(owner) {}

    // Shows the dialog modally, starting on FileName; on OK, FileName becomes
    // the chosen name and the result is true. Every file is listed, a single
    // one is chosen, and a typed name need not exist.
    bool Execute();

    QString FileName;

private:
    QWidget* owner_;
};
