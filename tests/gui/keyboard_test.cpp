// The keyboard and the hints: the program's keys (Ctrl+O, Ctrl+Q, F1), tooltips on the toolbar
// and on the picture buttons, Tab into a group of radio buttons, the help window's Escape,
// caption and place, and Convert saying what it lacks.

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QHelpEvent>
#include <QListWidget>
#include <QRadioButton>
#include <QScreen>
#include <QSignalSpy>
#include <QTest>
#include <QToolTip>

#include "commands/commands.h"
#include "devices/device_setup.h"
#include "devices/dialogs/playback_box.h"
#include "devices/dialogs/record_box.h"
#include "devices/playback.h"
#include "gui_support.h"
#include "pipeline/dialogs/convert_box.h"
#include "shell/app/main_window.h"
#include "shell/app/sound_view.h"
#include "shell/app/view_player.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/settings_boxes.h"
#include "shell/dialogs/window_support.h"
#include "tests/support/test_wave_in.h"
#include "tests/support/test_wave_out.h"

using namespace telvane;
using namespace telvane::gui;

// A main window that plays to an in-process device, a 16-bit 8000 Hz wave of that many samples
// (a rising ramp) open in it.
struct PlayingWindow {
    Home home;
    devices::TestWaveOut device;
    std::unique_ptr<MainWindow> window;
    QString path;

    PlayingWindow(uint32_t samples, const QString& name) {
        devices::setPlaybackDeviceFactory(
            [this](int) { return std::make_unique<LentWaveOut>(device); });
        devices::setSyncDriver(false);
        window = std::make_unique<MainWindow>(home.paths());
        window->settings().playbackDevice = {1, 0, true};
        path = home.file(name);
        writeBytes(path, waveBytes(samples, 8000));
        window->makeCurrent(openSound(path));
        window->show();
    }
    ~PlayingWindow() { devices::setPlaybackDeviceFactory(nullptr); }
};

class KeyboardTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }
    void cleanup() { help::close(); }

    void menuKeys() {
        Home home;
        MainWindow window(home.paths());
        const struct {
            int id;
            QKeySequence keys;
        } rows[] = {{cmd::kOpen, QKeySequence(Qt::CTRL | Qt::Key_O)},
                    {cmd::kExit, QKeySequence(Qt::CTRL | Qt::Key_Q)},
                    {cmd::kHelpContents, QKeySequence(Qt::Key_F1)}};
        for (const auto& r : rows) QCOMPARE(window.action(r.id)->shortcut(), r.keys);

        // Ctrl+Q closes the window; F1 opens the contents.
        window.show();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTest::keyClick(&window, Qt::Key_F1);
        QTRY_VERIFY(help::window() != nullptr && help::window()->isVisible());
        QCOMPARE(help::window()->currentPage(), QStringLiteral("index.html"));
        help::close();
        window.activateWindow();
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QSignalSpy closed(&window, &MainWindow::closed);
        QTest::keyClick(&window, Qt::Key_Q, Qt::ControlModifier);
        QTRY_COMPARE(closed.count(), 1);
    }

    // Space plays from the cursor with a moving play line; Space again stops.
    void spacePlaysFromTheCursor() {
        PlayingWindow playing(16000, QStringLiteral("hello.wav"));
        MainWindow& window = *playing.window;
        devices::TestWaveOut& device = playing.device;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        QTRY_VERIFY(!window.soundView()->scanning());
        window.soundView()->setCursor(8000);

        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(window.player()->playing());
        QCOMPARE(window.soundView()->playFrame(), std::optional<uint64_t>(8000));
        // What goes to the device begins at the cursor: sample 8000 of the ramp.
        device.playBytes(4000);
        QTRY_VERIFY(window.soundView()->playFrame().value_or(0) >= 9000);
        const std::vector<uint8_t>& played = device.played();
        QVERIFY(played.size() >= 2);
        const QByteArray file = waveBytes(16000, 8000);
        QCOMPARE(played[0], uint8_t(file[44 + 16000]));
        QCOMPARE(played[1], uint8_t(file[44 + 16001]));

        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(!window.player()->playing());
        QVERIFY(!window.soundView()->playFrame().has_value());
    }

    // Zoomed in, the view pages along with a Space play.
    void aZoomedViewFollowsThePlay() {
        PlayingWindow playing(8000 * 60, QStringLiteral("long.wav"));
        MainWindow& window = *playing.window;
        devices::TestWaveOut& device = playing.device;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SoundView* view = window.soundView();
        QTRY_VERIFY(!view->scanning());
        view->zoomAround(view->waveRect().left() + 1, 240.0);  // a quarter of a second in view
        const uint64_t span = view->viewFrames();
        QVERIFY(span < 2500);  // three views within the first one-second buffer
        QCOMPARE(view->viewStart(), uint64_t(0));

        QTest::keyClick(&window, Qt::Key_Space);
        QVERIFY(window.player()->playing());
        // Three views' length and more played, the line in sight at every step.
        for (int i = 0; i < 100 && view->playFrame().value_or(0) < 3 * span; ++i) {
            device.playBytes(800);
            QTest::qWait(ViewPlayer::kLineMs + 10);
            QVERIFY(view->playFrame().has_value());
            QVERIFY(view->xOfFrame(*view->playFrame()) >= 0);
        }
        QVERIFY(view->playFrame().value_or(0) >= 3 * span);
        QVERIFY(view->viewStart() > 2 * span);
        window.player()->stop();
    }

    // M marks the cursor's place; a click on the mark's flag plays from it, a right click takes
    // it away. A new sound has no marks.
    void aPlayMarkPlaysFromItsPlace() {
        PlayingWindow playing(16000, QStringLiteral("hello.wav"));
        MainWindow& window = *playing.window;
        devices::TestWaveOut& device = playing.device;
        const QString& path = playing.path;
        QVERIFY(QTest::qWaitForWindowActive(&window));
        SoundView* view = window.soundView();
        QTRY_VERIFY(!view->scanning());
        view->setCursor(12000);
        QTest::keyClick(&window, Qt::Key_M);
        QCOMPARE(view->playMarks(), std::vector<uint64_t>{12000});
        const QRect flag = view->playMarkFlag(12000);
        QVERIFY(!flag.isEmpty());
        QCOMPARE(view->playMarkAt(flag.center()), std::optional<uint64_t>(12000));
        // The flag is drawn.
        QCOMPARE(view->grab().toImage().pixelColor(flag.center()), QColor(0, 140, 60));

        // The cursor goes elsewhere; the mark stays where it was.
        const QPoint early(view->xOfFrame(2000), view->waveRect().center().y());
        QTest::mouseClick(view, Qt::LeftButton, {}, early);
        QVERIFY(view->cursor() < 2100);
        QVERIFY(!window.player()->playing());

        QTest::mouseClick(view, Qt::LeftButton, {}, flag.center());
        QVERIFY(window.player()->playing());
        QCOMPARE(view->cursor(), uint64_t{12000});
        QCOMPARE(view->playFrame(), std::optional<uint64_t>(12000));
        // What goes to the device begins at the mark: sample 12000 of the ramp.
        device.playBytes(2000);
        const std::vector<uint8_t>& played = device.played();
        QVERIFY(played.size() >= 2);
        const QByteArray file = waveBytes(16000, 8000);
        QCOMPARE(played[0], uint8_t(file[44 + 24000]));
        QCOMPARE(played[1], uint8_t(file[44 + 24001]));

        // A right click on the flag takes the mark away.
        QTest::mouseClick(view, Qt::RightButton, {}, flag.center());
        QVERIFY(view->playMarks().empty());
        window.player()->stop();
        // M twice at the same place marks and unmarks.
        view->setCursor(4000);
        QTest::keyClick(&window, Qt::Key_M);
        QTest::keyClick(&window, Qt::Key_M);
        QVERIFY(view->playMarks().empty());
        QTest::keyClick(&window, Qt::Key_M);
        QCOMPARE(view->playMarks(), std::vector<uint64_t>{4000});
        window.makeCurrent(openSound(path));
        QVERIFY(view->playMarks().empty());
    }

    void f1OpensTheActiveDialogsPage() {
        Home home;
        Settings s = loadSettings(home.paths());
        DefDirBox box(nullptr, s);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QTest::keyClick(&box, Qt::Key_F1);
        QTRY_VERIFY(help::window() != nullptr && help::window()->isVisible());
        QCOMPARE(help::window()->currentPage(), HelpWindow::pageOfContext(1085));
    }

    void toolbarButtonsNameTheirCommands() {
        Home home;
        MainWindow window(home.paths());
        window.start();
        QWidget* bar = window.toolbar();
        if (bar == nullptr) QSKIP("built without the toolbar library");
        // The first button starts 8 pixels in; buttons are 23 apart, separators 7 wide.
        const struct {
            int x;
            const char* tip;
        } rows[] = {{12, "Open"},
                    {8 + 23 + 7 + 4, "Playback"},
                    {8 + 46 + 7 + 4, "Record"},
                    {3, ""},
                    {8 + 23 + 2, ""}};
        for (const auto& r : rows) {
            QHelpEvent e(QEvent::ToolTip, QPoint(r.x, 12), bar->mapToGlobal(QPoint(r.x, 12)));
            QApplication::sendEvent(bar, &e);
            if (*r.tip == 0) {
                QTRY_VERIFY(!QToolTip::isVisible());
                continue;
            }
            QVERIFY(QToolTip::isVisible());
            QCOMPARE(QToolTip::text(), QString::fromLatin1(r.tip));
        }
        QToolTip::hideText();
        window.signonTimer()->start(1);
    }

    void pictureButtonsHaveTooltips() {
        Home home;
        Settings s = loadSettings(home.paths());
        s.recordDevice = {1, 0, true};
        FakeShell shell(s);
        devices::TestWaveIn device;
        RecordBox box(shell, [&](int) { return std::make_unique<LentWaveIn>(device); });
        for (int id : {1010, 1006, 1005}) {
            auto* b = qobject_cast<QAbstractButton*>(box.control(id));
            QVERIFY(b != nullptr);
            QCOMPARE(b->toolTip(), b->text());
            QVERIFY(!b->toolTip().isEmpty());
        }
    }

    void tabLandsOnTheChosenRadioButton() {
        Home home;
        Settings s = loadSettings(home.paths());
        s.convertFormat = 1052;  // A-law
        ConvertOptBox box(nullptr, s);
        box.show();
        QVERIFY(QTest::qWaitForWindowActive(&box));
        QAbstractButton* chosen = box.button(1052);
        QVERIFY(chosen->isChecked());
        // Walk the tab chain once round: the only radio button of the group it stops on is the
        // chosen one.
        QList<QWidget*> stops;
        QWidget* start = box.button(1);
        start->setFocus();
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
            QWidget* now = QApplication::focusWidget();
            if (now == start) break;
            stops << now;
        }
        QList<QWidget*> formats;
        for (QWidget* w : stops) {
            const int id = ui::controlId(w);
            if (qobject_cast<QRadioButton*>(w) != nullptr && id >= 1049 && id <= 1054) formats << w;
        }
        QCOMPARE(formats, QList<QWidget*>{chosen});
        // Backwards too.
        QList<QWidget*> back;
        for (int i = 0; i < 40; ++i) {
            QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
            QWidget* now = QApplication::focusWidget();
            if (now == start) break;
            const int id = ui::controlId(now);
            if (qobject_cast<QRadioButton*>(now) != nullptr && id >= 1049 && id <= 1054)
                back << now;
        }
        QCOMPARE(back, QList<QWidget*>{chosen});
    }

    void helpWindowEscapeCaptionAndPlace() {
        help::showContents();
        HelpWindow* w = help::window();
        QVERIFY(QTest::qWaitForWindowExposed(w));
        QCOMPARE(w->windowTitle(), QStringLiteral("Telvane Help"));
        help::showContext(1085);
        QCOMPARE(w->windowTitle(),
                 QStringLiteral("Telvane Help - ") + w->contentsList()->currentItem()->text());
        const QRect s = w->screen()->availableGeometry();
        const QPoint middle = w->frameGeometry().center();
        QVERIFY(qAbs(middle.x() - s.center().x()) <= 2);
        QVERIFY(qAbs(middle.y() - s.center().y()) <= 2);
        QTest::keyClick(w, Qt::Key_Escape);
        QVERIFY(!w->isVisible());
    }

    void convertSaysWhatIsMissing() {
        Home home;
        Settings s = loadSettings(home.paths());
        s.convertRate = 16000;  // no button: no rate chosen
        FakeShell shell(s);
        writeBytes(home.file(QStringLiteral("a.wav")), waveBytes(8000, 8000));
        shell.sound = openSound(home.file(QStringLiteral("a.wav")));
        ConvertBox box(shell);
        box.show();
        MessageRecorder messages;
        box.button(1)->click();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Convert"));
        QCOMPARE(messages.shown[0].text, QStringLiteral("Choose an output sample rate."));
        QVERIFY(box.isVisible());
    }
};

QTEST_MAIN(KeyboardTest)
#include "keyboard_test.moc"
