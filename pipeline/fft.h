#pragma once
// Fixed-point FFT convolution for the filter stage: a 1024-point real transform built on a
// 512-point complex one, in place on 32-bit integers, with 16.16 twiddles from tables built once
// per run. The integer arithmetic and the order of the tables decide the output samples exactly.

#include <cstddef>
#include <cstdint>

#include "platform/file.h"

namespace telvane {

inline constexpr size_t kFftPoints = 1024;     // real samples per block
inline constexpr size_t kTwiddleWords = 2560;  // per table
// Where each part of the tables starts; every part is read in order from its start.
inline constexpr size_t kTwiddleRealForward = 0;
inline constexpr size_t kTwiddleRealInverse = 256;
inline constexpr size_t kTwiddleComplexForward = 512;
inline constexpr size_t kTwiddleComplexInverse = 1536;

// 16.16 unity.
inline constexpr int32_t kFixedOne = 65536;

// Everything the transform needs, in one allocation.
struct FftWorkArea {
    int32_t block[kFftPoints];     // samples, then spectrum, then 512 × the filtered samples
    int32_t response[kFftPoints];  // 16.16 gain of every spectral word
    int32_t cosine[kTwiddleWords];
    int32_t sine[kTwiddleWords];
};
inline constexpr size_t kFftWorkAreaBytes = 28672;
static_assert(sizeof(FftWorkArea) == kFftWorkAreaBytes);

// Allocates the work area zero-filled in buffer; nullptr when the memory cannot be had.
FftWorkArea* allocateFftWorkArea(platform::Buffer& buffer);

// a ⊗ b: the 64-bit product shifted right arithmetically by 16 (rounded toward minus
// infinity), low 32 bits.
inline int32_t fixedMul(int32_t a, int32_t b) {
    return static_cast<int32_t>((int64_t{a} * int64_t{b}) >> 16);
}

// The transform uses the processor's 256-bit integer units where it has them and
// platform::setVectorUnits leaves them on; the words are the same either way.

// Fills both twiddle tables of the work area.
void BuildTwiddleTables(FftWorkArea& work);

// In place on 512 complex values d[0..1023] (real, imaginary, ...); sign +1 forward, -1 inverse.
// Unscaled.
void ComplexFft(int32_t* d, int sign, const FftWorkArea& tables);

// sign +1: 1024 real samples → spectrum (d[0] DC, d[1] Nyquist, d[2k], d[2k+1] bin k).
// sign -1: spectrum → 512 × the real samples.
void RealFft(int32_t* d, int sign, const FftWorkArea& tables);

// Forward transform of the block, every word times its gain, inverse transform. The block then
// holds 512 × the filtered samples.
void FftConvolve(FftWorkArea& work);
// The same on a block of the caller's with the response and tables of work, which it only reads:
// threads that each have a block of their own can share one work area.
void FftConvolve(int32_t* block, const FftWorkArea& work);

}  // namespace telvane
