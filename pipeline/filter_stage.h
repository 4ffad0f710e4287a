#pragma once
// FLT: filters an intermediate file in the frequency domain, 1024-sample blocks overlapping by
// half, through the fixed-point FFT convolution. The output has the input's length.

#include <cstdint>
#include <string>

#include "sound/sound_format.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

// Mode flags, any combination; the shapes are applied in this order.
inline constexpr uint16_t FILTER_LOW_PASS = 1;    // smooth low-pass at lowArg / 2 Hz
inline constexpr uint16_t FILTER_DTMF = 2;        // notch on the four low-group DTMF tones
inline constexpr uint16_t FILTER_HIGH_PASS = 4;   // smooth high-pass at highArg / 2 Hz
inline constexpr uint16_t FILTER_BRICK_WALL = 8;  // nothing from lowArg / 2 Hz up

inline constexpr size_t kFilterIoBuffer = 4096;  // 1024 input samples, then the output samples
inline constexpr uint32_t kFilterMinimumBytes = 2048;

extern const FailureTable kFilterFailures;

// Shapes the 1024-word 16.16 response g (unity on entry) for a sound at rate Hz (not 0).
void ShapeFilterResponse(int32_t* g, uint32_t rate, uint32_t lowArg, uint32_t highArg,
                         uint16_t mode);

// source describes the input: nSamplesPerSec, dataOffset, dataLength. lowArg and highArg are
// twice the cut-off frequencies in Hz. Returns 1 or 0.
int FilterStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& output, uint32_t lowArg, uint32_t highArg, uint16_t mode);

// The same, its output given to the next stage through memory instead of a file; next is open and
// takes every byte. On the filter's own failure next abandons its output.
int FilterStageInto(StageHost& host, const SoundInfo& source, const std::string& input,
                    BlockSink& next, uint32_t lowArg, uint32_t highArg, uint16_t mode);

}  // namespace telvane
