#include "pipeline/fft.h"

#include <immintrin.h>

#include <cmath>
#include <limits>
#include <new>
#include <utility>

namespace telvane {

// The tables must come out the same on every machine: each step of the recurrence is formed with
// at least a 64-bit mantissa.
static_assert(std::numeric_limits<long double>::digits >= 64,
              "twiddle tables need an extended-precision long double");

namespace {

// The angles as single-precision values, which is what the tables were always built from.
constexpr float kHalfSplitAngle = 0.003067961661145091f;  // π / 1024
constexpr float kSplitAngle = 0.006135923322290182f;      // π / 512
constexpr float kTwoPi = 6.2831854820251465f;

int32_t toFixed(long double v) { return static_cast<int32_t>(v * 65536.0L); }

// One rotation recurrence: from the pair (wr, wi), `steps` times w ← w × e^{iθ}, writing each
// new pair to the tables from index `at` on. The pair is carried in single precision.
void rotate(FftWorkArea& work, size_t at, int steps, float wr, float wi, float wpr, float wpi) {
    const long double onePlusWpr = 1.0L + static_cast<long double>(wpr);
    for (int k = 0; k < steps; ++k) {
        const long double nr = static_cast<long double>(wr) * onePlusWpr -
                               static_cast<long double>(wi) * static_cast<long double>(wpi);
        const long double ni = static_cast<long double>(wi) * onePlusWpr +
                               static_cast<long double>(wr) * static_cast<long double>(wpi);
        work.cosine[at + k] = toFixed(nr);
        work.sine[at + k] = toFixed(ni);
        wr = static_cast<float>(nr);
        wi = static_cast<float>(ni);
    }
}

float rotationWpr(double halfAngle) {
    const double s = std::sin(halfAngle);
    return static_cast<float>(-2.0 * s * s);
}

void buildRealSplit(FftWorkArea& work, size_t at, float wpi) {
    const float wpr = rotationWpr(static_cast<double>(kHalfSplitAngle));
    const long double first = 1.0L + static_cast<long double>(wpr);
    work.cosine[at] = toFixed(first);
    work.sine[at] = toFixed(static_cast<long double>(wpi));
    rotate(work, at + 1, 255, static_cast<float>(first), wpi, wpr, wpi);
}

void buildComplex(FftWorkArea& work, size_t at, float direction) {
    for (int mmax = 2; mmax <= 512; mmax *= 2) {
        const float theta = direction * kTwoPi / static_cast<float>(mmax);
        const float wpr = rotationWpr(static_cast<double>(0.5f * theta));
        const float wpi = static_cast<float>(std::sin(static_cast<double>(theta)));
        work.cosine[at] = kFixedOne;
        work.sine[at] = 0;
        // The last pair written here is overwritten by the next stage's first entry.
        rotate(work, at + 1, mmax / 2, 1.0f, 0.0f, wpr, wpi);
        at += mmax / 2;
    }
}

}  // namespace

FftWorkArea* allocateFftWorkArea(platform::Buffer& buffer) {
    if (!buffer.allocate(sizeof(FftWorkArea))) return nullptr;
    // The zero-filled bytes are a valid work area of zeros.
    return std::launder(reinterpret_cast<FftWorkArea*>(buffer.data()));
}

void BuildTwiddleTables(FftWorkArea& work) {
    const float wpi = static_cast<float>(std::sin(static_cast<double>(kSplitAngle)));
    buildRealSplit(work, kTwiddleRealForward, wpi);
    buildRealSplit(work, kTwiddleRealInverse, -wpi);
    buildComplex(work, kTwiddleComplexForward, 1.0f);
    buildComplex(work, kTwiddleComplexInverse, -1.0f);
}

namespace {

// The pairs that the bit-reversal walk swaps, in its order, found once.
struct ReversalSwaps {
    uint16_t a[kFftPoints / 4], b[kFftPoints / 4];
    size_t count = 0;
    ReversalSwaps() {
        constexpr size_t n = kFftPoints;
        size_t j = 0;
        for (size_t i = 0; i < n - 1; i += 2) {
            if (j > i) {
                a[count] = static_cast<uint16_t>(i);
                b[count++] = static_cast<uint16_t>(j);
            }
            size_t m = n / 2;
            while (m >= 2 && j >= m) {
                j -= m;
                m /= 2;
            }
            j += m;
        }
    }
};

const ReversalSwaps& reversalSwaps() {
    static const ReversalSwaps swaps;
    return swaps;
}

}  // namespace

namespace {

void reverseBits(int32_t* d) {
    const ReversalSwaps& swaps = reversalSwaps();
    for (size_t s = 0; s < swaps.count; ++s) {
        std::swap(d[swaps.a[s]], d[swaps.b[s]]);
        std::swap(d[swaps.a[s] + 1], d[swaps.b[s] + 1]);
    }
}

// One stage of butterflies; every product is shifted on its own before the sums. The butterflies
// of a stage are independent, so the groups may go first.
void scalarStage(int32_t* d, size_t mmax, const int32_t* cosine, const int32_t* sine) {
    constexpr size_t n = kFftPoints;
    const size_t istep = 2 * mmax;
    // The first twiddle of a stage is one: its products are exact, so plain sums do.
    const size_t first = cosine[0] == kFixedOne && sine[0] == 0 ? 2 : 0;
    for (size_t g = 0; g < n; g += istep) {
        int32_t* lo = d + g;
        int32_t* hi = d + g + mmax;
        if (first != 0) {
            const int32_t tempr = hi[0], tempi = hi[1];
            hi[0] = lo[0] - tempr;
            hi[1] = lo[1] - tempi;
            lo[0] += tempr;
            lo[1] += tempi;
        }
        for (size_t m = first; m < mmax; m += 2) {
            const int32_t wr = cosine[m / 2];
            const int32_t wi = sine[m / 2];
            const int32_t tempr = fixedMul(wr, hi[m]) - fixedMul(wi, hi[m + 1]);
            const int32_t tempi = fixedMul(wr, hi[m + 1]) + fixedMul(wi, hi[m]);
            hi[m] = lo[m] - tempr;
            hi[m + 1] = lo[m + 1] - tempi;
            lo[m] += tempr;
            lo[m + 1] += tempi;
        }
    }
}

// a ⊗ b in eight lanes: signed 32 × 32 → 64-bit products of the even and the odd lanes, each
// shifted by 16. Only the low 32 bits of the shifted product are kept, and those are the same for
// a logical shift as for an arithmetic one.
__attribute__((target("avx2"))) inline __m256i fixedMul8(__m256i a, __m256i b) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 16);
    const __m256i odd = _mm256_srli_epi64(
        _mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 16);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// The same stage four butterflies at a time (mmax ≥ 8). The products and sums are those of
// scalarStage, word for word.
__attribute__((target("avx2"))) void vectorStage(int32_t* d, size_t mmax, const int32_t* cosine,
                                                 const int32_t* sine) {
    constexpr size_t n = kFftPoints;
    const size_t istep = 2 * mmax;
    const __m256i duplicate = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    const __m256i zero = _mm256_setzero_si256();
    for (size_t m = 0; m < mmax; m += 8) {
        const __m256i wr = _mm256_permutevar8x32_epi32(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(cosine + m / 2))),
            duplicate);
        const __m256i wi = _mm256_permutevar8x32_epi32(
            _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(sine + m / 2))),
            duplicate);
        for (size_t g = 0; g < n; g += istep) {
            int32_t* lo = d + g + m;
            int32_t* hi = d + g + mmax + m;
            const __m256i h = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(hi));
            const __m256i l = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(lo));
            const __m256i swapped = _mm256_shuffle_epi32(h, 0xB1);  // (im, re) pairs
            const __m256i a = fixedMul8(wr, h);                      // wr·re, wr·im
            const __m256i b = fixedMul8(wi, swapped);                // wi·im, wi·re
            // tempr = wr·re − wi·im, tempi = wr·im + wi·re
            const __m256i temp = _mm256_add_epi32(a, _mm256_blend_epi32(_mm256_sub_epi32(zero, b), b, 0xAA));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(hi), _mm256_sub_epi32(l, temp));
            _mm256_storeu_si256(reinterpret_cast<__m256i*>(lo), _mm256_add_epi32(l, temp));
        }
    }
}

__attribute__((target("avx2"))) void vectorResponse(int32_t* block, const int32_t* response) {
    for (size_t i = 0; i < kFftPoints; i += 8) {
        const __m256i b = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(block + i));
        const __m256i r = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(response + i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), fixedMul8(b, r));
    }
}

bool detectVector() { return __builtin_cpu_supports("avx2") != 0; }

bool& vectorEnabled() {
    static bool enabled = detectVector();
    return enabled;
}

}  // namespace

bool setFftVectorUnits(bool enabled) {
    const bool available = detectVector();
    vectorEnabled() = enabled && available;
    return vectorEnabled();
}

void ComplexFft(int32_t* d, int sign, const FftWorkArea& tables) {
    constexpr size_t n = kFftPoints;
    reverseBits(d);
    const bool vector = vectorEnabled();
    size_t p = sign > 0 ? kTwiddleComplexForward : kTwiddleComplexInverse;
    for (size_t mmax = 2; mmax < n; mmax *= 2) {
        const int32_t* cosine = tables.cosine + p;
        const int32_t* sine = tables.sine + p;
        if (vector && mmax >= 8)
            vectorStage(d, mmax, cosine, sine);
        else
            scalarStage(d, mmax, cosine, sine);
        p += mmax / 2;
    }
}

void RealFft(int32_t* d, int sign, const FftWorkArea& tables) {
    const bool forward = sign > 0;
    if (forward) ComplexFft(d, +1, tables);
    size_t t = forward ? kTwiddleRealForward : kTwiddleRealInverse;
    for (size_t k = 1; k <= 255; ++k, ++t) {
        const size_t a = 2 * k, b = 2 * k + 1, c = 1024 - 2 * k, e = 1025 - 2 * k;
        const int32_t h1r = (d[a] + d[c]) >> 1;
        const int32_t h1i = (d[b] - d[e]) >> 1;
        // These halve toward zero, unlike the shifts above.
        int32_t h2r, h2i;
        if (forward) {
            h2r = (d[b] + d[e]) / 2;
            h2i = -((d[a] - d[c]) / 2);
        } else {
            h2r = -((d[b] + d[e]) / 2);
            h2i = (d[a] - d[c]) / 2;
        }
        const int32_t wr = tables.cosine[t];
        const int32_t wi = tables.sine[t];
        d[a] = h1r + fixedMul(wr, h2r) - fixedMul(wi, h2i);
        d[b] = h1i + fixedMul(wr, h2i) + fixedMul(wi, h2r);
        d[c] = h1r - fixedMul(wr, h2r) + fixedMul(wi, h2i);
        d[e] = -h1i + fixedMul(wr, h2i) + fixedMul(wi, h2r);
    }
    const int32_t d0 = d[0], d1 = d[1];
    if (forward) {
        d[0] = d0 + d1;
        d[1] = d0 - d1;
    } else {
        d[0] = (d0 + d1) >> 1;
        d[1] = (d0 - d1) >> 1;
        ComplexFft(d, -1, tables);
    }
}

void FftConvolve(FftWorkArea& work) {
    RealFft(work.block, +1, work);
    if (vectorEnabled()) {
        vectorResponse(work.block, work.response);
    } else {
        for (size_t i = 0; i < kFftPoints; ++i)
            work.block[i] = fixedMul(work.block[i], work.response[i]);
    }
    RealFft(work.block, -1, work);
}

}  // namespace telvane
