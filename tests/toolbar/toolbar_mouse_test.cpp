// Clicks as the user makes them, and what the owner is told, in order.

#include <QtTest>
#include <memory>

#include "toolbar/toolbar_window.h"
#include "toolbar_fixtures.h"

using namespace telvane::tb;
using namespace toolbar_test;

namespace {

// Plays mouse input into a toolbar and compares the messages its owner receives, with their order,
// against an expected list. Input arrives as Qt events through press(), moveTo() and release(), as
// raw mouse messages through send(), or through the native window for double clicks. The owner
// records what it is told, and EXPECT_TOLD checks that record, while pressedBit(), checkedBit()
// and px() look at the button's state and its pixels between the steps. The last tests let the
// owner change or destroy the toolbar from inside a notification, while the click is still being
// handled.
constexpr const char* kStrip = ":/bitmaps/toolbar130.bmp";

// Client points of the program's buttons (a bordered toolbar: rows 1 to 22).
const QPoint kOpen(19, 12);
// Buttons take 23 columns and the separator between these two takes 7, so Open covers x 8 to 30,
// the separator 31 to 37 and Playback 38 to 60.
const QPoint kPlayback(49, 12);
const QPoint kSeparator(35, 12);

// One expected WM_COMMAND. A press or release carries the toolbar's id, a TBN_ code and the
// button, as in {400, TBN_PRESS, 40005}; the command itself carries the button's id twice with
// code 0 between, as in {40005, 0, 40005}.
struct Expect {
    int id;
    int notifyCode;
    int buttonId;
};

// Codes print in decimal, so a full click on Open reads "400/513/40005 400/515/40005
// 40005/0/40005". The message number and control id are left out: if one of those is what differs,
// the printed list looks correct.
QString describe(const std::vector<Told>& told) {
    QStringList parts;
    for (const Told& t : told)
        parts << QString("%1/%2/%3").arg(t.id).arg(t.notifyCode).arg(t.buttonId);
    return parts.join(' ');
}

void moveTo(QWidget* tb, QPoint client) {
    // A move with the left button held, as the window system delivers it during a drag.
    const QPointF local = at(client.x(), client.y());
    // A move has no button that caused it, hence NoButton, while LeftButton says which one is
    // being held. sendEvent() delivers before it returns, so the pressed bit can be checked
    // straight after.
    QMouseEvent move(QEvent::MouseMove, local, tb->mapToGlobal(local), Qt::NoButton, Qt::LeftButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(tb, &move);
}

void press(QWidget* tb, QPoint client) {
    QTest::mousePress(tb, Qt::LeftButton, {}, at(client.x(), client.y()));
}
void release(QWidget* tb, QPoint client) {
    QTest::mouseRelease(tb, Qt::LeftButton, {}, at(client.x(), client.y()));
}
void click(QWidget* tb, QPoint client) {
    press(tb, client);
    release(tb, client);
}

}  // namespace

// A macro rather than a function because QVERIFY2 returns from the function it stands in, which
// has to be the test itself. It is variadic because the commas inside the braces would otherwise
// split the list into separate arguments. Sizes are compared first and the loop stops when "same"
// is false, so a short record is never read past its end.
#define EXPECT_TOLD(owner, ...)                                                           \
    do {                                                                                  \
        const std::vector<Expect> want = {__VA_ARGS__};                                   \
        const auto& got = (owner).told;                                                   \
        bool same = got.size() == want.size();                                            \
        for (size_t i = 0; same && i < want.size(); ++i) {                                \
            same = got[i].message == WM_COMMAND && got[i].id == want[i].id &&             \
                   got[i].notifyCode == want[i].notifyCode &&                             \
                   got[i].buttonId == want[i].buttonId && got[i].controlId == kToolbarId; \
        }                                                                                 \
        QVERIFY2(same, qPrintable(describe(got)));                                        \
    } while (0)

class ToolbarMouseTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Owner> owner;
    QWidget* tb = nullptr;

    // The toolbar becomes a child of the current owner. A test that wants other buttons replaces
    // the owner first, which destroys the old toolbar, and must assign tb straight afterwards.
    QWidget* makeToolbar(const std::vector<TBBUTTON>& buttons) {
        return CreateToolbar(owner.get(), kProgramStyle, kToolbarId, 9, kStrip, 130, buttons.data(),
                             static_cast<int16_t>(buttons.size()));
    }
    // The query answers -1 for an id that no button has, and that counts as true here. Use it for
    // buttons known to exist; after a deletion, compare the raw answer instead.
    bool pressedBit(int id) { return send(tb, TBM_ISPRESSED, id) != 0; }
    bool checkedBit(int id) { return send(tb, TBM_ISCHECKED, id) != 0; }

  private slots:
    void init() {
        usePalette(kColoursA);
        owner = std::make_unique<Owner>();
        tb = makeToolbar(programTable());
        QVERIFY(tb);
    }
    void cleanup() { owner.reset(); }

    void aClickSendsPressReleaseAndTheCommand() {
        press(tb, kOpen);
        QVERIFY(pressedBit(40005));
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40005});
        QCOMPARE(owner->told[0].wParam, uintptr_t(400));
        // The button is in the low word and the code in the high word: 40005 is 0x9C45, so lParam
        // is 0x02019C45. The command sent on release uses wParam for the button and leaves lParam
        // 0.
        QCOMPARE(owner->told[0].lParam, intptr_t(40005 | (0x0201 << 16)));
        release(tb, kOpen);
        QVERIFY(!pressedBit(40005));
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40005}, {400, TBN_RELEASE, 40005}, {40005, 0, 40005});
        QCOMPARE(owner->told[1].lParam, intptr_t(40005 | (0x0203 << 16)));
        QCOMPARE(owner->told[2].wParam, uintptr_t(40005));
        QCOMPARE(owner->told[2].lParam, intptr_t(0));
    }

    void everyButtonOfTheProgramSendsItsCommand() {
        // Left edges of the seven real buttons. Neighbours are 23 apart, as 38 and 61, and 30
        // apart where a separator's 7 come between, as 8 and 38.
        const int xs[] = {8, 38, 61, 91, 121, 144, 174};
        const int ids[] = {40005, 40011, 40010, 40014, 40012, 40016, 40033};
        for (int i = 0; i < 7; ++i) {
            click(tb, QPoint(xs[i], 1));
            // The first click hits the top left corner and this one the bottom right, the last
            // column and row that still count. Each id is therefore expected twice in a row.
            click(tb, QPoint(xs[i] + 22, 22));
        }
        std::vector<int> want;
        for (int id : ids) want.insert(want.end(), {id, id});
        QVERIFY(owner->commands() == want);
    }

    void clicksBesideTheButtonsDoNothing() {
        // Just outside the edges: column 7 and row 0 lie before Open, row 23 is below the buttons,
        // and 197 is one past Help, which covers 174 to 196. Help is drawn 24 wide, but its last
        // column doesn't take clicks.
        for (QPoint p : {kSeparator, QPoint(7, 12), QPoint(19, 0), QPoint(19, 23), QPoint(197, 12),
                         QPoint(290, 12)}) {
            click(tb, p);
        }
        QVERIFY(owner->told.empty());
    }

    void releasedOffTheButton() {
        // Straight to another button: press and release told, no command, raised.
        press(tb, kOpen);
        // No move event comes between, so the release has to test its own position instead of
        // relying on an earlier drag to have raised the button.
        release(tb, kPlayback);
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40005}, {400, TBN_RELEASE, 40005});
        QVERIFY(!pressedBit(40005));
        QVERIFY(!pressedBit(40011));
        owner->told.clear();
        // Dragged away first, released outside the toolbar.
        press(tb, kOpen);
        // y 60 is below the toolbar, which is 27 high. The move has already raised the button, yet
        // the release must still be told, so that press and release stay paired.
        moveTo(tb, QPoint(19, 60));
        release(tb, QPoint(19, 60));
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40005}, {400, TBN_RELEASE, 40005});
        QVERIFY(!pressedBit(40005));
    }

    void draggingOffAndBackOn() {
        press(tb, kOpen);
        QVERIFY(pressedBit(40005));
        moveTo(tb, kSeparator);
        QVERIFY(!pressedBit(40005));
        // Open's corner is at client (8, 1), so (9, 2) is one pixel inside it, on the bevel: light
        // when raised, dark when pressed.
        QCOMPARE(px(tb, 9, 2), kColoursA.hilight);  // drawn raised
        moveTo(tb, kPlayback);
        QVERIFY(!pressedBit(40005));
        // The drag belongs to the button that was pressed first. Passing over Playback doesn't
        // press it, and coming back to Open presses Open again.
        QVERIFY(!pressedBit(40011));
        moveTo(tb, kOpen);
        QVERIFY(pressedBit(40005));
        QCOMPARE(px(tb, 9, 2), kColoursA.shadow);  // drawn pressed
        release(tb, kOpen);
        QVERIFY(owner->commands() == std::vector<int>{40005});
    }

    void disabledButtonsNotifyButNeverCommand() {
        QCOMPARE(send(tb, TBM_SETENABLED, 40011, 0), intptr_t(1));
        press(tb, kPlayback);
        QVERIFY(!pressedBit(40011));
        QCOMPARE(px(tb, 39, 2), kColoursA.hilight);  // not drawn pressed
        // Leaving and coming back is what presses an enabled button again. A disabled one must
        // stay raised here too.
        moveTo(tb, kOpen);
        moveTo(tb, kPlayback);
        QVERIFY(!pressedBit(40011));
        release(tb, kPlayback);
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40011}, {400, TBN_RELEASE, 40011});
    }

    void checkButtonsToggle() {
        owner = std::make_unique<Owner>();
        tb = makeToolbar({{0, 1, TBSTATE_ENABLED, TBSTYLE_CHECK}});
        const QPoint p(19, 12);
        click(tb, p);
        QVERIFY(checkedBit(1));
        click(tb, p);
        QVERIFY(!checkedBit(1));
        // A command is sent for both clicks, for unchecking as well as for checking. The owner has
        // to query the state to learn which it was.
        QVERIFY(owner->commands() == (std::vector<int>{1, 1}));
        // A drag off leaves the check as it was.
        press(tb, p);
        moveTo(tb, QPoint(19, 50));
        release(tb, QPoint(19, 50));
        QVERIFY(!checkedBit(1));
        QCOMPARE(owner->commands().size(), size_t(2));
    }

    void groupsOfCheckButtons() {
        owner = std::make_unique<Owner>();
        const uint8_t style = TBSTYLE_CHECK | TBSTYLE_GROUP;
        tb = makeToolbar({{0, 1, TBSTATE_ENABLED, style},
                          {1, 2, TBSTATE_ENABLED, style},
                          {2, 3, TBSTATE_ENABLED, style}});
        // Without separators the buttons start at 8, 31 and 54, so adding 23 to x reaches the same
        // spot on the next one.
        const QPoint first(19, 12), second(42, 12), third(65, 12);
        click(tb, first);
        QVERIFY(checkedBit(1));
        click(tb, second);
        QVERIFY(checkedBit(2));
        QVERIFY(!checkedBit(1));
        QVERIFY(!checkedBit(3));
        // The checked member: press and release told, no command, still checked and raised.
        owner->told.clear();
        click(tb, second);
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 2}, {400, TBN_RELEASE, 2});
        QVERIFY(checkedBit(2));
        QVERIFY(!pressedBit(2));
        click(tb, third);
        QVERIFY(checkedBit(3));
        QVERIFY(!checkedBit(2));
        QVERIFY(owner->commands() == std::vector<int>{3});
    }

    void otherMouseButtonsDoNothing() {
        QTest::mouseClick(tb, Qt::RightButton, {}, at(kOpen.x(), kOpen.y()));
        QTest::mouseClick(tb, Qt::MiddleButton, {}, at(kOpen.x(), kOpen.y()));
        QVERIFY(owner->told.empty());
    }

    void theSecondPressOfADoubleClickIsNoPress() {
        // Through the window, as the window system delivers it: press, release, a
        // double-click event, release. Only the first click counts.
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        QTest::mouseDClick(owner->windowHandle(), Qt::LeftButton, {},
                           tb->mapTo(owner.get(), at(kOpen.x(), kOpen.y())));
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40005}, {400, TBN_RELEASE, 40005}, {40005, 0, 40005});
        QVERIFY(!pressedBit(40005));
        // A check button toggles once.
        owner = std::make_unique<Owner>();
        tb = makeToolbar({{0, 1, TBSTATE_ENABLED, TBSTYLE_CHECK}});
        owner->show();
        QVERIFY(QTest::qWaitForWindowExposed(owner.get()));
        QTest::mouseDClick(owner->windowHandle(), Qt::LeftButton, {},
                           tb->mapTo(owner.get(), at(19, 12)));
        // Had the second press counted, the button would have toggled back to unchecked and a
        // second command would follow.
        QVERIFY(checkedBit(1));
        QVERIFY(owner->commands() == std::vector<int>{1});
    }

    void mouseMessages() {
        QCOMPARE(send(tb, WM_LBUTTONDOWN, 0, lparamXY(kPlayback.x(), kPlayback.y())), intptr_t(0));
        QVERIFY(pressedBit(40011));
        // y 5 lies within the button rows, so it is x that takes the pointer off the button.
        send(tb, WM_MOUSEMOVE, 0, lparamXY(-20, 5));
        QVERIFY(!pressedBit(40011));
        send(tb, WM_MOUSEMOVE, 0, lparamXY(kPlayback.x(), kPlayback.y()));
        QVERIFY(pressedBit(40011));
        send(tb, WM_LBUTTONUP, 0, lparamXY(kPlayback.x(), kPlayback.y()));
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40011}, {400, TBN_RELEASE, 40011}, {40011, 0, 40011});
        // An up without a down says nothing.
        send(tb, WM_LBUTTONUP, 0, lparamXY(kPlayback.x(), kPlayback.y()));
        QCOMPARE(owner->told.size(), size_t(3));
    }

    void aSecondPressElsewhereRaisesTheFirst() {
        send(tb, WM_LBUTTONDOWN, 0, lparamXY(kOpen.x(), kOpen.y()));
        // A second down with no up between. The press moves to Playback and Open is raised without
        // sending its command.
        send(tb, WM_LBUTTONDOWN, 0, lparamXY(kPlayback.x(), kPlayback.y()));
        QVERIFY(!pressedBit(40005));
        QVERIFY(pressedBit(40011));
        send(tb, WM_LBUTTONUP, 0, lparamXY(kPlayback.x(), kPlayback.y()));
        QVERIFY(owner->commands() == std::vector<int>{40011});
    }

    void theOwnerRemovesTheButtonWhilePressed() {
        owner->onEvent = [&](const ToolbarCommandEvent& e) {
            // Runs inside press(), before the toolbar has finished with the event. The test on the
            // code keeps the release notification from deleting another button.
            if (e.notifyCode() == TBN_PRESS) send(tb, TBM_DELETEBUTTON, 0);
        };
        press(tb, kOpen);
        // With Open gone, the separator covers 8 to 14 and Playback 15 to 37, so the same point, x
        // 19, is now on Playback. Releasing there must neither press Playback nor send its
        // command.
        release(tb, kOpen);
        // The release is still told, with the id of the press; nothing else happens.
        EXPECT_TOLD(*owner, {400, TBN_PRESS, 40005}, {400, TBN_RELEASE, 40005});
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(10));
        QCOMPARE(send(tb, TBM_ISPRESSED, 40011), intptr_t(0));
    }

    void theOwnerInsertsAButtonWhilePressed() {
        owner->onEvent = [&](const ToolbarCommandEvent& e) {
            // Without this return the release and the command would each insert another button.
            if (e.notifyCode() != TBN_PRESS) return;
            const TBBUTTON b = {5, 77, TBSTATE_ENABLED, 0};
            send(tb, TBM_INSERTBUTTON, 0, reinterpret_cast<intptr_t>(&b));
        };
        press(tb, kOpen);
        // Open moved one place right; released where it now is, its click completes.
        release(tb, QPoint(kOpen.x() + 23, kOpen.y()));
        QVERIFY(owner->commands() == std::vector<int>{40005});
        QCOMPARE(send(tb, TBM_ISPRESSED, 40005), intptr_t(0));
        QCOMPARE(send(tb, TBM_ISPRESSED, 77), intptr_t(0));
    }

    void theOwnerDestroysTheToolbarOnItsCommand() {
        // Becomes null when the toolbar is destroyed, whereas tb keeps its old address and must
        // not be used after the click.
        QPointer<QWidget> guard(tb);
        owner->onEvent = [&](const ToolbarCommandEvent& e) {
            // Deletes the toolbar while its own mouse handling is still on the call stack. After
            // telling the owner, the toolbar may not touch its members without first making sure
            // it still exists.
            if (e.notifyCode() == 0) delete guard.data();
        };
        click(tb, kOpen);
        QVERIFY(guard.isNull());
        QVERIFY(owner->commands() == std::vector<int>{40005});
    }

    void theOwnerDestroysTheToolbarOnTheRelease() {
        QPointer<QWidget> guard(tb);
        owner->onEvent = [&](const ToolbarCommandEvent& e) {
            // One step earlier than in the test above: the command would normally follow the
            // release, and with the toolbar gone it must not be sent.
            if (e.notifyCode() == TBN_RELEASE) delete guard.data();
        };
        click(tb, kOpen);
        QVERIFY(guard.isNull());
        QVERIFY(owner->commands().empty());
    }

  private:
    // Takes client coordinates and adds 1 for the border, so it fits bordered toolbars like those
    // made here. Each call grabs the toolbar afresh and so shows its present state.
    static QRgb px(QWidget* tb, int cx, int cy) { return grabToolbar(tb).pixel(cx + 1, cy + 1); }
};

QTEST_MAIN(ToolbarMouseTest)
#include "toolbar_mouse_test.moc"
