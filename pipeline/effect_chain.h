#pragma once
// One effect on the current sound: decode, one stage, and the result saved in the sound's own
// format and rate. The dialogs and telvane-cli fill EffectParams and call RunEffect.

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/chain_host.h"
#include "pipeline/conversion_chain.h"
#include "pipeline/working_sound.h"
#include "sound/current_sound.h"

namespace telvane {

enum class Effect { Filter, Center, Normalize, LeaderTrailer };

struct EffectParams {
    Effect effect = Effect::Center;
    uint32_t lowArg = 0;  // Filter: twice the cut-off frequencies
    uint32_t highArg = 0;
    uint16_t mode = 0;     // Filter: FILTER_ flags
    uint16_t percent = 0;  // Normalize: level; Leader/Trailer: threshold
    uint32_t headerMs = 500;
    uint32_t trailerMs = 500;
};

// Caption of every message box of the effect: "Filter", "Center", "Volume", "Leader/Trailer".
const char* effectCaption(Effect effect);
// progressText while the stage runs.
const char* effectStageText(Effect effect);
int effectHelpContext(Effect effect);

inline constexpr const char* kFilterTooSmallText =
    "Sorry, this sound file is too small to be filtered.";
inline bool tooSmallToFilter(const SoundInfo& sound) { return sound.dataLength < 2048; }

// The Filter dialog's run checks. Texts of the edits as typed; empty result on success, with
// lowArg, highArg and mode filled in.
struct FilterRequest {
    bool lowPass = false;
    bool highPass = false;
    bool dtmf = false;
    std::string lowText;
    std::string highText;
};
std::string checkFilterRequest(const FilterRequest& request, uint32_t rate, EffectParams& params);

// A percentage as every host reads one (the dialogs' edits, trimmed, and telvane-cli's
// options): an unsigned whole number of at most 100, leading zeros allowed ("0090" is 90).
std::optional<uint16_t> readPercent(const std::string& text);

// Normalize and Leader/Trailer: the percent edit; empty on success.
std::string checkEffectPercent(Effect effect, const std::string& text, EffectParams& params);

inline constexpr const char* kIdenticalText =
    "Input and output formats and\r\nsample rates are identical.";

// A conversion from the input format id (1039..1044) at inputRate that would change nothing: the
// same format at the same rate, with no option. Shared by the conversion and the batch job.
bool changesNothing(int inputFormatId, uint32_t inputRate, const ConversionParams& params);

// The Format conversion request on the sound (its input rate as the working sound has it):
// kIdenticalText when it would change nothing, else empty.
std::string checkConversionRequest(const SoundInfo& sound, uint32_t inputRate,
                                   const ConversionParams& params);

// A source read through libsndfile cannot be written back in its own format: an effect saves
// it as a 16-bit wave file at its own rate, and says so.
inline constexpr const char* kSavedAsWaveText =
    "This sound is saved as a 16-bit wave file at its own rate.";
inline bool savedAsWave(const SoundInfo& sound) { return sound.libraryFormat != 0; }

// The output format id that keeps a sound's own format (1049 for a wave file).
int ownOutputId(const SoundInfo& sound);

bool RunEffect(ChainHost& host, WorkingSound& ws, const EffectParams& params,
               CurrentSound& current);

}  // namespace telvane
