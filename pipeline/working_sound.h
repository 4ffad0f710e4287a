#pragma once
// The working copy a processing dialog (or telvane-cli) makes of the current sound, the chain's
// parameters and the texts of its progress bar.

#include <cstdint>
#include <optional>
#include <string>

#include "sound/current_sound.h"
#include "sound/sound_format.h"

namespace telvane {

struct WorkingSound {
    SoundInfo sound;          // describes the file the next stage reads
    uint32_t inputRate = 0;   // the current sound's rate when the copy was made
    uint16_t sourceBits = 0;  // its wBitsPerSample: the bits of a wave result
    std::string sourcePath;   // the current sound's file
    // Set by the level step when the peak held the sound below its target: the level reached.
    std::optional<double> levelLimitedToDbov;
};

// Copies the first 18 bytes of the record (zero-filled when shorter) and the data fields.
WorkingSound makeWorkingSound(const CurrentSound& current);

namespace progress_text {
inline constexpr const char* kIdle = "Idle";
inline constexpr const char* kInitializing = "Initializing";
inline constexpr const char* kFiltering = "Filtering";
inline constexpr const char* kResampling = "Resampling";
inline constexpr const char* kCentring = "Centring";
inline constexpr const char* kNormalizing = "Normalizing";
inline constexpr const char* kSilencing = "Silencing";
inline constexpr const char* kSaving = "Saving";
inline constexpr const char* kAdjusting = "Adjusting";
inline constexpr const char* kLevelling = "Levelling";
// A run the user stopped: nothing was written, the current sound is as it was.
inline constexpr const char* kCanceled = "Conversion canceled.";
}  // namespace progress_text

}  // namespace telvane
