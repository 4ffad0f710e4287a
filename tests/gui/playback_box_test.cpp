// The Playback dialog on the in-process device: what it shows, Play/Pause/Stop/Exit, the checks
// before it opens and the playback error.

#include "devices/dialogs/playback_box.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "devices/device_setup.h"
#include "devices/dialogs/wave_devices_box.h"
#include "devices/wave_devices.h"
#include "gui_support.h"
#include "sound/codecs.h"
#include "tests/support/test_wave_out.h"

namespace telvane {

namespace {

using devices::TestWaveOut;

// Works out the bytes the device should receive, as 8-bit unsigned samples. The high half of a
// byte comes first, and one decoder state runs through the whole input because each step depends
// on the one before. The shift and offset map -2048..2047 to 0..255: 0 becomes 128, which is
// silence, and 2047 becomes 127 + 128 = 255.
QByteArray okiDecoded(const QByteArray& in) {
    QByteArray out;
    OkiAdpcmState s;
    adpcmInit(s);
    for (char c : in) {
        // A plain char may be signed; without the cast a byte from 0x80 up would shift as a
        // negative number and give a wrong high half.
        const auto b = static_cast<uint8_t>(c);
        out.append(static_cast<char>((adpcmDecode(b >> 4, s) >> 4) + 128));
        out.append(static_cast<char>((adpcmDecode(b & 15, s) >> 4) + 128));
    }
    return out;
}

// Reads a label or a button by its control id and returns an empty string for other widgets. The
// box must really be a PlaybackBox, as the cast does not check it.
QString text(QWidget* box, int id) {
    auto* w = static_cast<PlaybackBox*>(box)->control(id);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

void click(QWidget* box, int id) {
    QTest::mouseClick(static_cast<PlaybackBox*>(box)->control(id), Qt::LeftButton);
}

}  // namespace

// The tests share one simulated device, one temporary home and one Oki file. The dialog runs
// inside runPlaybackBox(), which blocks, so the steps are given beforehand as a handler that plays
// the user and the device. The file's 20000 bytes decode to 40000 samples, 5 seconds at 8000 Hz,
// and the device normally gets them in buffers of 8000 bytes, one second each.
class PlaybackBoxTest : public QObject {
    Q_OBJECT
  private:
    gui::Home home;
    // The test owns the device and the dialog code gets a LentWaveOut that refers to it, so what
    // was played can still be read after the dialog has let go of its own object.
    std::unique_ptr<TestWaveOut> device;
    QString okiPath;
    QByteArray okiData;

    static Settings withDevice() {
        Settings s;
        s.playbackDevice = {1, 0, true};
        return s;
    }
    // Gives the shell a title besides the path: the window caption shows the title, while some
    // messages show the full path.
    static void fill(gui::FakeShell& shell, const QString& path) {
        shell.sound = gui::openSound(path, PhoneFormat::OkiAdpcm, 8000);
        shell.sound.title = "greeting.vox";
    }

  private slots:
    void init() {
        device = std::make_unique<TestWaveOut>();
        // The sync flag and the device factory are global, so they are set before each test and
        // put back in cleanup(); otherwise a test with a synchronous device would affect the next
        // one.
        devices::setSyncDriver(false);
        // The lambda looks up device when it is called, so a test may replace the device and the
        // next dialog will use the new one.
        devices::setPlaybackDeviceFactory(
            [this](int) { return std::make_unique<gui::LentWaveOut>(*device); });
        okiPath = home.file(QStringLiteral("greeting.vox"));
        okiData.clear();
        // The cast keeps the low 8 bits, for example i = 10 gives 310 + 1 = 311, stored as 55. The
        // varying bytes make a lost or swapped stretch of sound show up in the comparison, and
        // they are the same on each run.
        for (int i = 0; i < 20000; ++i) okiData.append(static_cast<char>(i * 31 + i / 7));
        gui::writeBytes(okiPath, okiData);
    }
    void cleanup() {
        // The factory holds a pointer to this object, so it is taken out again after each test.
        devices::setPlaybackDeviceFactory(nullptr);
        devices::setSyncDriver(false);
    }

    void showsTheSoundAndPlaysItToTheEnd() {
        gui::FakeShell shell(withDevice());
        fill(shell, okiPath);
        bool seen = false;
        gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* box) {
            seen = true;
            QCOMPARE(box->windowTitle(), QStringLiteral("Playback : greeting.vox"));
            // 20000 bytes * 2 samples / 8000 Hz = 5 seconds.
            QCOMPARE(text(box, 1013), QStringLiteral("5 Sec 000"));
            QCOMPARE(text(box, 1014), QStringLiteral("8.000 kHz"));
            QCOMPARE(text(box, 1015), QStringLiteral("Mono"));
            QCOMPARE(text(box, 1016), QStringLiteral("Raw OKI-ADPCM"));
            QCOMPARE(text(box, 1005), QStringLiteral("Play"));
            QCOMPARE(text(box, 1006), QStringLiteral("Stop"));
            QCOMPARE(text(box, 1007), QStringLiteral("Pause"));
            QCOMPARE(text(box, 1), QStringLiteral("Exit"));
            QCOMPARE(text(box, 1150), QStringLiteral("Help"));
            auto* pb = static_cast<PlaybackBox*>(box);
            QCOMPARE(pb->barText(), QStringLiteral("0 Sec 000"));
            click(box, 1005);
            QVERIFY(pb->playback().playing());
            // Play fills a queue of four buffers at once, before any of them has finished.
            QCOMPARE(device->queued(), size_t(4));
            click(box, 1007);
            QVERIFY(device->isPaused());
            click(box, 1005);  // Play while paused resumes
            QVERIFY(!device->isPaused());
            // Half of the first second, then the timer's next look.
            device->playBytes(4000);
            QTRY_COMPARE(pb->barText(), QStringLiteral("0 Sec 500"));
            // 4000 bytes are half a second, which is 10 percent of the 5 seconds, so the bar fills
            // 10/100 of its width less 6 pixels.
            QCOMPARE(pb->barFill(), MulDivRound(10, pb->control(1089)->width() - 6, 100));
            while (device->finishNext()) QCoreApplication::processEvents();
            // The loop above runs the event loop after each finished buffer, which lets the dialog
            // queue the next one. It ends when the device has nothing left to finish.
            QTRY_VERIFY(!pb->playback().playing());
            QCOMPARE(QByteArray(reinterpret_cast<const char*>(device->played().data()),
                                static_cast<int>(device->played().size())),
                     okiDecoded(okiData));
            QCOMPARE(pb->barText(), QStringLiteral("0 Sec 000"));
            click(box, 1);
        });
        // The result is 1 when the dialog was shown and left through Exit; the refusals below
        // return 0.
        QCOMPARE(runPlaybackBox(shell), 1);
        QVERIFY(seen);
        QVERIFY(!device->isOpen());
    }

    void stopAndExitWhilePlaying() {
        gui::FakeShell shell(withDevice());
        fill(shell, okiPath);
        gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* box) {
            auto* pb = static_cast<PlaybackBox*>(box);
            click(box, 1005);
            device->finishNext();
            // One finished buffer is replaced by the next, so the queue returns to four. The
            // refill goes through the event loop and has to be waited for.
            QTRY_COMPARE(device->queued(), size_t(4));
            click(box, 1006);
            QVERIFY(!pb->playback().playing());
            QCOMPARE(device->queued(), size_t(0));
            click(box, 1005);
            QVERIFY(pb->playback().playing());
            click(box, 1);  // Exit stops first
        });
        QCOMPARE(runPlaybackBox(shell), 1);
        QVERIFY(!device->isOpen());
        // Just the one finished buffer counts as played. The buffers dropped by Stop, and those
        // queued by the second Play and dropped by Exit, add nothing.
        QCOMPARE(device->played().size(), size_t(8000));
    }

    void refusalsBeforeTheDialogOpens() {
        struct Row {
            int answer;
            const char* text;
            bool pathCaption;
        };
        // The last column tells the captions apart: a format the device refuses is a matter of the
        // file and shows its path, while the other two show "Playback".
        const Row rows[] = {
            {devices::answer::kAllocated, devices::kDeviceInUseText, false},
            {devices::answer::kBadFormat, devices::kFormatNotSupportedText, true},
            {devices::answer::kNotSupported, devices::kFormatNotSupportedText, true},
            {devices::answer::kError, devices::kUnknownDeviceErrorText, false},
        };
        for (const Row& r : rows) {
            device->answers().query = r.answer;
            gui::FakeShell shell(withDevice());
            fill(shell, okiPath);
            gui::MessageRecorder messages;
            bool opened = false;
            gui::whenModalShows(
                QStringLiteral("WaveOutBox"), [&](QWidget*) { opened = true; }, 300);
            QCOMPARE(runPlaybackBox(shell), 0);
            // Runs the event loop for longer than the 300 given to whenModalShows(), so a dialog
            // that came up late would still set opened.
            QTest::qWait(350);
            QVERIFY(!opened);
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].text, gui::shownText(r.text));
            QCOMPARE(messages.shown[0].caption,
                     r.pathCaption ? okiPath : QStringLiteral("Playback"));
            QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        }
    }

    void aFileThatCannotBeOpened() {
        gui::FakeShell shell(withDevice());
        fill(shell, okiPath);
        // Changed after fill(), so the sound's details are valid and just the file is gone.
        shell.sound.path = home.file(QStringLiteral("gone.vox")).toStdString();
        gui::MessageRecorder messages;
        QCOMPARE(runPlaybackBox(shell), 0);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text, QStringLiteral("Sorry, could not open the sound file."));
        QCOMPARE(messages.shown[0].caption, home.file(QStringLiteral("gone.vox")));
        // The file is opened before the device is asked anything, so a missing file leaves the
        // device without a single call.
        QVERIFY(device->calls().empty());
    }

    void aPlaybackErrorKeepsTheDialogOpen() {
        device->answers().writeFailAt = 1;
        gui::FakeShell shell(withDevice());
        fill(shell, okiPath);
        gui::MessageRecorder messages;
        gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* box) {
            auto* pb = static_cast<PlaybackBox*>(box);
            click(box, 1005);
            QTRY_COMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Playback:"));
            QCOMPARE(messages.shown[0].text,
                     QStringLiteral("Sorry, an error occured during playback."));
            QVERIFY(!pb->playback().playing());
            QVERIFY(box->isVisible());
            // Takes the failure away, so the second Play shows that an error leaves the dialog and
            // the device ready for another try.
            device->answers().writeFailAt = -1;
            click(box, 1005);
            QVERIFY(pb->playback().playing());
            click(box, 1);
        });
        QCOMPARE(runPlaybackBox(shell), 1);
        QVERIFY(!device->isOpen());
    }

    void aDeviceThatFailsWhilePlayingIsAPlaybackError() {
        for (const int failAfter : {0, 2}) {
            // A new device for each round starts with no played bytes and no earlier failure. The
            // factory from init() picks it up.
            device = std::make_unique<TestWaveOut>();
            device->answers().failAfter = failAfter;
            gui::FakeShell shell(withDevice());
            fill(shell, okiPath);
            gui::MessageRecorder messages;
            gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* box) {
                auto* pb = static_cast<PlaybackBox*>(box);
                click(box, 1005);
                // Starting succeeds even when failAfter is 0: the failure arrives with the
                // buffers, not with the click.
                QVERIFY(pb->playback().playing());
                while (device->finishNext()) QCoreApplication::processEvents();
                QTRY_COMPARE(messages.shown.size(), 1);
                QCOMPARE(messages.shown[0].caption, QStringLiteral("Playback:"));
                QCOMPARE(messages.shown[0].text,
                         QStringLiteral("Sorry, an error occured during playback."));
                QVERIFY(!pb->playback().playing());
                QCOMPARE(pb->barText(), QStringLiteral("0 Sec 000"));
                QVERIFY(box->isVisible());
                // What finished before the failure still counts: 0 bytes for the first round and 2
                // * 8000 = 16000 for the second.
                QCOMPARE(device->played().size(), size_t(8000) * failAfter);
                click(box, 1);
            });
            QCOMPARE(runPlaybackBox(shell), 1);
            // Checked again after the dialog is gone, so that closing it after an error brings no
            // second message.
            QCOMPARE(messages.shown.size(), 1);
            QVERIFY(!device->isOpen());
        }
    }

    void aSynchronousDeviceShowsSyncDriver() {
        device->answers().query = devices::answer::kSync;
        gui::FakeShell shell(withDevice());
        fill(shell, okiPath);
        gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* box) {
            auto* pb = static_cast<PlaybackBox*>(box);
            QCOMPARE(pb->barText(), QStringLiteral("Sync Driver"));
            click(box, 1005);
            // A synchronous device gets the whole sound in one write, 40000 bytes, instead of four
            // buffers of 8000 to start with.
            QCOMPARE(device->queued(), size_t(1));
            QCOMPARE(device->calls().back(), std::string("write 40000"));
            device->finishNext();
            QTRY_VERIFY(!pb->playback().playing());
            click(box, 1);
        });
        QCOMPARE(runPlaybackBox(shell), 1);
        // The device is queried before anything else, and the answer decides how the dialog plays
        // and that the bar reads "Sync Driver".
        QCOMPARE(device->calls().front(), std::string("query"));
        QCOMPARE(device->played().size(), size_t(40000));
    }

    // The program's own devices: the test ALSA devices through PortAudio.
    void useTheTestAlsaDevices() {
        // Built from the path of this source file, so the configuration is found whatever
        // directory the tests are started in.
        const QString conf = QFileInfo(QStringLiteral(__FILE__))
                                 .dir()
                                 .filePath(QStringLiteral("../devices/telvane-asound.conf"));
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(conf));
        // Keeps the JACK library from starting a server when PortAudio looks through its host
        // interfaces.
        qputenv("JACK_NO_START_SERVER", "1");
        qputenv("TELVANE_AUDIO_DIR", QFile::encodeName(home.path()));
        // Removes the lent device that init() installed, so the program makes its own again. The
        // environment has to be in place before it does.
        devices::setPlaybackDeviceFactory(nullptr);
    }

    // Closed while the device's own thread hands buffers back, over and over: no wake of a
    // buffer may reach a dialog being destroyed (the sanitized suite runs this too).
    void closingWhilePlayingOnTheProgramsDevice() {
        useTheTestAlsaDevices();
        const SoundInfo sound = gui::openSound(okiPath, PhoneFormat::OkiAdpcm, 8000).info;
        for (int i = 0; i < 100; ++i) {
            // The device and the file are declared before the box, which holds on to both. Locals
            // are destroyed in reverse order, so the box goes first, while they still exist.
            std::unique_ptr<devices::WaveOut> out = devices::makePortAudioOut(devices::kWaveMapper);
            platform::File file = platform::File::openRead(okiPath.toStdString());
            PlaybackBox box(nullptr, *out, sound, file, QStringLiteral("x"), false);
            box.show();
            click(&box, 1005);
            QVERIFY(box.playback().playing());
            // Odd rounds handle some pending events before the box is destroyed and even rounds
            // handle none, so the close meets both a partly emptied and an untouched event queue.
            if (i % 2 == 1) QCoreApplication::processEvents();
        }
    }

    void theStoredDevicePlaysTheSoundEndToEnd() {
        useTheTestAlsaDevices();
        home.writeIni(QStringLiteral("[Devices]\nOut=telvane_play\nIn=Sound Mapper\n"));
        Settings s = loadSettings(home.paths());
        // Turns the stored names into devices: "telvane_play" gets a real index from 0 up, while
        // "Sound Mapper" is index -1.
        devices::probeWaveDevices(s);
        QVERIFY(s.playbackDevice.present);
        QVERIFY(s.playbackDevice.index >= 0);
        QCOMPARE(s.recordDevice.index, int16_t(-1));
        QVERIFY(s.waveMapperPresent);

        gui::FakeShell shell(s);
        fill(shell, okiPath);
        gui::whenModalShows(QStringLiteral("WaveDevBox"), [&](QWidget* box) {
            auto* list = box->findChild<QComboBox*>(QStringLiteral("playbackList"));
            QVERIFY(list);
            QCOMPARE(list->currentText(), QStringLiteral("telvane_play"));
            // The mapper is listed after the real devices, so it is looked up as the last entry.
            QCOMPARE(list->itemText(list->count() - 1), QStringLiteral("Sound Mapper"));
        });
        runWaveDevicesBox(shell);

        gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* box) {
            auto* pb = static_cast<PlaybackBox*>(box);
            click(box, 1005);
            // The sound lasts 5 seconds, which is also the default limit of QTRY_VERIFY, so the
            // wait is given 10 seconds.
            QTRY_VERIFY_WITH_TIMEOUT(!pb->playback().playing(), 10000);
            click(box, 1);
        });
        QCOMPARE(runPlaybackBox(shell), 1);
        QFile played(home.file(QStringLiteral("play.raw")));
        QVERIFY(played.open(QIODevice::ReadOnly));
        // The test device writes what it plays to play.raw in the home directory, so the bytes can
        // be compared after the whole way through PortAudio and ALSA.
        QCOMPARE(played.readAll(), okiDecoded(okiData));
    }
};

}  // namespace telvane

// The class is inside the namespace, so the macro needs its qualified name.
QTEST_MAIN(telvane::PlaybackBoxTest)
#include "playback_box_test.moc"
