/*
 * Turns a sample peak into a percentage and paints it as up to three adjoining segments; setPeak
 * stores the value and asks for the repaint that paintEvent carries out.
 */
#include "devices/dialogs/level_meter.h"

#include <QPainter>

#include "devices/recording.h"

namespace telvane {

LevelMeter::LevelMeter(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("levelMeter"));
    setToolTip(QStringLiteral("Input level"));
}

void LevelMeter::setPeak(uint16_t peak) {
    const int p = devices::meterPercent(peak);
    // Peaks that come to the same percentage cost no repaint.
    if (p == percent_) return;
    percent_ = p;
    update();
}

void LevelMeter::paintEvent(QPaintEvent*) {
    QPainter p(this);
    const QRect all = rect().adjusted(0, 0, -1, -1);
    p.fillRect(all, Qt::black);
    const int inner = all.width() - 1;
    // At a width of 200, inner is 198, warn 165 and full 192. With 90 percent lit is 178: 165
    // pixels of green, then 13 of yellow and no red.
    const int lit = inner * percent_ / 100;
    // The last sixth warns, the last step is full scale.
    const int warn = inner * 5 / 6;
    const int full = inner * 97 / 100;
    const int h = all.height() - 1;
    if (lit > 0) p.fillRect(1, 1, std::min(lit, warn), h, QColor(0, 200, 0));
    if (lit > warn) p.fillRect(1 + warn, 1, std::min(lit, full) - warn, h, QColor(230, 200, 0));
    if (lit > full) p.fillRect(1 + full, 1, lit - full, h, QColor(230, 0, 0));
    p.setPen(palette().color(QPalette::Mid));
    p.drawRect(all);
}

}  // namespace telvane
