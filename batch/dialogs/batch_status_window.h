#pragma once
// The status of a batch run, which names the file the log is at, how many files are done and
// offers Stop; and the batch command of the main window: choose a job, run it, stop it.

#include <QPointer>
#include <QStatusBar>
#include <QString>
#include <QStringList>
#include <functional>

#include "batch/batch_run.h"
#include "shell/dialogs/shell_context.h"

class QAbstractButton;
class QLabel;
class QWidget;

namespace telvane {

class BatchStatusWindow : public BatchWindow {
  public:
    // owner: the window that owns the run's message boxes. A main window shows the status in its
    // status area, below everything else it shows; any other owner (or none) gets a small window
    // of the status' own. stop: what Stop does (and the window's close box, once the user has
    // said Yes).
    explicit BatchStatusWindow(QWidget* owner, std::function<void()> stop = {});
    ~BatchStatusWindow() override;

    bool open() override;
    void close() override;
    void setCaption(const std::string& caption) override;
    void setCounts(const BatchCounts& counts) override;
    void lineLogged(const std::string& line) override;
    void PumpOneMessage() override;
    void alert(BatchSound sound, const std::string& text, bool systemModal) override;

    // The status while the run lasts (a part of the owner's status bar, or a window of its own),
    // else nullptr.
    QWidget* window() const { return panel_; }
    bool inStatusArea() const { return statusBar_ != nullptr; }
    QAbstractButton* stopButton() const;
    // What it shows (kept once the status has gone).
    QString caption() const { return caption_; }
    QString countsText() const { return countsText_; }
    QStringList lines() const { return lines_; }
    BatchCounts counts() const { return counts_; }

  private:
    void stopAsked();
    void askToStop();

    QWidget* owner_;
    std::function<void()> stop_;
    QPointer<QWidget> panel_;
    QPointer<QStatusBar> statusBar_;
    bool madeStatusBar_ = false;
    QLabel* captionLabel_ = nullptr;
    QLabel* countsLabel_ = nullptr;
    QAbstractButton* stopButton_ = nullptr;
    QString caption_;
    QString countsText_;
    QStringList lines_;
    BatchCounts counts_;
};

// "Files 2 of 5, 1 converted".
QString batchCountsText(const BatchCounts& counts);

// The main window's batch command. choose runs the dialog on a new job and keeps the job when
// the user starts it; run runs the kept job to its end through a BatchStatusWindow and lets it
// go; stop asks a running job to stop once the file in hand is finished.
BatchCommand batchCommand();

}  // namespace telvane
