/*
 * Asks for one file name in a modal dialog and writes it back on acceptance, leaving FileName as
 * it was on a cancel; icons and type names come from a directory test and the file's name.
 */
#include "OpenDialog.h"

#include <QFileDialog>
#include <QMimeDatabase>

bool TOpenDialog::Execute()
{
    NameOnlyIconProvider icons;  // outlives the dialog
    QFileDialog dialog(owner_);
    dialog.setIconProvider(&icons);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::AnyFile);
    if (!FileName.isEmpty())
        dialog.selectFile(FileName);
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return false;
    FileName = dialog.selectedFiles().constFirst();
    return true;
}

QIcon NameOnlyIconProvider::icon(const QFileInfo& info) const
{
    return icon(info.isDir() ? Folder : File);
}

QString NameOnlyIconProvider::type(const QFileInfo& info) const
{
    if (info.isDir())
        return QStringLiteral("Folder");
    // MatchExtension judges by the name, so the listed file is not opened here.
    const QMimeType mime = QMimeDatabase().mimeTypeForFile(info.fileName(), QMimeDatabase::MatchExtension);
    return mime.comment().isEmpty() ? mime.name() : mime.comment();
}
