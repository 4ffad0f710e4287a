/*
 * Runs a long piece of work inside a dialog on the caller's own thread. The work is handed to
 * runAndEnd and reports back through progress, setProgressText and the question and error methods,
 * letting events in through pump. While running_ is true, Cancel, Escape and the close box only
 * set stopAsked_; the work has to poll stopRequested and return false for the run to end as
 * cancelled. From then on fail and message stay silent and askYesNo answers no.
 */
#include "pipeline/dialogs/process_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCloseEvent>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QMessageBox>
#include <QPainter>
#include <algorithm>

#include "pipeline/working_sound.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/shell_context.h"
#include "shell/dialogs/window_support.h"
#include "sound/sound_format.h"

namespace telvane {
namespace {

constexpr int kInset = 3;

}  // namespace

QImage drawProgressImage(const QSize& size, int percent, const QString& text) {
    // A null QImage cannot be painted on, so an empty size is raised to one pixel.
    QImage image(size.expandedTo(QSize(1, 1)), QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter p(&image);
    // Clamping keeps the fill inside the image; 50 % of 201 pixels rounds to 101.
    const int blue = MulDivRound(std::clamp(percent, 0, 100), size.width(), 100);
    p.fillRect(QRect(0, 0, blue, size.height()), QColor(0, 0, 255));
    p.setPen(QColor(255, 255, 0));
    p.setBackgroundMode(Qt::TransparentMode);
    p.drawText(QRect(QPoint(0, 0), size), Qt::AlignCenter | Qt::TextSingleLine, text);
    return image;
}

// A slash is added only where it is missing: "/" gives "/a.wav", "/snd" gives "/snd/a.wav".
std::string SaveProposal::path() const {
    if (directory.empty()) return title;
    return directory.back() == '/' ? directory + title : directory + "/" + title;
}

ProcessBox::ProcessBox(ShellContext& shell, const QString& caption)
    : QDialog(shell.mainWindow()), shell_(shell), caption_(caption) {}

QAbstractButton* ProcessBox::button(int ctlId) const {
    return ui::findControl<QAbstractButton>(this, ctlId);
}

QLineEdit* ProcessBox::edit(int ctlId) const { return ui::findControl<QLineEdit>(this, ctlId); }

std::string numberText(const QLineEdit& edit) { return edit.text().trimmed().toStdString(); }

void ProcessBox::attachProgressBar() {
    bar_ = control(ctl::kProgressBar);
    if (bar_ != nullptr) bar_->installEventFilter(this);
    // Only stores the text, so it must come before progress, which draws it.
    setProgressText(progress_text::kIdle);
    progress(0);
}

bool ProcessBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched != bar_ || event->type() != QEvent::Paint)
        return QDialog::eventFilter(watched, event);
    QPainter p(bar_);
    p.setPen(palette().color(QPalette::WindowText));
    // The outline reaches one pixel past the rectangle at the right and bottom; shrinking it keeps
    // those edges visible.
    p.drawRect(bar_->rect().adjusted(0, 0, -1, -1));
    const QSize inner = bar_->size() - QSize(2 * kInset, 2 * kInset);
    if (inner.width() > 0 && inner.height() > 0)
        p.drawImage(kInset, kInset, drawProgressImage(inner, percent_, text_));
    // Ends the paint event here, or the control would paint itself over the bar.
    return true;
}

void ProcessBox::progress(int percent) {
    percent_ = percent;
    // repaint draws at once; update would wait for the event loop, which a run reaches only now
    // and then.
    if (bar_ != nullptr) bar_->repaint();
    emit progressDrawn(percent_, text_);
}

void ProcessBox::pump() {
    // Paints, timers and the Cancel button go on; every other control is disabled meanwhile.
    QCoreApplication::processEvents();
}

void ProcessBox::fail(const FailureText& failure) {
    // A cancelled run ends as a failure of its stage that nobody needs to hear about.
    if (stopAsked_) return;
    ui::showError(this, caption_, failure.interactive != nullptr ? failure.interactive : "");
}

bool ProcessBox::askYesNo(const std::string& text) {
    if (stopAsked_) return false;
    // A stage asks only when something is wrong with the sound (normalising a silent one): a
    // warning with the error beep, and going on is the default.
    QApplication::beep();
    QMessageBox box(QMessageBox::Critical, caption_, ui::displayText(text),
                    QMessageBox::Yes | QMessageBox::No, this);
    box.setDefaultButton(QMessageBox::Yes);
    // The wait cursor is put away for the question and comes back only if it was showing before.
    const bool busy = busy_;
    setBusy(false);
    const bool yes = box.exec() == QMessageBox::Yes;
    setBusy(busy);
    return yes;
}

void ProcessBox::setProgressText(const char* text) { text_ = QString::fromLatin1(text); }

void ProcessBox::setBusy(bool busy) {
    // Qt stacks override cursors, so a repeated call must not push or pop a second time.
    if (busy == busy_) return;
    busy_ = busy;
    if (busy)
        QApplication::setOverrideCursor(Qt::WaitCursor);
    else
        QApplication::restoreOverrideCursor();
}

void ProcessBox::message(const std::string& text) {
    if (!stopAsked_) ui::showError(this, caption_, text);
}

void ProcessBox::refuse(const std::string& text) { ui::showError(this, caption_, text); }

void ProcessBox::reject() {
    if (running_)
        stopAsked_ = true;
    else
        QDialog::reject();
}

void ProcessBox::closeEvent(QCloseEvent* event) {
    if (running_) {
        stopAsked_ = true;
        // Accepting the event would close the window while the work is still on the stack.
        event->ignore();
    } else {
        QDialog::closeEvent(event);
    }
}

void ProcessBox::runAndEnd(const std::function<bool()>& f) {
    bool ok;
    {
        ui::OnlyCancelLive onlyCancel(this);
        running_ = true;
        stopAsked_ = false;
        ok = f();
        running_ = false;
        // Covers work that returned with the wait cursor still on.
        setBusy(false);
    }
    // A stop that came too late, after f had succeeded, still ends the dialog with 1; a failure
    // without a stop ends it with 0.
    if (stopAsked_ && !ok) {
        stopAsked_ = false;
        setProgressText(progress_text::kCanceled);
        progress(0);
        return;
    }
    stopAsked_ = false;
    done(ok ? 1 : 0);
}

std::optional<std::string> ProcessBox::askSaveAs(const SaveProposal& proposal) {
    QFileDialog dialog(this, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(
        QString::fromStdString(proposal.description + " (" + proposal.pattern + ")"));
    if (!proposal.directory.empty()) dialog.setDirectory(ui::fromPath(proposal.directory));
    // The title has no directory of its own, so the starting directory is set before it.
    dialog.selectFile(ui::fromPath(proposal.title));
    // The hourglass is no answer to a question.
    const bool busy = busy_;
    setBusy(false);
    const int answer = dialog.exec();
    setBusy(busy);
    if (answer != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return ui::toPath(files.first());
}

}  // namespace telvane
