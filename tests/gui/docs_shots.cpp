// Draws the README's pictures of a session: the main window with a stereo sound open, then the
// Format conversion dialog over it, the Check prompts window over a small prompt set, File >
// Recent files, the view zoomed in to its samples, and the Prompter recording from an input
// device inside the process. Run under a display (scripts/screenshot does it under Xvfb):
// docs_shots OUT.png [DIALOG.png [RECENT.png [CHECK.png [SAMPLES.png [PROMPTER.png]]]]]

#include <QApplication>
#include <QDialog>
#include <QDir>
#include <QFile>
#include <QMenu>
#include <QMenuBar>
#include <QPixmap>
#include <QScreen>
#include <QTemporaryDir>
#include <QTimer>
#include <QtEndian>
#include <cmath>
#include <cstdio>

#include "check/dialogs/check_prompts_box.h"
#include "commands/commands.h"
#include "commands/recent_files.h"
#include "devices/device_setup.h"
#include "devices/dialogs/prompter_box.h"
#include "shell/app/command_handlers.h"
#include "shell/app/main_window.h"
#include "shell/app/open_command.h"
#include "shell/app/sound_view.h"
#include "shell/dialogs/window_support.h"
#include "tests/support/test_wave_in.h"

namespace {

// Four seconds of something like speech: syllables of a few harmonics under an envelope. A
// second channel hears the same voice later and softer, as a second microphone would.
QByteArray voiceLikeWave(uint32_t rate, double gain = 1, double clickAt = -1, double toneAt = -1,
                         double lead = 0, uint16_t channels = 1) {
    const uint32_t n = rate * 4;
    QByteArray data;
    data.reserve(static_cast<int>(2 * n * channels));
    uint32_t seed = 99;
    for (uint32_t k = 0; k < n * channels; ++k) {
        const uint32_t i = k / channels;
        const bool second = k % channels == 1;
        const double t = double(i) / rate - (second ? 0.12 : 0.0);
        if (second) gain *= 0.55;
        const double syllable = std::fmod(t, 0.45);
        const double env = t > 3.4 || t < lead ? 0.0
                                               : std::pow(std::sin(M_PI * syllable / 0.45), 2) *
                                                     (0.5 + 0.5 * std::sin(t * 2.1));
        const double pitch = 120 + 30 * std::sin(t * 3);
        double v = 0;
        for (int h = 1; h <= 6; ++h) v += std::sin(2 * M_PI * pitch * h * t) / h;
        seed = seed * 1664525u + 1013904223u;
        v = v * env * 9000 * gain + (double(seed >> 16) / 65536.0 - 0.5) * 300 * gain;
        if (clickAt >= 0 && std::fabs(t - clickAt) < 0.01) v = 40000;
        // A DTMF 5 of 100 ms, as a careless edit might leave in a prompt.
        if (toneAt >= 0 && t >= toneAt && t < toneAt + 0.1)
            v = 5000 * (std::sin(2 * M_PI * 770 * t) + std::sin(2 * M_PI * 1336 * t));
        if (second) gain /= 0.55;
        char s[2];
        qToLittleEndian(static_cast<int16_t>(std::clamp(v, -32767.0, 32767.0)), s);
        data.append(s, 2);
    }
    QByteArray out("RIFF");
    char w[4];
    qToLittleEndian(static_cast<uint32_t>(36 + data.size()), w);
    out.append(w, 4);
    out.append("WAVEfmt ");
    const uint16_t fmt16[] = {1, channels};
    qToLittleEndian(uint32_t{16}, w);
    out.append(w, 4);
    for (uint16_t v : fmt16) {
        qToLittleEndian(v, w);
        out.append(w, 2);
    }
    qToLittleEndian(rate, w);
    out.append(w, 4);
    qToLittleEndian(rate * 2 * channels, w);
    out.append(w, 4);
    qToLittleEndian(static_cast<uint16_t>(2 * channels), w);
    out.append(w, 2);
    qToLittleEndian(uint16_t{16}, w);
    out.append(w, 2);
    out.append("data");
    qToLittleEndian(static_cast<uint32_t>(data.size()), w);
    out.append(w, 4);
    return out + data;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc < 2 || argc > 7) {
        std::fprintf(stderr,
                     "usage: %s OUT.png [DIALOG.png [RECENT.png [CHECK.png [SAMPLES.png "
                     "[PROMPTER.png]]]]]\n",
                     argv[0]);
        return 2;
    }
    const QString out = QString::fromLocal8Bit(argv[1]);
    const QString dialogOut = argc >= 3 ? QString::fromLocal8Bit(argv[2]) : QString();
    const QString recentOut = argc >= 4 ? QString::fromLocal8Bit(argv[3]) : QString();
    const QString checkOut = argc >= 5 ? QString::fromLocal8Bit(argv[4]) : QString();
    const QString samplesOut = argc >= 6 ? QString::fromLocal8Bit(argv[5]) : QString();
    const QString prompterOut = argc >= 7 ? QString::fromLocal8Bit(argv[6]) : QString();
    QTemporaryDir home;
    qputenv("TELVANE_HOME", QFile::encodeName(home.path()));
    const QString sound = home.filePath(QStringLiteral("welcome.wav"));
    {
        QFile f(sound);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(voiceLikeWave(8000, 1, -1, -1, 0, 2));
    }
    // Prompts opened in earlier sessions, for the recent files.
    QDir(home.path()).mkpath(QStringLiteral("prompts"));
    std::vector<std::string> earlier;
    for (const char* name : {"main-menu.vox", "press-one.vox", "goodbye.wav", "after-hours.vox"}) {
        const QString path = home.filePath(QStringLiteral("prompts/") + QLatin1String(name));
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(QByteArray(8000, '\x11'));
        earlier.push_back(QFile::encodeName(path).toStdString());
    }
    telvane::saveRecentFiles(telvane::defaultSettingsPaths().iniPath, earlier);
    // A small prompt set for the check window: one as it should be, one too quiet, one clipped
    // by a click, one with a key tone in it.
    const QString promptSet = home.filePath(QStringLiteral("prompt set"));
    QDir(home.path()).mkpath(QStringLiteral("prompt set"));
    const struct {
        const char* name;
        double gain, clickAt, toneAt;
    } set[] = {{"main menu.wav", 0.55, -1, -1},
               {"goodbye.wav", 0.08, -1, -1},
               {"hold music intro.wav", 0.6, 1.2, -1},
               {"sales.wav", 0.5, -1, 2.0}};
    for (const auto& p : set) {
        QFile f(promptSet + QLatin1Char('/') + QLatin1String(p.name));
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(voiceLikeWave(8000, p.gain, p.clickAt, p.toneAt, 0.3));
    }
    // The script the Prompter reads, and a voice for its input device to hear.
    const QString script = home.filePath(QStringLiteral("clinic prompts.txt"));
    {
        QFile f(script);
        if (!f.open(QIODevice::WriteOnly)) return 1;
        f.write(
            "BEGIN SCRIPT\r\n\r\nWELCOME\r\nThank you for calling the Harbour Street "
            "Clinic.\r\n\r\nMAINMENU\r\nTo book an appointment, press one. To speak "
            "to the front desk, press two.\r\n\r\nCLOSED\r\nThe clinic is closed "
            "now.\r\n\r\nEND SCRIPT\r\n");
    }
    QDir(home.path()).mkpath(QStringLiteral("recorded"));
    const QByteArray voice = voiceLikeWave(8000, 0.9).mid(44);
    telvane::devices::TestWaveIn* heard = nullptr;
    telvane::devices::setRecordDeviceFactory([&](int) {
        auto device = std::make_unique<telvane::devices::TestWaveIn>();
        device->setSource(std::vector<uint8_t>(voice.begin(), voice.end()));
        heard = device.get();
        return std::unique_ptr<telvane::devices::WaveIn>(std::move(device));
    });
    telvane::ui::installDialogCentring(app);
    telvane::MainWindow window(telvane::defaultSettingsPaths());
    telvane::installCommandHandlers(window);
    window.start();
    window.signonTimer()->start(1);
    int status = 1;
    telvane::SoundView* view = window.soundView();
    // The Prompter on its second prompt, a take under way: the level meter moves.
    const auto prompterShot = [&] {
        if (prompterOut.isEmpty()) return app.quit();
        telvane::Settings& s = window.settings();
        s.promptText = QFile::encodeName(script).toStdString();
        s.promptDirectory =
            QFile::encodeName(home.filePath(QStringLiteral("recorded"))).toStdString();
        s.recordDevice = {1, 0, true};
        s.promptRate = 8000;
        s.promptRes = 16;
        telvane::runPrompterBox(window);
        telvane::PrompterBox* box = nullptr;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* p = qobject_cast<telvane::PrompterBox*>(w)) box = p;
        if (!box) return app.quit();
        box->next();
        box->record();
        auto* speech = new QTimer(&app);
        QObject::connect(speech, &QTimer::timeout, &app, [&] {
            if (heard) heard->capture(800);  // 50 ms of 16-bit sound at 8000 Hz
        });
        speech->start(50);
        QTimer::singleShot(1500, &app, [&, box, speech] {
            const QPixmap shot = window.screen()->grabWindow(0);
            if (!shot.save(prompterOut, "PNG")) status = 1;
            speech->stop();
            box->exitBox();
            app.quit();
        });
    };
    // Zoomed in until each sample is a point, the part in view read again from the file.
    const auto samplesShot = [&] {
        if (samplesOut.isEmpty()) return prompterShot();
        // Inside a syllable, where the play line was.
        const QRect wave = view->waveRect();
        const int x = std::max(view->xOfFrame(8000 * 155 / 100), wave.left());
        view->zoomAround(x, static_cast<double>(view->viewFrames()) / 140);
        view->setCursor(view->frameAt(wave.left() + wave.width() * 3 / 5));
        view->setPlayFrame(std::nullopt);
        QTimer::singleShot(800, &app, [&] {
            const QPixmap shot = window.screen()->grabWindow(0);
            if (!shot.save(samplesOut, "PNG")) status = 1;
            prompterShot();
        });
    };
    QObject::connect(view, &telvane::SoundView::scanFinished, &app, [&] {
        // Zoomed in on the second syllables, the cursor on one and a play under way past it,
        // from the first of two play marks.
        const QRect wave = view->waveRect();
        view->zoomAround(wave.left() + wave.width() / 3, 2.5);
        const uint64_t at = view->frameAt(wave.left() + wave.width() / 4);
        view->togglePlayMark(view->frameAt(wave.left() + wave.width() * 2 / 5));
        view->togglePlayMark(view->frameAt(wave.left() + wave.width() * 3 / 4));
        view->setCursor(at);
        view->setPlayFrame(view->frameAt(wave.left() + wave.width() / 2));
        QTimer::singleShot(300, &app, [&] {
            const QPixmap shot = window.screen()->grabWindow(0);
            status = shot.save(out, "PNG") ? 0 : 1;
            if (dialogOut.isEmpty()) return app.quit();
            // The dialog is modal: its picture is taken from inside its own loop.
            QTimer::singleShot(500, &app, [&] {
                auto* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
                if (!box) return;
                const QPixmap dialogShot = window.screen()->grabWindow(0);
                if (!dialogShot.save(dialogOut, "PNG")) status = 1;
                box->reject();
            });
            window.command(telvane::cmd::kConvert);
            if (!checkOut.isEmpty()) {
                QTimer::singleShot(500, &app, [&] {
                    auto* box =
                        qobject_cast<telvane::CheckPromptsBox*>(QApplication::activeModalWidget());
                    if (!box) return;
                    box->checkDirectory(promptSet);
                    box->setGeometry(20, 200, 1240, 300);
                    QTimer::singleShot(300, &app, [&, box] {
                        const QPixmap checkShot = window.screen()->grabWindow(0);
                        if (!checkShot.save(checkOut, "PNG")) status = 1;
                        box->reject();
                    });
                });
                window.command(telvane::cmd::kCheckPrompts);
            }
            if (recentOut.isEmpty()) return samplesShot();
            // File > Recent files, opened as the user opens it.
            QMenu* file = window.popup(0);
            const QRect item = window.menuBar()->actionGeometry(file->menuAction());
            file->popup(window.menuBar()->mapToGlobal(item.bottomLeft()));
            QTimer::singleShot(300, &app, [&, file] {
                file->setActiveAction(window.recentMenu()->menuAction());
                window.recentMenu()->popup(file->mapToGlobal(
                    file->actionGeometry(window.recentMenu()->menuAction()).topRight()));
                QTimer::singleShot(500, &app, [&, file] {
                    const QPixmap menuShot = window.screen()->grabWindow(0);
                    if (!menuShot.save(recentOut, "PNG")) status = 1;
                    window.recentMenu()->hide();
                    file->hide();
                    samplesShot();
                });
            });
        });
    });
    QTimer::singleShot(200, &app, [&] { telvane::openChosenFile(window, sound, 1); });
    QTimer::singleShot(30000, &app, [&] { app.quit(); });
    app.exec();
    return status;
}
