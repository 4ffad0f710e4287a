// The shell's small dialogs: the directory chooser, the Phone format dialog's start and answer,
// dialogs centred on the screen.

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QRadioButton>
#include <QScreen>
#include <QTest>

#include "gui_support.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/directory_chooser.h"
#include "shell/dialogs/voice_format_box.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;
using namespace telvane::gui;

// Each test slot works on real dialog widgets. A modal call returns only when its dialog closes,
// so a test first hands whenModalShows a callback for the dialog's class name and then makes the
// blocking call. The callback inspects or drives the dialog and closes it, and the test checks
// what came back. Where only the starting state matters, the dialog is built directly and read
// without being run.
class DialogsTest : public QObject {
    Q_OBJECT

  private slots:
    // Qt Test calls this once, ahead of the tests. dialogsAreCentred depends on it: that test asks
    // for one position and expects another.
    void initTestCase() { ui::installDialogCentring(*qApp); }

    void chooserReturnsTheDirectoryMovedInto() {
        QTemporaryDir root;
        QDir(root.path()).mkpath(QStringLiteral("a/b"));
        // One field serves the first three cases in turn, so each starts from the text the one
        // before it left there.
        QLineEdit field(root.path());
        QString title;
        // OK without moving: the starting directory.
        whenModalShows(QStringLiteral("DirectoryChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            title = d->windowTitle();
            QCOMPARE(d->directory().absolutePath(), root.path());
            QVERIFY(d->testOption(QFileDialog::ShowDirsOnly));
            // QFileDialog declares accept() protected, so the call goes through QDialog, where it
            // is public. It is virtual, so the file dialog's own version still runs.
            static_cast<QDialog*>(d)->accept();
        });
        QVERIFY(browseDirectoryInto(nullptr, QStringLiteral("Save to directory"), &field));
        QCOMPARE(title, QStringLiteral("Save to directory"));
        QCOMPARE(field.text(), root.path());

        // Moving down two levels.
        whenModalShows(QStringLiteral("DirectoryChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            d->setDirectory(root.filePath(QStringLiteral("a")));
            // OK has to return the directory shown last, a/b, and not the start or the stop on the
            // way.
            d->setDirectory(root.filePath(QStringLiteral("a/b")));
            static_cast<QDialog*>(d)->accept();
        });
        QVERIFY(browseDirectoryInto(nullptr, QStringLiteral("Convert from directory"), &field));
        QCOMPARE(field.text(), root.filePath(QStringLiteral("a/b")));

        // Cancel after moving around: the field keeps its text.
        whenModalShows(QStringLiteral("DirectoryChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            d->setDirectory(root.path());
            d->reject();
        });
        // The field still holds a/b from the case before, while the dialog stood at the root when
        // it was cancelled. A cancel that wrote its directory would therefore show up here.
        QVERIFY(!browseDirectoryInto(nullptr, QStringLiteral("x"), &field));
        QCOMPARE(field.text(), root.filePath(QStringLiteral("a/b")));

        // Without a starting directory: the current one.
        whenModalShows(QStringLiteral("DirectoryChooser"), [&](QWidget* w) {
            auto* d = qobject_cast<QFileDialog*>(w);
            QCOMPARE(d->directory().absolutePath(), QDir::currentPath());
            static_cast<QDialog*>(d)->accept();
        });
        QCOMPARE(chooseDirectory(nullptr, QStringLiteral("x"), QString()), QDir::currentPath());
    }

    void formatDialogStartsFromTheInputSettings() {
        struct Row {
            int format;
            uint32_t rate;
            int formatButton;  // -1: none checked
            int rateButton;
        };
        // Formats are given by their button's id, rates in Hz. The rate ids do not follow the
        // rates: 6000 is 1045, 6053 is 1047 and 8000 is 1046. The last two rows each match one
        // group only: 11025 Hz has no rate button, and 1049 no format button.
        const Row rows[] = {
            {1044, 6053, 1044, 1047}, {1040, 6000, 1040, 1045}, {1042, 8000, 1042, 1046},
            {1043, 8117, 1043, 1048}, {1041, 11025, 1041, -1},  {1049, 8000, -1, 1046},
        };
        for (const Row& r : rows) {
            VoiceFormatBox box(nullptr, QStringLiteral("x"), r.format, r.rate);
            int f = -1, q = -1;
            for (QRadioButton* b : box.findChildren<QRadioButton*>()) {
                const int id = ui::controlId(b);
                // The ids split the buttons into two groups: up to 1044 a format, above it a rate.
                // A group with nothing checked keeps its -1, which is what the rows expect for no
                // match.
                if (b->isChecked()) (id <= 1044 ? f : q) = id;
            }
            QCOMPARE(f, r.formatButton);
            QCOMPARE(q, r.rateButton);
            // Without both choices OK waits.
            QCOMPARE(box.button(1)->isEnabled(), r.formatButton > 0 && r.rateButton > 0);
        }
        // The texts, trailing blanks and all.
        VoiceFormatBox box(nullptr, QStringLiteral("x"), 1044, 6053);
        const QList<QPair<int, QString>> texts{
            {1040, "Linear PCM 8 bits"}, {1041, "Linear PCM 16 bits"},
            {1042, "A-law PCM "},        {1043, "Mu-law PCM "},
            {1044, "Oki ADPCM"},         {1045, "6000 Hz"},
            {1047, "6053 Hz"},           {1046, "8000 Hz"},
            {1048, "8117 Hz"},           {1, "OK"}};
        for (const auto& [id, text] : texts) QCOMPARE(box.button(id)->text(), text);
    }

    void formatDialogAnswers() {
        struct Row {
            int format;
            int rate;
            PhoneFormat want;
            uint32_t wantRate;
        };
        const Row rows[] = {
            {1040, 1045, PhoneFormat::Linear8, 6000},  {1041, 1047, PhoneFormat::Linear16, 6053},
            {1042, 1046, PhoneFormat::ALaw, 8000},     {1043, 1048, PhoneFormat::MuLaw, 8117},
            {1044, 1047, PhoneFormat::OkiAdpcm, 6053},
        };
        for (const Row& r : rows) {
            whenModalShows(QStringLiteral("VoiceFormatBox"), [&](QWidget* w) {
                auto* box = qobject_cast<VoiceFormatBox*>(w);
                box->button(r.format)->click();
                box->button(r.rate)->click();
                // OK must come last: it is enabled only once both groups have a choice, and a
                // click on a disabled button does nothing.
                box->button(1)->click();
            });
            // The start value 1049 checks no format button, so the format in the answer can only
            // come from the click.
            const PhoneChoice c = askPhoneFormat(nullptr, QStringLiteral("x"), 1049, 16000);
            QVERIFY(c.format == r.want);
            QCOMPARE(c.rate, r.wantRate);
        }
    }

    void dialogsAreCentred() {
        QDialog d;
        d.resize(300, 120);
        // An explicit position away from the middle, so that the check below passes only if
        // showing the dialog moves it.
        d.move(3, 4);
        d.show();
        // The full screen area, not the part left free by panels. A frameless 300 x 120 window on
        // a 1024 x 768 screen would belong at (362, 324).
        const QRect s = d.screen()->geometry();
        // The whole window, frame included, sits in the middle.
        const QSize whole = d.frameGeometry().size();
        QCOMPARE(d.pos(),
                 QPoint((s.width() - whole.width()) / 2, (s.height() - whole.height()) / 2));
    }
};

// A Q_OBJECT class defined in a source file needs its moc output included in that same file, or
// its meta-object is missing at link time.
QTEST_MAIN(DialogsTest)
#include "dialogs_test.moc"
