// The dialogs of the Defaults menu: what they show of the settings, what OK, "Save as default"
// and Cancel do to the settings and the settings file, their refusals and their own rules.

#include "shell/dialogs/settings_boxes.h"

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMap>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <filesystem>
#include <functional>
#include <memory>

#include "gui_support.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/voice_format_box.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// Every setting a dialog can change, as text: all dialogs' keys and both device choices.
QString everything(const Settings& s) {
    QTemporaryDir dir;
    Settings copy = s;
    copy.iniPath = dir.filePath(QStringLiteral("all.ini")).toStdString();
    for (const char* d :
         {"WaveDevBox", "ExtProgramsBox", "DefDirBox", "BatchOptBox", "DefPromptBox", "DefGroupBox",
          "WaveInBox", "ConvertOptBox", "InputOptBox", "TonesBox"})
        saveDialogKeys(copy, d);
    QFile f(QString::fromStdString(copy.iniPath));
    f.open(QIODevice::ReadOnly);
    auto choice = [](const DeviceChoice& c) {
        return QStringLiteral("%1 %2 %3").arg(c.count).arg(c.index).arg(c.present);
    };
    return QString::fromUtf8(f.readAll()) + choice(s.recordDevice) + ' ' + choice(s.playbackDevice);
}

QString q(const std::string& s) { return QString::fromStdString(s); }

int checkedIn(SettingsBox& box, int first, int last) {
    for (int id = first; id <= last; ++id)
        if (box.button(id) != nullptr && box.button(id)->isChecked()) return id;
    return -1;
}

const WaveDeviceNames kTwoCards{{"Mic In"}, {"Card A", "Card B"}, "In Mapper", "Out Mapper"};

struct BoxCase {
    const char* resource;
    const char* caption;
    int help;
    std::function<std::unique_ptr<SettingsBox>(Settings&)> make;
    // Alters a control so that OK has something to copy; `changed` sees it arrive.
    std::function<void(SettingsBox&)> change;
    std::function<bool(const Settings&)> changed;
    QStringList keys;
};

const QList<BoxCase>& boxCases() {
    static const QList<BoxCase> cases{
        {"DefDirBox",
         "Directories",
         1085,
         [](Settings& s) { return std::make_unique<DefDirBox>(nullptr, s); },
         [](SettingsBox& b) { b.edit(1012)->setText(QStringLiteral("pcm;vox")); },
         [](const Settings& s) { return s.phoneExtensions == "pcm;vox"; },
         {"Directories/Wave", "Directories/Phone", "Extensions/Phone", "Directories/ChangeWave",
          "Directories/ChangePhone", "Directories/SaveWave", "Directories/SavePhone"}},
        {"BatchOptBox",
         "Batch conversion defaults",
         1070,
         [](Settings& s) { return std::make_unique<BatchOptBox>(nullptr, s); },
         [](SettingsBox& b) { b.edit(1012)->setText(QStringLiteral("/tmp/other.log")); },
         [](const Settings& s) { return s.batchLog == "/tmp/other.log"; },
         {"Directories/BatchFrom", "Directories/BatchTo", "Directories/BatchLog"}},
        {"ConvertOptBox",
         "Default output format",
         1123,
         [](Settings& s) { return std::make_unique<ConvertOptBox>(nullptr, s); },
         [](SettingsBox& b) { b.button(1052)->click(); },
         [](const Settings& s) { return s.convertFormat == 1052; },
         {"Converting/Format", "Converting/Rate"}},
        {"InputOptBox",
         "Default input format",
         1108,
         [](Settings& s) { return std::make_unique<InputOptBox>(nullptr, s); },
         [](SettingsBox& b) { b.button(1046)->click(); },
         [](const Settings& s) { return s.inputRate == 8000; },
         {"Input/Format", "Input/Rate"}},
        {"TonesBox",
         "Miscellaneous parameters",
         1117,
         [](Settings& s) { return std::make_unique<TonesBox>(nullptr, s); },
         [](SettingsBox& b) { b.edit(1103)->setText(QStringLiteral("200")); },
         [](const Settings& s) { return s.dtmfToneLength == 200; },
         {"Params/DTMFToneLength", "Params/DTMFSilenceLength", "Params/DTMFToneAmplitude",
          "Params/DTMFInterLength", "Params/TrailerLength", "Params/HeaderLength",
          "Params/SilenceThreshold", "Params/VolumeNorm"}},
        {"DefPromptBox",
         "Prompter parameters",
         1133,
         [](Settings& s) { return std::make_unique<DefPromptBox>(nullptr, s); },
         [](SettingsBox& b) { b.button(1032)->click(); },
         [](const Settings& s) { return s.promptRes == 16; },
         {"Directories/Prompt", "Directories/PromptText", "Recording/PromptRate",
          "Recording/PromptRes"}},
        {"DefGroupBox",
         "Group/Ungroup defaults",
         1100,
         [](Settings& s) { return std::make_unique<DefGroupBox>(nullptr, s); },
         [](SettingsBox& b) { b.edit(1155)->setText(QStringLiteral("64")); },
         [](const Settings& s) { return s.indexNr == 64; },
         {"Directories/Indexed", "Extensions/Indexed", "Recording/IndexRate", "Recording/IndexNr"}},
        {"WaveDevBox",
         "Wave Device Selection",
         1147,
         [](Settings& s) { return std::make_unique<WaveDevBox>(nullptr, s, kTwoCards); },
         [](SettingsBox& b) { static_cast<WaveDevBox&>(b).playbackList()->setCurrentIndex(1); },
         [](const Settings& s) { return s.deviceOut == "Card B"; },
         {"Devices/In", "Devices/Out"}},
    };
    return cases;
}

// Settings as loaded from a file that holds lines of no dialog's.
constexpr const char* kOtherLines =
    "; kept as written\n[Zebra]\nStripes=12\n[Programs]\nFileName1=/bin/true\nName1=True\n";

Settings deviceSettings(Settings s) {
    s.recordDevice = {1, 0, false};
    s.playbackDevice = {2, 0, false};
    s.waveMapperPresent = true;
    return s;
}

// Clicks a Browse button and answers its directory chooser with `answer`; what the chooser showed.
struct ChooserSeen {
    QString title;
    QString start;
};
ChooserSeen browseAnswering(QAbstractButton* browse, const QString& answer) {
    ChooserSeen seen;
    whenModalShows(QStringLiteral("DirectoryChooser"), [&](QWidget* w) {
        auto* d = qobject_cast<QFileDialog*>(w);
        seen.title = d->windowTitle();
        seen.start = d->directory().absolutePath();
        d->setDirectory(answer);
        static_cast<QDialog*>(d)->accept();
    });
    browse->click();
    return seen;
}

}  // namespace

class SettingsBoxesTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }
    void cleanup() { help::close(); }

    void captionsAndCommonButtons() {
        Home home;
        Settings s = deviceSettings(loadSettings(home.paths()));
        for (const BoxCase& c : boxCases()) {
            auto box = c.make(s);
            QCOMPARE(box->objectName(), QString::fromLatin1(c.resource));
            QCOMPARE(box->windowTitle(), QString::fromLatin1(c.caption));
            QCOMPARE(box->button(1)->text(), QStringLiteral("OK"));
            QCOMPARE(box->button(2)->text(), QStringLiteral("Cancel"));
            QCOMPARE(box->button(40001)->text(), QStringLiteral("Save as default"));
            QCOMPARE(box->button(1150)->text(), QStringLiteral("Help"));
        }
    }

    void okChangesTheSettingsOnly() {
        Home home;
        home.writeIni(QString::fromLatin1(kOtherLines));
        for (const BoxCase& c : boxCases()) {
            Settings s = deviceSettings(loadSettings(home.paths()));
            auto box = c.make(s);
            box->show();
            c.change(*box);
            QVERIFY2(!c.changed(s), c.resource);  // nothing before the dialog ends
            box->button(1)->click();
            QVERIFY2(c.changed(s), c.resource);
            QCOMPARE(box->result(), int(QDialog::Accepted));
            QVERIFY(!box->isVisible());
            QCOMPARE(home.iniText(), QString::fromLatin1(kOtherLines));
        }
    }

    void cancelChangesNothing() {
        Home home;
        for (const BoxCase& c : boxCases()) {
            Settings s = deviceSettings(loadSettings(home.paths()));
            const QString before = everything(s);
            auto box = c.make(s);
            box->show();
            c.change(*box);
            box->button(2)->click();
            QVERIFY(!box->isVisible());
            QCOMPARE(everything(s), before);
            QVERIFY2(!QFile::exists(q(s.iniPath)), c.resource);
        }
    }

    void saveAsDefaultWritesTheDialogsKeys() {
        for (const BoxCase& c : boxCases()) {
            Home home;
            home.writeIni(QString::fromLatin1(kOtherLines));
            Settings s = deviceSettings(loadSettings(home.paths()));
            auto box = c.make(s);
            c.change(*box);
            box->button(40001)->click();
            QVERIFY2(c.changed(s), c.resource);
            QCOMPARE(box->result(), int(QDialog::Accepted));
            const QString text = home.iniText();
            // Lines of no dialog's are kept as they were.
            QVERIFY2(text.startsWith(QString::fromLatin1(kOtherLines)), c.resource);
            QMap<QString, QString> added = iniKeys(text);
            for (const QString& k : iniKeys(QString::fromLatin1(kOtherLines)).keys())
                added.remove(k);
            QStringList keys = added.keys();
            QStringList want = c.keys;
            keys.sort(Qt::CaseInsensitive);
            want.sort(Qt::CaseInsensitive);
            QCOMPARE(keys, want);
            // What was written reads back as the settings hold it.
            const Settings again = loadSettings(home.paths());
            QVERIFY2(c.changed(again) || QString(c.resource) == "WaveDevBox", c.resource);
        }
    }

    void aFileThatCannotBeWrittenIsSaidSo() {
        Home home;
        writeBytes(home.file(QStringLiteral("plain")), "x");
        Settings s = loadSettings(home.paths());
        // Its directory would have to be a file.
        s.iniPath = home.file(QStringLiteral("plain/telvane.ini")).toStdString();
        TonesBox box(nullptr, s);
        box.edit(1103)->setText(QStringLiteral("300"));
        MessageRecorder messages;
        box.button(40001)->click();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("Miscellaneous parameters"));
        QCOMPARE(messages.shown[0].text, shownText(kDefaultsNotSavedText) + q(s.iniPath));
        QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
        QCOMPARE(s.dtmfToneLength, 300u);  // applied all the same
        QCOMPARE(box.result(), int(QDialog::Accepted));
    }

    void helpOpensTheDialogsPageAndTheDialogStays() {
        Home home;
        Settings s = deviceSettings(loadSettings(home.paths()));
        for (const BoxCase& c : boxCases()) {
            auto box = c.make(s);
            box->show();
            box->button(1150)->click();
            QVERIFY(help::window());
            QCOMPARE(help::window()->currentPage(), HelpWindow::pageOfContext(c.help));
            QVERIFY(!HelpWindow::pageOfContext(c.help).isEmpty());
            QVERIFY(box->isVisible());
        }
    }

    void entriesRunTheirDialogOverTheMainWindow() {
        Home home;
        struct Entry {
            const char* resource;
            int (*run)(ShellContext&);
        };
        const Entry entries[] = {
            {"DefDirBox", runDirectoriesBox},      {"BatchOptBox", runBatchDefaultsBox},
            {"ConvertOptBox", runOutputFormatBox}, {"InputOptBox", runInputFormatBox},
            {"TonesBox", runMiscellaneousBox},     {"DefPromptBox", runPrompterDefaultsBox},
            {"DefGroupBox", runGroupDefaultsBox},  {"WaveDevBox", runSoundDevicesBox},
        };
        for (const Entry& e : entries) {
            for (const int button : {1, 2}) {
                FakeShell shell(loadSettings(home.paths()));
                bool seen = false;
                whenModalShows(QString::fromLatin1(e.resource), [&](QWidget* w) {
                    seen = true;
                    QCOMPARE(w->parentWidget(), shell.mainWindow());
                    const QRect screen = w->screen()->geometry();
                    const QSize whole = w->frameGeometry().size();
                    QCOMPARE(w->pos(), QPoint((screen.width() - whole.width()) / 2,
                                              (screen.height() - whole.height()) / 2));
                    static_cast<SettingsBox*>(w)->button(button)->click();
                });
                QCOMPARE(e.run(shell), 1);
                QVERIFY2(seen, e.resource);
            }
        }
    }

    // --- refusals -----------------------------------------------------------------------------

    void directoryEntriesThatCannotBeMadeCurrentAreRefused() {
        Home home;
        const QString good = home.path();
        const QString bad = home.file(QStringLiteral("nowhere"));
        const QString file = home.file(QStringLiteral("a file"));
        writeBytes(file, "x");
        struct Row {
            const char* resource;
            int refused;  // the field given the bad entry
            QList<int> others;
        };
        const Row rows[] = {
            {"DefDirBox", 1009, {1011}},
            {"DefDirBox", 1011, {1009}},  // refused also when the wave directory is good
            {"BatchOptBox", 1009, {1011}},
            {"BatchOptBox", 1011, {1009}},
            {"DefPromptBox", 1148, {}},
        };
        for (const Row& r : rows) {
            for (const QString& entry : {bad, file}) {
                for (const int button : {1, 40001}) {
                    Settings s = loadSettings(home.paths());
                    const QString before = everything(s);
                    std::unique_ptr<SettingsBox> box;
                    for (const BoxCase& c : boxCases())
                        if (QString(c.resource) == r.resource) box = c.make(s);
                    box->show();
                    for (int id : r.others) box->edit(id)->setText(good);
                    box->edit(r.refused)->setText(entry);
                    MessageRecorder messages;
                    box->button(button)->click();
                    QCOMPARE(messages.shown.size(), 1);
                    QCOMPARE(messages.shown[0].caption, entry);
                    QCOMPARE(messages.shown[0].text, shownText(kBadDirectoryText));
                    QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
                    QVERIFY(box->isVisible());
                    QCOMPARE(everything(s), before);
                    QVERIFY(!QFile::exists(q(s.iniPath)));
                    box->button(2)->click();
                }
            }
        }
    }

    void theDirectoryCheckLeavesTheCurrentDirectoryThere() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("wave"));
        QDir(home.path()).mkpath(QStringLiteral("phone"));
        const QString old = QDir::currentPath();
        QVERIFY(checkDirectoryEntry(nullptr, QString()));
        QCOMPARE(QDir::currentPath(), old);

        Settings s = loadSettings(home.paths());
        DefDirBox box(nullptr, s);
        box.edit(1009)->setText(home.file(QStringLiteral("wave")));
        box.edit(1011)->setText(home.file(QStringLiteral("phone")));
        box.button(1)->click();
        QCOMPARE(QDir::currentPath(), home.file(QStringLiteral("phone")));
        QDir::setCurrent(old);
    }

    void relativeDirectoryEntriesKeepNamingTheirDirectory() {
        Home home;
        for (const char* d : {"a", "b", "a/deeper"})
            QDir(home.path()).mkpath(QString::fromLatin1(d));
        const QString old = QDir::currentPath();
        struct Row {
            const char* resource;
            QList<QPair<int, QString>> typed;  // field, entry relative to the first directory
            std::function<QStringList(const Settings&)> stored;
            QStringList want;  // under the home directory
        };
        const Row rows[] = {
            {"DefDirBox",
             {{1009, "a"}, {1011, "b"}},
             [](const Settings& s) {
                 return QStringList{q(s.waveDirectory), q(s.phoneDirectory)};
             },
             {"a", "b"}},
            {"BatchOptBox",
             {{1009, "./a/deeper/"}, {1011, "b"}, {1012, "run.log"}},
             [](const Settings& s) {
                 return QStringList{q(s.batchFrom), q(s.batchTo), q(s.batchLog)};
             },
             {"a/deeper", "b", "run.log"}},
            {"DefPromptBox",
             {{1148, "a/../b"}, {1149, "a/prompts.txt"}},
             [](const Settings& s) {
                 return QStringList{q(s.promptDirectory), q(s.promptText)};
             },
             {"b", "a/prompts.txt"}},
        };
        for (const Row& r : rows) {
            for (const int button : {1, 40001}) {
                QDir::setCurrent(home.path());
                Settings s = loadSettings(home.paths());
                std::unique_ptr<SettingsBox> box;
                for (const BoxCase& c : boxCases())
                    if (QString(c.resource) == r.resource) box = c.make(s);
                for (const auto& [id, entry] : r.typed) box->edit(id)->setText(entry);
                MessageRecorder messages;
                box->button(button)->click();
                QVERIFY2(messages.shown.isEmpty(), r.resource);
                QStringList want;
                for (const QString& w : r.want) want << home.file(w);
                QCOMPARE(r.stored(s), want);
                if (button == 40001) QCOMPARE(r.stored(loadSettings(home.paths())), want);
            }
        }
        // A refusal of the second entry leaves the first naming its directory for the retry.
        QDir::setCurrent(home.path());
        Settings s = loadSettings(home.paths());
        DefDirBox box(nullptr, s);
        box.edit(1009)->setText(QStringLiteral("a"));
        box.edit(1011)->setText(QStringLiteral("nowhere"));
        MessageRecorder messages;
        box.button(1)->click();
        QCOMPARE(messages.shown.size(), 1);
        QCOMPARE(messages.shown[0].caption, QStringLiteral("nowhere"));
        QCOMPARE(box.edit(1009)->text(), home.file(QStringLiteral("a")));
        box.edit(1011)->setText(home.file(QStringLiteral("b")));
        box.button(1)->click();
        QCOMPARE(q(s.waveDirectory), home.file(QStringLiteral("a")));
        // The same for a file path beside a refused directory.
        QDir::setCurrent(home.path());
        BatchOptBox batch(nullptr, s);
        batch.edit(1009)->setText(QStringLiteral("a"));
        batch.edit(1011)->setText(QStringLiteral("nowhere"));
        batch.edit(1012)->setText(QStringLiteral("run.log"));
        batch.button(1)->click();
        QCOMPARE(messages.shown.size(), 2);
        QCOMPARE(QDir::currentPath(), home.path());  // a refusal leaves it where it was
        batch.edit(1011)->setText(QStringLiteral("b"));
        batch.button(1)->click();
        QCOMPARE(q(s.batchLog), home.file(QStringLiteral("run.log")));
        QCOMPARE(q(s.batchTo), home.file(QStringLiteral("b")));
        QDir::setCurrent(old);
    }

    // --- Directories -------------------------------------------------------------------------

    void directoriesOpenFromTheSettings() {
        Home home;
        struct Row {
            bool change, save;
            bool saveShown, saveEnabled;
        };
        const Row rows[] = {{true, true, true, true},
                            {true, false, false, true},
                            {false, true, false, false},
                            {false, false, false, false}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            s.waveDirectory = "/w";
            s.phoneDirectory = "/p";
            s.phoneExtensions = "vox;pcm";
            s.changeWave = s.changePhone = r.change;
            s.saveWave = s.savePhone = r.save;
            DefDirBox box(nullptr, s);
            QCOMPARE(box.edit(1009)->text(), QStringLiteral("/w"));
            QCOMPARE(box.edit(1011)->text(), QStringLiteral("/p"));
            QCOMPARE(box.edit(1012)->text(), QStringLiteral("vox;pcm"));
            for (const auto& [follow, save] : {std::pair{1017, 1018}, std::pair{1019, 1020}}) {
                QCOMPARE(box.button(follow)->isChecked(), r.change);
                QCOMPARE(box.button(save)->isChecked(), r.saveShown);
                QCOMPARE(box.button(save)->isEnabled(), r.saveEnabled);
            }
        }
        Settings s = loadSettings(home.paths());
        DefDirBox box(nullptr, s);
        QCOMPARE(box.button(1017)->text(), QStringLiteral("Follow changes"));
        QCOMPARE(box.button(1018)->text(), QStringLiteral("Save on exit"));
        QCOMPARE(box.button(1021)->text(), QStringLiteral("Browse..."));
    }

    void followChangesRulesSaveOnExit() {
        Home home;
        Settings s = loadSettings(home.paths());
        s.changeWave = s.saveWave = true;
        s.changePhone = s.savePhone = true;
        DefDirBox box(nullptr, s);
        // Unchecking "Follow changes" unchecks and disables its "Save on exit".
        box.button(1017)->click();
        QVERIFY(!box.button(1018)->isChecked());
        QVERIFY(!box.button(1018)->isEnabled());
        // Checking it again enables it, still unchecked.
        box.button(1019)->click();
        box.button(1019)->click();
        QVERIFY(box.button(1020)->isEnabled());
        QVERIFY(!box.button(1020)->isChecked());
        box.button(1020)->click();
        box.button(1)->click();
        QVERIFY(!s.changeWave);
        QVERIFY(!s.saveWave);
        QVERIFY(s.changePhone);
        QVERIFY(s.savePhone);
    }

    void emptyDirectoryFieldsTakeTheDefaults() {
        Home home;
        Settings s = loadSettings(home.paths());
        s.waveDirectory = s.phoneDirectory = "/somewhere";
        s.phoneExtensions = "pcm";
        DefDirBox box(nullptr, s);
        for (int id : {1009, 1011, 1012}) box.edit(id)->clear();
        box.button(1)->click();
        QCOMPARE(q(s.waveDirectory), home.path());
        QCOMPARE(q(s.phoneDirectory), home.path());
        QCOMPARE(q(s.phoneExtensions), QStringLiteral("vox"));
    }

    void browseFillsTheDirectoryField() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("sounds"));
        const QString old = QDir::currentPath();
        QDir::setCurrent(home.path());
        struct Row {
            int browse, field;
            const char* title;
        };
        const Row rows[] = {{1021, 1009, "Wave files directory"},
                            {1022, 1011, "Phone files directory"}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            DefDirBox box(nullptr, s);
            box.edit(r.field)->setText(QStringLiteral("typed"));
            const auto [title, start] =
                browseAnswering(box.button(r.browse), home.file(QStringLiteral("sounds")));
            QCOMPARE(title, QString::fromLatin1(r.title));
            QCOMPARE(start, home.path());  // the current directory
            QCOMPARE(box.edit(r.field)->text(), home.file(QStringLiteral("sounds")));
            // Cancel keeps the field.
            whenModalShows(QStringLiteral("DirectoryChooser"),
                           [&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
            box.button(r.browse)->click();
            QCOMPARE(box.edit(r.field)->text(), home.file(QStringLiteral("sounds")));
        }
        QDir::setCurrent(old);
    }

    // --- Batch conversion defaults -----------------------------------------------------------

    void batchDefaults() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("from"));
        QDir(home.path()).mkpath(QStringLiteral("to"));
        Settings s = loadSettings(home.paths());
        s.batchFrom = home.file(QStringLiteral("from")).toStdString();
        s.batchTo = home.file(QStringLiteral("to")).toStdString();
        s.batchLog = home.file(QStringLiteral("logs/run.log")).toStdString();
        BatchOptBox box(nullptr, s);
        QCOMPARE(box.edit(1009)->text(), q(s.batchFrom));
        QCOMPARE(box.edit(1011)->text(), q(s.batchTo));
        QCOMPARE(box.edit(1012)->text(), q(s.batchLog));

        // The directory choosers start in the settings' directories.
        const struct {
            int browse, field;
            const char* title;
            QString start;
        } rows[] = {{1021, 1009, "Convert from directory", q(s.batchFrom)},
                    {1022, 1011, "Convert to directory", q(s.batchTo)}};
        for (const auto& r : rows) {
            const auto [title, start] = browseAnswering(box.button(r.browse), home.path());
            QCOMPARE(title, QString::fromLatin1(r.title));
            QCOMPARE(start, r.start);
            QCOMPARE(box.edit(r.field)->text(), home.path());
        }

        // The log file: any name, existing or not, in the log's directory to start with.
        QDir(home.path()).mkpath(QStringLiteral("logs"));
        QString title, start, preset, filter;
        whenModalShows(QStringLiteral("FileChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            title = d->windowTitle();
            start = d->directory().absolutePath();
            filter = d->nameFilters().join('|');
            auto* name = d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
            preset = name != nullptr ? name->text() : QString();
            name->setText(QStringLiteral("new.log"));
            static_cast<QDialog*>(d)->accept();
        });
        box.button(1024)->click();
        QCOMPARE(title, QStringLiteral("Conversion log file"));
        QCOMPARE(start, home.file(QStringLiteral("logs")));
        QCOMPARE(preset, QStringLiteral("run.log"));
        QCOMPARE(filter, QStringLiteral("All files (*)"));
        QCOMPARE(box.edit(1012)->text(), home.file(QStringLiteral("logs/new.log")));

        // Empty fields: the program directory and its log.
        for (int id : {1009, 1011, 1012}) box.edit(id)->clear();
        box.button(1)->click();
        QCOMPARE(q(s.batchFrom), home.path());
        QCOMPARE(q(s.batchTo), home.path());
        QCOMPARE(q(s.batchLog), home.file(QStringLiteral("telvanebatch.log")));
    }

    // --- Default output format ---------------------------------------------------------------

    void outputFormatOpensFromTheSettings() {
        Home home;
        struct Row {
            int16_t format;
            uint32_t rate;
            int formatButton, rateButton;
            bool highRates;
        };
        const Row rows[] = {
            {1054, 6053, 1054, 1057, false},  {1049, 44100, 1049, 1061, true},
            {1049, 11025, 1049, 1059, true},  {1050, 6000, 1050, 1055, false},
            {1051, 8000, 1051, 1056, false},  {1052, 8117, 1052, 1058, false},
            {1053, 22050, 1053, 1060, false},  // a hand edit: shown on its disabled button
            {1049, 16000, 1049, -1, true},    {1044, 6053, -1, 1057, false},
        };
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            s.convertFormat = r.format;
            s.convertRate = r.rate;
            ConvertOptBox box(nullptr, s);
            QCOMPARE(checkedIn(box, 1049, 1054), r.formatButton);
            QCOMPARE(checkedIn(box, 1055, 1061), r.rateButton);
            for (int id = 1059; id <= 1061; ++id)
                QCOMPARE(box.button(id)->isEnabled(), r.highRates);
            for (int id = 1055; id <= 1058; ++id) QVERIFY(box.button(id)->isEnabled());
            // OK without a change keeps both, also a rate without a button.
            box.button(1)->click();
            QCOMPARE(s.convertFormat, r.format);
            QCOMPARE(s.convertRate, r.rate);
        }
        Settings s = loadSettings(home.paths());
        ConvertOptBox box(nullptr, s);
        const QList<QPair<int, QString>> texts{
            {1049, "Wave format"}, {1050, "Linear PCM 8 bits"}, {1051, "Linear PCM 16 bits"},
            {1052, "A-law PCM"},   {1053, "Mu-law PCM"},        {1054, "Oki ADPCM"},
            {1055, "6000 Hz"},     {1057, "6053 Hz"},           {1056, "8000 Hz"},
            {1058, "8117 Hz"},     {1059, "11025 Hz"},          {1060, "22050 Hz"},
            {1061, "44100 Hz"}};
        for (const auto& [id, text] : texts) QCOMPARE(box.button(id)->text(), text);
    }

    void onlyWaveOutputTakesTheHighRates() {
        Home home;
        Settings s = loadSettings(home.paths());  // Oki ADPCM at 6053 Hz
        ConvertOptBox box(nullptr, s);
        QVERIFY(!box.button(1061)->isEnabled());
        box.button(1049)->click();
        for (int id = 1059; id <= 1061; ++id) QVERIFY(box.button(id)->isEnabled());
        box.button(1061)->click();
        box.button(1052)->click();
        QCOMPARE(checkedIn(box, 1055, 1061), 1055);
        for (int id = 1059; id <= 1061; ++id) QVERIFY(!box.button(id)->isEnabled());
        // A phone rate stays when another phone format is chosen.
        box.button(1058)->click();
        box.button(1053)->click();
        QCOMPARE(checkedIn(box, 1055, 1061), 1058);
        box.button(1)->click();
        QCOMPARE(s.convertFormat, int16_t(1053));
        QCOMPARE(s.convertRate, 8117u);
    }

    // --- Default input format ----------------------------------------------------------------

    void inputFormat() {
        Home home;
        struct Row {
            int16_t format;
            uint32_t rate;
            int formatButton, rateButton;
        };
        const Row rows[] = {{1044, 6053, 1044, 1047}, {1040, 6000, 1040, 1045},
                            {1041, 8000, 1041, 1046}, {1043, 8117, 1043, 1048},
                            {1042, 11025, 1042, -1},  {1049, 6053, -1, 1047}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            s.inputFormat = r.format;
            s.inputRate = r.rate;
            InputOptBox box(nullptr, s);
            QCOMPARE(checkedIn(box, 1040, 1044), r.formatButton);
            QCOMPARE(checkedIn(box, 1045, 1048), r.rateButton);
            box.button(1)->click();
            QCOMPARE(s.inputFormat, r.format);
            QCOMPARE(s.inputRate, r.rate);
        }
        Settings s = loadSettings(home.paths());
        InputOptBox box(nullptr, s);
        QCOMPARE(box.button(1042)->text(), QStringLiteral("A-law PCM "));
        QCOMPARE(box.button(1043)->text(), QStringLiteral("Mu-law PCM "));
        box.button(1042)->click();
        box.button(1046)->click();
        box.button(1)->click();
        QCOMPARE(s.inputFormat, int16_t(1042));
        QCOMPARE(s.inputRate, 8000u);
        // The Phone file format dialog starts with them.
        VoiceFormatBox phone(nullptr, QStringLiteral("x"), s.inputFormat, s.inputRate);
        QVERIFY(phone.button(1042)->isChecked());
        QVERIFY(phone.button(1046)->isChecked());
    }

    // --- Miscellaneous parameters ------------------------------------------------------------

    void miscellaneousFieldsReadAsUnsigned16() {
        Home home;
        struct Row {
            const char* typed;
            uint16_t stored;
        };
        // 4294967301 would wrap round to 5 in 32 bits.
        const Row rows[] = {{"123", 123},       {"0", 0},
                            {"65535", 65535},   {"65536", 0},
                            {"99999999999", 0}, {"4294967301", 0},
                            {"abc", 0},         {"", 0},
                            {" 42 ", 42},       {"-5", 0},
                            {"12abc", 0},       {"+7", 0},
                            {"000150", 150},    {"0000065535", 65535},
                            {"00065536", 0}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            TonesBox box(nullptr, s);
            // The amplitude has a range of its own (below); it keeps its value where the row
            // lies beyond it.
            const bool amplitudeToo = r.stored <= 100;
            for (int id = 1103; id <= 1110; ++id)
                if (id != 1104 || amplitudeToo) box.edit(id)->setText(QString::fromLatin1(r.typed));
            box.button(1)->click();
            QCOMPARE(uint32_t(static_cast<uint16_t>(s.dtmfToneAmplitude)),
                     amplitudeToo ? uint32_t(r.stored) : 75u);
            const std::vector<uint32_t> got{s.dtmfToneLength,
                                            s.dtmfInterLength,
                                            s.dtmfSilenceLength,
                                            s.headerLength,
                                            s.trailerLength,
                                            static_cast<uint16_t>(s.silenceThreshold),
                                            static_cast<uint16_t>(s.volumeNorm)};
            for (uint32_t v : got) QCOMPARE(v, uint32_t(r.stored));
        }
    }

    void miscellaneousRefusesAToneAmplitudeOverAHundred() {
        Home home;
        struct Row {
            const char* typed;
            bool refused;
        };
        const Row rows[] = {{"101", true},  {"500", true}, {"65535", true}, {"0100", false},
                            {"100", false}, {"0", false},  {"65536", false}};
        for (const Row& r : rows) {
            for (const int button : {1, 40001}) {
                Settings s = loadSettings(home.paths());
                TonesBox box(nullptr, s);
                box.show();
                box.edit(1104)->setText(QString::fromLatin1(r.typed));
                box.edit(1103)->setText(QStringLiteral("222"));
                MessageRecorder messages;
                box.button(button)->click();
                if (!r.refused) {
                    QVERIFY2(messages.shown.isEmpty(), r.typed);
                    QCOMPARE(s.dtmfToneLength, 222u);
                    continue;
                }
                QCOMPARE(messages.shown.size(), 1);
                QCOMPARE(messages.shown[0].caption, QStringLiteral("Miscellaneous parameters"));
                QCOMPARE(messages.shown[0].text,
                         shownText("Tone amplitude must be\r\nbetween 0 and 100 % full scale."));
                QCOMPARE(messages.shown[0].icon, QMessageBox::Critical);
                // Nothing taken, nothing written, and the dialog waits for a better value.
                QVERIFY(box.isVisible());
                QCOMPARE(s.dtmfToneAmplitude, int16_t(75));
                QCOMPARE(s.dtmfToneLength, 150u);
                QVERIFY(!iniKeys(home.iniText()).contains("Params/DTMFToneLength"));
            }
        }
    }

    void miscellaneousShowsTheSettings() {
        Home home;
        Settings s = loadSettings(home.paths());
        s.dtmfToneLength = 70000;  // held in 32 bits: its low 16 are shown
        s.dtmfToneAmplitude = -1;
        TonesBox box(nullptr, s);
        const QList<QPair<int, QString>> shown{{1103, "4464"}, {1104, "65535"}, {1105, "50"},
                                               {1106, "500"},  {1107, "500"},   {1108, "500"},
                                               {1109, "5"},    {1110, "90"}};
        for (const auto& [id, text] : shown) QCOMPARE(box.edit(id)->text(), text);
        const QStringList labels{
            "Tone duration:",     "Tone amplitude:",      "Inter-tone duration:",
            "Silence duration:",  "Header duration:",     "Trailer duration:",
            "Silence threshold:", "Volume normalization:"};
        QStringList seen;
        for (QLabel* l : box.findChildren<QLabel*>()) seen << l->text();
        for (const QString& l : labels) QVERIFY2(seen.contains(l), qPrintable(l));
    }

    void miscellaneousDefaultsSaved() {
        Home home;
        Settings s = loadSettings(home.paths());
        TonesBox box(nullptr, s);
        box.button(40001)->click();
        const auto keys = iniKeys(home.iniText());
        const QList<QPair<QString, QString>> want{
            {"Params/DTMFToneLength", "150"},   {"Params/DTMFSilenceLength", "500"},
            {"Params/DTMFToneAmplitude", "75"}, {"Params/DTMFInterLength", "50"},
            {"Params/TrailerLength", "500"},    {"Params/HeaderLength", "500"},
            {"Params/SilenceThreshold", "5"},   {"Params/VolumeNorm", "90"}};
        for (const auto& [k, v] : want) QCOMPARE(keys.value(k), v);
    }

    // --- Prompter parameters -----------------------------------------------------------------

    void prompterRates() {
        Home home;
        struct Row {
            uint16_t rate;
            int button;
        };
        const Row rows[] = {{44100, 1024}, {22050, 1025}, {11025, 1026}, {8117, 1027},
                            {8000, 1028},  {6053, 1029},  {6000, 1030},  {16000, 1030}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            s.promptRate = r.rate;
            DefPromptBox box(nullptr, s);
            QCOMPARE(checkedIn(box, 1024, 1030), r.button);
            QCOMPARE(box.pendingRate(), r.rate);
            box.button(1)->click();
            QCOMPARE(s.promptRate, r.rate);  // a rate without a button survives
        }
        const QList<QPair<int, uint16_t>> clicks{{1024, 44100}, {1025, 22050}, {1026, 11025},
                                                 {1027, 8117},  {1028, 8000},  {1029, 6053},
                                                 {1030, 6000}};
        for (const auto& [id, rate] : clicks) {
            Settings s = loadSettings(home.paths());
            s.promptRate = 16000;
            DefPromptBox box(nullptr, s);
            box.button(id)->click();
            QCOMPARE(box.pendingRate(), rate);
            QCOMPARE(s.promptRate, uint16_t(16000));
            box.button(1)->click();
            QCOMPARE(s.promptRate, rate);
        }
        Settings s = loadSettings(home.paths());
        DefPromptBox box(nullptr, s);
        QCOMPARE(box.button(1027)->text(), QStringLiteral("  8117 Hz"));
        QCOMPARE(box.button(1031)->text(), QStringLiteral("  8 bits"));
        QCOMPARE(box.button(1032)->text(), QStringLiteral("16 bits"));
    }

    void prompterResolution() {
        Home home;
        for (const uint16_t res : {8, 16, 12}) {
            Settings s = loadSettings(home.paths());
            s.promptRes = res;
            DefPromptBox box(nullptr, s);
            QCOMPARE(checkedIn(box, 1031, 1032), res == 8 ? 1031 : 1032);
            box.button(1)->click();
            QCOMPARE(s.promptRes, res);
        }
        Settings s = loadSettings(home.paths());
        DefPromptBox box(nullptr, s);
        box.button(1032)->click();
        QCOMPARE(box.pendingResolution(), uint16_t(16));
        box.button(2)->click();  // Cancel drops what was pending
        QCOMPARE(s.promptRes, uint16_t(8));
    }

    // A name that is not UTF-8 survives OK: a path field gives back the bytes it was filled with.
    void pathFieldsKeepNamesThatAreNotUtf8() {
        Home home;
        const std::string odd = home.file(QStringLiteral("caf")).toStdString() + "\xe9.txt";
        Settings s = loadSettings(home.paths());
        s.batchFrom = s.batchTo = s.promptDirectory = home.path().toStdString();
        s.batchLog = s.promptText = odd;
        BatchOptBox batch(nullptr, s);
        batch.button(1)->click();
        DefPromptBox prompts(nullptr, s);
        prompts.button(1)->click();
        QCOMPARE(s.batchLog, odd);
        QCOMPARE(s.promptText, odd);
    }

    // A directory whose name is not UTF-8 passes the directory check, typed as an absolute or a
    // relative entry, and is kept as its bytes.
    void directoryNamesThatAreNotUtf8PassTheCheck() {
        Home home;
        const std::string name = "caf\xe9";
        const std::string odd = home.path().toStdString() + "/" + name;
        QVERIFY(std::filesystem::create_directory(odd));
        const QString old = QDir::currentPath();
        struct Row {
            const char* resource;
            std::string Settings::*field;
        };
        const Row rows[] = {
            {"DefDirBox", &Settings::waveDirectory},      {"DefDirBox", &Settings::phoneDirectory},
            {"BatchOptBox", &Settings::batchFrom},        {"BatchOptBox", &Settings::batchTo},
            {"DefPromptBox", &Settings::promptDirectory},
        };
        for (const Row& r : rows) {
            for (const std::string& entry : {odd, name}) {
                QDir::setCurrent(home.path());
                Settings s = loadSettings(home.paths());
                s.waveDirectory = s.phoneDirectory = s.batchFrom = s.batchTo = s.promptDirectory =
                    home.path().toStdString();
                s.*r.field = entry;
                std::unique_ptr<SettingsBox> box;
                for (const BoxCase& c : boxCases())
                    if (QString(c.resource) == r.resource) box = c.make(s);
                MessageRecorder messages;
                box->button(1)->click();
                QVERIFY2(messages.shown.isEmpty(), r.resource);
                QCOMPARE(s.*r.field, odd);
            }
        }
        QDir::setCurrent(old);
    }

    void prompterPathsAndNone() {
        Home home;
        Settings s = loadSettings(home.paths());
        DefPromptBox box(nullptr, s);
        QCOMPARE(box.edit(1148)->text(), home.path());
        QCOMPARE(box.edit(1149)->text(), home.file(QStringLiteral("prompts.txt")));
        box.edit(1148)->clear();
        box.edit(1149)->clear();
        box.button(40001)->click();
        QVERIFY(s.promptDirectory.empty());  // kept empty in memory
        const auto keys = iniKeys(home.iniText());
        QCOMPARE(keys.value("Directories/Prompt"), QStringLiteral("[None]"));
        QCOMPARE(keys.value("Directories/PromptText"), QStringLiteral("[None]"));
        // The next start: the script is the default one, and the directory the dialog saved as
        // "[None]" opens empty, so that OK is not refused.
        Settings next = loadSettings(home.paths());
        QCOMPARE(q(next.promptText), home.file(QStringLiteral("prompts.txt")));
        DefPromptBox again(nullptr, next);
        QCOMPARE(again.edit(1148)->text(), QString());
        MessageRecorder messages;
        again.button(1)->click();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(again.result(), int(QDialog::Accepted));
        QVERIFY(next.promptDirectory.empty());
    }

    void prompterBrowse() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("rec"));
        Settings s = loadSettings(home.paths());
        s.promptDirectory = home.file(QStringLiteral("rec")).toStdString();
        DefPromptBox box(nullptr, s);
        const ChooserSeen directory = browseAnswering(box.button(1134), home.path());
        QCOMPARE(directory.title, QStringLiteral("Save to directory"));
        QCOMPARE(directory.start, home.file(QStringLiteral("rec")));
        QCOMPARE(box.edit(1148)->text(), home.path());

        QString title, start;
        whenModalShows(QStringLiteral("FileChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            title = d->windowTitle();
            start = d->directory().absolutePath();
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("my prompts.txt"));
            static_cast<QDialog*>(d)->accept();
        });
        box.button(1147)->click();
        QCOMPARE(title, QStringLiteral("Default prompt file"));
        QCOMPARE(start, home.path());
        QCOMPARE(box.edit(1149)->text(), home.file(QStringLiteral("my prompts.txt")));
        // Cancel keeps the field.
        whenModalShows(QStringLiteral("FileChooser"),
                       [&](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
        box.button(1147)->click();
        QCOMPARE(box.edit(1149)->text(), home.file(QStringLiteral("my prompts.txt")));
    }

    // --- Group/Ungroup defaults --------------------------------------------------------------

    void groupDefaultsRates() {
        Home home;
        struct Row {
            uint16_t rate;
            int button;
            uint16_t stored;
        };
        const Row rows[] = {{6000, 1055, 6000}, {6053, 1057, 6053},  {8000, 1056, 8000},
                            {8117, 1058, 8117}, {11025, 1057, 6053}, {0, 1057, 6053}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            s.indexRate = r.rate;
            DefGroupBox box(nullptr, s);
            QCOMPARE(checkedIn(box, 1055, 1058), r.button);
            box.button(1)->click();
            QCOMPARE(s.indexRate, r.stored);
        }
    }

    void groupDefaultsFields() {
        Home home;
        struct Row {
            const char* count;
            uint16_t stored;
        };
        const Row rows[] = {{"", 512},    {"0", 512},       {"abc", 512},   {"70000", 512},
                            {"100", 100}, {"65535", 65535}, {"000064", 64}, {"000000", 512}};
        for (const Row& r : rows) {
            Settings s = loadSettings(home.paths());
            DefGroupBox box(nullptr, s);
            QCOMPARE(box.edit(1155)->text(), QStringLiteral("512"));
            box.edit(1155)->setText(QString::fromLatin1(r.count));
            box.button(1)->click();
            QCOMPARE(s.indexNr, r.stored);
        }
        Settings s = loadSettings(home.paths());
        s.indexedDirectory = "/not/checked";
        s.indexedExtension = "idx";
        DefGroupBox box(nullptr, s);
        QCOMPARE(box.edit(1138)->text(), QStringLiteral("/not/checked"));
        QCOMPARE(box.edit(1154)->text(), QStringLiteral("idx"));
        box.edit(1138)->setText(QStringLiteral("/still/not/checked"));
        MessageRecorder messages;
        box.button(1)->click();
        QVERIFY(messages.shown.isEmpty());
        QCOMPARE(q(s.indexedDirectory), QStringLiteral("/still/not/checked"));

        DefGroupBox empty(nullptr, s);
        empty.edit(1138)->clear();
        empty.edit(1154)->clear();
        empty.button(1)->click();
        QCOMPARE(q(s.indexedDirectory), home.path());
        QCOMPARE(q(s.indexedExtension), QStringLiteral("vap"));
    }

    void groupDefaultsBrowseStartsInTheTypedDirectory() {
        Home home;
        QDir(home.path()).mkpath(QStringLiteral("typed"));
        Settings s = loadSettings(home.paths());
        DefGroupBox box(nullptr, s);
        box.edit(1138)->setText(home.file(QStringLiteral("typed")));
        const auto [title, start] = browseAnswering(box.button(1140), home.path());
        QCOMPARE(title, QStringLiteral("Save indexed to"));
        QCOMPARE(start, home.file(QStringLiteral("typed")));
        QCOMPARE(box.edit(1138)->text(), home.path());
    }

    // --- Sound devices -----------------------------------------------------------------------

    void soundDevicesLists() {
        Home home;
        auto items = [](QComboBox* list) {
            QStringList out;
            for (int i = 0; i < list->count(); ++i) out << list->itemText(i);
            return out;
        };
        {
            // No devices layer yet: nothing but "[None]" (and the mapper), and OK changes nothing.
            Settings s = loadSettings(home.paths());
            const QString before = everything(s);
            WaveDevBox box(nullptr, s, WaveDeviceNames{});
            QCOMPARE(items(box.recordList()), QStringList{"[None]"});
            QCOMPARE(items(box.playbackList()), QStringList{"[None]"});
            box.button(1)->click();
            QCOMPARE(everything(s), before);
        }
        struct Row {
            int16_t index;
            int entry;
        };
        const Row rows[] = {{0, 0}, {1, 1}, {2, 2}, {-1, 3}, {7, 2}};
        for (const Row& r : rows) {
            Settings s = deviceSettings(loadSettings(home.paths()));
            s.playbackDevice.index = r.index;
            WaveDevBox box(nullptr, s, kTwoCards);
            QCOMPARE(items(box.playbackList()),
                     (QStringList{"Card A", "Card B", "[None]", "Sound Mapper"}));
            QCOMPARE(items(box.recordList()), (QStringList{"Mic In", "[None]", "Sound Mapper"}));
            QCOMPARE(box.playbackList()->currentIndex(), r.entry);
        }
        Settings s = deviceSettings(loadSettings(home.paths()));
        s.waveMapperPresent = false;
        WaveDevBox box(nullptr, s, kTwoCards);
        QCOMPARE(items(box.playbackList()), (QStringList{"Card A", "Card B", "[None]"}));
    }

    void soundDevicesChoices() {
        Home home;
        struct Row {
            int entry;
            int16_t index;
            bool present;
            const char* key;
        };
        const Row rows[] = {{0, 0, true, "Card A"},
                            {1, 1, true, "Card B"},
                            {2, 2, false, "[None]"},
                            {3, -1, true, "Out Mapper"}};
        for (const Row& r : rows) {
            Home fresh;
            Settings s = deviceSettings(loadSettings(fresh.paths()));
            s.playbackDevice.index = 2;
            s.recordDevice = {1, 0, true};
            WaveDevBox box(nullptr, s, kTwoCards);
            box.playbackList()->setCurrentIndex(r.entry);
            box.recordList()->setCurrentIndex(1);  // "[None]": recording is no longer available
            box.button(40001)->click();
            QCOMPARE(s.playbackDevice.index, r.index);
            QCOMPARE(s.playbackDevice.present, r.present);
            QCOMPARE(s.playbackDevice.count, uint16_t(2));
            QCOMPARE(q(s.deviceOut), QString::fromLatin1(r.key));
            QVERIFY(!s.recordDevice.present);
            QCOMPARE(s.recordDevice.index, int16_t(1));
            const auto keys = iniKeys(fresh.iniText());
            QCOMPARE(keys.value("Devices/Out"), QString::fromLatin1(r.key));
            QCOMPARE(keys.value("Devices/In"), QStringLiteral("[None]"));
        }
        Settings s = deviceSettings(loadSettings(home.paths()));
        WaveDevBox box(nullptr, s, kTwoCards);
        QLabel* record = box.findChild<QLabel*>(QStringLiteral("recordLabel"));
        QLabel* playback = box.findChild<QLabel*>(QStringLiteral("playbackLabel"));
        QCOMPARE(record->text(), QStringLiteral("Recording device:"));
        QCOMPARE(playback->text(), QStringLiteral("Playback device:"));
        QCOMPARE(box.control(1001), box.recordList());
        QCOMPARE(box.control(1002), box.playbackList());
    }

    void soundDevicesKeepTheNameOfADirectionWithoutDevices() {
        // The microphone stored is unplugged for now: saving the playback choice keeps its name.
        const QString stored = QStringLiteral("[Devices]\nIn=USB Mic\nOut=Card A\n");
        {
            Home home;
            home.writeIni(stored);
            Settings s = loadSettings(home.paths());
            s.playbackDevice = {2, 0, true};
            s.deviceOut = "Card A";
            WaveDevBox box(nullptr, s, WaveDeviceNames{{}, {"Card A", "Card B"}, "", "Mapper"});
            box.playbackList()->setCurrentIndex(1);
            MessageRecorder messages;
            box.button(40001)->click();
            QVERIFY(messages.shown.isEmpty());
            const auto keys = iniKeys(home.iniText());
            QCOMPARE(keys.value("Devices/In"), QStringLiteral("USB Mic"));
            QCOMPARE(keys.value("Devices/Out"), QStringLiteral("Card B"));
            QVERIFY(!s.recordDevice.present);
        }
        {
            // No device at all: nothing to write, and nothing that failed.
            Home home;
            home.writeIni(stored);
            Settings s = loadSettings(home.paths());
            WaveDevBox box(nullptr, s, WaveDeviceNames{});
            MessageRecorder messages;
            box.button(40001)->click();
            QVERIFY(messages.shown.isEmpty());
            QCOMPARE(box.result(), int(QDialog::Accepted));
            QCOMPARE(home.iniText(), stored);
        }
    }
};

QTEST_MAIN(SettingsBoxesTest)
#include "settings_boxes_test.moc"
