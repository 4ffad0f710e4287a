// The four effect dialogs: how they open, the checks of their run command and their messages,
// real runs saved in the sound's own format and made current, Save As and its proposal, cancel.

#include "pipeline/dialogs/effect_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QtEndian>

#include "gui_support.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/shell_context.h"
#include "shell/dialogs/window_support.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// Bytes of a headerless file; 16-bit samples: silence, a square wave, silence (each `part` long).
QByteArray linear16(int part) {
    QByteArray data;
    // Samples are written low byte first whatever the host's byte order. Each takes two bytes, so
    // the whole result is 6 * part bytes: linear16(2000) gives 12000.
    auto put = [&](int16_t v) {
        char c[2];
        qToLittleEndian(v, c);
        data.append(c, 2);
    };
    for (int i = 0; i < part; ++i) put(0);
    // The sign flips every 8 samples, starting negative, so a period is 16 samples, or 500 Hz at a
    // rate of 8000. The parts used here, 2000 and 8000, hold whole periods, so the tone averages
    // to zero.
    for (int i = 0; i < part; ++i) put((i / 8) % 2 ? 12000 : -12000);
    for (int i = 0; i < part; ++i) put(0);
    return data;
}

// Bytes step by 37 and wrap at 256: 0, 37, 74 and so on, with 259 becoming 3 at the eighth. As 37
// is odd, every byte value occurs once before the pattern repeats after 256 bytes.
QByteArray bytePattern(int n) {
    QByteArray data;
    for (int i = 0; i < n; ++i) data.append(static_cast<char>((i * 37) & 0xff));
    return data;
}

// Answers every message box while it lives, noting what each looked like, its default button
// and whether the hourglass was down while it asked.
struct QuestionWatch {
    // Values copied from a box while it is up, since the box may be gone by the time the test
    // looks at them.
    struct Seen {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
        bool yesIsDefault;
        bool cursorFree;
    };
    // A message box blocks the code that raised it but runs an event loop of its own, and this
    // timer keeps firing there. The watch must therefore exist before the click that leads to the
    // question.
    explicit QuestionWatch(QMessageBox::StandardButton answer) {
        timer.setInterval(5);
        QObject::connect(&timer, &QTimer::timeout, [this, answer] {
            // Other modal windows fail the cast and are left alone, so a Save As dialog can be
            // answered by answerSaveAs while a watch is running.
            auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
            if (box == nullptr || !box->isVisible()) return;
            // Noted before the answer, because the click closes the box. Noting and answering in
            // the same tick also keeps one question to one entry.
            seen.append({box->windowTitle(), box->text(), box->icon(),
                         box->defaultButton() == box->button(QMessageBox::Yes),
                         QApplication::overrideCursor() == nullptr});
            // button() gives null when the box does not offer the wanted answer. The box is then
            // closed as cancelled, so that a test cannot hang on it.
            if (QAbstractButton* b = box->button(answer))
                b->click();
            else
                box->done(QMessageBox::Cancel);
        });
        timer.start();
    }
    // The timer is a member, so polling stops with the watch and its callback cannot outlive the
    // object it captured.
    QTimer timer;
    QList<Seen> seen;
};

}  // namespace

// Each test opens a sound in a temporary home, puts it in a FakeShell and works an EffectBox
// through its control ids: 1 runs the effect, 2 cancels, 1150 is Help. The run, its messages and
// Save As all happen inside the click on button 1, so whatever answers them must be set up before
// it. Afterwards the tests look at the box's result, which is 1 only for a saved sound, at the
// shell's current sound and at temporary files left behind.
class EffectBoxesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }

    void opening() {
        Home home;
        FakeShell shell;
        // Two different numbers, so that the last checks of this test can tell which setting
        // reached which field: 85 belongs in 1126 and 7 in 1125.
        shell.config.volumeNorm = 85;
        shell.config.silenceThreshold = 7;
        writeBytes(home.file("a.vox"), bytePattern(4096));
        shell.sound = openSound(home.file("a.vox"), PhoneFormat::Linear16, 8000);
        struct Row {
            Effect effect;
            QString title;
            QString run;
        };
        const Row rows[] = {{Effect::Filter, "Filter", "Filter"},
                            {Effect::Center, "Center", "Adjust"},
                            {Effect::Normalize, "Normalize volume", "Normalize"},
                            {Effect::LeaderTrailer, "Leader/Trailer", "Adjust"}};
        for (const Row& r : rows) {
            EffectBox box(shell, r.effect);
            QCOMPARE(box.windowTitle(), r.title);
            QCOMPARE(box.button(1)->text(), r.run);
            QCOMPARE(box.button(2)->text(), QStringLiteral("Cancel"));
            QCOMPARE(box.button(1150)->text(), QStringLiteral("Help"));
            QVERIFY(box.control(1089) != nullptr);
            QCOMPARE(box.progressText(), QStringLiteral("Idle"));
            QCOMPARE(box.percent(), 0);
        }
        EffectBox filter(shell, Effect::Filter);
        // For this 8000 Hz sound 4000 is half the rate. It is also the highest low-pass cutoff
        // that runChecks expects to be accepted.
        QCOMPARE(filter.edit(1066)->text(), QStringLiteral("4000"));
        QCOMPARE(filter.edit(1068)->text(), QStringLiteral("0"));
        QCOMPARE(filter.button(1065)->text(), QStringLiteral("Low Pass at"));
        QCOMPARE(filter.button(1067)->text(), QStringLiteral("High Pass at"));
        QCOMPARE(filter.button(1069)->text(), QStringLiteral("Eliminate DTMF frequencies"));
        // With nothing ticked at the start, running the filter straight away is refused; the first
        // row of runChecks covers that.
        for (int id : {1065, 1067, 1069}) QVERIFY(!filter.button(id)->isChecked());
        // The boxes tick themselves.
        filter.button(1065)->click();
        QVERIFY(filter.button(1065)->isChecked());
        // The unnamed box lives until the whole comparison is done and text() returns a copy, so
        // nothing dangles.
        QCOMPARE(EffectBox(shell, Effect::Normalize).edit(1126)->text(), QStringLiteral("85"));
        QCOMPARE(EffectBox(shell, Effect::LeaderTrailer).edit(1125)->text(), QStringLiteral("7"));
    }

    // The limit lies between the two sizes: 2047 bytes brings a message and no dialog, 2048 opens
    // the dialog. runFilterBox returns 0 in both cases, once for the refusal and once for Cancel,
    // so only `shown` and the messages tell them apart.
    void filterTooSmall() {
        Home home;
        for (int bytes : {2047, 2048}) {
            FakeShell shell;
            writeBytes(home.file("a.vox"), bytePattern(bytes));
            shell.sound = openSound(home.file("a.vox"));
            MessageRecorder messages;
            bool shown = false;
            whenModalShows(
                QStringLiteral("FilterBox"),
                [&](QWidget* w) {
                    shown = true;
                    qobject_cast<EffectBox*>(w)->button(2)->click();
                },
                500);
            QCOMPARE(runFilterBox(shell), 0);
            // No dialog may come up for 2047 bytes. The wait is longer than the 500 given to
            // whenModalShows, so a late dialog would still be noticed, and the callback's time is
            // over before the locals it refers to go away.
            QTest::qWait(bytes == 2047 ? 550 : 0);
            QCOMPARE(shown, bytes == 2048);
            if (bytes == 2047) {
                QCOMPARE(messages.shown.size(), 1);
                QCOMPARE(messages.shown[0].caption, QStringLiteral("Filter"));
                QCOMPARE(messages.shown[0].text,
                         shownText("Sorry, this sound file is too small to be filtered."));
                QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
            } else {
                QVERIFY(messages.shown.isEmpty());
            }
        }
    }

    // Every row goes through the same run button. A refused value must bring exactly its own
    // message and leave the dialog open; an accepted one must get as far as Save As, which is
    // cancelled here, so no row changes the current sound.
    void runChecks() {
        Home home;
        struct Row {
            const char* what;
            Effect effect;
            // `low`, `high` and `dtmf` say which boxes are ticked. The two texts are typed in for
            // a filter row even when their box stays unticked.
            bool low;
            QString lowText;
            bool high;
            QString highText;
            bool dtmf;
            // Typed into the level field for Normalize and the threshold field for Leader/Trailer;
            // the other two effects ignore it.
            QString percent;
            const char* message;  // nullptr: the effect runs and Save As shows
        };
        const char* none = "Sorry, there is no filter currently selected";
        const char* lowBad = "Sorry, low filter cutoff frequency invalid.";
        const char* lowHigh = "Sorry, low filter cutoff frequency too high.";
        const char* highBad = "Sorry, high filter cutoff frequency invalid.";
        const char* highHigh = "Sorry, high filter cutoff frequency too high.";
        const char* volume = "Volume to normalize to must be\r\nbetween 0 and 100 % full scale.";
        const char* threshold = "Threshold must be between\r\n0 and 100 % full scale.";
        const Effect F = Effect::Filter, N = Effect::Normalize, L = Effect::LeaderTrailer;
        // The limits differ by one: at 8000 Hz a low cutoff of 4000 passes and 4001 is too high,
        // while a high cutoff passes at 3999 and is already too high at 4000. Zero, an empty field
        // and 70000 count as invalid instead. Blanks around a number are accepted, but not inside
        // it, as "9 0" shows. In "both, high bad" a good low cutoff must not let the bad high one
        // through.
        const Row rows[] = {
            {"no filter", F, false, "4000", false, "0", false, {}, none},
            {"low 4000", F, true, "4000", false, "0", false, {}, nullptr},
            {"low in blanks", F, true, " 4000 ", false, "0", false, {}, nullptr},
            {"high in blanks, bad", F, false, "4000", true, " 4000", false, {}, highHigh},
            {"low 4001", F, true, "4001", false, "0", false, {}, lowHigh},
            {"low 0", F, true, "0", false, "0", false, {}, lowBad},
            {"low empty", F, true, "", false, "0", false, {}, lowBad},
            {"low 70000", F, true, "70000", false, "0", false, {}, lowBad},
            {"high 4000", F, false, "4000", true, "4000", false, {}, highHigh},
            {"high 3999", F, false, "4000", true, "3999", false, {}, nullptr},
            {"high 0", F, false, "4000", true, "0", false, {}, highBad},
            {"high empty", F, false, "4000", true, "", false, {}, highBad},
            {"both, high bad", F, true, "1000", true, "abc", false, {}, highBad},
            {"dtmf only", F, false, "", false, "", true, {}, nullptr},
            {"level 101", N, false, {}, false, {}, false, "101", volume},
            {"level 40000", N, false, {}, false, {}, false, "40000", volume},
            {"level letters", N, false, {}, false, {}, false, "ab", volume},
            {"level 0", N, false, {}, false, {}, false, "0", nullptr},
            {"level 100", N, false, {}, false, {}, false, "100", nullptr},
            {"level in blanks", N, false, {}, false, {}, false, " 90 ", nullptr},
            {"level split", N, false, {}, false, {}, false, "9 0", volume},
            {"threshold 101", L, false, {}, false, {}, false, "101", threshold},
            {"threshold empty", L, false, {}, false, {}, false, "", threshold},
            {"threshold 0", L, false, {}, false, {}, false, "0", nullptr},
            {"threshold in blanks", L, false, {}, false, {}, false, " 5", nullptr},
            {"centre", Effect::Center, false, {}, false, {}, false, {}, nullptr},
        };
        for (const Row& r : rows) {
            FakeShell shell;
            writeBytes(home.file("a.vox"), linear16(2000));
            shell.sound = openSound(home.file("a.vox"), PhoneFormat::Linear16, 8000);
            // A copy, since the shell's own sound is what a wrong run would replace.
            const CurrentSound before = shell.sound;
            MessageRecorder messages;
            SaveAsSeen seen;
            EffectBox box(shell, r.effect);
            box.show();
            if (r.effect == F) {
                if (r.low) box.button(1065)->click();
                if (r.high) box.button(1067)->click();
                if (r.dtmf) box.button(1069)->click();
                // Set whether ticked or not: "no filter" is refused despite a usable 4000, and
                // "dtmf only" runs with both fields empty. Only a ticked box's field is checked.
                box.edit(1066)->setText(r.lowText);
                box.edit(1068)->setText(r.highText);
            } else if (r.effect != Effect::Center) {
                box.edit(r.effect == N ? 1126 : 1125)->setText(r.percent);
            }
            // Save As opens from inside the click below, so its answer has to be waiting
            // beforehand. The empty path cancels it. Rows that expect a message never reach Save
            // As and set up no answer.
            if (r.message == nullptr) answerSaveAs(QString(), &seen);
            box.button(1)->click();
            QTest::qWait(20);
            if (r.message != nullptr) {
                // QVERIFY2 prints the row's name, and a failed check leaves the whole test, so the
                // rows after it do not run.
                QVERIFY2(messages.shown.size() == 1, r.what);
                QCOMPARE(messages.shown[0].caption, QString::fromLatin1(effectCaption(r.effect)));
                QCOMPARE(messages.shown[0].text, shownText(r.message));
                QVERIFY2(box.isVisible(), r.what);
                // The values stay for another try.
                if (r.effect == F) QCOMPARE(box.edit(1068)->text(), r.highText);
            } else {
                QVERIFY2(messages.shown.isEmpty(), r.what);
                QVERIFY2(seen.shown, r.what);
                QVERIFY(!box.isVisible());
                QCOMPARE(box.result(), 0);
            }
            // Holds for refused and cancelled runs alike: the shell is never told of a new sound,
            // its sound keeps its data, and temporary files are cleared away.
            QCOMPARE(shell.madeCurrent, 0);
            QVERIFY(shell.sound.info == before.info);
            QCOMPARE(tempFiles(home), QStringList());
        }
    }

    void silentSoundAsksBeforeNormalising() {
        // Both answers: No ends the dialog at once, Yes goes on to Save As (cancelled here).
        for (const auto answer : {QMessageBox::No, QMessageBox::Yes}) {
            Home home;
            FakeShell shell;
            // 8000 zero bytes read as 16-bit linear are 4000 samples of value 0, half a second
            // with no level to scale up from.
            writeBytes(home.file("quiet.vox"), QByteArray(8000, '\0'));
            shell.sound = openSound(home.file("quiet.vox"), PhoneFormat::Linear16, 8000);
            const CurrentSound before = shell.sound;
            SaveAsSeen saveAs;
            // Only Yes gets as far as Save As. After No the dialog must end without it, which the
            // check on saveAs.shown confirms.
            if (answer == QMessageBox::Yes) answerSaveAs(QString(), &saveAs);
            // A QuestionWatch instead of a MessageRecorder, because the default button and the
            // cursor have to be read while the box is still up.
            QuestionWatch watch(answer);
            EffectBox box(shell, Effect::Normalize);
            box.show();
            box.button(1)->click();
            QTest::qWait(30);

            QCOMPARE(watch.seen.size(), 1);
            QCOMPARE(watch.seen[0].caption, QStringLiteral("Volume"));
            QCOMPARE(watch.seen[0].icon, QMessageBox::Critical);
            QVERIFY(watch.seen[0].yesIsDefault);
            // An override cursor applies to the whole application, so an hourglass left on would
            // also cover the question the user has to answer.
            QVERIFY(watch.seen[0].cursorFree);
            QCOMPARE(watch.seen[0].text,
                     shownText("VOL: This file apparently consists only of silence.\nThe result "
                               "of the conversion will most certainly\nbe noise only. Do you "
                               "want to continue conversion anyway?"));
            QCOMPARE(saveAs.shown, answer == QMessageBox::Yes);
            QVERIFY(!box.isVisible());
            // 0 either way: No gives up the run, and after Yes the cancelled Save As does.
            QCOMPARE(box.result(), 0);
            QCOMPARE(shell.madeCurrent, 0);
            QVERIFY(shell.sound.info == before.info);
            QCOMPARE(tempFiles(home), QStringList());
            // Override cursors stack, and each one set must be restored. One left over on either
            // path would stay for the rest of the program.
            QCOMPARE(QApplication::overrideCursor(), nullptr);
        }
    }

    // Each effect has its own help context number, and pageOfContext turns it into the page that
    // should be showing. Asking for help is no answer to the dialog: it stays open and the sound
    // is untouched.
    void helpOpensTheDialogsPage() {
        Home home;
        FakeShell shell;
        writeBytes(home.file("a.vox"), bytePattern(4096));
        shell.sound = openSound(home.file("a.vox"), PhoneFormat::Linear16, 8000);
        const QList<QPair<Effect, int>> rows{{Effect::Filter, 1097},
                                             {Effect::Center, 1072},
                                             {Effect::Normalize, 1121},
                                             {Effect::LeaderTrailer, 1112}};
        for (const auto& [effect, context] : rows) {
            EffectBox box(shell, effect);
            box.show();
            box.button(1150)->click();
            QVERIFY(help::window() != nullptr);
            QCOMPARE(help::window()->currentPage(), HelpWindow::pageOfContext(context));
            QVERIFY(box.isVisible());
            QCOMPARE(shell.madeCurrent, 0);
            // Closed on every pass, otherwise the window left by one effect would satisfy the null
            // check for the next.
            help::close();
        }
    }

    void stageFailureEndsTheDialog() {
        // Everything is below a threshold of 100 %: the stage says so and the dialog ends.
        Home home;
        FakeShell shell;
        writeBytes(home.file("a.vox"), linear16(2000));
        shell.sound = openSound(home.file("a.vox"));
        const CurrentSound before = shell.sound;
        MessageRecorder messages;
        EffectBox box(shell, Effect::LeaderTrailer);
        box.show();
        // 100 is still within the range the run command accepts, so the failure comes from the
        // stage itself and not from the check on the field.
        box.edit(1125)->setText(QStringLiteral("100"));
        box.button(1)->click();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Leader/Trailer"));
        QCOMPARE(messages.shown[0].text,
                 shownText("SIL: This file consists only of silence\r\nor the threshold value is "
                           "too high."));
        // The opposite of a refused value, which leaves the dialog up for another try: once a
        // stage has failed the dialog closes with 0.
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), 0);
        QCOMPARE(shell.madeCurrent, 0);
        QVERIFY(shell.sound.info == before.info);
        QCOMPARE(tempFiles(home), QStringList());
    }

    // Full runs up to a saved file. Each row checks the progress texts in order, what Save As
    // proposed, the sound the shell received and the length of the saved data, which depends on
    // the effect.
    void runsAndMakesTheResultCurrent() {
        struct Row {
            const char* what;
            Effect effect;
            bool wave;
            PhoneFormat format;
            bool overwrite;  // saved over the sound itself
        };
        const Row rows[] = {
            {"trim a phone file", Effect::LeaderTrailer, false, PhoneFormat::Linear16, false},
            {"centre a wave file", Effect::Center, true, PhoneFormat::Linear16, false},
            {"centre a wave file in place", Effect::Center, true, PhoneFormat::Linear16, true},
            {"filter an A-law file", Effect::Filter, false, PhoneFormat::ALaw, false},
            {"normalise a mu-law file", Effect::Normalize, false, PhoneFormat::MuLaw, false},
        };
        for (const Row& r : rows) {
            Home home;
            QDir(home.path()).mkpath(QStringLiteral("phone"));
            QDir(home.path()).mkpath(QStringLiteral("sounds"));
            FakeShell shell;
            // Both directory settings point to a folder other than the sound's own. The proposal
            // thus shows which rule was used: only the Filter row starts in the configured folder,
            // the others beside the sound.
            shell.config.phoneDirectory = QFile::encodeName(home.file("phone")).toStdString();
            shell.config.waveDirectory = shell.config.phoneDirectory;
            // One second at 8000 Hz, so every input lasts three. The linear and wave files hold
            // 48000 bytes of data; the A-law and mu-law ones 24000, at one byte a sample.
            const int part = 8000;
            QString in;
            if (r.wave) {
                in = home.file("sounds/TONE.WAV");
                writeBytes(in, waveBytes(3 * part, 8000));
            } else {
                in = home.file("sounds/PROMPT1.PCM");
                writeBytes(
                    in, r.format == PhoneFormat::Linear16 ? linear16(part) : bytePattern(3 * part));
            }
            shell.sound = openSound(in, r.format, 8000);
            const CurrentSound before = shell.sound;
            // Saving over the sound asks first; Yes.
            MessageRecorder messages(QMessageBox::Yes);
            SaveAsSeen seen;
            const QString out =
                r.overwrite ? in : home.file(r.wave ? "sounds/out.wav" : "sounds/out.pcm");
            answerSaveAs(out, &seen);
            EffectBox box(shell, r.effect);
            // Starts with the text shown before the run, since progressDrawn only reports what is
            // drawn from then on.
            QStringList texts{box.progressText()};
            connect(&box, &EffectBox::progressDrawn, &box, [&](int, const QString& t) {
                // Progress is drawn many times with the same text while only the percentage moves.
                // Keeping changes only leaves one entry per stage, so the list can be compared
                // exactly.
                if (texts.last() != t) texts << t;
            });
            box.show();
            // The filter will not run with nothing ticked. Low pass keeps the cutoff it opened
            // with; the other effects run on their starting values.
            if (r.effect == Effect::Filter) box.button(1065)->click();
            box.button(1)->click();

            QCOMPARE(messages.shown.size(), r.overwrite ? 1 : 0);
            if (r.overwrite)
                QVERIFY(messages.shown[0].text.contains(QStringLiteral("already exists")));
            QCOMPARE(box.result(), 1);
            QCOMPARE(texts,
                     (QStringList{"Idle", "Initializing", effectStageText(r.effect), "Saving"}));
            QCOMPARE(seen.fileName, QFileInfo(in).fileName());
            QCOMPARE(seen.directory,
                     r.effect == Effect::Filter ? home.file("phone") : home.file("sounds"));
            // A phone file's pattern keeps the extension as written, *.PCM, while a wave sound
            // gets *.wav even though the file is called TONE.WAV.
            QCOMPARE(seen.filters, QStringList{r.wave ? QStringLiteral("Wave files (*.wav)")
                                                      : QStringLiteral("Phone files (*.PCM)")});
            QCOMPARE(shell.madeCurrent, 1);
            const CurrentSound& c = shell.sound;
            QCOMPARE(QFile::decodeName(c.path.c_str()), out);
            QCOMPARE(QString::fromStdString(c.title), QFileInfo(out).fileName());
            // The result stays in the sound's own format: an A-law file is saved as A-law again,
            // at the same rate.
            QCOMPARE(c.info.formatTag, before.info.formatTag);
            QCOMPARE(c.info.format.nSamplesPerSec, 8000u);
            const auto size = static_cast<uint32_t>(QFileInfo(out).size());
            if (r.wave) {
                // The saved file is read back on its own, so the offset and length held by the
                // shell are checked against what is really on disk.
                const WaveReadResult w = readWaveFile(c.path);
                QCOMPARE(w.info.format.nSamplesPerSec, 8000u);
                QCOMPARE(c.info.dataLength, w.info.dataLength);
                QCOMPARE(c.info.dataOffset, w.info.dataOffset);
                // Centring moves sample values but adds and removes none: 48000 bytes and 24000
                // samples, as before.
                QCOMPARE(c.info.dataLength, 2u * 3 * part);
                QCOMPARE(c.info.sampleCount, 3u * part);
            } else if (r.effect == Effect::LeaderTrailer) {
                QCOMPARE(c.info.dataLength, size);
                QVERIFY2(size < before.info.dataLength, r.what);
                // Half a second of silence at each end, counted from where the 25 ms level
                // window first and last hears the tone.
                QVERIFY2(size >= 2u * (part + 8000) && size <= 2u * (part + 8000 + 2 * 200),
                         qPrintable(QString::number(size)));
                QCOMPARE(c.info.sampleCount, size / 2);
            } else {
                // Filtering and normalising change values, not length, so the 24000 bytes of a
                // one-byte format stay 24000.
                QCOMPARE(size, before.info.dataLength);
                QCOMPARE(c.info.dataLength, before.info.dataLength);
            }
            QCOMPARE(tempFiles(home), QStringList());
        }
    }

    // Here the dialogs are entered through the functions the shell calls, not built directly.
    // Those return only when the dialog has closed, so the whole exchange happens in the callback.
    void cancelledSaveAsLeavesEverything() {
        for (Effect e :
             {Effect::Filter, Effect::Center, Effect::Normalize, Effect::LeaderTrailer}) {
            Home home;
            FakeShell shell;
            writeBytes(home.file("a.wav"), waveBytes(4000, 8000));
            shell.sound = openSound(home.file("a.wav"));
            const CurrentSound before = shell.sound;
            // Read before the run, for the comparison with the file on disk at the end. The checks
            // on the shell alone would miss a file that had been overwritten.
            const QByteArray bytes = [&] {
                QFile f(home.file("a.wav"));
                f.open(QIODevice::ReadOnly);
                return f.readAll();
            }();
            MessageRecorder messages;
            bool shown = false;
            whenModalShows(QString(), [&](QWidget* w) {
                auto* box = qobject_cast<EffectBox*>(w);
                QVERIFY(box);
                // A local is enough: the click on button 1 returns only after Save As has been
                // answered, so `seen` is complete when it is copied to `shown`.
                SaveAsSeen seen;
                answerSaveAs(QString(), &seen);
                if (e == Effect::Filter) box->button(1069)->click();
                box->button(1)->click();
                shown = seen.shown;
            });
            const int result = e == Effect::Filter      ? runFilterBox(shell)
                               : e == Effect::Center    ? runCenterBox(shell)
                               : e == Effect::Normalize ? runNormalizeBox(shell)
                                                        : runSilenceBox(shell);
            QCOMPARE(result, 0);
            QVERIFY(shown);
            QVERIFY(messages.shown.isEmpty());
            QCOMPARE(shell.madeCurrent, 0);
            QVERIFY(shell.sound.info == before.info);
            QCOMPARE(tempFiles(home), QStringList());
            QFile f(home.file("a.wav"));
            QVERIFY(f.open(QIODevice::ReadOnly));
            QCOMPARE(f.readAll(), bytes);
        }
    }

    // Only the path text and the format tag matter to the proposal, so none of these files needs
    // to exist.
    void saveProposal() {
        struct Row {
            const char* path;
            uint16_t tag;
            Effect effect;
            const char* directory;
            const char* pattern;
            const char* description;
        };
        // The tag decides between phone and wave, and for a Filter also which configured directory
        // is proposed: /phone or /wave. Other effects take the folder of the sound. In the last
        // row that folder is the root, which must come out as "/" and not as an empty string.
        const Row rows[] = {
            {"/v/PROMPT1.PCM", PHONE_LINEAR, Effect::Center, "/v", "*.PCM", "Phone files"},
            {"/v/PROMPT1.PCM", PHONE_LINEAR, Effect::Filter, "/phone", "*.PCM", "Phone files"},
            {"/v/a.vox", PHONE_OKI_ADPCM, Effect::Normalize, "/v", "*.vox", "Phone files"},
            {"/v/a.wav", WAVE_FORMAT_PCM, Effect::LeaderTrailer, "/v", "*.wav", "Wave files"},
            {"/v/a.wav", WAVE_FORMAT_PCM, Effect::Filter, "/wave", "*.wav", "Wave files"},
            {"/a.vox", PHONE_ALAW, Effect::Center, "/", "*.vox", "Phone files"},
        };
        for (const Row& r : rows) {
            Settings s;
            s.phoneDirectory = "/phone";
            s.waveDirectory = "/wave";
            CurrentSound c;
            c.path = r.path;
            c.info.formatTag = r.tag;
            const SaveProposal p = effectSaveProposal(s, c, r.effect);
            QCOMPARE(QString::fromStdString(p.directory), QString::fromLatin1(r.directory));
            QCOMPARE(QString::fromStdString(p.title), QFileInfo(r.path).fileName());
            QCOMPARE(QString::fromStdString(p.pattern), QString::fromLatin1(r.pattern));
            QCOMPARE(QString::fromStdString(p.description), QString::fromLatin1(r.description));
        }
        // A Filter without the directory setting starts beside the sound.
        CurrentSound c;
        c.path = "/v/PROMPT1.PCM";
        c.info.formatTag = PHONE_LINEAR;
        QCOMPARE(
            QString::fromStdString(effectSaveProposal(Settings{}, c, Effect::Filter).directory),
            QStringLiteral("/v"));
    }
};

QTEST_MAIN(EffectBoxesTest)
#include "effect_boxes_test.moc"
