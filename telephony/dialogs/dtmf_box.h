#pragma once
// "DTMFBox": a keypad string becomes a tone file in the chosen format and rate, which is then the
// current sound. The dialog stays open for further strings.

#include <QDialog>
#include <memory>
#include <optional>
#include <string>

#include "shell/dialogs/shell_context.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QProgressBar;

namespace Ui {
class DTMFBox;
}

namespace telvane {

class DtmfBox : public QDialog {
    Q_OBJECT
  public:
    DtmfBox(ShellContext& shell, QWidget* owner);
    ~DtmfBox() override;

    // 1 once a file was saved (and the dialog ended through Cancel or an encoder failure), 0
    // otherwise.
    int resultFlag() const { return resultFlag_; }

    // The control with that id, nullptr if none.
    QAbstractButton* button(int ctlId) const;
    QLineEdit* digitsEdit() const;
    QProgressBar* progressBar() const;
    int selectedFormat() const;
    std::optional<int> selectedRate() const;

    // The characters that are synthesised: the first 63 of the field.
    std::string digits() const;
    // Appends c as the keypad keys do; false (and a beep) when the string is full.
    bool append(char c);
    // "Save as...".
    void save();

  public slots:
    // Closing waits while a file is being written.
    void reject() override;

  private:
    class Host;
    void formatChosen(int formatId);

    std::unique_ptr<Ui::DTMFBox> ui_;
    ShellContext& shell_;
    QButtonGroup* formats_;
    QButtonGroup* rates_;
    int resultFlag_ = 0;
    bool saving_ = false;
};

// Runs the dialog; non-zero when the sound view should be drawn again.
int runDtmfBox(ShellContext& shell);

}  // namespace telvane
