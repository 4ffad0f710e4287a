#pragma once
// CTR: removes a DC offset, and any slow drift of the mean, by subtracting from every sample the
// mean of the 25 ms on either side of it. The result has the length of the source.

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/level_window.h"
#include "platform/file.h"
#include "sound/sound_format.h"
#include "stage/failure_table.h"

namespace telvane {

// Sources up to this size are read and written in one piece; larger ones in blocks of it.
inline constexpr uint32_t kLevelBlock = 32768;

extern const FailureTable kCenterFailures;  // CTR

// source describes the input (dataOffset, dataLength); rate fixes the window. Returns 1 or 0; on
// failure the output is removed and the input left as it was.
int CenterStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& output, uint32_t rate);

// The centring pass that CTR and VOL share. Reads length bytes from in (positioned at the data)
// and writes the centred samples to out; an odd last byte, which belongs to no sample, is copied
// unchanged so the result keeps the source's length. With peakLevel, also keeps the largest VOL
// level of all windows (0 when there is none). Progress: after each block but the last,
// MulDivTrunc(bytes, scale, length) — output bytes written for the first block, source bytes read
// for the later ones — and scale at the end. Both buffers hold kLevelBlock bytes; pass is
// allocated and covers length / 2 samples.
std::optional<StageFault> centreSamples(StageHost& host, platform::File& in, platform::File& out,
                                        uint32_t length, int scale, platform::Buffer& inBuf,
                                        platform::Buffer& outBuf, WindowPass& pass,
                                        int32_t* peakLevel);

}  // namespace telvane
