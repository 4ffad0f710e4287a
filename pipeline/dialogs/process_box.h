#pragma once
// What the Format conversion dialog and the effect dialogs share: the progress bar in control
// 1089, the host through which the engine reports to the dialog, and the Save As question.

#include <QDialog>
#include <QImage>
#include <QString>
#include <functional>
#include <optional>
#include <string>

#include "pipeline/chain_host.h"
#include "shell/dialogs/control_ids.h"

class QAbstractButton;
class QLineEdit;

namespace telvane {

class ShellContext;

// The bar's picture: the blue share of percent (to the nearest unit, halves up), black for the
// rest, the text in yellow in the middle.
QImage drawProgressImage(const QSize& size, int percent, const QString& text);

// What the Save As dialog proposes.
struct SaveProposal {
    std::string directory;    // where the dialog starts; empty: the current directory
    std::string title;        // the proposed file name, without directory
    std::string description;  // "Wave files" or "Phone files"
    std::string pattern;      // "*.wav", "*.vox", …
    // The proposed file with its directory.
    std::string path() const;
};

// What a number edit holds, without the blanks typed around the number.
std::string numberText(const QLineEdit& edit);

class ProcessBox : public QDialog, public ChainHost {
    Q_OBJECT
  public:
    // caption: the title of every message box the dialog or its stages show.
    ProcessBox(ShellContext& shell, const QString& caption);

    QWidget* control(int ctlId) const { return ui::findControl(this, ctlId); }
    QAbstractButton* button(int ctlId) const;
    QLineEdit* edit(int ctlId) const;

    int percent() const { return percent_; }
    QString progressText() const { return text_; }
    bool running() const { return running_; }

    // ChainHost
    void progress(int percent) override;
    void pump() override;
    bool stopRequested() const override { return stopAsked_; }
    void fail(const FailureText& failure) override;
    bool askYesNo(const std::string& text) override;
    void setProgressText(const char* text) override;
    void setBusy(bool busy) override;
    void message(const std::string& text) override;

  public slots:
    // Cancel (and Escape, and the close box): while the engine runs it stops the run at its next
    // block, and the dialog stays open saying so.
    void reject() override;

  signals:
    // The bar was drawn again with these.
    void progressDrawn(int percent, const QString& text);

  protected:
    // After setupUi: control 1089 becomes the bar, at "Idle" and 0 %.
    void attachProgressBar();
    // The Save As dialog (non-native, so that it can be driven and looks alike everywhere).
    std::optional<std::string> askSaveAs(const SaveProposal& proposal);
    // A refused choice: beep and the text under the caption; the dialog stays open.
    void refuse(const std::string& text);
    // Runs f with only Cancel taking input meanwhile; the dialog then ends with its result, or
    // stays open when the run was cancelled.
    void runAndEnd(const std::function<bool()>& f);

    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

    ShellContext& shell_;
    QString caption_;

  private:
    QWidget* bar_ = nullptr;
    int percent_ = 0;
    QString text_;
    bool running_ = false;
    bool busy_ = false;
    bool stopAsked_ = false;
};

}  // namespace telvane
