#pragma once
// D2I: phone file → intermediate file. I2D: 16-bit data (an intermediate file, or the PCM data
// of a wave file with target 1051) → phone file.

#include <string>

#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

inline constexpr size_t kDecodeInBlock = 8192;
inline constexpr size_t kDecodeOutBuffer = 32768;
inline constexpr size_t kEncodeInBlock = 16384;
inline constexpr size_t kEncodeBuffer = 32768;

extern const FailureTable kPhoneDecodeFailures;  // D2I
extern const FailureTable kPhoneEncodeFailures;  // I2D

// source describes the input: tag, wBitsPerSample, dataOffset, dataLength. Returns 1 or 0.
int PhoneDecodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                     const std::string& output);

// source describes the input (nChannels, wBitsPerSample, dataOffset, dataLength); targetId is an
// output format id 1050..1054. Returns 1 or 0.
int PhoneEncodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                     const std::string& output, int targetId);

}  // namespace telvane
