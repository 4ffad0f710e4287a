#pragma once
// Which coding a headerless phone file holds, from its content: each coding's decoding of the
// first part of the file is scored by how much it sounds like a sound rather than noise.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "sound/sound_format.h"

namespace telvane {

// A coding as telvane-cli's --from names it: "oki", "alaw", "mulaw", "pcm8", "pcm16".
const char* phoneFormatName(PhoneFormat format);

struct CodingGuess {
    PhoneFormat format = PhoneFormat::OkiAdpcm;
    double score = 0;  // 0..1; the scores of one file add up to 1
};

struct PhoneGuess {
    std::vector<CodingGuess> codings;  // all five, the most likely first
    // The rate, where the content tells it; nullopt where it cannot.
    std::optional<uint32_t> rate;
};

// Reads at most kGuessBytes from the start of the file. nullopt when it cannot be read or is
// empty.
inline constexpr size_t kGuessBytes = 262144;
std::optional<PhoneGuess> guessPhoneFile(const std::string& path);

// The coding when the content leaves little doubt (the best score clearly above the next); nullopt
// when it does not, as for silence or a file too short to tell.
std::optional<PhoneFormat> clearGuess(const PhoneGuess& guess);

// The same over bytes in hand.
PhoneGuess guessPhoneBytes(const uint8_t* bytes, size_t size);

}  // namespace telvane
