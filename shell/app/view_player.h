#pragma once
// Space in the main window: the current sound played from the view's cursor on the chosen
// playback device, with the view's play line following it. Space again stops it.

#include <QObject>
#include <QTimer>
#include <memory>

#include "devices/playback.h"
#include "devices/wave_out.h"
#include "platform/file.h"

namespace telvane {

class MainWindow;

class ViewPlayer : public QObject {
    Q_OBJECT
  public:
    static constexpr int kLineMs = 40;

    explicit ViewPlayer(MainWindow& window);
    ~ViewPlayer() override;

    // Starts playing from the cursor, or stops a play in progress.
    void toggle();
    // Puts the cursor at frame and plays from there (a play in progress starts again).
    void playFrom(uint64_t frame);
    void stop();
    bool playing() const { return playback_ && playback_->playing(); }

  private:
    bool start();
    void drain();
    void tick();
    void end(bool clearLine = true);

    MainWindow& window_;
    std::unique_ptr<devices::WaveOut> device_;
    platform::File file_;
    std::unique_ptr<devices::Playback> playback_;
    QTimer line_;
    uint64_t startFrame_ = 0;
    uint32_t rate_ = 0;
};

}  // namespace telvane
