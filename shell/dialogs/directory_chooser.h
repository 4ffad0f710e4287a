#pragma once
// The directory chooser behind every "Browse..." beside a directory field.

#include <QString>

class QLineEdit;
class QWidget;

namespace telvane {

// A directory picker with the caller's title, starting in `start` (the current directory when
// empty). Gives the directory chosen, without a final separator, or an empty string on Cancel.
QString chooseDirectory(QWidget* owner, const QString& title, const QString& start);

// Browse for the directory of a field: starts in the field's text; Cancel leaves the field as it
// was. True when the field changed.
bool browseDirectoryInto(QWidget* owner, const QString& title, QLineEdit* field);

}  // namespace telvane
