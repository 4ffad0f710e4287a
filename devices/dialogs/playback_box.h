#pragma once
// "WaveOutBox", caption "Playback": plays the current sound on the chosen output device, with
// Play, Stop and Pause, the sound's length, rate, channels and format, and the position bar.

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <memory>
#include <string>

#include "devices/playback.h"
#include "devices/wave_out.h"
#include "shell/dialogs/shell_context.h"

class QAbstractButton;
class QFrame;
class QLabel;

namespace Ui {
class WaveOutBox;
}

namespace telvane {

class PlaybackBox : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPositionMs = 200;

    // Opens device for playing; file stays open while the dialog lives.
    PlaybackBox(QWidget* owner, devices::WaveOut& device, const SoundInfo& sound,
                platform::File& file, const QString& title, bool sync,
                const std::string& path = {});
    ~PlaybackBox() override;

    devices::Playback& playback() { return *playback_; }
    // The control with that id (1005..1007, 1013..1016, 1089, 1, 1150), nullptr if none.
    QWidget* control(int ctlId) const;
    // What the position bar shows now.
    QString barText() const;
    int barFill() const;  // pixels of blue

  public slots:
    void reject() override;  // Escape and the close box end the dialog as Exit does

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void play();
    void drainDone();
    void tick();
    void exitBox();
    void playbackError();
    void paintBar();
    void paintFace(QAbstractButton* button, int row);

    std::unique_ptr<Ui::WaveOutBox> ui_;
    std::unique_ptr<devices::Playback> playback_;
    QTimer timer_;
    QPixmap faces_;
};

// Plays sound from path on device (kWaveMapper or 0..n-1) in the dialog, after the checks; 1 when
// the dialog ran, 0 when a message said why not.
int openPlayback(QWidget* owner, const SoundInfo& sound, const std::string& path,
                 const QString& title, int device);

// The Playback command: the current sound on the chosen playback device.
int runPlaybackBox(ShellContext& shell);

}  // namespace telvane
