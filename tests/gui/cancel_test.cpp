// Cancel while a conversion, an effect, Group or Ungroup runs: Cancel, Escape and the close box
// stop the run between blocks, the dialog stays open saying so, no file is written or left
// behind, and the current sound and the files the user had are as they were; the dialog can then
// run again.

#include <QAbstractButton>
#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QTest>

#include "gui_support.h"
#include "pipeline/dialogs/convert_box.h"
#include "pipeline/dialogs/effect_boxes.h"
#include "shell/dialogs/window_support.h"
#include "telephony/dialogs/indexed_commands.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// The ways a user can stop a run. stopBy turns each into a real click, key press or close, so the
// dialog's own event handling is tested too.
enum class How { CancelButton, Escape, CloseBox };

// One row of cancelStopsTheRun. effect is read only when convert is false; otherwise a ConvertBox
// is opened and the value does not matter.
struct CancelCase {
    const char* name;
    bool convert;
    Effect effect;
    How how;
};

// A template because ProcessBox and IndexedBox are both stopped this way. It is called from a
// progress signal, so the run is still on the call stack while the click, key or close is handled.
template <class Box>
void stopBy(Box& box, How how) {
    switch (how) {
        case How::CancelButton:
            QTest::mouseClick(box.button(2), Qt::LeftButton);
            break;
        case How::Escape:
            QTest::keyClick(&box, Qt::Key_Escape);
            break;
        case How::CloseBox:
            box.close();
            break;
    }
}

// A file that cannot be opened gives the same empty array as an empty file, so a missing file
// shows up in the comparisons with known content.
QByteArray readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll();
}

// Every file of a directory, hidden ones too, with what it holds.
QMap<QString, QByteArray> contents(const QString& dir) {
    QMap<QString, QByteArray> files;
    for (const QString& name : QDir(dir).entryList(QDir::Files | QDir::Hidden))
        files[name] = readAll(dir + QLatin1Char('/') + name);
    return files;
}

// A script of three prompts of several blocks each, their phone files beside it, and the
// settings that name them; out holds what an earlier run left there.
struct PromptSet {
    // home has to stay declared before prompts and out: members are initialised in declaration
    // order, and both of those call home.file.
    Home home;
    FakeShell shell;
    QString prompts = home.file(QStringLiteral("prompts"));
    QString out = home.file(QStringLiteral("out"));

    PromptSet() {
        QDir(home.path()).mkpath(QStringLiteral("prompts"));
        QDir(home.path()).mkpath(QStringLiteral("out"));
        writeBytes(prompts + QStringLiteral("/greeting.txt"),
                   "BEGIN SCRIPT\r\n\r\nONE\r\nOne\r\n\r\nTWO\r\nTwo\r\n\r\n"
                   "THREE\r\nThree\r\n\r\nEND SCRIPT\r\n");
        // The second letter goes to patternBytes because TWO and THREE share their first one. N, W
        // and H give the prompts different arguments, and the Ungroup test looks for the 'H' data
        // again.
        for (const char* name : {"ONE", "TWO", "THREE"})
            writeBytes(prompts + QStringLiteral("/%1.vox").arg(QLatin1String(name)),
                       patternBytes(200000, name[1]));
        Settings& s = shell.config;
        s.promptText = QFile::encodeName(prompts + QStringLiteral("/greeting.txt")).toStdString();
        s.indexedDirectory = QFile::encodeName(out).toStdString();
        s.phoneExtensions = "vox";
        s.indexedExtension = "vap";
        s.indexRate = 8000;
        s.indexNr = 16;
    }
};

struct IndexedCancelCase {
    const char* name;
    bool group;
    How how;
};

}  // namespace

// Both tests start a run, ask it to stop from inside its own progress signal, then compare the
// sound, the files and the dialog with what was noted before the start. Qt Test calls the slot
// ending in _data first and runs the test once per row it adds.
class CancelTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }

    // The column holds an index into kCases, so CancelCase need not be known to Qt's meta-type
    // system, as a type fetched with QFETCH must be.
    void cancelStopsTheRun_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kCases)); ++i) QTest::newRow(kCases[i].name) << i;
    }
    void cancelStopsTheRun() {
        QFETCH(int, row);
        const CancelCase& c = kCases[row];
        Home home;
        FakeShell shell(loadSettings(home.paths()));
        shell.config.convertFormat = 1054;
        shell.config.convertRate = 6053;
        const QString source = home.file(QStringLiteral("long.wav"));
        // 400000 samples at 22050 Hz are about 18 seconds of sound. The run must report progress
        // above 0 before it ends, or the handler below never asks for the stop.
        writeBytes(source, waveBytes(400000, 22050));
        shell.sound = openSound(source);
        const CurrentSound before = shell.sound;

        std::unique_ptr<ProcessBox> box;
        if (c.convert)
            box = std::make_unique<ConvertBox>(shell);
        else
            box = std::make_unique<EffectBox>(shell, c.effect);
        if (!c.convert && c.effect == Effect::Filter) box->button(1065)->click();
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));

        MessageRecorder messages;
        SaveAsSeen seen;
        // An answer for Save As is prepared although none should open: if the run got as far as
        // saving, seen.shown would tell.
        answerSaveAs(home.file(QStringLiteral("out.vox")), &seen);
        bool asked = false;
        bool otherControlsOff = false;
        // Runs inside the conversion. Percent 0 is skipped so that the stop comes after some
        // progress, and asked is set before stopBy because handling the event may draw progress
        // again and enter this handler a second time.
        QObject::connect(box.get(), &ProcessBox::progressDrawn, box.get(), [&](int percent) {
            if (asked || percent == 0 || !box->running()) return;
            asked = true;
            // Only noted here and verified after the run, since a failing QVERIFY inside the
            // lambda would return from the lambda alone.
            otherControlsOff = !box->button(1)->isEnabled() && box->button(2)->isEnabled();
            stopBy(*box, c.how);
        });
        // The whole run takes place within this click, which is why the checks follow without
        // waiting for events.
        box->button(1)->click();
        QVERIFY(asked);
        QVERIFY(otherControlsOff);
        QVERIFY(!box->running());
        QVERIFY(box->isVisible());
        QCOMPARE(box->progressText(), QStringLiteral("Conversion canceled."));
        QVERIFY(messages.shown.isEmpty());
        QVERIFY(!seen.shown);
        QCOMPARE(shell.madeCurrent, 0);
        QCOMPARE(shell.sound.path, before.path);
        QVERIFY(tempFiles(home).isEmpty());
        QVERIFY(!QFile::exists(home.file(QStringLiteral("out.vox"))));
        QVERIFY(box->button(1)->isEnabled());

        // Cancel once the run has ended closes the dialog as before.
        box->button(2)->click();
        QVERIFY(!box->isVisible());
        QCOMPARE(box->result(), 0);
    }

    void cancelStopsGroupAndUngroup_data() {
        QTest::addColumn<int>("row");
        for (int i = 0; i < int(std::size(kIndexedCases)); ++i)
            QTest::newRow(kIndexedCases[i].name) << i;
    }
    void cancelStopsGroupAndUngroup() {
        QFETCH(int, row);
        const IndexedCancelCase& c = kIndexedCases[row];
        PromptSet set;
        // What the user had: an indexed file of the name Group writes, prompt files of the
        // names Ungroup writes.
        const QString indexed = set.out + QStringLiteral("/greeting.vap");
        const QString source = set.home.file(QStringLiteral("source.vap"));
        {
            // Group makes a real indexed file first. Renamed to source.vap outside the out
            // directory, it is the input for Ungroup and the expected result for Group.
            GroupBox make(set.shell.config, nullptr);
            QVERIFY(make.group());
            QVERIFY(QFile::rename(indexed, source));
        }
        writeBytes(indexed, "older indexed file");
        // Prompts 1 and 3 exist beforehand and 2 does not, so comparing with before catches both a
        // replaced file and a new one left behind.
        writeBytes(set.out + QStringLiteral("/sour0001.vox"), "older first prompt");
        writeBytes(set.out + QStringLiteral("/sour0003.vox"), "older third prompt");
        const QMap<QString, QByteArray> before = contents(set.out);

        std::unique_ptr<IndexedBox> box;
        if (c.group) {
            box = std::make_unique<GroupBox>(set.shell.config, nullptr);
        } else {
            // Filled in through its own type and then moved into the common pointer, so the rest
            // of the test is the same for both dialogs.
            auto ungroup = std::make_unique<UngroupBox>(set.shell.config, nullptr);
            ungroup->field(1138)->setText(source);
            ungroup->field(1149)->setText(set.out);
            ungroup->button(1152)->click();
            box = std::move(ungroup);
        }
        auto button = [&](int id) { return box->button(id); };
        box->show();
        QVERIFY(QTest::qWaitForWindowExposed(box.get()));

        MessageRecorder messages;
        bool asked = false;
        bool otherControlsOff = false;
        QObject::connect(box.get(), &IndexedBox::progressShown, box.get(), [&](int percent) {
            if (asked || percent == 0 || !box->running()) return;
            asked = true;
            otherControlsOff =
                !button(1)->isEnabled() && !button(1150)->isEnabled() && button(2)->isEnabled();
            // At 40 percent the text must be "40%". A mismatch returns from the lambda before
            // stopBy, so the run would go on and the checks below would fail as well.
            QCOMPARE(box->progressText(), QStringLiteral("%1%").arg(percent));
            stopBy(*box, c.how);
        });
        button(1)->click();
        QVERIFY(asked);
        QVERIFY(otherControlsOff);
        QVERIFY(!box->running());
        QVERIFY(box->isVisible());
        QCOMPARE(box->progressText(),
                 QString::fromLatin1(c.group ? kGroupCanceled : kUngroupCanceled));
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(contents(set.out), before);
        QVERIFY(tempFiles(set.home).isEmpty());
        QVERIFY(button(1)->isEnabled());

        // Run again to its end: the files are made and the dialog closes.
        button(1)->click();
        // asked is still true from the first run, so the progress handler does not stop this one.
        QVERIFY(!box->isVisible());
        QCOMPARE(box->result(), int(QDialog::Accepted));
        if (c.group) {
            // source was grouped from the same prompts and settings, so equal bytes show that the
            // canceled run left nothing that changes a later one.
            QCOMPARE(readAll(indexed), readAll(source));
        } else {
            // The older third prompt is now replaced by the data of THREE, whose second letter is
            // H.
            QCOMPARE(readAll(set.out + QStringLiteral("/sour0003.vox")), patternBytes(200000, 'H'));
            QVERIFY(QFile::exists(set.out + QStringLiteral("/source.txt")));
        }
        QVERIFY(messages.shown.isEmpty());
    }

  private:
    static constexpr IndexedCancelCase kIndexedCases[] = {
        {"group by Cancel", true, How::CancelButton},
        {"group by Escape", true, How::Escape},
        {"group by the close box", true, How::CloseBox},
        {"ungroup by Cancel", false, How::CancelButton},
        {"ungroup by Escape", false, How::Escape},
        {"ungroup by the close box", false, How::CloseBox},
    };
    // The Center in the convert rows is a filler, as effect is not read for them.
    static constexpr CancelCase kCases[] = {
        {"convert by Escape", true, Effect::Center, How::Escape},
        {"convert by Cancel", true, Effect::Center, How::CancelButton},
        {"convert by the close box", true, Effect::Center, How::CloseBox},
        {"filter by Cancel", false, Effect::Filter, How::CancelButton},
        {"normalize by Escape", false, Effect::Normalize, How::Escape},
        {"leader/trailer by Cancel", false, Effect::LeaderTrailer, How::CancelButton},
    };
};

// Supplies main with the application object that widgets need. The moc file is included below
// because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(CancelTest)
#include "cancel_test.moc"
