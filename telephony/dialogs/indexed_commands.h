#pragma once
// "GroupBox" and "UngroupBox": packing the phone files of a prompt script into one indexed file,
// and splitting such a file again into numbered phone files and, when asked, a script.

#include <QDialog>
#include <functional>
#include <memory>

#include "shell/dialogs/shell_context.h"
#include "telephony/indexed_file.h"

class QAbstractButton;
class QButtonGroup;
class QLineEdit;
class QProgressBar;

namespace Ui {
class GroupBox;
class UngroupBox;
}  // namespace Ui

namespace telvane {

// What Group and Ungroup share while they run: a bar (control 1089) that shows how far they are,
// and Cancel, Escape and the close box, which stop them between blocks and leave the dialog open
// saying so.
class IndexedBox : public QDialog, public RunHost {
    Q_OBJECT
  public:
    explicit IndexedBox(QWidget* owner);

    QAbstractButton* button(int ctlId) const;
    QLineEdit* field(int ctlId) const;
    bool running() const { return running_; }
    QProgressBar* progressBar() const { return bar_; }
    // What the bar says: empty before a run, the percentage during one, what a stop left after.
    QString progressText() const;

    // RunHost
    void progress(int percent) override;
    void pump() override;
    bool stopRequested() const override { return stopAsked_; }

  public slots:
    void reject() override;

  signals:
    void progressShown(int percent);

  protected:
    // After setupUi: the bar goes above the row of buttons.
    void attachProgressBar();
    // Runs the engine with the hourglass and only Cancel taking input meanwhile.
    void runEngine(const std::function<void()>& engine);
    // The run stopped: the bar says what that left.
    void showCanceled(const char* text);

  private:
    QProgressBar* bar_ = nullptr;
    bool running_ = false;
    bool stopAsked_ = false;
};

class GroupBox : public IndexedBox {
    Q_OBJECT
  public:
    GroupBox(const Settings& settings, QWidget* owner);
    ~GroupBox() override;

    // The fields as the engine takes them.
    GroupParams params() const;
    // "Group": true when the indexed file was written. A stopped run leaves the dialog open.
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

class UngroupBox : public IndexedBox {
    Q_OBJECT
  public:
    UngroupBox(const Settings& settings, QWidget* owner);
    ~UngroupBox() override;

    UngroupParams params() const;
    // "Ungroup": true when every prompt was written. A stopped run leaves the dialog open.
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
