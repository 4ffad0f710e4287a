/*
 * Draws the current sound as a waveform with time axis, cursor, play marks and play line, and
 * reads the file in short turns between events so that the window stays responsive. setSound
 * starts a coarse scan of the whole sound; when the user zooms in further than its slices can
 * show, wantDetail starts a second scan of just the part in view. scanSlice advances both from a
 * timer, and paintEvent draws whichever drawnScan finds fit. The view is a start frame and a span,
 * where a span of 0 stands for the whole sound. Code that changes the view must finish with
 * viewChanged, and with syncScrollBar first unless the scroll bar made the change. frameAt and
 * xOfFrame convert between pixels and frames for everything else.
 */
#include "shell/app/sound_view.h"

#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QScrollBar>
#include <QToolTip>
#include <QWheelEvent>
#include <algorithm>
#include <climits>
#include <cmath>

#include "shell/dialogs/path_text.h"
#include "sound/open_sound.h"

namespace telvane {
namespace {

constexpr int kMargin = 12;
// A minimum: waveRect gives the axis more room when the font needs it.
constexpr int kAxisHeight = 30;
// Time given to reading between two looks at the event queue.
constexpr int kSliceMs = 12;
// Shortest time between two repaints that show the progress of the whole scan.
constexpr int kRepaintMs = 120;
constexpr int kScrollHeight = 14;
// The scroll bar counts frames, or groups of frames when a sound has more than this.
constexpr uint64_t kScrollSteps = uint64_t{1} << 30;
// A page of a followed play keeps this part of the view's width before the play line.
constexpr uint64_t kPlayLead = 20;

const QColor kBackground(192, 192, 192);  // the light-grey brush of the window class
const QColor kPanel(252, 252, 248);
const QColor kTrace(16, 48, 128);
const QColor kGrid(214, 214, 206);
const QColor kMark(0, 140, 60);
// A play mark's flag: a triangle this wide and high under the top edge of the picture.
constexpr int kFlagWidth = 11;
constexpr int kFlagHeight = 10;

using Wide = unsigned __int128;

// Pixel columns for frames [start, start + span) from the slices of a scan of one lane.
std::vector<WaveColumn> foldScan(const WaveformScanner& scan, size_t lane, uint64_t start,
                                 uint64_t span, int width) {
    // One entry per pixel whatever happens below; pixels with no data yet stay empty and are left
    // blank by the painter.
    std::vector<WaveColumn> out(static_cast<size_t>(std::max(width, 0)));
    const uint64_t n = scan.columnCount();
    const uint64_t first = scan.firstFrame();
    const uint64_t frames = scan.frames();
    if (n == 0 || frames == 0 || width <= 0) return out;
    const auto w = static_cast<uint64_t>(width);
    for (uint64_t x = 0; x < w; ++x) {
        // Pixel x covers frames a up to but not including b. With start 0, span 1000 and width
        // 400, pixel 1 covers frames 2 to 4. The products are taken in 128 bits because a long
        // span times a pixel number could overflow 64.
        uint64_t a = start + static_cast<uint64_t>(Wide(span) * x / w);
        // With more pixels than frames the division can give an empty range; a + 1 makes sure that
        // each pixel still stands for one frame.
        uint64_t b = std::max(a + 1, start + static_cast<uint64_t>(Wide(span) * (x + 1) / w));
        // A detail scan covers only part of the sound, so pixels wholly outside it are skipped and
        // the rest are cut to it and made relative to its first frame.
        if (b <= first || a >= first + frames) continue;
        a = std::max(a, first) - first;
        b = std::min(b, first + frames) - first;
        // Frame f of the scan is in slice f * n / frames.
        const auto j0 = static_cast<uint64_t>(Wide(a) * n / frames);
        // b is exclusive, so the last slice is that of b - 1. With 1000 frames in 100 slices and b
        // = 20, frame 19 is in slice 1, while using 20 would pull in slice 2.
        const auto j1 = static_cast<uint64_t>(Wide(b - 1) * n / frames);
        WaveColumn& o = out[x];
        for (uint64_t j = j0; j <= j1 && j < n; ++j) {
            const WaveColumn& c = scan.column(static_cast<size_t>(j), lane);
            if (c.empty()) continue;
            // Taking the extremes of all slices under the pixel keeps a peak of a single frame
            // visible at any zoom.
            o.low = std::min(o.low, c.low);
            o.high = std::max(o.high, c.high);
        }
    }
    return out;
}

}  // namespace

SoundView::SoundView(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("SoundView"));
    setAutoFillBackground(false);
    // An interval of 0 fires whenever the event loop has nothing else waiting; scanSlice limits
    // how long each turn lasts.
    slice_.setInterval(0);
    connect(&slice_, &QTimer::timeout, this, &SoundView::scanSlice);
    scroll_ = new QScrollBar(Qt::Horizontal, this);
    scroll_->setObjectName(QStringLiteral("soundScroll"));
    scroll_->setRange(0, 0);
    scroll_->hide();
    // Runs for moves by the user only, since syncScrollBar blocks the bar's signals while it sets
    // the position. Moving the bar therefore also stops the view from following a play.
    connect(scroll_, &QScrollBar::valueChanged, this, [this](int v) {
        const uint64_t total = totalFrames();
        const uint64_t span = viewFrames();
        if (total <= span) return;
        // The unit is rounded up, so the bar's last step can point past the last possible start;
        // the minimum brings it back. The test above keeps the subtraction from wrapping.
        viewStart_ = std::min(static_cast<uint64_t>(v) * scrollUnit_, total - span);
        following_ = false;
        viewChanged();
    });
}

SoundView::~SoundView() = default;

void SoundView::setTopMargin(int pixels) {
    topMargin_ = pixels;
    update();
}

void SoundView::setSound(const CurrentSound& sound) {
    slice_.stop();
    detail_.reset();
    // The cache of folded columns is recognised by the scan's address. A new scan may be allocated
    // where a deleted one was, so the pointer is cleared whenever a scan is dropped; otherwise an
    // old picture could pass for the new one.
    foldedFrom_ = nullptr;
    scanner_.reset();
    folded_.clear();
    foldedWidth_ = -1;
    cursor_ = 0;
    viewStart_ = 0;
    viewSpan_ = 0;
    playFrame_.reset();
    following_ = false;
    marks_.clear();
    // Has to follow the reset of the scan and the view: with no frames it hides the bar and
    // empties its range.
    syncScrollBar();
    sound_ = sound;
    info_.clear();
    // Without a loaded sound no scan exists, the total is 0 frames and the view shows only its
    // prompt.
    if (sound.loaded) {
        const SoundTexts t = describeSound(sound.info);
        info_ = QStringLiteral("%1    %2    %3    %4    %5")
                    .arg(ui::fromPath(sound.path), QString::fromStdString(t.format),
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

bool SoundView::scanning() const {
    return scanner_ && scanner_->status() == SummaryStatus::Running;
}

void SoundView::scanSlice() {
    QElapsedTimer t;
    t.start();
    // The part in view first: it is what the user is looking at.
    if (detail_ && detail_->status() == SummaryStatus::Running) {
        // One time budget serves both scans. If the detail scan ends after 5 ms, the whole scan
        // gets the remaining 7; if it uses all 12, the whole scan waits for the next turn.
        bool more = true;
        while (more && t.elapsed() < kSliceMs) more = detail_->step(1);
        if (!more) {
            // One repaint at the end is enough here, because drawnScan does not use a detail scan
            // that is still running.
            update();
            emit detailFinished();
        }
    }
    if (scanning() && t.elapsed() < kSliceMs) {
        bool more = true;
        while (more && t.elapsed() < kSliceMs) more = scanner_->step(1);
        // No more steps means finished or failed; statusText tells the two apart from the scan's
        // status.
        if (!more) {
            update();
            emit scanFinished();
        } else if (sinceRepaint_.elapsed() >= kRepaintMs) {
            sinceRepaint_.restart();
            update();
        }
    }
    // Stops the timer once neither scan has work, as an interval of 0 would otherwise keep the
    // processor busy. setSound and wantDetail start it again.
    if (!scanning() && !(detail_ && detail_->status() == SummaryStatus::Running)) slice_.stop();
}

bool SoundView::detailWanted() const {
    const uint64_t total = totalFrames();
    const uint64_t span = viewFrames();
    const int inner = waveRect().width() - 2;
    if (!scanner_ || total == 0 || inner <= 0 || span >= total) return false;
    // Slices of one frame each are as fine as any reading; else fewer slices than pixels.
    const uint64_t n = scanner_->columnCount();
    // With 1,000,000 frames in 4000 slices and 800 pixels, views shorter than 200,000 frames want
    // a detail scan: from there on, fewer than 800 slices lie in view.
    return n > 0 && n < total && Wide(span) * n < Wide(total) * static_cast<uint64_t>(inner);
}

bool SoundView::detailReady() const {
    // The scan must have been made for exactly this view. After a move or zoom the old one no
    // longer matches, and the coarse scan is drawn until the new one ends.
    return detail_ && detail_->status() != SummaryStatus::Running && detailStart_ == viewStart_ &&
           detailSpan_ == viewFrames();
}

void SoundView::wantDetail() {
    if (!detailWanted()) {
        foldedFrom_ = nullptr;
        detail_.reset();
        return;
    }
    const uint64_t span = viewFrames();
    // At most one slice per pixel and at most one per frame: 300 frames on 800 pixels give 300
    // slices, which lets paintEvent draw each sample as its own point.
    const auto columns = std::min<uint64_t>(span, static_cast<uint64_t>(waveRect().width() - 2));
    // Keeps a scan that already suits the view, running or finished, so that a change of height
    // alone does not start the reading again.
    if (detail_ && detailStart_ == viewStart_ && detailSpan_ == span && detailColumns_ == columns)
        return;
    ScanRange range{viewStart_, span};
    // ADPCM codes each sample relative to decoder state built up before it, so a reading that
    // begins in mid-file needs a byte position and a state to resume from.
    const AdpcmResume resume = scanner_->adpcmResumeBefore(viewStart_);
    range.warmByte = resume.byte;
    range.warmState = resume.state;
    foldedFrom_ = nullptr;
    // Replacing the object also abandons an unfinished reading of an earlier view.
    detail_ = std::make_unique<WaveformScanner>(sound_.path, sound_.info,
                                                static_cast<size_t>(columns), range);
    detailStart_ = viewStart_;
    detailSpan_ = span;
    detailColumns_ = columns;
    // The timer may have stopped when the earlier scans ended.
    slice_.start();
}

void SoundView::viewChanged() {
    wantDetail();
    update();
}

const WaveformScanner* SoundView::drawnScan() const {
    // A finished detail scan without slices is passed over for the coarse one. The result is null
    // when no sound is loaded.
    if (detailReady() && detail_->columnCount() > 0) return detail_.get();
    return scanner_.get();
}

QString SoundView::statusText() const {
    if (!sound_.loaded) return QStringLiteral("No sound yet. Choose Open... in the File menu.");
    if (!scanner_) return {};
    // Progress of the part in view is reported only once the whole scan is done; until then the
    // whole scan's percentage has precedence.
    if (scanner_->status() == SummaryStatus::Done && detail_ &&
        detail_->status() == SummaryStatus::Running)
        return QStringLiteral("Reading the part in view... %1 %").arg(detail_->percentDone());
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
    const int axis = std::max(kAxisHeight, fontMetrics().height() + 12);
    // From top to bottom: margin for the toolbar, info line, picture, axis, scroll bar, margin. At
    // height 600 with a top margin of 40 and a font height of 16, the picture starts at 66 and is
    // 600 - 66 - 30 - 12 - 14 = 478 high.
    QRect r(kMargin, top, width() - 2 * kMargin, height() - top - axis - kMargin - kScrollHeight);
    // A widget too small for a picture gives an empty rectangle. Its width less the border is
    // negative, which is why callers test for inner <= 0.
    return r.isValid() ? r : QRect();
}

size_t SoundView::laneCount() const {
    // At least 1, so the layout works before a scan exists and laneRect does not divide by 0.
    return scanner_ && scanner_->lanes() > 0 ? scanner_->lanes() : 1;
}

QRect SoundView::laneRect(size_t lane) const {
    const QRect wave = waveRect();
    const int lanes = static_cast<int>(laneCount());
    if (!wave.isValid() || lane >= laneCount()) return {};
    const int inside = wave.height() - 2;
    // Each edge is computed from the full height, so a lane ends exactly where the next begins. An
    // inside height of 101 with two lanes gives heights of 50 and 51, with no pixel lost.
    const int top = wave.top() + 1 + inside * static_cast<int>(lane) / lanes;
    const int bottom = wave.top() + 1 + inside * (static_cast<int>(lane) + 1) / lanes;
    return QRect(wave.left() + 1, top, wave.width() - 2, bottom - top);
}

void SoundView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    scroll_->setGeometry(kMargin, height() - kMargin - kScrollHeight + 4, width() - 2 * kMargin,
                         kScrollHeight);
    // A new width changes how many slices suit the view, so the detail scan is checked again.
    viewChanged();
}

uint64_t SoundView::totalFrames() const { return scanner_ ? scanner_->frames() : 0; }

uint64_t SoundView::viewFrames() const {
    const uint64_t total = totalFrames();
    return viewSpan_ == 0 || viewSpan_ >= total ? total : viewSpan_;
}

void SoundView::clampView() {
    const uint64_t total = totalFrames();
    // A span that reaches the whole sound is stored as 0, the one form for "not zoomed".
    if (viewSpan_ >= total) viewSpan_ = 0;
    const uint64_t span = viewFrames();
    viewStart_ = total > span ? std::min(viewStart_, total - span) : 0;
}

void SoundView::syncScrollBar() {
    const uint64_t total = totalFrames();
    const uint64_t span = viewFrames();
    const bool zoomed = total > 0 && span < total;
    // Without the block, setting range and value would call the bar's handler, which ends
    // following and rounds viewStart_ to the bar's unit.
    QSignalBlocker block(scroll_);
    scroll_->setVisible(zoomed);
    if (!zoomed) {
        scroll_->setRange(0, 0);
        return;
    }
    // Frames per scroll step, rounded up so that the number of steps stays within an int. Up to
    // 2^30 hidden frames the unit is 1; three times as many make it 3. Being zoomed means at least
    // one frame is hidden, so neither the unit nor the step count can be 0.
    scrollUnit_ = (total - span + kScrollSteps - 1) / kScrollSteps;
    const uint64_t steps = (total - span + scrollUnit_ - 1) / scrollUnit_;
    scroll_->setRange(0, static_cast<int>(steps));
    scroll_->setPageStep(static_cast<int>(std::clamp<uint64_t>(span / scrollUnit_, 1, steps)));
    scroll_->setSingleStep(std::max(1, scroll_->pageStep() / 10));
    scroll_->setValue(static_cast<int>(viewStart_ / scrollUnit_));
}

uint64_t SoundView::frameAt(int x) const {
    const QRect wave = waveRect();
    const int inner = wave.width() - 2;
    const uint64_t span = viewFrames();
    if (inner <= 0 || span == 0) return 0;
    // Positions outside the picture count as its nearest edge. The right edge would give the frame
    // just after the view, which the minimum below limits to the last frame of the sound.
    const int px = std::clamp(x - wave.left() - 1, 0, inner);
    return std::min(viewStart_ + static_cast<uint64_t>(Wide(span) * static_cast<uint64_t>(px) /
                                                       static_cast<uint64_t>(inner)),
                    totalFrames() - 1);
}

int SoundView::xOfFrame(uint64_t frame) const {
    const QRect wave = waveRect();
    const int inner = wave.width() - 2;
    const uint64_t span = viewFrames();
    // -1 stands for "not in view". The frame just after the view is still accepted and falls on
    // the right edge.
    if (inner <= 0 || span == 0 || frame < viewStart_ || frame > viewStart_ + span) return -1;
    // Rounded down, so several frames can share a pixel: with 1000 frames on 300 pixels, frames
    // 500 and 501 both land on pixel 150. Converting back gives 500 for either.
    return wave.left() + 1 +
           static_cast<int>(Wide(frame - viewStart_) * static_cast<uint64_t>(inner) / span);
}

void SoundView::setCursor(uint64_t frame) {
    const uint64_t total = totalFrames();
    cursor_ = total == 0 ? 0 : std::min(frame, total - 1);
    update();
}

void SoundView::togglePlayMark(uint64_t frame) {
    const uint64_t total = totalFrames();
    if (total == 0) return;
    frame = std::min(frame, total - 1);
    const QRect flag = playMarkFlag(frame);
    // Looks for a mark by its flag on screen, not by its exact frame, so a second request close to
    // a mark removes that mark instead of adding another on top of it.
    const std::optional<uint64_t> there =
        flag.isEmpty() ? std::nullopt : playMarkAt(QPoint(xOfFrame(frame), flag.center().y()));
    // marks_ is kept in ascending order without duplicates. The exact match decides when the frame
    // is out of view and so has no flag to find.
    const auto at = std::lower_bound(marks_.begin(), marks_.end(), frame);
    if (there)
        marks_.erase(std::find(marks_.begin(), marks_.end(), *there));
    else if (at != marks_.end() && *at == frame)
        marks_.erase(at);
    else
        marks_.insert(at, frame);
    update();
}

QRect SoundView::playMarkFlag(uint64_t frame) const {
    const int x = xOfFrame(frame);
    if (x < 0) return {};
    const QRect wave = waveRect();
    // The odd width centres the flag on its line: for x = 100 it spans 95 to 105.
    return QRect(x - kFlagWidth / 2, wave.top() + 1, kFlagWidth, kFlagHeight);
}

std::optional<uint64_t> SoundView::playMarkAt(QPoint point) const {
    std::optional<uint64_t> best;
    int distance = INT_MAX;
    for (uint64_t m : marks_) {
        const QRect flag = playMarkFlag(m);
        if (!flag.adjusted(-1, -1, 1, 1).contains(point)) continue;
        const int d = std::abs(point.x() - xOfFrame(m));
        // Flags can overlap, so the mark nearest to the point wins; on a tie the earlier one
        // stays.
        if (d < distance) {
            distance = d;
            best = m;
        }
    }
    return best;
}

void SoundView::setPlayFrame(std::optional<uint64_t> frame) {
    // A play that starts takes the view back from the user.
    if (frame && !playFrame_) following_ = true;
    // Assigned only after the test above, which tells the start of a play from its progress by the
    // old value.
    playFrame_ = frame;
    if (!frame) following_ = false;
    // Once the user has scrolled or zoomed, further positions move the line but leave the view
    // alone until the next play starts.
    if (following_) pageToPlay();
    update();
}

void SoundView::pageToPlay() {
    const uint64_t total = totalFrames();
    const uint64_t span = viewFrames();
    if (!playFrame_ || span >= total) return;
    const uint64_t at = std::min(*playFrame_, total - 1);
    // The view turns like a page: it stays still while the line is inside and jumps when the line
    // leaves it.
    if (at >= viewStart_ && at < viewStart_ + span) return;
    // A little of what was just played stays in sight at the left.
    const uint64_t lead = span / kPlayLead;
    // With a span of 1000 the lead is 50, so a play at frame 5000 puts the view's start at 4950.
    // Near the end, clampView moves the start back so that the view stays full.
    viewStart_ = at > lead ? at - lead : 0;
    clampView();
    syncScrollBar();
    viewChanged();
}

void SoundView::zoomAround(int x, double factor) {
    const uint64_t total = totalFrames();
    if (total == 0 || factor <= 0) return;
    following_ = false;
    const uint64_t fewest = kFewestFrames;
    const uint64_t anchor = frameAt(x);
    const uint64_t span = viewFrames();
    const auto wanted = static_cast<uint64_t>(std::llround(static_cast<double>(span) / factor));
    // The lower limit is cut to the length of the sound, as clamp needs its lower bound not to
    // exceed the upper one.
    const uint64_t next = std::clamp<uint64_t>(wanted, std::min(fewest, total), total);
    // The frame under the pointer stays under it.
    const QRect wave = waveRect();
    const int inner = std::max(1, wave.width() - 2);
    const double at = std::clamp(double(x - wave.left() - 1) / inner, 0.0, 1.0);
    // Example: at a quarter of a view of frames 0 to 1000 the anchor is 250. A factor of 2 makes
    // the span 500, of which 125 lie before the anchor, so the view starts at 125 and frame 250 is
    // again a quarter of the way in.
    const auto before = static_cast<uint64_t>(at * static_cast<double>(next));
    viewStart_ = anchor > before ? anchor - before : 0;
    viewSpan_ = next >= total ? 0 : next;
    clampView();
    syncScrollBar();
    viewChanged();
}

QList<SoundView::AxisLabel> SoundView::axisLabels() const {
    QList<AxisLabel> out;
    const QRect wave = waveRect();
    const int inner = wave.width() - 2;
    const uint32_t rate = sound_.info.format.nSamplesPerSec;
    const uint64_t total = totalFrames();
    const uint64_t span = viewFrames();
    if (rate == 0 || total == 0 || inner <= 0 || span == 0) return out;
    // The marks of the whole sound drawn as wide as the zoom makes it, seen through the view.
    const auto fullWidth = static_cast<uint64_t>(Wide(inner) * total / span);
    // If a quarter of the sound fills 800 pixels, the whole would be 3200 wide. A view starting
    // halfway has shift 1600 and asks for the marks from 1600 to 2400, so marks keep their times
    // while the view scrolls.
    const auto shift = static_cast<uint64_t>(Wide(inner) * viewStart_ / span);
    const QFontMetrics fm = fontMetrics();
    const int axisY = wave.bottom() + 1;
    const int right = wave.right();
    int lastEnd = INT_MIN;
    const auto durationUs = static_cast<uint64_t>(Wide(total) * 1000000 / rate);
    for (const TimeTick& t :
         timeTicksMicros(durationUs, fullWidth, 90, shift, shift + static_cast<uint64_t>(inner))) {
        const int x = wave.left() + 1 + static_cast<int>(t.x - static_cast<int64_t>(shift));
        if (x < wave.left() || x > right) continue;
        const QString text = QString::fromStdString(t.label);
        const int w = fm.horizontalAdvance(text) + 2;
        // A label that would run past the end is drawn ending at its mark instead.
        int left = x + 2;
        if (left + w > right) left = x - 2 - w;
        // A label too close to the one before is dropped together with its tick, since paintEvent
        // draws only what is returned here.
        if (left <= lastEnd + 4) continue;
        out.append({x, QRect(left, axisY + 4, w, fm.height() + 2), text});
        lastEnd = left + w;
    }
    return out;
}

void SoundView::mousePressEvent(QMouseEvent* event) {
    const QPoint at = event->position().toPoint();
    // Flags lie inside the picture, so they are tested before the cursor; a left click on one asks
    // for a play and leaves the cursor where it was.
    if (const std::optional<uint64_t> mark = playMarkAt(at)) {
        // A right click takes the mark away; a click plays from it.
        if (event->button() == Qt::RightButton) {
            togglePlayMark(*mark);
            return;
        }
        if (event->button() == Qt::LeftButton) {
            emit playMarkClicked(*mark);
            return;
        }
    }
    if (event->button() == Qt::LeftButton && totalFrames() > 0 &&
        waveRect().adjusted(0, 0, 0, kAxisHeight).contains(event->position().toPoint())) {
        setCursor(frameAt(event->position().toPoint().x()));
        // Sends the stored value, which setCursor has limited to the sound.
        emit cursorMoved(cursor_);
        return;
    }
    QWidget::mousePressEvent(event);
}

bool SoundView::event(QEvent* event) {
    if (event->type() == QEvent::ToolTip) {
        auto* help = static_cast<QHelpEvent*>(event);
        const std::optional<uint64_t> mark = playMarkAt(help->pos());
        const uint32_t rate = sound_.info.format.nSamplesPerSec;
        if (mark && rate > 0) {
            // The flag's rectangle is passed along so that Qt hides the tip when the pointer
            // leaves the flag. A mark at frame 12000 with 8000 frames per second reads 1.500 s.
            QToolTip::showText(help->globalPos(),
                               QStringLiteral("Play mark at %1 s: click to play from here, "
                                              "right-click to remove")
                                   .arg(static_cast<double>(*mark) / rate, 0, 'f', 3),
                               this, playMarkFlag(*mark));
        } else {
            QToolTip::hideText();
        }
        return true;
    }
    return QWidget::event(event);
}

void SoundView::wheelEvent(QWheelEvent* event) {
    // One notch of a usual wheel is 120; smaller movements give 0 steps and go to the base class.
    const int steps = event->angleDelta().y() / 120;
    if (steps == 0 || totalFrames() == 0) return QWidget::wheelEvent(event);
    // Two notches forward zoom in by 1.5625; one notch back is a factor of 0.8, which widens a
    // span of 1000 to 1250.
    zoomAround(event->position().toPoint().x(), std::pow(1.25, steps));
    event->accept();
}

void SoundView::drawSamples(QPainter& p, const WaveformScanner& scan) const {
    const int inner = waveRect().width() - 2;
    const int left = waveRect().left() + 1;
    const uint64_t span = viewFrames();
    const uint64_t first = scan.firstFrame();
    // Dots appear from 6 pixels per frame: at 600 pixels, 100 frames get them and 101 do not.
    const bool dots = static_cast<uint64_t>(inner) >= 6 * span;
    p.setRenderHint(QPainter::Antialiasing, true);
    for (size_t lane = 0; lane < laneCount(); ++lane) {
        const QRect area = laneRect(lane);
        const int laneMid = area.top() + area.height() / 2;
        const double half = (area.height() - 4) / 2.0;
        QPolygonF line;
        for (uint64_t i = 0; i < span; ++i) {
            const uint64_t f = viewStart_ + i;
            // Slices are addressed directly by frame number, which is right only when each slice
            // holds one frame; paintEvent checks this before calling.
            if (f < first || f - first >= scan.columnCount()) continue;
            const WaveColumn& c = scan.column(static_cast<size_t>(f - first), lane);
            if (c.empty()) continue;
            // In the middle of the pixels the frame has.
            const double x = left + (2.0 * static_cast<double>(i) + 1) * inner / (2.0 * span);
            // Samples are scaled from 16-bit range, and y grows downwards. In a lane 104 pixels
            // high, half is 50, so a value of 16384 is drawn 25 pixels above the middle.
            line << QPointF(x, laneMid - c.high * half / 32768.0);
        }
        p.setPen(QPen(kTrace, 1.5));
        p.drawPolyline(line);
        if (!dots) continue;
        p.setBrush(kTrace);
        for (const QPointF& at : line) p.drawEllipse(at, 2.5, 2.5);
        p.setBrush(Qt::NoBrush);
    }
    // Switched off again because the painter goes on to draw the axis and the marker lines.
    p.setRenderHint(QPainter::Antialiasing, false);
}

void SoundView::paintEvent(QPaintEvent*) {
    QPainter p(this);
    // The whole widget is filled here because automatic background filling is off. What follows is
    // painted in order, so the cursor, marks and play line lie over the waveform.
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
    p.setPen(kGrid);
    for (size_t lane = 0; lane < laneCount(); ++lane) {
        const QRect area = laneRect(lane);
        const int mid = area.top() + area.height() / 2;
        p.drawLine(wave.left() + 1, mid, wave.right() - 1, mid);
    }

    const int inner = wave.width() - 2;
    const uint64_t total = totalFrames();
    const uint64_t span = viewFrames();
    const size_t lanes = laneCount();
    for (size_t lane = 1; lane < lanes; ++lane) {
        // Lanes apart: a line between them.
        p.setPen(QColor(128, 128, 128));
        const int y = laneRect(lane).top();
        p.drawLine(wave.left() + 1, y, wave.right() - 1, y);
    }
    const WaveformScanner* scan = drawnScan();
    if (scan && scan->columnCount() > 0 && inner > 0 && total > 0) {
        const uint64_t pixelsPerFrame = span > 0 ? static_cast<uint64_t>(inner) / span : 0;
        // Whole pixels per frame: 800 pixels show 400 frames as points, but 401 frames are folded
        // into columns. The second condition requires a scan with one slice per frame.
        if (pixelsPerFrame >= 2 && scan->columnCount() == scan->frames()) {
            // Each sample its own point.
            drawSamples(p, *scan);
        } else {
            // Folding is repeated only when something it depends on has changed. Repaints for a
            // moving play line reuse the columns, while a running scan refreshes them as its count
            // of frames read grows.
            if (foldedFrom_ != scan || foldedWidth_ != inner || foldedAt_ != scan->framesDone() ||
                foldedStart_ != viewStart_ || foldedSpan_ != span) {
                folded_.assign(lanes, {});
                for (size_t lane = 0; lane < lanes; ++lane)
                    folded_[lane] = foldScan(*scan, lane, viewStart_, span, inner);
                foldedFrom_ = scan;
                foldedWidth_ = inner;
                foldedAt_ = scan->framesDone();
                foldedStart_ = viewStart_;
                foldedSpan_ = span;
            }
            p.setPen(kTrace);
            for (size_t lane = 0; lane < lanes; ++lane) {
                const QRect area = laneRect(lane);
                const int laneMid = area.top() + area.height() / 2;
                const double half = (area.height() - 4) / 2.0;
                for (int x = 0; x < inner; ++x) {
                    const WaveColumn& c = folded_[lane][static_cast<size_t>(x)];
                    if (c.empty()) continue;
                    const int y1 = laneMid - static_cast<int>(c.high * half / 32768.0);
                    const int y2 = laneMid - static_cast<int>(c.low * half / 32768.0);
                    // One vertical stroke from the highest to the lowest sample under the pixel.
                    p.drawLine(wave.left() + 1 + x, y1, wave.left() + 1 + x, y2);
                }
            }
        }
    }

    // The time axis under the picture.
    const int axisY = wave.bottom() + 1;
    p.setPen(Qt::black);
    for (const AxisLabel& label : axisLabels()) {
        p.drawLine(label.tickX, axisY, label.tickX, axisY + 5);
        p.drawText(label.rect, Qt::AlignLeft | Qt::AlignTop, label.text);
    }

    // Where a play starts, and where it is.
    const int cursorX = xOfFrame(cursor_);
    if (cursorX >= 0 && total > 0) {
        p.setPen(QPen(QColor(0, 0, 0), 1, Qt::DashLine));
        p.drawLine(cursorX, wave.top() + 1, cursorX, wave.bottom() - 1);
    }
    for (uint64_t m : marks_) {
        const QRect flag = playMarkFlag(m);
        if (flag.isEmpty()) continue;
        const int x = xOfFrame(m);
        p.setPen(QPen(kMark, 1));
        // The line starts at the flag's lower tip, so flag and line form one shape.
        p.drawLine(x, flag.bottom(), x, wave.bottom() - 1);
        const QPoint triangle[] = {flag.topLeft(), flag.topRight(), QPoint(x, flag.bottom())};
        p.setBrush(kMark);
        p.drawPolygon(triangle, 3);
        p.setBrush(Qt::NoBrush);
    }
    if (playFrame_) {
        const int playX = xOfFrame(*playFrame_);
        if (playX >= 0) {
            p.setPen(QPen(QColor(220, 0, 0), 2));
            p.drawLine(playX, wave.top() + 1, playX, wave.bottom() - 1);
        }
    }

    // Drawn last so that the progress or error text stays readable over a partly read waveform.
    const QString status = statusText();
    if (!status.isEmpty()) {
        p.setPen(QColor(96, 32, 32));
        p.drawText(wave.adjusted(8, 8, -8, -8), Qt::AlignTop | Qt::AlignRight, status);
    }
}

}  // namespace telvane
