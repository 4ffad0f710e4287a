// The sign-on picture under a real window manager (run under Xvfb with openbox, see
// CMakeLists.txt): after the main window has been shown, maximised and activated, the picture is
// still what the screen shows where it stands.

#include <QApplication>
#include <QScreen>
#include <QTest>

#include "gui_support.h"
#include "shell/app/main_window.h"
#include "shell/dialogs/picture_boxes.h"
#include "shell/dialogs/window_support.h"

using namespace telvane;

class SignonWmTest : public QObject {
    Q_OBJECT

  private slots:
    void signonStaysAboveTheMainWindow() {
        if (QGuiApplication::platformName() != QLatin1String("xcb"))
            QSKIP("needs an X display with a window manager");
        gui::Home home;
        ui::installDialogCentring(*qApp);
        MainWindow window(home.paths());
        window.start();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        SignonBox* signon = window.signon();
        QVERIFY(signon != nullptr);
        // Long enough for the window manager to map, maximise and focus the main window.
        QTest::qWait(1500);
        window.activateWindow();
        QTest::qWait(500);
        QVERIFY(window.signon() != nullptr);
        const QRect where = signon->frameGeometry();
        const QImage onScreen =
            window.screen()
                ->grabWindow(0, signon->x(), signon->y(), signon->width(), signon->height())
                .toImage()
                .convertToFormat(QImage::Format_RGB32);
        const QImage own = signon->grab().toImage().convertToFormat(QImage::Format_RGB32);
        QCOMPARE(onScreen.size(), own.size());
        int differ = 0;
        for (int y = 0; y < own.height(); y += 4)
            for (int x = 0; x < own.width(); x += 4)
                if (onScreen.pixel(x, y) != own.pixel(x, y)) ++differ;
        QVERIFY2(differ < (own.width() / 4) * (own.height() / 4) / 20,
                 qPrintable(QStringLiteral("%1 samples differ at %2,%3")
                                .arg(differ)
                                .arg(where.x())
                                .arg(where.y())));
    }
};

QTEST_MAIN(SignonWmTest)
#include "signon_wm_test.moc"
