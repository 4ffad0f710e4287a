// The Prompter on the in-process input device: a script recorded prompt by prompt into its
// files, keyboard navigation, the status box, refusals and their texts, and that a prompt file
// already there is replaced only by a complete recording.

#include "devices/dialogs/prompter_box.h"

#include <QFile>
#include <QFileInfo>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QtEndian>
#include <algorithm>

#include "devices/device_setup.h"
#include "devices/dialogs/level_meter.h"
#include "devices/dialogs/record_box.h"
#include "gui_support.h"
#include "platform/faults.h"
#include "tests/support/test_wave_in.h"

namespace telvane {

namespace {

using devices::TestWaveIn;

// A script is framed by BEGIN SCRIPT and END SCRIPT, and a blank line separates its prompts: first
// the name, then the text. The tests expect the two text lines of HELLO joined by a space and the
// lower-case menu to become MENU.wav.
const char* const kThree =
    "BEGIN SCRIPT\r\n\r\nHELLO\r\nHello and welcome\r\nto the line.\r\n\r\nmenu\r\nPress "
    "one.\r\n\r\n"
    "BYE\r\nGoodbye.\r\n\r\nEND SCRIPT\r\n";
const char* const kOne = "BEGIN SCRIPT\r\n\r\nONLY\r\nThe only prompt.\r\n\r\nEND SCRIPT\r\n";

// Gives null when the control is no push button; the callers dereference the result unchecked, so
// pass only ids of buttons.
QPushButton* button(PrompterBox& box, int id) {
    return qobject_cast<QPushButton*>(box.control(id));
}
void click(PrompterBox& box, int id) { QTest::mouseClick(box.control(id), Qt::LeftButton); }

// The offset counts bytes and is added after the cast to uchar. Nothing checks the range, so at +
// 4 must not pass the end of b; compare the size first.
uint32_t le32(const QByteArray& b, int at) {
    return qFromLittleEndian<quint32>(reinterpret_cast<const uchar*>(b.constData()) + at);
}
uint16_t le16(const QByteArray& b, int at) {
    return qFromLittleEndian<quint16>(reinterpret_cast<const uchar*>(b.constData()) + at);
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

}  // namespace

// A typical test builds its settings, gives them to a FakeShell and lends the fixture's device to
// a PrompterBox on the stack. The box is worked through its control ids, device.capture feeds it
// sound, and the results are read from the files in recDir. Qt Test runs the private slots as
// tests, so helpers stay out of that section.
class PrompterBoxTest : public QObject {
    Q_OBJECT
  private:
    std::unique_ptr<gui::Home> home;
    // Held by value and reset by assignment, so its address stays the same and the references lent
    // to boxes stay valid. Reset it only when no box is using it.
    TestWaveIn device;

    QString recDir() const { return home->file(QStringLiteral("rec")); }
    // Besides filling in the settings this creates the rec directory and, given a script, writes
    // prompts.txt. A null script leaves promptText as loadSettings gave it, which for a fresh home
    // means none configured.
    Settings settings(const char* script, uint16_t rate = 8000, uint16_t bits = 8) const {
        Settings s = loadSettings(home->paths());
        s.promptRate = rate;
        s.promptRes = bits;
        s.recordDevice = {1, 0, true};
        QDir().mkpath(recDir());
        s.promptDirectory = recDir().toStdString();
        if (script) {
            const QString path = home->file(QStringLiteral("prompts.txt"));
            gui::writeBytes(path, QByteArray(script));
            s.promptText = path.toStdString();
        }
        return s;
    }
    // The int passed to the factory is ignored: whatever device is asked for, the box gets a new
    // wrapper around the same one. The lambda keeps this, so it must not be called after the
    // fixture is gone.
    devices::WaveInFactory lend() {
        return [this](int) { return std::make_unique<gui::LentWaveIn>(device); };
    }
    // Records `bytes` of the current prompt; the recording stays in progress.
    void speak(PrompterBox& box, uint32_t bytes) {
        // Needs a loaded script. A failed check in here returns from this helper and not from the
        // test, which then carries on.
        click(box, 1135);
        QCOMPARE(box.statusText(), QStringLiteral("Recording"));
        // The status says Recording at once, but the device starts later from the event loop;
        // capture has to wait for that.
        QTRY_VERIFY(box.recording());
        device.capture(bytes);
        QCoreApplication::processEvents();
    }

  private slots:
    // Qt Test calls this before each test. Loops over cases call it too, for an empty home and a
    // device with no calls or answers left from the case before.
    void init() {
        home = std::make_unique<gui::Home>();
        device = TestWaveIn();
    }
    void cleanup() { home.reset(); }

    void recordsEachPromptIntoItsOwnFile() {
        struct Case {
            uint16_t rate, bits;
            uint32_t avg, cut;
        };
        // cut is a tenth of a second in bytes, rounded down to a whole sample: 11025 / 10 gives
        // 1102, and 22050 / 10 gives 2205, which becomes 2204 because a 16-bit sample takes two
        // bytes.
        const Case cases[] = {
            {8000, 8, 8000, 800}, {11025, 8, 11025, 1102}, {11025, 16, 22050, 2204}};
        for (const Case& c : cases) {
            init();
            gui::FakeShell shell(settings(kThree, c.rate, c.bits));
            PrompterBox box(shell, lend(), [](QWidget*) { return std::nullopt; });
            box.show();
            box.begin();
            QVERIFY(box.loaded());
            QCOMPARE(box.windowTitle(), QStringLiteral("Prompter: prompts.txt (1 of 3)"));
            QCOMPARE(box.promptText(), QStringLiteral("Hello and welcome to the line."));
            QCOMPARE(box.statusText(), QStringLiteral("Ready"));
            QCOMPARE(box.statusColour(), QColor(0, 0, 255));
            const char* names[] = {"HELLO.wav", "MENU.wav", "BYE.wav"};
            for (int i = 0; i < 3; ++i) {
                speak(box, 3 * c.avg);
                const std::vector<uint8_t> heard = device.recorded();
                // Next finishes and saves the take first; the last one is stopped.
                click(box, i < 2 ? 1130 : 1006);
                QVERIFY(!box.recording());
                QCOMPARE(box.statusText(), QStringLiteral("Ready"));
                const QByteArray b = readAll(recDir() + QLatin1Char('/') + QLatin1String(names[i]));
                // The cut is taken off both ends. At 11025 Hz and 8 bits: 33075 - 2204 = 30871,
                // which is odd, so one pad byte follows and the file has 44 + 30871 + 1 = 30916
                // bytes.
                const uint32_t data = 3 * c.avg - 2 * c.cut;
                const uint32_t pad = data & 1u;  // chunks keep to even sizes
                QCOMPARE(uint32_t(b.size()), 44 + data + pad);
                QCOMPARE(b.left(4), QByteArray("RIFF"));
                // The RIFF size leaves out its own first 8 bytes but counts the pad; the size in
                // the data chunk at offset 40 does not count it.
                QCOMPARE(le32(b, 4), 36 + data + pad);
                QCOMPARE(b.mid(8, 8), QByteArray("WAVEfmt "));
                // The fixed offsets hold because the header is a plain 16-byte PCM format chunk,
                // tag 1 and one channel, followed directly by the data chunk.
                QCOMPARE(le32(b, 16), uint32_t(16));
                QCOMPARE(le16(b, 20), uint16_t(1));
                QCOMPARE(le16(b, 22), uint16_t(1));
                QCOMPARE(le32(b, 24), uint32_t(c.rate));
                QCOMPARE(le32(b, 28), c.avg);
                QCOMPARE(le16(b, 32), uint16_t(c.bits / 8));
                QCOMPARE(le16(b, 34), c.bits);
                QCOMPARE(b.mid(36, 4), QByteArray("data"));
                QCOMPARE(le32(b, 40), data);
                QCOMPARE(b.mid(44),
                         QByteArray(reinterpret_cast<const char*>(heard.data()) + c.cut, int(data))
                             .append(QByteArray(int(pad), '\0')));
            }
            QCOMPARE(box.index(), size_t(3));
            QCOMPARE(QDir(recDir()).entryList(QDir::Files).size(), 3);
        }
        QVERIFY(gui::tempFiles(*home).isEmpty());
    }

    // The speaker reads the prompt at arm's length, sees which one it is, and how loud.
    void theSpeakerSeesTheTextItsNameAndTheLevel() {
        gui::FakeShell shell(settings(kThree));
        PrompterBox box(shell, lend());
        box.show();
        box.begin();
        auto* text = qobject_cast<QPlainTextEdit*>(box.control(1129));
        QVERIFY(text != nullptr);
        QVERIFY(text->isEnabled());
        // pixelSize gives -1 for a font sized in points, so the size has to be set in pixels to
        // pass.
        QVERIFY(text->font().pixelSize() >= 24);
        QCOMPARE(text->palette().color(QPalette::Text), QColor(Qt::black));
        QCOMPARE(text->palette().color(QPalette::Base), box.palette().color(QPalette::Window));
        // A focused text field would take the arrow keys for itself, and they are meant to move
        // between prompts.
        QCOMPARE(text->focusPolicy(), Qt::NoFocus);
        QCOMPARE(box.promptNameText(), QStringLiteral("HELLO.wav    1 of 3"));
        click(box, 1130);
        QCOMPARE(box.promptNameText(), QStringLiteral("MENU.wav    2 of 3"));

        // Silence lights nothing; a loud take most of the bar; Stop clears it.
        QCOMPARE(box.levelMeter()->percent(), 0);
        device.setSource({0x80});
        speak(box, 8000);
        QCOMPARE(box.levelMeter()->percent(), 0);
        device.setSource({0xF0, 0x10});  // 8-bit, 112 steps either side: -1.2 dBFS
        device.capture(8000);
        QCoreApplication::processEvents();
        // Both meter tests fit a linear scale of 60 dB: (60 - 1.16) / 60 gives 98 percent here,
        // and (60 - 6.02) / 60 gives 90 in the Record dialog test below.
        QCOMPARE(box.levelMeter()->percent(), 98);
        click(box, 1006);
        QCOMPARE(box.levelMeter()->percent(), 0);
    }

    void theRecordDialogHasTheLevelMeterToo() {
        gui::FakeShell shell(settings(nullptr, 8000, 16));
        shell.config.recordRate = 8000;
        shell.config.recordResolution = 16;
        RecordBox box(shell, lend());
        box.show();
        QVERIFY(box.levelMeter() != nullptr && box.levelMeter()->isVisible());
        device.setSource({0x00, 0x40});  // 16384: -6 dBFS
        box.record();
        QTRY_VERIFY(box.recording().recording());
        device.capture(16000);
        QCoreApplication::processEvents();
        QCOMPARE(box.levelMeter()->percent(), 90);
        box.stop();
    }

    void theDeviceStartsAMomentAfterRecord() {
        gui::FakeShell shell(settings(kThree));
        PrompterBox box(shell, lend());
        box.show();
        box.begin();
        const auto starts = [this] {
            return std::count(device.calls().begin(), device.calls().end(), "start");
        };
        click(box, 1135);
        QCOMPARE(box.statusText(), QStringLiteral("Recording"));
        QVERIFY(!box.recording());
        QCOMPARE(starts(), 0);
        QTRY_VERIFY(box.recording());
        QCOMPARE(starts(), 1);
        click(box, 1006);
        // A step before the device has started ends the take that was coming.
        for (const int id : {1006, 1130}) {
            // Both clicks come without an event loop turn in between, so the start is still
            // pending when the second arrives.
            click(box, 1135);
            click(box, id);
            QCOMPARE(box.statusText(), QStringLiteral("Ready"));
        }
        // Stop left the first prompt in place and Next moved on from it, so both dropped takes
        // were for HELLO.wav.
        QCOMPARE(box.index(), size_t(2));
        // Gives a start that was not cancelled time to happen; without the wait the next checks
        // would pass too early.
        QTest::qWait(150);
        QVERIFY(!box.recording());
        QCOMPARE(starts(), 1);
        // HELLO.wav comes from the take stopped at first, which saved a file although no sound had
        // been captured.
        QCOMPARE(QDir(recDir()).entryList(QDir::Files), QStringList{QStringLiteral("HELLO.wav")});
    }

    void aTakeStoppedAtOnceIsStillAWaveFile() {
        gui::FakeShell shell(settings(kOne));
        PrompterBox box(shell, lend());
        box.begin();
        // 500 bytes are fewer than the 800 that go from one end at this rate, so the length left
        // over is not fixed here; the header and the file size just have to agree.
        speak(box, 500);
        click(box, 1006);
        const QByteArray b = readAll(recDir() + QStringLiteral("/ONLY.wav"));
        QVERIFY(b.size() >= 44);
        QCOMPARE(b.mid(36, 4), QByteArray("data"));
        QCOMPARE(le32(b, 40), uint32_t(b.size() - 44));
        QCOMPARE(box.statusText(), QStringLiteral("Ready"));
    }

    void keysMoveBetweenPromptsExceptWhileRecording() {
        gui::FakeShell shell(settings(kThree));
        PrompterBox box(shell, lend());
        box.show();
        box.begin();
        QVERIFY(!button(box, 1131)->isEnabled());
        QVERIFY(button(box, 1130)->isEnabled());
        struct Step {
            int key;
            size_t index;
            bool previous, next;
        };
        // Walks to both ends and presses once more at each: the index stays at 3 or 1 and does not
        // wrap around.
        const Step steps[] = {{Qt::Key_Right, 2, true, true},  {Qt::Key_Right, 3, true, false},
                              {Qt::Key_Right, 3, true, false}, {Qt::Key_Left, 2, true, true},
                              {Qt::Key_Left, 1, false, true},  {Qt::Key_Left, 1, false, true}};
        for (const Step& s : steps) {
            // The key goes to a button, where Qt would normally use an arrow to move the focus;
            // the box has to get it first.
            QTest::keyClick(box.control(1135), Qt::Key(s.key));
            QCOMPARE(box.index(), s.index);
            QCOMPARE(button(box, 1131)->isEnabled(), s.previous);
            QCOMPARE(button(box, 1130)->isEnabled(), s.next);
            QCOMPARE(box.windowTitle(),
                     QStringLiteral("Prompter: prompts.txt (%1 of 3)").arg(s.index));
        }
        // While recording, the arrows and other keys are dropped; Space presses the button.
        speak(box, 4000);
        for (Qt::Key k : {Qt::Key_Right, Qt::Key_Left, Qt::Key_Return, Qt::Key_A}) {
            QTest::keyClick(box.control(1006), k);
            QVERIFY(box.recording());
            QCOMPARE(box.index(), size_t(1));
        }
        QTest::keyClick(box.control(1006), Qt::Key_Space);
        QVERIFY(!box.recording());
        QVERIFY(QFile::exists(recDir() + QStringLiteral("/HELLO.wav")));
        QTest::keyClick(box.control(1130), Qt::Key_Space);
        QCOMPARE(box.index(), size_t(2));
        // Escape ends the Prompter as Exit does, saving a take in progress.
        speak(box, 4000);
        QTest::keyClick(&box, Qt::Key_Escape);
        QVERIFY(!box.isVisible());
        QVERIFY(!box.recording());
        QVERIFY(QFile::exists(recDir() + QStringLiteral("/MENU.wav")));
    }

    void theCommandOpensOnePrompterAtATime() {
        // runPrompterBox takes no factory, so the device is lent through the program-wide setting.
        // It has to be put back before the fixture goes, because the lambda refers to it.
        devices::setRecordDeviceFactory(lend());
        gui::FakeShell shell(settings(kOne));
        QCOMPARE(runPrompterBox(shell), 1);
        QCOMPARE(runPrompterBox(shell), 1);
        const auto boxes = shell.mainWindow()->findChildren<PrompterBox*>();
        QCOMPARE(boxes.size(), 1);
        QVERIFY(boxes[0]->isVisible());
        QVERIFY(boxes[0]->loaded());
        QPointer<PrompterBox> box = boxes[0];
        click(*box, 1);
        // Deletion through deleteLater waits for an event loop; sending the posted DeferredDelete
        // events carries it out now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(box.isNull());  // closed windows are deleted
        devices::setRecordDeviceFactory(nullptr);
    }

    void aScriptOfOnePromptLeavesBothStepsDisabled() {
        gui::FakeShell shell(settings(kOne));
        PrompterBox box(shell, lend());
        box.begin();
        QCOMPARE(box.windowTitle(), QStringLiteral("Prompter: prompts.txt (1 of 1)"));
        QVERIFY(!button(box, 1130)->isEnabled());
        QVERIFY(!button(box, 1131)->isEnabled());
    }

    void withoutAScriptNothingIsRecorded() {
        struct Case {
            const char* script;   // nullptr: none configured
            const char* message;  // nullptr: none
        };
        const Case cases[] = {
            {nullptr, nullptr},
            {"HELLO\r\n", "This is not a prompt file."},
            {"BEGIN SCRIPT\r\n\r\nEND SCRIPT\r\n", "The prompt file is empty."},
        };
        for (const Case& c : cases) {
            init();
            gui::FakeShell shell(settings(c.script));
            int asked = 0;
            // Answers as a cancelled choice would and counts how often it is asked: once with no
            // script configured, and not at all for a script that is there but unusable.
            PrompterBox box(shell, lend(), [&](QWidget*) {
                ++asked;
                return std::nullopt;
            });
            gui::MessageRecorder messages;
            box.begin();
            QCOMPARE(asked, c.script ? 0 : 1);
            QCOMPARE(messages.shown.size(), c.message ? 1 : 0);
            if (c.message) {
                QCOMPARE(messages.shown[0].caption, QStringLiteral("Prompter"));
                QCOMPARE(messages.shown[0].text, QString::fromLatin1(c.message));
            }
            QVERIFY(!box.loaded());
            QCOMPARE(box.windowTitle(), QStringLiteral("Prompter: [None]"));
            QCOMPARE(box.statusText(), QStringLiteral("Idle"));
            QCOMPARE(box.statusColour(), QColor(0, 0, 0));
            QVERIFY(box.promptText().isEmpty());
            QVERIFY(!button(box, 1130)->isEnabled());
            QVERIFY(!button(box, 1131)->isEnabled());
            click(box, 1135);
            QVERIFY(!box.recording());
            // Opening only asks whether the device takes the format.
            QCOMPARE(device.calls(), (std::vector<std::string>{"open", "close"}));
        }
    }

    void aDeviceThatRefusesClosesThePrompter() {
        struct Case {
            int open;
            const char* text;
        };
        const Case cases[] = {
            {devices::answer::kBadFormat, kPrompterFormatText},
            {devices::answer::kAllocated, kPrompterOpenText},
        };
        for (const Case& c : cases) {
            init();
            device.answers().open = c.open;
            // No script is configured, so a Prompter that got past the device would have to ask
            // for one; asked staying 0 shows that the device is tried first.
            gui::FakeShell shell(settings(nullptr, 11025, 16));
            int asked = 0;
            PrompterBox box(shell, lend(), [&](QWidget*) {
                ++asked;
                return std::nullopt;
            });
            box.show();
            gui::MessageRecorder messages;
            box.begin();
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Prompter"));
            QCOMPARE(messages.shown[0].text, gui::shownText(c.text));
            QVERIFY(!box.isVisible());
            QCOMPARE(asked, 0);  // no script is asked for
            QVERIFY(!device.isOpen());
        }
    }

    void theFormatIsTheOneTheDeviceTookOnOpening() {
        gui::FakeShell shell(settings(kOne, 8000, 8));
        PrompterBox box(shell, lend());
        box.begin();
        QCOMPARE(device.format().nSamplesPerSec, uint32_t(8000));
        QCOMPARE(device.format().wBitsPerSample, uint16_t(8));
        QVERIFY(!device.isOpen());  // the recorder opens it for each take
        // The settings change after opening; the take must still be written in the format agreed
        // with the device in begin.
        shell.config.promptRate = 22050;
        shell.config.promptRes = 16;
        speak(box, 8000);
        click(box, 1006);
        const QByteArray b = readAll(recDir() + QStringLiteral("/ONLY.wav"));
        QCOMPARE(le32(b, 24), uint32_t(8000));
        QCOMPARE(le16(b, 34), uint16_t(8));
    }

    void choosingAScriptStopsTheTakeAndGoesIdle() {
        gui::FakeShell shell(settings(kThree));
        QString during;
        // Starts out true, so the check below fails if the chooser is never called.
        bool wasRecording = true;
        // The chooser is built before the box it looks at; self is set once the box exists and
        // before the click that calls it.
        PrompterBox* self = nullptr;
        PrompterBox box(shell, lend(), [&](QWidget*) {
            during = self->statusText();
            wasRecording = self->recording();
            return std::nullopt;
        });
        self = &box;
        box.begin();
        speak(box, 4000);
        // The take is stopped and the status reset before the chooser runs. Cancelling it then
        // leaves no script, not the old one.
        click(box, 1133);
        QCOMPARE(during, QStringLiteral("Idle"));
        QVERIFY(!wasRecording);
        QVERIFY(QFile::exists(recDir() + QStringLiteral("/HELLO.wav")));
        QVERIFY(!box.loaded());
        QCOMPARE(box.windowTitle(), QStringLiteral("Prompter: [None]"));
        QCOMPARE(box.statusText(), QStringLiteral("Idle"));
    }

    void noMemoryForTheScriptClosesThePrompter() {
        gui::FakeShell shell(settings(kThree));
        PrompterBox box(shell, lend());
        box.show();
        gui::MessageRecorder messages;
        // Armed after box and shell are built and cleared right after begin, so the failure hits
        // the loading of the script and not the setup or the checks.
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
        box.begin();
        platform::FaultInjector::reset();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Prompter"));
        QCOMPARE(messages.shown[0].text, QString::fromLatin1(kPrompterMemoryText));
        QVERIFY(!box.loaded());
        QVERIFY(!box.isVisible());
    }

    void aChosenScriptIsLoaded() {
        gui::FakeShell shell(settings(nullptr));
        const QString path = home->file(QStringLiteral("other.txt"));
        gui::writeBytes(path, QByteArray(kOne));
        PrompterBox box(shell, lend(), [&](QWidget*) { return path.toStdString(); });
        box.begin();
        QVERIFY(box.loaded());
        QCOMPARE(box.windowTitle(), QStringLiteral("Prompter: other.txt (1 of 1)"));
        QCOMPARE(box.promptText(), QStringLiteral("The only prompt."));
    }

    void refusalsShowTheirTexts() {
        struct Case {
            const char* directory;  // nullptr: the usable one
            int open;
            const char* text;
        };
        // A null directory keeps the one from settings, while "" replaces it with an empty path,
        // which is refused like one that does not exist.
        const Case cases[] = {
            {"/nonexistent/telvane", devices::answer::kNoError, kPrompterOutputText},
            {"", devices::answer::kNoError, kPrompterOutputText},
            // A device that took the format on opening and refuses it later.
            {nullptr, devices::answer::kBadFormat, kPrompterFormatText},
            {nullptr, devices::answer::kAllocated, kPrompterOpenText},
        };
        for (const Case& c : cases) {
            init();
            Settings s = settings(kOne);
            if (c.directory) s.promptDirectory = c.directory;
            gui::FakeShell shell(s);
            PrompterBox box(shell, lend());
            box.begin();
            // Set after begin, which opens the device itself; set earlier, the refusal would close
            // the Prompter before Record could be pressed.
            device.answers().open = c.open;
            gui::MessageRecorder messages;
            click(box, 1135);
            // The start is delayed, so a refusal by the device arrives only once the event loop
            // runs.
            QTRY_COMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Prompter"));
            QCOMPARE(messages.shown[0].text, gui::shownText(c.text));
            QVERIFY(!box.recording());
            QCOMPARE(box.statusText(), QStringLiteral("Ready"));
            QVERIFY(QDir(recDir()).entryList(QDir::Files).isEmpty());
        }
    }

    void aDeviceThatFailsKeepsThePromptsEarlierTake() {
        for (const bool stopFirst : {false, true}) {
            gui::FakeShell shell(settings(kOne));
            const QString out = recDir() + QStringLiteral("/ONLY.wav");
            gui::writeBytes(out, QByteArray("old take"));
            device = TestWaveIn();
            device.answers().failAfter = 1;
            PrompterBox box(shell, lend());
            box.begin();
            gui::MessageRecorder messages;
            click(box, 1135);
            QTRY_VERIFY(box.recording());
            // No events are processed here, so the failure is still unseen by the box when Stop
            // comes in the second round.
            device.capture(8000 * 3);
            if (stopFirst)
                click(box, 1006);  // the failed buffers wait in the queue as Stop is pressed
            QTRY_COMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("Prompter"));
            QCOMPARE(messages.shown[0].text,
                     QStringLiteral("Sorry, an error occured during recording."));
            QVERIFY(!box.recording());
            QCOMPARE(box.statusText(), QStringLiteral("Ready"));
            QCOMPARE(readAll(out), QByteArray("old take"));
            QCOMPARE(QDir(recDir()).entryList(QDir::Files).size(), 1);
        }
        QVERIFY(gui::tempFiles(*home).isEmpty());
    }

    void anExistingPromptFileIsReplacedOnlyByACompleteRecording() {
        gui::FakeShell shell(settings(kOne));
        const QString out = recDir() + QStringLiteral("/ONLY.wav");
        gui::writeBytes(out, QByteArray("old take"));
        {
            // Makes adding a buffer fail, so the take ends with a message before any sound is
            // captured.
            device.answers().addFailAt = 0;
            PrompterBox box(shell, lend());
            box.begin();
            gui::MessageRecorder messages;
            click(box, 1135);
            QTRY_COMPARE(messages.shown.size(), 1);
            QVERIFY(!box.recording());
            QCOMPARE(readAll(out), QByteArray("old take"));
        }
        device = TestWaveIn();
        PrompterBox box(shell, lend());
        box.begin();
        speak(box, 16000);
        QCOMPARE(readAll(out), QByteArray("old take"));  // untouched while recording
        box.show();
        click(box, 1);  // Exit saves the take in progress
        QVERIFY(!box.isVisible());
        // 1600 is the 800 bytes cut at either end: 16000 - 1600 = 14400, plus the 44-byte header,
        // is 14444.
        QCOMPARE(QFileInfo(out).size(), qint64(44 + 16000 - 1600));
        QCOMPARE(QDir(recDir()).entryList(QDir::Files).size(), 1);
    }
};

}  // namespace telvane

// Builds the application object that widgets need and runs the private slots. The .moc file is
// included because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(telvane::PrompterBoxTest)
#include "prompter_box_test.moc"
