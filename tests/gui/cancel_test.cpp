// Cancel while a conversion or an effect runs: Cancel, Escape and the close box stop the run
// between blocks, the dialog stays open saying so, no file is written or left behind and the
// current sound is as it was; the dialog can then run again.

#include <QAbstractButton>
#include <QTest>

#include "gui_support.h"
#include "pipeline/dialogs/convert_box.h"
#include "pipeline/dialogs/effect_boxes.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;
using namespace telvane::gui;

namespace {

enum class How { CancelButton, Escape, CloseBox };

struct CancelCase {
    const char* name;
    bool convert;
    Effect effect;
    How how;
};

void stopBy(ProcessBox& box, How how) {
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

}  // namespace

class CancelTest : public QObject {
    Q_OBJECT

  private slots:
    void initTestCase() { ui::installDialogCentring(*qApp); }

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
        answerSaveAs(home.file(QStringLiteral("out.vox")), &seen);
        bool asked = false;
        bool otherControlsOff = false;
        QObject::connect(box.get(), &ProcessBox::progressDrawn, box.get(), [&](int percent) {
            if (asked || percent == 0 || !box->running()) return;
            asked = true;
            otherControlsOff = !box->button(1)->isEnabled() && box->button(2)->isEnabled();
            stopBy(*box, c.how);
        });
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

  private:
    static constexpr CancelCase kCases[] = {
        {"convert by Escape", true, Effect::Center, How::Escape},
        {"convert by Cancel", true, Effect::Center, How::CancelButton},
        {"convert by the close box", true, Effect::Center, How::CloseBox},
        {"filter by Cancel", false, Effect::Filter, How::CancelButton},
        {"normalize by Escape", false, Effect::Normalize, How::Escape},
        {"leader/trailer by Cancel", false, Effect::LeaderTrailer, How::CancelButton},
    };
};

QTEST_MAIN(CancelTest)
#include "cancel_test.moc"
