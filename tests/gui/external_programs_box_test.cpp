// The External programs dialog: what it shows of the four program slots, what OK, "Save as
// default" and Cancel do to the settings and the settings file, the program chooser and the menu
// name it proposes.

#include "shell/dialogs/external_programs_box.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMap>
#include <QScreen>
#include <QTest>

#include "commands/commands.h"
#include "gui_support.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// Settings hold UTF-8 in std::string; converting here lets QCOMPARE print both sides and lets
// accented names compare letter by letter.
QString q(const std::string& s) { return QString::fromStdString(s); }

// Flattens the four slots into one text, a line each, so a single comparison covers every field
// and a failure shows which slot differs. Slot 1 of kStored gives "/opt/edit/SNDEDIT|Sndedit|1".
QString describe(const std::array<ExternalProgram, 4>& programs) {
    QStringList out;
    for (const ExternalProgram& p : programs)
        out << QStringLiteral("%1|%2|%3").arg(q(p.fileName), q(p.name)).arg(p.comLine);
    return out.join('\n');
}

// Slots 1 and 3 in use, slot 1 with the sound on its command line; lines of no dialog's around.
constexpr const char* kStored =
    "; kept as written\n"
    "[Zebra]\n"
    "Stripes=12\n"
    "[Programs]\n"
    "FileName1=/opt/edit/SNDEDIT\n"
    "Name1=Sndedit\n"
    "ComLine1=Yes\n"
    "FileName3=/usr/bin/board tool\n"
    "Name3=Board\n"
    "ComLine3=No\n"
    "[Params]\n"
    "VolumeNorm=80\n";

// Slots are counted from 0 here and in Settings, but from 1 in the file's keys and on screen: slot
// 2 is FileName3 and the group "Program 3".
QLineEdit* pathEdit(SettingsBox& b, int slot) { return b.edit(kProgramSlotIds[slot].path); }
QLineEdit* nameEdit(SettingsBox& b, int slot) { return b.edit(kProgramSlotIds[slot].name); }
QAbstractButton* comLineBox(SettingsBox& b, int slot) {
    return b.button(kProgramSlotIds[slot].comLine);
}

}  // namespace

// Tests that open the box build their Settings from a Home first and the box after it, because the
// box writes back into those Settings when it ends and so must not outlive them. Buttons are
// pressed by number: 1 is OK, 2 Cancel, 40001 "Save as default" and 1150 Help. OK stops at the
// settings in memory, "Save as default" goes on to the file as well, and Cancel touches neither.
class ExternalProgramsBoxTest : public QObject {
    Q_OBJECT

  private slots:
    // Has to be in place before a dialog shows; the last test measures the position of the box
    // against the centre of the screen.
    void initTestCase() { ui::installDialogCentring(*qApp); }
    // Runs after each test, even one that a failed check cut short, so a help window left open
    // cannot satisfy a later test.
    void cleanup() { help::close(); }

    void controlsAndTexts() {
        Home home;
        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        QCOMPARE(box.objectName(), QStringLiteral("ExtProgramsBox"));
        QCOMPARE(box.windowTitle(), QStringLiteral("External programs"));
        QCOMPARE(box.button(1)->text(), QStringLiteral("OK"));
        QCOMPARE(box.button(2)->text(), QStringLiteral("Cancel"));
        QCOMPARE(box.button(40001)->text(), QStringLiteral("Save as default"));
        QCOMPARE(box.button(1150)->text(), QStringLiteral("Help"));
        for (int slot = 0; slot < 4; ++slot) {
            const ProgramSlotIds& ids = kProgramSlotIds[slot];
            QLineEdit* path = box.edit(ids.path);
            QLineEdit* name = box.edit(ids.name);
            // The cast yields null for a control of another type, so the check below also proves
            // that this one is a check box.
            auto* comLine = qobject_cast<QCheckBox*>(box.control(ids.comLine));
            QAbstractButton* browse = box.button(ids.browse);
            // QVERIFY leaves the test on failure, which keeps the lines below from using a null
            // pointer.
            QVERIFY(path && name && comLine && browse);
            QCOMPARE(comLine->text(), QStringLiteral("Put sound filename on command line"));
            QCOMPARE(browse->text(), QStringLiteral("Browse..."));
            QCOMPARE(name->maxLength(), 31);
            // Each slot's fields sit in the group of its own number.
            auto* group = qobject_cast<QGroupBox*>(path->parentWidget());
            QVERIFY(group);
            QCOMPARE(group->title(), QStringLiteral("Program %1").arg(slot + 1));
            for (QWidget* w : {static_cast<QWidget*>(name), static_cast<QWidget*>(comLine),
                               static_cast<QWidget*>(browse)})
                QCOMPARE(w->parentWidget(), group);
            // Gathers all labels of the group and sorts them, so the order of creation does not
            // matter but an extra or missing label fails.
            QStringList labels;
            for (QLabel* l : group->findChildren<QLabel*>()) labels << l->text();
            labels.sort();
            QCOMPARE(labels, (QStringList{"Menu name:", "Path and filename:"}));
        }
    }

    void opensFromTheSettings() {
        Home home;
        home.writeIni(QString::fromLatin1(kStored));
        Settings s = loadSettings(home.paths());
        // An unconfigured slot keeps its fields empty whatever it holds.
        s.programs[3].name = "Left over";
        // Name and check mark now hold values while the path is as loaded, so the slot still
        // counts as not configured. Copying field by field into the dialog would show "Left over"
        // and a set box.
        s.programs[3].comLine = true;
        ExtProgramsBox box(nullptr, s);
        QCOMPARE(pathEdit(box, 0)->text(), QStringLiteral("/opt/edit/SNDEDIT"));
        QCOMPARE(nameEdit(box, 0)->text(), QStringLiteral("Sndedit"));
        QVERIFY(comLineBox(box, 0)->isChecked());
        QCOMPARE(pathEdit(box, 2)->text(), QStringLiteral("/usr/bin/board tool"));
        QCOMPARE(nameEdit(box, 2)->text(), QStringLiteral("Board"));
        QVERIFY(!comLineBox(box, 2)->isChecked());
        // Slot 1 has no keys in the file; slot 3 carries the leftovers set above. Both must look
        // the same.
        for (int slot : {1, 3}) {
            QVERIFY(pathEdit(box, slot)->text().isEmpty());
            QVERIFY(nameEdit(box, slot)->text().isEmpty());
            QVERIFY(!comLineBox(box, slot)->isChecked());
        }
    }

    void okChangesTheSettingsOnly() {
        Home home;
        home.writeIni(QString::fromLatin1(kStored));
        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        box.show();
        pathEdit(box, 1)->setText(QStringLiteral("/usr/bin/player"));
        nameEdit(box, 1)->setText(QStringLiteral("Player"));
        // A click toggles, so the stored state matters: slot 1 starts unchecked and becomes set,
        // slot 0 starts checked from ComLine1=Yes and becomes clear.
        comLineBox(box, 1)->click();
        comLineBox(box, 0)->click();
        // Only the path is cleared; "Board" still stands in the name field. The path alone decides
        // whether a slot is in use.
        pathEdit(box, 2)->clear();
        QVERIFY(s.programs[2].configured());  // nothing before the dialog ends
        box.button(1)->click();
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QVERIFY(!box.isVisible());

        QCOMPARE(q(s.programs[0].fileName), QStringLiteral("/opt/edit/SNDEDIT"));
        QVERIFY(!s.programs[0].comLine);
        QCOMPARE(q(s.programs[1].fileName), QStringLiteral("/usr/bin/player"));
        QCOMPARE(q(s.programs[1].name), QStringLiteral("Player"));
        QVERIFY(s.programs[1].comLine);
        QVERIFY(!s.programs[2].configured());
        QVERIFY(!s.programs[2].comLine);
        QVERIFY(!s.programs[3].configured());
        // The menu text takes the index from 0 and shows the number from 1, with the ampersand
        // before the digit as its shortcut: index 1 becomes "&2: Player". A slot without a program
        // falls back to "Program &3".
        QCOMPARE(q(programMenuText(1, s.programs[1])), QStringLiteral("&2: Player"));
        QCOMPARE(q(programMenuText(2, s.programs[2])), QStringLiteral("Program &3"));
        // The file is untouched: at the next start slot 3 is back.
        QCOMPARE(home.iniText(), QString::fromLatin1(kStored));
        QVERIFY(loadSettings(home.paths()).programs[2].configured());
    }

    void saveAsDefaultWritesTheProgramKeys() {
        Home home;
        home.writeIni(QString::fromLatin1(kStored));
        Settings s = loadSettings(home.paths());
        // A copy taken before the box can write to s, to compare the unrelated settings with
        // afterwards.
        const Settings before = s;
        ExtProgramsBox box(nullptr, s);
        pathEdit(box, 1)->setText(QStringLiteral("/usr/bin/player"));
        nameEdit(box, 1)->setText(QStringLiteral("Player"));
        comLineBox(box, 1)->click();
        pathEdit(box, 2)->clear();  // emptied: its three keys go
        pathEdit(box, 3)->setText(QStringLiteral("/usr/bin/nameless"));  // no name: an empty one
        box.button(40001)->click();
        QCOMPARE(box.result(), int(QDialog::Accepted));

        const QMap<QString, QString> keys = iniKeys(home.iniText());
        // Starting from the stored keys makes the comparison demand that Zebra and Params survive
        // too, not just that the program keys are right.
        QMap<QString, QString> want = iniKeys(QString::fromLatin1(kStored));
        for (const char* k : {"Programs/FileName3", "Programs/Name3", "Programs/ComLine3"})
            want.remove(QString::fromLatin1(k));
        want.insert("Programs/FileName2", "/usr/bin/player");
        want.insert("Programs/Name2", "Player");
        want.insert("Programs/ComLine2", "Yes");
        want.insert("Programs/FileName4", "/usr/bin/nameless");
        // A configured slot writes all three keys, so an empty name is a key with an empty value,
        // not an absent key.
        want.insert("Programs/Name4", "");
        want.insert("Programs/ComLine4", "No");
        QCOMPARE(keys, want);
        // Lines of no dialog's are kept as they were written.
        const QString text = home.iniText();
        // The map has no order, so the place of the comment line and of the sections is checked on
        // the raw text.
        QVERIFY(text.startsWith(QStringLiteral("; kept as written\n[Zebra]\nStripes=12\n")));
        QVERIFY(text.contains(QStringLiteral("[Params]\nVolumeNorm=80\n")));

        // The file reads back as the settings hold it, and the rest of the settings are as
        // they were.
        const Settings again = loadSettings(home.paths());
        // This also ties the emptied slot 2 to the file: what the dialog leaves in memory must
        // equal what loading yields when the three keys are absent.
        QCOMPARE(describe(again.programs), describe(s.programs));
        QCOMPARE(q(programMenuText(2, s.programs[2])), QStringLiteral("Program &3"));
        QCOMPARE(q(programMenuText(3, s.programs[3])), QStringLiteral("&4: "));
        QCOMPARE(again.volumeNorm, before.volumeNorm);
    }

    // No file is written beforehand. Unused slots add no keys, and the defaults of other settings
    // do not leak into the file.
    void saveAsDefaultOnAFreshFileWritesOnlyThePrograms() {
        Home home;
        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        pathEdit(box, 0)->setText(QStringLiteral("/usr/bin/editor"));
        nameEdit(box, 0)->setText(QStringLiteral("Editor"));
        box.button(40001)->click();
        const QMap<QString, QString> keys = iniKeys(home.iniText());
        QCOMPARE(keys, (QMap<QString, QString>{{"Programs/FileName1", "/usr/bin/editor"},
                                               {"Programs/Name1", "Editor"},
                                               {"Programs/ComLine1", "No"}}));
    }

    void cancelChangesNothing() {
        Home home;
        home.writeIni(QString::fromLatin1(kStored));
        Settings s = loadSettings(home.paths());
        // Taken before the edits below, which touch path, name and check mark across three slots,
        // so a field applied too early would show.
        const QString before = describe(s.programs);
        ExtProgramsBox box(nullptr, s);
        box.show();
        pathEdit(box, 0)->clear();
        pathEdit(box, 1)->setText(QStringLiteral("/usr/bin/player"));
        nameEdit(box, 2)->setText(QStringLiteral("Other"));
        comLineBox(box, 2)->click();
        box.button(2)->click();
        QCOMPARE(box.result(), int(QDialog::Rejected));
        QVERIFY(!box.isVisible());
        QCOMPARE(describe(s.programs), before);
        QCOMPARE(home.iniText(), QString::fromLatin1(kStored));
    }

    void pathsThatNameNoProgramEmptyTheSlot() {
        Home home;
        home.writeIni(QString::fromLatin1(kStored));
        for (const QString& path : {QString(), QStringLiteral("   "), QStringLiteral("[None]")}) {
            // Loaded afresh each round so that slot 0 starts configured; OK leaves the file alone,
            // so the stored text still serves the next round.
            Settings s = loadSettings(home.paths());
            ExtProgramsBox box(nullptr, s);
            pathEdit(box, 0)->setText(path);
            box.button(1)->click();
            QVERIFY2(!s.programs[0].configured(), qPrintable(path));
            // The name field still says "Sndedit" at this point; emptying the slot replaces the
            // name along with the path.
            QCOMPARE(q(s.programs[0].name), QStringLiteral("[None]"));
            QVERIFY(!s.programs[0].comLine);
        }
        // Blanks around a real path are the user's to keep.
        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        pathEdit(box, 0)->setText(QStringLiteral(" /opt/x "));
        box.button(1)->click();
        QCOMPARE(q(s.programs[0].fileName), QStringLiteral(" /opt/x "));
    }

    void menuNamesAreCutToWhatTheFileHolds() {
        Home home;
        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        box.show();
        QLineEdit* name = nameEdit(box, 0);
        name->setFocus();
        // Typed keys meet the limit on characters: of 40 one-byte letters 31 remain.
        QTest::keyClicks(name, QString(40, QLatin1Char('a')));
        QCOMPARE(name->text(), QString(31, QLatin1Char('a')));
        // Pasted, two bytes a letter: fifteen fit.
        name->clear();
        // Twenty letters pass the limit of 31 characters, so only the byte limit can cut them. At
        // two bytes each, 15 letters take 30 bytes and a 16th would make 32.
        name->insert(QString(20, QChar(0xE9)));
        QCOMPARE(name->text(), QString(15, QChar(0xE9)));
        pathEdit(box, 0)->setText(QStringLiteral("/opt/x"));
        box.button(40001)->click();
        QCOMPARE(q(s.programs[0].name), QString(15, QChar(0xE9)));
        // Read back from the file, the name must be whole: neither shortened again nor split
        // inside a letter.
        QCOMPARE(q(loadSettings(home.paths()).programs[0].name), QString(15, QChar(0xE9)));
    }

    void proposedMenuNames() {
        struct Row {
            const char* path;
            QString name;
        };
        // The rows ask for the folder and the last suffix to go, the first character to stay, the
        // rest to be lowercased and the result cut to 31. "Wave.Tool.sh" loses ".sh" and becomes
        // "Wave.tool"; ".hidden" is all suffix, so nothing is left; the 36 letters end at the
        // fifth letter of the second alphabet. The accented literals are split because a hex
        // escape would swallow the following D as another digit.
        const Row rows[] = {
            {"/opt/edit/SNDEDIT.EXE", "Sndedit"},
            {"SNDEDIT.EXE", "Sndedit"},
            {"/usr/bin/sndEdit", "sndedit"},  // the first character stays as it is
            {"/usr/bin/Wave.Tool.sh", "Wave.tool"},
            {"/usr/bin/X", "X"},
            {"/usr/bin/.hidden", ""},
            {"/usr/bin/ABCDEFGHIJKLMNOPQRSTUVWXYZABCDEFGHIJ", "Abcdefghijklmnopqrstuvwxyzabcde"},
            {"/usr/bin/\xc3\x89"
             "DITEUR",
             QString::fromUtf8("\xc3\x89"
                               "diteur")},
        };
        for (const Row& r : rows) QCOMPARE(programNameOf(QString::fromUtf8(r.path)), r.name);
    }

    void browseFillsThePathAndAMissingName() {
        Home home;
        const QString old = QDir::currentPath();
        // The chooser is expected to start in the current folder, so the test moves there; the old
        // folder is kept because this setting belongs to the whole process.
        QDir::setCurrent(home.path());
        QDir(home.path()).mkpath(QStringLiteral("tools"));
        const QString program = home.file(QStringLiteral("SNDEDIT.EXE"));
        const QString plain = home.file(QStringLiteral("notes.txt"));
        writeBytes(program, "#!/bin/sh\n");
        // The execute permission is what tells this file from notes.txt, which must be missing
        // from the list below.
        QFile::setPermissions(program, QFile::permissions(program) | QFile::ExeOwner);
        writeBytes(plain, "x");

        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        box.show();
        // Filled inside the handler and compared after the click, since a failed check in the
        // handler leaves only the handler, not the test.
        QString title, start;
        QStringList filters, listed;
        bool mustExist = false;
        // Set up before the click, because the click does not return until the chooser has closed.
        // The child names looked up here belong to Qt's own file dialog, not to a native one.
        whenModalShows(QStringLiteral("ProgramChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            title = d->windowTitle();
            start = d->directory().absolutePath();
            filters = d->nameFilters();
            mustExist = d->fileMode() == QFileDialog::ExistingFile;
            QVERIFY(d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))->text().isEmpty());
            auto* view = d->findChild<QListView*>(QStringLiteral("listView"));
            // The file model fills in the background, so the rows are awaited, not read at once.
            QVERIFY(
                QTest::qWaitFor([&] { return view->model()->rowCount(view->rootIndex()) >= 3; }));
            // Three rows are expected; the extra wait gives an unwanted fourth time to appear
            // before the list is read.
            QTest::qWait(50);
            for (int row = 0; row < view->model()->rowCount(view->rootIndex()); ++row)
                listed << view->model()->index(row, 0, view->rootIndex()).data().toString();
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("SNDEDIT.EXE"));
            // QFileDialog protects its accept(), while the one in QDialog is public and virtual;
            // the cast reaches the same override.
            static_cast<QDialog*>(d)->accept();
        });
        // Browse buttons run from 1023 for slot 0, so 1024 and 1025 below serve slots 1 and 2.
        box.button(1023)->click();
        QCOMPARE(title, QStringLiteral("Open"));
        QCOMPARE(start, home.path());
        QCOMPARE(filters, QStringList{QStringLiteral("Program files (*)")});
        QVERIFY(mustExist);
        listed.sort();
        // Files that cannot be run are not offered; folders are, to go through.
        QCOMPARE(listed, (QStringList{"SNDEDIT.EXE", "tmp", "tools"}));
        QCOMPARE(pathEdit(box, 0)->text(), program);
        QCOMPARE(nameEdit(box, 0)->text(), QStringLiteral("Sndedit"));

        // A name already typed stays.
        nameEdit(box, 1)->setText(QStringLiteral("Mine"));
        whenModalShows(QStringLiteral("ProgramChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("SNDEDIT.EXE"));
            static_cast<QDialog*>(d)->accept();
        });
        box.button(1024)->click();
        QCOMPARE(pathEdit(box, 1)->text(), program);
        QCOMPARE(nameEdit(box, 1)->text(), QStringLiteral("Mine"));

        // Cancel, or a file that does not exist, keeps the fields.
        pathEdit(box, 2)->setText(QStringLiteral("/opt/kept"));
        whenModalShows(QStringLiteral("ProgramChooser"),
                       [&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        box.button(1025)->click();
        bool stayedOpen = false;
        whenModalShows(QStringLiteral("ProgramChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("MISSING.EXE"));
            // Must exist before accept(), which raises the message about the missing file; exactly
            // one is expected.
            MessageRecorder notFound;  // the chooser's own word on it
            static_cast<QDialog*>(d)->accept();
            stayedOpen = d->isVisible() && notFound.shown.size() == 1;
        });
        box.button(1025)->click();
        QVERIFY(stayedOpen);
        QCOMPARE(pathEdit(box, 2)->text(), QStringLiteral("/opt/kept"));
        // No file was chosen in either attempt, so no name may be proposed from the path typed by
        // hand.
        QVERIFY(nameEdit(box, 2)->text().isEmpty());
        QVERIFY(box.isVisible());
        // Nothing reaches the settings before OK.
        QVERIFY(!s.programs[0].configured());
        box.button(1)->click();
        QCOMPARE(q(s.programs[0].fileName), program);
        QCOMPARE(q(s.programs[0].name), QStringLiteral("Sndedit"));
        // Later tests run in the same process and would otherwise start in this test's folder.
        QDir::setCurrent(old);
    }

    void helpOpensTheDialogsPageAndTheDialogStays() {
        Home home;
        Settings s = loadSettings(home.paths());
        ExtProgramsBox box(nullptr, s);
        box.show();
        box.button(1150)->click();
        QVERIFY(help::window());
        // Without this, two empty page names would compare equal below and the test would prove
        // nothing.
        QVERIFY(!HelpWindow::pageOfContext(1094).isEmpty());
        QCOMPARE(help::window()->currentPage(), HelpWindow::pageOfContext(1094));
        QVERIFY(box.isVisible());
    }

    void theEntryRunsOverTheMainWindowAndSaysWhetherProgramsMayHaveChanged() {
        Home home;
        struct Row {
            int button;
            int result;
        };
        for (const Row& r : {Row{1, 1}, Row{40001, 1}, Row{2, 0}}) {
            // Rewritten each round because the "Save as default" round leaves "Renamed" in the
            // file, and the Cancel round after it expects "Sndedit".
            home.writeIni(QString::fromLatin1(kStored));
            FakeShell shell(loadSettings(home.paths()));
            bool seen = false;
            // The box runs modally inside the call below, so everything done to it has to happen
            // in this handler.
            whenModalShows(QStringLiteral("ExtProgramsBox"), [&](QWidget* w) {
                seen = true;
                QCOMPARE(w->parentWidget(), shell.mainWindow());
                const QRect screen = w->screen()->geometry();
                const QSize whole = w->frameGeometry().size();
                // Centred on the screen, not on the parent window, and measured with the frame,
                // since pos() of a window includes it.
                QCOMPARE(w->pos(), QPoint((screen.width() - whole.width()) / 2,
                                          (screen.height() - whole.height()) / 2));
                auto* box = static_cast<ExtProgramsBox*>(w);
                box->edit(kProgramSlotIds[0].name)->setText(QStringLiteral("Renamed"));
                box->button(r.button)->click();
            });
            QCOMPARE(runExternalProgramsBox(shell), r.result);
            // Had the box never shown, the checks in the handler would not have run and could not
            // have failed.
            QVERIFY(seen);
            // The result 1 goes with changed settings and 0 with untouched ones, so the caller can
            // rely on it to know when to refresh.
            QCOMPARE(q(shell.config.programs[0].name),
                     r.result != 0 ? QStringLiteral("Renamed") : QStringLiteral("Sndedit"));
        }
    }
};

// Supplies main() with a QApplication, which widgets need. The moc output is included below
// because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(ExternalProgramsBoxTest)
#include "external_programs_box_test.moc"
