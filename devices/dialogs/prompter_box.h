#pragma once
// "PrompterBox": steps through a prompts script one prompt at a time, showing its text in large
// type, and records each prompt into the prompt directory as <NAME>.wav. A modeless window the
// speaker can drive from the keyboard.

#include <QColor>
#include <QDialog>
#include <QTimer>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "devices/recording.h"
#include "devices/wave_in.h"
#include "shell/dialogs/shell_context.h"
#include "telephony/prompt_script.h"

namespace Ui {
class PrompterBox;
}

class QLabel;

namespace telvane {

class LevelMeter;

inline constexpr const char* kPrompterCaption = "Prompter";
inline constexpr const char* kPrompterMemoryText = "Not enough memory left to run this function.";
inline constexpr const char* kPrompterFormatText =
    "The chosen format is not supported\r\nby the current wave in device.";
inline constexpr const char* kPrompterOpenText = "The input device cannot be opened.";
// Kept exactly as the program has always shown it (LF before CR).
inline constexpr const char* kPrompterOutputText =
    "Error writing to the output\n\rfile. Disk full?";

class PrompterBox : public QDialog {
    Q_OBJECT
  public:
    // Asks for a script to load; nothing when the choice is cancelled.
    using ScriptChooser = std::function<std::optional<std::string>(QWidget* owner)>;

    PrompterBox(ShellContext& shell, const devices::WaveInFactory& factory,
                ScriptChooser chooser = {});
    ~PrompterBox() override;

    // Opens the recording device for the Prompter's format (a refusal closes the Prompter), then
    // loads the default script, or asks for one when there is none that opens.
    void begin();

    QWidget* control(int ctlId) const;
    QString promptText() const;
    // The prompt's file name and "n of N" as the window shows them.
    QString promptNameText() const;
    LevelMeter* levelMeter() const { return meter_; }
    QString statusText() const { return status_; }
    QColor statusColour() const { return colour_; }
    bool loaded() const { return loaded_; }
    bool recording() const { return recording_->recording(); }
    size_t index() const { return index_; }
    size_t count() const { return script_.prompts.size(); }
    devices::Recording& recorder() { return *recording_; }
    // Where the current prompt's recording goes.
    std::string promptPath() const;

    void chooseScript();
    void next();
    void previous();
    void record();
    void stop();
    void exitBox();

  public slots:
    void reject() override;  // Escape and the close box end the Prompter as Exit does

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;

  private:
    bool load(const std::string& path);
    void unload();
    void showPrompt();
    void setStatus(const QString& word, QColor colour);
    void startTake();
    void blink();
    void drainDone();
    // What a take lost to a fault is reported with.
    const char* takeFailureText() const;
    void focusHome();
    void paintStatus();
    bool routeKey(QObject* button, int key);

    ShellContext& shell_;
    std::unique_ptr<Ui::PrompterBox> ui_;
    std::unique_ptr<devices::WaveIn> device_;
    std::unique_ptr<devices::Recording> recording_;
    ScriptChooser chooser_;
    QTimer blink_;
    QTimer startDelay_;  // Record starts the device this much later
    bool blinkOn_ = false;
    PromptScript script_;
    std::string title_;
    std::string target_;  // the file the recording in progress goes to
    WaveFormat format_;   // taken from the settings when the Prompter opens
    size_t index_ = 0;
    bool loaded_ = false;
    QString status_;
    QColor colour_;
    QLabel* promptName_ = nullptr;
    LevelMeter* meter_ = nullptr;
};

// The Prompter command: opens a Prompter window on the chosen recording device.
int runPrompterBox(ShellContext& shell);

}  // namespace telvane
