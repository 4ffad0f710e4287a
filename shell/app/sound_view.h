#pragma once
// The main window's client area: the current sound as a waveform over a time axis (a lane for
// each channel), with a line naming its file, format, rate, channels and length. The file is read
// a few blocks at a time between events, so the window stays usable over a huge or broken file.

#include <QElapsedTimer>
#include <QList>
#include <QTimer>
#include <QWidget>
#include <memory>
#include <optional>
#include <vector>

#include "sound/current_sound.h"
#include "sound/waveform_summary.h"

class QScrollBar;

namespace telvane {

class SoundView : public QWidget {
    Q_OBJECT
  public:
    // Slices of the sound read from the file; folded to pixel columns when drawn.
    static constexpr size_t kColumns = 8192;
    // The closest zoom shows this many frames across the picture.
    static constexpr uint64_t kFewestFrames = 16;

    explicit SoundView(QWidget* parent = nullptr);
    ~SoundView() override;

    // Starts drawing a sound (or nothing, for a sound that is not loaded).
    void setSound(const CurrentSound& sound);
    // Rows at the top that the toolbar covers.
    void setTopMargin(int pixels);

    // The slices of the whole sound are still being read.
    bool scanning() const;
    const WaveformScanner* scanner() const { return scanner_.get(); }
    // The line above the picture.
    QString infoText() const { return info_; }
    // What the picture area says instead of (or besides) a waveform; empty when it draws one.
    QString statusText() const;
    // The rectangle of the waveform, inside the widget.
    QRect waveRect() const;
    // Each channel of the sound is drawn in a lane of its own, the first at the top.
    size_t laneCount() const;
    QRect laneRect(size_t lane) const;

    // Where a play starts: a frame of the sound, set by a click.
    uint64_t cursor() const { return cursor_; }
    void setCursor(uint64_t frame);
    // The part of the sound drawn: from its first frame, that many frames (all when not zoomed).
    uint64_t viewStart() const { return viewStart_; }
    uint64_t viewFrames() const;
    // Zooms by factor (above 1 in, below 1 out), keeping the frame at pixel x where it is.
    void zoomAround(int x, double factor);
    // The frame under pixel x of the widget, within the part drawn.
    uint64_t frameAt(int x) const;
    // The pixel column of a frame, or -1 when it is not in the part drawn.
    int xOfFrame(uint64_t frame) const;
    // Play marks: frames of the sound marked to play from again, each drawn as a line with a flag
    // at the top of the picture. They belong to the sound shown and are kept nowhere.
    const std::vector<uint64_t>& playMarks() const { return marks_; }
    // Marks the frame, or takes away the mark whose flag stands there.
    void togglePlayMark(uint64_t frame);
    // The flag of a mark, or an empty rectangle when the mark is not in the part drawn.
    QRect playMarkFlag(uint64_t frame) const;
    // The mark whose flag is under point, the nearest when flags overlap.
    std::optional<uint64_t> playMarkAt(QPoint point) const;
    // The moving line of a play in progress; no value hides it. Zoomed in, the view pages along
    // with a play: when the line leaves the part drawn, that part moves on so the line is near its
    // left edge again (a page, not a scroll per step, so the part in view is read again once a
    // page). Scrolling or zooming during a play hands the view to the user until the next play.
    void setPlayFrame(std::optional<uint64_t> frame);
    std::optional<uint64_t> playFrame() const { return playFrame_; }
    bool followingPlay() const { return following_; }
    QScrollBar* scrollBar() const { return scroll_; }
    // The labels of the time axis as drawn, with their rectangles.
    struct AxisLabel {
        int tickX;
        QRect rect;
        QString text;
    };
    QList<AxisLabel> axisLabels() const;
    // Zoomed in past the slices of the whole sound, the part drawn is read again from the file,
    // as finely as the pixels (or the samples) need; until that has been read, the slices stand in.
    bool detailWanted() const;
    bool detailReady() const;

  signals:
    void scanFinished();
    // The part drawn has been read again at the zoom's detail.
    void detailFinished();
    // A click put the cursor there.
    void cursorMoved(uint64_t frame);
    // A click on the flag of a play mark: play from there.
    void playMarkClicked(uint64_t frame);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void wheelEvent(QWheelEvent* event) override;
    bool event(QEvent* event) override;

  private:
    void scanSlice();
    uint64_t totalFrames() const;
    void clampView();
    void syncScrollBar();
    void viewChanged();
    void wantDetail();
    void pageToPlay();
    // The scan the part drawn is drawn from: the detail once read, else the whole sound's slices.
    const WaveformScanner* drawnScan() const;
    void drawSamples(QPainter& p, const WaveformScanner& scan) const;

    CurrentSound sound_;
    QString info_;
    std::unique_ptr<WaveformScanner> scanner_;
    std::unique_ptr<WaveformScanner> detail_;
    uint64_t detailStart_ = 0;
    uint64_t detailSpan_ = 0;
    uint64_t detailColumns_ = 0;
    QTimer slice_;
    QElapsedTimer sinceRepaint_;
    int topMargin_ = 0;
    // Pixel columns of the last paint, kept while the width and the scan stay the same.
    std::vector<std::vector<WaveColumn>> folded_;
    int foldedWidth_ = -1;
    uint64_t foldedAt_ = UINT64_MAX;
    uint64_t foldedStart_ = UINT64_MAX;
    uint64_t foldedSpan_ = 0;
    const WaveformScanner* foldedFrom_ = nullptr;
    uint64_t cursor_ = 0;
    uint64_t viewStart_ = 0;
    uint64_t viewSpan_ = 0;  // 0: the whole sound
    std::optional<uint64_t> playFrame_;
    bool following_ = false;
    std::vector<uint64_t> marks_;  // in order
    QScrollBar* scroll_ = nullptr;
    uint64_t scrollUnit_ = 1;  // frames a step of the scroll bar
};

}  // namespace telvane
