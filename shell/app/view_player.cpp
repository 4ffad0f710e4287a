/*
 * Plays the current sound from the view's cursor and keeps the view's play line in step with it.
 * start() opens the file, the device and the playback in that order; after that the playback's
 * wake leads to drain() and a timer calls tick(). Whichever of the two first finds the playback
 * finished calls end(), which lets everything go, as it does after a stop or a failed start.
 */
#include "shell/app/view_player.h"

#include <QApplication>

#include "commands/commands.h"
#include "devices/device_setup.h"
#include "devices/dialogs/playback_box.h"
#include "devices/wave_devices.h"
#include "shell/app/main_window.h"
#include "shell/app/sound_view.h"
#include "shell/dialogs/window_support.h"

namespace telvane {

ViewPlayer::ViewPlayer(MainWindow& window) : QObject(&window), window_(window) {
    line_.setInterval(kLineMs);
    connect(&line_, &QTimer::timeout, this, [this] { tick(); });
}

// The window's view may already be gone: only the engine is let go.
ViewPlayer::~ViewPlayer() { end(false); }

void ViewPlayer::toggle() {
    if (playing()) {
        stop();
        return;
    }
    // The Playback command's conditions and messages: a sound, and a device to play it on.
    const auto refusals =
        commandRefusals(cmd::kPlayback, commandFacts(window_.settings(), window_.currentSound()));
    for (const Refusal& r : refusals)
        ui::showError(&window_, QString::fromStdString(r.caption), r.text);
    if (!refusals.empty()) return;
    // A failed start can leave the file or the device open, so end() runs before the message is
    // shown.
    if (!start()) {
        end();
        ui::showError(&window_, QString::fromLatin1(devices::kPlaybackErrorCaption),
                      devices::kPlaybackErrorText);
    }
}

// Stopping comes first because toggle() would otherwise end a running play instead of starting
// one.
void ViewPlayer::playFrom(uint64_t frame) {
    stop();
    window_.soundView()->setCursor(frame);
    toggle();
}

bool ViewPlayer::start() {
    end();
    const CurrentSound& sound = window_.currentSound();
    SoundView* view = window_.soundView();
    file_ = platform::File::openRead(sound.path);
    if (!file_.isOpen()) return false;
    device_ =
        devices::playbackDeviceFactory()(devices::deviceOf(window_.settings().playbackDevice));
    if (!device_) return false;
    SoundInfo played = devices::playedForm(sound.info, sound.path);
    if (devices::checkPlaybackDevice(*device_, played.format, sound.path)) return false;
    // From the cursor: the bytes before it are skipped, in whole blocks of the file's data.
    startFrame_ = 0;
    const uint64_t frames = view->scanner() ? view->scanner()->frames() : 0;
    if (view->cursor() > 0 && frames > 0 && played.dataLength > 0) {
        const uint32_t block = std::max<uint32_t>(1, played.format.nBlockAlign);
        // Rounds down to a whole block: with 5050 frames in 2560 bytes and blocks of 256, a cursor
        // at frame 1000 gives byte 506, cut to 256, and the line starts at frame 505.
        const uint64_t bytes = view->cursor() * played.dataLength / frames / block * block;
        if (bytes < played.dataLength) {
            played.dataOffset += static_cast<uint32_t>(bytes);
            played.dataLength -= static_cast<uint32_t>(bytes);
            played.sampleCount = static_cast<uint32_t>(frames - view->cursor());
            startFrame_ = bytes * frames / sound.info.dataLength;
        }
    }
    rate_ = played.format.nSamplesPerSec;
    playback_ = std::make_unique<devices::Playback>(*device_, played, file_, devices::syncDriver());
    // The drain is queued so that end() does not destroy the playback from inside its own wake.
    playback_->doneQueue().setWake([this] {
        QMetaObject::invokeMethod(
            this, [this] { drain(); }, Qt::QueuedConnection);
    });
    playback_->openDevice();
    if (!playback_->play()) return false;
    view->setPlayFrame(startFrame_);
    line_.start();
    return true;
}

void ViewPlayer::drain() {
    // A drain queued before end() can arrive after it, when the playback is gone.
    if (!playback_) return;
    playback_->drain();
    if (!playback_->playing()) end();
}

void ViewPlayer::tick() {
    if (!playback_) return;
    playback_->updatePosition();
    if (!playback_->playing()) return end();
    // The floor at 0 keeps a negative position from wrapping to a huge frame; 1500 ms at 8000
    // frames a second adds 12000.
    const uint64_t at = startFrame_ + uint64_t(std::max(0, playback_->positionMs())) * rate_ / 1000;
    window_.soundView()->setPlayFrame(at);
}

void ViewPlayer::stop() { end(); }

// The playback goes before the device and the file it was built on. start() also calls this first,
// to clear what an earlier play left.
void ViewPlayer::end(bool clearLine) {
    line_.stop();
    if (playback_) {
        playback_->doneQueue().setWake(nullptr);
        playback_->close();
        playback_.reset();
    }
    device_.reset();
    file_.close();
    if (clearLine) window_.soundView()->setPlayFrame(std::nullopt);
}

}  // namespace telvane
