#pragma once
// RSP: changes the sample rate of an intermediate file by linear interpolation between
// neighbouring input samples. The output lags the input by one input sample.

#include <cstdint>
#include <string>

#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

inline constexpr size_t kResampleUpBlock = 4096;     // bytes per block when the rate rises
inline constexpr size_t kResampleDownBlock = 32768;  // otherwise
// The output buffer never grows beyond this; a block that makes more output is written in parts.
inline constexpr size_t kResampleOutputLimit = 32772;

extern const FailureTable kResampleFailures;

// Input block size in bytes for a change from inputRate to outputRate.
size_t resampleBlockSize(uint32_t inputRate, uint32_t outputRate);
// Bytes of the output buffer: one block's output and 4 bytes to spare, at most the limit.
// inputRate must not be 0.
size_t resampleOutputBufferSize(uint32_t inputRate, uint32_t outputRate);

// source describes the input (dataOffset, dataLength). Returns 1 or 0.
int ResampleStage(StageHost& host, const SoundInfo& source, const std::string& input,
                  const std::string& output, uint32_t inputRate, uint32_t outputRate);

}  // namespace telvane
