/*
 * Asks for a directory in Qt's own dialog and gives back a cleaned path with native separators,
 * either to the caller or straight into a text field.
 */
#include "shell/dialogs/directory_chooser.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>

namespace telvane {

QString chooseDirectory(QWidget* owner, const QString& title, const QString& start) {
    QFileDialog dialog(owner, title, start.isEmpty() ? QDir::currentPath() : start);
    dialog.setObjectName(QStringLiteral("DirectoryChooser"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setOption(QFileDialog::ShowDirsOnly);
    dialog.setFileMode(QFileDialog::Directory);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (dialog.exec() != QDialog::Accepted) return {};
    const QStringList chosen = dialog.selectedFiles();
    // Accepting with nothing selected takes the directory the dialog stands in, so
    // browseDirectoryInto() can read an empty result as Cancel.
    const QString dir = chosen.isEmpty() ? dialog.directory().absolutePath() : chosen.first();
    return QDir::toNativeSeparators(QDir::cleanPath(dir));
}

bool browseDirectoryInto(QWidget* owner, const QString& title, QLineEdit* field) {
    const QString dir = chooseDirectory(owner, title, field->text());
    if (dir.isEmpty()) return false;
    field->setText(dir);
    return true;
}

}  // namespace telvane
