// telvane [FILE...]: the desktop program. The files named open as File > Open opens them; a
// second start hands its files to the running copy and brings it to the front.

#include <malloc.h>

#include <QApplication>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTimer>

#include "devices/device_setup.h"
#include "shell/app/command_handlers.h"
#include "shell/app/main_window.h"
#include "shell/app/single_instance.h"
#include "shell/dialogs/path_text.h"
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
        telvane::SingleInstance::keyFor(telvane::ui::fromPath(paths.iniPath)));
    // Absolute: the running copy does not share this start's directory.
    QStringList files;
    for (const QString& a : QApplication::arguments().mid(1))
        if (!a.isEmpty()) files << QFileInfo(a).absoluteFilePath();
    if (!instance.isFirst() && instance.askFirstToRaise(files)) return 0;

    telvane::ui::installDialogCentring(app);
    telvane::MainWindow window(paths);
    // The machine's sound devices, matched against the stored names once for the whole run.
    telvane::devices::probeWaveDevices(window.settings());
    telvane::installCommandHandlers(window);
    QObject::connect(&instance, &telvane::SingleInstance::raiseRequested, &window,
                     &telvane::MainWindow::raiseFromSecondStart);
    QObject::connect(&instance, &telvane::SingleInstance::openRequested, &window,
                     &telvane::MainWindow::openFromOutside, Qt::QueuedConnection);
    QObject::connect(&window, &telvane::MainWindow::closed, &app, [] { QApplication::exit(0); });
    window.start();
    for (const QString& f : files)
        QTimer::singleShot(0, &window, [&window, f] { window.openFromOutside(f); });
    return app.exec();
}
