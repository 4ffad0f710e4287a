#pragma once
// "External programs": the four program slots of the "&Utilities" menu. Filled from the settings
// when it opens; OK takes the fields into the settings, "Save as default" also writes the
// [Programs] keys, Cancel changes nothing.

#include <QString>
#include <memory>

#include "shell/dialogs/settings_boxes.h"

namespace Ui {
class ExtProgramsBox;
}

namespace telvane {

// Control ids of one slot's fields.
struct ProgramSlotIds {
    int path;
    int name;
    int comLine;
    int browse;
};
inline constexpr ProgramSlotIds kProgramSlotIds[4] = {
    {1095, 1094, 1102, 1023},
    {1097, 1096, 1005, 1024},
    {1099, 1098, 1006, 1025},
    {1101, 1100, 1007, 1026},
};

// The longest menu name, in bytes of the settings file.
inline constexpr int kProgramNameBytes = 31;

// The menu name a chosen program file proposes: its base name, capitals after the first
// character made small ("/opt/edit/SNDEDIT.EXE" gives "Sndedit"), cut to a menu name's length.
QString programNameOf(const QString& path);

class ExtProgramsBox : public SettingsBox {
    Q_OBJECT
  public:
    ExtProgramsBox(QWidget* owner, Settings& settings);
    ~ExtProgramsBox() override;

    // Browse for the slot (0..3): the chosen file's path into its path field, and a menu name
    // when it has none yet.
    void browse(int slot);

  protected:
    void apply(Settings& settings) override;

  private:
    std::unique_ptr<Ui::ExtProgramsBox> ui_;
};

// Non-zero when the dialog ended with OK or "Save as default": the programs may have changed
// and the menu must show them again.
int runExternalProgramsBox(ShellContext& shell);

}  // namespace telvane
