#pragma once
// The readers that look at an input file before it is converted: they describe it as the file in
// hand or refuse it with one of their texts.

#include <string>

#include "batch/batch_host.h"
#include "batch/batch_job.h"

namespace telvane {

namespace probe_text {
inline constexpr const char* kWaveOpen = "WAV: File open error.";
inline constexpr const char* kWaveUnknown = "WAV: Unknown wave format.";
inline constexpr const char* kWaveMemory = "WAV: Memory error.";
inline constexpr const char* kWaveCorrupt = "WAV: File corrupted or unknown wave format.";
inline constexpr const char* kPhoneOpen = "VOX: Open error.";
inline constexpr const char* kPhoneZero = "VOX: Zero length file.";
inline constexpr const char* kPhoneMemory = "VOX: Memory error.";
// The intermediate file of a phone input must fit the 32-bit lengths of the chain.
inline constexpr const char* kPhoneTooLarge = "VOX: File too large.";
}  // namespace probe_text

int ProbeWaveInput(BatchHost& host, const std::string& path, FileInHand& file);
// Raw data in the job's phone format at its rate, unless the file is a sound file with a header.
int ProbePhoneInput(BatchHost& host, const std::string& path, const BatchJob& job,
                    FileInHand& file);

}  // namespace telvane
