#pragma once
// Paths between the engine, which keeps them as the file system's bytes, and the widgets, which
// show QStrings. Qt decodes a file name by the locale (UTF-8), and a name that is not valid UTF-8
// does not survive the trip: so a field filled with a path keeps the path's bytes, and gives
// them back for as long as its text is the one it was given.

#include <QString>
#include <string>

class QLineEdit;

namespace telvane::ui {

QString fromPath(const std::string& path);
std::string toPath(const QString& text);

void showPath(QLineEdit* field, const std::string& path);
enum class Blanks { Kept, Trimmed };
// The path the field holds: the bytes showPath gave it while the text is unchanged, else the
// text (without the blanks around it, if asked).
std::string pathIn(const QLineEdit* field, Blanks blanks = Blanks::Kept);

}  // namespace telvane::ui
