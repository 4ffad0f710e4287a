// The batch conversion dialog (its start, enabling rules, refusals and the job it fills), the
// status of a run (in the main window's status area, or a window of its own) and the batch
// command's start and stop.

#include <QAbstractButton>
#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QTest>
#include <QToolBar>
#include <functional>

#include "batch/dialogs/batch_convert_box.h"
#include "batch/dialogs/batch_status_window.h"
#include "gui_support.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/shell_context.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// The four input rate radios in id order, which is not rate order: 1045 is 6000 Hz, 1046 is 8000,
// 1047 is 6053 and 1048 is 8117. They can be used only while the input is a phone format.
const int kInputRateIds[] = {1045, 1046, 1047, 1048};
// Output rates 11025, 22050 and 44100 Hz. They are offered only while the output is the wave
// format 1049, so a test has to choose 1049 before it can click one of them.
const int kWaveOnlyRateIds[] = {1059, 1060, 1061};

// Output is preset to A-law (1052) at 8000 Hz, but there is no input format here, so a box made
// from these settings refuses Convert until a test picks an input. The paths are only compared as
// text; tests that convert real files use RunFixture instead.
Settings baseSettings() {
    Settings s;
    s.convertFormat = 1052;
    s.convertRate = 8000;
    s.volumeNorm = 80;
    s.silenceThreshold = 4;
    s.batchFrom = "/batch/from dir";
    s.batchTo = "/batch/to dir";
    s.batchLog = "/batch/run.log";
    // Header and trailer differ on purpose of the checks: with 300 and 400, a job that had the two
    // swapped would fail the comparison in convertFillsTheJob.
    s.headerLength = 300;
    s.trailerLength = 400;
    s.phoneExtensions = "pcm;vox";
    return s;
}

// Clicks as a user would, so a disabled button ignores it, and a test must first make the choices
// that enable its target. A missing id is recorded as a failure, but QVERIFY2 returns from this
// helper only; the calling test goes on.
void click(BatchConvertBox& box, int id) {
    QAbstractButton* b = box.button(id);
    QVERIFY2(b != nullptr, qPrintable(QString::number(id)));
    b->click();
}

// The id of the checked radio among ids, 0 for none.
int checkedOf(BatchConvertBox& box, std::initializer_list<int> ids) {
    // The last checked id wins, so two checked radios in one group would show up only as the later
    // one. The ids must exist, as the pointer is used without a check.
    int found = 0;
    for (int id : ids)
        if (box.button(id)->isChecked()) found = id;
    return found;
}

// Opens without text translation, so the \r\n line ends of the log survive and tests can split on
// them. A file that cannot be opened gives an empty string, just like an empty file.
QString readAll(const QString& path) {
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) return {};
    return QString::fromUtf8(f.readAll());
}

// Hidden files are listed too, so a leftover whose name starts with a dot is noticed. Names come
// sorted, ready to compare with a fixed list. A directory that does not exist gives an empty list
// as well.
QStringList filesIn(const QString& dir) {
    return QDir(dir).entryList(QDir::Files | QDir::Hidden, QDir::Name);
}

// Records what the run showed while the window stood.
class WatchedWindow : public BatchStatusWindow {
  public:
    using BatchStatusWindow::BatchStatusWindow;
    // The base takes the caption first, so what is recorded is the window as it stands afterwards.
    // The two flags are joined with &&, so a single bad moment keeps them false for the rest of
    // the run.
    void setCaption(const std::string& caption) override {
        BatchStatusWindow::setCaption(caption);
        captions << window()->windowTitle();
        visibleDuringRun = visibleDuringRun && window()->isVisible();
        // The window must stay above others and yet be shown without taking the activation from
        // the window the user works in.
        onTop = onTop && window()->windowFlags().testFlag(Qt::WindowStaysOnTopHint) &&
                window()->testAttribute(Qt::WA_ShowWithoutActivating);
    }
    QStringList captions;
    // Starts true and can only fall, so it would also be true if no caption was ever set. The
    // tests therefore check the captions as well.
    bool visibleDuringRun = true;
    bool onTop = true;
};

// A private home with a directory of inputs, one for outputs and the log beside them.
struct RunFixture {
    // Must stay the first member: the initialisers of the paths below call home.file, and members
    // are initialised in the order they are declared.
    Home home;
    QString in = home.file(QStringLiteral("in files"));
    QString out = home.file(QStringLiteral("out"));
    QString log = home.file(QStringLiteral("batch run.log"));

    // Makes the directories before the files are written into them. The log file is not created
    // here, so a test can tell from its existence whether a run took place.
    RunFixture() {
        QDir(home.path()).mkpath(QStringLiteral("in files"));
        QDir(home.path()).mkpath(QStringLiteral("out"));
        writeBytes(in + QStringLiteral("/one.wav"), waveBytes(3000));
        writeBytes(in + QStringLiteral("/two words.wav"), waveBytes(5000));
        // At 11025 Hz, while the output is 8000 Hz, so this input is the one that goes through
        // resampling.
        writeBytes(in + QStringLiteral("/three.wav"), waveBytes(20000, 11025));
        // Fails as wave input, and sorts before the three sound files. The first file of a run is
        // therefore the failing one, which the tests that stop early count on: after one file
        // there is 1 attempted and 0 converted.
        writeBytes(in + QStringLiteral("/notes.txt"), QByteArray("not a sound\n"));
        // Holds the directories and the output side, so a dialog opened from these settings lacks
        // only the input format. The paths go in with one arg call, which replaces the three
        // markers together; a path that itself held a %2 would not be filled in again.
        home.writeIni(QStringLiteral("[Directories]\nBatchFrom=%1\nBatchTo=%2\nBatchLog=%3\n"
                                     "[Converting]\nFormat=1052\nRate=8000\n")
                          .arg(in, out, log));
    }
    // Reads the ini file again at each call, so the tests get their settings by the same loading
    // code and not from values set by hand.
    Settings settings() const { return loadSettings(home.paths()); }
    // Looked at after a run, when nothing may be left in it, whether the run went to its end or
    // was stopped.
    QString tempDir() const { return home.file(QStringLiteral("tmp")); }
    // Wave inputs of the directory to A-law at 8000 Hz, the log beside them.
    BatchJob job() const {
        // Fills by hand what the dialog would fill, for tests that are about the run only. The job
        // holds its paths as byte strings, so each QString goes through encodeName to get the form
        // the file system uses.
        BatchJob job;
        job.selection = BatchSelection::allFilesOf(QFile::encodeName(in).toStdString());
        job.outputDir = QFile::encodeName(out).toStdString();
        job.logPath = QFile::encodeName(log).toStdString();
        job.inputFormatId = 1039;
        job.conversion.outputFormatId = 1052;
        job.conversion.outputRate = 8000;
        // The stop callbacks of the tests end a run by clearing this same flag, so it has to be
        // raised before RunBatch is called.
        job.running.set(true);
        return job;
    }
};

// A status that lets a test look at it as the run names each file and writes each line.
class ProbedStatus : public BatchStatusWindow {
  public:
    using BatchStatusWindow::BatchStatusWindow;
    // The parameter hides the method of the same name, hence this->caption(). The hook comes last,
    // so it sees the new caption in place and already recorded. It runs inside RunBatch, with the
    // run still going on.
    void setCaption(const std::string& caption) override {
        BatchStatusWindow::setCaption(caption);
        captions << this->caption();
        if (onCaption) onCaption();
    }
    // Only lines about a file hold a colon with a blank on both sides: "one.wav : Conversion OK"
    // adds a "logged", while the heading "Telvane: Batch conversion - " does not. Mixed into
    // captions, these marks show how naming files and writing lines alternate.
    void lineLogged(const std::string& line) override {
        BatchStatusWindow::lineLogged(line);
        if (line.find(" : ") != std::string::npos) captions << QStringLiteral("logged");
        if (onLine) onLine(line);
    }
    QStringList captions;
    std::function<void()> onCaption;
    // Gets every line that is logged, the heading included, so a hook that counts files must pick
    // out the file lines itself. It may be left empty; calling an empty std::function would throw,
    // hence the test before each call.
    std::function<void(const std::string&)> onLine;
};

// The status in a main window with a menu and a toolbar, as the program shows it.
struct MainWindowFixture {
    QMainWindow main;
    QToolBar* toolbar;

    // Does not touch main.statusBar(), because QMainWindow creates a status bar when asked for one
    // that is not there. The test that the bar goes with the run needs a window that starts
    // without one. The toolbar and the central widget belong to the main window.
    MainWindowFixture() {
        main.menuBar()->addMenu(QStringLiteral("&File"))->addAction(QStringLiteral("&Open..."));
        toolbar = main.addToolBar(QStringLiteral("Toolbar"));
        toolbar->addAction(QStringLiteral("Open"));
        main.setCentralWidget(new QWidget);
        main.resize(800, 600);
        main.show();
    }
    // In the main window's coordinates.
    QRect placeOf(const QWidget* w) const {
        // A widget's own geometry is relative to its direct parent, and the panel sits deeper than
        // the toolbar. Mapping both to the main window makes their rectangles comparable. The
        // widget must be a descendant of main, as mapTo requires.
        return QRect(w->mapTo(&main, QPoint(0, 0)), w->size());
    }
};

}  // namespace

// Qt Test runs each private slot as one test, and they share no members. Controls are reached by
// number: 1039 to 1044 input format, 1045 to 1048 input rate, 1049 to 1054 output format, 1055 to
// 1061 output rate, 1 Convert, 2 Cancel, 1110 Browse for the inputs. The check boxes 1118, 1119
// and 1301 go with the fields 1125, 1126 and 1302; 1128 and 1127 show the input and output
// directories.
class BatchDialogTest : public QObject {
    Q_OBJECT

  private slots:
    void controlsCarryTheirIdsAndTexts() {
        Settings s = baseSettings();
        BatchJob job;
        BatchConvertBox box(nullptr, s, job);
        QCOMPARE(box.objectName(), QStringLiteral("BatchConvertBox"));
        QCOMPARE(box.windowTitle(), QStringLiteral("Batch conversion"));
        // Rates are listed as they rise, so the ids run 1045, 1047, 1046, 1048, and in the same
        // way 1055, 1057, 1056, 1058 on the output side. Do not take an id for a position in the
        // layout.
        const QList<QPair<int, QString>> texts{{1039, "Wave format"},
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
                                               {1051, "Linear PCM 16 bits"},
                                               {1052, "A-law PCM"},
                                               {1053, "Mu-law PCM"},
                                               {1054, "Oki ADPCM"},
                                               {1055, "6000 Hz"},
                                               {1057, "6053 Hz"},
                                               {1056, "8000 Hz"},
                                               {1058, "8117 Hz"},
                                               {1059, "11025 Hz"},
                                               {1060, "22050 Hz"},
                                               {1061, "44100 Hz"},
                                               {1115, "Low pass weak"},
                                               {1113, "Low pass strong"},
                                               {1118, "Leader/Trailer"},
                                               {1137, "Center sound"},
                                               {1119, "Normalize volume"},
                                               {1110, "Browse..."},
                                               {1112, "Browse..."},
                                               {1, "Convert"},
                                               {2, "Cancel"},
                                               {1150, "Help"}};
        for (const auto& [id, text] : texts) {
            QAbstractButton* b = box.button(id);
            QVERIFY2(b != nullptr, qPrintable(QString::number(id)));
            QCOMPARE(b->text(), text);
        }
        for (int id : {1125, 1126, 1127, 1128}) QVERIFY(box.edit(id) != nullptr);
        // The label is not reached through button or edit; its number is carried as a dynamic
        // property.
        QCOMPARE(box.filesLabel()->property("ctlId").toInt(), 1116);
        // The group and field labels of the layout.
        QStringList labels;
        // These labels are looked for by text alone. Only their presence is required, so further
        // labels or another order do not break the test.
        for (QLabel* l : box.findChildren<QLabel*>()) labels << l->text();
        for (const char* t : {"Recorded at:", "Resample at:", "under", "to", "% FS", "Save to:"})
            QVERIFY2(labels.contains(QString::fromLatin1(t)), t);
        QStringList groups;
        for (QGroupBox* g : box.findChildren<QGroupBox*>()) groups << g->title();
        for (const char* t : {"Convert from", "Convert to", "Filtering", "Adjust"})
            QVERIFY2(groups.contains(QString::fromLatin1(t)), t);

        // Help opens the batch page and leaves the dialog as it was.
        box.show();
        // The box was shown before, since the check below that it is still visible would otherwise
        // say nothing. The help window is reached through the help namespace and not through the
        // box, so it is closed again at the end of the test.
        click(box, 1150);
        QVERIFY(help::window() != nullptr);
        QCOMPARE(help::window()->currentPage(), QStringLiteral("batch.html"));
        QVERIFY(box.isVisible());
        help::close();
    }

    void opensFromTheSettings() {
        // One stored format and rate with the radios expected for them. The 0 for no button
        // matches what checkedOf returns when nothing is checked.
        struct Row {
            int16_t format;
            uint32_t rate;
            int formatButton;  // 0: none
            int rateButton;
            bool waveRates;  // 1059..1061 enabled
        };
        // First row: format 1052 and 8000 Hz check 1052 and 1056, and the three wave-only rates
        // are off. With 1049 and 12345 Hz no rate is checked, yet the wave-only rates are on:
        // enabling follows the format, not the rate.
        const Row rows[] = {
            {1052, 8000, 1052, 1056, false},
            {1049, 44100, 1049, 1061, true},
            {1049, 6053, 1049, 1057, true},
            {1054, 6000, 1054, 1055, false},
            {1050, 8117, 1050, 1058, false},
            {1049, 12345, 1049, 0, true},
            // A phone file at a wave-only rate, and a format without a button: left unchosen.
            {1053, 11025, 1053, 0, false},
            {1039, 8000, 0, 0, false},
        };
        for (const Row& r : rows) {
            Settings s = baseSettings();
            s.convertFormat = r.format;
            s.convertRate = r.rate;
            BatchJob job;
            BatchConvertBox box(nullptr, s, job);
            // The rows share the same checks, so the format and rate go into the failure message
            // to tell which row failed.
            const QByteArray what = QByteArray::number(r.format) + " " + QByteArray::number(r.rate);
            QVERIFY2(checkedOf(box, {1049, 1050, 1051, 1052, 1053, 1054}) == r.formatButton, what);
            QVERIFY2(checkedOf(box, {1055, 1056, 1057, 1058, 1059, 1060, 1061}) == r.rateButton,
                     what);
            for (int id : kWaveOnlyRateIds)
                QVERIFY2(box.button(id)->isEnabled() == r.waveRates, what);
        }

        Settings s = baseSettings();
        s.volumeNorm = -1;  // shown unsigned, as the file holds it
        BatchJob job;
        BatchConvertBox box(nullptr, s, job);
        // The settings preset only the output side. Input format and rate start unchosen in every
        // new box, while the weak low pass is already chosen.
        QCOMPARE(checkedOf(box, {1039, 1040, 1041, 1042, 1043, 1044}), 0);
        QCOMPARE(checkedOf(box, {1045, 1046, 1047, 1048}), 0);
        QCOMPARE(checkedOf(box, {1113, 1115}), 1115);
        for (int id : {1118, 1119, 1137}) QVERIFY(!box.button(id)->isChecked());
        // As an unsigned 16-bit number, -1 is 65536 - 1 = 65535. The field shows this although
        // Convert would refuse it once normalising is chosen.
        QCOMPARE(box.edit(1126)->text(), QStringLiteral("65535"));
        QCOMPARE(box.edit(1125)->text(), QStringLiteral("4"));
        // The threshold and volume fields wait for their check boxes. The two directory fields
        // only display; enablingRules checks that they stay disabled there too.
        for (int id : {1125, 1126, 1127, 1128}) QVERIFY(!box.edit(id)->isEnabled());
        QCOMPARE(box.filesLabel()->text(), QStringLiteral("All files from:"));
        QCOMPARE(box.edit(1128)->text(), QStringLiteral("/batch/from dir"));
        QCOMPARE(box.edit(1127)->text(), QStringLiteral("/batch/to dir"));

        s.batchFrom.clear();
        BatchConvertBox none(nullptr, s, job);
        // Without a stored input directory the box does not start in all files mode. The leading
        // blank belongs to this opening text; after a dropped choice the label reads "0 files
        // from:" without it.
        QCOMPARE(none.filesLabel()->text(), QStringLiteral(" 0 files from:"));
        QCOMPARE(none.edit(1128)->text(), QString());
    }

    void enablingRules() {
        Settings s = baseSettings();
        // Starts with a wave-only rate checked, so the later change to A-law has a rate to clear.
        s.convertFormat = 1049;
        s.convertRate = 44100;
        BatchJob job;
        BatchConvertBox box(nullptr, s, job);

        // Wave input: the input rates go, and come back empty for a phone format.
        click(box, 1040);
        // Possible only because the click before chose a phone format; with a wave input this
        // radio would ignore the click and the test would have no rate to lose.
        click(box, 1048);
        QVERIFY(box.button(1048)->isChecked());
        click(box, 1039);
        for (int id : kInputRateIds) {
            QVERIFY(!box.button(id)->isEnabled());
            // Disabling alone would not do: a rate left checked behind a wave input would come
            // back as a choice nobody made when a phone format is picked again.
            QVERIFY(!box.button(id)->isChecked());
        }
        click(box, 1044);
        for (int id : kInputRateIds) {
            QVERIFY(box.button(id)->isEnabled());
            QVERIFY(!box.button(id)->isChecked());
        }
        // Phone to phone keeps the rate.
        click(box, 1046);
        click(box, 1042);
        QVERIFY(box.button(1046)->isChecked());

        // Wave output at 44100 Hz to A-law: that rate is cleared, the three go.
        click(box, 1052);
        for (int id : kWaveOnlyRateIds) {
            QVERIFY(!box.button(id)->isEnabled());
            QVERIFY(!box.button(id)->isChecked());
        }
        // Back to wave: they come back, none chosen; a phone rate survives the way back.
        click(box, 1049);
        for (int id : kWaveOnlyRateIds) QVERIFY(box.button(id)->isEnabled());
        click(box, 1057);
        click(box, 1053);
        // 6053 Hz is offered for both kinds of output, so going from wave to phone leaves it
        // alone. Only the rates that the phone formats lack are cleared.
        QVERIFY(box.button(1057)->isChecked());
        for (int id : kWaveOnlyRateIds) QVERIFY(!box.button(id)->isEnabled());

        // The check boxes enable their fields.
        click(box, 1118);
        QVERIFY(box.edit(1125)->isEnabled());
        // The second click takes the check away again, so the field must follow the box in both
        // directions.
        click(box, 1118);
        QVERIFY(!box.edit(1125)->isEnabled());
        click(box, 1119);
        QVERIFY(box.edit(1126)->isEnabled());
        // Centering has no number to enter, so this click must leave the fields as they were: the
        // threshold, switched off above, stays off.
        click(box, 1137);
        QVERIFY(!box.edit(1125)->isEnabled());
        QVERIFY(!box.edit(1127)->isEnabled());
        QVERIFY(!box.edit(1128)->isEnabled());
    }

    // Each row spoils an otherwise complete job in one place, or in more than one to pin down
    // which message wins. With nothing chosen at all, input format and both rates are missing, and
    // the input rate is the one reported.
    void convertRefusesAnIncompleteJob() {
        using Setup = std::function<void(BatchConvertBox&)>;
        struct Row {
            const char* name;
            std::function<void(Settings&)> settings;
            Setup setup;
            const char* text;
        };
        auto none = [](Settings&) {};
        const Row rows[] = {
            {"no input rate", none, [](BatchConvertBox& b) { click(b, 1040); },
             "You have not indicated the sample\r\nrate of the files to be converted."},
            {"nothing at all, rate first", [](Settings& s) { s.convertRate = 0; },
             [](BatchConvertBox&) {},
             "You have not indicated the sample\r\nrate of the files to be converted."},
            {"wave-only rate dropped by a phone output",
             [](Settings& s) {
                 // 44100 Hz exists only for wave output, so the later click on 1052 clears it and
                 // leaves the output with no rate, although the settings named one.
                 s.convertFormat = 1049;
                 s.convertRate = 44100;
             },
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1052);
             },
             "You have not selected the sample\r\nrate of the newly converted files."},
            {"no input format", none, [](BatchConvertBox& b) { click(b, 1046); },
             "You have not indicated the format\r\nof the files to be converted."},
            {"no output format", [](Settings& s) { s.convertFormat = 1234; },
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 // Needed to reach the format check: as opensFromTheSettings shows, a stored
                 // format without a button leaves the rate unchosen too, and the missing output
                 // rate would be reported instead.
                 click(b, 1056);
             },
             "You have not selected the format\r\nof the newly converted files."},
            {"no files", [](Settings& s) { s.batchFrom.clear(); },
             [](BatchConvertBox& b) { click(b, 1039); },
             "You have not selected\r\nthe files to be converted."},
            {"no output directory", [](Settings& s) { s.batchTo.clear(); },
             [](BatchConvertBox& b) { click(b, 1039); },
             "You have not selected the directory\r\nto save the newly converted files to."},
            {"nothing would change", [](Settings& s) { s.convertFormat = 1050; },
             [](BatchConvertBox& b) {
                 click(b, 1040);
                 // Input 1040 and output 1050 are both linear PCM with 8 bits, and both sides now
                 // run at 8000 Hz, so a conversion would have nothing to do. The ids differ
                 // between the sides, so equality cannot be a comparison of ids.
                 click(b, 1046);
             },
             "Input and output formats and\r\nsample rates are identical."},
            {"strong filter changes nothing either", [](Settings& s) { s.convertFormat = 1054; },
             [](BatchConvertBox& b) {
                 click(b, 1044);
                 click(b, 1046);
                 // The filter choice does not count as a change, in contrast to centering, which
                 // makes the same pair of formats acceptable in convertFillsTheJob.
                 click(b, 1113);
             },
             "Input and output formats and\r\nsample rates are identical."},
            {"normalise to 150", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1119);
                 b.edit(1126)->setText(QStringLiteral("150"));
             },
             "Volume to normalize to must be\r\nbetween 0 and 100 % full scale."},
            {"normalise to nothing", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1119);
                 b.edit(1126)->clear();
             },
             "Volume to normalize to must be\r\nbetween 0 and 100 % full scale."},
            {"normalise to a number past any width", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1119);
                 // Twenty digits are more than 64 bits can hold, about 1.8 times 10 to the 19th.
                 // Text like this must be refused and not wrapped or cut to a number that happens
                 // to lie between 0 and 100.
                 b.edit(1126)->setText(QStringLiteral("99999999999999999999"));
             },
             "Volume to normalize to must be\r\nbetween 0 and 100 % full scale."},
            {"threshold not a number", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1118);
                 // The whole text has to be a number. A reader that stopped at the first odd
                 // character would take this as 5 and let it pass.
                 b.edit(1125)->setText(QStringLiteral("5x"));
             },
             "Silence threshold must be\r\nbetween 0 and 100 % full scale."},
            {"threshold negative, checked after the volume", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1119);
                 click(b, 1118);
                 // Both options are on, and the volume still holds the valid 80 of the settings,
                 // so the message can only be about the threshold.
                 b.edit(1125)->setText(QStringLiteral("-1"));
             },
             "Silence threshold must be\r\nbetween 0 and 100 % full scale."},
            {"level above full scale", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1301);
                 b.edit(1302)->setText(QStringLiteral("3"));
             },
             "The level is a number of dBov from -60 to 0."},
            {"level with normalising", none,
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1119);
                 // Both fields keep their preset values, 80 and -26, which are fine by themselves.
                 // It is the pair of options that is refused.
                 click(b, 1301);
             },
             "Level to and Normalize volume\r\ncannot be chosen together."},
        };
        for (const Row& r : rows) {
            Settings s = baseSettings();
            r.settings(s);
            BatchJob job;
            // A mark to find again: a refused Convert must not have written even part of the job.
            job.logPath = "untouched";
            BatchConvertBox box(nullptr, s, job);
            box.show();
            r.setup(box);
            // Made after the setup and before the click, so the count below covers only what
            // Convert itself shows.
            MessageRecorder recorder;
            click(box, 1);
            // Must come before the uses of shown[0]. On failure QVERIFY2 leaves the test, so the
            // list is never indexed while empty.
            QVERIFY2(recorder.shown.size() == 1, r.name);
            QCOMPARE(recorder.shown[0].caption, QStringLiteral("Convert"));
            QCOMPARE(recorder.shown[0].icon, QMessageBox::Critical);
            QVERIFY2(recorder.shown[0].text == shownText(r.text),
                     qPrintable(QString::fromLatin1(r.name) + ": " + recorder.shown[0].text));
            // The dialog stays, the job as it was.
            QVERIFY2(box.isVisible() && box.result() != QDialog::Accepted, r.name);
            QCOMPARE(job.logPath, std::string("untouched"));
            // 0 is what a new job holds here, as the cancelled box in the next test confirms for
            // the input format.
            QCOMPARE(job.conversion.outputFormatId, 0);
            QVERIFY(job.selection.directory.empty());
        }
    }

    void convertFillsTheJob() {
        using Setup = std::function<void(BatchConvertBox&)>;
        struct Row {
            const char* name;
            Setup setup;
            // The checks sit in a lambda, so a failing QCOMPARE leaves only that lambda. The
            // failure is recorded, and the loop still goes on to the next row.
            std::function<void(const BatchJob&)> check;
        };
        const Row rows[] = {
            {"phone input, every file of BatchFrom, centred",
             [](BatchConvertBox& b) {
                 click(b, 1040);
                 click(b, 1046);
                 click(b, 1137);
             },
             [](const BatchJob& j) {
                 QCOMPARE(j.inputFormatId, 1040);
                 QCOMPARE(j.inputRate, 8000u);
                 QCOMPARE(j.conversion.outputFormatId, 1052);
                 QCOMPARE(j.conversion.outputRate, 8000u);
                 // The weak filter, preset in each new box, stands for factor 10. The strong one
                 // gives 7, as the next row checks.
                 QCOMPARE(j.conversion.lowPassFactor, 10u);
                 QVERIFY(j.conversion.center && !j.conversion.normalize &&
                         !j.conversion.leaderTrailer);
                 QVERIFY(j.selection.allFiles);
                 QCOMPARE(j.selection.directory, std::string("/batch/from dir"));
                 // In all files mode the job carries just the directory; no names are listed by
                 // the dialog.
                 QVERIFY(j.selection.names.empty());
                 // Options not chosen keep the numbers of the settings.
                 QCOMPARE(j.conversion.volumeNorm, uint16_t{80});
                 QCOMPARE(j.conversion.silenceThreshold, uint16_t{4});
                 QCOMPARE(j.outputDir, std::string("/batch/to dir"));
                 QCOMPARE(j.logPath, std::string("/batch/run.log"));
                 QCOMPARE(j.conversion.headerMs, 300u);
                 QCOMPARE(j.conversion.trailerMs, 400u);
                 QCOMPARE(j.phoneExtensions, std::string("pcm;vox"));
             }},
            {"wave to wave at 22050 Hz, strong filter, no option",
             [](BatchConvertBox& b) {
                 click(b, 1040);
                 click(b, 1045);
                 click(b, 1039);
                 // Has to come before 1060, which is disabled as long as the output is the A-law
                 // of the settings.
                 click(b, 1049);
                 click(b, 1060);
                 click(b, 1113);
             },
             [](const BatchJob& j) {
                 QCOMPARE(j.inputFormatId, 1039);
                 // The 6000 Hz chosen for the phone format is gone with the switch to wave input.
                 // A wave file states its own rate, so the job holds 0 for it.
                 QCOMPARE(j.inputRate, 0u);
                 QCOMPARE(j.conversion.outputFormatId, 1049);
                 QCOMPARE(j.conversion.outputRate, 22050u);
                 QCOMPARE(j.conversion.lowPassFactor, 7u);
                 QVERIFY(!j.conversion.center && !j.conversion.normalize &&
                         !j.conversion.leaderTrailer);
             }},
            {"levelled to the [Check] target, changed",
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 // baseSettings does not set the level, so this is the value a plain Settings
                 // starts with. It is shown before the option is chosen, but the field cannot be
                 // edited yet.
                 QCOMPARE(b.edit(1302)->text(), QStringLiteral("-26"));
                 QVERIFY(!b.edit(1302)->isEnabled());
                 click(b, 1301);
                 QVERIFY(b.edit(1302)->isEnabled());
                 // Blanks around a number are accepted, and the level may have a fraction, unlike
                 // the whole-number percentages.
                 b.edit(1302)->setText(QStringLiteral(" -23.5"));
             },
             [](const BatchJob& j) {
                 QVERIFY(j.conversion.level && !j.conversion.normalize);
                 QCOMPARE(j.conversion.levelDbov, -23.5);
                 QCOMPARE(j.conversion.peakCeilingDbfs, -1.0);
             }},
            {"each phone format and rate, trimmed and normalised",
             [](BatchConvertBox& b) {
                 click(b, 1043);
                 click(b, 1047);
                 click(b, 1054);
                 click(b, 1058);
                 click(b, 1113);
                 // Chosen after the strong filter, so the later radio counts and the factor is 10,
                 // not 7.
                 click(b, 1115);
                 click(b, 1119);
                 // Both ends of the range are valid: 100 here and 0 for the threshold, the latter
                 // with blanks around it.
                 b.edit(1126)->setText(QStringLiteral("100"));
                 click(b, 1118);
                 b.edit(1125)->setText(QStringLiteral(" 0 "));
             },
             [](const BatchJob& j) {
                 QCOMPARE(j.inputFormatId, 1043);
                 QCOMPARE(j.inputRate, 6053u);
                 QCOMPARE(j.conversion.outputFormatId, 1054);
                 QCOMPARE(j.conversion.outputRate, 8117u);
                 QCOMPARE(j.conversion.lowPassFactor, 10u);
                 QVERIFY(!j.conversion.center && j.conversion.normalize &&
                         j.conversion.leaderTrailer);
                 QCOMPARE(j.conversion.volumeNorm, uint16_t{100});
                 QCOMPARE(j.conversion.silenceThreshold, uint16_t{0});
             }},
            {"numbers with leading zeros",
             [](BatchConvertBox& b) {
                 click(b, 1039);
                 click(b, 1119);
                 // Zeros in front neither make the number too long nor turn it into an octal one:
                 // "000090" is 90, and the ten digits of "0000000007" are 7.
                 b.edit(1126)->setText(QStringLiteral("000090"));
                 click(b, 1118);
                 b.edit(1125)->setText(QStringLiteral("0000000007"));
             },
             [](const BatchJob& j) {
                 QCOMPARE(j.conversion.volumeNorm, uint16_t{90});
                 QCOMPARE(j.conversion.silenceThreshold, uint16_t{7});
             }},
            {"same format, centred, is a change",
             [](BatchConvertBox& b) {
                 click(b, 1042);
                 click(b, 1046);
                 // Without this click the job would be refused as identical, since A-law at 8000
                 // Hz stands on both sides.
                 click(b, 1137);
             },
             [](const BatchJob& j) {
                 QCOMPARE(j.inputFormatId, 1042);
                 QCOMPARE(j.conversion.outputFormatId, 1052);
                 QVERIFY(j.conversion.center);
             }},
        };
        for (const Row& r : rows) {
            Settings s = baseSettings();
            BatchJob job;
            BatchConvertBox box(nullptr, s, job);
            box.show();
            r.setup(box);
            MessageRecorder recorder;
            click(box, 1);
            // The description is an argument of the check and may be evaluated even if nothing was
            // shown, so it must not index an empty list.
            QVERIFY2(recorder.shown.isEmpty(),
                     qPrintable(QString::fromLatin1(r.name) + ": " +
                                (recorder.shown.isEmpty() ? QString() : recorder.shown[0].text)));
            QVERIFY2(box.result() == QDialog::Accepted, r.name);
            r.check(job);
        }

        // A refused "Convert" corrected: accepted, with the pattern of every file once.
        Settings s = baseSettings();
        BatchJob job;
        BatchConvertBox box(nullptr, s, job);
        box.show();
        click(box, 1039);
        click(box, 1119);
        box.edit(1126)->setText(QStringLiteral("150"));
        {
            // One recorder spans both clicks. The count is 1 after the refusal and still 1 after
            // the corrected attempt, so the second click showed no message.
            MessageRecorder recorder;
            click(box, 1);
            QCOMPARE(recorder.shown.size(), 1);
            box.edit(1126)->setText(QStringLiteral("90"));
            click(box, 1);
            QCOMPARE(recorder.shown.size(), 1);
        }
        QCOMPARE(box.result(), int(QDialog::Accepted));
        QCOMPARE(job.conversion.volumeNorm, uint16_t{90});
        QVERIFY(job.selection.allFiles);
        QCOMPARE(job.selection.directory, std::string("/batch/from dir"));

        // Cancel: nothing written.
        BatchJob untouched;
        untouched.logPath = "kept";
        BatchConvertBox cancelled(nullptr, s, untouched);
        cancelled.show();
        click(cancelled, 1039);
        click(cancelled, 2);
        QCOMPARE(cancelled.result(), int(QDialog::Rejected));
        QCOMPARE(untouched.logPath, std::string("kept"));
        // The wave input was chosen in the box before Cancel, so 0 here shows that choices reach
        // the job through Convert only.
        QCOMPARE(untouched.inputFormatId, 0);
    }

    // A stored rate without a button is kept for wave output, as the Format conversion dialog
    // keeps it, and dropped once the output is a phone format.
    void storedRateWithoutAButton() {
        for (bool phoneAfterwards : {false, true}) {
            Settings s = baseSettings();
            s.convertFormat = 1049;
            s.convertRate = 16000;
            BatchJob job;
            BatchConvertBox box(nullptr, s, job);
            box.show();
            QCOMPARE(checkedOf(box, {1055, 1056, 1057, 1058, 1059, 1060, 1061}), 0);
            click(box, 1039);
            // This one click decides the outcome: without it the job gets 16000 Hz though no radio
            // is checked, and with it the stored rate is forgotten and Convert asks for one.
            if (phoneAfterwards) click(box, 1052);
            MessageRecorder recorder;
            click(box, 1);
            if (phoneAfterwards) {
                QCOMPARE(recorder.shown.size(), 1);
                QCOMPARE(recorder.shown[0].text,
                         shownText("You have not selected the sample\r\nrate of the newly "
                                   "converted files."));
            } else {
                QVERIFY(recorder.shown.isEmpty());
                QCOMPARE(job.conversion.outputFormatId, 1049);
                QCOMPARE(job.conversion.outputRate, 16000u);
            }
        }
    }

    void chosenFilesMakeTheSelection() {
        Settings s = baseSettings();
        BatchJob job;
        BatchConvertBox box(nullptr, s, job);
        box.show();
        QStringList answer;
        QStringList starts;
        // Stands in for the file dialog. The answer is captured by reference, so assigning it anew
        // scripts the next Browse click, and each start directory is collected for the check
        // further down.
        box.setFileChooser([&](QWidget*, const QString& start) {
            starts << start;
            return answer;
        });

        // Names with spaces stay whole names.
        answer = {QStringLiteral("/d/a b.wav"), QStringLiteral("/d/c.wav"),
                  QStringLiteral("/d/e f g.wav")};
        click(box, 1110);
        QCOMPARE(box.filesLabel()->text(), QStringLiteral("3 files from:"));
        QCOMPARE(box.edit(1128)->text(), QStringLiteral("/d"));
        // One file.
        answer = {QStringLiteral("/e/only one.vox")};
        click(box, 1110);
        QCOMPARE(box.filesLabel()->text(), QStringLiteral("1 file from:"));
        QCOMPARE(box.edit(1128)->text(), QStringLiteral("/e"));
        // Files of two directories cannot be one selection: refused, as if cancelled.
        answer = {QStringLiteral("/d/a.wav"), QStringLiteral("/e/b.wav")};
        {
            MessageRecorder recorder;
            click(box, 1110);
            QCOMPARE(recorder.shown.size(), 1);
            QCOMPARE(recorder.shown[0].caption, QStringLiteral("Convert"));
        }
        // The refused choice also drops the earlier one from /e. The box does not fall back to the
        // last good selection.
        QCOMPARE(box.filesLabel()->text(), QStringLiteral("0 files from:"));
        QCOMPARE(box.edit(1128)->text(), QString());
        // Where the chooser started: BatchFrom (all files mode), then the chosen files' directory,
        // then nowhere in particular once a choice was dropped.
        answer = {QStringLiteral("/d/a b.wav"), QStringLiteral("/d/c.wav")};
        click(box, 1110);
        // Four Browse clicks, four starts: the stored directory, /d after the first choice, /e
        // after the second, and empty after the refused third.
        QCOMPARE(starts, (QStringList{QStringLiteral("/batch/from dir"), QStringLiteral("/d"),
                                      QStringLiteral("/e"), QString()}));

        click(box, 1039);
        {
            MessageRecorder recorder;
            click(box, 1);
            QVERIFY(recorder.shown.isEmpty());
        }
        QVERIFY(!job.selection.allFiles);
        QCOMPARE(job.selection.directory, std::string("/d"));
        // The directory is kept once and the names are bare, so "/d/a b.wav" becomes "/d" and "a
        // b.wav".
        QCOMPARE(job.selection.names, (std::vector<std::string>{"a b.wav", "c.wav"}));

        // Cancelled choices: all files mode comes back, a choice does not.
        Settings all = baseSettings();
        BatchJob j2;
        BatchConvertBox second(nullptr, all, j2);
        // An empty list is how a chooser reports that the user cancelled.
        second.setFileChooser([](QWidget*, const QString&) { return QStringList(); });
        click(second, 1110);
        QCOMPARE(second.filesLabel()->text(), QStringLiteral("All files from:"));
        QCOMPARE(second.edit(1128)->text(), QStringLiteral("/batch/from dir"));
        second.setFileChooser(
            [](QWidget*, const QString&) { return QStringList{QStringLiteral("/x/y.wav")}; });
        // Choosing a file leaves all files mode for good in this box. That is why the cancelled
        // choice after it ends at no files, while the first cancelled one kept the stored
        // directory.
        click(second, 1110);
        second.setFileChooser([](QWidget*, const QString&) { return QStringList(); });
        click(second, 1110);
        QCOMPARE(second.filesLabel()->text(), QStringLiteral("0 files from:"));
        // Gives the box its input format, so that the missing files are the complaint and not a
        // missing input rate.
        click(second, 1039);
        {
            MessageRecorder r2;
            click(second, 1);
            QCOMPARE(r2.shown.size(), 1);
            QCOMPARE(r2.shown[0].text,
                     shownText("You have not selected\r\nthe files to be converted."));
        }
    }

    void fileDialogPicksSeveralFiles() {
        Home home;
        const QString dir = home.file(QStringLiteral("with space"));
        QDir(home.path()).mkpath(QStringLiteral("with space"));
        writeBytes(dir + QStringLiteral("/a b.wav"), waveBytes(10));
        writeBytes(dir + QStringLiteral("/c.wav"), waveBytes(10));
        // A file without an extension can be selected too. The three files must really exist,
        // because the dialog is in a mode that accepts existing files only.
        writeBytes(dir + QStringLiteral("/noext"), waveBytes(10));
        Settings s = baseSettings();
        s.batchFrom = QFile::encodeName(dir).toStdString();
        BatchJob job;
        BatchConvertBox box(nullptr, s, job);
        box.show();
        QString title, start;
        QFileDialog::FileMode mode = QFileDialog::AnyFile;
        // Set up before the click on Browse, since that click does not return until the modal
        // dialog is closed. The callback acts as the user: it notes the dialog's state, types the
        // names and accepts.
        whenModalShows(QStringLiteral("BatchFileChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            title = d->windowTitle();
            start = d->directory().absolutePath();
            mode = d->fileMode();
            // The field by this name belongs to Qt's own file dialog, not to a native one. Quotes
            // around each name keep "a b.wav" together as one file.
            d->findChild<QLineEdit*>(QStringLiteral("fileNameEdit"))
                ->setText(QStringLiteral("\"a b.wav\" \"c.wav\" \"noext\""));
            // QFileDialog makes accept protected, while it is public in QDialog. The call is
            // virtual, so the file dialog's own version still runs and checks the names.
            static_cast<QDialog*>(d)->accept();
        });
        click(box, 1110);
        QCOMPARE(title, QStringLiteral("Select files to convert"));
        QCOMPARE(start, dir);
        QCOMPARE(mode, QFileDialog::ExistingFiles);
        QCOMPARE(box.filesLabel()->text(), QStringLiteral("3 files from:"));
        QCOMPARE(box.edit(1128)->text(), dir);

        click(box, 1039);
        MessageRecorder recorder;
        click(box, 1);
        QVERIFY(recorder.shown.isEmpty());
        QCOMPARE(QFile::decodeName(job.selection.directory.c_str()), dir);
        auto names = job.selection.names;
        // The order in which the dialog returns the names is not part of what is tested.
        std::sort(names.begin(), names.end());
        QCOMPARE(names, (std::vector<std::string>{"a b.wav", "c.wav", "noext"}));
    }

    void runShowsTheFilesAndWritesTheLog() {
        RunFixture f;
        const Settings s = f.settings();
        BatchJob job;
        {
            // The job comes from the real dialog here, so the test covers the way from the ini
            // file through the box to the converted files. Only the input format has to be
            // clicked.
            BatchConvertBox box(nullptr, s, job);
            box.show();
            click(box, 1039);
            MessageRecorder recorder;
            click(box, 1);
            QVERIFY(recorder.shown.isEmpty());
        }
        QVERIFY(job.selection.allFiles);
        job.running.set(true);
        // A plain widget and not a QMainWindow, so the status opens as a window of its own.
        QWidget owner;
        WatchedWindow window(&owner);
        MessageRecorder recorder;
        const BatchResult result = RunBatch(job, window);
        // One input fails in this run, but that goes to the log. A single bad file neither brings
        // up a message nor changes the Normal ending.
        QVERIFY(recorder.shown.isEmpty());
        QCOMPARE(result.ending, BatchEnding::Normal);

        QCOMPARE(window.captions,
                 (QStringList{"Converting: notes.txt", "Converting: one.wav",
                              "Converting: three.wav", "Converting: two words.wav"}));
        QVERIFY(window.visibleDuringRun);
        QVERIFY(window.onTop);
        QVERIFY(window.window() == nullptr);  // gone with the run
        QCOMPARE(window.counts().attempted, 4);
        QCOMPARE(window.counts().converted, 3);
        QCOMPARE(window.counts().total, 4);
        QCOMPARE(window.countsText(), QStringLiteral("Files 4 of 4, 3 converted"));

        QCOMPARE(filesIn(f.out), (QStringList{"one.VOX", "three.VOX", "two words.VOX"}));
        const QString log = readAll(f.log);
        const QStringList lines = log.split(QStringLiteral("\r\n"));
        // Heading, blank line, four file lines, blank line and summary make eight, and the split
        // adds an empty ninth piece after the last \r\n.
        QCOMPARE(lines.size(), 9);
        QVERIFY(lines[0].startsWith(QStringLiteral("Telvane: Batch conversion - ")));
        QCOMPARE(lines[1], QString());
        const QString in = f.in + QLatin1Char('/');
        const QString out = f.out + QLatin1Char('/');
        QCOMPARE(lines[2],
                 "*** " + in + "notes.txt : WAV: Unknown wave format. Conversion aborted.");
        QCOMPARE(lines[3], in + "one.wav : Conversion OK, saved to " + out + "one.VOX.");
        QCOMPARE(lines[4], in + "three.wav : Conversion OK, saved to " + out + "three.VOX.");
        QCOMPARE(lines[5],
                 in + "two words.wav : Conversion OK, saved to " + out + "two words.VOX.");
        QCOMPARE(lines[6], QString());
        QVERIFY(lines[7].startsWith(QStringLiteral("Conversion done for 3 out of 4 files - ")));
        QCOMPARE(lines[8], QString());
        // The window showed the log as written.
        QCOMPARE(window.lines().join(QLatin1Char('\n')) + QLatin1Char('\n'),
                 QString(log).replace(QStringLiteral("\r\n"), QStringLiteral("\n")));
        // A-law at 8000 Hz: one byte a sample; the 11025 Hz file was resampled.
        QCOMPARE(QFileInfo(out + "one.VOX").size(), qint64(3000));
        // 20000 * 8000 / 11025 is 14512 in whole numbers. Two samples either way are allowed for
        // how the resampler ends the file.
        QVERIFY(qAbs(QFileInfo(out + "three.VOX").size() - 20000 * 8000 / 11025) <= 2);
        QVERIFY(filesIn(f.tempDir()).isEmpty());
    }

    void failedStartShowsItsMessage() {
        RunFixture f;
        BatchJob job;
        job.selection = BatchSelection::allFilesOf(QFile::encodeName(f.in).toStdString());
        job.outputDir = QFile::encodeName(f.out).toStdString();
        // The directory of the log does not exist, so the log cannot be created. The rest of the
        // job is valid, which leaves this as the only cause of failure.
        job.logPath =
            QFile::encodeName(f.home.file(QStringLiteral("no such dir/x.log"))).toStdString();
        job.inputFormatId = 1039;
        job.conversion.outputFormatId = 1052;
        job.conversion.outputRate = 8000;
        job.running.set(true);
        QWidget owner;
        BatchStatusWindow window(&owner);
        {
            MessageRecorder recorder;
            const BatchResult result = RunBatch(job, window);
            QCOMPARE(result.ending, BatchEnding::LogOpenFailed);
            QCOMPARE(recorder.shown.size(), 1);
            QCOMPARE(recorder.shown[0].caption, QStringLiteral("Telvane"));
            QCOMPARE(recorder.shown[0].icon, QMessageBox::Critical);
            QCOMPARE(recorder.shown[0].text,
                     shownText("Error opening the log file.\r\nDisk full or invalid filename."));
            QVERIFY(window.window() == nullptr);
        }
        // No output at all: a run that cannot open its log ends before it saves a converted file.
        QVERIFY(filesIn(f.out).isEmpty());
        // The next run opens its window as usual.
        job.logPath = QFile::encodeName(f.log).toStdString();
        WatchedWindow again(&owner);
        MessageRecorder recorder;
        QCOMPARE(RunBatch(job, again).ending, BatchEnding::Normal);
        QVERIFY(recorder.shown.isEmpty());
        QCOMPARE(again.captions.size(), 4);
        QVERIFY(again.visibleDuringRun);
    }

    // In a main window the status sits in its status area, below the menu and the toolbar: it
    // names the file the log is at (however many files are in hand), counts the files, and its
    // Stop ends the run once the file in hand is finished. The status bar goes with the run.
    void statusSitsInTheMainWindowsStatusArea() {
        RunFixture f;
        MainWindowFixture m;
        // Positions are compared later, so the window has to be on the screen with its layout
        // done.
        QVERIFY(QTest::qWaitForWindowExposed(&m.main));
        BatchJob job = f.job();
        // The callback is what Stop triggers. It holds a reference to the job, which is declared
        // first and so outlives the status.
        ProbedStatus status(&m.main, [&job] { job.running.set(false); });
        bool placed = false;
        // Called at each file name until the placement has been found right once. The result is
        // checked after the run, because a QVERIFY in here leaves only the lambda.
        status.onCaption = [&] {
            if (placed) return;
            QWidget* panel = status.window();
            QVERIFY(panel != nullptr);
            // The panel's window being the main window means that it is embedded and not a window
            // of its own.
            placed = status.inStatusArea() && panel->window() == &m.main && panel->isVisible() &&
                     m.main.statusBar()->isAncestorOf(panel) &&
                     !m.placeOf(panel).intersects(m.placeOf(m.main.menuBar())) &&
                     !m.placeOf(panel).intersects(m.placeOf(m.toolbar)) &&
                     m.placeOf(panel).top() >= m.placeOf(m.toolbar).bottom() &&
                     status.stopButton() != nullptr && status.stopButton()->isEnabled() &&
                     status.stopButton()->text() == QStringLiteral("Stop");
            QVERIFY(panel->findChild<QLabel*>(QStringLiteral("batchFile")) != nullptr);
        };
        // Stop once the second file's line is written: the run ends before the third.
        int fileLines = 0;
        status.onLine = [&](const std::string& line) {
            if (line.find(" : ") == std::string::npos || ++fileLines != 2) return;
            // The counts follow the line: when the second file's line arrives, only the first file
            // is counted, and that one failed, so 0 are converted.
            QCOMPARE(status.countsText(), QStringLiteral("Files 1 of 4, 0 converted"));
            QTest::mouseClick(status.stopButton(), Qt::LeftButton);
            // Disabled at once, even though the run is still going, so that Stop cannot be pressed
            // twice.
            QVERIFY(!status.stopButton()->isEnabled());
        };
        BatchRunOptions options;
        // As many jobs as files, so more than one may be worked on at once. Names and log lines
        // must still come strictly in turn.
        options.jobs = 4;
        MessageRecorder recorder;
        const BatchResult result = RunBatch(job, status, options);
        QVERIFY(placed);
        QVERIFY(recorder.shown.isEmpty());
        QCOMPARE(result.ending, BatchEnding::Stopped);
        QCOMPARE(result.attempted, 2);
        // Each file named only once the line of the file before it is written.
        QCOMPARE(status.captions,
                 (QStringList{"Converting: notes.txt", "logged", "Converting: one.wav", "logged"}));
        QVERIFY(status.window() == nullptr);
        // No event loop runs at this point, so widgets handed over for later deletion would still
        // be found. This deletes them now.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        // Searched for with findChild, because asking statusBar() would create a new bar and hide
        // the result.
        QVERIFY(m.main.findChild<QStatusBar*>() == nullptr);
        QVERIFY(filesIn(f.tempDir()).isEmpty());
    }

    // A status bar the main window had already keeps its place and its other widgets.
    void statusLeavesAnExistingStatusBar() {
        RunFixture f;
        MainWindowFixture m;
        auto* own = new QLabel(QStringLiteral("ready"));
        // This call creates the bar before the run begins, which is what makes it the window's
        // own. The label now belongs to it.
        m.main.statusBar()->addWidget(own);
        BatchJob job = f.job();
        BatchStatusWindow status(&m.main);
        QCOMPARE(RunBatch(job, status).ending, BatchEnding::Normal);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QVERIFY(m.main.findChild<QStatusBar*>() != nullptr);
        QVERIFY(m.main.statusBar()->isAncestorOf(own));
        QVERIFY(m.main.findChild<QWidget*>(QStringLiteral("TelvaneBatch")) == nullptr);
    }

    // Without a main window the status is a small window of its own: its close box asks whether
    // to stop; No goes on, Yes stops once the file in hand is finished.
    void statusWindowCloseBoxAsksWhetherToStop() {
        RunFixture f;
        BatchJob job = f.job();
        QWidget owner;
        ProbedStatus status(&owner, [&job] { job.running.set(false); });
        QList<MessageRecorder::Shown> asked;
        int captions = 0;
        // Asks twice: No at the first file, Yes at the second. The guard keeps further captions
        // from asking again.
        status.onCaption = [&] {
            ++captions;
            if (captions > 2) return;
            MessageRecorder recorder(captions == 1 ? QMessageBox::No : QMessageBox::Yes);
            QVERIFY(!status.inStatusArea());
            // Closing only raises the question, and it may appear a little later, so the next line
            // keeps handling events until it has been recorded.
            status.window()->close();
            QTRY_COMPARE(recorder.shown.size(), 1);
            asked << recorder.shown;
            // Holds after both answers. Even Yes leaves the window standing until the file in hand
            // is finished.
            QVERIFY(status.window() != nullptr && status.window()->isVisible());
        };
        const BatchResult result = RunBatch(job, status);
        QCOMPARE(asked.size(), 2);
        QCOMPARE(asked[0].caption, QStringLiteral("Telvane"));
        QCOMPARE(asked[0].icon, QMessageBox::Question);
        QCOMPARE(asked[0].text, shownText("Do you want to abort\r\nbatch conversion?"));
        QCOMPARE(result.ending, BatchEnding::Stopped);
        // Yes was given while the second file was in hand, and that file still counts.
        QCOMPARE(result.attempted, 2);
        QVERIFY(status.window() == nullptr);
    }

    void commandRunsAndStops() {
        RunFixture f;
        FakeShell shell(f.settings());
        const BatchCommand command = batchCommand();
        QVERIFY(command.choose && command.run && command.stop);

        // Nothing chosen: nothing runs, and a stop without a run is harmless.
        command.stop();
        // Set up before choose, which waits in the modal dialog. Here it presses Cancel, so choose
        // returns false and leaves no job to run.
        whenModalShows(QStringLiteral("BatchConvertBox"),
                       [](QWidget* w) { static_cast<BatchConvertBox*>(w)->button(2)->click(); });
        QVERIFY(!command.choose(shell));
        command.run(shell);
        QVERIFY(!QFile::exists(f.log));

        // Sets up its callback anew for each use, since every choose opens a new dialog. The input
        // format is enough because the ini file supplies the rest.
        auto chooseWaveInput = [&] {
            whenModalShows(QStringLiteral("BatchConvertBox"), [](QWidget* w) {
                auto* box = static_cast<BatchConvertBox*>(w);
                box->button(1039)->click();
                box->button(1)->click();
            });
            return command.choose(shell);
        };

        // A whole run, summed up at its end.
        QVERIFY(chooseWaveInput());
        {
            MessageRecorder recorder;
            command.run(shell);
            QCOMPARE(recorder.shown.size(), 1);
            QCOMPARE(recorder.shown[0].caption, QStringLiteral("Batch conversion"));
            // At least one file was converted, so the summary is plain information despite the one
            // failure.
            QCOMPARE(recorder.shown[0].icon, QMessageBox::Information);
            QCOMPARE(recorder.shown[0].text,
                     QStringLiteral("3 of 4 files converted.\nOutput directory: %1\nLog file: %2")
                         .arg(f.out, f.log));
        }
        QVERIFY(readAll(f.log).contains(QStringLiteral("Conversion done for 3 out of 4 files")));
        QCOMPARE(filesIn(f.out).size(), 3);
        // The job went with the run: running again does nothing.
        QFile::remove(f.log);
        command.run(shell);
        QVERIFY(!QFile::exists(f.log));

        // Stopped while the first file is in hand: that file is finished, the rest not begun.
        for (const QString& name : filesIn(f.out)) QFile::remove(f.out + "/" + name);
        QVERIFY(chooseWaveInput());
        // Queued, because a direct call would come before the run and do nothing. It is delivered
        // once the run handles events, with the first file in hand.
        QMetaObject::invokeMethod(
            qApp, [command] { command.stop(); }, Qt::QueuedConnection);
        {
            // Nothing converted: the summary is a warning.
            MessageRecorder recorder;
            command.run(shell);
            QCOMPARE(recorder.shown.size(), 1);
            QCOMPARE(recorder.shown[0].icon, QMessageBox::Warning);
            // The first file is notes.txt, which fails, so 1 was attempted and 0 converted. The
            // summary counts the files attempted, not the four that were selected, and uses the
            // singular for one.
            QVERIFY(recorder.shown[0].text.startsWith(
                QStringLiteral("Conversion canceled by user.\n0 of 1 file converted.")));
        }
        const QStringList lines = readAll(f.log).split(QStringLiteral("\r\n"));
        // Heading, blank line, one file line, blank line, closing line, and the empty piece after
        // the last \r\n.
        QCOMPARE(lines.size(), 6);
        QVERIFY(lines[2].contains(QStringLiteral("notes.txt : WAV: Unknown wave format.")));
        QCOMPARE(lines[3], QString());
        QVERIFY(lines[4].startsWith(QStringLiteral("Conversion canceled by user - ")));
        QVERIFY(filesIn(f.out).isEmpty());
        QVERIFY(filesIn(f.tempDir()).isEmpty());
    }
};

// Supplies main with a QApplication, which the widgets need. As the Q_OBJECT class is defined in a
// source file, its generated moc code has to be included below it.
QTEST_MAIN(BatchDialogTest)
#include "batch_dialog_test.moc"
