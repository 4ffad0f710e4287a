#pragma once
// Every file a chain writes is described by 32-bit sizes (the intermediate file's dataLength, a
// wave file's chunk sizes). A job whose intermediate file or output would pass them is refused
// before it starts: cut to 32 bits it would run on a fraction of the sound and pass for success.

#include <cstdint>
#include <optional>

#include "pipeline/conversion_chain.h"
#include "sound/sound_format.h"
#include "stage/stage_host.h"

namespace telvane {

namespace size_text {
inline constexpr const char* kDecodeTooLarge = "D2I: File too large.";
inline constexpr const char* kEncodeTooLarge = "I2D: File too large.";
inline constexpr const char* kResampleTooLarge = "RSP: File too large.";
inline constexpr const char* kSilenceTooLarge = "SIL: File too large.";
inline constexpr const char* kWaveTooLarge = "I2W: File too large.";
inline constexpr const char* kBatchWaveTooLarge = "CVT: File too large.";
}  // namespace size_text

// Bytes of the intermediate file the source decodes to (before any rate change).
uint64_t intermediateBytesOf(const SoundInfo& source);

// The refusal, naming the first stage whose file would not fit, for a chain over source (at
// inputRate) with params; nullopt when every file fits. sourceBits is the width of a wave result.
// Counts in no error counter: the file is refused as it is, the run goes on.
std::optional<FailureText> conversionTooLarge(const SoundInfo& source, uint32_t inputRate,
                                              uint16_t sourceBits, const ConversionParams& params);

}  // namespace telvane
