// Every dialog of the program on a 1280 x 800 screen of 144 DPI (large fonts, everything drawn
// half as large again): it fits with room for its caption and borders, and no label or button is
// narrower or lower than its text needs. TELVANE_FIT_DPI=96 runs the same at the ordinary size;
// the sizes are printed either way. The same dialogs also show that a control id names one
// control of its dialog, and that a control's name says what it is rather than repeat its id.

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QFile>
#include <QFileDialog>
#include <QFontMetrics>
#include <QLabel>
#include <QLayout>
#include <QMessageBox>
#include <QRadioButton>
#include <QScreen>
#include <QTest>
#include <functional>
#include <memory>

#include "batch/dialogs/batch_convert_box.h"
#include "batch/dialogs/batch_status_window.h"
#include "check/dialogs/check_prompts_box.h"
#include "devices/dialogs/playback_box.h"
#include "devices/dialogs/prompter_box.h"
#include "devices/dialogs/record_box.h"
#include "gui_support.h"
#include "pipeline/dialogs/convert_box.h"
#include "pipeline/dialogs/effect_boxes.h"
#include "platform/file.h"
#include "shell/dialogs/control_ids.h"
#include "shell/dialogs/external_programs_box.h"
#include "shell/dialogs/help_window.h"
#include "shell/dialogs/picture_boxes.h"
#include "shell/dialogs/settings_boxes.h"
#include "shell/dialogs/voice_format_box.h"
#include "shell/dialogs/window_support.h"
#include "telephony/dialogs/dtmf_box.h"
#include "telephony/dialogs/indexed_commands.h"
#include "tests/support/test_wave_in.h"
#include "tests/support/test_wave_out.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

// What a window manager adds around a window, in the screen's own pixels.
constexpr int kCaptionRoom = 32;
// Added once to the width, so it stands for the borders of both sides together: a window of up to
// 1272 pixels passes, and with the caption's 32 a height of up to 768.
constexpr int kBorderRoom = 8;

// The widget's texts that are drawn cut: a label or button narrower or lower than its text.
QStringList cutTexts(const QWidget* window) {
    QStringList cut;
    // findChildren goes down the whole tree, so texts inside group boxes and nested panels are
    // measured too.
    for (const QWidget* w : window->findChildren<QWidget*>()) {
        // Asks whether the widget would show once the window does, so controls that a dialog hides
        // on purpose are left out.
        if (!w->isVisibleTo(window)) continue;
        QString text;
        if (const auto* l = qobject_cast<const QLabel*>(w)) {
            // A wrapped label can trade width for height, so it has no single size to hold it to;
            // a label with a picture or without text has nothing to cut.
            if (l->wordWrap() || !l->pixmap().isNull() || l->text().isEmpty()) continue;
            text = l->text();
        } else if (const auto* b = qobject_cast<const QAbstractButton*>(w)) {
            // A button without the pictureFace property yields an invalid variant, which reads as
            // false, so ordinary buttons are measured without having to set anything.
            if (b->text().isEmpty() || b->property("pictureFace").toBool()) continue;
            text = b->text();
        } else {
            continue;
        }
        // A widget without a size hint reports -1 x -1; raised to 0 x 0 it is a need that every
        // widget meets.
        const QSize need = w->minimumSizeHint().expandedTo(QSize(0, 0));
        if (w->width() < need.width() || w->height() < need.height())
            cut << QStringLiteral("%1 \"%2\" %3x%4 < %5x%6")
                       .arg(w->objectName(), text)
                       .arg(w->width())
                       .arg(w->height())
                       .arg(need.width())
                       .arg(need.height());
    }
    return cut;
}

// One dialog under test. The shell and home passed to make have to outlive the returned pointer,
// so the tests declare them first and the window last, which destroys the window before them. The
// pointer's deleter decides how the window goes away.
struct FitCase {
    // Serves as the test row's name, as the message of a failed check and as the key by which the
    // caption test picks its two dialogs.
    const char* name;
    std::function<std::shared_ptr<QWidget>(FakeShell&, const Home&)> make;
};

Settings fitSettings(const Home& home) {
    Settings s = loadSettings(home.paths());
    s.recordDevice = {1, 0, true};
    s.playbackDevice = {1, 0, true};
    s.waveMapperPresent = true;
    // Long paths in every field: the fields must not grow the dialog.
    const std::string deep = home.path().toStdString() +
                             "/a rather long directory name/and another one below it/prompts";
    s.waveDirectory = deep;
    s.phoneDirectory = deep;
    s.promptDirectory = deep;
    return s;
}

// Built at the first call and kept until the program ends, so it outlasts every box that records
// from it. The recording rows share this one device, and its state carries over from row to row.
devices::TestWaveIn& inDevice() {
    static devices::TestWaveIn d;
    return d;
}
devices::TestWaveOut& outDevice() {
    static devices::TestWaveOut d;
    return d;
}

// 174 characters, far wider than half the screen, with a beginning and an end that differ, so that
// the caption test can tell whether both survived.
const QString kLongTitle = QStringLiteral("welcome to the telephone banking line, ") +
                           QString(120, 'x') + QStringLiteral(" final take.wav");

const WaveDeviceNames kCards{{"Mic In"}, {"Card A", "Card B"}, "In Mapper", "Out Mapper"};

// Takes ownership of a window made with new. The shared pointer is built from T*, so it remembers
// to delete a T although callers see only a QWidget.
template <class T>
std::shared_ptr<QWidget> own(T* w) {
    return std::shared_ptr<QWidget>(w);
}

// The single table behind all the tests: a new entry gets a row in both data-driven ones. It is
// built once and never changed, so references to its entries stay valid. The widgets themselves
// come into being only when make is called.
const QList<FitCase>& fitCases() {
    static const QList<FitCase> cases{
        {"ConvertBox", [](FakeShell& s, const Home&) { return own(new ConvertBox(s)); }},
        {"FilterBox",
         [](FakeShell& s, const Home&) { return own(new EffectBox(s, Effect::Filter)); }},
        {"CenterBox",
         [](FakeShell& s, const Home&) { return own(new EffectBox(s, Effect::Center)); }},
        {"NormalizeBox",
         [](FakeShell& s, const Home&) { return own(new EffectBox(s, Effect::Normalize)); }},
        {"SilenceBox",
         [](FakeShell& s, const Home&) { return own(new EffectBox(s, Effect::LeaderTrailer)); }},
        {"BatchConvertBox",
         [](FakeShell& s, const Home&) {
             // Static because the box is used after this lambda has returned, when a local job
             // would be gone.
             static BatchJob job;
             return own(new BatchConvertBox(nullptr, s.config, job));
         }},
        {"DTMFBox", [](FakeShell& s, const Home&) { return own(new DtmfBox(s, nullptr)); }},
        {"GroupBox",
         [](FakeShell& s, const Home&) { return own(new GroupBox(s.config, nullptr)); }},
        {"UngroupBox",
         [](FakeShell& s, const Home&) { return own(new UngroupBox(s.config, nullptr)); }},
        {"WaveInBox",
         [](FakeShell& s, const Home&) {
             // The box gets a factory rather than a device: each call wraps the same test device
             // in a new LentWaveIn, whatever number is asked for.
             return own(
                 new RecordBox(s, [](int) { return std::make_unique<LentWaveIn>(inDevice()); }));
         }},
        {"PrompterBox",
         [](FakeShell& s, const Home&) {
             // The last callback answers at once with no value, so nothing waits for a user.
             return own(new PrompterBox(
                 s, [](int) { return std::make_unique<LentWaveIn>(inDevice()); },
                 [](QWidget*) { return std::nullopt; }));
         }},
        {"WaveOutBox",
         [](FakeShell& s, const Home&) {
             // Static so that the file is still there after the lambda returns. It is opened anew
             // on each call, since every test has its own Home and so another path. The shell
             // needs a current sound by then, which makeGreetingCurrent provides.
             static platform::File file;
             file = platform::File::openRead(s.sound.path);
             return own(
                 new PlaybackBox(nullptr, outDevice(), s.sound.info, file, kLongTitle, false));
         }},
        {"VoiceFormatBox",
         [](FakeShell&, const Home&) {
             return own(new VoiceFormatBox(nullptr, QStringLiteral("greeting.vox"), 1044, 6053));
         }},
        {"ExtProgramsBox",
         [](FakeShell& s, const Home&) { return own(new ExtProgramsBox(nullptr, s.config)); }},
        {"DefDirBox",
         [](FakeShell& s, const Home&) { return own(new DefDirBox(nullptr, s.config)); }},
        {"BatchOptBox",
         [](FakeShell& s, const Home&) { return own(new BatchOptBox(nullptr, s.config)); }},
        {"ConvertOptBox",
         [](FakeShell& s, const Home&) { return own(new ConvertOptBox(nullptr, s.config)); }},
        {"InputOptBox",
         [](FakeShell& s, const Home&) { return own(new InputOptBox(nullptr, s.config)); }},
        {"TonesBox",
         [](FakeShell& s, const Home&) { return own(new TonesBox(nullptr, s.config)); }},
        {"DefPromptBox",
         [](FakeShell& s, const Home&) { return own(new DefPromptBox(nullptr, s.config)); }},
        {"DefGroupBox",
         [](FakeShell& s, const Home&) { return own(new DefGroupBox(nullptr, s.config)); }},
        {"WaveDevBox",
         [](FakeShell& s, const Home&) { return own(new WaveDevBox(nullptr, s.config, kCards)); }},
        {"AboutBox", [](FakeShell&, const Home&) { return own(new AboutBox(nullptr)); }},
        {"QuorvelBox", [](FakeShell&, const Home&) { return own(new QuorvelBox(nullptr)); }},
        {"SignonBox", [](FakeShell&, const Home&) { return own(new SignonBox(nullptr)); }},
        {"HelpWindow", [](FakeShell&, const Home&) { return own(new HelpWindow(nullptr)); }},
        {"CheckPromptsBox", [](FakeShell& s, const Home&) { return own(new CheckPromptsBox(s)); }},
        {"BatchStatus",
         [](FakeShell&, const Home&) {
             auto status = std::make_shared<BatchStatusWindow>(nullptr);
             status->open();
             // A caption of 216 characters, to show that a long file name does not push the window
             // past the screen.
             status->setCaption("Converting: " + std::string(200, 'x') + ".wav");
             // The window goes with the status object.
             QWidget* w = status->window();
             // Keeps the status object alive beyond this lambda. As there is one slot, only one
             // BatchStatus window may exist at a time: making a second would replace the first
             // status object and take its window along.
             static std::shared_ptr<BatchStatusWindow> keep;
             keep = status;
             // The deleter leaves the widget pointer alone and lets go of the status object
             // instead; deleting the widget here as well would destroy it twice.
             return std::shared_ptr<QWidget>(w, [](QWidget*) { keep.reset(); });
         }},
        {"OpenDialog",
         [](FakeShell&, const Home& home) {
             auto* d = new QFileDialog(nullptr, QStringLiteral("Open"), home.path());
             // Qt's own dialog is made of widgets that the tests can find and measure; a native
             // one would offer none.
             d->setOption(QFileDialog::DontUseNativeDialog);
             return own(d);
         }},
        {"LongPathMessage",
         [](FakeShell&, const Home& home) {
             // The path only serves as a window title. No such file is created or opened.
             const QString path =
                 home.path() + QStringLiteral("/") + QString(300, 'p') + QStringLiteral(".wav");
             auto* box = new QMessageBox(QMessageBox::Critical, path,
                                         QStringLiteral("This file cannot be opened."));
             return own(box);
         }},
    };
    return cases;
}

// An 8000 Hz wave file of that many samples as the shell's current sound.
void makeGreetingCurrent(FakeShell& shell, const Home& home, uint32_t samples) {
    writeBytes(home.file(QStringLiteral("greeting.wav")), waveBytes(samples, 8000));
    shell.sound = openSound(home.file(QStringLiteral("greeting.wav")));
    // Set after openSound, because the assignment above replaces the whole sound, title included.
    shell.sound.title = "greeting.wav";
}

}  // namespace

// Qt Test finds its work through the private slots: each is a test, except that a _data slot
// supplies the rows for the test of the same name, and initTestCase and cleanup are run around
// them. Renaming one of these changes what is run.
class DialogFitTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }
    // Runs after every row, also when a check has failed and left the test early, so an open help
    // window cannot reach the next row.
    void cleanup() { help::close(); }

    void everyDialogFitsTheScreen_data() {
        QTest::addColumn<int>("row");
        // The column holds only the index into fitCases(), as an int needs no registration as a
        // test type. The tag is the dialog's name, so a single dialog can be run by it.
        for (int i = 0; i < fitCases().size(); ++i) QTest::newRow(fitCases()[i].name) << i;
    }
    void everyDialogFitsTheScreen() {
        QFETCH(int, row);
        const FitCase& c = fitCases()[row];
        Home home;
        FakeShell shell(fitSettings(home));
        makeGreetingCurrent(shell, home, 80000);
        const auto window = c.make(shell, home);
        QVERIFY(window);
        window->show();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
        // Handles what is still queued after the window appears, such as pending layout requests,
        // before anything is measured.
        QCoreApplication::processEvents();
        // Sizes in the screen's pixels: at 144 DPI a window pixel is one and a half of them.
        const qreal ratio = window->devicePixelRatioF();
        const QSize size = window->frameGeometry().size() * ratio;
        const QSize screen = window->screen()->geometry().size() * ratio;
        // Proves that the screen file took effect; otherwise the checks below would measure
        // against some other screen. At a ratio of 1.5 a screen of 853 x 533 window pixels gives
        // 1279.5 x 799.5, which QSize rounds to 1280 x 800.
        QCOMPARE(screen, QSize(1280, 800));
        qInfo("%s %dx%d", c.name, size.width(), size.height());
        // At a ratio of 1.5 a frame 848 window pixels wide makes 1272 and just fits with the
        // borders; 849 makes 1274 after rounding and fails.
        QVERIFY2(size.width() + kBorderRoom <= screen.width(), c.name);
        QVERIFY2(size.height() + kCaptionRoom <= screen.height(), c.name);
        const QStringList cut = cutTexts(window.get());
        QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QStringLiteral("; "))));
        window->hide();
    }

    void everyControlHasANameAndAnIdOfItsOwn_data() { everyDialogFitsTheScreen_data(); }
    void everyControlHasANameAndAnIdOfItsOwn() {
        QFETCH(int, row);
        const FitCase& c = fitCases()[row];
        Home home;
        FakeShell shell(fitSettings(home));
        makeGreetingCurrent(shell, home, 8000);
        // The window is never shown here: ids and names are there once it is built, and hidden
        // controls are checked like the others.
        const auto window = c.make(shell, home);
        for (QWidget* w : window->findChildren<QWidget*>()) {
            const int id = ui::controlId(w);
            // Zero means that the widget carries no id, so it needs no name either.
            if (id == 0) continue;
            const QString where =
                QStringLiteral("%1: %2 (%3)").arg(c.name, w->objectName()).arg(id);
            // findControl returns one widget for an id, so if two controls share it, at least one
            // of them is not the widget returned and fails here.
            QVERIFY2(ui::findControl(window.get(), id) == w, qPrintable(where + " twice"));
            // The digits may not occur anywhere in the name: a control with id 10 could not be
            // called field10, nor field100.
            QVERIFY2(!w->objectName().isEmpty() && !w->objectName().contains(QString::number(id)),
                     qPrintable(where));
        }
    }

    // Long captions lose their middle, never their ends.
    void longCaptionsAreElidedInTheMiddle() {
        Home home;
        FakeShell shell(fitSettings(home));
        makeGreetingCurrent(shell, home, 8000);
        const QStringList names{QStringLiteral("WaveOutBox"), QStringLiteral("LongPathMessage")};
        for (const FitCase& c : fitCases()) {
            // The names have to match those in fitCases() exactly, as an entry that matches
            // neither is passed over.
            if (!names.contains(QLatin1String(c.name))) continue;
            const auto window = c.make(shell, home);
            // Read before show(), while the title is still whole; afterwards there would be
            // nothing to compare the shortened one with.
            const QString full = window->windowTitle();
            window->show();
            const QString shown = window->windowTitle();
            QVERIFY2(shown.size() < full.size(), c.name);
            // U+2026 is the single ellipsis character, not three dots.
            QVERIFY(shown.contains(QChar(0x2026)));
            QCOMPARE(shown.left(8), full.left(8));
            // For LongPathMessage these eight are "pppp.wav", so the file's extension stays
            // readable.
            QCOMPARE(shown.right(8), full.right(8));
            // The limit is half the available width and 8 pixels more: with 853 available, the
            // halves round down to 426 and the caption must be narrower than 434.
            QVERIFY(QFontMetrics(QApplication::font()).horizontalAdvance(shown) <
                    window->screen()->availableGeometry().width() / 2 + 8);
            window->hide();
        }
    }
};

int main(int argc, char** argv) {
    // The offscreen platform takes its screen from a file.
    const QByteArray dpi = qEnvironmentVariableIsSet("TELVANE_FIT_DPI") ? qgetenv("TELVANE_FIT_DPI")
                                                                        : QByteArray("144");
    // Declared before the application, so the folder with the screen file is removed only after
    // the application is gone.
    QTemporaryDir dir;
    const QString config = dir.filePath(QStringLiteral("screen.json"));
    // The value of dpi goes into the JSON unquoted and so has to be a plain number. The screen's
    // scale is logicalDpi over logicalBaseDpi: 144 / 96 = 1.5, or 1 at 96.
    writeBytes(config,
               "{\"screens\": [{\"name\": \"fit\", \"x\": 0, \"y\": 0, \"width\": 1280, "
               "\"height\": 800, \"logicalDpi\": " +
                   dpi + ", \"logicalBaseDpi\": 96, \"dpr\": 1}]}");
    // Has to come before QApplication, which picks and loads its platform plugin while it is
    // constructed.
    qputenv("QT_QPA_PLATFORM", "offscreen:configfile=" + QFile::encodeName(config));
    QApplication app(argc, argv);
    DialogFitTest test;
    // Returns the number of failed tests, so the exit code is zero only when all have passed.
    return QTest::qExec(&test, argc, argv);
}

#include "dialog_fit_test.moc"
