#pragma once
// "GroupBox" and "UngroupBox": packing the phone files of a prompt script into one indexed file,
// and splitting such a file again into numbered phone files and, when asked, a script.

#include <QDialog>
#include <memory>

#include "shell/dialogs/shell_context.h"
#include "telephony/indexed_file.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;

namespace Ui {
class GroupBox;
class UngroupBox;
}  // namespace Ui

namespace telvane {

class GroupBox : public QDialog {
    Q_OBJECT
  public:
    GroupBox(const Settings& settings, QWidget* owner);
    ~GroupBox() override;

    // The fields as the engine takes them.
    GroupParams params() const;
    QAbstractButton* button(int ctlId) const;
    QLineEdit* field(int ctlId) const;
    // "Group": true when the indexed file was written.
    bool group();
    bool written() const { return written_; }
    // What the last Group made.
    const GroupResult& result() const { return result_; }

  private:
    std::unique_ptr<Ui::GroupBox> ui_;
    GroupParams defaults_;
    QButtonGroup* rates_;
    bool written_ = false;
    GroupResult result_;
};

class UngroupBox : public QDialog {
    Q_OBJECT
  public:
    UngroupBox(const Settings& settings, QWidget* owner);
    ~UngroupBox() override;

    UngroupParams params() const;
    QAbstractButton* button(int ctlId) const;
    QLineEdit* field(int ctlId) const;
    // "Ungroup": true when every prompt was written.
    bool ungroup();
    bool written() const { return written_; }
    // What the last Ungroup made.
    const UngroupResult& result() const { return result_; }

  private:
    std::unique_ptr<Ui::UngroupBox> ui_;
    UngroupParams defaults_;
    bool written_ = false;
    UngroupResult result_;
};

// The file-name "Browse...": an existing file, starting in the directory of the field's value;
// the choice replaces the field. True when it changed.
bool browseFileInto(QWidget* owner, QLineEdit* field);

// Run the dialogs; 1 when the command wrote its files, else 0.
int runGroupCommand(ShellContext& shell);
int runUngroupCommand(ShellContext& shell);

}  // namespace telvane
