/*
 * Computes, for each sample, the mean of the up to 2w + 1 samples around it, the sample's distance
 * from that mean, and two levels scaled from the average deviation. referencePass does the work in
 * one forward sweep, carrying its sums from sample to sample; the backward, centred and peak
 * helpers only rearrange or reduce its steps. mixedSound supplies repeatable input.
 */
#pragma once
// A plain, whole-sound-in-memory rendering of the moving window, written straight from its
// definition with 32-bit bookkeeping and the window count worked out from the indices. The
// streaming engine and the stages must agree with it sample for sample.

#include <algorithm>
#include <cstdint>
#include <vector>

#include "sound/sound_format.h"

namespace telvane::test {

struct ReferenceStep {
    int32_t mean;
    int32_t centred;
    int32_t volumeLevel;
    int32_t silenceLevel;
    int32_t count;
};

inline int32_t clamp16(int32_t v) { return std::clamp(v, -32767, 32767); }

inline std::vector<ReferenceStep> referencePass(const std::vector<int16_t>& x, int32_t w) {
    const int32_t n = static_cast<int32_t>(x.size());
    // Only w samples are loaded, because the loop brings in x[w] itself at i = 0. If w reaches n,
    // everything is loaded here and nothing enters later.
    const int32_t first = std::min(w, n);
    int32_t sum = 0, pos = 0, neg = 0;
    if (first > 0) {
        for (int32_t j = 0; j < first; ++j) sum += x[j];
        const int32_t m = sum / first;
        for (int32_t j = 0; j < first; ++j) {
            if (x[j] > m)
                pos += x[j] - m;
            else
                neg += x[j] - m;
        }
    }
    std::vector<ReferenceStep> steps;
    for (int32_t i = 0; i < n; ++i) {
        const bool left = i - w - 1 >= 0;
        const bool entered = i + w <= n - 1;
        int32_t r = 0, a = 0;
        if (left) {
            r = x[i - w - 1];
            sum -= r;
        }
        if (entered) {
            a = x[i + w];
            sum += a;
        }
        // The window shrinks at the ends: with n = 10 and w = 3 it holds 4 samples at i = 0 and 7
        // at i = 5.
        const int32_t count = std::min(n - 1, i + w) - std::max(0, i - w) + 1;
        const int32_t m = sum / count;
        // A leaving sample is measured against the new mean, not the one it entered with, so pos
        // and neg depend on the order of these steps. For {0, 10} and w = 1 the first d is 2,
        // though the true average deviation is 5.
        if (left) {
            if (r > m)
                pos -= r - m;
            else
                neg -= r - m;
        }
        if (entered) {
            if (a > m)
                pos += a - m;
            else
                neg += a - m;
        }
        const int32_t d = clamp16((pos - neg) / count);
        steps.push_back({m, clamp16(x[i] - m), clamp16(MulDivRound(d, 16, 10)),
                         clamp16(MulDivRound(d, 20, 10)), count});
    }
    return steps;
}

// The steps come out in reversed order too: the first belongs to the last sample.
inline std::vector<ReferenceStep> referenceBackward(std::vector<int16_t> x, int32_t w) {
    std::reverse(x.begin(), x.end());
    return referencePass(x, w);
}

inline std::vector<int16_t> referenceCentred(const std::vector<int16_t>& x, int32_t w) {
    std::vector<int16_t> c;
    for (const auto& s : referencePass(x, w)) c.push_back(static_cast<int16_t>(s.centred));
    return c;
}

inline int32_t referencePeak(const std::vector<int16_t>& x, int32_t w) {
    int32_t peak = 0;
    for (const auto& s : referencePass(x, w)) peak = std::max(peak, s.volumeLevel);
    return peak;
}

// A few sounds of the kinds the stages meet: tones on an offset, noise, steps.
inline std::vector<int16_t> mixedSound(size_t n, uint32_t seed = 1) {
    std::vector<int16_t> x(n);
    uint32_t s = seed;
    for (size_t i = 0; i < n; ++i) {
        s = s * 1103515245u + 12345u;
        const int noise = static_cast<int>((s >> 16) & 0x3FFF) - 0x2000;
        const int tone = ((i / 7) % 2 == 0) ? 9000 : -9000;
        const int offset = (i / 5000) % 2 == 0 ? 1500 : -2500;
        x[i] = static_cast<int16_t>(std::clamp(noise + tone + offset, -32768, 32767));
    }
    return x;
}

}  // namespace telvane::test
