// The telephony commands of the desktop program: the DTMF tones dialog and the Group and Ungroup
// dialogs of indexed prompt files, on the engines they drive.

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <filesystem>

#include "gui_support.h"
#include "platform/faults.h"
#include "platform/little_endian.h"
#include "sound/sound_format.h"
#include "sound/wave_file.h"
#include "telephony/dialogs/dtmf_box.h"
#include "telephony/dialogs/indexed_commands.h"
#include "telephony/dtmf.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// Answers the next file dialog of that name with path, or cancels it for an empty path.
void answerFileDialog(const QString& name, const QString& path, QString* title = nullptr,
                      QStringList* filters = nullptr, QString* directory = nullptr) {
    // The lambda copies its captures because it runs after this function has returned, once the
    // caller has opened the dialog. The pointers for title, filters and directory are copied as
    // pointers, so the variables behind them must live until the dialog has been answered.
    whenModalShows(name, [=](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        QVERIFY(d);
        if (title) *title = d->windowTitle();
        if (filters) *filters = d->nameFilters();
        if (directory) *directory = d->directory().absolutePath();
        // Cancelling comes after the title, filters and directory have been noted, so a cancelled
        // dialog can still be checked.
        if (path.isEmpty()) {
            d->reject();
            return;
        }
        d->selectFile(path);
        // The widget-based file dialog takes its answer from this line edit, so the full path is
        // put there as well as selected.
        if (auto* edit = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit")))
            edit->setText(path);
        // QFileDialog makes accept() protected. Through the QDialog base it is public, and being
        // virtual it still runs the file dialog's own version.
        static_cast<QDialog*>(d)->accept();
    });
}

QByteArray readAll(const QString& path) {
    QFile f(path);
    // A file that cannot be opened reads as empty, so a comparison with the expected bytes fails
    // instead of the helper having to report an error.
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

uint32_t le32(const QByteArray& b, int at) {
    // Nothing checks the range here: the array must hold at least at + 4 bytes.
    return platform::loadLittle32(reinterpret_cast<const uint8_t*>(b.constData()) + at);
}

// Settings and engines take paths as bytes in the file system's encoding, while the tests build
// them as QString.
std::string native(const QString& s) { return QFile::encodeName(s).toStdString(); }

// Each prompt is a name, its text and a blank line. The name is that of the phone file without its
// extension, so HELLO stands for HELLO.vox beside the script.
const char* kScript = "BEGIN SCRIPT\r\n\r\nHELLO\r\nHello\r\n\r\nBYE\r\nBye\r\n\r\nEND SCRIPT\r\n";

// A script with its phone files in home/prompts, and the settings that name them.
void makePrompts(const Home& home, FakeShell& shell, const char* script = kScript) {
    QDir(home.path()).mkpath(QStringLiteral("prompts"));
    // The output directory starts empty, so tests can prove that a refused or cancelled command
    // wrote nothing by checking that it still is.
    QDir(home.path()).mkpath(QStringLiteral("out"));
    writeBytes(home.file(QStringLiteral("prompts/greeting.txt")), QByteArray(script));
    // The lengths 1000 and 500 and the different patterns matter: the offsets worked out in the
    // grouping tests depend on the lengths, and the patterns show that the two prompts were not
    // swapped.
    writeBytes(home.file(QStringLiteral("prompts/HELLO.vox")), patternBytes(1000, 1));
    writeBytes(home.file(QStringLiteral("prompts/BYE.vox")), patternBytes(500, 2));
    Settings& s = shell.config;
    s.promptText = native(home.file(QStringLiteral("prompts/greeting.txt")));
    s.indexedDirectory = native(home.file(QStringLiteral("out")));
    s.phoneExtensions = "vox;pcm";
    s.indexedExtension = "vap";
    s.indexRate = 8000;
    // With 512 entries the index is far larger than the two prompts need, so the round trip also
    // covers the unused entries.
    s.indexNr = 512;
}

}  // namespace

class TelephonyDialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls init() before and cleanup() after each test function and each data row. The
    // injector is shared by the whole process, and a failed check returns from a test early, so a
    // fault still armed would otherwise strike in the next test.
    void init() { platform::FaultInjector::reset(); }
    void cleanup() { platform::FaultInjector::reset(); }

    void dtmfControlsCarryTheirTexts() {
        FakeShell shell;
        DtmfBox box(shell, nullptr);
        QCOMPARE(box.windowTitle(), QStringLiteral("DTMF tones"));
        const QList<QPair<int, QString>> texts{{1070, "1"},
                                               {1071, "2"},
                                               {1072, "3"},
                                               {1073, "4"},
                                               {1074, "5"},
                                               {1075, "6"},
                                               {1076, "7"},
                                               {1077, "8"},
                                               {1078, "9"},
                                               {1079, "*"},
                                               {1080, "0"},
                                               {1081, "#"},
                                               {1082, "A"},
                                               {1083, "B"},
                                               {1084, "C"},
                                               {1085, "D"},
                                               {1087, "Silence"},
                                               {1086, "Clear"},
                                               {1049, "Wave format"},
                                               {1050, "Linear PCM 8 bits"},
                                               {1051, "Linear PCM 16 bits"},
                                               {1052, "A-law PCM"},
                                               {1053, "Mu-law PCM"},
                                               {1054, "Oki ADPCM"},
                                               {1056, "8000 Hz"},
                                               {1058, "8117 Hz"},
                                               {1059, "11025 Hz"},
                                               {1060, "22050 Hz"},
                                               {1061, "44100 Hz"},
                                               {1, "Save as..."},
                                               {2, "Cancel"},
                                               {1150, "Help"}};
        for (const auto& [id, text] : texts) {
            // Checked before the text is read, so a missing button fails with its number instead
            // of a null pointer being followed.
            QVERIFY2(box.button(id), qPrintable(QString::number(id)));
            QCOMPARE(box.button(id)->text(), text);
        }
        QCOMPARE(box.digitsEdit()->property("ctlId").toInt(), 1088);
        QCOMPARE(box.progressBar()->property("ctlId").toInt(), 1089);
    }

    void dtmfKeypadBuildsTheString() {
        FakeShell shell;
        DtmfBox box(shell, nullptr);
        QVERIFY(box.digitsEdit()->text().isEmpty());
        // The numbers are in the order of the keypad's rows, not in counting order: A to D end the
        // rows as on a telephone keypad. Silence, 1087, comes last and adds the comma.
        for (const int id : {1070, 1071, 1072, 1082, 1073, 1074, 1075, 1083, 1076, 1077, 1078, 1084,
                             1079, 1080, 1081, 1085, 1087})
            box.button(id)->click();
        QCOMPARE(box.digitsEdit()->text(), QStringLiteral("123A456B789C*0#D,"));
        box.button(1086)->click();
        QVERIFY(box.digitsEdit()->text().isEmpty());

        // Typing: only the keypad's characters, a..d as A..D.
        QTest::keyClicks(box.digitsEdit(), QStringLiteral("1x2 b,c#q*"));
        // Of the ten characters typed, x, the space and q are dropped, and b and c are stored as
        // capitals, which leaves seven.
        QCOMPARE(box.digitsEdit()->text(), QStringLiteral("12B,C#*"));

        // 63 characters at most, typed or from the keypad; the 64th key is refused.
        box.button(1086)->click();
        QTest::keyClicks(box.digitsEdit(), QString(70, QLatin1Char('5')));
        QCOMPARE(box.digitsEdit()->text().size(), 63);
        // append() reports the refusal through its result, while the button click below must leave
        // the text as it is without any report. Both paths have to respect the limit that typing
        // has just reached.
        QVERIFY(!box.append('1'));
        box.button(1070)->click();
        QCOMPARE(box.digitsEdit()->text(), QString(63, QLatin1Char('5')));
        QCOMPARE(box.digits().size(), size_t{63});
    }

    void dtmfOpensWithTheDefaultFormatAndRate() {
        struct Row {
            int format;
            uint32_t rate;
            int wantFormat;
            int wantRate;  // -1: none
            bool waveRates;
        };
        // A rate with a button of its own keeps it. Of the others, 6053 and 6000 start on 8000 Hz,
        // while 16000 with wave output selects no rate at all. With a phone format, both 16000 and
        // 22050 fall back to 8000 Hz.
        const Row rows[] = {
            {1049, 22050, 1049, 1060, true},
            {1049, 6053, 1049, 1056, true},
            {1049, 8117, 1049, 1058, true},
            {1049, 44100, 1049, 1061, true},
            {1049, 16000, 1049, -1, true},
            {1052, 6000, 1052, 1056, false},
            {1054, 8117, 1054, 1058, false},
            // A phone format never starts on a rate it cannot take.
            {1054, 22050, 1054, 1056, false},
            {1053, 16000, 1053, 1056, false},
            // A format without a button here is wave output.
            {1039, 8000, 1049, 1056, true},
        };
        for (const Row& r : rows) {
            FakeShell shell;
            shell.config.convertFormat = int16_t(r.format);
            shell.config.convertRate = r.rate;
            DtmfBox box(shell, nullptr);
            QCOMPARE(box.selectedFormat(), r.wantFormat);
            // No selection is turned into -1, which is no button number, so it can be compared
            // with the table like any other result.
            QCOMPARE(box.selectedRate().value_or(-1), r.wantRate);
            // These three rates belong to wave output and are disabled for the phone formats in
            // the table. The two rates below stay enabled in each row.
            for (const int id : {1059, 1060, 1061})
                QCOMPARE(box.button(id)->isEnabled(), r.waveRates);
            for (const int id : {1056, 1058}) QVERIFY(box.button(id)->isEnabled());
        }
    }

    void dtmfPhoneFormatsTakeOnlyPhoneRates() {
        FakeShell shell;
        shell.config.convertFormat = 1049;
        shell.config.convertRate = 22050;
        DtmfBox box(shell, nullptr);
        // A-law cannot keep 22050 Hz, so the change of format moves the selection to 8000 Hz and
        // disables the button left behind.
        box.button(1052)->click();
        QCOMPARE(box.selectedRate().value_or(-1), 1056);
        QVERIFY(!box.button(1060)->isEnabled());
        box.button(1058)->click();
        box.button(1054)->click();  // a phone rate stays
        QCOMPARE(box.selectedRate().value_or(-1), 1058);
        box.button(1049)->click();
        QVERIFY(box.button(1060)->isEnabled());
        // Going back to wave output enables the higher rates again but does not bring back the
        // 22050 Hz chosen at the start: the phone rate picked in between stays.
        QCOMPARE(box.selectedRate().value_or(-1), 1058);
    }

    // The sample counts follow from the timing. For "12" at 8000 Hz the parts are 500 + 150 + 50 +
    // 150 + 500 = 1350 ms, or 10800 samples. The byte counts then depend on the format alone.
    void dtmfSavesTheToneFile_data() {
        QTest::addColumn<int>("format");
        QTest::addColumn<int>("rateId");
        QTest::addColumn<QString>("digits");
        QTest::addColumn<int>("samples");
        QTest::addColumn<int>("bytes");  // of the file; of the data chunk for wave
        // 500 ms around, 150 ms tones, 50 ms gaps, 500 ms a comma.
        QTest::newRow("wave 8000 12") << 1049 << 1056 << "12" << 10800 << 10800;
        // Each part is rounded down to whole samples before the sum: 5512 + 1653 + 551 + 1653 +
        // 5512 = 14881. Rounding the total of 1350 ms once would give 14883.
        QTest::newRow("wave 11025 12") << 1049 << 1059 << "12" << 14881 << 14881;
        // A comma takes the place of the gap between its neighbours: 500 + 150 + 500 + 150 + 500 =
        // 1800 ms, or 14400 samples, with no extra 50 ms on either side.
        QTest::newRow("pcm8 8000 1,2") << 1050 << 1056 << "1,2" << 14400 << 14400;
        // The samples are the same as for 8 bits, but each takes two bytes.
        QTest::newRow("pcm16 8000 1,2") << 1051 << 1056 << "1,2" << 14400 << 28800;
        // Again rounded part by part: three silences of 4058 and two tones of 1217 samples make
        // 14608.
        QTest::newRow("mulaw 8117 1,2") << 1053 << 1058 << "1,2" << 14608 << 14608;
        // Oki ADPCM packs two samples into a byte, so the file has half as many bytes as samples.
        QTest::newRow("oki 8000 1,2") << 1054 << 1056 << "1,2" << 14400 << 7200;
        // A comma at the end adds its own silence to the closing one: 500 + 150 + 500 + 500 = 1650
        // ms, or 13200 samples.
        QTest::newRow("alaw 8000 ends in comma") << 1052 << 1056 << "1," << 13200 << 13200;
    }
    void dtmfSavesTheToneFile() {
        QFETCH(int, format);
        QFETCH(int, rateId);
        QFETCH(QString, digits);
        QFETCH(int, samples);
        QFETCH(int, bytes);
        Home home;
        FakeShell shell;
        shell.config.phoneExtensions = "vox;pcm";
        // Wave and phone files get separate directories, so the directory the Save As dialog opens
        // in shows which setting was used.
        QDir(home.path()).mkpath(QStringLiteral("wave"));
        QDir(home.path()).mkpath(QStringLiteral("phone"));
        shell.config.phoneDirectory = native(home.file(QStringLiteral("phone")));
        shell.config.waveDirectory = native(home.file(QStringLiteral("wave")));
        DtmfBox box(shell, nullptr);
        box.button(format)->click();
        box.button(rateId)->click();
        box.digitsEdit()->setText(digits);

        const QString out =
            home.file(format == 1049 ? QStringLiteral("tones.wav") : QStringLiteral("tones.vox"));
        QString title;
        QStringList filters;
        QString directory;
        // The answer must be waiting before save() is called, because save() does not return until
        // the dialog has been dealt with.
        answerFileDialog(QStringLiteral("SaveAsDialog"), out, &title, &filters, &directory);
        MessageRecorder messages;
        box.save();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(title, QStringLiteral("Save As"));
        QCOMPARE(directory,
                 home.file(format == 1049 ? QStringLiteral("wave") : QStringLiteral("phone")));
        QCOMPARE(filters, QStringList{format == 1049 ? QStringLiteral("Wave files (*.wav)")
                                                     : QStringLiteral("Phone files (*.vox)")});
        QCOMPARE(box.resultFlag(), 1);
        // A successful save also hands the new file to the shell as its current sound, exactly
        // once; the path and sample count checked next come from there.
        QCOMPARE(shell.madeCurrent, 1);
        QCOMPARE(QString::fromStdString(shell.sound.path), QDir::toNativeSeparators(out));
        QCOMPARE(shell.sound.info.sampleCount, uint32_t(samples));
        QVERIFY(tempFiles(home).isEmpty());

        const uint32_t rate = dtmfRateOfButton(rateId);
        if (format == 1049) {
            const WaveReadResult w = readWaveFile(native(out));
            QCOMPARE(int(w.status), int(WaveReadStatus::Ok));
            QCOMPARE(w.info.format.wBitsPerSample, uint16_t{8});
            QCOMPARE(w.info.format.nChannels, uint16_t{1});
            QCOMPARE(w.info.format.nSamplesPerSec, rate);
            QCOMPARE(w.info.dataLength, uint32_t(bytes));
            // Half a second of silence, then the first tone.
            const QByteArray b = readAll(out);
            // Whole samples, rounded down as in the table: 5512 at 11025 Hz.
            const int lead = int(rate / 2);
            const QByteArray head = b.mid(int(w.info.dataOffset), lead);
            // In 8-bit wave data the samples are unsigned, so silence is the middle value 0x80 and
            // not zero.
            QCOMPARE(head, QByteArray(lead, char(0x80)));
            // The sample starts 10 ms into the first tone, at 4000 + 80 = 4080 bytes into the data
            // at 8000 Hz. A tone crosses the middle value now and then, so a few bytes of 0x80 are
            // allowed, but fewer than a quarter of the 200.
            const QByteArray tone = b.mid(int(w.info.dataOffset) + lead + int(rate / 100), 200);
            QVERIFY(tone.count(char(0x80)) < 50);
        } else {
            // Phone files have no header: the size of the file is the size of the data, and the
            // data starts at offset 0.
            QCOMPARE(QFileInfo(out).size(), qint64(bytes));
            QCOMPARE(shell.sound.info.dataOffset, uint32_t{0});
            QCOMPARE(shell.sound.info.format.nSamplesPerSec, rate);
        }
    }

    void dtmfEmptyStringDoesNothing() {
        Home home;
        FakeShell shell;
        DtmfBox box(shell, nullptr);
        MessageRecorder messages;
        bool asked = false;
        whenModalShows(
            QStringLiteral("SaveAsDialog"), [&](QWidget*) { asked = true; }, 200);
        box.save();
        // The events get time to run, so a dialog that opened late would still set the flag before
        // it is checked.
        QTest::qWait(300);
        QVERIFY(!asked);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(box.resultFlag(), 0);
        QCOMPARE(shell.madeCurrent, 0);
        QVERIFY(tempFiles(home).isEmpty());
    }

    void dtmfCancelledSaveLeavesNothing() {
        Home home;
        FakeShell shell;
        shell.config.waveDirectory = native(home.path());
        // A wave file already in the directory shows that a cancelled save neither adds to what is
        // there nor changes it.
        const QString existing = home.file(QStringLiteral("keep.wav"));
        writeBytes(existing, waveBytes(100));
        DtmfBox box(shell, nullptr);
        box.show();
        box.digitsEdit()->setText(QStringLiteral("123"));
        // The empty path makes the helper reject the dialog.
        answerFileDialog(QStringLiteral("SaveAsDialog"), QString());
        box.save();
        // Cancelling the file dialog goes back to the tones dialog, which stays open for another
        // try, unlike the failures tested next.
        QVERIFY(box.isVisible());
        QCOMPARE(box.resultFlag(), 0);
        QCOMPARE(shell.madeCurrent, 0);
        QVERIFY(tempFiles(home).isEmpty());
        QCOMPARE(QDir(home.path()).entryList({QStringLiteral("*.wav")}, QDir::Files),
                 QStringList{QStringLiteral("keep.wav")});
        QCOMPARE(readAll(existing), waveBytes(100));
    }

    void dtmfFailuresCloseTheDialog() {
        struct Row {
            const char* name;
            platform::FaultOp op;
            long n;
            bool shortResult;
            const char* text;
            const char* caption;
        };
        // Each row makes the first call of one kind fail during the save. The caption is not the
        // same throughout: a failed write to the temporary file shows the digits, here "12", as
        // its caption.
        const Row rows[] = {
            {"memory", platform::FaultOp::Allocate, 1, false,
             "Not enough memory left to run this function.\r\nClose one or more applications and "
             "try again",
             "DTMF"},
            {"temp create", platform::FaultOp::Create, 1, false,
             "Could not create temp file.\r\nDisk full?", "DTMF"},
            {"temp write", platform::FaultOp::Write, 1, true,
             "Could not write to temp file.\r\nDisk full?", "12"},
        };
        for (const Row& r : rows) {
            Home home;
            FakeShell shell;
            DtmfBox box(shell, nullptr);
            box.show();
            box.digitsEdit()->setText(QStringLiteral("12"));
            MessageRecorder messages;
            // Calls made while the dialog was being built must not count, or the first call would
            // not be the one inside save().
            platform::FaultInjector::reset();
            platform::FaultInjector::arm(r.op, r.n, r.shortResult);
            box.save();
            // The fault is cleared before the checks, which look at files themselves.
            platform::FaultInjector::reset();
            QVERIFY2(messages.shown.size() == 1, r.name);
            QCOMPARE(messages.shown[0].text, shownText(r.text));
            QCOMPARE(messages.shown[0].caption, QString::fromLatin1(r.caption));
            QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
            // An engine failure closes the dialog and leaves the result at 0, as nothing had been
            // saved before it.
            QVERIFY2(!box.isVisible(), r.name);
            QCOMPARE(box.resultFlag(), 0);
            QVERIFY(tempFiles(home).isEmpty());
        }
    }

    void dtmfEncoderFailureClosesWithTheResultSoFar() {
        struct Row {
            int format;
            const char* tag;
        };
        // Wave and phone output go through different encoders, and the start of the message tells
        // which of them failed.
        for (const Row& r : {Row{1049, "I2W:"}, Row{1052, "I2D:"}}) {
            Home home;
            FakeShell shell;
            shell.config.phoneExtensions = "vox";
            DtmfBox box(shell, nullptr);
            box.show();
            box.button(r.format)->click();
            box.digitsEdit()->setText(QStringLiteral("5"));
            // The first save succeeds for two reasons: it gives the dialog a result to keep, and
            // it shows how many files a save creates. It also shows that an extension given by the
            // user is kept as it is.
            const QString first = home.file(QStringLiteral("first.out"));
            answerFileDialog(QStringLiteral("SaveAsDialog"), first);
            platform::FaultInjector::reset();
            box.save();
            QCOMPARE(box.resultFlag(), 1);
            // The output is the last file a save creates.
            const long creates = platform::FaultInjector::calls(platform::FaultOp::Create);

            const QString second = home.file(QStringLiteral("second.out"));
            answerFileDialog(QStringLiteral("SaveAsDialog"), second);
            MessageRecorder messages;
            platform::FaultInjector::reset();
            // Armed with the count from the first save, the fault hits the same step of the
            // second: if a save creates two files, the second one fails, which is the output. The
            // temporary work before it goes through.
            platform::FaultInjector::arm(platform::FaultOp::Create, creates);
            box.save();
            platform::FaultInjector::reset();
            QCOMPARE(messages.shown.size(), 1);
            QCOMPARE(messages.shown[0].caption, QStringLiteral("DTMF"));
            QVERIFY2(messages.shown[0].text.startsWith(QLatin1String(r.tag)),
                     qPrintable(messages.shown[0].text));
            QVERIFY(!box.isVisible());
            // The failed second save takes nothing back: the result stays 1, and the shell keeps
            // the first file as its sound, made current once.
            QCOMPARE(box.resultFlag(), 1);
            QCOMPARE(shell.madeCurrent, 1);
            QCOMPARE(QString::fromStdString(shell.sound.path), QDir::toNativeSeparators(first));
            QVERIFY(!QFileInfo::exists(second));
            QVERIFY(tempFiles(home).isEmpty());
            QCOMPARE(QDir(home.path()).entryList(QDir::Files), QStringList{"first.out"});
        }
    }

    void dtmfIgnoresCloseAndSaveWhileSaving() {
        Home home;
        FakeShell shell;
        shell.config.waveDirectory = native(home.path());
        DtmfBox box(shell, nullptr);
        box.show();
        box.digitsEdit()->setText(QStringLiteral("9"));
        const QString out = home.file(QStringLiteral("a.wav"));
        // The callback runs inside save(), while its Save As dialog is open, so the calls in it
        // reach the tones dialog in the middle of a save.
        whenModalShows(QStringLiteral("SaveAsDialog"), [&](QWidget* w) {
            // While the file is being chosen and written, Cancel and Save wait.
            box.button(2)->click();
            box.close();
            box.save();  // would stack a second Save As
            auto* d = qobject_cast<QFileDialog*>(w);
            d->selectFile(out);
            static_cast<QDialog*>(d)->accept();
        });
        box.save();
        // The Cancel and the close made during the save were dropped, not put off: the dialog is
        // still open afterwards, and a new Cancel then works at once.
        QVERIFY(box.isVisible());
        QCOMPARE(box.resultFlag(), 1);
        QVERIFY(QFileInfo::exists(out));
        box.button(2)->click();
        QVERIFY(!box.isVisible());
    }

    void dtmfDialogResultCountsTheSaves() {
        Home home;
        FakeShell shell;
        shell.config.waveDirectory = native(home.path());
        const QString out = home.file(QStringLiteral("a.wav"));
        int result = -1;
        // Dialogs are nested here. The callback runs inside the tones dialog and arranges the
        // answer for Save As before it clicks the button that opens it. The click returns when the
        // save is over, so Cancel follows a finished save.
        whenModalShows(QStringLiteral("DTMFBox"), [&](QWidget* w) {
            auto* box = qobject_cast<DtmfBox*>(w);
            QVERIFY(box);
            box->button(1070)->click();
            answerFileDialog(QStringLiteral("SaveAsDialog"), out);
            box->button(1)->click();
            box->button(2)->click();
        });
        result = runDtmfBox(shell);
        // Leaving through Cancel still returns 1, because the result tells of the save and not of
        // the button that closed the dialog.
        QCOMPARE(result, 1);
        QVERIFY(QFileInfo::exists(out));
        QCOMPARE(shell.sound.title, std::string("a.wav"));

        // Closed without a save: 0.
        whenModalShows(QStringLiteral("DTMFBox"),
                       [&](QWidget* w) { qobject_cast<DtmfBox*>(w)->button(2)->click(); });
        QCOMPARE(runDtmfBox(shell), 0);
    }

    void groupStartsFromTheSettings() {
        // The rates 6000, 8000 and 8117 each select a button of their own. Button 1057 is selected
        // for 6053 and also for values that match none, such as 7000 and 0, so the dialog opens
        // with a rate chosen.
        const QList<QPair<uint16_t, int>> rates{{6000, 1055}, {8000, 1056}, {8117, 1058},
                                                {6053, 1057}, {7000, 1057}, {0, 1057}};
        for (const auto& [rate, button] : rates) {
            FakeShell shell;
            shell.config.promptText = "/p/greeting.txt";
            shell.config.indexedDirectory = "/p/out";
            shell.config.indexRate = rate;
            shell.config.indexNr = 300;
            GroupBox box(shell.config, nullptr);
            QCOMPARE(box.windowTitle(), QStringLiteral("Group to indexed file"));
            QCOMPARE(box.field(1149)->text(), QStringLiteral("/p/greeting.txt"));
            QCOMPARE(box.field(1138)->text(), QStringLiteral("/p/out"));
            QCOMPARE(box.field(1155)->text(), QStringLiteral("300"));
            QVERIFY(box.button(button)->isChecked());
        }
        FakeShell shell;
        shell.config.promptText = "/p/greeting.txt";
        UngroupBox u(shell.config, nullptr);
        QCOMPARE(u.windowTitle(), QStringLiteral("Ungroup indexed file"));
        // The indexed file has to be named by the user, so its field starts empty; the target
        // directory is taken from the script's path, "/p" from "/p/greeting.txt".
        QVERIFY(u.field(1138)->text().isEmpty());
        QCOMPARE(u.field(1149)->text(), QStringLiteral("/p"));
        QVERIFY(!qobject_cast<QCheckBox*>(u.button(1152))->isChecked());
        QCOMPARE(u.button(1152)->text(), QStringLiteral("Generate a prompts script file"));
        for (const auto& [id, text] : QList<QPair<int, QString>>{{1, "Ungroup"},
                                                                 {2, "Cancel"},
                                                                 {1150, "Help"},
                                                                 {1147, "Browse..."},
                                                                 {1140, "Browse..."}})
            QCOMPARE(u.button(id)->text(), text);
    }

    // Groups two prompts, splits the result with a new script and groups that script again. The
    // last file must equal the first byte for byte, which ties the two commands together more
    // firmly than checking each alone.
    void groupThenUngroupRoundTrip() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        MessageRecorder messages;
        whenModalShows(QStringLiteral("GroupBox"), [&](QWidget* w) {
            auto* box = qobject_cast<GroupBox*>(w);
            QVERIFY(box);
            box->button(1)->click();
        });
        QCOMPARE(runGroupCommand(shell), 1);
        const QString indexed = home.file(QStringLiteral("out/greeting.vap"));
        // Each command ends with what it made, and where.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Group to indexed"));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Information);
        QCOMPARE(messages.shown[0].text, QStringLiteral("2 prompts grouped into %1.").arg(indexed));
        const QByteArray b = readAll(indexed);
        // The header has 24 bytes and each of the 512 index entries 12, so the data starts at 24 +
        // 6144 = 6168. Then come 1000 bytes of sound, "Hello" with its closing zero (6), 500 bytes
        // of sound and "Bye" with its zero (4): 7678 in all.
        QCOMPARE(b.size(), 7678);
        QCOMPARE(le32(b, 0), 512u);
        QCOMPARE(le32(b, 4), 8000u);
        QCOMPARE(le32(b, 8), 2u);
        // An entry holds the offset of the sound, its length and the offset of its text. The first
        // sound ends at 6168 + 1000 = 7168, where its text starts; the second sound follows at
        // 7174.
        QCOMPARE(le32(b, 24), 6168u);
        QCOMPARE(le32(b, 28), 1000u);
        QCOMPARE(le32(b, 32), 7168u);
        QCOMPARE(le32(b, 36), 7174u);
        QCOMPARE(le32(b, 40), 500u);
        QCOMPARE(le32(b, 44), 7674u);
        // The 510 entries not in use are zero, from byte 48 up to the data at 6168.
        QCOMPARE(b.mid(48, 12 * 510), QByteArray(12 * 510, 0));
        QCOMPARE(b.mid(6168, 1000), patternBytes(1000, 1));
        // A length of 6 takes in the zero that ends the text.
        QCOMPARE(b.mid(7168, 6), QByteArray("Hello", 6));
        QVERIFY(tempFiles(home).isEmpty());

        // Ungroup it, with a script, into a directory of its own.
        QDir(home.path()).mkpath(QStringLiteral("split"));
        const QString split = home.file(QStringLiteral("split"));
        whenModalShows(QStringLiteral("UngroupBox"), [&](QWidget* w) {
            auto* box = qobject_cast<UngroupBox*>(w);
            box->field(1138)->setText(indexed);
            box->field(1149)->setText(split);
            // The checkbox starts off, so a single click asks for the script.
            box->button(1152)->click();
            box->button(1)->click();
        });
        QCOMPARE(runUngroupCommand(shell), 1);
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(messages.shown[1].caption, QStringLiteral("Ungroup indexed"));
        QCOMPARE(messages.shown[1].text,
                 QStringLiteral("2 prompt files written to %1.\nPrompts script: %1/greeting.txt")
                     .arg(split));
        // The indexed file does not hold the prompts' old names. New ones are made from the first
        // four letters of its own name and a four-digit number, so "greeting" gives gree0001.
        QCOMPARE(readAll(split + QStringLiteral("/gree0001.vox")), patternBytes(1000, 1));
        QCOMPARE(readAll(split + QStringLiteral("/gree0002.vox")), patternBytes(500, 2));
        // The new script uses these made-up names and closes each text with a line "--", which the
        // script first grouped did not have.
        QCOMPARE(readAll(split + QStringLiteral("/greeting.txt")),
                 QByteArray("BEGIN SCRIPT\r\n\r\ngree0001\r\nHello\r\n--\r\n\r\n"
                            "gree0002\r\nBye\r\n--\r\n\r\nEND SCRIPT\r\n"));

        // The script written beside its files groups again into the same file.
        QFile::rename(indexed, home.file(QStringLiteral("first.vap")));
        whenModalShows(QStringLiteral("GroupBox"), [&](QWidget* w) {
            auto* box = qobject_cast<GroupBox*>(w);
            box->field(1149)->setText(split + QStringLiteral("/greeting.txt"));
            box->button(1)->click();
        });
        QCOMPARE(runGroupCommand(shell), 1);
        // Neither the changed names nor the "--" lines find their way into the indexed file;
        // otherwise the bytes or the offsets would differ.
        QCOMPARE(readAll(indexed), b);
    }

    // A name that is not UTF-8 cannot pass through the field's text: the field gives back the
    // bytes it was filled with.
    void groupFindsAScriptWhoseNameIsNotUtf8() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        const std::string prompts = native(home.file(QStringLiteral("prompts")));
        // The byte 0xE9 opens a longer sequence in UTF-8, and the full stop after it cannot
        // continue one, so the name is not valid UTF-8.
        const std::string script = prompts + "/caf\xe9.txt";
        // The name stays in std::string and std::filesystem throughout, as turning it into a
        // QString could change the byte.
        std::filesystem::copy_file(prompts + "/greeting.txt", script);
        shell.config.promptText = script;
        GroupBox box(shell.config, nullptr);
        QCOMPARE(box.params().scriptPath, script);
        QVERIFY(box.group());
        // The byte must survive into the name of the output as well, since that is built from the
        // script's name.
        QVERIFY(std::filesystem::exists(native(home.file(QStringLiteral("out"))) + "/caf\xe9.vap"));
    }

    void groupTakesTheRateAndCapacityOfTheDialog() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        GroupBox box(shell.config, nullptr);
        // The settings say 8000 Hz and 512 entries; both are changed in the dialog, so the file
        // shows which source the command follows.
        box.button(1058)->click();
        box.field(1155)->setText(QStringLiteral("3"));
        QVERIFY(box.group());
        const QByteArray b = readAll(home.file(QStringLiteral("out/greeting.vap")));
        QCOMPARE(le32(b, 0), 3u);
        QCOMPARE(le32(b, 4), 8117u);
        // With a capacity of 3 the index takes 36 bytes, and the first sound starts at 24 + 36 =
        // 60 instead of 6168.
        QCOMPARE(le32(b, 24), 24u + 36u);
        QCOMPARE(b.size(), 24 + 36 + 1000 + 6 + 500 + 4);
    }

    void groupRefusals_data() {
        QTest::addColumn<QString>("script");  // empty: the default
        QTest::addColumn<QString>("capacity");
        QTest::addColumn<bool>("removePhone");
        QTest::addColumn<QString>("text");
        QTest::addColumn<bool>("staysOpen");
        // An empty script column keeps the default script, so this row fails because of the
        // removed phone file alone.
        QTest::newRow("missing phone file")
            << ""
            << "512" << true << "Could not open one of the phone files." << true;
        // "missing.txt" is not taken as the text of a script: the test puts it into the field as a
        // path with no file behind it.
        QTest::newRow("no script") << "missing.txt"
                                   << "512" << false << "Cannot open the prompt file." << true;
        QTest::newRow("empty script") << "BEGIN SCRIPT\r\n\r\nEND SCRIPT\r\n"
                                      << "512" << false << "The prompt file is empty." << true;
        QTest::newRow("not a script") << "HELLO\r\n\r\n"
                                      << "512" << false << "This is not a prompt file." << true;
        // This script differs from a good one in a single point, the missing line end after END
        // SCRIPT, and is refused as corrupt.
        QTest::newRow("no END SCRIPT line end")
            << "BEGIN SCRIPT\r\n\r\nHELLO\r\nHello\r\n\r\nEND SCRIPT"
            << "512" << false << "Prompt file is corrupt." << true;
        QTest::newRow("capacity 0")
            << ""
            << "0" << false << "Max. nr. of prompts must be\r\nbetween 1 and 65535." << true;
        // Text that is not a number gets the same message as a number out of range.
        QTest::newRow("capacity not a number")
            << ""
            << "many" << false << "Max. nr. of prompts must be\r\nbetween 1 and 65535." << true;
    }
    void groupRefusals() {
        QFETCH(QString, script);
        QFETCH(QString, capacity);
        QFETCH(bool, removePhone);
        QFETCH(QString, text);
        QFETCH(bool, staysOpen);
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        // HELLO.vox stays, so the first prompt of the script can be found and the second cannot.
        // Even then the output directory must be empty.
        if (removePhone) QFile::remove(home.file(QStringLiteral("prompts/BYE.vox")));
        GroupBox box(shell.config, nullptr);
        box.show();
        // The dialog is already open when the script is replaced on disk. That is early enough,
        // because the script is read when group() runs and the field holds nothing but its path.
        if (script == QStringLiteral("missing.txt"))
            box.field(1149)->setText(home.file(script));
        else if (!script.isEmpty())
            writeBytes(home.file(QStringLiteral("prompts/greeting.txt")), script.toLatin1());
        box.field(1155)->setText(capacity);
        MessageRecorder messages;
        QVERIFY(!box.group());
        // Called directly, group() shows the refusal and nothing more, so exactly one message is
        // expected.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Group to indexed"));
        QCOMPARE(messages.shown[0].text, shownText(text.toLatin1().constData()));
        QCOMPARE(box.isVisible(), staysOpen);
        QVERIFY(QDir(home.file(QStringLiteral("out"))).isEmpty());
        QVERIFY(tempFiles(home).isEmpty());
    }

    void groupKeepsAnOlderFileWhenItFails() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        const QString indexed = home.file(QStringLiteral("out/greeting.vap"));
        // The older file has the very name the command would write. It must keep its content when
        // the grouping fails, so the target may not be touched before the new file is complete.
        writeBytes(indexed, QByteArray("older"));
        QFile::remove(home.file(QStringLiteral("prompts/HELLO.vox")));
        GroupBox box(shell.config, nullptr);
        MessageRecorder messages;
        QVERIFY(!box.group());
        QCOMPARE(readAll(indexed), QByteArray("older"));
        // The list also shows that no half-written file was left beside the old one.
        QCOMPARE(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files),
                 QStringList{QStringLiteral("greeting.vap")});
    }

    void cancelLeavesNothing() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        whenModalShows(QStringLiteral("GroupBox"),
                       [](QWidget* w) { qobject_cast<GroupBox*>(w)->button(2)->click(); });
        QCOMPARE(runGroupCommand(shell), 0);
        QVERIFY(QDir(home.file(QStringLiteral("out"))).isEmpty());
        whenModalShows(QStringLiteral("UngroupBox"), [&](QWidget* w) {
            auto* box = qobject_cast<UngroupBox*>(w);
            // Ungroup would start on the script's directory, which already holds files. Pointing
            // it at the empty output directory lets the check below notice anything that was
            // written.
            box->field(1149)->setText(home.file(QStringLiteral("out")));
            box->button(2)->click();
        });
        QCOMPARE(runUngroupCommand(shell), 0);
        QVERIFY(QDir(home.file(QStringLiteral("out"))).isEmpty());
        QVERIFY(tempFiles(home).isEmpty());
    }

    void ungroupRefusesAFileItCannotOpen() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        UngroupBox box(shell.config, nullptr);
        box.show();
        box.field(1138)->setText(home.file(QStringLiteral("none.vap")));
        box.field(1149)->setText(home.file(QStringLiteral("out")));
        MessageRecorder messages;
        QVERIFY(!box.ungroup());
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Ungroup indexed"));
        QCOMPARE(messages.shown[0].text, QStringLiteral("Cannot open the indexed file."));
        // The dialog stays open after a refusal, so another file can be named.
        QVERIFY(box.isVisible());
        QVERIFY(QDir(home.file(QStringLiteral("out"))).isEmpty());
    }

    void ungroupSkipsEmptyEntries() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        // Three prompts with the middle entry cleared.
        QByteArray b(24 + 12 * 4, 0);
        // Writes a value with its lowest byte first, the order in which le32() reads it back.
        auto put = [&b](int at, uint32_t v) {
            for (int i = 0; i < 4; ++i) b[at + i] = char((v >> (8 * i)) & 0xFF);
        };
        // The header states room for 4 entries, 8000 Hz and 3 prompts in use; the count includes
        // the cleared one.
        put(0, 4);
        put(4, 8000);
        put(8, 3);
        // The index ends at 24 + 48 = 72, so the first sound of 10 bytes lies at 72 and its text
        // at 82. The later sounds, of 11 and 12 bytes, start at 84 and 97.
        uint32_t pos = uint32_t(b.size());
        for (int i = 0; i < 3; ++i) {
            const QByteArray data = patternBytes(10 + i, i);
            // The entry in the middle stays zero while its sound is still in the file, so skipping
            // it must go by the entry and not by the data.
            if (i != 1) {
                put(24 + 12 * i, pos);
                put(28 + 12 * i, uint32_t(data.size()));
                // The third entry gets the text offset 0, which stands for no text, although the
                // bytes of one follow its sound.
                put(32 + 12 * i, i == 2 ? 0u : pos + uint32_t(data.size()));
            }
            b += data;
            b += QByteArray("t", 2);
            pos = uint32_t(b.size());
        }
        const QString indexed = home.file(QStringLiteral("AB.vap"));
        writeBytes(indexed, b);
        UngroupBox box(shell.config, nullptr);
        box.field(1138)->setText(indexed);
        box.field(1149)->setText(home.file(QStringLiteral("out")));
        qobject_cast<QCheckBox*>(box.button(1152))->setChecked(true);
        MessageRecorder messages;
        QVERIFY(box.ungroup());
        // No closing report is expected here: ungroup() is called directly, and the report with
        // the counts came when the whole command was run.
        QVERIFY(messages.shown.isEmpty());
        // The number in a name is the entry's place in the index, so the third entry stays AB0003
        // and the gap remains visible. The prefix is just "AB", as the name has fewer than four
        // letters.
        QCOMPARE(QDir(home.file(QStringLiteral("out"))).entryList(QDir::Files),
                 (QStringList{"AB.txt", "AB0001.vox", "AB0003.vox"}));
        QCOMPARE(readAll(home.file(QStringLiteral("out/AB0003.vox"))), patternBytes(12, 2));
        // A prompt without text gets a "--" line where the text would be, followed by the usual
        // closing one. The skipped entry does not appear in the script at all.
        QCOMPARE(readAll(home.file(QStringLiteral("out/AB.txt"))),
                 QByteArray("BEGIN SCRIPT\r\n\r\nAB0001\r\nt\r\n--\r\n\r\n"
                            "AB0003\r\n--\r\n--\r\n\r\nEND SCRIPT\r\n"));
    }

    void browseReplacesTheField() {
        Home home;
        FakeShell shell;
        makePrompts(home, shell);
        GroupBox box(shell.config, nullptr);
        const QString other = home.file(QStringLiteral("prompts/HELLO.vox"));
        answerFileDialog(QStringLiteral("BrowseDialog"), other);
        box.button(1147)->click();
        QCOMPARE(box.field(1149)->text(), QDir::toNativeSeparators(other));
        // The second dialog is cancelled, and the field must keep the path from the first instead
        // of being emptied.
        answerFileDialog(QStringLiteral("BrowseDialog"), QString());
        box.button(1147)->click();
        QCOMPARE(box.field(1149)->text(), QDir::toNativeSeparators(other));

        QString title;
        whenModalShows(QStringLiteral("DirectoryChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            title = d->windowTitle();
            // The chooser is moved into the directory and accepted without a name, so the
            // directory it stands in is the answer.
            d->setDirectory(home.file(QStringLiteral("prompts")));
            static_cast<QDialog*>(d)->accept();
        });
        box.button(1140)->click();
        QCOMPARE(title, QStringLiteral("Save indexed to"));
        QCOMPARE(box.field(1138)->text(),
                 QDir::toNativeSeparators(home.file(QStringLiteral("prompts"))));
    }
};

QTEST_MAIN(TelephonyDialogsTest)
#include "telephony_dialogs_test.moc"
