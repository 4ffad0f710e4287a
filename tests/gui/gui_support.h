#pragma once
// Shared by the window tests: driving modal dialogs, recording message boxes, a private settings
// home, small files.

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QMessageBox>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QWidget>
#include <functional>

#include "settings/settings.h"
#include "shell/dialogs/shell_context.h"
#include "sound/open_sound.h"
#include "tests/support/test_wave_in.h"
#include "tests/support/test_wave_out.h"

class QWidget;

namespace telvane::gui {

// Arm before the call that blocks: f gets the modal widget of that object name (any but a message
// box for an empty name) once it is shown. A dialog that f left open is rejected so that the call
// cannot hang. The watch ends with the test function that armed it.
void whenModalShows(const QString& objectName, std::function<void(QWidget*)> f,
                    int timeoutMs = 10000);

// Every message box shown while this lives is recorded and answered.
class MessageRecorder {
  public:
    struct Shown {
        QString caption;
        QString text;
        QMessageBox::Icon icon;
    };
    explicit MessageRecorder(QMessageBox::StandardButton answer = QMessageBox::Ok);
    ~MessageRecorder();
    MessageRecorder(const MessageRecorder&) = delete;
    MessageRecorder& operator=(const MessageRecorder&) = delete;

    QMessageBox::StandardButton answer;
    QList<Shown> shown;

  private:
    struct Poll;
    Poll* poll_;
};

// A stored text as a message box shows it.
QString shownText(const char* stored);

// A private TELVANE_HOME (settings file and program directory) and TMPDIR for one test.
class Home {
  public:
    Home();
    ~Home();
    QString path() const { return dir_.path(); }
    QString file(const QString& name) const { return dir_.filePath(name); }
    SettingsPaths paths() const;
    QString iniText() const;
    void writeIni(const QString& text) const;

  private:
    QTemporaryDir dir_;
    QByteArray oldHome_;
    QByteArray oldTmp_;
};

// What a dialog reaches of the program, without the main window: its own settings and current
// sound, and a count of the sounds made current. Made from settings, it also has an owner window
// (hidden) for the dialogs to centre over.
class FakeShell : public ShellContext {
  public:
    FakeShell() = default;
    explicit FakeShell(Settings s) : config(std::move(s)), owner(&window_) {}
    QWidget* mainWindow() override { return owner; }
    Settings& settings() override { return config; }
    const CurrentSound& currentSound() const override { return sound; }
    void makeCurrent(const CurrentSound& c) override {
        sound = c;
        sound.loaded = true;
        ++madeCurrent;
    }
    void refreshSoundView() override {}
    int openFilterIndex() const override { return filterIndex; }
    void setOpenFilterIndex(int index) override { filterIndex = index; }
    bool batchRunning() const override { return false; }

    Settings config;
    CurrentSound sound;
    int madeCurrent = 0;
    int filterIndex = 2;  // the Open dialog's remembered file type
    QWidget* owner = nullptr;

  private:
    QWidget window_;
};

// The sound in path as the program opens it; a phone file is taken as format at rate.
CurrentSound openSound(const QString& path, PhoneFormat format = PhoneFormat::Linear16,
                       uint32_t rate = 8000);

// The "VOX" temporary files left in the Home's temporary directory.
QStringList tempFiles(const Home& home);

// What the Save As dialog proposed.
struct SaveAsSeen {
    bool shown = false;
    QString directory;
    QString fileName;
    QStringList filters;
};

// Answers the next Save As dialog with path, or cancels it for an empty path.
void answerSaveAs(const QString& path, SaveAsSeen* seen = nullptr);

// "Section/Key" -> value of every key line of an INI text.
QMap<QString, QString> iniKeys(const QString& text);

// Lends a test's input device to a dialog, which owns and deletes what it is given.
class LentWaveIn : public devices::WaveIn {
  public:
    explicit LentWaveIn(devices::TestWaveIn& d) : d_(d) {}
    int open(const WaveFormat& f, devices::DoneNotify n) override { return d_.open(f, n); }
    int prepare(devices::WaveBuffer& b) override { return d_.prepare(b); }
    int unprepare(devices::WaveBuffer& b) override { return d_.unprepare(b); }
    int add(devices::WaveBuffer& b) override { return d_.add(b); }
    int start() override { return d_.start(); }
    int reset() override { return d_.reset(); }
    int position(devices::Position& p) override { return d_.position(p); }
    int close() override { return d_.close(); }

  private:
    devices::TestWaveIn& d_;
};

// Lends a test's output device to a dialog, which owns and deletes what it is given.
class LentWaveOut : public devices::WaveOut {
  public:
    explicit LentWaveOut(devices::TestWaveOut& d) : d_(d) {}
    int query(const WaveFormat& f, bool s) override { return d_.query(f, s); }
    int open(const WaveFormat& f, bool s, devices::DoneNotify n) override {
        return d_.open(f, s, n);
    }
    int prepare(devices::WaveBuffer& b) override { return d_.prepare(b); }
    int unprepare(devices::WaveBuffer& b) override { return d_.unprepare(b); }
    int write(devices::WaveBuffer& b) override { return d_.write(b); }
    int pause() override { return d_.pause(); }
    int restart() override { return d_.restart(); }
    int reset() override { return d_.reset(); }
    int position(devices::Position& p) override { return d_.position(p); }
    int close() override { return d_.close(); }

  private:
    devices::TestWaveOut& d_;
};

void writeBytes(const QString& path, const QByteArray& bytes);
// A 16-bit mono PCM wave file of `samples` samples (a rising ramp) at `rate`.
QByteArray waveBytes(uint32_t samples, uint32_t rate = 8000, uint16_t tag = 1);

// The shared byte pattern (tests/support/test_signals.h) as a QByteArray.
QByteArray patternBytes(int size, int seed);

}  // namespace telvane::gui
