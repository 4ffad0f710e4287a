// The sound view: the waveform and its line of facts, the states it tells of, and that the
// window stays usable while a huge file is read.

#include "shell/app/sound_view.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include "gui_support.h"
#include "sound/open_sound.h"
#include "tests/support/test_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

CurrentSound opened(const QString& path, PhoneChoice phone = {}) {
    OpenResult r = openSoundFile(QFile::encodeName(path).toStdString(), [&] { return phone; });
    return r.sound;
}

int tracePixels(const QImage& image, const QRect& area) {
    int n = 0;
    for (int y = area.top(); y <= area.bottom(); ++y)
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor c = image.pixelColor(x, y);
            if (c.blue() > 100 && c.red() < 60) ++n;
        }
    return n;
}

// A 16-bit stereo wave file: frame i holds left(i) and right(i).
template <typename Left, typename Right>
void writeStereo(const QString& path, uint32_t frames, Left left, Right right) {
    test::WaveSpec w;
    w.channels = 2;
    for (uint32_t i = 0; i < frames; ++i) {
        test::put16(w.data, static_cast<uint16_t>(left(i)));
        test::put16(w.data, static_cast<uint16_t>(right(i)));
    }
    test::writeFile(QFile::encodeName(path).toStdString(), test::makeWave(w));
}

void wheel(SoundView& view, int x, int notches) {
    QWheelEvent e(QPointF(x, view.waveRect().center().y()), view.mapToGlobal(QPointF(x, 100)),
                  QPoint(), QPoint(0, notches * 120), Qt::NoButton, Qt::NoModifier,
                  Qt::NoScrollPhase, false);
    QApplication::sendEvent(&view, &e);
}

// The middle of the pixels a frame has in the view.
int middleOf(const SoundView& view, uint64_t frame) {
    return (view.xOfFrame(frame) + view.xOfFrame(frame + 1)) / 2;
}

}  // namespace

class SoundViewTest : public QObject {
    Q_OBJECT

  private slots:
    // Click, wheel and scroll bar: the view as a place to work in.
    void clickSetsTheCursorAndTheWheelZoomsAroundThePointer() {
        Home home;
        const QString path = home.file("long.wav");
        writeBytes(path, waveBytes(8000 * 37, 8000));  // 37 seconds
        SoundView view;
        view.resize(900, 300);
        view.show();
        QSignalSpy done(&view, &SoundView::scanFinished);
        view.setSound(opened(path));
        QVERIFY(done.wait(10000));
        const QRect wave = view.waveRect();
        QCOMPARE(view.viewFrames(), uint64_t(8000 * 37));
        QVERIFY(!view.scrollBar()->isVisible());

        // A click puts the cursor under the pointer.
        const int x = wave.left() + 1 + (wave.width() - 2) / 4;
        QSignalSpy moved(&view, &SoundView::cursorMoved);
        QTest::mouseClick(&view, Qt::LeftButton, {}, QPoint(x, wave.center().y()));
        QCOMPARE(moved.count(), 1);
        QCOMPARE(view.cursor(), view.frameAt(x));
        QVERIFY(qAbs(int64_t(view.cursor()) - 8000 * 37 / 4) < 8000 * 37 / 800);
        QVERIFY(qAbs(view.xOfFrame(view.cursor()) - x) <= 1);

        // The wheel zooms in around the pointer: the frame under it stays there.
        const uint64_t under = view.frameAt(x);
        QWheelEvent in(QPointF(x, wave.center().y()), view.mapToGlobal(QPointF(x, 100)), QPoint(),
                       QPoint(0, 3 * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
        QApplication::sendEvent(&view, &in);
        QVERIFY(view.viewFrames() < uint64_t(8000 * 37) / 1.9);
        QVERIFY(qAbs(int64_t(view.frameAt(x)) - int64_t(under)) <=
                int64_t(view.viewFrames() / uint64_t(wave.width())) + 1);
        QVERIFY(view.scrollBar()->isVisible());

        // The scroll bar pans; the labels of the axis stay inside the view, the last one too.
        const uint64_t start = view.viewStart();
        view.scrollBar()->setValue(view.scrollBar()->maximum());
        QVERIFY(view.viewStart() > start);
        QCOMPARE(view.viewStart() + view.viewFrames(), uint64_t(8000 * 37));
        for (int width : {900, 377, 613}) {
            view.resize(width, 300);
            const QList<SoundView::AxisLabel> labels = view.axisLabels();
            QVERIFY(!labels.isEmpty());
            for (const auto& l : labels)
                QVERIFY2(l.rect.right() < view.width() - 4, qPrintable(l.text));
        }

        // Zooming out all the way shows the whole sound again.
        QWheelEvent out(QPointF(x, wave.center().y()), view.mapToGlobal(QPointF(x, 100)), QPoint(),
                        QPoint(0, -40 * 120), Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase,
                        false);
        QApplication::sendEvent(&view, &out);
        QCOMPARE(view.viewFrames(), uint64_t(8000 * 37));
        QCOMPARE(view.viewStart(), uint64_t(0));
        QVERIFY(!view.scrollBar()->isVisible());

        // A play line is drawn where the play is.
        view.resize(900, 300);
        view.setPlayFrame(8000 * 18);
        const QImage image = view.grab().toImage();
        const int playX = view.xOfFrame(8000 * 18);
        QCOMPARE(image.pixelColor(playX, view.waveRect().top() + 10), QColor(220, 0, 0));
    }

    // Zoomed in, the view pages along with a play, a page at a time, until the user scrolls or
    // zooms; the next play takes the view back.
    void followsThePlayAPageAtATime() {
        Home home;
        const QString path = home.file("minute.wav");
        writeBytes(path, waveBytes(8000 * 60, 8000));
        SoundView view;
        view.resize(900, 300);
        view.show();
        QSignalSpy done(&view, &SoundView::scanFinished);
        view.setSound(opened(path));
        QVERIFY(done.wait(10000));
        const int inner = view.waveRect().width() - 2;
        view.zoomAround(view.waveRect().left() + 1, 60.0);  // about a second in view
        const uint64_t span = view.viewFrames();
        QVERIFY(span > 7000 && span < 9000);
        QVERIFY(view.detailWanted());
        QCOMPARE(view.viewStart(), uint64_t(0));

        // A play of four views' length, a step of the play line every 40 ms.
        QList<uint64_t> starts{view.viewStart()};
        for (uint64_t at = 100; at < 4 * span; at += 320) {
            view.setPlayFrame(at);
            QVERIFY2(view.xOfFrame(at) >= 0, qPrintable(QString::number(at)));
            if (view.viewStart() != starts.last()) {
                starts.append(view.viewStart());
                // Paged: the line near the left edge again.
                QVERIFY(view.xOfFrame(at) - view.waveRect().left() < inner / 10);
                QCOMPARE(view.scrollBar()->value(), int(view.viewStart()));
            }
        }
        // A new part to read once a page, not once a step.
        QVERIFY2(starts.size() >= 4 && starts.size() <= 5,
                 qPrintable(QString::number(starts.size())));
        QVERIFY(view.followingPlay());
        QCOMPARE(view.viewFrames(), span);

        // The user scrolls back: the play goes on out of sight, the view stays.
        view.scrollBar()->setValue(0);
        QVERIFY(!view.followingPlay());
        view.setPlayFrame(5 * span);
        QCOMPARE(view.viewStart(), uint64_t(0));
        QCOMPARE(view.xOfFrame(5 * span), -1);

        // The next play follows again; so does one that starts out of sight.
        view.setPlayFrame(std::nullopt);
        view.setPlayFrame(10 * span);
        QVERIFY(view.followingPlay());
        QVERIFY(view.xOfFrame(10 * span) >= 0);
        // A zoom during the play hands the view to the user too.
        wheel(view, view.waveRect().center().x(), 1);
        QVERIFY(!view.followingPlay());
        const uint64_t zoomed = view.viewStart();
        view.setPlayFrame(20 * span);
        QCOMPARE(view.viewStart(), zoomed);

        // Not zoomed, nothing moves.
        view.setPlayFrame(std::nullopt);
        wheel(view, view.waveRect().center().x(), -200);
        view.setPlayFrame(30 * span);
        QCOMPARE(view.viewStart(), uint64_t(0));
        QCOMPARE(view.viewFrames(), uint64_t(8000 * 60));
    }

    void drawsTheSound() {
        Home home;
        const QString path = home.file("hello.wav");
        writeBytes(path, waveBytes(8000, 8000));
        SoundView view;
        view.resize(800, 300);
        view.show();
        QVERIFY(view.statusText().startsWith(QStringLiteral("No sound yet")));
        QSignalSpy done(&view, &SoundView::scanFinished);
        view.setSound(opened(path));
        QVERIFY(view.scanning());
        QVERIFY(done.wait(5000));
        QCOMPARE(view.infoText(),
                 path + QStringLiteral("    16 bits WAV MS-PCM    8.000 kHz    Mono    1 Sec 000"));
        QVERIFY(view.statusText().isEmpty());
        QCOMPARE(view.scanner()->status(), SummaryStatus::Done);
        const QImage image = view.grab().toImage();
        QVERIFY(tracePixels(image, view.waveRect()) > 500);

        // A new size is drawn from what was read: the file is not read again.
        const WaveformScanner* scanner = view.scanner();
        view.resize(400, 200);
        QVERIFY(!view.scanning());
        QCOMPARE(view.scanner(), scanner);
        QVERIFY(tracePixels(view.grab().toImage(), view.waveRect()) > 200);

        // A file cut short says so, and draws what it holds.
        const QString cut = home.file("cut.wav");
        QByteArray bytes = waveBytes(8000, 8000);
        bytes.chop(8000);
        writeBytes(cut, bytes);
        view.setSound(opened(cut));
        QVERIFY(done.wait(5000));
        QVERIFY(view.infoText().endsWith(
            QStringLiteral("0 Sec 500    Cut short: the file holds 8000 of the 16000 data bytes "
                           "its header states.")));
        QVERIFY(view.statusText().isEmpty());

        // No sound: nothing but the hint.
        view.setSound(CurrentSound{});
        QVERIFY(view.infoText().isEmpty());
        QCOMPARE(tracePixels(view.grab().toImage(), view.rect()), 0);
    }

    // A stereo sound draws its channels one above the other, each from its own samples.
    void stereoDrawsTwoLanes() {
        Home home;
        const QString path = home.file("stereo.wav");
        // Left quiet, right loud: a lane that took both would draw them alike.
        writeStereo(
            path, 8000, [](uint32_t i) { return i % 2 ? 300 : -300; },
            [](uint32_t i) { return i % 2 ? 30000 : -30000; });
        SoundView view;
        view.resize(800, 400);
        view.show();
        QSignalSpy done(&view, &SoundView::scanFinished);
        view.setSound(opened(path));
        QVERIFY(done.wait(5000));
        QCOMPARE(view.laneCount(), size_t{2});
        const QRect left = view.laneRect(0);
        const QRect right = view.laneRect(1);
        QVERIFY(left.bottom() < right.top());
        QVERIFY(left.height() >= view.waveRect().height() / 2 - 2);
        const QImage image = view.grab().toImage();
        const int leftTrace = tracePixels(image, left);
        const int rightTrace = tracePixels(image, right);
        // The loud lane fills most of its height, the quiet one a thin band round its middle.
        QVERIFY2(rightTrace > left.width() * right.height() * 3 / 4,
                 qPrintable(QString::number(rightTrace)));
        QVERIFY2(leftTrace < left.width() * 6, qPrintable(QString::number(leftTrace)));
        QVERIFY(leftTrace >= left.width() - 4);
        // The quiet lane's band sits at its own middle, not at the middle of the picture.
        const int x = left.center().x();
        const int leftMid = left.top() + left.height() / 2;
        QVERIFY(tracePixels(image, QRect(x, leftMid - 2, 1, 5)) > 0);
        QCOMPARE(tracePixels(image, QRect(x, left.top() + 2, 1, left.height() / 4)), 0);

        // A mono sound keeps the whole picture in one lane.
        const QString mono = home.file("mono.wav");
        writeBytes(mono, waveBytes(8000, 8000));
        view.setSound(opened(mono));
        QVERIFY(done.wait(5000));
        QCOMPARE(view.laneCount(), size_t{1});
        QCOMPARE(view.laneRect(0), view.waveRect().adjusted(1, 1, -1, -1));
    }

    // Zoomed past the slices of the whole, the part in view is read again from the file, down to
    // single samples, each channel in its lane; the scroll bar then pans by samples.
    void zoomsInToSingleSamples() {
        Home home;
        const QString path = home.file("spike.wav");
        const uint32_t frames = 8000 * 60;  // 8192 slices of 58 or 59 frames
        const uint32_t spike = 8000 * 37 + 5;
        writeStereo(
            path, frames, [&](uint32_t i) { return i == spike ? 30000
                                                   : i % 2    ? 100
                                                              : -100; },
            [&](uint32_t i) { return i == spike + 1 ? -30000 : 0; });
        SoundView view;
        view.resize(900, 300);
        view.show();
        QSignalSpy done(&view, &SoundView::scanFinished);
        view.setSound(opened(path));
        QVERIFY(done.wait(10000));
        QVERIFY(!view.detailWanted());

        // The wheel zooms in around the spike until it can go no closer.
        for (int i = 0; i < 200 && view.viewFrames() > SoundView::kFewestFrames; ++i)
            wheel(view, middleOf(view, spike), 1);
        QCOMPARE(view.viewFrames(), SoundView::kFewestFrames);
        QVERIFY(view.viewStart() <= spike && spike + 3 < view.viewStart() + view.viewFrames());
        QVERIFY(view.detailWanted());
        QTRY_VERIFY(view.detailReady());
        QVERIFY(view.statusText().isEmpty());

        // Each sample has its own place: the spike reaches the top of the left lane where it is,
        // and nowhere else; the slice of the whole that holds it would fill the whole view.
        const QImage image = view.grab().toImage();
        const QRect left = view.laneRect(0);
        const QRect right = view.laneRect(1);
        const QRect top(0, left.top() + 2, 3, left.height() / 5);
        QVERIFY(tracePixels(image, top.translated(middleOf(view, spike) - 1, 0)) > 0);
        QCOMPARE(tracePixels(image, top.translated(middleOf(view, spike + 4) - 1, 0)), 0);
        // The right channel's own spike, downwards, one sample later.
        const QRect bottom(0, right.bottom() - right.height() / 5, 3, right.height() / 5 - 2);
        QVERIFY(tracePixels(image, bottom.translated(middleOf(view, spike + 1) - 1, 0)) > 0);
        QCOMPARE(tracePixels(image, bottom.translated(middleOf(view, spike) - 1, 0)), 0);

        // One step of the scroll bar moves the view by a sample or two, read again at once.
        QSignalSpy detail(&view, &SoundView::detailFinished);
        const uint64_t start = view.viewStart();
        view.scrollBar()->triggerAction(QAbstractSlider::SliderSingleStepAdd);
        QVERIFY(view.viewStart() > start && view.viewStart() <= start + 2);
        QVERIFY(!view.detailReady());
        QVERIFY(detail.wait(5000));
        QVERIFY(view.detailReady());
        // The axis labels the few milliseconds in view.
        const QList<SoundView::AxisLabel> labels = view.axisLabels();
        QVERIFY(!labels.isEmpty());
        QVERIFY2(labels.first().text.startsWith(QStringLiteral("0:37.00")),
                 qPrintable(labels.first().text));

        // Zoomed out again, the slices of the whole are enough.
        wheel(view, middleOf(view, spike), -200);
        QCOMPARE(view.viewFrames(), uint64_t(frames));
        QVERIFY(!view.detailWanted());
    }

    // An hour of CD-rate stereo, zoomed in to its samples while the whole is still being read:
    // the part in view comes first, and events keep coming throughout.
    void anHourStaysResponsiveZoomedIn() {
        Home home;
        const QString path = home.file("hour.wav");
        test::WaveSpec w;
        w.channels = 2;
        w.rate = 44100;
        const uint32_t bytes = 44100u * 3600 * 4;
        test::writeSparseWave(QFile::encodeName(path).toStdString(), w, bytes);
        SoundView view;
        view.resize(900, 300);
        view.show();
        view.setSound(opened(path));
        QTRY_VERIFY(view.scanner()->frames() > 0);
        QCOMPARE(view.scanner()->frames(), uint64_t(bytes / 4));
        const int x = view.waveRect().center().x();
        view.zoomAround(x, 1e12);
        QCOMPARE(view.viewFrames(), SoundView::kFewestFrames);
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(1);
        QTRY_VERIFY(view.detailReady());
        QTRY_VERIFY(ticks >= 20);
        // Panned by a page near the end of the hour: still to the sample.
        view.scrollBar()->setValue(view.scrollBar()->maximum() - 1000);
        QVERIFY(view.viewStart() + view.viewFrames() < uint64_t(bytes / 4));
        QVERIFY(view.viewStart() + view.viewFrames() + 1100 > uint64_t(bytes / 4));
        QTRY_VERIFY(view.detailReady());
        view.grab();
    }

    // At the closest zoom of a CD-rate sound (16 samples, a third of a millisecond) the axis still
    // labels the view, at its start, middle and end, however wide; no label is cut at the end.
    void theAxisLabelsTheClosestZoom() {
        Home home;
        struct Row {
            uint32_t seconds;
            int width;
        };
        const Row rows[] = {{50, 900}, {50, 377}, {3600, 900}, {3600, 377}, {3600, 613}};
        for (const Row& r : rows) {
            const QString path = home.file(QStringLiteral("cd%1.wav").arg(r.seconds));
            test::WaveSpec w;
            w.channels = 2;
            w.rate = 44100;
            test::writeSparseWave(QFile::encodeName(path).toStdString(), w, 44100u * r.seconds * 4);
            SoundView view;
            view.resize(r.width, 300);
            view.show();
            view.setSound(opened(path));
            QTRY_VERIFY(view.scanner()->frames() > 0);
            view.zoomAround(view.waveRect().center().x(), 1e12);
            QCOMPARE(view.viewFrames(), SoundView::kFewestFrames);
            for (int value :
                 {0, view.scrollBar()->maximum() / 2 + 7, view.scrollBar()->maximum()}) {
                view.scrollBar()->setValue(value);
                const QList<SoundView::AxisLabel> labels = view.axisLabels();
                const QString where = QStringLiteral("%1 s, %2 px, at %3")
                                          .arg(r.seconds)
                                          .arg(r.width)
                                          .arg(view.viewStart());
                QVERIFY2(!labels.isEmpty(), qPrintable(where));
                int lastEnd = INT_MIN;
                for (const auto& l : labels) {
                    QVERIFY2(l.rect.left() >= view.waveRect().left(), qPrintable(where + l.text));
                    QVERIFY2(l.rect.right() <= view.waveRect().right(), qPrintable(where + l.text));
                    QVERIFY2(l.rect.width() >= view.fontMetrics().horizontalAdvance(l.text),
                             qPrintable(where + l.text));
                    QVERIFY2(l.rect.left() > lastEnd, qPrintable(where + l.text));
                    lastEnd = l.rect.right();
                }
            }
            view.grab();
        }
    }

    void tellsWhatItCannotDraw() {
        Home home;
        const QString adpcm = home.file("adpcm.wav");
        writeBytes(adpcm, waveBytes(100, 8000, 0x11));
        const QString gone = home.file("gone.vox");
        writeBytes(gone, QByteArray(100, 1));
        const CurrentSound goneSound = opened(gone, {PhoneFormat::ALaw, 8000});
        QFile::remove(gone);
        const QString empty = home.file("empty.vox");
        writeBytes(empty, QByteArray(1, 1));  // half of a 16-bit sample
        struct Row {
            CurrentSound sound;
            QString status;
        };
        const Row rows[] = {
            {opened(adpcm), "No picture for this format."},
            {goneSound, "The sound cannot be read."},
            {opened(empty, {PhoneFormat::Linear16, 8000}), "The sound holds no samples."},
        };
        for (const Row& r : rows) {
            SoundView view;
            view.resize(600, 200);
            view.setSound(r.sound);
            QTRY_VERIFY(!view.scanning());
            QCOMPARE(view.statusText(), r.status);
            view.grab();
        }
    }

    // A file far larger than memory would hold is read between events, a slice at a time.
    void hugeFileStaysResponsive() {
        Home home;
        const QString path = home.file("huge.vox");
        {
            QFile f(path);
            QVERIFY(f.open(QIODevice::WriteOnly));
            QVERIFY(f.resize(qint64(3) << 30));  // 3 GB, sparse
        }
        SoundView view;
        view.resize(800, 300);
        view.show();
        view.setSound(opened(path, {PhoneFormat::OkiAdpcm, 8000}));
        QVERIFY(view.scanning());
        // Timers and input keep coming while it reads.
        int ticks = 0;
        QTimer tick;
        QObject::connect(&tick, &QTimer::timeout, [&] { ++ticks; });
        tick.start(1);
        QTRY_VERIFY(ticks >= 20);
        QVERIFY(view.scanning());
        QVERIFY(view.scanner()->percentDone() < 100);
        view.grab();
        QVERIFY(view.statusText().startsWith(QStringLiteral("Reading the sound...")));
        // Another sound replaces it at once.
        const QString small = home.file("small.wav");
        writeBytes(small, waveBytes(100));
        QSignalSpy done(&view, &SoundView::scanFinished);
        view.setSound(opened(small));
        QVERIFY(done.wait(5000));
        QCOMPARE(view.scanner()->frames(), uint64_t{100});
    }
};

QTEST_MAIN(SoundViewTest)
#include "sound_view_test.moc"
