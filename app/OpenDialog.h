// The platform's open-file dialog as the analysis asks for a file.
#pragma once

#include <QFileIconProvider>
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

// Icons and type names from a file's kind and name alone: the dialog's
// default reads a file's first bytes to guess its type, which blocks the
// window on a FIFO or a device such as /proc/kmsg.
class NameOnlyIconProvider : public QFileIconProvider {
public:
    using QFileIconProvider::icon;
    QIcon icon(const QFileInfo& info) const override;
    QString type(const QFileInfo& info) const override;
};
