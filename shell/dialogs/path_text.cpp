/*
 * Converts paths between bytes and QString, and lets a line edit carry the original bytes in
 * dynamic properties beside its text.
 */
#include "shell/dialogs/path_text.h"

#include <QFile>
#include <QLineEdit>
#include <QVariant>

namespace telvane::ui {

namespace {

constexpr const char* kPathBytes = "pathBytes";
constexpr const char* kPathShown = "pathShown";

}  // namespace

QString fromPath(const std::string& path) {
    return QFile::decodeName(QByteArray::fromStdString(path));
}

std::string toPath(const QString& text) { return QFile::encodeName(text).toStdString(); }

void showPath(QLineEdit* field, const std::string& path) {
    const QString text = fromPath(path);
    field->setText(text);
    field->setProperty(kPathBytes, QByteArray::fromStdString(path));
    field->setProperty(kPathShown, text);
}

std::string pathIn(const QLineEdit* field, Blanks blanks) {
    const QString text = field->text();
    const QVariant shown = field->property(kPathShown);
    // An invalid property means showPath never filled this field, which differs from a field
    // filled with an empty path.
    if (shown.isValid() && shown.toString() == text)
        return field->property(kPathBytes).toByteArray().toStdString();
    return toPath(blanks == Blanks::Trimmed ? text.trimmed() : text);
}

}  // namespace telvane::ui
