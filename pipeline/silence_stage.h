#pragma once
// SIL: gives a sound a set amount of silence before and after it. The window level finds the
// first and last loud samples; the surplus silence is cut, or zero samples added where there is
// too little, and the kept part is faded in and out over 25 ms. The one stage that changes the
// length of the sound.

#include <cstdint>
#include <string>

#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

extern const FailureTable kSilenceFailures;  // SIL

// sound describes the input (dataOffset, dataLength) and, after success, the output: dataLength
// and sampleCount become those of the samples written. headerMs and trailerMs are the leader and
// trailer to keep or make, thresholdPercent the level in percent of full scale from which a
// sample counts as loud. Returns 1 or 0; on failure the output is removed, the input and sound
// are left as they were.
int SilenceStage(StageHost& host, SoundInfo& sound, const std::string& input,
                 const std::string& output, uint32_t rate, uint16_t thresholdPercent,
                 uint32_t headerMs, uint32_t trailerMs);

}  // namespace telvane
