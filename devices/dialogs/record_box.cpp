/*
 * Drives the modal recording dialog around one Recording object, which holds the take in a
 * temporary file until it is saved or discarded. Buffers finished on the device's thread wake a
 * queued drainDone on the dialog's thread, while a 200 ms timer refreshes the level meter and
 * elapsed time. The rate and resolution buttons write straight to the shared settings, which
 * record reads when a take starts. Saving, from the button or on the way out, hands the new file
 * to the shell as the current sound.
 */
#include "devices/dialogs/record_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFile>
#include <QFileDialog>
#include <QFrame>
#include <QPainter>
#include <QPushButton>
#include <QRadioButton>

#include "devices/device_setup.h"
#include "devices/dialogs/level_meter.h"
#include "devices/dialogs/playback_box.h"
#include "devices/wave_devices.h"
#include "platform/ini_file.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "sound/wave_file.h"
#include "ui_WaveInBox.h"

namespace telvane {

namespace {

constexpr int kHelpContext = 1135;
// The faces bitmap is a grid of 56 by 26 cells: the row offsets 0, 26 and 52 used in eventFilter
// are whole rows, and 112, 224 and 280 are columns 2, 4 and 5.
constexpr int kCellWidth = 56;
constexpr int kCellHeight = 26;
constexpr int kBarInset = 3;
constexpr int kFirstRateId = 1024;
constexpr int kFirstResolutionId = 1031;

QString qs(const std::string& s) { return QString::fromStdString(s); }
QString caption() { return QString::fromLatin1(devices::kRecordCaption); }

void showMessage(QWidget* owner, const devices::PlaybackMessage& m) {
    ui::showError(owner, qs(m.caption), m.text);
}

}  // namespace

// The recording is built on the device, so the device must come first; the class also declares it
// first, so it is destroyed last. The device is picked once here, and a later change of the
// setting does not reach an open dialog.
RecordBox::RecordBox(ShellContext& shell, const devices::WaveInFactory& factory)
    : QDialog(shell.mainWindow()), shell_(shell), ui_(new Ui::WaveInBox) {
    ui_->setupUi(this);
    faces_.load(QStringLiteral(":/bitmaps/TelvaneBMP.bmp"));
    device_ = factory(devices::deviceOf(shell_.settings().recordDevice));
    recording_ = std::make_unique<devices::Recording>(*device_, platform::drawTempName());
    // Returned buffers arrive on the device's thread: handle them on ours.
    recording_->doneQueue().setWake([this] {
        QMetaObject::invokeMethod(
            this, [this] { drainDone(); }, Qt::QueuedConnection);
    });

    // Control ids run in step with the array: entry 2 is control 1024 + 2 = 1026. Seven rates end
    // at 1030, just below the first resolution id, so adding a rate needs new ids.
    for (size_t i = 0; i < devices::kRecordRates.size(); ++i) {
        auto* b = qobject_cast<QAbstractButton*>(control(kFirstRateId + static_cast<int>(i)));
        const uint32_t rate = devices::kRecordRates[i];
        connect(b, &QAbstractButton::clicked, this,
                [this, rate] { shell_.settings().recordRate = static_cast<uint16_t>(rate); });
    }
    for (size_t i = 0; i < devices::kRecordResolutions.size(); ++i) {
        auto* b = qobject_cast<QAbstractButton*>(control(kFirstResolutionId + static_cast<int>(i)));
        const uint16_t bits = devices::kRecordResolutions[i];
        connect(b, &QAbstractButton::clicked, this,
                [this, bits] { shell_.settings().recordResolution = bits; });
    }
    selectButtons();

    // Painting of these buttons and of the position bar is taken over in eventFilter.
    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui_->recordButton),
                               static_cast<QAbstractButton*>(ui_->stopButton),
                               static_cast<QAbstractButton*>(ui_->playButton)}) {
        b->installEventFilter(this);
        ui::markPictureButton(b);
    }
    ui_->positionBar->installEventFilter(this);

    connect(ui_->recordButton, &QPushButton::clicked, this, [this] { record(); });
    connect(ui_->stopButton, &QPushButton::clicked, this, [this] { stop(); });
    connect(ui_->playButton, &QPushButton::clicked, this, [this] { play(); });
    connect(ui_->saveAsButton, &QPushButton::clicked, this, [this] { saveAs(); });
    connect(ui_->loadDefaultButton, &QPushButton::clicked, this, [this] { loadDefault(); });
    connect(ui_->saveDefaultButton, &QPushButton::clicked, this,
            [this] { saveDialogKeys(shell_.settings(), "WaveInBox"); });
    connect(ui_->exitButton, &QPushButton::clicked, this, [this] { exitBox(); });
    connect(ui_->helpButton, &QPushButton::clicked, this, [] { help::showContext(kHelpContext); });

    meter_ = new LevelMeter(this);
    ui_->rightLayout->insertWidget(ui_->rightLayout->indexOf(ui_->positionBar) + 1, meter_);

    connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
    timer_.start(kPositionMs);
    adjustSize();
    // The size is fixed only after the meter has joined the layout, so that adjustSize makes room
    // for it.
    setFixedSize(size());
    ui::centreOnScreen(this);
}

// The wake callback captures this, so it is cleared before stopping, which could otherwise still
// trigger it. After exitBox the discard here is a second one.
RecordBox::~RecordBox() {
    timer_.stop();
    recording_->doneQueue().setWake(nullptr);
    recording_->stop();
    recording_->discard();
}

QWidget* RecordBox::control(int ctlId) const { return ui::findControl(this, ctlId); }

void RecordBox::selectButtons() {
    const Settings& s = shell_.settings();
    // A value no button offers leaves every button of its group clear.
    for (size_t i = 0; i < devices::kRecordRates.size(); ++i) {
        auto* b = qobject_cast<QRadioButton*>(control(kFirstRateId + static_cast<int>(i)));
        // Qt will not uncheck the checked button of an auto-exclusive group, so exclusivity is
        // lifted around the assignment. setChecked does not emit clicked, so the settings are not
        // written back from here.
        b->setAutoExclusive(false);
        b->setChecked(devices::kRecordRates[i] == s.recordRate);
        b->setAutoExclusive(true);
    }
    for (size_t i = 0; i < devices::kRecordResolutions.size(); ++i) {
        auto* b = qobject_cast<QRadioButton*>(control(kFirstResolutionId + static_cast<int>(i)));
        b->setAutoExclusive(false);
        b->setChecked(devices::kRecordResolutions[i] == s.recordResolution);
        b->setAutoExclusive(true);
    }
}

void RecordBox::loadDefault() {
    Settings& s = shell_.settings();
    const platform::IniDocument ini = platform::IniDocument::load(s.iniPath);
    // A stored value without digits leaves the choice in force as it is.
    auto read = [&](const char* key, const char* fallback, uint16_t& field) {
        if (const auto v = parseSettingNumber(ini.get("Recording", key, fallback)))
            field = static_cast<uint16_t>(static_cast<uint64_t>(*v));
    };
    read("Rate", "11025", s.recordRate);
    read("Resolution", "8", s.recordResolution);
    selectButtons();
}

// The format is taken from the settings at this moment. Buttons clicked during a take affect only
// the next one, which is why showInfo, play and makeCurrent ask the recording for its format
// instead.
void RecordBox::record() {
    if (recording_->recording()) return;
    const Settings& s = shell_.settings();
    if (const auto refused =
            recording_->start(devices::recordFormat(s.recordRate, s.recordResolution))) {
        showMessage(this, *refused);
        ui_->positionBar->repaint();
        return;
    }
    ui_->positionBar->repaint();
}

void RecordBox::drainDone() {
    // Draining can end the take, so the state is noted first; comparing it afterwards resets the
    // bar only when the take ended in this call.
    const bool was = recording_->recording();
    recording_->drain();
    meter_->setPeak(recording_->recentPeak());
    if (const auto e = recording_->takeError()) {
        ui_->positionBar->repaint();
        showMessage(this, *e);
    }
    if (was && !recording_->recording()) {
        position_ = 0;
        ui_->positionBar->repaint();
    }
}

void RecordBox::stop() {
    if (!recording_->recording()) return;
    // tick leaves the bar alone once recording has ended, so the zeroed position has to be
    // repainted here. A take that ended with an error skips showInfo, and the old details stay on
    // display.
    recording_->stop();
    position_ = 0;
    if (const auto e = recording_->takeError()) {
        ui_->positionBar->repaint();
        showMessage(this, *e);
        return;
    }
    showInfo();
    ui_->positionBar->repaint();
}

void RecordBox::showInfo() {
    const WaveFormat& f = recording_->format();
    ui_->lengthText->setText(qs(devices::recordLengthText(recording_->written(), f)));
    ui_->rateText->setText(qs(devices::rateText(f.nSamplesPerSec)));
    ui_->channelsText->setText(qs(devices::channelsText(f.nChannels)));
    ui_->formatText->setText(qs(devices::formatText(f)));
}

void RecordBox::tick() {
    meter_->setPeak(recording_->recentPeak());
    if (!recording_->recording()) return;
    position_ = recording_->positionMs();
    // shown_ is a signed 64-bit value starting at -1, which no 32-bit position can equal, so the
    // first tick of the first take draws even at 0 ms.
    if (position_ != shown_) {
        shown_ = position_;
        ui_->positionBar->repaint();
    }
}

void RecordBox::play() {
    if (recording_->recording() || recording_->saved()) return;
    if (!recording_->tempPresent()) {
        ui::showError(this, QString::fromLatin1(devices::kPlaybackErrorCaption),
                      devices::kNothingToPlayText);
        return;
    }
    SoundInfo sound;
    sound.formatTag = WAVE_FORMAT_PCM;
    sound.format = recording_->format();
    sound.expansion = 1;
    sound.isWaveFile = true;
    // Without a data chunk the offset and length keep their initial values.
    if (const auto chunk = findDataChunk(recording_->tempPath())) {
        sound.dataOffset = chunk->offset;
        sound.dataLength = chunk->size;
    }
    // Samples are bytes times sample rate over byte rate: 44100 bytes at 11025 Hz and 22050 bytes
    // per second give 22050 samples. The product is formed in 64 bits because a million bytes at
    // that rate already exceeds 32, and the test avoids dividing by zero.
    if (sound.format.nAvgBytesPerSec > 0)
        sound.sampleCount =
            static_cast<uint32_t>(uint64_t{sound.dataLength} * sound.format.nSamplesPerSec /
                                  sound.format.nAvgBytesPerSec);
    openPlayback(this, sound, recording_->tempPath(), QString::fromLatin1(devices::kUnsavedTitle),
                 devices::deviceOf(shell_.settings().playbackDevice));
}

// Only asks for a path and writes nothing; both saveAs and exitBox use it. Cancelling and an empty
// selection both come back as nullopt.
std::optional<std::string> RecordBox::askSaveAs() {
    QFileDialog dialog(this, QStringLiteral("Save As"));
    dialog.setObjectName(QStringLiteral("SaveAsDialog"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setAcceptMode(QFileDialog::AcceptSave);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setNameFilter(QStringLiteral("Wave files (*.wav)"));
    const std::string& dir = shell_.settings().waveDirectory;
    if (!dir.empty()) dialog.setDirectory(ui::fromPath(dir));
    if (dialog.exec() != QDialog::Accepted) return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty() || files.first().isEmpty()) return std::nullopt;
    return ui::toPath(files.first());
}

bool RecordBox::saveAs() {
    if (recording_->recording() || recording_->saved()) return false;
    const auto path = askSaveAs();
    if (!path) return false;
    // A failed save returns before makeCurrent, so the shell keeps its previous current sound.
    if (const auto failed = recording_->saveAs(*path)) {
        showMessage(this, *failed);
        return false;
    }
    makeCurrent(*path);
    ui_->positionBar->repaint();
    return true;
}

void RecordBox::makeCurrent(const std::string& path) {
    CurrentSound sound;
    sound.setRecord(recording_->format());
    sound.info.formatTag = WAVE_FORMAT_PCM;
    sound.info.expansion = 1;
    sound.info.isWaveFile = true;
    // Offset and length come from the saved file itself, so it must be completely written before
    // this is called.
    if (const auto chunk = findDataChunk(path)) {
        sound.info.dataOffset = chunk->offset;
        sound.info.dataLength = chunk->size;
    }
    const WaveFormat& f = sound.info.format;
    if (f.nAvgBytesPerSec > 0)
        sound.info.sampleCount = static_cast<uint32_t>(uint64_t{sound.info.dataLength} *
                                                       f.nSamplesPerSec / f.nAvgBytesPerSec);
    sound.path = path;
    sound.title = platform::fileNameOf(path);
    sound.loaded = true;
    shell_.setOpenFilterIndex(1);
    shell_.makeCurrent(sound);
}

// Answering No, or cancelling the file choice, closes the dialog and discards the take. A failed
// copy returns before the timer is stopped, leaving the dialog working. makeCurrent needs the
// recording's format, so it runs before the discard.
void RecordBox::exitBox() {
    stop();
    if (!recording_->saved() && ui::askYesNo(this, caption(), devices::kNotSavedText)) {
        if (const auto path = askSaveAs()) {
            if (const auto failed = recording_->copyTo(*path)) {
                showMessage(this, *failed);
                return;  // stays open with the recording unsaved
            }
            makeCurrent(*path);
        }
    }
    timer_.stop();
    recording_->discard();
    accept();
}

// exitBox finishes with accept, since calling reject there would come straight back here.
void RecordBox::reject() { exitBox(); }

// Milliseconds are padded to three digits: 12045 shows as "12 Sec 045".
QString RecordBox::barText() const {
    return QString::asprintf("%d Sec %03d", static_cast<int>(position_ / 1000),
                             static_cast<int>(position_ % 1000));
}

QColor RecordBox::barColour() const {
    return recording_->saved() ? QColor(0, 0, 0) : QColor(255, 0, 0);
}

void RecordBox::paintBar() {
    QFrame* f = ui_->positionBar;
    QPainter p(f);
    const QRect bar = f->rect().adjusted(kBarInset, kBarInset, -kBarInset, -kBarInset);
    p.fillRect(bar, barColour());
    p.setPen(QColor(255, 255, 0));
    p.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, barText());
}

void RecordBox::paintFace(QAbstractButton* b, int upX, int upY, int focusX) {
    QPainter p(b);
    // Pressed wins over focused. For Record, whose upX is 112, the source column is 168 when down,
    // 280 with focus and 112 otherwise. If the bitmap did not load, the button's text is drawn
    // instead.
    const int x = b->isDown() ? upX + kCellWidth : b->hasFocus() ? focusX : upX;
    if (!faces_.isNull())
        p.drawPixmap(b->rect(), faces_, QRect(x, upY, kCellWidth, kCellHeight));
    else
        p.drawText(b->rect(), Qt::AlignCenter, b->text());
}

// Returning true swallows the paint event, so the widget draws nothing of its own; other events go
// on to QDialog.
bool RecordBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (watched == ui_->positionBar) return paintBar(), true;
        if (watched == ui_->playButton) return paintFace(ui_->playButton, 0, 0, 224), true;
        if (watched == ui_->stopButton) return paintFace(ui_->stopButton, 0, 26, 224), true;
        if (watched == ui_->recordButton) return paintFace(ui_->recordButton, 112, 52, 280), true;
    }
    return QDialog::eventFilter(watched, event);
}

// The result is 1 however the dialog ends.
int runRecordBox(ShellContext& shell) {
    RecordBox box(shell, devices::recordDeviceFactory());
    box.exec();
    return 1;
}

}  // namespace telvane
