#pragma once
// The batch forms of the stages the batch chain calls itself, beyond those of the shared
// processing steps: the stage's one algorithm, with the pump a batch stage gives when it starts.

#include <string>

#include "batch/batch_host.h"
#include "sound/sound_format.h"

namespace telvane {

// I2D: the 16-bit data source (as sound describes it) into destination, in the phone format
// outputFormatId names.
int PhoneEncodeStageBatch(BatchHost& host, const std::string& source,
                          const std::string& destination, const SoundInfo& sound,
                          int outputFormatId);

}  // namespace telvane
