// The Format conversion dialog: how it opens, its command table, the checks of Convert and their
// messages, real conversions with the written file made current, Save As and its proposal, the
// progress bar's picture.

#include "pipeline/dialogs/convert_box.h"

#include <QAbstractButton>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QTest>

#include "commands/commands.h"
#include "gui_support.h"
#include "shell/app/main_window.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/shell_context.h"
#include "shell/dialogs/window_support.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// The sound in path made current, a phone file as format at rate.
QString writePhone(const Home& home, const QString& name, int bytes) {
    // Sample bytes that vary: 0, 37, 74 and so on modulo 256, so index 7 gives 259 - 256 = 3. As
    // 37 is odd, 256 bytes in a row take every value once.
    QByteArray data;
    for (int i = 0; i < bytes; ++i) data.append(static_cast<char>((i * 37) & 0xff));
    writeBytes(home.file(name), data);
    return home.file(name);
}

// Returns the path so that the call can stand directly inside openSound.
QString writeWave(const Home& home, const QString& name, uint32_t samples, uint32_t rate) {
    writeBytes(home.file(name), waveBytes(samples, rate));
    return home.file(name);
}

// Gaps in the range are allowed, since an id without a button is skipped. The result is in
// ascending order of id, so the expected lists must be written that way too.
QList<int> checkedIds(const ConvertBox& box, int first, int last) {
    QList<int> out;
    for (int id = first; id <= last; ++id)
        if (box.button(id) != nullptr && box.button(id)->isChecked()) out << id;
    return out;
}

}  // namespace

// Controls are reached by their numeric ids, as a user would reach them by mouse. Modal dialogs
// that open during a test are answered by helpers set up beforehand, and messages are collected by
// MessageRecorder instead of waiting for a click.
class ConvertBoxTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }

    // Opens the box once per row with another source and other settings, and checks the state
    // before anything is clicked.
    void opensWithTheSourceAndTheConvertingSettings() {
        Home home;
        struct Row {
            const char* what;
            bool wave;
            // Used for phone files only; a wave file carries its own format, so those rows leave
            // it empty.
            PhoneFormat format;
            uint32_t rate;
            int16_t outFormat;
            uint32_t outRate;
            QList<int> source;  // checked source buttons, each enabled
            QList<int> output;  // checked output buttons
            uint32_t wantRate;  // the output rate the dialog holds
            bool waveRatesOn;
        };
        // The first four rows have settings that fit. In the last two they do not: 22050 Hz cannot
        // go with a phone format, so the rate becomes 0 and no rate is checked, and 1044 is the id
        // of a source button, so no output format is chosen while the 8000 Hz rate is kept.
        const Row rows[] = {
            {"wave 22050 to wave 44100",
             true,
             {},
             22050,
             1049,
             44100,
             {1039},
             {1049, 1061},
             44100,
             true},
            {"linear 16 at 8000",
             false,
             PhoneFormat::Linear16,
             8000,
             1054,
             6053,
             {1041, 1046},
             {1054, 1057},
             6053,
             false},
            {"linear 8 at 6000",
             false,
             PhoneFormat::Linear8,
             6000,
             1052,
             8117,
             {1040, 1045},
             {1052, 1058},
             8117,
             false},
            {"oki at 6053",
             false,
             PhoneFormat::OkiAdpcm,
             6053,
             1050,
             8000,
             {1044, 1047},
             {1050, 1056},
             8000,
             false},
            {"a rate without a button", true, {}, 8000, 1049, 16000, {1039}, {1049}, 16000, true},
            {"a wave rate for phone output", true, {}, 8000, 1053, 22050, {1039}, {1053}, 0, false},
            {"a format without a button", true, {}, 8000, 1044, 8000, {1039}, {1056}, 8000, false},
        };
        for (const Row& r : rows) {
            FakeShell shell;
            shell.config.convertFormat = r.outFormat;
            shell.config.convertRate = r.outRate;
            shell.config.volumeNorm = 77;
            shell.config.silenceThreshold = 3;
            shell.sound = r.wave ? openSound(writeWave(home, "a.wav", 100, r.rate))
                                 : openSound(writePhone(home, "a.vox", 100), r.format, r.rate);
            ConvertBox box(shell);
            QVERIFY2(box.windowTitle() == QStringLiteral("Format conversion"), r.what);
            QCOMPARE(checkedIds(box, 1039, 1048), r.source);
            // The source buttons only display what the file is: those that apply are enabled and
            // checked, the others are disabled.
            for (int id = 1039; id <= 1048; ++id)
                QCOMPARE(box.button(id)->isEnabled(), r.source.contains(id));
            auto* sourceRate = qobject_cast<QLabel*>(box.control(1062));
            // The label shows the rate of a wave source. For phone files the rate is shown by the
            // buttons 1045 to 1048 instead, and the label is disabled and reads "---".
            QCOMPARE(sourceRate->isEnabled(), r.wave);
            QCOMPARE(sourceRate->text(),
                     r.wave ? QStringLiteral("%1 Hz").arg(r.rate) : QStringLiteral("---"));
            // The button for 16000 Hz is 1164, beyond this range, so the row with that rate
            // expects just 1049 here while outputRate still gives 16000.
            QCOMPARE(checkedIds(box, 1049, 1061), r.output);
            QCOMPARE(box.outputRate(), r.wantRate);
            // The format 1044 from the settings is not an output format and must read back as 0.
            QCOMPARE(box.outputFormatId(), r.outFormat == 1044 ? 0 : int(r.outFormat));
            for (int id = 1059; id <= 1061; ++id)
                QCOMPARE(box.button(id)->isEnabled(), r.waveRatesOn);
            // The weak low pass is the starting choice, whatever the row, and stands for the
            // factor 10.
            QCOMPARE(checkedIds(box, 1113, 1115), QList<int>{1115});
            QCOMPARE(box.lowPassFactor(), 10u);
            QCOMPARE(box.edit(1126)->text(), QStringLiteral("77"));
            QCOMPARE(box.edit(1125)->text(), QStringLiteral("3"));
            // Both fields already hold the values from the settings but stay disabled, because the
            // options they belong to start unticked.
            QVERIFY(!box.edit(1126)->isEnabled());
            QVERIFY(!box.edit(1125)->isEnabled());
            QCOMPARE(box.progressText(), QStringLiteral("Idle"));
            QCOMPARE(box.percent(), 0);
        }
    }

    void textsOfTheControls() {
        Home home;
        FakeShell shell;
        shell.sound = openSound(writeWave(home, "a.wav", 100, 8000));
        ConvertBox box(shell);
        // The ids do not rise with the rates: 1046 is 8000 Hz and 1047 is 6053 Hz. The output side
        // has the same order, with 1056 for 8000 and 1057 for 6053.
        const QList<QPair<int, QString>> texts{{1039, "Wave format at"},
                                               {1040, "Linear PCM 8 bits"},
                                               {1041, "Linear PCM 16 bits"},
                                               {1042, "A-law PCM"},
                                               {1043, "Mu-law PCM"},
                                               {1044, "Oki ADPCM"},
                                               {1045, "6000 Hz"},
                                               {1047, "6053 Hz"},
                                               {1046, "8000 Hz"},
                                               {1048, "8117 Hz"},
                                               {1049, "Wave format"},
                                               {1050, "Linear PCM 8 bits"},
                                               {1054, "Oki ADPCM"},
                                               {1055, "6000 Hz"},
                                               {1059, "11025 Hz"},
                                               {1060, "22050 Hz"},
                                               {1061, "44100 Hz"},
                                               {1113, "Low pass strong"},
                                               {1115, "Low pass weak"},
                                               {1118, "Leader/Trailer"},
                                               {1137, "Center sound"},
                                               {1119, "Normalize volume"},
                                               {1, "Convert"},
                                               {2, "Cancel"},
                                               {1150, "Help"}};
        for (const auto& [id, text] : texts) QCOMPARE(box.button(id)->text(), text);
        QCOMPARE(qobject_cast<QLabel*>(box.control(1063))->text(), QStringLiteral("Recorded at:"));
        QVERIFY(box.control(1089) != nullptr);
    }

    // One box goes through a chain of clicks, each step starting from the state the last one left,
    // so the order of the blocks matters.
    void commandTable() {
        Home home;
        FakeShell shell;
        shell.config.convertFormat = 1049;
        shell.config.convertRate = 44100;
        shell.sound = openSound(writeWave(home, "a.wav", 100, 8000));
        MessageRecorder messages;
        ConvertBox box(shell);
        box.show();

        // Leaving wave output takes the wave-only rate with it.
        box.button(1054)->click();
        QCOMPARE(box.outputFormatId(), 1054);
        // 44100 Hz is not offered for Oki ADPCM, so the rate falls back to 0, which means none
        // chosen, and not to some other rate.
        QCOMPARE(box.outputRate(), 0u);
        QVERIFY(!box.button(1061)->isChecked());
        for (int id = 1059; id <= 1061; ++id) QVERIFY(!box.button(id)->isEnabled());
        // Convert waits for a rate, and says so.
        box.button(1)->click();
        // Lets events run for a moment, so that a message shown after the click has returned is
        // counted too.
        QTest::qWait(30);
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text, QStringLiteral("Choose an output sample rate."));
        messages.shown.clear();
        QVERIFY(box.isVisible());

        // A phone rate stays through a change between phone formats and back to wave.
        box.button(1057)->click();
        QCOMPARE(box.outputRate(), 6053u);
        // 6053 Hz fits both phone formats and wave output, so neither of these two changes of
        // format may clear it.
        box.button(1052)->click();
        box.button(1049)->click();
        QCOMPARE(box.outputRate(), 6053u);
        for (int id = 1059; id <= 1061; ++id) QVERIFY(box.button(id)->isEnabled());
        box.button(1060)->click();
        QCOMPARE(box.outputRate(), 22050u);
        // Clicking the format that is already chosen must not reset the rate.
        box.button(1049)->click();
        QCOMPARE(box.outputRate(), 22050u);

        // The strong filter stands for the factor 7 and the weak one for 10, so a smaller factor
        // cuts more.
        box.button(1113)->click();
        QCOMPARE(box.lowPassFactor(), 7u);
        box.button(1115)->click();
        QCOMPARE(box.lowPassFactor(), 10u);

        // Each option switches its own field: 1118 the silence threshold in 1125, 1119 the volume
        // in 1126. The second click on 1118 turns its field off again.
        box.button(1118)->click();
        QVERIFY(box.edit(1125)->isEnabled());
        QVERIFY(!box.edit(1126)->isEnabled());
        box.button(1119)->click();
        QVERIFY(box.edit(1126)->isEnabled());
        box.button(1118)->click();
        QVERIFY(!box.edit(1125)->isEnabled());
    }

    // The outputs beyond the phone files each take their rates: G.722 16000 Hz, GSM 8000 Hz,
    // G.711 wave files the phone rates; 16000 Hz also goes with wave and 16-bit linear output.
    void formatsBeyondThePhoneFilesTakeTheirRates() {
        Home home;
        FakeShell shell;
        shell.config.convertFormat = 1163;
        shell.config.convertRate = 16000;
        shell.sound = openSound(writeWave(home, "a.wav", 100, 8000));
        ConvertBox box(shell);
        box.show();
        // Lists the output rates that can be chosen at the moment. 1164 stands last, as it does in
        // the expected lists.
        auto enabledRates = [&] {
            QList<int> on;
            for (int id : {1055, 1056, 1057, 1058, 1059, 1060, 1061, 1164})
                if (box.button(id)->isEnabled()) on << id;
            return on;
        };
        QCOMPARE(box.outputFormatId(), 1163);
        QCOMPARE(box.outputRate(), 16000u);
        QVERIFY(box.button(1164)->isChecked());
        QCOMPARE(enabledRates(), QList<int>{1164});
        box.button(1162)->click();
        // 16000 Hz does not go with GSM and is cleared. The one rate left, 8000 Hz, is not chosen
        // in its place; the user has to click it.
        QCOMPARE(box.outputRate(), 0u);
        QVERIFY(!box.button(1164)->isChecked());
        QCOMPARE(enabledRates(), QList<int>{1056});
        box.button(1056)->click();
        // 8000 Hz is allowed for GSM and for Mu-law wave files, so it survives this change.
        box.button(1160)->click();
        QCOMPARE(box.outputRate(), 8000u);
        QCOMPARE(enabledRates(), (QList<int>{1055, 1056, 1057, 1058}));
        box.button(1049)->click();
        QCOMPARE(enabledRates(), (QList<int>{1055, 1056, 1057, 1058, 1059, 1060, 1061, 1164}));
        box.button(1164)->click();
        // 16000 Hz was chosen under wave output and is kept, since 16-bit linear output allows it
        // as well.
        box.button(1051)->click();
        QCOMPARE(box.outputRate(), 16000u);
        QCOMPARE(enabledRates(), (QList<int>{1055, 1056, 1057, 1058, 1164}));
        for (const auto& [id, text] :
             {std::pair{1160, "Wave Mu-law"}, std::pair{1161, "Wave A-law"},
              std::pair{1162, "GSM 06.10"}, std::pair{1163, "G.722"}, std::pair{1164, "16000 Hz"}})
            QCOMPARE(box.button(id)->text(), QString::fromLatin1(text));
    }

    // Sends rows of choices through Convert. A refused row must show its message and leave the
    // dialog open; an accepted one must reach Save As, which is then canceled.
    void convertRefusesWithItsMessages() {
        Home home;
        struct Row {
            const char* what;
            PhoneFormat format;
            int outFormat;
            int outRate;
            bool center;
            QString norm;  // empty: not ticked
            QString trim;
            const char* message;    // nullptr: the chain runs (Save As shows)
            uint32_t waveRate = 0;  // a wave source at this rate instead of the phone file
        };
        const char* identical = "Input and output formats and\r\nsample rates are identical.";
        const char* volume = "Volume to normalize to must be\r\nbetween 0 and 100 % full scale.";
        const char* silence = "Silence threshold must be\r\nbetween 0 and 100 % full scale.";
        // Equal format and rate are refused only while no processing is chosen: the same 16-bit
        // output runs once centring, a volume or a threshold is ticked. Both limits, 0 and 100,
        // are accepted, and blanks around a number are ignored but not inside it. "level empty"
        // uses a single blank because an empty string means the option is not ticked.
        const Row rows[] = {
            {"16-bit to 16-bit", PhoneFormat::Linear16, 1051, 1056, false, {}, {}, identical},
            {"16-bit to 8-bit", PhoneFormat::Linear16, 1050, 1056, false, {}, {}, nullptr},
            {"8-bit to 16-bit", PhoneFormat::Linear8, 1051, 1056, false, {}, {}, nullptr},
            {"8-bit to 8-bit", PhoneFormat::Linear8, 1050, 1056, false, {}, {}, identical},
            {"oki, other rate", PhoneFormat::OkiAdpcm, 1054, 1055, false, {}, {}, nullptr},
            {"16-bit, centred", PhoneFormat::Linear16, 1051, 1056, true, {}, {}, nullptr},
            {"level 101", PhoneFormat::Linear16, 1050, 1056, false, "101", {}, volume},
            {"level 40000", PhoneFormat::Linear16, 1050, 1056, false, "40000", {}, volume},
            {"level abc", PhoneFormat::Linear16, 1050, 1056, false, "abc", {}, volume},
            {"level empty", PhoneFormat::Linear16, 1050, 1056, false, " ", {}, volume},
            {"level 0", PhoneFormat::Linear16, 1051, 1056, false, "0", {}, nullptr},
            {"level 100", PhoneFormat::Linear16, 1051, 1056, false, "100", {}, nullptr},
            {"level in blanks", PhoneFormat::Linear16, 1051, 1056, false, " 50 ", {}, nullptr},
            {"level split", PhoneFormat::Linear16, 1051, 1056, false, "5 0", {}, volume},
            {"threshold 101", PhoneFormat::Linear16, 1051, 1056, false, {}, "101", silence},
            {"threshold -1", PhoneFormat::Linear16, 1051, 1056, false, {}, "-1", silence},
            {"threshold 0", PhoneFormat::Linear16, 1051, 1056, false, {}, "0", nullptr},
            {"threshold in blanks", PhoneFormat::Linear16, 1051, 1056, false, {}, "\t7 ", nullptr},
            {"level checked first", PhoneFormat::Linear16, 1051, 1056, false, "x", "x", volume},
            {"wave to wave", {}, 1049, 1060, false, {}, {}, identical, 22050},
            {"wave to wave, centred", {}, 1049, 1060, true, {}, {}, nullptr, 22050},
            {"wave to wave, trimmed", {}, 1049, 1060, false, {}, "5", nullptr, 22050},
            {"wave to wave, other rate", {}, 1049, 1059, false, {}, {}, nullptr, 22050},
            {"wave to 16-bit phone", {}, 1051, 1056, false, {}, {}, nullptr, 8000},
        };
        for (const Row& r : rows) {
            FakeShell shell;
            shell.sound = r.waveRate != 0
                              ? openSound(writeWave(home, "a.wav", 2000, r.waveRate))
                              : openSound(writePhone(home, "a.vox", 4000), r.format, 8000);
            const CurrentSound before = shell.sound;
            MessageRecorder messages;
            SaveAsSeen seen;
            ConvertBox box(shell);
            box.show();
            // The format is clicked before the rate, because changing the format can clear a rate
            // that does not go with it.
            box.button(r.outFormat)->click();
            box.button(r.outRate)->click();
            if (r.center) box.button(1137)->click();
            if (!r.norm.isEmpty()) {
                box.button(1119)->click();
                box.edit(1126)->setText(r.norm);
            }
            if (!r.trim.isEmpty()) {
                box.button(1118)->click();
                box.edit(1125)->setText(r.trim);
            }
            // The empty path cancels Save As. It is prepared only for rows expected to get that
            // far.
            if (r.message == nullptr) answerSaveAs(QString(), &seen);
            box.button(1)->click();
            QTest::qWait(30);
            if (r.message != nullptr) {
                QVERIFY2(messages.shown.size() == 1, r.what);
                QCOMPARE(messages.shown[0].caption, QStringLiteral("Convert"));
                QCOMPARE(messages.shown[0].text, shownText(r.message));
                QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
                QVERIFY2(box.isVisible(), r.what);
            } else {
                QVERIFY2(messages.shown.isEmpty(), r.what);
                // Save As comes after the checks and the processing, so having seen it proves that
                // the row was accepted.
                QVERIFY2(seen.shown, r.what);
                // Cancelled: the dialog ends with 0 and nothing changed.
                QVERIFY(!box.isVisible());
                QCOMPARE(box.result(), 0);
            }
            QCOMPARE(shell.madeCurrent, 0);
            // Whether refused or canceled, the row must leave the current sound as it was and no
            // temporary file behind.
            QVERIFY(shell.sound.info == before.info);
            QCOMPARE(tempFiles(home), QStringList());
        }
    }

    // Normalising has to find the loudest part of the sound, and here there is none, so the box
    // asks whether to go on. The answer No must end the dialog without a file or a change.
    void silentSoundAsksBeforeNormalising() {
        Home home;
        FakeShell shell;
        // 8000 zero bytes read as 16-bit samples are 4000 samples of silence, half a second at
        // 8000 Hz.
        writeBytes(home.file("quiet.vox"), QByteArray(8000, '\0'));
        shell.sound = openSound(home.file("quiet.vox"), PhoneFormat::Linear16, 8000);
        const CurrentSound before = shell.sound;
        // The recorder answers the question with No.
        MessageRecorder messages(QMessageBox::No);
        ConvertBox box(shell);
        box.show();
        box.button(1050)->click();
        box.button(1056)->click();
        box.button(1119)->click();
        box.button(1)->click();
        QTest::qWait(30);
        // No: the dialog ends without another word.
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Convert"));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        // Only the start of the text is compared; the rest of the message may change without
        // breaking the test.
        QVERIFY(messages.shown[0].text.startsWith(
            QStringLiteral("VOL: This file apparently consists only of silence.")));
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), 0);
        QCOMPARE(shell.madeCurrent, 0);
        QVERIFY(shell.sound.info == before.info);
        QCOMPARE(tempFiles(home), QStringList());
    }

    void helpOpensItsPage() {
        Home home;
        FakeShell shell;
        shell.sound = openSound(writeWave(home, "a.wav", 100, 8000));
        ConvertBox box(shell);
        box.show();
        box.button(1150)->click();
        QVERIFY(help::window() != nullptr);
        // Help must open at the page of this dialog's own context, 1080, and the dialog must stay
        // open beside it.
        QCOMPARE(help::window()->currentPage(), HelpWindow::pageOfContext(1080));
        QVERIFY(box.isVisible());
        // The help window is reached through free functions and not owned by the box, so it is
        // closed here and does not stay open for the tests that follow.
        help::close();
    }

    // Runs real conversions to their end and checks the order of the stages, the proposal in Save
    // As, the written file and the sound that becomes current.
    void convertsAndMakesTheFileCurrent() {
        struct Row {
            const char* what;
            int outFormat;
            int outRate;
            bool center;
            uint32_t rate;
            uint16_t tag;
            QStringList texts;  // the stage texts in their order
        };
        // The order of the stages depends on the direction. Going up, the sound is resampled and
        // then filtered; going down, it is filtered first, since at 6000 Hz whatever lies above
        // 3000 Hz would fold back into the sound. At an equal rate neither stage appears.
        const Row rows[] = {
            {"to A-law, same rate",
             1052,
             1056,
             false,
             8000,
             PHONE_ALAW,
             {"Idle", "Initializing", "Saving"}},
            {"to wave, up, centred",
             1049,
             1059,
             true,
             11025,
             WAVE_FORMAT_PCM,
             {"Idle", "Initializing", "Resampling", "Filtering", "Centring", "Saving"}},
            {"to Oki, down",
             1054,
             1055,
             false,
             6000,
             PHONE_OKI_ADPCM,
             {"Idle", "Initializing", "Filtering", "Resampling", "Saving"}},
        };
        for (const Row& r : rows) {
            Home home;
            // The directory must exist before Save As offers it and the result is written there.
            QDir(home.path()).mkpath(QStringLiteral("out"));
            FakeShell shell;
            shell.config.phoneDirectory = QFile::encodeName(home.file("out")).toStdString();
            // Both directories are the same, so one expected value of seen.directory serves wave
            // and phone output.
            shell.config.waveDirectory = shell.config.phoneDirectory;
            shell.config.phoneExtensions = "vox;pcm";
            const uint32_t samples = 8000;
            shell.sound = openSound(writeWave(home, "NAME.WAV", samples, 8000));
            MessageRecorder messages;
            SaveAsSeen seen;
            const QString out =
                home.file(r.outFormat == 1049 ? "out/result.wav" : "out/result.vox");
            answerSaveAs(out, &seen);
            ConvertBox box(shell);
            QStringList texts;
            // A stage draws progress many times with the same text, so a text is added only when
            // it differs from the last one. That leaves the list of stages in their order.
            connect(&box, &ConvertBox::progressDrawn, &box, [&](int, const QString& t) {
                if (texts.isEmpty() || texts.last() != t) texts << t;
            });
            // The box has its first text, "Idle", before the connection is made, so it is added by
            // hand.
            texts << box.progressText();
            box.show();
            box.button(r.outFormat)->click();
            box.button(r.outRate)->click();
            if (r.center) box.button(1137)->click();
            box.button(1)->click();

            QVERIFY2(messages.shown.isEmpty(), r.what);
            QCOMPARE(box.result(), 1);
            QCOMPARE(texts, r.texts);
            QCOMPARE(seen.directory, home.file("out"));
            // The proposal comes from the source name: wave output keeps NAME.WAV, phone output
            // takes the first extension of the settings. The file is then written as result, so
            // the title checked below must follow the answer and not the proposal.
            QCOMPARE(seen.fileName,
                     r.outFormat == 1049 ? QStringLiteral("NAME.WAV") : QStringLiteral("NAME.vox"));
            QCOMPARE(seen.filters,
                     QStringList{r.outFormat == 1049 ? QStringLiteral("Wave files (*.wav)")
                                                     : QStringLiteral("Phone files (*.vox)")});
            QCOMPARE(shell.madeCurrent, 1);
            const CurrentSound& c = shell.sound;
            QCOMPARE(QFile::decodeName(c.path.c_str()), out);
            QCOMPARE(QString::fromStdString(c.title), QFileInfo(out).fileName());
            QCOMPARE(c.info.formatTag, r.tag);
            QCOMPARE(c.info.format.nSamplesPerSec, r.rate);
            const qint64 size = QFileInfo(out).size();
            // The length changes with the rate: 8000 samples become 11025 at 11025 Hz and 6000 at
            // 6000 Hz. The product is formed in 64 bits so that larger values could not overflow.
            const uint32_t want = static_cast<uint32_t>(uint64_t{samples} * r.rate / 8000);
            if (r.outFormat == 1049) {
                // Reads the written file again, so the length and offset held for the current
                // sound are compared with those in the real header.
                const WaveReadResult w = readWaveFile(c.path);
                QCOMPARE(w.info.format.nSamplesPerSec, r.rate);
                QCOMPARE(w.info.format.wBitsPerSample, uint16_t{16});
                QCOMPARE(c.info.dataLength, w.info.dataLength);
                QCOMPARE(c.info.dataOffset, w.info.dataOffset);
                // One channel of 16 bits takes two bytes per sample, so 11025 samples give 22050
                // bytes. The resampler may be off by two samples.
                QVERIFY(qAbs(int(c.info.dataLength) - int(2 * want)) <= 4);
            } else {
                // Oki ADPCM packs two samples into a byte, so 6000 samples give 3000 bytes; A-law
                // takes one byte per sample, so 8000 give 8000.
                const uint32_t bytes = r.tag == PHONE_OKI_ADPCM ? want / 2 : want;
                QVERIFY2(qAbs(int(size) - int(bytes)) <= 2, r.what);
                // A phone file has no header: the data starts at 0 and fills the whole file.
                QCOMPARE(c.info.dataLength, uint32_t(size));
                QCOMPARE(c.info.dataOffset, 0u);
            }
            QCOMPARE(tempFiles(home), QStringList());
        }
    }

    // Goes through runConvertBox, so the value it returns for a canceled run is checked along with
    // the untouched sound and directory.
    void cancelledSaveAsLeavesEverything() {
        Home home;
        FakeShell shell;
        shell.sound = openSound(writeWave(home, "a.wav", 3000, 8000));
        const CurrentSound before = shell.sound;
        MessageRecorder messages;
        bool shown = false;
        // Through the command as the main window runs it.
        whenModalShows(QStringLiteral("ConvertBox"), [&](QWidget* w) {
            auto* box = qobject_cast<ConvertBox*>(w);
            QVERIFY(box);
            SaveAsSeen seen;
            // Set up inside the callback, as Save As opens during the click on Convert below, on
            // top of the dialog that is already modal.
            answerSaveAs(QString(), &seen);
            box->button(1051)->click();
            box->button(1056)->click();
            box->button(1119)->click();
            box->button(1)->click();
            // seen ends with this callback, so its result is copied to a variable of the test.
            shown = seen.shown;
        });
        // Returns after the callback has closed the dialog, so the callback has to be registered
        // before this call.
        QCOMPARE(runConvertBox(shell), 0);
        QVERIFY(shown);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(shell.madeCurrent, 0);
        QVERIFY(shell.sound.info == before.info);
        QCOMPARE(shell.sound.path, before.path);
        QCOMPARE(tempFiles(home), QStringList());
        QCOMPARE(QDir(home.path()).entryList({QStringLiteral("*.vox")}, QDir::Files),
                 QStringList());
    }

    // The same command with the real MainWindow in place of FakeShell, to see that the new file
    // reaches the window title and the current sound.
    void fromTheMainWindow() {
        Home home;
        MainWindow w(home.paths());
        w.setCommandHandler(cmd::kConvert, runConvertBox);
        w.makeCurrent(openSound(writeWave(home, "NAME.WAV", 2000, 8000)));
        w.settings().phoneDirectory = QFile::encodeName(home.path()).toStdString();
        w.settings().phoneExtensions = "vox;pcm";
        MessageRecorder messages;
        whenModalShows(QStringLiteral("ConvertBox"), [&](QWidget* dialog) {
            auto* box = qobject_cast<ConvertBox*>(dialog);
            QVERIFY(box);
            // The command must make the main window the parent of the dialog, so that it stays in
            // front of it and blocks it.
            QCOMPARE(box->parentWidget(), &w);
            answerSaveAs(home.file("NAME.vox"));
            box->button(1053)->click();
            box->button(1056)->click();
            box->button(1)->click();
        });
        w.command(cmd::kConvert);
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvane : NAME.vox"));
        QCOMPARE(w.currentSound().info.formatTag, PHONE_MULAW);
        // The rate stays at 8000 Hz and Mu-law takes one byte per sample, so 2000 samples give
        // exactly 2000 bytes and no tolerance is needed.
        QCOMPARE(w.currentSound().info.dataLength, 2000u);
        QCOMPARE(QFileInfo(home.file("NAME.vox")).size(), 2000);
        QCOMPARE(tempFiles(home), QStringList());
    }

    // Cancel before any run has started must close the dialog with 0 at once.
    void cancelEndsWithNothing() {
        Home home;
        FakeShell shell;
        shell.sound = openSound(writeWave(home, "a.wav", 100, 8000));
        whenModalShows(QStringLiteral("ConvertBox"),
                       [&](QWidget* w) { qobject_cast<ConvertBox*>(w)->button(2)->click(); });
        QCOMPARE(runConvertBox(shell), 0);
        QCOMPARE(shell.madeCurrent, 0);
    }

    // The file can be opened and the dialog built; the refusal comes when Convert starts to read
    // it. Unlike a wrong entry, which the user can correct, it ends the dialog with 0.
    void refusedSourceEndsTheDialog() {
        Home home;
        FakeShell shell;
        writeBytes(home.file("adpcm.wav"), waveBytes(4000, 8000, 2));
        shell.sound = openSound(home.file("adpcm.wav"));
        MessageRecorder messages;
        ConvertBox box(shell);
        box.show();
        box.button(1051)->click();
        box.button(1056)->click();
        box.button(1)->click();
        QCOMPARE(box.result(), 0);
        QVERIFY(!box.isVisible());
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].text,
                 shownText("Sorry, I don't know how to handle the format of this file."));
        QCOMPARE(shell.madeCurrent, 0);
        QCOMPARE(tempFiles(home), QStringList());
    }

    // Tests convertSaveProposal alone, without a dialog. The paths are plain strings and need not
    // exist.
    void saveProposal() {
        struct Row {
            const char* extensions;
            int outFormat;
            const char* directory;
            const char* path;
            const char* title;
            const char* pattern;
            const char* description;
        };
        // Only the first extension of the list counts, so "vox;pcm" gives vox, and an empty list
        // leaves the bare dot of "NAME.". A directory that ends in a slash gets no second one.
        // Wave output keeps the source name as it is spelled, while its pattern is always "*.wav".
        const Row rows[] = {
            {"vox;pcm", 1054, "/p", "/p/NAME.vox", "NAME.vox", "*.vox", "Phone files"},
            {"", 1051, "/p/", "/p/NAME.", "NAME.", "*.", "Phone files"},
            {"pcm", 1053, "/p", "/p/NAME.pcm", "NAME.pcm", "*.pcm", "Phone files"},
            {"vox", 1049, "/w", "/w/NAME.WAV", "NAME.WAV", "*.wav", "Wave files"},
            {"abcdefghijklmn;x", 1050, "/p", "/p/NAME.abcdefghijklmn", "NAME.abcdefghijklmn",
             "*.abcdefghijklmn", "Phone files"},
        };
        for (const Row& r : rows) {
            Settings s;
            s.phoneExtensions = r.extensions;
            // The directory that must not be used is set to "/x", so taking the wrong one shows up
            // in the path.
            s.phoneDirectory = r.outFormat == 1049 ? "/x" : r.directory;
            s.waveDirectory = r.outFormat == 1049 ? r.directory : "/x";
            CurrentSound c;
            c.path = "/sounds/NAME.WAV";
            const SaveProposal p = convertSaveProposal(s, c, r.outFormat);
            QCOMPARE(QString::fromStdString(p.path()), QString::fromLatin1(r.path));
            QCOMPARE(QString::fromStdString(p.title), QString::fromLatin1(r.title));
            QCOMPARE(QString::fromStdString(p.pattern), QString::fromLatin1(r.pattern));
            QCOMPARE(QString::fromStdString(p.description), QString::fromLatin1(r.description));
        }
        // Without a directory setting: beside the sound.
        Settings s;
        CurrentSound c;
        c.path = "/sounds/NAME.WAV";
        // With both directories empty the folder of the sound is used, and for wave output the
        // proposal is then the source file itself.
        QCOMPARE(QString::fromStdString(convertSaveProposal(s, c, 1049).path()),
                 QStringLiteral("/sounds/NAME.WAV"));
    }

    void progressPicture() {
        struct Row {
            int width;
            int percent;
            int blue;
        };
        // Halves go up: 25 % of 134 is 33.5.
        const Row rows[] = {{100, 0, 0},   {100, 50, 50}, {100, 100, 100},
                            {134, 25, 34}, {134, 1, 1},   {3, 50, 2}};
        for (const Row& r : rows) {
            // Drawn without a text, so no letters cover the row of pixels read below.
            const QImage image = drawProgressImage(QSize(r.width, 10), r.percent, QString());
            // Reads the middle row: blue from the left up to the expected width, black after it.
            // For width 3 at 50 percent, 1.5 goes up to 2, so x = 0 and 1 are blue and 2 is black.
            for (int x = 0; x < r.width; ++x)
                QCOMPARE(image.pixelColor(x, 5),
                         x < r.blue ? QColor(0, 0, 255) : QColor(Qt::black));
        }
        // The text in yellow, in the middle.
        const QImage image = drawProgressImage(QSize(200, 20), 0, QStringLiteral("Saving"));
        // left and right start at the opposite ends, so the first yellow pixel sets both. At 0
        // percent there is no blue bar to disturb the search.
        int yellow = 0, left = 200, right = 0;
        for (int y = 0; y < 20; ++y)
            for (int x = 0; x < 200; ++x)
                // Edges of the glyphs are smoothed into the black.
                if (const QColor c = image.pixelColor(x, y);
                    c.red() > 0 && c.red() == c.green() && c.blue() == 0) {
                    ++yellow;
                    left = std::min(left, x);
                    right = std::max(right, x);
                }
        // Has to come before the check of the middle: with no yellow pixel at all, left 200 and
        // right 0 would average to 100 and look perfectly centred.
        QVERIFY(yellow > 10);
        // Three pixels are allowed because the letters do not fill their box evenly on both sides.
        QVERIFY(qAbs((left + right) / 2 - 100) <= 3);
    }
};

QTEST_MAIN(ConvertBoxTest)
#include "convert_box_test.moc"
