#include "batch/dialogs/batch_status_window.h"

#include <QApplication>
#include <QCloseEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMainWindow>
#include <QMessageBox>
#include <QPushButton>
#include <QStatusBar>
#include <memory>
#include <new>

#include "batch/dialogs/batch_convert_box.h"
#include "commands/commands.h"
#include "shell/dialogs/window_support.h"

namespace telvane {

namespace {

// A name of any length in the room it is given: what does not fit loses its middle.
class ElidedLabel : public QLabel {
  public:
    explicit ElidedLabel(QWidget* parent) : QLabel(parent) {
        setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Preferred);
    }
    void setFullText(const QString& text) {
        full_ = text;
        refit();
    }

  protected:
    void resizeEvent(QResizeEvent* event) override {
        QLabel::resizeEvent(event);
        refit();
    }

  private:
    void refit() { setText(fontMetrics().elidedText(full_, Qt::ElideMiddle, width())); }
    QString full_;
};

// The status as a window of its own: it lasts as long as the run, and its close box asks
// whether to stop the run instead of closing.
class StatusWidget : public QWidget {
  public:
    explicit StatusWidget(std::function<void()> onClose)
        : QWidget(nullptr, Qt::Window | Qt::WindowStaysOnTopHint), onClose_(std::move(onClose)) {}

  protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        onClose_();
    }

  private:
    std::function<void()> onClose_;
};

constexpr int kWindowWidth = 420;

}  // namespace

BatchStatusWindow::BatchStatusWindow(QWidget* owner, std::function<void()> stop)
    : owner_(owner), stop_(std::move(stop)) {}

BatchStatusWindow::~BatchStatusWindow() { close(); }

QAbstractButton* BatchStatusWindow::stopButton() const { return panel_ ? stopButton_ : nullptr; }

bool BatchStatusWindow::open() {
    close();
    caption_ = QStringLiteral("Converting: [Untitled]");
    countsText_.clear();
    lines_.clear();
    counts_ = {};

    auto* main = qobject_cast<QMainWindow*>(owner_);
    QWidget* panel;
    if (main != nullptr) {
        // Inside the main window, under its view: it covers neither the menu nor the toolbar.
        madeStatusBar_ =
            main->findChild<QStatusBar*>(QString(), Qt::FindDirectChildrenOnly) == nullptr;
        statusBar_ = main->statusBar();
        panel = new QWidget;
        // Permanent: the status tips of menus and buttons do not hide it.
        statusBar_->addPermanentWidget(panel, 1);
    } else {
        panel = new StatusWidget([this] { askToStop(); });
        panel->setAttribute(Qt::WA_ShowWithoutActivating);
    }
    panel->setObjectName(QStringLiteral("TelvaneBatch"));
    panel->setFocusPolicy(Qt::NoFocus);
    auto* layout = new QHBoxLayout(panel);
    if (main != nullptr) layout->setContentsMargins(0, 0, 0, 0);
    auto* caption = new ElidedLabel(panel);
    caption->setObjectName(QStringLiteral("batchFile"));
    captionLabel_ = caption;
    countsLabel_ = new QLabel(panel);
    countsLabel_->setObjectName(QStringLiteral("batchCounts"));
    auto* stop = new QPushButton(QStringLiteral("Stop"), panel);
    stop->setObjectName(QStringLiteral("batchStop"));
    stop->setFocusPolicy(Qt::NoFocus);
    stop->setAutoDefault(false);
    stopButton_ = stop;
    QObject::connect(stop, &QPushButton::clicked, stop, [this] { stopAsked(); });
    layout->addWidget(captionLabel_, 1);
    layout->addWidget(countsLabel_);
    layout->addWidget(stop);
    panel_ = panel;
    caption->setFullText(caption_);
    if (main != nullptr) {
        statusBar_->show();
    } else {
        panel->setWindowTitle(caption_);
        panel->resize(kWindowWidth, panel->sizeHint().height());
        ui::boundToScreen(panel);
    }
    panel->show();
    return true;
}

void BatchStatusWindow::close() {
    if (panel_) delete panel_.data();
    panel_ = nullptr;
    captionLabel_ = nullptr;
    countsLabel_ = nullptr;
    stopButton_ = nullptr;
    // A status bar made for the run goes with it; the view has its room back.
    if (statusBar_ && madeStatusBar_) {
        if (auto* main = qobject_cast<QMainWindow*>(statusBar_->parentWidget()))
            main->setStatusBar(nullptr);
    }
    statusBar_ = nullptr;
    madeStatusBar_ = false;
}

void BatchStatusWindow::stopAsked() {
    if (stopButton_ != nullptr) stopButton_->setEnabled(false);
    if (stop_) stop_();
}

void BatchStatusWindow::askToStop() {
    if (stopButton_ != nullptr && !stopButton_->isEnabled()) return;  // asked already
    if (ui::askYesNo(owner_, QStringLiteral("Telvane"), kAbortBatchText)) stopAsked();
}

void BatchStatusWindow::setCaption(const std::string& caption) {
    caption_ = QString::fromStdString(caption);
    if (auto* label = static_cast<ElidedLabel*>(captionLabel_)) label->setFullText(caption_);
    if (panel_ && !inStatusArea()) panel_->setWindowTitle(ui::fitCaption(panel_, caption_));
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
    // The log's last line is a hover away.
    if (captionLabel_ != nullptr && !text.isEmpty()) captionLabel_->setToolTip(text);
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

void stopBatchJob() {
    BatchState& state = batchState();
    if (state.job && state.running) state.job->running.set(false);
}

void runBatchJob(ShellContext& shell) {
    BatchState& state = batchState();
    if (!state.job || state.running) return;
    state.running = true;
    state.job->running.set(true);
    BatchStatusWindow window(shell.mainWindow(), stopBatchJob);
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

}  // namespace

BatchCommand batchCommand() { return {chooseBatchJob, runBatchJob, stopBatchJob}; }

}  // namespace telvane
