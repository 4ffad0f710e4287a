#pragma once
// The measures of a sound in a file, in stretches heard side by side on several threads: each
// stretch is read by its own worker, and the stretches are joined in order into the measures of
// the whole, the same to the last bit as one pass over the sound would give.
//
// The scan (waveform, peak, clipping, DC, the silences) needs nothing from the stretch before
// and is joined by sums and extremes. The level's envelope and the DTMF receiver carry state
// from sample to sample: a stretch's meter and receiver start a little before the stretch, so
// that they have settled when it begins. Where the state they reach there is not the one the
// stretch before ended in, the stretch is heard again, from that true state.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "check/prompt_check.h"

namespace telvane {

// How the samples lie in the file: each read at any place, decoded by itself.
enum class SampleCoding { Linear16, Linear8, ALaw, MuLaw };

// Mono samples in a file (16-bit ones little-endian).
struct SampleFile {
    std::string path;
    uint64_t offset = 0;  // of the first sample
    uint64_t samples = 0;
    SampleCoding coding = SampleCoding::Linear16;
};

struct MeasureStretches {
    uint64_t samples = 0;    // of a stretch (rounded up to even); 0: from the length and threads
    size_t threads = 0;      // 0: as many as there are cores, up to 16
    double levelWarmUp = 2;  // seconds heard before a stretch to settle the level's envelope
    // Receiver blocks heard before a stretch: its tone filters start afresh with each block, so
    // only its last decisions carry over.
    size_t dtmfWarmUpBlocks = 8;
};

// How a measure went: stretches, and those heard again for the level or the digits.
struct StretchRuns {
    size_t stretches = 0;
    size_t levelReheard = 0;
    size_t dtmfReheard = 0;
};

enum class StretchFault { None, Read, Memory };

// settled(samples done): after each stretch is joined, on the calling thread.
struct StretchedMeasure {
    std::optional<PromptMeasures> measures;  // none after a fault
    StretchFault fault = StretchFault::None;
    StretchRuns runs;
};
StretchedMeasure measureInStretches(const SampleFile& file, uint32_t rate, FullScale fullScale,
                                    uint16_t silenceThresholdPercent,
                                    const MeasureStretches& stretches = {},
                                    const std::function<void(uint64_t)>& settled = {});

}  // namespace telvane
