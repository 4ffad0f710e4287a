// The Open command: the dialog's file types and directories, the wave or phone decision, the
// Phone format dialog, every message, "Follow changes", and any file at all.

#include <QAbstractItemView>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QRadioButton>
#include <QRandomGenerator>
#include <QSortFilterProxyModel>
#include <QTest>
#include <QtEndian>
#include <cmath>

#include "commands/commands.h"
#include "gui_support.h"
#include "shell/app/main_window.h"
#include "shell/app/open_command.h"
#include "shell/app/sound_view.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/voice_format_box.h"
#include "shell/dialogs/window_support.h"
#include "sound/codecs.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// The combo is looked up by the object name that Qt's own widget file dialog gives it. A dialog
// without those widgets has no such child, and then the list comes back empty instead of the loop
// touching a null pointer.
QStringList shownFilters(QFileDialog& dialog) {
    QStringList out;
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    for (int i = 0; combo != nullptr && i < combo->count(); ++i) out << combo->itemText(i);
    return out;
}

// The file names the dialog lists in its current directory.
QStringList listedFiles(QFileDialog& dialog) {
    // QFileSystemModel reads directories on a background thread, so right after a dialog shows or
    // changes directory the rows may still be missing. Callers therefore poll this function with
    // QTRY_COMPARE instead of comparing once.
    auto* model = dialog.findChild<QFileSystemModel*>();
    if (model == nullptr) return {};
    const QModelIndex root = model->index(dialog.directory().absolutePath());
    QStringList names;
    for (int i = 0; i < model->rowCount(root); ++i) {
        const QModelIndex ix = model->index(i, 0, root);
        if (!model->isDir(ix)) names << model->fileName(ix);
    }
    // QString sorts by character code, so capitals come before small letters: "B.PCM",
    // "HELLO.WAV", "a.vox". Expected lists have to be written in that order.
    names.sort();
    return names;
}

// Moves the list of types from entry from to entry to, both 0-based. Arrow keys make the combo
// emit activated(), which setCurrentIndex() would not, and the dialog changes its filter on that
// signal. The target must be an existing entry: a key press at either end of the list changes
// nothing, so the loops would not finish.
void pickFileType(QFileDialog& dialog, int from, int to) {
    auto* combo = dialog.findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
    QVERIFY(combo);
    // A failed check in a helper returns from the helper alone; the calling test goes on, though
    // it is marked as failed.
    QCOMPARE(combo->currentIndex(), from);
    // As the user does it: the keyboard on the list of types.
    while (combo->currentIndex() < to) QTest::keyClick(combo, Qt::Key_Down);
    while (combo->currentIndex() > to) QTest::keyClick(combo, Qt::Key_Up);
}

// Chooses path in the Open dialog, with the file type given (0-based), when it shows.
void chooseInOpenDialog(const QString& path, int fileType = -1, bool* seen = nullptr) {
    // The handler has to be set up before the Open command is triggered, because that command does
    // not return until the dialog is closed. Everything is captured by value since this function
    // has returned by then; what seen points to must still exist.
    whenModalShows(QStringLiteral("OpenDialog"), [=](QWidget* w) {
        auto* dialog = qobject_cast<QFileDialog*>(w);
        QVERIFY(dialog);
        if (fileType >= 0) {
            auto* combo = dialog->findChild<QComboBox*>(QStringLiteral("fileTypeCombo"));
            // Passing the combo's own index as the starting point makes the check in pickFileType
            // hold whichever entry the dialog opened on. The type is chosen before the file
            // because a new type can move the dialog to another directory.
            pickFileType(*dialog, combo->currentIndex(), fileType);
        }
        dialog->selectFile(path);
        auto* edit = dialog->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
        QVERIFY(edit);
        // The full path goes into the name field last, so what gets accepted does not depend on
        // the directory the dialog is in.
        edit->setText(path);
        // QFileDialog redeclares accept() as protected, while in QDialog it is public. The cast
        // makes the call compile, and since the method is virtual, QFileDialog's own version still
        // runs.
        static_cast<QDialog*>(dialog)->accept();
        // Set after the last step, so a check that fails earlier in the handler leaves it false
        // and the calling test notices.
        if (seen != nullptr) *seen = true;
    });
}

// Answers the Phone format dialog with a format and rate button when it shows.
void answerPhoneFormat(int formatId, int rateId, QString* caption = nullptr,
                       QList<int>* checked = nullptr) {
    // As with the Open dialog, this is set up before the command that brings up the box, and the
    // pointers must outlive that command.
    whenModalShows(QStringLiteral("VoiceFormatBox"), [=](QWidget* w) {
        auto* box = qobject_cast<VoiceFormatBox*>(w);
        QVERIFY(box);
        if (caption != nullptr) *caption = box->windowTitle();
        // The checked buttons are noted before any click, so the list shows what the box started
        // with, not the answer. It follows the order of the child widgets, which is why callers
        // sort it before comparing.
        if (checked != nullptr)
            for (QRadioButton* b : box->findChildren<QRadioButton*>())
                if (b->isChecked()) checked->append(ui::controlId(b));
        box->button(formatId)->click();
        box->button(rateId)->click();
        // Button 1 is the one that ends the box; the format and rate clicks before it just change
        // the selection.
        box->button(1)->click();
    });
}

}  // namespace

// Some tests prepare a bare QFileDialog with prepareOpenDialog(), others trigger cmd::kOpen on a
// MainWindow, and a few call openChosenFile() to leave out the file dialog. File types are counted
// in two ways: the combo and chooseInOpenDialog() count from 0, while prepareOpenDialog(),
// openFileTypeIndex(), openChosenFile() and openFilterIndex() count from 1. Picking combo entry 1,
// the phone files, thus gives an openFilterIndex() of 2.
class OpenTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }

    void fileTypesFromTheExtensionList() {
        struct Row {
            const char* extensions;
            QString phone;
        };
        // A list of several extensions becomes one entry with a pattern for each, and an empty
        // list gives the same entry as "vox".
        const Row rows[] = {
            {"vox;pcm", "Phone files (*.vox;*.pcm)"},
            {"", "Phone files (*.vox)"},
            {"vox", "Phone files (*.vox)"},
        };
        for (const Row& r : rows) {
            Settings s;
            s.phoneExtensions = r.extensions;
            QFileDialog dialog;
            prepareOpenDialog(dialog, s, 1);
            const QStringList shown = shownFilters(dialog);
            // The first three entries are compared in full. The fourth is checked by its
            // beginning, as its pattern list goes on after flac.
            QCOMPARE(shown.mid(0, 3),
                     (QStringList{"Wave files (*.wav)", r.phone, "All files (*.*)"}));
            QCOMPARE(shown.size(), 4);
            QVERIFY(shown[3].startsWith(QStringLiteral("Sound files (*.wav;*.flac;")));
        }
    }

    void patternsIgnoreCase() {
        QTemporaryDir dir;
        // The names mix upper and lower case for both kinds of file, with one unrelated extension
        // and one name without any, which should show up under "All files" alone.
        for (const char* name : {"HELLO.WAV", "bye.wav", "a.vox", "B.PCM", "c.txt", "noext"})
            writeBytes(dir.filePath(QString::fromLatin1(name)), "x");
        Settings s;
        s.phoneExtensions = "vox;pcm";
        // Both directories are the same, so changing the file type changes the filter and not the
        // place; any difference in the listing comes from the patterns.
        s.waveDirectory = dir.path().toStdString();
        s.phoneDirectory = dir.path().toStdString();
        QFileDialog dialog;
        prepareOpenDialog(dialog, s, 1);
        dialog.show();
        QTRY_COMPARE(listedFiles(dialog), (QStringList{"HELLO.WAV", "bye.wav"}));
        pickFileType(dialog, 0, 1);
        QTRY_COMPARE(listedFiles(dialog), (QStringList{"B.PCM", "a.vox"}));
        pickFileType(dialog, 1, 2);
        QTRY_COMPARE(listedFiles(dialog),
                     (QStringList{"B.PCM", "HELLO.WAV", "a.vox", "bye.wav", "c.txt", "noext"}));
        dialog.hide();

        // An empty list means *.vox.
        s.phoneExtensions.clear();
        QFileDialog plain;
        // The changed extension list is tried on a second dialog, prepared after the change. Type
        // 2 is the phone entry, and B.PCM, listed there before, is now gone.
        prepareOpenDialog(plain, s, 2);
        plain.show();
        QTRY_COMPARE(listedFiles(plain), QStringList{"a.vox"});
    }

    void fileTypeMovesTheDialog() {
        QTemporaryDir wave, phone, elsewhere;
        Settings s;
        s.waveDirectory = wave.path().toStdString();
        s.phoneDirectory = phone.path().toStdString();
        QFileDialog dialog;
        prepareOpenDialog(dialog, s, 1);
        dialog.show();
        QCOMPARE(dialog.directory().absolutePath(), wave.path());
        pickFileType(dialog, 0, 1);
        QCOMPARE(dialog.directory().absolutePath(), phone.path());
        // Stands for the user browsing to a directory that belongs to neither entry, so that
        // staying there can be told from jumping to the wave or phone directory.
        dialog.setDirectory(elsewhere.path());
        pickFileType(dialog, 1, 2);  // all files: stays where it is
        QCOMPARE(dialog.directory().absolutePath(), elsewhere.path());
        // The keys move one entry at a time, so going from 2 to 0 passes through the phone entry
        // on the way. What counts is where the dialog ends up.
        pickFileType(dialog, 2, 0);
        QCOMPARE(dialog.directory().absolutePath(), wave.path());

        // The remembered type picks its entry and directory.
        QFileDialog second;
        prepareOpenDialog(second, s, 2);
        // openFileTypeIndex() turns the selected filter text back into the number counted from 1,
        // given the list of phone extensions the filter was built from.
        QCOMPARE(openFileTypeIndex("", second.selectedNameFilter()), 2);
        QCOMPARE(second.directory().absolutePath(), phone.path());
        QFileDialog third;
        prepareOpenDialog(third, s, 3);
        // With the slots run in order, no file has been chosen in a dialog yet, so "All files"
        // falls back to the current directory of the process.
        QCOMPARE(third.directory().absolutePath(), QDir::currentPath());
    }

    void opensAWaveFile() {
        Home home;
        const QString path = home.file("hello.wav");
        writeBytes(path, waveBytes(8000, 8000));
        MainWindow w(home.paths());
        w.settings().changeWave = true;
        // Must differ from the file's directory, or the check on waveDirectory at the end would
        // hold even if nothing had followed the file.
        w.settings().waveDirectory = "/somewhere/else";
        bool seen = false;
        MessageRecorder rec;
        // No file type is given, so the dialog keeps the entry it opened with. That is the wave
        // entry, as openFilterIndex() being 1 shows afterwards.
        chooseInOpenDialog(path, -1, &seen);
        w.action(cmd::kOpen)->trigger();
        QVERIFY(seen);
        QCOMPARE(rec.shown.size(), 0);
        const CurrentSound& s = w.currentSound();
        QVERIFY(s.loaded);
        QCOMPARE(QString::fromStdString(s.path), path);
        QCOMPARE(QString::fromStdString(s.title), QStringLiteral("hello.wav"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvane : hello.wav"));
        QCOMPARE(s.info.sampleCount, 8000u);
        QCOMPARE(s.info.format.nSamplesPerSec, 8000u);
        QCOMPARE(w.openFilterIndex(), 1);
        // Follow changes: the wave directory is the file's.
        QCOMPARE(QString::fromStdString(w.settings().waveDirectory), home.path());
        // A short sound may be scanned to its end before this line runs, so a scan in progress or
        // a scanner that exists both count as started.
        QVERIFY(w.soundView()->scanning() || w.soundView()->scanner() != nullptr);
    }

    void theFormatDialogStartsOnTheCodingTheContentShows() {
        Home home;
        const QString path = home.file("tones.vox");
        // Two seconds of a voiced sound, A-law coded: nothing like the Oki default.
        QByteArray alaw;
        // 16000 samples at 8000 per second make the two seconds. The two sines add up to at most
        // 6000 * 1.5 = 9000, and the slow envelope runs from 0.2 to 1.0, so the value stays well
        // inside int16_t before it is coded to one byte.
        for (int i = 0; i < 16000; ++i) {
            const double t = i / 8000.0;
            const double x = 6000 *
                             (std::sin(2 * M_PI * 180 * t) + 0.5 * std::sin(2 * M_PI * 540 * t)) *
                             (0.6 + 0.4 * std::sin(2 * M_PI * 3 * t));
            alaw.append(static_cast<char>(alawEncode(static_cast<int16_t>(std::lround(x)))));
        }
        writeBytes(path, alaw);
        MainWindow w(home.paths());
        // The settings name Oki ADPCM (button 1044) and 6053 Hz (button 1047). The expected start
        // is 1042 with 1047: the content overrides the stored format but not the stored rate.
        w.settings().inputFormat = 1044;
        w.settings().inputRate = 6053;
        QList<int> checked;
        chooseInOpenDialog(path, 2);
        answerPhoneFormat(1042, 1046, nullptr, &checked);
        w.action(cmd::kOpen)->trigger();
        std::sort(checked.begin(), checked.end());
        QCOMPARE(checked, (QList<int>{1042, 1047}));  // A-law, at [Input] Rate
        QCOMPARE(w.currentSound().info.formatTag, PHONE_ALAW);
    }

    void opensAPhoneFileThroughTheFormatDialog() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("voice"));
        const QString path = home.file("voice/greeting.vox");
        // One repeated byte gives the dialog no reason to leave the configured coding, so it is
        // expected to start on the stored format and rate, unlike with the A-law tones above.
        writeBytes(path, QByteArray(1000, '\x11'));
        MainWindow w(home.paths());
        w.settings().changePhone = true;
        w.settings().inputFormat = 1044;
        w.settings().inputRate = 6053;
        QString caption;
        QList<int> checked;
        chooseInOpenDialog(path, 1);
        // The answer differs from the starting selection in both groups, so the resulting sound
        // shows that the clicks were used and not the settings.
        answerPhoneFormat(1041, 1046, &caption, &checked);
        w.action(cmd::kOpen)->trigger();
        QCOMPARE(caption, QStringLiteral("Phone format : greeting.vox"));
        std::sort(checked.begin(), checked.end());
        QCOMPARE(checked, (QList<int>{1044, 1047}));  // [Input] Format and Rate
        const CurrentSound& s = w.currentSound();
        QVERIFY(s.loaded);
        QCOMPARE(s.info.formatTag, PHONE_LINEAR);
        QCOMPARE(s.info.format.wBitsPerSample, 16);
        QCOMPARE(s.info.format.nSamplesPerSec, 8000u);
        // 16-bit mono at 8000 Hz takes 8000 * 2 = 16000 bytes a second, and the 1000 bytes of the
        // file hold 1000 / 2 = 500 samples.
        QCOMPARE(s.info.format.nAvgBytesPerSec, 16000u);
        QCOMPARE(s.info.dataLength, 1000u);
        QCOMPARE(s.info.sampleCount, 500u);
        // 18 bytes is the size of a WAVEFORMATEX with no extra bytes after it.
        QCOMPARE(s.formatRecord.size(), size_t{18});
        QCOMPARE(w.openFilterIndex(), 2);
        QCOMPARE(QString::fromStdString(w.settings().phoneDirectory), home.file("voice"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvane : greeting.vox"));

        // The next Open dialog starts with the phone entry in the phone directory.
        bool checkedNext = false;
        // Capturing by reference works here because trigger() below returns after the dialog has
        // closed, while the locals are still alive.
        whenModalShows(QStringLiteral("OpenDialog"), [&](QWidget* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            QCOMPARE(openFileTypeIndex("vox", dialog->selectedNameFilter()), 2);
            QCOMPARE(dialog->directory().absolutePath(), home.file("voice"));
            checkedNext = true;
            dialog->reject();
        });
        w.action(cmd::kOpen)->trigger();
        QVERIFY(checkedNext);
        QVERIFY(w.currentSound().loaded);  // a cancelled Open changes nothing
        QCOMPARE(QString::fromStdString(w.currentSound().path), path);
    }

    // "All files" has no directory of its own: it starts where the dialog last chose a file.
    void allFilesStartsWhereAFileWasLastChosen() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("deep/er"));
        const QString path = home.file("deep/er/any.dat");
        // The content is a wave although the extension is neither a wave nor a phone one. No phone
        // format is answered in this test, so the file has to be recognised by its bytes.
        writeBytes(path, waveBytes(100));
        // Kept for comparison, since a file dialog that followed the chosen file could also have
        // moved the current directory of the process.
        const QString cwd = QDir::currentPath();
        MainWindow w(home.paths());
        chooseInOpenDialog(path, 2);
        w.action(cmd::kOpen)->trigger();
        QVERIFY(w.currentSound().loaded);
        QCOMPARE(w.openFilterIndex(), 3);
        QCOMPARE(QDir::currentPath(), cwd);  // the program's own directory stays
        bool checked = false;
        whenModalShows(QStringLiteral("OpenDialog"), [&](QWidget* d) {
            auto* dialog = qobject_cast<QFileDialog*>(d);
            QCOMPARE(openFileTypeIndex("vox", dialog->selectedNameFilter()), 3);
            QCOMPARE(dialog->directory().absolutePath(), home.file("deep/er"));
            checked = true;
            dialog->reject();
        });
        w.action(cmd::kOpen)->trigger();
        QVERIFY(checked);
        // The wave and phone entries keep their own directories.
        QFileDialog wave;
        prepareOpenDialog(wave, w.settings(), 1);
        QCOMPARE(wave.directory().absolutePath(),
                 QString::fromStdString(w.settings().waveDirectory));
    }

    void okiAdpcmExample() {
        Home home;
        const QString path = home.file("a.wav");  // picked as a wave, it is a phone file
        // The bytes have no RIFF header, so the name and the picked entry do not make this a wave,
        // and the Phone format dialog comes up.
        writeBytes(path, QByteArray(1000, '\x42'));
        MainWindow w(home.paths());
        chooseInOpenDialog(path);
        answerPhoneFormat(1044, 1047);
        w.action(cmd::kOpen)->trigger();
        const CurrentSound& s = w.currentSound();
        QVERIFY(s.loaded);
        QCOMPARE(s.info.formatTag, PHONE_OKI_ADPCM);
        QCOMPARE(s.info.dataLength, 1000u);
        // Oki ADPCM packs two 4-bit samples into a byte: 1000 bytes hold 2000 samples, hence an
        // expansion of 2. The format fields describe the decoded sound instead, 8-bit mono, so
        // 6053 samples a second are also 6053 bytes a second.
        QCOMPARE(s.info.sampleCount, 2000u);
        QCOMPARE(s.info.expansion, 2u);
        QCOMPARE(s.info.format.nChannels, 1);
        QCOMPARE(s.info.format.nSamplesPerSec, 6053u);
        QCOMPARE(s.info.format.nAvgBytesPerSec, 6053u);
        QCOMPARE(s.info.format.nBlockAlign, 1);
        QCOMPARE(s.info.format.wBitsPerSample, 8);
        // The index remembers the entry picked in the dialog, not what the file turned out to be.
        QCOMPARE(w.openFilterIndex(), 1);
    }

    void refusals() {
        struct Row {
            const char* name;
            QByteArray bytes;
            int fileType;  // 0-based entry picked
            QString text;
            int filterAfter;
        };
        QByteArray emptyData = waveBytes(0);
        // The last column shows when the picked entry is remembered. A file of zero length is
        // refused before that: the phone entry was picked, yet the index stays 1. A file with bad
        // content is refused after it, so "empty-data.wav", picked under entry 2, leaves 3.
        // Cutting "cut.wav" at 30 bytes ends it inside its format chunk.
        const Row rows[] = {
            {"zero.vox", QByteArray(), 1, shownText("Sorry, this file has zero length."), 1},
            {"empty-data.wav", emptyData, 2, shownText("Sorry, this file is corrupt or empty."), 3},
            {"cut.wav", waveBytes(100).left(30), 0,
             shownText("Sorry, this file is corrupt or empty."), 1},
        };
        for (const Row& r : rows) {
            Home home;
            const QString path = home.file(QString::fromLatin1(r.name));
            writeBytes(path, r.bytes);
            MainWindow w(home.paths());
            // Both "Follow changes" settings are on, so a wave directory that stays the same is
            // due to the refusal and not to the option being off.
            w.settings().changeWave = w.settings().changePhone = true;
            const std::string waveDir = w.settings().waveDirectory;
            MessageRecorder rec;
            chooseInOpenDialog(path, r.fileType);
            w.action(cmd::kOpen)->trigger();
            QCOMPARE(rec.shown.size(), 1);
            QCOMPARE(rec.shown[0].text, r.text);
            QCOMPARE(rec.shown[0].caption, path);  // the full path
            QCOMPARE(rec.shown[0].icon, QMessageBox::Critical);
            QVERIFY(!w.currentSound().loaded);
            QCOMPARE(w.windowTitle(), QStringLiteral("Telvane : [Untitled]"));
            QCOMPARE(w.openFilterIndex(), r.filterAfter);
            QCOMPARE(w.settings().waveDirectory, waveDir);
        }
        // A file that is gone by the time it is read.
        Home home;
        MainWindow w(home.paths());
        MessageRecorder rec;
        // The file was never written, so openChosenFile() is called directly with no dialog in
        // between. The entry passed in, 2, is remembered although the open fails.
        QVERIFY(!openChosenFile(w, home.file("gone.wav"), 2));
        QCOMPARE(rec.shown.size(), 1);
        QCOMPARE(rec.shown[0].text, QStringLiteral("Sorry, cannot open this file."));
        QCOMPARE(rec.shown[0].caption, home.file("gone.wav"));
        QCOMPARE(w.openFilterIndex(), 2);
    }

    void formatDialogEndsOnlyThroughOk() {
        // Shown without exec(), so the test can try the ways out one after another. The rate 8117
        // makes button 1048 the checked one.
        VoiceFormatBox box(nullptr, QStringLiteral("x.vox"), 1044, 8117);
        box.show();
        QTest::keyClick(&box, Qt::Key_Escape);
        QVERIFY(box.isVisible());
        // close() returns false when the widget refuses the close event. Escape, close() and
        // reject() are separate ways out, and the box has to withstand all three.
        QVERIFY(!box.close());
        QVERIFY(box.isVisible());
        box.reject();
        QVERIFY(box.isVisible());
        QVERIFY(box.button(1048)->isChecked());
        QVERIFY(!(box.windowFlags() & Qt::WindowCloseButtonHint));
        box.button(1)->click();
        QVERIFY(!box.isVisible());
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    // Any file, of any kind and size, gives a message or a current sound; never a crash or a hang.
    void anyFileAtAll() {
        Home home;
        QList<QPair<QString, QByteArray>> files;
        // The fixed seed gives the same noise on each run, so a failure can be repeated.
        QRandomGenerator rng(1234);
        QByteArray noise(70000, 0);
        for (char& c : noise) c = static_cast<char>(rng.bounded(256));
        auto le32 = [](uint32_t v) {
            QByteArray b(4, 0);
            qToLittleEndian(v, b.data());
            return b;
        };
        // Most of these have sizes that do not match the bytes present: chunk lengths near the
        // 32-bit limit with a few bytes behind them, or headers that stop early. The last two have
        // lengths that are not whole 16-bit samples, 3 bytes being one sample and a half, and are
        // read as linear because of the answer given below.
        files << qMakePair(QStringLiteral("noise.wav"), noise)
              << qMakePair(QStringLiteral("riff-only.wav"), QByteArray("RIFF"))
              << qMakePair(QStringLiteral("riff-wave.wav"), QByteArray("RIFF") + le32(4) + "WAVE")
              << qMakePair(QStringLiteral("huge-fmt.wav"), QByteArray("RIFF") + le32(0xFFFFFFF0u) +
                                                               "WAVEfmt " + le32(0x7FFFFFFFu) +
                                                               QByteArray(16, 1))
              << qMakePair(QStringLiteral("huge-data.wav"),
                           waveBytes(10).left(40) + le32(0xFFFFFFFFu) + QByteArray(20, 3))
              << qMakePair(QStringLiteral("adpcm.wav"), waveBytes(100, 8000, 0x11))
              << qMakePair(QStringLiteral("riff-noise.wav"),
                           QByteArray("RIFF") + le32(60000) + "WAVE" + noise.left(60000))
              << qMakePair(QStringLiteral("one.vox"), QByteArray(1, 'x'))
              << qMakePair(QStringLiteral("odd.pcm"), QByteArray(3, 'x'));
        for (const auto& [name, bytes] : files) {
            const QString path = home.file(name);
            writeBytes(path, bytes);
            MainWindow w(home.paths());
            MessageRecorder rec;
            // Set up for each file, whether or not it will be asked for; files that are not waves
            // need it to get past the Phone format dialog.
            answerPhoneFormat(1041, 1046);
            const bool opened = openChosenFile(w, path, 3);
            // An open either succeeds silently or fails with a message. Together with the next
            // check this rules out a failure without a word, and a message next to a loaded sound.
            QVERIFY2(opened == rec.shown.isEmpty(), qPrintable(name));
            QVERIFY2(opened == w.currentSound().loaded, qPrintable(name));
            if (!opened) QCOMPARE(rec.shown[0].caption, path);
            // The picture of it, whatever it is, gets drawn to its end.
            if (opened) QTRY_VERIFY2(!w.soundView()->scanning(), qPrintable(name));
            // grab() paints the view into a pixmap, so the drawing code runs for refused files as
            // well, where there is no sound to show.
            w.soundView()->grab();
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The .moc file is included below because
// the Q_OBJECT class is defined in this .cpp and not in a header.
QTEST_MAIN(OpenTest)
#include "open_test.moc"
