// Every toolbar message: its effect, its result, and what it repaints.

#include <QtTest>
#include <cstring>
#include <memory>

#include "toolbar/shared_objects.h"
#include "toolbar/toolbar_window.h"
#include "toolbar_fixtures.h"

using namespace telvane::tb;
using namespace toolbar_test;

// Drives a toolbar through send() with window messages and checks the value returned, the button
// states afterwards and the repaints the window recorded. init() builds a fresh toolbar of 11
// buttons under a new Owner before each test function or data row and empties the repaint list, so
// counts start at zero; cleanup() destroys both. States are read back by messages as well, partly
// through stateAt() and allStates(), while repaints come from window(tb)->invalidations(). Some
// tests are table-driven with uint32_t message numbers in their columns, and so the type is
// registered with Qt's meta-type system here.
Q_DECLARE_METATYPE(uint32_t)

namespace {

constexpr const char* kStrip = ":/bitmaps/toolbar130.bmp";

// An unchecked cast: the widget has to be one that CreateToolbar() returned. Given a plain
// QWidget, the calls made through the result would be undefined behaviour.
ToolbarWindow* window(QWidget* tb) { return static_cast<ToolbarWindow*>(tb); }

// Reads by position, not by command id. The struct starts zeroed and a failed TBM_GETBUTTON leaves
// it as it was, so a position past the end reads as state 0, the same as a button with no bits
// set.
uint8_t stateAt(QWidget* tb, int pos) {
    TBBUTTON b{};
    send(tb, TBM_GETBUTTON, pos, reinterpret_cast<intptr_t>(&b));
    return b.fsState;
}

// A snapshot in position order, compared before and after a message that should change nothing. It
// covers the state bytes, not ids, images or styles.
std::vector<uint8_t> allStates(QWidget* tb) {
    std::vector<uint8_t> states;
    for (int i = 0; i < send(tb, TBM_BUTTONCOUNT); ++i) states.push_back(stateAt(tb, i));
    return states;
}

}  // namespace

class ToolbarMessagesTest : public QObject {
    Q_OBJECT

    std::unique_ptr<Owner> owner;
    // Owned by the owner as its Qt parent. It dangles once the owner is reset, until the next
    // init() assigns it again.
    QWidget* tb = nullptr;

  private slots:
    void init() {
        usePalette(kColoursA);
        owner = std::make_unique<Owner>();
        const auto table = programTable();
        tb = CreateToolbar(owner.get(), kProgramStyle, kToolbarId, 9, kStrip, 130, table.data(),
                           static_cast<int16_t>(table.size()));
        QVERIFY(tb != nullptr);
        // Creating the toolbar may already have recorded repaints. Without this, the tests that
        // expect exactly one entry, or none, would count those too.
        window(tb)->clearInvalidations();
    }
    void cleanup() {
        owner.reset();
        // QtTest runs cleanup() after a failed test as well, so a fault armed by failResource()
        // and not yet used up can't spill into the next test.
        clearResourceFaults();
    }

    void messageNumbers() {
        // The two arrays are matched by index and the loop runs to the length of this one, so both
        // need the same 19 entries in the same order. The numbers jump, for example from 0x405 to
        // 0x409, so a new message can't simply take the next value.
        const uint32_t numbers[] = {
            TBM_SETENABLED,       TBM_SETCHECKED,      TBM_SETPRESSED,    TBM_SETHIDDEN,
            TBM_SETINDETERMINATE, TBM_ISENABLED,       TBM_ISCHECKED,     TBM_ISPRESSED,
            TBM_ISHIDDEN,         TBM_ISINDETERMINATE, TBM_SETSTATE,      TBM_GETSTATE,
            TBM_ADDBITMAP,        TBM_ADDBUTTONS,      TBM_INSERTBUTTON,  TBM_DELETEBUTTON,
            TBM_GETBUTTON,        TBM_BUTTONCOUNT,     TBM_COMMANDTOINDEX};
        const uint32_t expected[] = {0x401, 0x402, 0x403, 0x404, 0x405, 0x409, 0x40A,
                                     0x40B, 0x40C, 0x40D, 0x411, 0x412, 0x413, 0x414,
                                     0x415, 0x416, 0x417, 0x418, 0x419};
        for (size_t i = 0; i < std::size(numbers); ++i) QCOMPARE(numbers[i], expected[i]);
        QCOMPARE(TBN_PRESS, uint16_t(0x0201));
        QCOMPARE(TBN_RELEASE, uint16_t(0x0203));
    }

    void setMessages_data() {
        QTest::addColumn<uint32_t>("msg");
        QTest::addColumn<int>("bit");
        QTest::newRow("SETENABLED") << TBM_SETENABLED << int(TBSTATE_ENABLED);
        QTest::newRow("SETCHECKED") << TBM_SETCHECKED << int(TBSTATE_CHECKED);
        QTest::newRow("SETPRESSED") << TBM_SETPRESSED << int(TBSTATE_PRESSED);
        QTest::newRow("SETHIDDEN") << TBM_SETHIDDEN << int(TBSTATE_HIDDEN);
        QTest::newRow("SETINDETERMINATE") << TBM_SETINDETERMINATE << int(TBSTATE_INDETERMINATE);
    }
    void setMessages() {
        QFETCH(uint32_t, msg);
        QFETCH(int, bit);
        auto* w = window(tb);
        // The hidden bit affects the layout of the whole row, so its change is expected to repaint
        // with erase. The other four bits repaint just the button's rectangle.
        const bool whole = bit == TBSTATE_HIDDEN;
        const uint8_t initial = stateAt(tb, 2);  // Playback, 40011
        // The starting state is 4, enabled alone, so "on" is true for SETENABLED and false for the
        // other four rows. The steps below use it to send first the value already there, then its
        // opposite.
        const bool on = initial & bit;

        // Setting what is already there: 1, nothing repainted.
        QCOMPARE(send(tb, msg, 40011, on ? 1 : 0), intptr_t(1));
        QVERIFY(w->invalidations().empty());

        // A change: 1, the bit follows, one repaint.
        QCOMPARE(send(tb, msg, 40011, on ? 0 : 1), intptr_t(1));
        QCOMPARE(bool(stateAt(tb, 2) & bit), !on);
        // The other bits must come through untouched: with SETCHECKED the state goes from 4 to 5,
        // and masking out bit 1 gives 4 on both sides.
        QCOMPARE(stateAt(tb, 2) & ~bit, initial & ~bit);
        QCOMPARE(w->invalidations().size(), size_t(1));
        QCOMPARE(w->invalidations()[0].erase, whole);
        // Open starts at x 8. Buttons are 24 wide but overlap by one pixel, so each takes 23, and
        // the 8-pixel separator takes 7 in the same way: 8 + 23 + 7 = 38 for Playback.
        if (!whole) QCOMPARE(w->invalidations()[0].rect, QRect(38, 1, 24, 22));
        w->clearInvalidations();

        // Only the low word of lParam counts.
        QCOMPARE(send(tb, msg, 40011, on ? 0x10001 : 0x10000), intptr_t(1));
        QCOMPARE(bool(stateAt(tb, 2) & bit), on);

        // An id no button has: 0, nothing changes.
        const auto before = allStates(tb);
        w->clearInvalidations();
        QCOMPARE(send(tb, msg, 1234, 1), intptr_t(0));
        QCOMPARE(send(tb, msg, 1234, 0), intptr_t(0));
        QVERIFY(allStates(tb) == before);
        QVERIFY(w->invalidations().empty());
    }

    void queryMessages_data() {
        QTest::addColumn<uint32_t>("msg");
        QTest::addColumn<int>("bit");
        QTest::newRow("ISENABLED") << TBM_ISENABLED << int(TBSTATE_ENABLED);
        QTest::newRow("ISCHECKED") << TBM_ISCHECKED << int(TBSTATE_CHECKED);
        QTest::newRow("ISPRESSED") << TBM_ISPRESSED << int(TBSTATE_PRESSED);
        QTest::newRow("ISHIDDEN") << TBM_ISHIDDEN << int(TBSTATE_HIDDEN);
        QTest::newRow("ISINDETERMINATE") << TBM_ISINDETERMINATE << int(TBSTATE_INDETERMINATE);
    }
    void queryMessages() {
        QFETCH(uint32_t, msg);
        QFETCH(int, bit);
        // 0x1F sets all five state bits at once. A query has to pick out its own and return the
        // bit itself rather than 1, so ISINDETERMINATE answers 0x10.
        QCOMPARE(send(tb, TBM_SETSTATE, 40010, 0x1F), intptr_t(1));
        QCOMPARE(send(tb, msg, 40010), intptr_t(bit));
        QCOMPARE(send(tb, TBM_SETSTATE, 40010, 0), intptr_t(1));
        QCOMPARE(send(tb, msg, 40010), intptr_t(0));
        // An unknown id gives -1, which is nonzero. A caller that tests the answer as a plain
        // truth value would take a missing button for one with the bit set.
        QCOMPARE(send(tb, msg, 1234), intptr_t(-1));
    }

    void wholeStates() {
        auto* w = window(tb);
        QCOMPARE(send(tb, TBM_GETSTATE, 40010), intptr_t(4));
        // The low byte of lParam is the new state.
        QCOMPARE(send(tb, TBM_SETSTATE, 40010, 0x1205), intptr_t(1));
        QCOMPARE(send(tb, TBM_GETSTATE, 40010), intptr_t(0x05));
        QCOMPARE(w->invalidations().size(), size_t(1));
        QVERIFY(!w->invalidations()[0].erase);
        QCOMPARE(w->invalidations()[0].rect, QRect(61, 1, 24, 22));
        w->clearInvalidations();
        QCOMPARE(send(tb, TBM_SETSTATE, 40010, 0x05), intptr_t(1));
        QVERIFY(w->invalidations().empty());
        // The hidden bit changing repaints everything.
        QCOMPARE(send(tb, TBM_SETSTATE, 40010, 0x0D), intptr_t(1));
        QCOMPARE(w->invalidations().size(), size_t(1));
        QVERIFY(w->invalidations()[0].erase);
        QCOMPARE(send(tb, TBM_SETSTATE, 1234, 4), intptr_t(0));
        QCOMPARE(send(tb, TBM_GETSTATE, 1234), intptr_t(-1));
        // Addressed by id: 40033 is the first separator, not Help.
        QCOMPARE(send(tb, TBM_SETSTATE, 40033, 0), intptr_t(1));
        QCOMPARE(stateAt(tb, 1), uint8_t(0));
        QCOMPARE(stateAt(tb, 10), uint8_t(4));
    }

    void checkingAGroupMember() {
        // State 5 is checked and enabled, 4 enabled alone; style 6 is the check and group bits
        // together. Button 1 starts as the checked member.
        const TBBUTTON group[] = {{0, 1, 5, 6}, {1, 2, 4, 6}, {2, 3, 4, 6}};
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 3, reinterpret_cast<intptr_t>(group)), intptr_t(1));
        auto* w = window(tb);
        w->clearInvalidations();
        QCOMPARE(send(tb, TBM_SETCHECKED, 3, 1), intptr_t(1));
        QCOMPARE(send(tb, TBM_ISCHECKED, 3), intptr_t(1));
        QCOMPARE(send(tb, TBM_ISCHECKED, 1), intptr_t(0));
        // One repaint for button 3, which became checked, and one for button 1, which lost its
        // check. Button 2 was unchecked already and adds none.
        QCOMPARE(w->invalidations().size(), size_t(2));
        // Unchecking leaves the others alone.
        QCOMPARE(send(tb, TBM_SETCHECKED, 3, 0), intptr_t(1));
        QCOMPARE(send(tb, TBM_ISCHECKED, 1), intptr_t(0));
        QCOMPARE(send(tb, TBM_ISCHECKED, 2), intptr_t(0));
        // A whole state byte is taken as it is.
        QCOMPARE(send(tb, TBM_SETSTATE, 1, 5), intptr_t(1));
        QCOMPARE(send(tb, TBM_SETSTATE, 2, 5), intptr_t(1));
        QCOMPARE(send(tb, TBM_ISCHECKED, 1), intptr_t(1));
        QCOMPARE(send(tb, TBM_ISCHECKED, 2), intptr_t(1));
    }

    void addingBitmaps() {
        const TBBMINFO same = {9, kStrip, 130, nullptr};
        const TBBMINFO other = {0, "/elsewhere/strip.bmp", 131, nullptr};
        // The answer is the index of the strip's first image, so a strip already held gives 0
        // again and is not added twice. The number of images comes from wParam, not from the
        // struct's first member: 12 raises the stored count from 9 to 12 although that member
        // still says 9.
        QCOMPARE(send(tb, TBM_ADDBITMAP, 9, reinterpret_cast<intptr_t>(&same)), intptr_t(0));
        QCOMPARE(send(tb, TBM_ADDBITMAP, 12, reinterpret_cast<intptr_t>(&same)), intptr_t(0));
        QCOMPARE(window(tb)->header().bitmaps[0].nButtons, int16_t(12));
        // The new strip starts where the first one ends, at 12. Had the first strip not grown
        // before this, the answer would be 9.
        QCOMPARE(send(tb, TBM_ADDBITMAP, 4, reinterpret_cast<intptr_t>(&other)), intptr_t(12));
        QCOMPARE(send(tb, TBM_ADDBITMAP, 4, 0), intptr_t(-1));
        QCOMPARE(send(tb, TBM_ADDBITMAP, uintptr_t(-1), reinterpret_cast<intptr_t>(&other)),
                 intptr_t(-1));
        // The failed call must leave the list at two strips. The same call then succeeds with no
        // clearResourceFaults() between, so the fault is used up by one failure, and the answer 12
        // + 4 = 16 shows that the failure left no gap in the numbering.
        failResource(Resource::Strips);
        const TBBMINFO third = {0, "/third.bmp", 1, nullptr};
        QCOMPARE(send(tb, TBM_ADDBITMAP, 1, reinterpret_cast<intptr_t>(&third)), intptr_t(-1));
        QCOMPARE(window(tb)->header().nBitmaps(), int16_t(2));
        QCOMPARE(send(tb, TBM_ADDBITMAP, 1, reinterpret_cast<intptr_t>(&third)), intptr_t(16));
    }

    void addingInsertingAndDeletingButtons() {
        auto* w = window(tb);
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(11));
        const TBBUTTON two[] = {{7, 100, 4, 0}, {0, 101, 4, TBSTYLE_SEP}};
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 2, reinterpret_cast<intptr_t>(two)), intptr_t(1));
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(13));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 100), intptr_t(11));
        // Both buttons arrive in one message and cause a single repaint, with erase, rather than
        // one for each button.
        QCOMPARE(w->invalidations().size(), size_t(1));
        QVERIFY(w->invalidations()[0].erase);
        w->clearInvalidations();

        // A separator added with no width is 8 pixels wide.
        TBBUTTON got{};
        QCOMPARE(send(tb, TBM_GETBUTTON, 12, reinterpret_cast<intptr_t>(&got)), intptr_t(1));
        // For a separator, iBitmap holds a width and not an image index, so the 0 passed in comes
        // back as 8.
        QCOMPARE(got.iBitmap, int16_t(8));
        QCOMPARE(got.idCommand, int16_t(101));

        const TBBUTTON first = {8, 200, 4, 0};
        QCOMPARE(send(tb, TBM_INSERTBUTTON, 0, reinterpret_cast<intptr_t>(&first)), intptr_t(1));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 200), intptr_t(0));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 40005), intptr_t(1));
        QVERIFY(w->invalidations().back().erase);
        const TBBUTTON last = {8, 201, 4, 0};
        // 0xFFFF lies far past the end and appends. There are 14 buttons by now, so the new one
        // lands at position 14 and the count becomes 15.
        QCOMPARE(send(tb, TBM_INSERTBUTTON, 0xFFFF, reinterpret_cast<intptr_t>(&last)),
                 intptr_t(1));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 201), intptr_t(14));
        QCOMPARE(send(tb, TBM_INSERTBUTTON, 3, 0), intptr_t(0));

        w->clearInvalidations();
        QCOMPARE(send(tb, TBM_DELETEBUTTON, 0), intptr_t(1));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 200), intptr_t(-1));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 40005), intptr_t(0));
        QVERIFY(w->invalidations().back().erase);
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(14));
        w->clearInvalidations();
        // After the deletion 14 buttons remain, at positions 0 to 13, so 14 is the first position
        // refused. Unlike INSERTBUTTON, which appends for 0xFFFF, DELETEBUTTON doesn't adjust a
        // position that is out of range, and a refusal repaints nothing.
        QCOMPARE(send(tb, TBM_DELETEBUTTON, 14), intptr_t(0));
        QCOMPARE(send(tb, TBM_DELETEBUTTON, uintptr_t(-1)), intptr_t(0));
        QVERIFY(w->invalidations().empty());
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(14));

        // GETBUTTON copies the six bytes, and only for a position there is.
        TBBUTTON b;
        // A fill pattern that none of the expected fields contains. It shows that the good call
        // wrote each field and, further down, that the failed call wrote nothing.
        std::memset(&b, 0x5A, sizeof b);
        QCOMPARE(send(tb, TBM_GETBUTTON, 2, reinterpret_cast<intptr_t>(&b)), intptr_t(1));
        QCOMPARE(b.iBitmap, int16_t(1));
        // 40011 is above the int16_t limit of 32767. Held in 16 signed bits it becomes 40011 -
        // 65536 = -25525, so the expected id goes through cmd() instead of being compared as a
        // plain 40011.
        QCOMPARE(b.idCommand, cmd(40011));
        QCOMPARE(b.fsState, uint8_t(4));
        QCOMPARE(b.fsStyle, uint8_t(0));
        std::memset(&b, 0x5A, sizeof b);
        QCOMPARE(send(tb, TBM_GETBUTTON, 14, reinterpret_cast<intptr_t>(&b)), intptr_t(0));
        QCOMPARE(b.fsState, uint8_t(0x5A));
        QCOMPARE(send(tb, TBM_GETBUTTON, 0, 0), intptr_t(0));

        // Two buttons carry 40033, the separator at position 1 and Help further along. The lookup
        // stops at the first match.
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 40033), intptr_t(1));
        QCOMPARE(send(tb, TBM_COMMANDTOINDEX, 1234), intptr_t(-1));
    }

    void buttonsThatCannotBeHeld() {
        const TBBUTTON one = {1, 300, 4, 0};
        failResource(Resource::Buttons);
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 1, reinterpret_cast<intptr_t>(&one)), intptr_t(0));
        // Armed again because the failed ADDBUTTONS above has used up the first fault.
        failResource(Resource::Buttons);
        QCOMPARE(send(tb, TBM_INSERTBUTTON, 0, reinterpret_cast<intptr_t>(&one)), intptr_t(0));
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 1, 0), intptr_t(0));
        // 40000 is more than an int16_t count can hold. The array has a single element, so the
        // refusal has to come before the buttons are read, or the toolbar would run past its end.
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 40000, reinterpret_cast<intptr_t>(&one)), intptr_t(0));
        QCOMPARE(send(tb, TBM_BUTTONCOUNT), intptr_t(11));
        // With a count of 0 there is nothing to read, so a null pointer is accepted and the call
        // succeeds.
        QCOMPARE(send(tb, TBM_ADDBUTTONS, 0, 0), intptr_t(1));
    }

    void messagesPassedToTheOwner_data() {
        QTest::addColumn<uint32_t>("msg");
        QTest::newRow("WM_COMMAND") << WM_COMMAND;
        QTest::newRow("WM_DRAWITEM") << WM_DRAWITEM;
        QTest::newRow("WM_MEASUREITEM") << WM_MEASUREITEM;
        QTest::newRow("WM_VKEYTOITEM") << WM_VKEYTOITEM;
        QTest::newRow("WM_CHARTOITEM") << WM_CHARTOITEM;
    }
    void messagesPassedToTheOwner() {
        QFETCH(uint32_t, msg);
        int answer = 0;
        // The handler runs inside send(), so "answer" is already set when the call returns. The 0
        // that send() gives back is the toolbar's own result and doesn't depend on what the owner
        // did.
        owner->onEvent = [&](const ToolbarCommandEvent&) { answer = 77; };
        QCOMPARE(send(tb, msg, 0x1234, 0x56789A), intptr_t(0));
        QCOMPARE(answer, 77);
        QCOMPARE(owner->told.size(), size_t(1));
        QCOMPARE(owner->told[0].message, msg);
        QCOMPARE(owner->told[0].wParam, uintptr_t(0x1234));
        QCOMPARE(owner->told[0].lParam, intptr_t(0x56789A));
        QCOMPARE(owner->told[0].controlId, kToolbarId);
    }

    void otherMessagesDoNothing() {
        const auto before = allStates(tb);
        // The point lies on Open, where a press would have told the owner. The double-click
        // message is not taken as one.
        QCOMPARE(send(tb, WM_LBUTTONDBLCLK, 0, lparamXY(19, 12)), intptr_t(0));
        // 0x0406 falls in the gap between SETINDETERMINATE at 0x405 and ISENABLED at 0x409. The
        // arguments would suit a setter, yet no state may change.
        QCOMPARE(send(tb, 0x0406, 40005, 1), intptr_t(0));
        QCOMPARE(send(tb, 0x7FFF, 0, 0), intptr_t(0));
        QVERIFY(owner->told.empty());
        QVERIFY(allStates(tb) == before);
    }

    void onlyToolbarsTakeMessages() {
        QWidget plain;
        // 0 is also what an empty toolbar would answer, so a caller can't tell from the count that
        // it has the wrong widget.
        QCOMPARE(send(&plain, TBM_BUTTONCOUNT), intptr_t(0));
        QCOMPARE(send(nullptr, TBM_BUTTONCOUNT), intptr_t(0));
    }

    void sizeAndPlace() {
        // The window is 2 pixels wider than its parent and the client area starts at (1, 1): 302
        // less a one-pixel border on both sides leaves 300, and 27 leaves 25.
        QCOMPARE(tb->geometry(), QRect(0, 0, 302, 27));
        QCOMPARE(window(tb)->clientRect(), QRect(1, 1, 300, 25));
        QCOMPARE(tb->property("ctlId").toInt(), 400);
        QCOMPARE(tb->parentWidget(), owner.get());
        QVERIFY(tb->isVisibleTo(owner.get()));
        // The toolbar does not follow the parent...
        owner->resize(500, 200);
        QCOMPARE(tb->width(), 302);
        // ...but takes the parent's width whenever its own size changes.
        owner->show();
        tb->resize(40, 40);
        QCOMPARE(tb->geometry(), QRect(0, 0, 502, 27));
        owner->resize(200, 200);
        QCOMPARE(send(tb, WM_SIZE), intptr_t(0));
        QCOMPARE(tb->geometry(), QRect(0, 0, 202, 27));
    }

    void withoutBorderOrVisibility() {
        Owner other;
        const auto table = programTable();
        // Style 0 has neither the border nor the visible bit. A child that is explicitly hidden
        // stays hidden when its parent is shown, which the two visibility checks confirm.
        QWidget* plain = CreateToolbar(&other, 0, 7, 9, kStrip, 130, table.data(), 11);
        QVERIFY(plain != nullptr);
        QVERIFY(!plain->isVisibleTo(&other));
        other.show();
        QVERIFY(!plain->isVisible());
        QCOMPARE(window(plain)->clientRect(), QRect(0, 0, 302, 27));
        // The missing border is made up for: 2 here, against 1 plus the one-pixel border in the
        // other toolbar, puts the buttons at the same height within the window.
        QCOMPARE(window(plain)->buttonTop(), 2);
        QCOMPARE(window(tb)->buttonTop(), 1);
    }
};

// Supplies main(), so this test builds as its own program. The class is declared in a .cpp file,
// hence the .moc include that follows.
QTEST_MAIN(ToolbarMessagesTest)
#include "toolbar_messages_test.moc"
