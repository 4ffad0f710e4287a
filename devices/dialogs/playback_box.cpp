/*
 * Runs a dialog around one devices::Playback, which does the playing while the dialog supplies
 * buttons, texts and a position bar. openPlayback opens the file and the device, checks them and
 * only then builds the box. Buffers finished on the device's thread are passed to the window's
 * thread, where drainDone handles them; a timer separately moves the bar. Bar and picture buttons
 * are painted through the event filter from the state of the playback.
 */
#include "devices/dialogs/playback_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QFrame>
#include <QPainter>
#include <QPushButton>

#include "devices/device_setup.h"
#include "devices/wave_devices.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/path_text.h"
#include "shell/dialogs/window_support.h"
#include "sound/open_sound.h"
#include "ui_WaveOutBox.h"

namespace telvane {

namespace {

constexpr int kHelpContext = 1125;
// Size in pixels of one cell of the button bitmap. paintFace takes the column from the button's
// state, up or pressed, and the row from the button.
constexpr int kCellWidth = 56;
constexpr int kCellHeight = 26;
constexpr int kBarInset = 3;

QString qs(const std::string& s) { return QString::fromStdString(s); }

}  // namespace

// The device and the file are passed by reference and remain the caller's; both must outlive the
// dialog.
PlaybackBox::PlaybackBox(QWidget* owner, devices::WaveOut& device, const SoundInfo& sound,
                         platform::File& file, const QString& title, bool sync,
                         const std::string& path)
    : QDialog(owner), ui_(new Ui::WaveOutBox) {
    ui_->setupUi(this);
    setWindowTitle(QStringLiteral("Playback : %1").arg(title));
    faces_.load(QStringLiteral(":/bitmaps/TelvaneBMP.bmp"));

    const SoundTexts t = describeSound(sound);
    ui_->lengthText->setText(qs(t.length));
    ui_->rateText->setText(qs(t.rate));
    ui_->channelsText->setText(qs(t.channels));
    ui_->formatText->setText(qs(t.format));

    for (QAbstractButton* b : {static_cast<QAbstractButton*>(ui_->playButton),
                               static_cast<QAbstractButton*>(ui_->stopButton),
                               static_cast<QAbstractButton*>(ui_->pauseButton)}) {
        b->installEventFilter(this);
        ui::markPictureButton(b);
    }
    ui_->positionBar->installEventFilter(this);

    playback_ = std::make_unique<devices::Playback>(device, sound, file, sync, path);
    // Done buffers arrive on the device's thread: drain them on ours.
    playback_->doneQueue().setWake([this] {
        QMetaObject::invokeMethod(
            this, [this] { drainDone(); }, Qt::QueuedConnection);
    });
    // Opened only after the wake is set, so that no buffer can come back before there is someone
    // to tell.
    playback_->openDevice();

    connect(ui_->playButton, &QPushButton::clicked, this, [this] { play(); });
    connect(ui_->stopButton, &QPushButton::clicked, this, [this] {
        playback_->stop();
        ui_->positionBar->repaint();
    });
    connect(ui_->pauseButton, &QPushButton::clicked, this, [this] { playback_->pause(); });
    connect(ui_->exitButton, &QPushButton::clicked, this, [this] { exitBox(); });
    connect(ui_->helpButton, &QPushButton::clicked, this, [] { help::showContext(kHelpContext); });

    // With a sync driver the bar shows a fixed text and no fill, so there is no position to poll.
    if (!sync) {
        connect(&timer_, &QTimer::timeout, this, [this] { tick(); });
        timer_.start(kPositionMs);
    }
    adjustSize();
    setFixedSize(size());
    ui::centreOnScreen(this);
}

// The wake is removed before closing, so buffers that come back during the close post no more
// calls to a dialog being destroyed.
PlaybackBox::~PlaybackBox() {
    timer_.stop();
    playback_->doneQueue().setWake(nullptr);
    playback_->close();
}

QWidget* PlaybackBox::control(int ctlId) const { return ui::findControl(this, ctlId); }

void PlaybackBox::play() {
    if (!playback_->play()) playbackError();
    ui_->positionBar->repaint();
}

// The last buffer ends the playing here, perhaps between two ticks; the repaint shows the final
// state at once.
void PlaybackBox::drainDone() {
    if (!playback_->drain()) playbackError();
    if (!playback_->playing()) ui_->positionBar->repaint();
}

void PlaybackBox::tick() {
    if (playback_->updatePosition()) ui_->positionBar->repaint();
}

// The bar is brought up to date before the message appears over the dialog.
void PlaybackBox::playbackError() {
    ui_->positionBar->repaint();
    ui::showError(this, QString::fromLatin1(devices::kPlaybackErrorCaption),
                  devices::kPlaybackErrorText);
}

// The destructor closes the playback once more after this, so close() has to accept a second call.
void PlaybackBox::exitBox() {
    timer_.stop();
    playback_->close();
    accept();
}

void PlaybackBox::reject() { exitBox(); }

QString PlaybackBox::barText() const {
    if (playback_->sync()) return QString::fromLatin1(devices::kSyncDriverText);
    return qs(playback_->positionText());
}

// A bar 206 pixels wide leaves 200 inside the insets, so 50 percent fills 100 pixels.
int PlaybackBox::barFill() const {
    if (playback_->sync()) return 0;
    const int width = ui_->positionBar->width() - 2 * kBarInset;
    return MulDivRound(playback_->percent(), width, 100);
}

void PlaybackBox::paintBar() {
    QFrame* f = ui_->positionBar;
    QPainter p(f);
    const QRect bar = f->rect().adjusted(kBarInset, kBarInset, -kBarInset, -kBarInset);
    p.fillRect(bar, Qt::black);
    p.fillRect(QRect(bar.left(), bar.top(), barFill(), bar.height()), QColor(0, 0, 255));
    p.setPen(QColor(255, 255, 0));
    p.drawText(bar, Qt::AlignCenter | Qt::TextSingleLine, barText());
}

// When the bitmap did not load, the button's text stands in for the picture, so the button stays
// recognisable.
void PlaybackBox::paintFace(QAbstractButton* b, int row) {
    QPainter p(b);
    const int x = b->isDown() ? kCellWidth : 0;
    if (!faces_.isNull())
        p.drawPixmap(b->rect(), faces_, QRect(x, row * kCellHeight, kCellWidth, kCellHeight));
    else
        p.drawText(b->rect(), Qt::AlignCenter, b->text());
}

// Qt allows painting on a widget only during its paint event, and the filter runs inside that
// event. Returning true then keeps the widget from drawing its own look over the result.
bool PlaybackBox::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() == QEvent::Paint) {
        if (watched == ui_->positionBar) {
            paintBar();
            return true;
        }
        if (watched == ui_->playButton) return paintFace(ui_->playButton, 0), true;
        if (watched == ui_->stopButton) return paintFace(ui_->stopButton, 1), true;
        if (watched == ui_->pauseButton) return paintFace(ui_->pauseButton, 2), true;
    }
    return QDialog::eventFilter(watched, event);
}

// The order of the locals matters: the box is declared last and so destroyed first, while the
// device and the file it refers to still exist.
int openPlayback(QWidget* owner, const SoundInfo& sound, const std::string& path,
                 const QString& title, int device) {
    platform::File file = platform::File::openRead(path);
    if (!file.isOpen()) {
        ui::showError(owner, ui::fromPath(path), devices::kCannotOpenSoundText);
        return 0;
    }
    // The factory may give back nothing for a device number, which is reported before anything is
    // asked of the device.
    std::unique_ptr<devices::WaveOut> out = devices::playbackDeviceFactory()(device);
    if (!out) {
        ui::showError(owner, QString::fromLatin1(devices::kPlaybackCaption),
                      devices::kUnknownDeviceErrorText);
        return 0;
    }
    // The device is checked against the form that will really be played, and the dialog shows that
    // form's length, rate and format too.
    const SoundInfo played = devices::playedForm(sound, path);
    if (const auto m = devices::checkPlaybackDevice(*out, played.format, path)) {
        ui::showError(owner, qs(m->caption), m->text);
        return 0;
    }
    PlaybackBox box(owner, *out, played, file, title, devices::syncDriver(), path);
    box.exec();
    return 1;
}

// Does not check for a loaded sound itself; that condition is the one commandRefusals tests for
// Playback.
int runPlaybackBox(ShellContext& shell) {
    const CurrentSound& s = shell.currentSound();
    return openPlayback(shell.mainWindow(), s.info, s.path, ui::fromPath(s.title),
                        devices::deviceOf(shell.settings().playbackDevice));
}

}  // namespace telvane
