#include "shell/app/sound_view.h"

#include <QPaintEvent>
#include <QPainter>

#include "shell/open_sound.h"

namespace telvane {
namespace {

constexpr int kMargin = 12;
constexpr int kAxisHeight = 30;
// Time given to reading between two looks at the event queue.
constexpr int kSliceMs = 12;
constexpr int kRepaintMs = 120;

const QColor kBackground(192, 192, 192);  // the light-grey brush of the window class
const QColor kPanel(252, 252, 248);
const QColor kTrace(16, 48, 128);
const QColor kGrid(214, 214, 206);

}  // namespace

SoundView::SoundView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SoundView"));
    setAutoFillBackground(false);
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &SoundView::scanSlice);
}

SoundView::~SoundView() = default;

void SoundView::setTopMargin(int pixels) {
    topMargin_ = pixels;
    update();
}

void SoundView::setSound(const CurrentSound& sound) {
    slice_.stop();
    scanner_.reset();
    folded_.clear();
    foldedWidth_ = -1;
    sound_ = sound;
    info_.clear();
    if (sound.loaded) {
        const SoundTexts t = describeSound(sound.info);
        info_ = QStringLiteral("%1    %2    %3    %4    %5")
                    .arg(QString::fromStdString(sound.path), QString::fromStdString(t.format),
                         QString::fromStdString(t.rate), QString::fromStdString(t.channels),
                         QString::fromStdString(t.length));
        if (const std::string cut = cutShortText(sound); !cut.empty())
            info_ += QStringLiteral("    ") + QString::fromStdString(cut);
        scanner_ = std::make_unique<WaveformScanner>(sound.path, sound.info, kColumns);
        sinceRepaint_.start();
        slice_.start();
    }
    update();
}

bool SoundView::scanning() const { return slice_.isActive(); }

void SoundView::scanSlice() {
    if (!scanner_) {
        slice_.stop();
        return;
    }
    QElapsedTimer t;
    t.start();
    bool more = true;
    while (more && t.elapsed() < kSliceMs) more = scanner_->step(1);
    if (!more) {
        slice_.stop();
        update();
        emit scanFinished();
        return;
    }
    if (sinceRepaint_.elapsed() >= kRepaintMs) {
        sinceRepaint_.restart();
        update();
    }
}

QString SoundView::statusText() const {
    if (!sound_.loaded) return QStringLiteral("No sound yet. Choose Open... in the File menu.");
    if (!scanner_) return {};
    switch (scanner_->status()) {
        case SummaryStatus::Running:
            return QStringLiteral("Reading the sound... %1 %").arg(scanner_->percentDone());
        case SummaryStatus::Done:
            return scanner_->frames() == 0 ? QStringLiteral("The sound holds no samples.")
                                           : QString();
        case SummaryStatus::NoPicture:
            return QStringLiteral("No picture for this format.");
        case SummaryStatus::CannotOpen:
            return QStringLiteral("The sound cannot be read.");
        case SummaryStatus::ReadFailed:
            return QStringLiteral("The file could not be read to its end.");
        case SummaryStatus::NoMemory:
            return QStringLiteral("Not enough memory to draw the sound.");
    }
    return {};
}

QRect SoundView::waveRect() const {
    const int infoHeight = fontMetrics().height() + 10;
    const int top = topMargin_ + infoHeight;
    QRect r(kMargin, top, width() - 2 * kMargin, height() - top - kAxisHeight - kMargin);
    return r.isValid() ? r : QRect();
}

void SoundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    update();
}

void SoundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    p.fillRect(rect(), kBackground);
    const QFontMetrics fm = fontMetrics();

    if (!info_.isEmpty()) {
        p.setPen(Qt::black);
        const QRect line(kMargin, topMargin_ + 4, width() - 2 * kMargin, fm.height() + 2);
        p.drawText(line, Qt::AlignLeft | Qt::AlignVCenter,
                   fm.elidedText(info_, Qt::ElideMiddle, line.width()));
    }
    const QRect wave = waveRect();
    if (!wave.isValid()) return;
    if (!sound_.loaded) {
        p.setPen(QColor(64, 64, 64));
        p.drawText(wave, Qt::AlignCenter, statusText());
        return;
    }

    p.fillRect(wave, kPanel);
    p.setPen(QColor(128, 128, 128));
    p.drawRect(wave.adjusted(0, 0, -1, -1));
    const int mid = wave.top() + wave.height() / 2;
    p.setPen(kGrid);
    p.drawLine(wave.left() + 1, mid, wave.right() - 1, mid);

    const int inner = wave.width() - 2;
    if (scanner_ && !scanner_->columns().empty() && inner > 0) {
        if (foldedWidth_ != inner || foldedAt_ != scanner_->framesDone()) {
            folded_ = foldColumns(scanner_->columns(), static_cast<size_t>(inner));
            foldedWidth_ = inner;
            foldedAt_ = scanner_->framesDone();
        }
        const double half = (wave.height() - 4) / 2.0;
        p.setPen(kTrace);
        for (int x = 0; x < inner; ++x) {
            const WaveColumn& c = folded_[static_cast<size_t>(x)];
            if (c.empty()) continue;
            const int y1 = mid - static_cast<int>(c.high * half / 32768.0);
            const int y2 = mid - static_cast<int>(c.low * half / 32768.0);
            p.drawLine(wave.left() + 1 + x, y1, wave.left() + 1 + x, y2);
        }
    }

    // The time axis under the picture.
    const uint32_t rate = sound_.info.format.nSamplesPerSec;
    const uint64_t frames = scanner_ ? scanner_->frames() : 0;
    if (rate > 0 && frames > 0 && inner > 0) {
        const uint64_t ms = frames * 1000 / rate;
        p.setPen(Qt::black);
        const int axisY = wave.bottom() + 1;
        for (const TimeTick& t : timeTicks(ms, inner, 90)) {
            const int x = wave.left() + 1 + t.x;
            p.drawLine(x, axisY, x, axisY + 5);
            p.drawText(QRect(x + 2, axisY + 4, 120, fm.height() + 2), Qt::AlignLeft,
                       QString::fromStdString(t.label));
        }
    }

    const QString status = statusText();
    if (!status.isEmpty()) {
        p.setPen(QColor(96, 32, 32));
        p.drawText(wave.adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignRight, status);
    }
}

}  // namespace telvane
