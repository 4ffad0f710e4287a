#pragma once
// The four effect dialogs, "FilterBox", "CenterBox", "NormalizeBox" and "SilenceBox": one effect
// on the current sound, saved in the sound's own format and rate as the new current sound.

#include <memory>

#include "pipeline/dialogs/process_box.h"
#include "pipeline/effect_chain.h"
#include "pipeline/working_sound.h"
#include "settings/settings.h"

namespace telvane {

class EffectBox : public ProcessBox {
    Q_OBJECT
  public:
    EffectBox(ShellContext& shell, Effect effect);
    ~EffectBox() override;

    Effect effect() const { return effect_; }

    // ChainHost
    std::optional<std::string> chooseOutput() override;

    struct Form;

  private:
    void run();

    std::unique_ptr<Form> form_;
    Effect effect_;
    WorkingSound ws_;
};

// Where the Save As dialog of an effect starts, and what it proposes: the sound's own name.
SaveProposal effectSaveProposal(const Settings& settings, const CurrentSound& current,
                                Effect effect);

// The Effects commands on the current sound; 1 when the result became current.
int runFilterBox(ShellContext& shell);
int runCenterBox(ShellContext& shell);
int runNormalizeBox(ShellContext& shell);
int runSilenceBox(ShellContext& shell);

}  // namespace telvane
