#include "batch/dialogs/batch_status_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QVBoxLayout>
#include <memory>
#include <new>

#include "batch/dialogs/batch_convert_box.h"
#include "commands/commands.h"
#include "shell/dialogs/window_support.h"

namespace telvane {

namespace {

// Exists exactly as long as the run: the user cannot close it.
class StatusWidget : public QWidget {
  public:
    StatusWidget()
        : QWidget(nullptr, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                               Qt::WindowStaysOnTopHint) {}

  protected:
    void closeEvent(QCloseEvent* event) override { event->ignore(); }
};

}  // namespace

BatchStatusWindow::BatchStatusWindow(QWidget* owner) : owner_(owner) {}

BatchStatusWindow::~BatchStatusWindow() { close(); }

bool BatchStatusWindow::open() {
    close();
    auto* w = new StatusWidget;
    w->setObjectName(QStringLiteral("TelvaneBatch"));
    w->setAttribute(Qt::WA_ShowWithoutActivating);
    w->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QVBoxLayout(w);
    countsLabel_ = new QLabel(w);
    log_ = new QPlainTextEdit(w);
    log_->setReadOnly(true);
    log_->setFocusPolicy(Qt::NoFocus);
    log_->setLineWrapMode(QPlainTextEdit::NoWrap);
    layout->addWidget(countsLabel_);
    layout->addWidget(log_);
    window_ = w;
    caption_ = QStringLiteral("Converting: [Untitled]");
    countsText_.clear();
    lines_.clear();
    counts_ = {};
    w->setWindowTitle(caption_);
    w->resize(480, 220);
    w->show();
    return true;
}

void BatchStatusWindow::close() {
    if (!window_) return;
    delete window_.data();
    window_ = nullptr;
    countsLabel_ = nullptr;
    log_ = nullptr;
}

void BatchStatusWindow::setCaption(const std::string& caption) {
    caption_ = QString::fromStdString(caption);
    if (window_) window_->setWindowTitle(caption_);
}

QString batchCountsText(const BatchCounts& counts) {
    return QStringLiteral("Files %1 of %2, %3 converted")
        .arg(counts.attempted)
        .arg(counts.total)
        .arg(counts.converted);
}

void BatchStatusWindow::setCounts(const BatchCounts& counts) {
    counts_ = counts;
    countsText_ = batchCountsText(counts);
    if (countsLabel_ != nullptr) countsLabel_->setText(countsText_);
    // Files converted side by side may each end before the run looks at the queue: once per file
    // the program's windows get their turn whatever the files' sizes.
    PumpOneMessage();
}

void BatchStatusWindow::lineLogged(const std::string& line) {
    QString text = ui::displayText(line);
    if (text.endsWith(QLatin1Char('\n'))) text.chop(1);
    lines_.append(text);
    if (log_ != nullptr) log_->appendPlainText(text);
}

void BatchStatusWindow::PumpOneMessage() { QCoreApplication::processEvents(); }

void BatchStatusWindow::alert(BatchSound sound, const std::string& text, bool systemModal) {
    if (sound != BatchSound::None) QApplication::beep();
    if (text.empty()) return;
    QMessageBox box(QMessageBox::Critical, QStringLiteral("Telvane"), ui::displayText(text),
                    QMessageBox::Ok, owner_);
    if (systemModal) {
        box.setWindowModality(Qt::ApplicationModal);
        box.setWindowFlag(Qt::WindowStaysOnTopHint);
    }
    box.exec();
}

namespace {

constexpr const char* kBatchSummaryCaption = "Batch conversion";

// The job from the dialog's "Convert" until the run has ended.
struct BatchState {
    std::unique_ptr<BatchJob> job;
    bool running = false;
};

BatchState& batchState() {
    static BatchState state;
    return state;
}

bool chooseBatchJob(ShellContext& shell) {
    BatchState& state = batchState();
    if (state.running) return false;  // the job in hand is the run's
    std::unique_ptr<BatchJob> job(new (std::nothrow) BatchJob);
    if (!job) {
        ui::showError(shell.mainWindow(), QStringLiteral("Telvane"), kNoMemoryText);
        return false;
    }
    state.job.reset();
    if (!runBatchConvertBox(shell.mainWindow(), shell.settings(), *job)) return false;
    state.job = std::move(job);
    return true;
}

void runBatchJob(ShellContext& shell) {
    BatchState& state = batchState();
    if (!state.job || state.running) return;
    state.running = true;
    state.job->running.set(true);
    BatchStatusWindow window(shell.mainWindow());
    BatchRunOptions options;
    // One file per core; the log, the counts and a stop request are as for one at a time.
    options.jobs = 0;
    const BatchResult result = RunBatch(*state.job, window, options);
    state.running = false;
    // An abort has said its piece in its own box; a run that went its way is summed up.
    if (result.ending == BatchEnding::Normal || result.ending == BatchEnding::Stopped)
        ui::showSummary(shell.mainWindow(), QString::fromLatin1(kBatchSummaryCaption),
                        batchSummaryText(result, *state.job), result.converted == 0);
    state.job.reset();
}

void stopBatchJob() {
    BatchState& state = batchState();
    if (state.job && state.running) state.job->running.set(false);
}

}  // namespace

BatchCommand batchCommand() { return {chooseBatchJob, runBatchJob, stopBatchJob}; }

}  // namespace telvane
