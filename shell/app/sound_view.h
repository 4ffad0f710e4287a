#pragma once
// The main window's client area: the current sound as a waveform over a time axis, with a line
// naming its file, format, rate, channels and length. The file is read a few blocks at a time
// between events, so the window stays usable over a huge or broken file.

#include <QElapsedTimer>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <vector>

#include "shell/waveform_summary.h"
#include "sound/current_sound.h"

namespace telvane {

class SoundView : public QWidget {
    Q_OBJECT
  public:
    // Slices of the sound read from the file; folded to pixel columns when drawn.
    static constexpr size_t kColumns = 8192;

    explicit SoundView(QWidget* parent = nullptr);
    ~SoundView() override;

    // Starts drawing a sound (or nothing, for a sound that is not loaded).
    void setSound(const CurrentSound& sound);
    // Rows at the top that the toolbar covers.
    void setTopMargin(int pixels);

    bool scanning() const;
    const WaveformScanner* scanner() const { return scanner_.get(); }
    // The line above the picture.
    QString infoText() const { return info_; }
    // What the picture area says instead of (or besides) a waveform; empty when it draws one.
    QString statusText() const;
    // The rectangle of the waveform, inside the widget.
    QRect waveRect() const;

  signals:
    void scanFinished();

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void scanSlice();

    CurrentSound sound_;
    QString info_;
    std::unique_ptr<WaveformScanner> scanner_;
    QTimer slice_;
    QElapsedTimer sinceRepaint_;
    int topMargin_ = 0;
    // Pixel columns of the last paint, kept while the width and the scan stay the same.
    std::vector<WaveColumn> folded_;
    int foldedWidth_ = -1;
    uint64_t foldedAt_ = UINT64_MAX;
};

}  // namespace telvane
