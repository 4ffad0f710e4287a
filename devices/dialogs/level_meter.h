#pragma once
// A bar that shows how loud the sound coming in is, for the speaker and for whoever sets the
// input gain: green, yellow near full scale, red at it.

#include <QWidget>
#include <cstdint>

namespace telvane {

class LevelMeter : public QWidget {
    Q_OBJECT
  public:
    explicit LevelMeter(QWidget* parent = nullptr);

    // The loudest recent sample, on the 16-bit scale; 0 clears the bar.
    void setPeak(uint16_t peak);
    // Share of the bar lit, 0..100.
    int percent() const { return percent_; }

    QSize sizeHint() const override { return {200, 14}; }
    QSize minimumSizeHint() const override { return {60, 10}; }

  protected:
    void paintEvent(QPaintEvent* event) override;

  private:
    int percent_ = 0;
};

}  // namespace telvane
