#pragma once
// What every window of the program shares: message boxes with the program's texts, dialogs
// centred on the screen, the pictures and pages of the resource file.

#include <QPointer>
#include <QString>
#include <string>
#include <vector>

class QAbstractButton;
class QApplication;
class QWidget;

namespace telvane::ui {

// Texts are stored with "\r\n" line breaks; Qt breaks lines at "\n".
QString displayText(const std::string& text);

// The error beep, then the text in a message box with the error icon.
void showError(QWidget* owner, const QString& caption, const std::string& text);
// Yes and No with the question icon; true for Yes.
bool askYesNo(QWidget* owner, const QString& caption, const std::string& text);
// How a long command ended: information, or a warning (with the beep) when it made nothing.
void showSummary(QWidget* owner, const QString& caption, const std::string& text, bool nothingMade);
// A command whose dialog is not built in yet.
void showNotAvailable(QWidget* owner, const QString& caption);

// The caption as a window's title bar shows it in full: a long one (a full path) loses its middle.
QString fitCaption(const QWidget* window, const QString& caption);

// A button drawn as a picture: its text becomes its tooltip, and it is marked (property
// "pictureFace") as one whose text is not drawn.
void markPictureButton(QAbstractButton* button);

// x = (screen width - width) / 2, y = (screen height - height) / 2.
void centreOnScreen(QWidget* window);

// Never larger than the screen: large fonts make a small screen of a big one.
void boundToScreen(QWidget* window);
// From then on every dialog centres itself on the screen when it is shown, with its caption
// fitted, F1 doing what its Help button does and, in a file dialog, the file names elided in the
// middle; Tab into a group of radio buttons lands on the chosen one.
void installDialogCentring(QApplication& app);

// While a run of a dialog takes its turns with the event loop, only Cancel (control 2) and the
// progress bar (1089) take input: the dialog's other controls are disabled for as long as this
// lives, and those that were enabled are enabled again.
class OnlyCancelLive {
  public:
    explicit OnlyCancelLive(QWidget* dialog);
    ~OnlyCancelLive();
    OnlyCancelLive(const OnlyCancelLive&) = delete;
    OnlyCancelLive& operator=(const OnlyCancelLive&) = delete;

  private:
    std::vector<QPointer<QWidget>> disabled_;
};

// Makes the pictures and help pages reachable under ":/" (once is enough).
void initResources();

}  // namespace telvane::ui
