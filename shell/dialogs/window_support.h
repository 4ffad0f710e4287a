#pragma once
// What every window of the program shares: message boxes with the program's texts, dialogs
// centred on the screen, the pictures and pages of the resource file.

#include <QString>
#include <string>

class QApplication;
class QWidget;

namespace telvane::ui {

// Texts are stored with "\r\n" line breaks; Qt breaks lines at "\n".
QString displayText(const std::string& text);

// The error beep, then the text in a message box with the error icon.
void showError(QWidget* owner, const QString& caption, const std::string& text);
// Yes and No with the question icon; true for Yes.
bool askYesNo(QWidget* owner, const QString& caption, const std::string& text);
// A command whose dialog is not built in yet.
void showNotAvailable(QWidget* owner, const QString& caption);

// x = (screen width - width) / 2, y = (screen height - height) / 2.
void centreOnScreen(QWidget* window);
// From then on every dialog centres itself on the screen when it is shown.
void installDialogCentring(QApplication& app);

// Makes the pictures and help pages reachable under ":/" (once is enough).
void initResources();

}  // namespace telvane::ui
