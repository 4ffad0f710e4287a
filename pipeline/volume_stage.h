#pragma once
// VOL: brings a sound to a chosen loudness. Pass 1 centres the sound as CTR does into a work file
// and measures the largest window level; pass 2 scales the centred sound so that level becomes the
// chosen percentage of full scale, and the result replaces the input file.

#include <cstdint>
#include <string>

#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

extern const FailureTable kVolumeFailures;  // VOL; the Silent row holds the question

// A sound whose loudest window is at most this loud is taken for silence.
inline constexpr int32_t kSilencePeakLevel = 1024;

// source describes the input (an intermediate file: its data is the whole result); scratch is the
// work file, which after success holds the centred sound for the caller to delete and after a
// failure is already gone. Pass 2 writes the result over the input, so that the stage needs room
// for two copies of the sound, no more; after a failure in pass 2 the input holds no sound and
// the caller deletes it (every caller's input is its own temporary file). A silent sound asks
// whether to go on
// (interactive) or is refused without counting an error (batch). Returns 1 or 0.
int VolumeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& scratch, uint32_t rate, uint16_t levelPercent);

}  // namespace telvane
