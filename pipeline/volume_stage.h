#pragma once
// VOL: brings a sound to a chosen loudness. Pass 1 centres the sound as CTR does into a work file
// and measures the largest window level; pass 2 scales the centred sound so that level becomes the
// chosen percentage of full scale, and the result replaces the input file.

#include <cstdint>
#include <string>

#include "pipeline/level_failure.h"
#include "sound/sound_format.h"

namespace telvane {

extern const LevelFailureTable kVolumeFailures;  // VOL; the Silent row holds the question

// A sound whose loudest window is at most this loud is taken for silence.
inline constexpr int32_t kSilencePeakLevel = 1024;

// source describes the input (an intermediate file: its data is the whole result); scratch is the
// work file, which after success holds the centred sound for the caller to delete and after a
// failure is already gone. The result is written beside the input and moved over it only when
// complete, so after a failure the input is as it was. A silent sound asks whether to go on
// (interactive) or is refused without counting an error (batch). Returns 1 or 0.
int VolumeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& scratch, uint32_t rate, uint16_t levelPercent);

}  // namespace telvane
