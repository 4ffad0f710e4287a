#pragma once
// What a dialog behind a main-window command may reach of the shell: the owner window, the
// settings, the current sound and the way to make another sound current.

#include <functional>

#include "settings/settings.h"
#include "sound/current_sound.h"

class QWidget;

namespace telvane {

class ShellContext {
  public:
    virtual ~ShellContext() = default;

    // Owner of every dialog.
    virtual QWidget* mainWindow() = 0;
    virtual Settings& settings() = 0;
    virtual const CurrentSound& currentSound() const = 0;
    // The tail of every success that leaves a new sound: path, title, caption, loaded, redraw.
    virtual void makeCurrent(const CurrentSound& sound) = 0;
    // Draws the current sound again (its file may have changed).
    virtual void refreshSoundView() = 0;
    // File type of the next Open dialog: 1 wave, 2 phone, 3 all files.
    virtual int openFilterIndex() const = 0;
    virtual void setOpenFilterIndex(int index) = 0;
    virtual bool batchRunning() const = 0;
    // A file was opened (by the Open command or from outside): the recent files list takes it.
    virtual void noteOpened(const std::string& path) { (void)path; }
};

// Serves one command once its preconditions hold; the result is the dialog's (non-zero: the
// sound view is drawn again where the command asks for it).
using CommandHandler = std::function<int(ShellContext&)>;

// The batch command: choose a job in its dialog, run it, or ask a running one to stop.
struct BatchCommand {
    // Runs the batch dialog; true when the user started a run.
    std::function<bool(ShellContext&)> choose;
    // Runs the chosen job to its end, letting the window work meanwhile.
    std::function<void(ShellContext&)> run;
    // Asks the running job to stop at its next check.
    std::function<void()> stop;
};

}  // namespace telvane
