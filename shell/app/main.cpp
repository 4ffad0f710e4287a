// telvane: the desktop program. It takes no arguments; a second start only brings the running
// copy to the front.

#include <malloc.h>

#include <QApplication>
#include <QFile>

#include "devices/dialogs/wave_devices_box.h"
#include "shell/app/command_handlers.h"
#include "shell/app/main_window.h"
#include "shell/app/single_instance.h"
#include "shell/dialogs/window_support.h"

int main(int argc, char** argv) {
    // A batch run takes and frees the same stage buffers for every file: keep their pages.
    ::mallopt(M_TRIM_THRESHOLD, 32 << 20);
    ::mallopt(M_MMAP_THRESHOLD, 1 << 20);
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Telvane"));
    QApplication::setDesktopFileName(QStringLiteral("telvane"));
    QApplication::setQuitOnLastWindowClosed(false);
    telvane::ui::initResources();

    const telvane::SettingsPaths paths = telvane::defaultSettingsPaths();
    telvane::SingleInstance instance(
        telvane::SingleInstance::keyFor(QFile::decodeName(paths.iniPath.c_str())));
    if (!instance.isFirst() && instance.askFirstToRaise()) return 0;

    telvane::ui::installDialogCentring(app);
    telvane::MainWindow window(paths);
    // The machine's sound devices, matched against the stored names once for the whole run.
    telvane::probeWaveDevices(window.settings());
    telvane::installCommandHandlers(window);
    QObject::connect(&instance, &telvane::SingleInstance::raiseRequested, &window,
                     &telvane::MainWindow::raiseFromSecondStart);
    QObject::connect(&window, &telvane::MainWindow::closed, &app, [] { QApplication::exit(0); });
    window.start();
    return app.exec();
}
