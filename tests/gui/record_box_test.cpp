// The Record dialog on the in-process input device: what it shows, the rate and resolution
// buttons and defaults, Record/Stop, refusals, Save as... and Exit with an unsaved recording.

#include "devices/dialogs/record_box.h"

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QTest>

#include "devices/device_setup.h"
#include "devices/dialogs/playback_box.h"
#include "gui_support.h"
#include "platform/faults.h"
#include "tests/support/test_wave_in.h"
#include "tests/support/test_wave_out.h"

namespace telvane {

namespace {

using devices::TestWaveIn;

// Labels and buttons both have a caption but no common base that gives it, so each is tried in
// turn. A missing or other control yields an empty string.
QString text(RecordBox& box, int id) {
    QWidget* w = box.control(id);
    if (auto* l = qobject_cast<QLabel*>(w)) return l->text();
    if (auto* b = qobject_cast<QAbstractButton*>(w)) return b->text();
    return {};
}

bool checked(RecordBox& box, int id) {
    return qobject_cast<QAbstractButton*>(box.control(id))->isChecked();
}

void click(RecordBox& box, int id) { QTest::mouseClick(box.control(id), Qt::LeftButton); }

QByteArray readAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

// The tests lend the fixture's device to a RecordBox, press its controls by id and compare what
// the dialog shows, what FakeShell was told and which files are left in home. box.recording() is
// the object behind the dialog, and its own recording() tells whether a take is running. A new
// take lives in a temporary file until it is saved or dropped; saved() also holds when there is
// nothing to save.
class RecordBoxTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<gui::Home> home;
    TestWaveIn device;

    // waveDirectory is the home itself, which is where Save as... is expected to start. Rate and
    // bits go in unchecked, so a test can store values that have no button.
    Settings settings(uint16_t rate, uint16_t bits) const {
        Settings s = loadSettings(home->paths());
        s.recordRate = rate;
        s.recordResolution = bits;
        s.recordDevice = {1, 0, true};
        s.waveDirectory = home->path().toStdString();
        return s;
    }
    // Each call wraps the same device anew, whatever number is asked for, so answers set on the
    // fixture's device reach the dialog and its recorded bytes can be read afterwards.
    devices::WaveInFactory lend() {
        return [this](int) { return std::make_unique<gui::LentWaveIn>(device); };
    }
    // Records `bytes` and stops.
    void recordBytes(RecordBox& box, uint32_t bytes) {
        click(box, 1010);
        // The device starts within the click here, with no delay to wait for as in the Prompter.
        QVERIFY(box.recording().recording());
        device.capture(bytes);
        QCoreApplication::processEvents();
        click(box, 1006);
        QVERIFY(!box.recording().recording());
    }

  private slots:
    void init() {
        home = std::make_unique<gui::Home>();
        device = TestWaveIn();
    }
    void cleanup() { home.reset(); }

    void opensWithTheStoredChoices() {
        struct Case {
            uint16_t rate, bits;
            int rateId, bitsId;  // 0: none selected
        };
        // 16000 Hz and 12 bits have no button, so both ids are 0, which no id in the loop below
        // equals.
        const Case cases[] = {{8117, 8, 1027, 1031},
                              {44100, 16, 1024, 1032},
                              {16000, 12, 0, 0},
                              {6000, 8, 1030, 1031}};
        for (const Case& c : cases) {
            gui::FakeShell shell(settings(c.rate, c.bits));
            RecordBox box(shell, lend());
            QCOMPARE(box.windowTitle(), QStringLiteral("Record"));
            for (int id = 1024; id <= 1032; ++id)
                QCOMPARE(checked(box, id), id == c.rateId || id == c.bitsId);
            for (int id = 1034; id <= 1037; ++id) QCOMPARE(text(box, id), QStringLiteral("--"));
            QCOMPARE(box.barText(), QStringLiteral("0 Sec 000"));
            QCOMPARE(box.barColour(), QColor(0, 0, 0));
            // The dialog makes its temporary file on opening. Just one is there because the box of
            // the round before removed its own, recording and all, when destroyed.
            QCOMPARE(gui::tempFiles(*home).size(), 1);
            // A stored rate without a button is still the rate recorded at.
            click(box, 1010);
            QVERIFY(box.recording().recording());
            QCOMPARE(device.format().nSamplesPerSec, uint32_t(c.rate));
            QCOMPARE(device.format().wBitsPerSample, c.bits);
            click(box, 1006);
        }
        gui::FakeShell shell(settings(8000, 8));
        RecordBox box(shell, lend());
        // The order follows the control ids from 1024 on, and the padding with blanks is part of
        // the captions.
        const QStringList rates = {"44100 Hz",  "22050 Hz",  "11025 Hz", "  8117 Hz", "  8000 Hz",
                                   "  6053 Hz", "  6000 Hz", "  8 bits", "16 bits"};
        for (int i = 0; i < rates.size(); ++i) QCOMPARE(text(box, 1024 + i), rates[i]);
        QCOMPARE(text(box, 1033), QStringLiteral("Load default"));
        QCOMPARE(text(box, 40001), QStringLiteral("Save as default"));
        QCOMPARE(text(box, 1010), QStringLiteral("Record"));
        QCOMPARE(text(box, 1038), QStringLiteral("Save as..."));
        QCOMPARE(text(box, 1), QStringLiteral("Exit"));
        QCOMPARE(text(box, 1150), QStringLiteral("Help"));
    }

    void buttonsChangeTheSettingsAndDefaultsAreKept() {
        gui::FakeShell shell(settings(8000, 8));
        RecordBox box(shell, lend());
        click(box, 1024);
        click(box, 1032);
        QCOMPARE(shell.config.recordRate, uint16_t(44100));
        QCOMPARE(shell.config.recordResolution, uint16_t(16));
        click(box, 40001);
        QVERIFY(home->iniText().contains(QStringLiteral("Rate=44100")));
        QVERIFY(home->iniText().contains(QStringLiteral("Resolution=16")));
        // Moves away from the stored 44100 Hz and 16 bits, so that Load default has something to
        // bring back.
        click(box, 1029);
        click(box, 1031);
        QCOMPARE(shell.config.recordRate, uint16_t(6053));
        click(box, 1033);
        QCOMPARE(shell.config.recordRate, uint16_t(44100));
        QCOMPARE(shell.config.recordResolution, uint16_t(16));
        QVERIFY(checked(box, 1024));
        QVERIFY(checked(box, 1032));
    }

    void loadDefaultParsesTheStoredNumbers() {
        struct Case {
            const char* ini;
            uint16_t rate, bits;  // in force before: 6053 Hz, 16 bits
        };
        // Numbers are read from the front: blanks and a plus sign are skipped and text behind is
        // ignored, so " +8000 Hz" gives 8000. With no digits the value in force stays; with no
        // entry at all the default comes in. Results are cut to 16 bits: 81170 - 65536 = 15634,
        // and -1 becomes 65535.
        const Case cases[] = {
            {"", 11025, 8},
            {"[Recording]\r\nRate=22050\r\nResolution=16\r\n", 22050, 16},
            {"[Recording]\r\nRate= +8000 Hz\r\nResolution=8bits\r\n", 8000, 8},
            {"[Recording]\r\nRate=\r\nResolution=sixteen\r\n", 6053, 16},
            {"[Recording]\r\nRate=81170\r\nResolution=-1\r\n", 15634, 65535},
        };
        for (const Case& c : cases) {
            // Written before settings loads it; settings then puts 6053 and 16 in force, so what
            // is compared must come from the click on Load default.
            home->writeIni(QString::fromLatin1(c.ini));
            gui::FakeShell shell(settings(6053, 16));
            RecordBox box(shell, lend());
            click(box, 1033);
            QCOMPARE(shell.config.recordRate, c.rate);
            QCOMPARE(shell.config.recordResolution, c.bits);
            // The buttons stand in the order of kRecordRates, so id - 1024 is the index; for 15634
            // none may be checked.
            for (int id = 1024; id <= 1030; ++id)
                QCOMPARE(checked(box, id), devices::kRecordRates[id - 1024] == c.rate);
            QCOMPARE(checked(box, 1031), c.bits == 8);
            QCOMPARE(checked(box, 1032), c.bits == 16);
        }
    }

    void recordsStopsAndSavesTheRecordingAsTheCurrentSound() {
        gui::FakeShell shell(settings(8000, 8));
        RecordBox box(shell, lend());
        const QString temp = QString::fromStdString(box.recording().tempPath());
        recordBytes(box, 24000);
        // 24000 bytes are 3 seconds at 8000 bytes a second. 800 go from either end, which leaves
        // 22400 bytes or 2.8 seconds.
        QCOMPARE(text(box, 1034), QStringLiteral("2 Sec 800"));
        QCOMPARE(text(box, 1035), QStringLiteral("8.000 kHz"));
        QCOMPARE(text(box, 1036), QStringLiteral("Mono"));
        QCOMPARE(text(box, 1037), QStringLiteral("8 bits PCM"));
        // Red marks a recording not yet saved; black returns once it is saved or if there is none.
        QCOMPARE(box.barColour(), QColor(255, 0, 0));
        QCOMPARE(QFileInfo(temp).size(), qint64(44 + 22400));
        QVERIFY(temp.contains(QStringLiteral("VOX")));

        const QString out = home->file(QStringLiteral("take.wav"));
        gui::SaveAsSeen seen;
        // Set up before the click, because the Save as... dialog is modal and the click returns
        // only after it closes.
        gui::answerSaveAs(out, &seen);
        gui::MessageRecorder messages;
        click(box, 1038);
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(seen.shown);
        QCOMPARE(seen.filters, QStringList{QStringLiteral("Wave files (*.wav)")});
        QCOMPARE(seen.directory, home->path());
        QCOMPARE(seen.fileName, QString());
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray bytes = f.readAll();
        QCOMPARE(bytes.size(), 44 + 22400);
        const auto& rec = device.recorded();
        QCOMPARE(bytes.mid(44), QByteArray(reinterpret_cast<const char*>(rec.data()) + 800, 22400));
        QCOMPARE(shell.madeCurrent, 1);
        QCOMPARE(shell.sound.info.dataLength, uint32_t(22400));
        QCOMPARE(shell.sound.info.dataOffset, uint32_t(44));
        // At 8 bits mono one byte is one sample, so this equals the data length.
        QCOMPARE(shell.sound.info.sampleCount, uint32_t(22400));
        QCOMPARE(shell.sound.info.format.nSamplesPerSec, uint32_t(8000));
        QCOMPARE(shell.sound.title, std::string("take.wav"));
        QCOMPARE(shell.filterIndex, 1);  // the next Open offers wave files
        QVERIFY(box.recording().saved());
        QCOMPARE(box.barColour(), QColor(0, 0, 0));
        QVERIFY(gui::tempFiles(*home).isEmpty());
    }

    void refusalsShowTheirTexts() {
        struct Case {
            int answer;
            const char* text;
        };
        const Case cases[] = {{devices::answer::kBadFormat, devices::kRecordFormatText},
                              {devices::answer::kAllocated, devices::kRecordOpenText}};
        for (const Case& c : cases) {
            device = TestWaveIn();
            device.answers().open = c.answer;
            gui::FakeShell shell(settings(8000, 8));
            RecordBox box(shell, lend());
            gui::MessageRecorder messages;
            click(box, 1010);
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Record"));
            QCOMPARE(messages.shown[0].text, gui::shownText(c.text));
            QVERIFY(!box.recording().recording());
            QVERIFY(box.recording().saved());
        }
    }

    void aDeviceThatFailsWhileRecordingSavesNothing() {
        // With 2, some buffers are good before the failure; these are dropped as well, and the
        // outcome is the same as with a failure from the start.
        for (const int failAfter : {0, 2}) {
            device = TestWaveIn();
            device.answers().failAfter = failAfter;
            gui::FakeShell shell(settings(8000, 8));
            RecordBox box(shell, lend());
            const QString temp = QString::fromStdString(box.recording().tempPath());
            gui::MessageRecorder messages;
            click(box, 1010);
            QVERIFY(box.recording().recording());
            device.capture(8000 * 5);
            QTRY_COMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Record"));
            QCOMPARE(messages.shown[0].text,
                     QStringLiteral("Sorry, an error occured during recording."));
            QVERIFY(!box.recording().recording());
            // Nothing that could be saved or played: the bar is black, Save as... and Play do
            // nothing, Exit asks nothing.
            QVERIFY(box.recording().saved());
            QCOMPARE(box.barColour(), QColor(0, 0, 0));
            // QFileInfo gives 0 for a file that does not exist too, so this shows that no sound
            // was kept and not that the file is still there.
            QCOMPARE(QFileInfo(temp).size(), qint64(0));
            click(box, 1038);
            click(box, 1005);
            click(box, 1);
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(shell.madeCurrent, 0);
            QVERIFY(!device.isOpen());
        }
        QVERIFY(gui::tempFiles(*home).isEmpty());
    }

    // Closed while the device's own thread hands buffers back, over and over: no wake of a
    // buffer may reach a dialog being destroyed (the sanitized suite runs this too).
    void closingWhileRecordingOnTheProgramsDevice() {
        // Built from this source file's own path, so the test needs the source tree in place when
        // it runs.
        const QString conf = QFileInfo(QStringLiteral(__FILE__))
                                 .dir()
                                 .filePath(QStringLiteral("../devices/telvane-asound.conf"));
        // Set before the first device is made, because ALSA looks up its configuration when it is
        // first used.
        qputenv("ALSA_CONFIG_PATH", QFile::encodeName(conf));
        qputenv("JACK_NO_START_SERVER", "1");
        qputenv("TELVANE_AUDIO_DIR", QFile::encodeName(home->path()));
        QFile rec(home->file(QStringLiteral("rec.raw")));
        QVERIFY(rec.open(QIODevice::WriteOnly));
        // 1 << 26 bytes is 64 MiB, over two hours at 8000 bytes a second; resize gives the file
        // that length without writing the sound.
        QVERIFY(rec.resize(qint64(1) << 26));  // sparse: more than any round records
        rec.close();
        Settings s = settings(8000, 8);
        s.recordDevice = {1, -1, true};
        gui::FakeShell shell(s);
        for (int i = 0; i < 100; ++i) {
            // Declared inside the loop, so it is destroyed at the end of each round while the
            // device still records.
            RecordBox box(shell, devices::makePortAudioIn);
            box.show();
            click(box, 1010);
            QVERIFY(box.recording().recording());
            // Odd rounds handle some wakes before closing; even rounds close with whatever is
            // still queued.
            if (i % 2 == 1) QCoreApplication::processEvents();
        }
        QVERIFY(gui::tempFiles(*home).isEmpty());
    }

    void exitWithAnUnsavedRecording() {
        struct Case {
            QMessageBox::StandardButton answer;
            bool chooseFile;
            bool saved;
        };
        // Yes with the file dialog cancelled closes the dialog all the same, and the recording is
        // gone.
        const Case cases[] = {{QMessageBox::No, false, false},
                              {QMessageBox::Yes, false, false},
                              {QMessageBox::Yes, true, true}};
        for (const Case& c : cases) {
            device = TestWaveIn();
            gui::FakeShell shell(settings(8000, 8));
            RecordBox box(shell, lend());
            box.show();
            recordBytes(box, 16000);
            const QString out = home->file(QStringLiteral("kept.wav"));
            QFile::remove(out);
            // With No the file dialog does not come up, so no answer may be left waiting for it.
            // An empty name stands for Cancel.
            if (c.answer == QMessageBox::Yes) gui::answerSaveAs(c.chooseFile ? out : QString());
            gui::MessageRecorder messages(c.answer);
            click(box, 1);
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Record"));
            QCOMPARE(messages.shown[0].text, gui::shownText(devices::kNotSavedText));
            QVERIFY(!box.isVisible());
            QCOMPARE(QFile::exists(out), c.saved);
            QCOMPARE(shell.madeCurrent, c.saved ? 1 : 0);
            QVERIFY(gui::tempFiles(*home).isEmpty());
        }
    }

    void aCopyThatFailsKeepsTheRecordingUnsaved() {
        struct Case {
            platform::FaultOp fault;
            const char* text;
            bool atExit;  // through Exit's question, else through "Save as..."
        };
        // Two failures, each reached in two ways: the copy runs out of memory or its output file
        // cannot be created, from Save as... or from the Yes at Exit. Either must leave the
        // recording as it was.
        const Case cases[] = {
            {platform::FaultOp::Allocate, devices::kRecordNoMemoryText, false},
            {platform::FaultOp::Create, devices::kRecordOutputText, false},
            {platform::FaultOp::Allocate, devices::kRecordNoMemoryText, true},
            {platform::FaultOp::Create, devices::kRecordOutputText, true},
        };
        for (const Case& c : cases) {
            device = TestWaveIn();
            gui::FakeShell shell(settings(8000, 8));
            RecordBox box(shell, lend());
            box.show();
            recordBytes(box, 16000);
            const QString temp = QString::fromStdString(box.recording().tempPath());
            const QByteArray taken = readAll(temp);
            const QString out = home->file(QStringLiteral("lost.wav"));
            gui::answerSaveAs(out);
            gui::MessageRecorder messages(QMessageBox::Yes);
            // Armed after the recording is made and reset right after the click, so the fault hits
            // the copy and neither the take nor the later checks.
            platform::FaultInjector::reset();
            platform::FaultInjector::arm(c.fault, 1);
            click(box, c.atExit ? 1 : 1038);
            platform::FaultInjector::reset();
            // At Exit the question comes first and the error second, hence back() for the text.
            QCOMPARE(messages.shown.size(), c.atExit ? 2 : 1);
            QCOMPARE(messages.shown.back().caption, QStringLiteral("Record"));
            QCOMPARE(messages.shown.back().text, gui::shownText(c.text));
            QVERIFY(box.isVisible());
            QVERIFY(!box.recording().saved());
            QCOMPARE(box.barColour(), QColor(255, 0, 0));
            QCOMPARE(readAll(temp), taken);
            QVERIFY(!QFile::exists(out));
            // A half-made copy would lie beside the target under a hidden name starting with a
            // dot; without QDir::Hidden the list would not show it.
            QVERIFY(QDir(home->path())
                        .entryList({QStringLiteral(".lost.wav*")}, QDir::Files | QDir::Hidden)
                        .isEmpty());
            QCOMPARE(shell.madeCurrent, 0);
            // The same recorder now answers No, which lets the dialog close and drops the
            // recording.
            messages.answer = QMessageBox::No;
            click(box, 1);
            QVERIFY(!box.isVisible());
            QVERIFY(gui::tempFiles(*home).isEmpty());
        }
    }

    void playPlaysTheUnsavedRecordingAndLeavesItUnsaved() {
        devices::TestWaveOut out;
        // The factory refers to the local out, so it is put back to null before this function
        // ends.
        devices::setPlaybackDeviceFactory(
            [&](int) { return std::make_unique<gui::LentWaveOut>(out); });
        gui::FakeShell shell(settings(8000, 8));
        shell.config.playbackDevice = {1, 0, true};
        RecordBox box(shell, lend());
        click(box, 1010);
        device.capture(24000);
        QCoreApplication::processEvents();
        bool seen = false;
        // Watches for 200 ms, and the wait of 300 ms below outlasts it. Otherwise this watcher
        // could still be active for the Play that is meant to open the dialog.
        gui::whenModalShows(
            QStringLiteral("WaveOutBox"), [&](QWidget*) { seen = true; }, 200);
        click(box, 1005);  // while recording: nothing
        QTest::qWait(300);
        QVERIFY(!seen);
        click(box, 1006);

        // Set up before the click, since Play opens a modal dialog and returns after it closes.
        // The handler plays the sound to its end and presses control 1 to let that click return. A
        // failed check in it returns from the lambda alone, with the dialog still open.
        gui::whenModalShows(QStringLiteral("WaveOutBox"), [&](QWidget* w) {
            seen = true;
            auto* pb = static_cast<PlaybackBox*>(w);
            QCOMPARE(w->windowTitle(), QStringLiteral("Playback : Unsaved"));
            QCOMPARE(qobject_cast<QLabel*>(pb->control(1013))->text(), QStringLiteral("2 Sec 800"));
            QCOMPARE(qobject_cast<QLabel*>(pb->control(1014))->text(), QStringLiteral("8.000 kHz"));
            QCOMPARE(qobject_cast<QLabel*>(pb->control(1015))->text(), QStringLiteral("Mono"));
            QTest::mouseClick(pb->control(1005), Qt::LeftButton);
            while (out.finishNext()) QCoreApplication::processEvents();
            QTRY_VERIFY(!pb->playback().playing());
            QTest::mouseClick(pb->control(1), Qt::LeftButton);
        });
        click(box, 1005);
        devices::setPlaybackDeviceFactory(nullptr);
        QVERIFY(seen);
        QCOMPARE(out.format().nSamplesPerSec, uint32_t(8000));
        QCOMPARE(out.format().wBitsPerSample, uint16_t(8));
        const auto& rec = device.recorded();
        QCOMPARE(out.played(), std::vector<uint8_t>(rec.begin() + 800, rec.begin() + 800 + 22400));
        QVERIFY(!box.recording().saved());
        QCOMPARE(box.barColour(), QColor(255, 0, 0));
        QCOMPARE(gui::tempFiles(*home).size(), 1);
        QCOMPARE(shell.madeCurrent, 0);
    }

    void playAndSaveDoNothingWithoutARecording() {
        gui::FakeShell shell(settings(8000, 8));
        RecordBox box(shell, lend());
        gui::MessageRecorder messages;
        bool asked = false;
        // The watch ends after 200 ms and the check waits 300, so a dialog that opens a little
        // late is still noticed.
        gui::whenModalShows(
            QStringLiteral("SaveAsDialog"), [&](QWidget*) { asked = true; }, 200);
        click(box, 1005);
        click(box, 1038);
        QTest::qWait(300);
        QVERIFY(!asked);
        QVERIFY(messages.shown.isEmpty());
    }
};

}  // namespace telvane

QTEST_MAIN(telvane::RecordBoxTest)
#include "record_box_test.moc"
