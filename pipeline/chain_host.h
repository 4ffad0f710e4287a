#pragma once
// What the conversion chain asks of the dialog that runs it, beyond what a stage asks.

#include <optional>
#include <string>

#include "stage/stage_host.h"

namespace telvane {

class ChainHost : public StageHost {
  public:
    // The text on the progress bar.
    virtual void setProgressText(const char* text) = 0;
    // The Save As question; nullopt when the user cancels.
    virtual std::optional<std::string> chooseOutput() = 0;
    // The output, when it is named before the run (no Save As to ask at "Saving"): the chain may
    // then write it as the last stage gives its blocks, with no temporary file for the result.
    virtual std::optional<std::string> outputNamedAhead() { return std::nullopt; }
    // Hourglass on and off.
    virtual void setBusy(bool /*busy*/) {}
    // Every failure that is not a stage's: beep and show text.
    virtual void message(const std::string& text) = 0;
};

}  // namespace telvane
