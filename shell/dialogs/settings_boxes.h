#pragma once
// The dialogs of the "&Defaults" menu. Each is filled from the settings when it opens; OK copies
// its controls back, "Save as default" also writes the dialog's keys to the settings file at
// once, Cancel changes nothing, Help opens the dialog's help page and leaves it open.

#include <QDialog>
#include <memory>
#include <string>
#include <vector>

#include "settings/settings.h"
#include "shell/dialogs/shell_context.h"

class QAbstractButton;
class QButtonGroup;
class QComboBox;
class QLineEdit;

namespace Ui {
class WaveDevBox;
class DefDirBox;
class BatchOptBox;
class ConvertOptBox;
class InputOptBox;
class TonesBox;
class DefPromptBox;
class DefGroupBox;
}  // namespace Ui

namespace telvane {

// A directory entry that cannot be made the current directory; the caption is the entry.
inline constexpr const char* kBadDirectoryText =
    "This path is invalid or does not\r\nexist.Please select an existing directory.";

// Shown after the settings were applied when the settings file could not take them.
// The file's path follows.
inline constexpr const char* kDefaultsNotSavedText = "The defaults could not be written to\r\n";

// The directory check: a non-empty entry must be made the current directory, and stays so. An
// empty entry passes. A refusal has been shown when this gives false.
bool checkDirectoryEntry(QWidget* owner, const QString& entry);

// The file picker of a path field: titled, with the one filter "All files", starting in the
// directory of `current` with its name preset. The file need not exist. Empty on Cancel.
QString chooseFileAt(QWidget* owner, const QString& title, const QString& current);

class SettingsBox : public QDialog {
    Q_OBJECT
  public:
    ~SettingsBox() override;

    // The control with that id, nullptr if none.
    QWidget* control(int ctlId) const;
    QAbstractButton* button(int ctlId) const;
    QLineEdit* edit(int ctlId) const;

    const char* resource() const { return resource_; }
    int helpContext() const { return helpContext_; }

  protected:
    SettingsBox(QWidget* owner, Settings& settings, const char* resource, int helpContext);
    // Once the controls are made: OK, Cancel, "Save as default" and Help do their part.
    void connectButtons();
    // False leaves the dialog open with nothing changed (the refusal has been shown).
    virtual bool validate() { return true; }
    virtual void apply(Settings& settings) = 0;

    Settings& settings_;

  private:
    void finish(bool save);

    const char* resource_;
    int helpContext_;
};

// "Directories".
class DefDirBox : public SettingsBox {
    Q_OBJECT
  public:
    DefDirBox(QWidget* owner, Settings& settings);
    ~DefDirBox() override;

  protected:
    bool validate() override;
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::DefDirBox> ui_;
};

// "Batch conversion defaults".
class BatchOptBox : public SettingsBox {
    Q_OBJECT
  public:
    BatchOptBox(QWidget* owner, Settings& settings);
    ~BatchOptBox() override;

  protected:
    bool validate() override;
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::BatchOptBox> ui_;
};

// "Default output format": only wave output offers the three high rates.
class ConvertOptBox : public SettingsBox {
    Q_OBJECT
  public:
    ConvertOptBox(QWidget* owner, Settings& settings);
    ~ConvertOptBox() override;

  protected:
    void apply(Settings& settings) override;

  private:
    void enableRatesOf(int format);

    std::unique_ptr<Ui::ConvertOptBox> ui_;
    QButtonGroup* formats_;
    QButtonGroup* rates_;
};

// "Default input format": what the Phone file format dialog starts with.
class InputOptBox : public SettingsBox {
    Q_OBJECT
  public:
    InputOptBox(QWidget* owner, Settings& settings);
    ~InputOptBox() override;

  protected:
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::InputOptBox> ui_;
    QButtonGroup* formats_;
    QButtonGroup* rates_;
};

// "Miscellaneous parameters": DTMF tones and the clean-up of sound files.
class TonesBox : public SettingsBox {
    Q_OBJECT
  public:
    TonesBox(QWidget* owner, Settings& settings);
    ~TonesBox() override;

  protected:
    bool validate() override;
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::TonesBox> ui_;
};

// "Prompter parameters". The rate and resolution chosen wait here until OK.
class DefPromptBox : public SettingsBox {
    Q_OBJECT
  public:
    DefPromptBox(QWidget* owner, Settings& settings);
    ~DefPromptBox() override;

    uint16_t pendingRate() const { return rate_; }
    uint16_t pendingResolution() const { return resolution_; }

  protected:
    bool validate() override;
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::DefPromptBox> ui_;
    uint16_t rate_;
    uint16_t resolution_;
};

// "Group/Ungroup defaults".
class DefGroupBox : public SettingsBox {
    Q_OBJECT
  public:
    DefGroupBox(QWidget* owner, Settings& settings);
    ~DefGroupBox() override;

  protected:
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::DefGroupBox> ui_;
    QButtonGroup* rates_;
};

// The wave devices present, in device order, by product name, and the names the mapper of each
// direction reports. The counts in the settings' device choices are the sizes of these lists.
struct WaveDeviceNames {
    std::vector<std::string> inputs;
    std::vector<std::string> outputs;
    std::string inputMapper;
    std::string outputMapper;
};

// "Wave Device Selection".
class WaveDevBox : public SettingsBox {
    Q_OBJECT
  public:
    WaveDevBox(QWidget* owner, Settings& settings, WaveDeviceNames devices);
    ~WaveDevBox() override;

    QComboBox* recordList() const;
    QComboBox* playbackList() const;

  protected:
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::WaveDevBox> ui_;
    WaveDeviceNames devices_;
};

// One entry per command of the "&Defaults" menu; each gives 1 however its dialog ended.
int runDirectoriesBox(ShellContext& shell);
int runBatchDefaultsBox(ShellContext& shell);
int runOutputFormatBox(ShellContext& shell);
int runInputFormatBox(ShellContext& shell);
int runMiscellaneousBox(ShellContext& shell);
int runPrompterDefaultsBox(ShellContext& shell);
int runGroupDefaultsBox(ShellContext& shell);
// Lists no wave device until the devices layer reports them.
int runSoundDevicesBox(ShellContext& shell);
// The same with the devices present.
int runWaveDevBox(ShellContext& shell, const WaveDeviceNames& devices);

}  // namespace telvane
