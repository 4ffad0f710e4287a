/*
 * Leads a speaker through a script, one prompt at a time, and records each into its own file. A
 * script is loaded, index_ selects the prompt shown, and record() starts a short delay after which
 * startTake() starts the device. Buffers come back through drainDone() on the window's thread, and
 * stop() saves the take under the name fixed when recording was asked for. Moving to another
 * prompt, choosing a script, Help and Exit all go through stop() first, so a running take is saved
 * before anything else changes. Keys are routed through the event filter on the buttons.
 */
#include "devices/dialogs/prompter_box.h"

#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>

#include "devices/device_setup.h"
#include "devices/dialogs/level_meter.h"
#include "devices/dialogs/record_box.h"
#include "devices/wave_devices.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "ui_PrompterBox.h"

namespace telvane {

namespace {

constexpr int kHelpContext = 1132;
constexpr int kBlinkMs = 125;
constexpr int kStartDelayMs = 50;
constexpr int kStatusInset = 3;
constexpr int kTextPixels = 24;  // read from arm's length while speaking

QString caption() { return QString::fromLatin1(kPrompterCaption); }
QString qs(const std::string& s) { return QString::fromStdString(s); }

// Cancelling and an empty selection both give nullopt, on which chooseScript unloads the current
// script.
std::optional<std::string> askScript(QWidget* owner) {
    QFileDialog dialog(owner, QStringLiteral("Open"));
    dialog.setObjectName(QStringLiteral("ScriptDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setNameFilters(
        {QStringLiteral("Script files (*.txt)"), QStringLiteral("All files (*)")});
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return ui::toPath(files.first());
}

// The recorder speaks of "Record"; the Prompter has texts of its own for the same refusals.
const char* prompterText(const std::string& recorderText) {
    // Compared by content, not by pointer. A recorder text not listed here is shown as
    // kPrompterOutputText, so a new kind of refusal needs its own line.
    if (recorderText == devices::kRecordFormatText) return kPrompterFormatText;
    if (recorderText == devices::kRecordOpenText) return kPrompterOpenText;
    if (recorderText == devices::kRecordNoMemoryText) return kPrompterMemoryText;
    return kPrompterOutputText;
}

// An empty name is refused because promptPath() would then give a bare file name, and the take
// would land in whatever directory is current.
bool usableDirectory(const std::string& dir) {
    if (dir.empty()) return false;
    const QFileInfo info(ui::fromPath(dir));
    return info.isDir() && info.isWritable();
}

}  // namespace

PrompterBox::PrompterBox(ShellContext& shell, const devices::WaveInFactory& factory,
                         ScriptChooser chooser)
    : QDialog(shell.mainWindow()),
      shell_(shell),
      ui_(new Ui::PrompterBox),
      chooser_(chooser ? std::move(chooser) : ScriptChooser(askScript)) {
    ui_->setupUi(this);
    setModal(false);
    // Format and device are settled once for the life of the box, whereas the prompt directory is
    // asked for again at each take.
    format_ = devices::recordFormat(shell_.settings().promptRate, shell_.settings().promptRes);
    device_ = factory(devices::deviceOf(shell_.settings().recordDevice));
    recording_ = std::make_unique<devices::Recording>(*device_, platform::drawTempName());
    // Returned buffers arrive on the device's thread: handle them on ours.
    recording_->doneQueue().setWake([this] {
        QMetaObject::invokeMethod(
            this, [this] { drainDone(); }, Qt::QueuedConnection);
    });

    QFont big = ui_->promptText->font();
    big.setPixelSize(kTextPixels);
    ui_->promptText->setFont(big);
    // Black on the window's colour, as print: not the grey of a box that is switched off. The
    // box takes no focus, so the keys stay with the buttons.
    ui_->promptText->setEnabled(true);
    ui_->promptText->setFocusPolicy(Qt::NoFocus);
    ui_->promptText->viewport()->setCursor(Qt::ArrowCursor);
    QPalette print = ui_->promptText->palette();
    print.setColor(QPalette::Base, print.color(QPalette::Window));
    print.setColor(QPalette::Text, Qt::black);
    ui_->promptText->setPalette(print);
    promptName_ = new QLabel(this);
    promptName_->setObjectName(QStringLiteral("promptName"));
    promptName_->setGeometry(5, 335, 210, 30);
    QFont bold = promptName_->font();
    bold.setBold(true);
    promptName_->setFont(bold);
    meter_ = new LevelMeter(this);
    meter_->setGeometry(385, 343, 210, 14);
    ui_->statusBox->installEventFilter(this);
    // Each of these buttons is filtered so that the keys work the same whichever of them has the
    // focus.
    for (QPushButton* b : {ui_->exitButton, ui_->helpButton, ui_->nextButton, ui_->previousButton,
                           ui_->recordButton, ui_->stopButton, ui_->scriptButton})
        b->installEventFilter(this);

    connect(ui_->scriptButton, &QPushButton::clicked, this, [this] { chooseScript(); });
    connect(ui_->recordButton, &QPushButton::clicked, this, [this] { record(); });
    connect(ui_->stopButton, &QPushButton::clicked, this, [this] { stop(); });
    connect(ui_->nextButton, &QPushButton::clicked, this, [this] { next(); });
    connect(ui_->previousButton, &QPushButton::clicked, this, [this] { previous(); });
    connect(ui_->exitButton, &QPushButton::clicked, this, [this] { exitBox(); });
    // Help counts as a stop: a running take is ended and saved before the help opens.
    connect(ui_->helpButton, &QPushButton::clicked, this, [this] {
        stop();
        help::showContext(kHelpContext);
    });
    connect(&blink_, &QTimer::timeout, this, [this] { blink(); });
    // One press of Record gives one take. While it runs, this timer also marks a take that is
    // asked for but not yet started.
    startDelay_.setSingleShot(true);
    connect(&startDelay_, &QTimer::timeout, this, [this] { startTake(); });

    setFixedSize(600, 440);
    ui::centreOnScreen(this);
    ui_->nextButton->setEnabled(false);
    ui_->previousButton->setEnabled(false);
    setStatus(QStringLiteral("Idle"), QColor(0, 0, 0));
}

// Unlike stop(), this drops a take without saving it. The timers and the wake go first, so that
// neither can start or report anything during the teardown.
PrompterBox::~PrompterBox() {
    startDelay_.stop();
    blink_.stop();
    recording_->doneQueue().setWake(nullptr);
    recording_->stop();
    recording_->discard();
}

void PrompterBox::begin() {
    // A device that will not record the format would only refuse each prompt in turn: say so
    // now and close. The recorder opens it afresh for every take.
    const int opened = device_->open(format_, [](devices::WaveBuffer*) {});
    if (opened != devices::answer::kNoError) {
        ui::showError(
            this, caption(),
            opened == devices::answer::kBadFormat ? kPrompterFormatText : kPrompterOpenText);
        exitBox();
        return;
    }
    device_->close();
    const std::string& path = shell_.settings().promptText;
    // A remembered script that can no longer be opened leads to the file dialog instead of an
    // error; one that opens but does not parse is reported by load().
    if (path.empty() || !platform::File::openOrdinary(path).isOpen()) {
        chooseScript();
        return;
    }
    index_ = 0;
    ui_->previousButton->setEnabled(false);
    load(path);
}

QWidget* PrompterBox::control(int ctlId) const { return ui::findControl(this, ctlId); }

QString PrompterBox::promptText() const { return ui_->promptText->toPlainText(); }
QString PrompterBox::promptNameText() const { return promptName_->text(); }

// index_ counts from 1, with 0 for no prompt. With the directory "/takes" and a second prompt
// named "hello", index_ 2 gives "/takes/hello.wav"; a slash or backslash already at the end is not
// doubled.
std::string PrompterBox::promptPath() const {
    if (!loaded_ || index_ < 1 || index_ > script_.prompts.size()) return {};
    std::string path = shell_.settings().promptDirectory;
    if (!path.empty() && path.back() != '/' && path.back() != '\\') path += '/';
    return path + script_.prompts[index_ - 1].name + ".wav";
}

// Puts every part of the box back to the state without a script; the focus goes to the script
// button, as choosing one is the next useful step.
void PrompterBox::unload() {
    script_ = PromptScript{};
    loaded_ = false;
    index_ = 0;
    ui_->nextButton->setEnabled(false);
    ui_->previousButton->setEnabled(false);
    ui_->promptText->clear();
    promptName_->clear();
    setWindowTitle(QStringLiteral("Prompter: [None]"));
    setStatus(QStringLiteral("Idle"), QColor(0, 0, 0));
    ui_->scriptButton->setFocus();
}

// The old script is dropped before the new one is parsed, so a failed load leaves no script rather
// than the previous one.
bool PrompterBox::load(const std::string& path) {
    unload();
    ScriptParseResult parsed = ParsePromptScript(path, ScriptUse::Prompter);
    if (parsed.ok && parsed.script.prompts.empty()) {
        // Nothing to show or record: refused like any other unusable script.
        parsed.ok = false;
        parsed.message = scriptMessage(ScriptFault::Empty);
    }
    if (!parsed.ok) {
        ui::showError(this, caption(), parsed.message);
        unload();
        // Short of memory for a script, the Prompter could do nothing useful.
        if (parsed.fault == ScriptFault::Memory) exitBox();
        return false;
    }
    script_ = std::move(parsed.script);
    title_ = platform::fileNameOf(path);
    // Both must be set before showPrompt(), which indexes with index_ - 1 and gets an empty path
    // from promptPath() while nothing is loaded.
    loaded_ = true;
    index_ = 1;
    showPrompt();
    ui_->previousButton->setEnabled(false);
    ui_->nextButton->setEnabled(count() > 1);
    setStatus(QStringLiteral("Ready"), QColor(0, 0, 255));
    ui_->recordButton->setFocus();
    return true;
}

// Needs a loaded script and index_ within 1..count(), as it indexes the prompts without a check.
// The second of twelve prompts in greetings.txt gives the title "Prompter: greetings.txt (2 of
// 12)".
void PrompterBox::showPrompt() {
    setWindowTitle(QString::asprintf("Prompter: %s (%u of %u)", title_.c_str(),
                                     static_cast<unsigned>(index_),
                                     static_cast<unsigned>(count())));
    ui_->promptText->setPlainText(qs(script_.prompts[index_ - 1].text));
    // The file the take goes to, and how far through the script the speaker is.
    const QString file = QFileInfo(ui::fromPath(promptPath())).fileName();
    promptName_->setText(QStringLiteral("%1    %2 of %3")
                             .arg(promptName_->fontMetrics().elidedText(file, Qt::ElideMiddle, 120))
                             .arg(index_)
                             .arg(count()));
}

// Cancelling the dialog does not return to the script shown before: it is unloaded, and the box is
// left empty.
void PrompterBox::chooseScript() {
    stop();
    setStatus(QStringLiteral("Idle"), QColor(0, 0, 0));
    index_ = 0;
    ui_->previousButton->setEnabled(false);
    if (const auto path = chooser_(this)) {
        load(*path);
        return;
    }
    unload();
}

// The take is ended before index_ moves, so its saving and any error message still belong to the
// prompt on screen.
void PrompterBox::next() {
    stop();
    if (!loaded_ || index_ >= count()) return;
    ++index_;
    ui_->previousButton->setEnabled(true);
    showPrompt();
    // Together with the same step in previous(), this keeps each arrow button enabled only while
    // there is a prompt in its direction.
    if (index_ == count()) ui_->nextButton->setEnabled(false);
    ui_->recordButton->setFocus();
}

void PrompterBox::previous() {
    stop();
    if (!loaded_ || index_ <= 1) return;
    --index_;
    ui_->nextButton->setEnabled(true);
    showPrompt();
    if (index_ == 1) ui_->previousButton->setEnabled(false);
    ui_->recordButton->setFocus();
}

// A pending start counts as a take, so a second press within the delay changes nothing.
void PrompterBox::record() {
    if (!loaded_ || recording_->recording() || startDelay_.isActive()) return;
    // Fixed now and used by stop(), so the take goes to the prompt that was shown when Record was
    // pressed.
    target_ = promptPath();
    // The take is written to a temporary file first, so that a prompt already recorded is
    // replaced only by a complete new one; the directory is checked now so the speaker learns
    // of a bad one before speaking.
    if (!usableDirectory(shell_.settings().promptDirectory)) {
        ui::showError(this, caption(), kPrompterOutputText);
        return;
    }
    setStatus(QStringLiteral("Recording"), QColor(255, 0, 0));
    // The device starts a moment later, once the status box shows the take.
    startDelay_.start(kStartDelayMs);
}

// Blinking starts only after the device has accepted the take, so a refusal leaves no timer to
// stop.
void PrompterBox::startTake() {
    if (const auto refused = recording_->start(format_)) {
        setStatus(QStringLiteral("Ready"), QColor(0, 0, 255));
        ui::showError(this, caption(), prompterText(refused->text));
        return;
    }
    blinkOn_ = true;
    blink_.start(kBlinkMs);
    // With the focus here, the space bar that started the take also ends it.
    ui_->stopButton->setFocus();
}

void PrompterBox::drainDone() {
    // Read before draining, because drain() may itself end the recording. A queued call that
    // arrives when no take is running sees false and reports nothing.
    const bool was = recording_->recording();
    recording_->drain();
    meter_->setPeak(recording_->recentPeak());
    if (was && !recording_->recording()) {
        // The recording ended by itself (a failed write or device): what was taken is not kept,
        // and the prompt's earlier recording stays.
        blink_.stop();
        setStatus(QStringLiteral("Ready"), QColor(0, 0, 255));
        if (recording_->takeError()) ui::showError(this, caption(), takeFailureText());
        recording_->discard();
    }
}

// Tells a device that failed from a take that could not be written.
const char* PrompterBox::takeFailureText() const {
    return recording_->deviceFailed() ? devices::kRecordErrorText : kPrompterOutputText;
}

// Called from almost every control, so it has to do no harm at any time: it cancels a pending
// start, returns when nothing is recorded, and otherwise ends and saves the take.
void PrompterBox::stop() {
    meter_->setPeak(0);
    if (startDelay_.isActive()) {
        // Stopped before the device started: there is no take, and none may start later.
        startDelay_.stop();
        setStatus(QStringLiteral("Ready"), QColor(0, 0, 255));
        ui_->recordButton->setFocus();
        return;
    }
    // Leaves the status word alone, so "Idle" is not turned into "Ready" when there is no script.
    if (!recording_->recording()) return;
    blink_.stop();
    setStatus(QStringLiteral("Saving"), QColor(0, 128, 0));
    // Painted at once, because the saving below keeps the event loop busy and a queued update
    // would appear only after it.
    ui_->statusBox->repaint();
    recording_->stop();
    const bool taken = !recording_->takeError();
    // saveAs() is reached only by a take without errors, so a broken one cannot replace an earlier
    // recording of the prompt. It returns a value only when it fails.
    const bool ok = taken && !recording_->saveAs(target_);
    recording_->discard();
    setStatus(QStringLiteral("Ready"), QColor(0, 0, 255));
    ui_->recordButton->setFocus();
    // Comes last, so that the box is already back to "Ready" behind the message.
    if (!ok) ui::showError(this, caption(), taken ? kPrompterOutputText : takeFailureText());
}

// begin() and load() close the box through here as well, and they return right after it because
// the script is gone.
void PrompterBox::exitBox() {
    stop();
    blink_.stop();
    recording_->discard();
    script_ = PromptScript{};
    loaded_ = false;
    accept();
}

// Escape and the close box arrive here through QDialog, so they too save a running take instead of
// dropping it.
void PrompterBox::reject() { exitBox(); }

// Only queues the painting; where the word must be visible before a long step, the caller
// repaints.
void PrompterBox::setStatus(const QString& word, QColor colour) {
    status_ = word;
    colour_ = colour;
    ui_->statusBox->update();
}

// Overwrites the colour set by setStatus(), so blink_ must be stopped before another status is
// shown. At 125 ms a step, red returns every 250 ms.
void PrompterBox::blink() {
    blinkOn_ = !blinkOn_;
    colour_ = blinkOn_ ? QColor(255, 0, 0) : QColor(0, 0, 0);
    ui_->statusBox->repaint();
}

void PrompterBox::focusHome() {
    if (loaded_)
        ui_->recordButton->setFocus();
    else
        ui_->scriptButton->setFocus();
}

// Keys are handled only through the buttons' filter, so focus that falls on the dialog itself is
// passed on to a button.
void PrompterBox::focusInEvent(QFocusEvent* event) {
    QDialog::focusInEvent(event);
    focusHome();
}

void PrompterBox::paintStatus() {
    QFrame* f = ui_->statusBox;
    // The status is composed off screen and copied in one step, which keeps the frequent repaints
    // while blinking from flickering.
    QPixmap off(f->size());
    off.fill(Qt::transparent);
    {
        // The inner block ends this painter before the pixmap is drawn to the frame.
        QPainter p(&off);
        const QRect box =
            f->rect().adjusted(kStatusInset, kStatusInset, -kStatusInset, -kStatusInset);
        p.fillRect(box, colour_);
        p.setPen(QColor(255, 255, 0));
        p.drawText(box, Qt::AlignCenter | Qt::TextSingleLine, status_);
    }
    QPainter(f).drawPixmap(0, 0, off);
}

// True means the key is used up and the button never sees it. The paging and arrow keys scroll the
// text, which cannot take the focus itself.
bool PrompterBox::routeKey(QObject* button, int key) {
    QScrollBar* bar = ui_->promptText->verticalScrollBar();
    switch (key) {
        case Qt::Key_Space:
            if (auto* b = qobject_cast<QPushButton*>(button); b && b->isEnabled()) b->click();
            return true;
        case Qt::Key_PageUp:
            bar->triggerAction(QAbstractSlider::SliderPageStepSub);
            return true;
        case Qt::Key_PageDown:
            bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
            return true;
        case Qt::Key_Up:
            bar->triggerAction(QAbstractSlider::SliderSingleStepSub);
            return true;
        case Qt::Key_Down:
            bar->triggerAction(QAbstractSlider::SliderSingleStepAdd);
            return true;
        case Qt::Key_Left:
            // Swallowed during a take, since previous() would stop it: a stray arrow key must not
            // cut the speaker off.
            if (!recording_->recording()) previous();
            return true;
        case Qt::Key_Right:
            if (!recording_->recording()) next();
            return true;
        // Outside a take, false lets Tab, Enter and Escape have their usual effect; during one
        // Escape is held back too, so it cannot close the box.
        default:
            return recording_->recording();  // nothing else reaches a button while recording
    }
}

bool PrompterBox::eventFilter(QObject* watched, QEvent* event) {
    if (watched == ui_->statusBox && event->type() == QEvent::Paint) return paintStatus(), true;
    if (qobject_cast<QPushButton*>(watched)) {
        if (event->type() == QEvent::KeyPress)
            return routeKey(watched, static_cast<QKeyEvent*>(event)->key());
        if (event->type() == QEvent::KeyRelease) {
            const int key = static_cast<QKeyEvent*>(event)->key();
            // The press did the work; a release must not click a button a second time.
            if (key == Qt::Key_Space || recording_->recording()) return true;
        }
    }
    return QDialog::eventFilter(watched, event);
}

// The pointer clears itself when the closed box is deleted, so the next call builds a new one.
int runPrompterBox(ShellContext& shell) {
    // A second Prompter would only compete for the recording device: bring the open one forward.
    static QPointer<PrompterBox> open;
    if (open) {
        open->show();
        open->raise();
        open->activateWindow();
        return 1;
    }
    auto* box = new PrompterBox(shell, devices::recordDeviceFactory());
    box->setAttribute(Qt::WA_DeleteOnClose);
    open = box;
    // Shown before begin(), which may put up a message or the script dialog in front of it.
    // begin() may also close the box, so it is not used afterwards.
    box->show();
    box->begin();
    return 1;
}

}  // namespace telvane
