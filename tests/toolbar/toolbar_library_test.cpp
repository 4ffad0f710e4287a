// libtelvanetb as the program uses it: only the interface header, linked against the .so.

#include <QPixmap>
#include <QtTest>
#include <vector>

#include "toolbar/toolbar.h"

namespace {

// Command ids above 32767 wrap to a negative int16_t with the same 16 bits: 40005 is stored as
// -25531.
int16_t cmd(int id) { return static_cast<int16_t>(static_cast<uint16_t>(id)); }

// Files each toolbar event by its notify code, 0 as a command and others as notifications.
// Everything else goes on to QWidget.
class Owner : public QWidget {
  public:
    std::vector<int> commands;
    std::vector<int> notifications;

  protected:
    bool event(QEvent* e) override {
        if (e->type() != ToolbarCommandEvent::eventType()) return QWidget::event(e);
        const auto& c = static_cast<const ToolbarCommandEvent&>(*e);
        (c.notifyCode() == 0 ? commands : notifications).push_back(c.id());
        return true;
    }
};

}  // namespace

class ToolbarLibraryTest : public QObject {
    Q_OBJECT

  private slots:
    void theMainWindowsToolbar() {
        const TBBUTTON table[] = {
            {0, cmd(40005), 4, 0}, {7, cmd(40033), 4, 1}, {1, cmd(40011), 4, 0},
            {2, cmd(40010), 4, 0}, {7, cmd(40033), 4, 1}, {3, cmd(40014), 4, 0},
            {7, cmd(40033), 4, 1}, {4, cmd(40012), 4, 0}, {5, cmd(40016), 4, 0},
            {7, cmd(40033), 4, 1}, {6, cmd(40033), 4, 0},
        };
        Owner owner;
        owner.resize(480, 260);
        QWidget* tb = CreateToolbar(&owner, WS_VISIBLE | WS_BORDER, 400, 9,
                                    ":/bitmaps/toolbar130.bmp", 130, table, 11);
        QVERIFY(tb != nullptr);
        // The bordered toolbar is two pixels wider than its 480-pixel owner.
        QCOMPARE(tb->geometry(), QRect(0, 0, 482, 27));
        // The window procedure is the library's export; sending a message calls it.
        QCOMPARE(ToolbarWndProc(tb, TBM_BUTTONCOUNT, 0, 0), intptr_t(11));
        // Positions count separators too, so 40016 sits at 8.
        QCOMPARE(ToolbarWndProc(tb, TBM_COMMANDTOINDEX, 40016, 0), intptr_t(8));
        QCOMPARE(ToolbarWndProc(tb, TBM_SETENABLED, 40016, 0), intptr_t(1));
        QCOMPARE(ToolbarSendMessage(tb, TBM_ISENABLED, 40016, 0), intptr_t(0));
        QCOMPARE(ToolbarSendMessage(tb, TBM_SETENABLED, 40016, 1), intptr_t(1));
        QCOMPARE(ToolbarWndProc(tb, TBM_ISENABLED, 40016, 0), intptr_t(TBSTATE_ENABLED));
        // A widget that is no toolbar answers 0.
        QCOMPARE(ToolbarWndProc(&owner, TBM_BUTTONCOUNT, 0, 0), intptr_t(0));

        // The Open glyph's yellow, where a raised glyph sits.
        const QImage img = tb->grab().toImage();
        // Across: 1 for the border, 8 to the first button, 3 to the glyph, then glyph column 5.
        // Down: border 1, button top 1, inset 3, glyph row 6.
        QCOMPARE(img.pixel(1 + 8 + 3 + 5, 1 + 1 + 3 + 6), qRgb(255, 255, 0));

        // Help, the last button, at client x = 174.
        QTest::mouseClick(tb, Qt::LeftButton, {}, QPoint(1 + 180, 1 + 10));
        // The id comes back as 40033, not as the negative number held in the table.
        QVERIFY(owner.commands == std::vector<int>{40033});
        // Notifications carry the toolbar's control id, 400, where a command carries the button's;
        // one click brings two.
        QVERIFY(owner.notifications == (std::vector<int>{400, 400}));
        QCOMPARE(WEP(0), 1);
    }

    void noToolbarWithoutAParent() {
        const TBBUTTON one = {0, 1, 4, 0};
        // The remaining arguments describe a usable one-button toolbar, so the null parent alone
        // has to cause the refusal.
        QVERIFY(CreateToolbar(nullptr, WS_VISIBLE, 1, 9, ":/bitmaps/toolbar130.bmp", 130, &one,
                              1) == nullptr);
    }
};

QTEST_MAIN(ToolbarLibraryTest)
#include "toolbar_library_test.moc"
