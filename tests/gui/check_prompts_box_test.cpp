// The Check prompts window: the table for the current sound or a directory, sorted by a column,
// failing values in red, a row opened as the current sound and the HTML report saved.

#include "check/dialogs/check_prompts_box.h"

#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QtTest>
#include <cmath>

#include "shell/app/command_handlers.h"
#include "shell/app/main_window.h"
#include "tests/gui/gui_support.h"
#include "tests/support/test_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// Leader, a second of tone at amplitude, trailer.
void writePrompt(const QString& path, double amplitude, double leaderSeconds = 0.5) {
    // The 1.5 seconds are the tone and a trailer of half a second. With the default leader that
    // makes 2.0 * 8000 = 16000 samples, with a leader of 0.05 it makes 12400, all silent until the
    // tone is written.
    std::vector<int16_t> s(static_cast<size_t>((leaderSeconds + 1.5) * 8000), 0);
    // The tone starts at sample 4000 for the default leader and at 400 for 0.05 seconds.
    const size_t start = static_cast<size_t>(leaderSeconds * 8000);
    for (size_t i = 0; i < 8000; ++i)
        s[start + i] =
            static_cast<int16_t>(std::lround(amplitude * std::sin(2 * M_PI * 440 * i / 8000.0)));
    test::WaveSpec w;
    w.data = test::samplesToBytes(s);
    test::writeFile(QFile::encodeName(path).toStdString(), test::makeWave(w));
}

// Finds a column by its heading, so the tests do not depend on the column order. An unknown
// heading gives -1, for which the table has no item, so callers must pass a heading that exists.
int columnOf(QTableWidget* t, const QString& heading) {
    for (int c = 0; c < t->columnCount(); ++c)
        if (t->horizontalHeaderItem(c)->text() == heading) return c;
    return -1;
}

// Reads the cells in the order of the rows as they stand now, which is how the tests see the
// effect of a sort.
QStringList column(QTableWidget* t, int c) {
    QStringList out;
    for (int r = 0; r < t->rowCount(); ++r) out << t->item(r, c)->text();
    return out;
}

// Three prompts whose order by name (a, b, c) differs from their order by loudness (b, a, c), so
// sorting by the wrong column is noticed. Only "a good.wav" is expected to pass.
struct PromptDir {
    Home home;
    QString dir = home.file(QStringLiteral("prompts"));
    PromptDir() {
        QDir(home.path()).mkpath(QStringLiteral("prompts"));
        writePrompt(dir + QStringLiteral("/b quiet.wav"), 600);
        writePrompt(dir + QStringLiteral("/a good.wav"), 2323);
        writePrompt(dir + QStringLiteral("/c loud.wav"), 30000, 0.05);
    }
};

}  // namespace

// Most slots build the window without showing it and press its buttons by object name. FakeShell
// takes the place of the main window and records which sound was made current.
class CheckPromptsBoxTest : public QObject {
    Q_OBJECT

  private slots:
    // The sound has to be in the shell before the box is built: no button is clicked here, so the
    // row must come from the constructor.
    void checksTheCurrentSoundOnOpening() {
        Home home;
        FakeShell shell(loadSettings(home.paths()));
        writePrompt(home.file(QStringLiteral("p.wav")), 2323);
        shell.sound = openSound(home.file(QStringLiteral("p.wav")));
        CheckPromptsBox box(shell);
        QCOMPARE(box.windowTitle(), QStringLiteral("Check prompts"));
        QCOMPARE(box.table()->rowCount(), 1);
        QCOMPARE(box.table()->item(0, 0)->text(), QStringLiteral("p.wav"));
        QCOMPARE(box.summary()->text(), QStringLiteral("1 prompts, 0 failing."));
        QCOMPARE(box.table()->item(0, columnOf(box.table(), "Result"))->text(),
                 QStringLiteral("pass"));
        QVERIFY(tempFiles(home).isEmpty());
    }

    void withoutASoundTheButtonSaysSo() {
        Home home;
        FakeShell shell(loadSettings(home.paths()));
        CheckPromptsBox box(shell);
        QCOMPARE(box.table()->rowCount(), 0);
        // With no rows there is nothing to report, so saving is off, while checkCurrent can still
        // be clicked and answers with a message.
        QVERIFY(!box.findChild<QPushButton*>("saveReport")->isEnabled());
        MessageRecorder recorder;
        box.findChild<QPushButton*>("checkCurrent")->click();
        QCOMPARE(recorder.shown.size(), 1);
        QCOMPARE(recorder.shown[0].text, shownText("Sorry, no file chosen yet."));
    }

    void aDirectoryIsSortableAndMarksFailures() {
        PromptDir p;
        FakeShell shell(loadSettings(p.home.paths()));
        CheckPromptsBox box(shell);
        // Takes the place of the directory dialog, which would otherwise wait for a user.
        box.setDirectoryChooser([&](QWidget*) { return p.dir; });
        box.findChild<QPushButton*>("checkDirectory")->click();
        QTableWidget* t = box.table();
        QCOMPARE(t->rowCount(), 3);
        QCOMPARE(box.summary()->text(), QStringLiteral("3 prompts, 2 failing."));

        const int level = columnOf(t, "Level (dBov)");
        const int name = columnOf(t, "File");
        // The tones have RMS levels of about -37.8 (quiet), -26.0 (good) and -3.8 dB (loud)
        // against 32768. Compared as text, -26.0 would come before the other two, so the expected
        // order needs a numeric sort.
        t->sortItems(level, Qt::AscendingOrder);
        QCOMPARE(column(t, name), (QStringList{"b quiet.wav", "a good.wav", "c loud.wav"}));
        t->sortItems(level, Qt::DescendingOrder);
        QCOMPARE(column(t, name), (QStringList{"c loud.wav", "a good.wav", "b quiet.wav"}));

        // The loud prompt: level, peak and leader fail and are red; its other values are not.
        const QColor red(0xcc, 0, 0);
        // After the descending sort the loud prompt is row 0 and the good one row 1; the checks
        // below rely on that.
        QCOMPARE(t->item(0, level)->foreground().color(), red);
        QCOMPARE(t->item(0, columnOf(t, "Peak (dBFS)"))->foreground().color(), red);
        QCOMPARE(t->item(0, columnOf(t, "Leader (ms)"))->foreground().color(), red);
        QVERIFY(t->item(0, columnOf(t, "Trailer (ms)"))->foreground().color() != red);
        QVERIFY(t->item(1, level)->foreground().color() != red);
        // 20 * log10(30000 / 32768) is -0.77, shown as -0.8.
        QVERIFY(t->item(0, columnOf(t, "Problems"))->text().contains("peak -0.8 dBFS"));
    }

    void aRowBecomesTheCurrentSound() {
        PromptDir p;
        FakeShell shell(loadSettings(p.home.paths()));
        CheckPromptsBox box(shell);
        box.checkDirectory(p.dir);
        QTableWidget* t = box.table();
        // "c loud.wav" has the last name, so it moves to row 0, and openRow must open the file
        // shown there.
        t->sortItems(columnOf(t, "File"), Qt::DescendingOrder);
        QVERIFY(box.openRow(0));
        QCOMPARE(shell.madeCurrent, 1);
        QCOMPARE(QString::fromStdString(shell.sound.title), QStringLiteral("c loud.wav"));
        QVERIFY(shell.sound.loaded);
    }

    void headerlessPromptsTakeTheDefaultInputFormat() {
        Home home;
        // The file has to be written before loadSettings reads it. A .vox file has no header, so
        // its format and rate can come only from these settings.
        home.writeIni(QStringLiteral("[Input]\nFormat=1043\nRate=8000\n"));
        QDir(home.path()).mkpath(QStringLiteral("vox"));
        std::vector<uint8_t> mulaw;
        // 16000 samples at 8000 Hz: half a second of silence, about a second of tone from sample
        // 4000 to 12000, then silence again, at the amplitude of the good prompt.
        for (int i = 0; i < 16000; ++i)
            mulaw.push_back(mulawEncode(static_cast<int16_t>(
                i < 4000 || i > 12000
                    ? 0
                    : std::lround(2323 * std::sin(2 * M_PI * 440 * i / 8000.0)))));
        test::writeFile(QFile::encodeName(home.file("vox/p.vox")).toStdString(), mulaw);
        FakeShell shell(loadSettings(home.paths()));
        CheckPromptsBox box(shell);
        box.checkDirectory(home.file(QStringLiteral("vox")));
        QCOMPARE(box.reports().size(), size_t{1});
        QCOMPARE(QString::fromStdString(box.reports()[0].format), QStringLiteral("mulaw"));
        QVERIFY(box.reports()[0].verdict.pass());
        QVERIFY(box.openRow(0));
        // Opening the row must carry the same format and rate over to the current sound, not just
        // use them for the check.
        QCOMPARE(shell.sound.info.formatTag, PHONE_MULAW);
        QCOMPARE(shell.sound.info.format.nSamplesPerSec, 8000u);
    }

    void saveReportWritesTheHtmlPage() {
        PromptDir p;
        FakeShell shell(loadSettings(p.home.paths()));
        CheckPromptsBox box(shell);
        box.checkDirectory(p.dir);
        const QString report = p.home.file(QStringLiteral("report.html"));
        box.setReportChooser([&](QWidget*) { return report; });
        box.findChild<QPushButton*>("saveReport")->click();
        QFile f(report);
        QVERIFY(f.open(QIODevice::ReadOnly));
        const QByteArray page = f.readAll();
        QVERIFY(page.startsWith("<!DOCTYPE html>"));
        // One drawing per prompt. The blank after svg keeps closing tags out of the count.
        QCOMPARE(page.count("<svg "), 3);
        QVERIFY(page.contains("class=\"fail\""));

        // A report that cannot be written says so.
        MessageRecorder recorder;
        // The parent directory does not exist, so the file cannot be created; saveReport must
        // return false and show one message.
        QVERIFY(!box.saveReport(p.home.file(QStringLiteral("no such dir/report.html"))));
        QCOMPARE(recorder.shown.size(), 1);
    }

    void theUtilitiesMenuOpensIt() {
        Home home;
        MainWindow w(home.paths());
        installCommandHandlers(w);
        QAction* a = w.action(40101);
        QVERIFY(a != nullptr);
        QCOMPARE(a->text(), QStringLiteral("&Check prompts..."));
        bool shown = false;
        // Set up before the trigger, because a modal dialog keeps trigger from returning until it
        // is closed, which this callback does.
        whenModalShows(QStringLiteral("CheckPromptsBox"), [&](QWidget* box) {
            shown = true;
            box->findChild<QPushButton*>("closeButton")->click();
        });
        a->trigger();
        QVERIFY(shown);
    }
};

QTEST_MAIN(CheckPromptsBoxTest)
#include "check_prompts_box_test.moc"
