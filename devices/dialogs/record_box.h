#pragma once
// "WaveInBox", caption "Record": records mono PCM from the chosen input device at one of seven
// rates and 8 or 16 bits, lets the user listen to it, and saves it as a wave file that then
// becomes the current sound.

#include <QDialog>
#include <QPixmap>
#include <QTimer>
#include <memory>
#include <optional>
#include <string>

#include "devices/recording.h"
#include "devices/wave_in.h"
#include "shell/dialogs/shell_context.h"

class QAbstractButton;

namespace Ui {
class WaveInBox;
}

namespace telvane {

class LevelMeter;

class RecordBox : public QDialog {
    Q_OBJECT
  public:
    static constexpr int kPositionMs = 200;

    RecordBox(ShellContext& shell, const devices::WaveInFactory& factory);
    ~RecordBox() override;

    devices::Recording& recording() { return *recording_; }
    // The control with that id, nullptr if none.
    QWidget* control(int ctlId) const;
    QString barText() const;
    LevelMeter* levelMeter() const { return meter_; }
    QColor barColour() const;

    void record();
    void stop();
    void play();
    // True when the recording was saved.
    bool saveAs();

  public slots:
    void reject() override;  // Escape and the close box end the dialog as Exit does

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void drainDone();
    void tick();
    void exitBox();
    void showInfo();
    void selectButtons();
    void loadDefault();
    std::optional<std::string> askSaveAs();
    void makeCurrent(const std::string& path);
    void paintBar();
    void paintFace(QAbstractButton* button, int upX, int upY, int focusX);

    ShellContext& shell_;
    LevelMeter* meter_ = nullptr;
    std::unique_ptr<Ui::WaveInBox> ui_;
    std::unique_ptr<devices::WaveIn> device_;
    std::unique_ptr<devices::Recording> recording_;
    QTimer timer_;
    QPixmap faces_;
    uint32_t position_ = 0;
    int64_t shown_ = -1;
};

// The Record command: records from the chosen recording device.
int runRecordBox(ShellContext& shell);

}  // namespace telvane
