// The main window: menu, caption, the command table with its preconditions and messages, the
// batch and close rules, the sign-on picture, the about boxes, the toolbar's clicks.

#include "shell/app/main_window.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QScreen>
#include <QSignalSpy>
#include <QStyle>
#include <QTabWidget>
#include <QTest>

#include "commands/commands.h"
#include "gui_support.h"
#include "platform/version.h"
#include "shell/app/command_handlers.h"
#include "shell/app/sound_view.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/external_programs_box.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/picture_boxes.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// Builds a sound by hand, so the path need not exist unless a test makes the window read it. The
// figures agree with one another: 16000 data bytes at 2 bytes a sample are 8000 samples, and the
// data starts at byte 44, after the header.
CurrentSound someSound(const QString& path) {
    CurrentSound s;
    s.path = QFile::encodeName(path).toStdString();
    s.title = QFile::encodeName(QFileInfo(path).fileName()).toStdString();
    s.info.isWaveFile = true;
    s.info.formatTag = 1;
    s.info.format = {1, 1, 8000, 16000, 2, 16, 0};
    s.info.dataOffset = 44;
    s.info.dataLength = 16000;
    s.info.sampleCount = 8000;
    s.loaded = true;
    return s;
}

// One menu entry as the expected table spells it. A pop-up such as "&Recent files" and a separator
// both carry id 0.
struct Item {
    QString text;  // empty: a separator
    int id;
};

// Flattens a menu for comparison with the table. The separator's text is replaced by an empty
// string whatever the action holds, and an action without a ctlId property gives 0, because an
// invalid QVariant converts to 0.
QList<Item> itemsOf(QMenu* menu) {
    QList<Item> out;
    for (QAction* a : menu->actions())
        out.append({a->isSeparator() ? QString() : a->text(), a->property("ctlId").toInt()});
    return out;
}

}  // namespace

// Qt Test calls the private slots one by one. The tests make their own Home and MainWindow, so
// settings and handlers set in one do not reach the next; only what hangs on the application
// object, such as the dialog centring, lasts for the whole run.
class MainWindowTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test runs this slot once, ahead of the others, so the centring is in place before a
    // dialog opens.
    void initTestCase() { ui::installDialogCentring(*qApp); }

    // Nothing is written to the settings before the window is made, so this is the first-start
    // state: an untitled caption and four program slots under their default names.
    void windowAndMenu() {
        Home home;
        MainWindow w(home.paths());
        QCOMPARE(w.objectName(), QStringLiteral("TelvaneClass"));
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvane : [Untitled]"));
        QCOMPARE(w.minimumSize(), QSize(480, 260));
        QVERIFY(!w.windowIcon().isNull());
        QMenuBar* bar = w.menuBar();
        QCOMPARE(bar->objectName(), QStringLiteral("TelvaneMenu"));

        // The bar: six pop-ups and one command, then a separator that puts "&Help" at the right.
        QStringList titles;
        for (QAction* a : bar->actions())
            titles << (a->isSeparator() ? QStringLiteral("|") : a->text());
        QCOMPARE(titles, (QStringList{"&File", "&Prompter", "&Utilities", "&Conversion", "&Effects",
                                      "&Defaults", "|", "&Help"}));
        // Prompter sits on the bar as a plain command, so its id is on the bar's own action and it
        // has no pop-up.
        QCOMPARE(bar->actions()[1]->property("ctlId").toInt(), 40014);
        QVERIFY(bar->actions()[1]->menu() == nullptr);
        // QMenuBar pushes the entries after a separator to the right only when the style answers
        // this hint with non-zero. Without it the separator would still be in the list above, but
        // Help would stand next to Defaults.
        QVERIFY(bar->style()->styleHint(QStyle::SH_DrawMenuBarSeparator, nullptr, bar) != 0);

        // The outer index is the one popup() takes. The empty second list keeps Prompter's place,
        // so Utilities is 2; the bar's separator is not counted, so Help is 6 here although it is
        // action 7 on the bar.
        const QList<QList<Item>> want{
            // The recent files, a pop-up of their own, between Open and Exit.
            {{"&Open...", 40005}, {"&Recent files", 0}, {"", 0}, {"E&xit", 40002}},
            {},
            {{"&Record...", 40010},
             {"&Playback...", 40011},
             {"", 0},
             {"&DTMF generation...", 40025},
             {"&Check prompts...", 40101},
             {"", 0},
             {"Program &1", 40028},
             {"Program &2", 40029},
             {"Program &3", 40030},
             {"Program &4", 40031}},
            {{"&Convert current...", 40012},
             {"", 0},
             {"&Batch Conversion...", 40016},
             {"", 0},
             {"&Group to indexed...", 40004},
             {"&Ungroup indexed...", 40006}},
            {{"&Filter...", 40021},
             {"", 0},
             {"&Center...", 40038},
             {"&Normalize...", 40023},
             {"", 0},
             {"&Leader/Trailer...", 40024}},
            {{"&External programs...", 40032},
             {"", 0},
             {"&Input format...", 40026},
             {"&Output format...", 40020},
             {"&Directories...", 40017},
             {"", 0},
             {"&Batch conversion...", 40034},
             {"&Prompter...", 40039},
             {"Group/Ungroup...", 40040},
             {"&Miscellaneous...", 40027},
             {"", 0},
             {"&Sound Devices...", 40013}},
            {{"&Contents", 40033},
             {"&Search...", 40035},
             {"", 0},
             {"&About Telvane...", 40003},
             {"About &Quorvel...", 40037}},
        };
        for (int i = 0; i < want.size(); ++i) {
            if (i == 1) {
                QVERIFY(w.popup(1) == nullptr);
                continue;
            }
            const QList<Item> got = itemsOf(w.popup(i));
            // A failed QCOMPARE returns from the test, so the loop below never indexes past the
            // end of the shorter list.
            QCOMPARE(got.size(), want[i].size());
            for (int j = 0; j < got.size(); ++j) {
                QCOMPARE(got[j].text, want[i][j].text);
                QCOMPARE(got[j].id, want[i][j].id);
            }
        }
        // Unconfigured program slots are greyed.
        for (int id = 40028; id <= 40031; ++id) QVERIFY(!w.action(id)->isEnabled());
    }

    // Every command whose preconditions fail shows their messages and does nothing else; one
    // whose preconditions hold but whose dialog is not built in says so.
    void commandPreconditions() {
        // One case: what the shell has when the command is given, and the messages expected, in
        // the order they appear. The flags record and playback set a device's present field, while
        // anyDevice sets a device count; the two are separate conditions.
        struct Row {
            int id;
            bool sound, record, playback, anyDevice;
            QList<QPair<QString, QString>> messages;  // caption, text
        };
        const QString noFile = shownText(kNoFileText);
        const QString noIn = shownText(kNoInputText);
        const QString noOut = shownText(kNoOutputText);
        // The failing conditions are all reported, not just the first: Playback without a sound
        // and without an output device gives the file message and then the device message. Sound
        // Devices is refused on the counts alone, here with a sound current and both counts 0.
        const QList<Row> rows{
            {40014, false, false, false, false, {{"Prompter", noIn}}},
            {40010, true, false, true, true, {{"Record", noIn}}},
            {40011, false, false, false, false, {{"Playback", noFile}, {"Playback", noOut}}},
            {40011, true, true, false, true, {{"Playback", noOut}}},
            {40011, false, true, true, true, {{"Playback", noFile}}},
            {40012, false, true, true, true, {{"Convert", noFile}}},
            {40021, false, true, true, true, {{"Filter", noFile}}},
            {40038, false, true, true, true, {{"Center", noFile}}},
            {40023, false, true, true, true, {{"Normalize", noFile}}},
            {40024, false, true, true, true, {{"Leader/Trailer", noFile}}},
            {40013, true, false, false, false, {{"Telvane", shownText(kNoDeviceText)}}},
        };
        Home home;
        for (const Row& r : rows) {
            // A new window for each row, so that the devices, the current sound and the handler of
            // one row cannot help the next one through.
            MainWindow w(home.paths());
            Settings& s = w.settings();
            s.recordDevice.present = r.record;
            s.playbackDevice.present = r.playback;
            s.recordDevice.count = r.anyDevice ? 1 : 0;
            s.playbackDevice.count = 0;
            if (r.sound) w.makeCurrent(someSound(home.file("a.wav")));
            int served = 0;
            // A working handler is plugged in on purpose: if a precondition let the command
            // through, served would become 1 and the check at the end of the row would fail.
            w.setCommandHandler(r.id, [&served](ShellContext&) { return ++served; });
            // The recorder has to exist before the trigger, since the messages come up during that
            // call.
            MessageRecorder rec;
            w.action(r.id)->trigger();
            // Equal sizes first, so that the loop can index both lists with the same i.
            QCOMPARE(rec.shown.size(), r.messages.size());
            for (int i = 0; i < rec.shown.size(); ++i) {
                QCOMPARE(rec.shown[i].caption, r.messages[i].first);
                QCOMPARE(rec.shown[i].text, r.messages[i].second);
                QCOMPARE(rec.shown[i].icon, QMessageBox::Critical);
            }
            // The command itself does nothing more.
            QCOMPARE(served, 0);
        }
    }

    void commandsNotBuiltInSayIt() {
        Home home;
        MainWindow w(home.paths());
        // Both devices present and a sound current: the preconditions tested above all hold, so
        // what remains is a command without a handler.
        w.settings().recordDevice = {1, 0, true};
        w.settings().playbackDevice = {1, 0, true};
        w.makeCurrent(someSound(home.file("a.wav")));
        // The captions are not simply the menu texts: "&Input format..." answers as "Default input
        // format" and "&Sound Devices..." as "Wave Device Selection". A change to a menu text
        // therefore need not change the caption here.
        const QList<QPair<int, QString>> rows{
            {40014, "Prompter"},
            {40010, "Record"},
            {40011, "Playback"},
            {40025, "DTMF generation"},
            {40012, "Convert current"},
            {40016, "Batch Conversion"},
            {40004, "Group to indexed"},
            {40006, "Ungroup indexed"},
            {40021, "Filter"},
            {40038, "Center"},
            {40023, "Normalize"},
            {40024, "Leader/Trailer"},
            {40032, "External programs"},
            {40026, "Default input format"},
            {40020, "Default output format"},
            {40017, "Directories"},
            {40034, "Batch conversion defaults"},
            {40039, "Prompter parameters"},
            {40040, "Group/Ungroup defaults"},
            {40027, "Miscellaneous parameters"},
            {40013, "Wave Device Selection"},
        };
        for (const auto& [id, caption] : rows) {
            MessageRecorder rec;
            // Goes through command() rather than an action, which also lets the ids below be tried
            // although the menus checked above hold no entry for them.
            w.command(id);
            QCOMPARE(rec.shown.size(), 1);
            QCOMPARE(rec.shown[0].text, QStringLiteral("Not available yet."));
            QCOMPARE(rec.shown[0].caption, caption);
            QCOMPARE(rec.shown[0].icon, QMessageBox::Information);
        }
        // Ids that are no command, the toolbar's own among them, do nothing.
        MessageRecorder rec;
        w.command(400);
        w.command(12345);
        QCOMPARE(rec.shown.size(), 0);
    }

    // The program's own table: each command opens its dialog, none says "Not available yet.".
    void installedCommandsOpenTheirDialogs() {
        Home home;
        MainWindow w(home.paths());
        installCommandHandlers(w);
        w.makeCurrent(someSound(home.file("a.wav")));
        // Record, Playback, the Prompter and Sound Devices are not in this list; no device is set
        // up in this test, and the first three need one.
        const QList<QPair<int, QString>> rows{
            {cmd::kConvert, "ConvertBox"},
            {cmd::kBatch, "BatchConvertBox"},
            {cmd::kGroup, "GroupBox"},
            {cmd::kUngroup, "UngroupBox"},
            {cmd::kFilter, "FilterBox"},
            {cmd::kCenter, "CenterBox"},
            {cmd::kNormalize, "NormalizeBox"},
            {cmd::kLeaderTrailer, "SilenceBox"},
            {cmd::kDtmf, "DTMFBox"},
            {cmd::kDirectories, "DefDirBox"},
            {cmd::kBatchDefaults, "BatchOptBox"},
            {cmd::kOutputFormat, "ConvertOptBox"},
            {cmd::kInputFormat, "InputOptBox"},
            {cmd::kMiscellaneous, "TonesBox"},
            {cmd::kPrompterDefaults, "DefPromptBox"},
            {cmd::kGroupDefaults, "DefGroupBox"},
            {cmd::kExternalPrograms, "ExtProgramsBox"},
        };
        for (const auto& [id, dialog] : rows) {
            bool shown = false;
            // Must be armed before the command, because command() does not come back until the
            // modal dialog has ended. The callback runs while the dialog is up and leaves its mark
            // in shown.
            whenModalShows(dialog, [&](QWidget*) { shown = true; });
            MessageRecorder rec;
            w.command(id);
            QVERIFY2(shown, qPrintable(dialog));
            for (const auto& m : rec.shown) QVERIFY(m.text != QStringLiteral("Not available yet."));
        }
    }

    // A program configured in its dialog is in the Utilities menu at once.
    void programsDialogRenamesTheMenuItems() {
        Home home;
        MainWindow w(home.paths());
        installCommandHandlers(w);
        // The text before the change, so that the check at the end proves a change and not a
        // leftover.
        QCOMPARE(w.action(cmd::kProgram1)->text(), QStringLiteral("Program &1"));
        whenModalShows(QStringLiteral("ExtProgramsBox"), [](QWidget* box) {
            QLineEdit* path = ui::findControl<QLineEdit>(box, kProgramSlotIds[0].path);
            QLineEdit* name = ui::findControl<QLineEdit>(box, kProgramSlotIds[0].name);
            // Inside a lambda a failed QVERIFY leaves the lambda, not the test. It keeps the lines
            // below from using a null pointer, and the failure is still recorded.
            QVERIFY(path && name);
            path->setText(QStringLiteral("/bin/true"));
            name->setText(QStringLiteral("Editor"));
            ui::findControl<QAbstractButton>(box, ctl::kOk)->click();
        });
        w.command(cmd::kExternalPrograms);
        // The same window is asked again without a restart: the new name and the enabled state
        // must have been applied by the time command() returned.
        QCOMPARE(w.action(cmd::kProgram1)->text(), QStringLiteral("&1: Editor"));
        QVERIFY(w.action(cmd::kProgram1)->isEnabled());
    }

    void pluggedDialogsAndRefresh() {
        Home home;
        // Here the file has to be real, because the sound view scans it.
        writeBytes(home.file("a.wav"), waveBytes(800));
        MainWindow w(home.paths());
        CurrentSound s = someSound(home.file("a.wav"));
        // The file written above is far shorter than someSound() claims. 800 samples at 2 bytes
        // are 1600 bytes, so the length is cut from 16000 to match.
        s.info.dataLength = 1600;
        w.makeCurrent(s);
        QSignalSpy finished(w.soundView(), &SoundView::scanFinished);
        // Waits out the scan that makeCurrent() started. Otherwise scanning() would still be true
        // below and could not tell whether a command had started a new one. The spy is made after
        // makeCurrent(), so it counts on the signal coming from the event loop, which runs inside
        // wait().
        QVERIFY(finished.wait(5000));

        int calls = 0;
        ShellContext* seen = nullptr;
        w.setCommandHandler(cmd::kConvert, [&](ShellContext& shell) {
            ++calls;
            seen = &shell;
            return 1;
        });
        // Group returns 1 just as Convert does, yet must not cause a redraw: the result and the
        // command both decide. Filter returns 0 to show the other half of the rule.
        w.setCommandHandler(cmd::kGroup, [&](ShellContext&) { return 1; });
        w.setCommandHandler(cmd::kFilter, [&](ShellContext&) { return 0; });

        w.action(cmd::kGroup)->trigger();  // no redraw after Group
        QVERIFY(!w.soundView()->scanning());
        w.action(cmd::kFilter)->trigger();  // a dialog that ended with 0: no redraw
        QVERIFY(!w.soundView()->scanning());
        // Convert comes last, since it leaves a scan running and the two checks for no scan would
        // fail after it.
        w.action(cmd::kConvert)->trigger();
        QCOMPARE(calls, 1);
        // The handler gets the window itself as its context, not a copy or a helper object.
        QCOMPARE(seen, static_cast<ShellContext*>(&w));
        QCOMPARE(seen->mainWindow(), &w);
        QVERIFY(w.soundView()->scanning());  // drawn again
    }

    void makeCurrentSetsTheCaption() {
        Home home;
        MainWindow w(home.paths());
        // The file is never written: the caption comes from the sound's title, the bare file name
        // with its blank, not from the path or the disk.
        w.makeCurrent(someSound(home.file("hello world.wav")));
        QCOMPARE(w.windowTitle(), QStringLiteral("Telvane : hello world.wav"));
        QVERIFY(w.currentSound().loaded);
    }

    // The run callback is called from inside the trigger of the batch command, so the exit, the
    // close and the second batch command are tried in it, while the run is still on the stack.
    void batchRunRules() {
        Home home;
        MainWindow w(home.paths());
        w.show();
        // The recorder answers No at first; the run callback changes the answer to Yes halfway, so
        // one run covers both replies.
        MessageRecorder rec(QMessageBox::No);
        bool stopped = false;
        int runs = 0;
        BatchCommand b;
        b.choose = [](ShellContext&) { return true; };
        b.stop = [&] { stopped = true; };
        b.run = [&](ShellContext& shell) {
            ++runs;
            QVERIFY(shell.batchRunning());
            QCOMPARE(w.action(cmd::kBatch)->text(), QStringLiteral("Stop &Batch Conversion"));
            // Exit and the window's close are refused while the run goes on.
            w.action(cmd::kExit)->trigger();
            // QWidget::close() returns false when the close event was refused.
            QVERIFY(!w.close());
            QVERIFY(w.isVisible());
            // The batch command asks to abort; No goes on, Yes stops.
            w.action(cmd::kBatch)->trigger();
            QVERIFY(!stopped);
            rec.answer = QMessageBox::Yes;
            w.action(cmd::kBatch)->trigger();
            QVERIFY(stopped);
        };
        w.setBatchCommand(b);
        w.action(cmd::kBatch)->trigger();
        QCOMPARE(runs, 1);
        // The flag and the menu text must both be back as soon as run has returned.
        QVERIFY(!w.batchRunning());
        QCOMPARE(w.action(cmd::kBatch)->text(), QStringLiteral("&Batch Conversion..."));
        const QString refused = shownText(kCloseDuringBatchText);
        const QString abort = shownText(kAbortBatchText);
        // Four messages in order: a refusal for Exit, a refusal for close(), and the abort
        // question twice, answered No and then Yes.
        QCOMPARE(rec.shown.size(), 4);
        QCOMPARE(rec.shown[0].text, refused);
        QCOMPARE(rec.shown[1].text, refused);
        QCOMPARE(rec.shown[0].caption, QStringLiteral("Telvane"));
        QCOMPARE(rec.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(rec.shown[2].text, abort);
        QCOMPARE(rec.shown[2].icon, QMessageBox::Question);
        QCOMPARE(rec.shown[3].text, abort);

        // A dialog that was cancelled starts nothing.
        b.choose = [](ShellContext&) { return false; };
        w.setBatchCommand(b);
        w.action(cmd::kBatch)->trigger();
        // Still 1 from the first run: choose returned false, so run was not called again.
        QCOMPARE(runs, 1);
        // And now the window closes.
        QSignalSpy closed(&w, &MainWindow::closed);
        w.action(cmd::kExit)->trigger();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!w.isVisible());
    }

    void directoriesSavedAtExit() {
        struct Row {
            bool changeWave, saveWave, changePhone, savePhone;
            bool waveWritten, phoneWritten;
        };
        // A directory is written only when it was changed and its save flag is set. In the second
        // row Wave is changed but not to be saved and Phone is to be saved but was not changed, so
        // neither is written; in the third only Phone meets both conditions.
        const Row rows[] = {
            {true, true, true, true, true, true},
            {true, false, false, true, false, false},
            {false, true, true, true, false, true},
        };
        for (const Row& r : rows) {
            Home home;
            home.writeIni(QStringLiteral("[Directories]\nWave=/old/wave\nPhone=/old/phone\n"));
            {
                // The block ends the window's life before the settings file is read, so what it
                // writes on closing or on destruction is there.
                MainWindow w(home.paths());
                Settings& s = w.settings();
                s.changeWave = r.changeWave;
                s.saveWave = r.saveWave;
                s.changePhone = r.changePhone;
                s.savePhone = r.savePhone;
                s.waveDirectory = "/new/wave";
                s.phoneDirectory = "/new/phone";
                w.show();
                QVERIFY(w.close());
            }
            const QString ini = home.iniText();
            QCOMPARE(ini.contains(QStringLiteral("Wave=/new/wave")), r.waveWritten);
            // Also looks for the old value, so a new line added beside the old one would fail, and
            // so would a lost entry.
            QCOMPARE(ini.contains(QStringLiteral("Wave=/old/wave")), !r.waveWritten);
            QCOMPARE(ini.contains(QStringLiteral("Phone=/new/phone")), r.phoneWritten);
        }
    }

    void theOpenPrompterKeepsTheFocus() {
        Home home;
        MainWindow w(home.paths());
        w.show();
        // Activation is settled with the window system and not at once, so the test waits for the
        // window to be exposed before it moves the focus around.
        QVERIFY(QTest::qWaitForWindowExposed(&w));
        // Stands for the Prompter: a modeless dialog of the main window by that name.
        QDialog prompter(&w);
        prompter.setObjectName(QStringLiteral("PrompterBox"));
        // A child widget takes the focus, so the test can tell that the focus returns to the same
        // button and not merely to the dialog.
        auto* next = new QPushButton(QStringLiteral("Next"), &prompter);
        prompter.show();
        prompter.activateWindow();
        next->setFocus();
        QTRY_COMPARE(QApplication::activeWindow(), &prompter);

        // Activation comes later: give the main window time to take it, then see it gone on.
        w.activateWindow();
        QTest::qWait(100);
        QTRY_COMPARE(QApplication::activeWindow(), &prompter);
        QCOMPARE(QApplication::focusWidget(), next);

        // Once it is closed the main window keeps what it is given.
        prompter.close();
        w.activateWindow();
        QTRY_COMPARE(QApplication::activeWindow(), &w);
        // Leaves time for a late hand-over before looking again; the QTRY_COMPARE above would
        // already pass on a brief activation.
        QTest::qWait(50);
        QCOMPARE(QApplication::activeWindow(), &w);
    }

    void signonGoesAfterItsTime() {
        Home home;
        MainWindow w(home.paths());
        w.start();
        // A QPointer turns null when the box is deleted, which is how the tests tell a box that is
        // gone from one that is merely hidden.
        QPointer<SignonBox> s = w.signon();
        QVERIFY(s);
        QVERIFY(s->isVisible());
        // Two pixels more each way than the picture's 420 by 260.
        QCOMPARE(s->size(), QSize(422, 262));
        QVERIFY(s->windowFlags() & Qt::FramelessWindowHint);
        const QRect screen = s->screen()->geometry();
        // Centred on the whole screen, not on the area left by panels. On a 1920 by 1080 screen
        // that is (1920 - 422) / 2 = 749 and (1080 - 262) / 2 = 409.
        QCOMPARE(s->pos(), QPoint((screen.width() - 422) / 2, (screen.height() - 262) / 2));
        auto* picture = s->findChild<QLabel*>(QStringLiteral("picture"));
        QVERIFY(picture);
        QCOMPARE(picture->pixmap().size(), QSize(420, 260));
        QCOMPARE(picture->pos(), QPoint(0, 0));
        QVERIFY(w.signonTimer()->isActive());
        QCOMPARE(w.signonTimer()->interval(), 5000);
        QVERIFY(w.isMaximized());
        // Let the 5000 ms pass at once.
        w.signonTimer()->start(1);
        QTRY_VERIFY(s.isNull());
        QVERIFY(!w.signonTimer()->isActive());
    }

    void signonGoesAtAPressOrAKey() {
        struct Row {
            const char* what;
            std::function<void(QWidget*)> act;
            bool goes;
        };
        // Either outer button or a key dismisses the picture; the middle button is the
        // counter-case that must leave it up.
        const Row rows[] = {
            {"left press", [](QWidget* s) { QTest::mousePress(s, Qt::LeftButton); }, true},
            {"right press", [](QWidget* s) { QTest::mousePress(s, Qt::RightButton); }, true},
            {"key", [](QWidget* s) { QTest::keyClick(s, Qt::Key_A); }, true},
            {"middle press", [](QWidget* s) { QTest::mousePress(s, Qt::MiddleButton); }, false},
        };
        for (const Row& r : rows) {
            Home home;
            MainWindow w(home.paths());
            w.start();
            QPointer<SignonBox> s = w.signon();
            r.act(s);
            if (r.goes) {
                // Polled rather than checked at once, as the box may be deleted from the event
                // loop. The timer must stop as well, or it would fire later for a box that no
                // longer exists.
                QTRY_VERIFY2(s.isNull(), r.what);
                QVERIFY(!w.signonTimer()->isActive());
            } else {
                // Runs the event loop for a moment, so that a deletion still pending would show
                // before the box is declared to be staying.
                QTest::qWait(20);
                QVERIFY2(!s.isNull() && s->isVisible(), r.what);
            }
        }
        // And when the main window goes.
        QPointer<SignonBox> s;
        {
            Home home;
            MainWindow w(home.paths());
            w.start();
            s = w.signon();
            QVERIFY(s);
        }
        // Checked without running the event loop: the box must already be gone when the window's
        // destructor has finished.
        QVERIFY(s.isNull());
    }

    void aboutBoxes() {
        struct Row {
            int id;
            const char* name;
            QSize size;
            QSize picture;
            Qt::MouseButton button;
        };
        // The two boxes are driven with different buttons, so the press and release rule is tested
        // for the left one and for the right one.
        const Row rows[] = {
            {cmd::kAbout, "AboutBox", {422, 262}, {420, 260}, Qt::LeftButton},
            {cmd::kAboutQuorvel, "QuorvelBox", {342, 222}, {340, 220}, Qt::RightButton},
        };
        Home home;
        MainWindow w(home.paths());
        for (const Row& r : rows) {
            bool checked = false;
            // Runs while the trigger below is held in the dialog's own event loop, so the box is
            // on the screen for these checks.
            whenModalShows(QString::fromLatin1(r.name), [&](QWidget* box) {
                QCOMPARE(box->size(), r.size);
                QVERIFY(box->windowFlags() & Qt::FramelessWindowHint);
                const QRect screen = box->screen()->geometry();
                QCOMPARE(box->pos(), QPoint((screen.width() - r.size.width()) / 2,
                                            (screen.height() - r.size.height()) / 2));
                auto* picture = box->findChild<QLabel*>(QStringLiteral("picture"));
                QVERIFY(picture);
                QCOMPARE(picture->pixmap().size(), r.picture);
                if (r.id == cmd::kAbout) {
                    auto* version = box->findChild<QLabel*>(QStringLiteral("version"));
                    QVERIFY(version);
                    QCOMPARE(version->text(), QStringLiteral("Version ") + QLatin1String(kVersion));
                    QVERIFY(box->rect().contains(version->geometry()));
                }
                // A press alone does not close it; the release does.
                QTest::mousePress(box, r.button, {}, QPoint(10, 10));
                QVERIFY(box->isVisible());
                // Let go beside the picture: it stays.
                QTest::mouseRelease(box, r.button, {}, QPoint(r.size.width() + 5, 10));
                QVERIFY(box->isVisible());
                // A full click needs a new press: the one above was used up by the release outside
                // the box, at x = 422 + 5 = 427 for the first row.
                QTest::mousePress(box, r.button, {}, QPoint(10, 10));
                QTest::mouseRelease(box, r.button, {}, QPoint(10, 10));
                QVERIFY(!box->isVisible());
                // Set last on purpose. A failed check leaves the lambda early, so checked stays
                // false and the outer QVERIFY2 names the box.
                checked = true;
            });
            w.action(r.id)->trigger();
            QVERIFY2(checked, r.name);
        }
    }

    void programSlots() {
        Home home;
        const QString script = home.file("prog.sh");
        const QString out = home.file("args.txt");
        // The script writes its arguments to a file with a bar after each, so their number can be
        // read back. A path cut at the blank would give "my|sound.wav|" at the end instead of "my
        // sound.wav|". arg() fills in %1 and leaves printf's %s alone.
        writeBytes(script,
                   QStringLiteral("#!/bin/sh\nprintf '%s|' \"$@\" > '%1'\n").arg(out).toUtf8());
        // The file needs execute permission to be started as a program.
        QFile::setPermissions(script, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        // Written before the window is made, because its menu is checked straight after
        // construction. Only slot 2 is filled, which leaves slot 1 to show the default text and
        // the greyed state.
        home.writeIni(
            QStringLiteral("[Programs]\nFileName2=%1\nName2=Sndedit\nComLine2=Yes\n").arg(script));
        MainWindow w(home.paths());
        QCOMPARE(w.action(40029)->text(), QStringLiteral("&2: Sndedit"));
        QVERIFY(w.action(40029)->isEnabled());
        QCOMPARE(w.action(40028)->text(), QStringLiteral("Program &1"));
        QVERIFY(!w.action(40028)->isEnabled());

        w.makeCurrent(someSound(home.file("my sound.wav")));
        w.action(40029)->trigger();
        // The program runs on its own, so the result is polled. The size is tested and not mere
        // existence, because the shell creates the file empty before printf writes to it.
        QTRY_VERIFY(QFileInfo(out).size() > 0);
        QFile f(out);
        QVERIFY(f.open(QIODevice::ReadOnly));
        // The path is one argument, blanks and all.
        QCOMPARE(QString::fromUtf8(f.readAll()), home.file("my sound.wav") + QLatin1Char('|'));
    }

    void helpCommands() {
        Home home;
        MainWindow w(home.paths());
        w.action(cmd::kHelpContents)->trigger();
        QVERIFY(help::window());
        QVERIFY(help::window()->isVisible());
        QCOMPARE(help::window()->currentPage(), QStringLiteral("index.html"));
        // There is one help window: Search goes to the window that Contents opened and moves it to
        // the second tab, with an empty search field.
        w.action(cmd::kHelpSearch)->trigger();
        QCOMPARE(help::window()->tabs()->currentIndex(), 1);
        QVERIFY(help::window()->searchEdit()->text().isEmpty());
        // Help goes with the main window.
        w.show();
        QVERIFY(w.close());
        // Null directly after close(), with no wait: the help window is gone by the time the main
        // window has closed, not at some later turn of the event loop.
        QVERIFY(help::window() == nullptr);
    }

    void toolbarClicksReachTheCommands() {
#if !defined(TELVANE_HAVE_TOOLBAR)
        QSKIP("the toolbar library is not part of this build");
#else
        Home home;
        MainWindow w(home.paths());
        w.start();
        QWidget* bar = w.toolbar();
        QVERIFY(bar != nullptr);
        // The bar belongs to the sound view, not to the main window, so its positions are relative
        // to that view.
        QCOMPARE(bar->parentWidget(), w.soundView());
        QCOMPARE(bar->height(), 27);
        QVERIFY(bar->isVisible());

        std::vector<int> called;
        for (int id : {cmd::kOpen, cmd::kPlayback, cmd::kRecord, cmd::kPrompter, cmd::kConvert,
                       cmd::kHelpContents})
            w.setCommandHandler(id, [&called, id](ShellContext&) {
                // The id is captured by value because the loop variable is gone when the click
                // comes. Returning 0 also avoids a redraw, as for a dialog that was cancelled.
                called.push_back(id);
                return 0;
            });
        BatchCommand b;
        // The batch command reports from choose and then declines, so the click is counted but no
        // run begins.
        b.choose = [&called](ShellContext&) {
            called.push_back(cmd::kBatch);
            return false;
        };
        b.run = [](ShellContext&) {};
        w.setBatchCommand(b);
        // Devices and a sound are needed here, or Playback, Record, Prompter and Convert would
        // stop at their messages and never reach the handlers.
        w.settings().recordDevice = {1, 0, true};
        w.settings().playbackDevice = {1, 0, true};
        w.makeCurrent(someSound(home.file("a.wav")));

        struct Click {
            int x;
            int id;  // 0: nothing
        };
        // Each x is a button's left edge plus 12, about its middle: neighbours in a group start 23
        // apart (38 and 61), groups 30 apart (8 and 38). So 35 falls in the gap after the first
        // button, which ends at about 31, and 400 lies beyond the last one.
        const Click clicks[] = {{8 + 12, cmd::kOpen},
                                {35, 0},
                                {38 + 12, cmd::kPlayback},
                                {61 + 12, cmd::kRecord},
                                {91 + 12, cmd::kPrompter},
                                {121 + 12, cmd::kConvert},
                                {144 + 12, cmd::kBatch},
                                {174 + 12, cmd::kHelpContents},
                                {400, 0}};
        MessageRecorder rec;
        for (const Click& c : clicks) {
            // Emptied before each click, so the comparison with a one-element vector proves that
            // exactly one command ran, and ran once.
            called.clear();
            QTest::mouseClick(bar, Qt::LeftButton, {}, QPoint(c.x, 12));
            if (c.id == 0)
                QVERIFY2(called.empty(), qPrintable(QString::number(c.x)));
            else
                QCOMPARE(called, std::vector<int>{c.id});
        }
        QCOMPARE(rec.shown.size(), 0);
#endif
    }
};

// QTEST_MAIN supplies main() with a QApplication. The moc output is included below because the
// Q_OBJECT class is defined in this source file, and it has to come after the class.
QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
