#pragma once
// The small window of a batch run, which names the file in hand and shows the log as it grows,
// and the batch command of the main window: choose a job, run it, stop it.

#include <QPointer>
#include <QString>
#include <QStringList>

#include "batch/batch_run.h"
#include "shell/dialogs/shell_context.h"

class QLabel;
class QPlainTextEdit;
class QWidget;

namespace telvane {

class BatchStatusWindow : public BatchWindow {
  public:
    // owner: the window that owns the run's message boxes. The status window itself has none.
    explicit BatchStatusWindow(QWidget* owner);
    ~BatchStatusWindow() override;

    bool open() override;
    void close() override;
    void setCaption(const std::string& caption) override;
    void setCounts(const BatchCounts& counts) override;
    void lineLogged(const std::string& line) override;
    void PumpOneMessage() override;
    void alert(BatchSound sound, const std::string& text, bool systemModal) override;

    // The window while the run lasts, else nullptr.
    QWidget* window() const { return window_; }
    // What it shows (kept once the window has gone).
    QString caption() const { return caption_; }
    QString countsText() const { return countsText_; }
    QStringList lines() const { return lines_; }
    BatchCounts counts() const { return counts_; }

  private:
    QWidget* owner_;
    QPointer<QWidget> window_;
    QLabel* countsLabel_ = nullptr;
    QPlainTextEdit* log_ = nullptr;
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
