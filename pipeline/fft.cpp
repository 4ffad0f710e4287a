#include "pipeline/fft.h"

#include <immintrin.h>

#include <cmath>
#include <limits>
#include <new>
#include <utility>

#include "platform/vector_units.h"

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

// 32-bit sums that wrap, as the vector units' do (and as the transform always relied on).
inline int32_t wrapAdd(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) + static_cast<uint32_t>(b));
}
inline int32_t wrapSub(int32_t a, int32_t b) {
    return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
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
            hi[0] = wrapSub(lo[0], tempr);
            hi[1] = wrapSub(lo[1], tempi);
            lo[0] = wrapAdd(lo[0], tempr);
            lo[1] = wrapAdd(lo[1], tempi);
        }
        for (size_t m = first; m < mmax; m += 2) {
            const int32_t wr = cosine[m / 2];
            const int32_t wi = sine[m / 2];
            const int32_t tempr = wrapSub(fixedMul(wr, hi[m]), fixedMul(wi, hi[m + 1]));
            const int32_t tempi = wrapAdd(fixedMul(wr, hi[m + 1]), fixedMul(wi, hi[m]));
            hi[m] = wrapSub(lo[m], tempr);
            hi[m + 1] = wrapSub(lo[m + 1], tempi);
            lo[m] = wrapAdd(lo[m], tempr);
            lo[m + 1] = wrapAdd(lo[m + 1], tempi);
        }
    }
}

// The split of the real transform for the pairs k = from..255 and their mirrors 1024 − 2k; the
// twiddles of pair k are at k − 1.
void scalarSplit(int32_t* d, bool forward, const int32_t* cosine, const int32_t* sine,
                 size_t from) {
    for (size_t k = from; k <= 255; ++k) {
        const size_t a = 2 * k, b = 2 * k + 1, c = 1024 - 2 * k, e = 1025 - 2 * k;
        const int32_t h1r = wrapAdd(d[a], d[c]) >> 1;
        const int32_t h1i = wrapSub(d[b], d[e]) >> 1;
        // These halve toward zero, unlike the shifts above.
        int32_t h2r, h2i;
        if (forward) {
            h2r = wrapAdd(d[b], d[e]) / 2;
            h2i = -(wrapSub(d[a], d[c]) / 2);
        } else {
            h2r = -(wrapAdd(d[b], d[e]) / 2);
            h2i = wrapSub(d[a], d[c]) / 2;
        }
        const int32_t wr = cosine[k - 1];
        const int32_t wi = sine[k - 1];
        d[a] = wrapSub(wrapAdd(h1r, fixedMul(wr, h2r)), fixedMul(wi, h2i));
        d[b] = wrapAdd(wrapAdd(h1i, fixedMul(wr, h2i)), fixedMul(wi, h2r));
        d[c] = wrapAdd(wrapSub(h1r, fixedMul(wr, h2r)), fixedMul(wi, h2i));
        d[e] = wrapAdd(wrapAdd(-h1i, fixedMul(wr, h2i)), fixedMul(wi, h2r));
    }
}

// The vector split does pairs 1..252 (63 groups of four); the last three stay scalar.
constexpr size_t kSplitVectorLast = 252;

// a ⊗ b in eight lanes: signed 32 × 32 → 64-bit products of the even and the odd lanes, each
// shifted by 16. Only the low 32 bits of the shifted product are kept, and those are the same for
// a logical shift as for an arithmetic one.
__attribute__((target("avx2"))) inline __m256i fixedMul8(__m256i a, __m256i b) {
    const __m256i even = _mm256_srli_epi64(_mm256_mul_epi32(a, b), 16);
    const __m256i odd =
        _mm256_srli_epi64(_mm256_mul_epi32(_mm256_srli_epi64(a, 32), _mm256_srli_epi64(b, 32)), 16);
    return _mm256_blend_epi32(even, _mm256_slli_epi64(odd, 32), 0xAA);
}

// Four (re, im) pairs times their twiddles (wr, wi in the even lanes):
// (wr⊗re − wi⊗im, wr⊗im + wi⊗re). The real parts are formed in the low halves of the 64-bit
// lanes, the imaginary ones in the high halves (a left shift by 16 puts bits 16..47 there).
__attribute__((target("avx2"))) inline __m256i twiddle4(__m256i h, __m256i wr, __m256i wi) {
    const __m256i hIm = _mm256_srli_epi64(h, 32);
    const __m256i rr = _mm256_mul_epi32(wr, h);
    const __m256i ri = _mm256_mul_epi32(wr, hIm);
    const __m256i ii = _mm256_mul_epi32(wi, hIm);
    const __m256i ir = _mm256_mul_epi32(wi, h);
    const __m256i re = _mm256_sub_epi32(_mm256_srli_epi64(rr, 16), _mm256_srli_epi64(ii, 16));
    const __m256i im = _mm256_add_epi32(_mm256_slli_epi64(ri, 16), _mm256_slli_epi64(ir, 16));
    return _mm256_blend_epi32(re, im, 0xAA);
}

__attribute__((target("avx2"))) inline __m256i load8(const int32_t* p) {
    return _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p));
}
__attribute__((target("avx2"))) inline void store8(int32_t* p, __m256i v) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(p), v);
}

// Four twiddles, each duplicated into its (re, im) pair of lanes.
__attribute__((target("avx2"))) inline __m256i pairTwiddles(const int32_t* w) {
    const __m256i duplicate = _mm256_setr_epi32(0, 0, 1, 1, 2, 2, 3, 3);
    return _mm256_permutevar8x32_epi32(
        _mm256_castsi128_si256(_mm_loadu_si128(reinterpret_cast<const __m128i*>(w))), duplicate);
}

struct FirstTwiddles {
    __m256i r, i;    // mmax 2
    __m256i r0, i0;  // mmax 4, first
    __m256i r1, i1;  // mmax 4, second
};

constexpr unsigned reverse5(unsigned b) {
    return ((b & 1) << 4) | ((b & 2) << 2) | (b & 4) | ((b & 8) >> 2) | ((b & 16) >> 4);
}

// Column j of the rows x0..x3 becomes the group (x0[j], x1[j], x2[j], x3[j]); columns 0, 1, 2, 3
// go to groups rev5(b) + 0, 64, 32, 96, which are rows 0, 2, 1, 3 of the partner block.
__attribute__((target("avx2"))) inline void transposeGroups(__m256i x0, __m256i x1, __m256i x2,
                                                            __m256i x3, __m256i out[4]) {
    const __m256i l01 = _mm256_unpacklo_epi64(x0, x1), h01 = _mm256_unpackhi_epi64(x0, x1);
    const __m256i l23 = _mm256_unpacklo_epi64(x2, x3), h23 = _mm256_unpackhi_epi64(x2, x3);
    out[0] = _mm256_permute2x128_si256(l01, l23, 0x20);
    out[2] = _mm256_permute2x128_si256(h01, h23, 0x20);
    out[1] = _mm256_permute2x128_si256(l01, l23, 0x31);
    out[3] = _mm256_permute2x128_si256(h01, h23, 0x31);
}

// Rows 0..3 of one block (words 8b + 256k) through both stages; out holds the rows to store at
// the same places of the partner block.
__attribute__((target("avx2"))) inline void firstStagesBlock(const int32_t* from,
                                                             const FirstTwiddles& w,
                                                             __m256i out[4]) {
    const __m256i r0 = load8(from), r1 = load8(from + 256);
    const __m256i r2 = load8(from + 512), r3 = load8(from + 768);
    // mmax 2: (r0, r2) and (r1, r3) are the pairs.
    const __m256i t0 = twiddle4(r2, w.r, w.i), t1 = twiddle4(r3, w.r, w.i);
    const __m256i a = _mm256_add_epi32(r0, t0), b = _mm256_sub_epi32(r0, t0);
    const __m256i c = _mm256_add_epi32(r1, t1), e = _mm256_sub_epi32(r1, t1);
    // mmax 4: (a, c) with the first twiddle, (b, e) with the second.
    const __m256i u0 = twiddle4(c, w.r0, w.i0), u1 = twiddle4(e, w.r1, w.i1);
    const __m256i x0 = _mm256_add_epi32(a, u0), x2 = _mm256_sub_epi32(a, u0);
    const __m256i x1 = _mm256_add_epi32(b, u1), x3 = _mm256_sub_epi32(b, u1);
    transposeGroups(x0, x1, x2, x3, out);
}

// The same with the products of the built tables done as what they are: ×1, and ×±i
// (turn holds the signs of (−im, re) or (im, −re)).
__attribute__((target("avx2"))) inline void exactFirstStagesBlock(const int32_t* from, __m256i turn,
                                                                  __m256i out[4]) {
    const __m256i r0 = load8(from), r1 = load8(from + 256);
    const __m256i r2 = load8(from + 512), r3 = load8(from + 768);
    const __m256i a = _mm256_add_epi32(r0, r2), b = _mm256_sub_epi32(r0, r2);
    const __m256i c = _mm256_add_epi32(r1, r3), e = _mm256_sub_epi32(r1, r3);
    const __m256i u1 = _mm256_sign_epi32(_mm256_shuffle_epi32(e, 0xB1), turn);
    const __m256i x0 = _mm256_add_epi32(a, c), x2 = _mm256_sub_epi32(a, c);
    const __m256i x1 = _mm256_add_epi32(b, u1), x3 = _mm256_sub_epi32(b, u1);
    transposeGroups(x0, x1, x2, x3, out);
}

// The bit reversal and the stages mmax 2 and 4 in one pass. Seen as 512 complex values, the
// bit-reversed group of four that lands at 4g comes from rev7(g) + 128k (k = 0, 2, 1, 3), so
// four rows of four neighbouring values, each row 128 apart, hold four whole groups: the two
// stages run down the columns and a 4 × 4 transpose writes each group in place. The rows of
// block b land where block rev5(b)'s rows were, so the two are done together.
__attribute__((target("avx2"))) void vectorFirstStages(int32_t* d, const int32_t* cosine,
                                                       const int32_t* sine) {
    const FirstTwiddles w{_mm256_set1_epi32(cosine[0]), _mm256_set1_epi32(sine[0]),
                          _mm256_set1_epi32(cosine[1]), _mm256_set1_epi32(sine[1]),
                          _mm256_set1_epi32(cosine[2]), _mm256_set1_epi32(sine[2])};
    // The tables as built: one, one, then a quarter turn. Those products are exact, so sums and a
    // swap with a sign give the same words.
    const bool exact = cosine[0] == kFixedOne && sine[0] == 0 && cosine[1] == kFixedOne &&
                       sine[1] == 0 && cosine[2] == 0 &&
                       (sine[2] == kFixedOne || sine[2] == -kFixedOne);
    const __m256i turn = sine[2] > 0 ? _mm256_setr_epi32(-1, 1, -1, 1, -1, 1, -1, 1)
                                     : _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1);
    for (unsigned b = 0; b < 32; ++b) {
        const unsigned partner = reverse5(b);
        if (partner < b) continue;
        __m256i mine[4], theirs[4];
        if (exact) {
            exactFirstStagesBlock(d + 8 * b, turn, mine);
            if (partner != b) exactFirstStagesBlock(d + 8 * partner, turn, theirs);
        } else {
            firstStagesBlock(d + 8 * b, w, mine);
            if (partner != b) firstStagesBlock(d + 8 * partner, w, theirs);
        }
        for (int k = 0; k < 4; ++k) store8(d + 8 * partner + 256 * k, mine[k]);
        if (partner != b)
            for (int k = 0; k < 4; ++k) store8(d + 8 * b + 256 * k, theirs[k]);
    }
}

// One stage four butterflies at a time (mmax ≥ 8). The products and sums are those of
// scalarStage, word for word.
__attribute__((target("avx2"))) void vectorStage(int32_t* d, size_t mmax, const int32_t* cosine,
                                                 const int32_t* sine) {
    constexpr size_t n = kFftPoints;
    const size_t istep = 2 * mmax;
    for (size_t m = 0; m < mmax; m += 8) {
        const __m256i wr = pairTwiddles(cosine + m / 2);
        const __m256i wi = pairTwiddles(sine + m / 2);
        for (size_t g = 0; g < n; g += istep) {
            int32_t* lo = d + g + m;
            int32_t* hi = d + g + mmax + m;
            const __m256i l = load8(lo);
            const __m256i temp = twiddle4(load8(hi), wr, wi);
            store8(hi, _mm256_sub_epi32(l, temp));
            store8(lo, _mm256_add_epi32(l, temp));
        }
    }
}

__attribute__((target("avx2"))) void vectorResponse(int32_t* block, const int32_t* response) {
    for (size_t i = 0; i < kFftPoints; i += 8)
        store8(block + i, fixedMul8(load8(block + i), load8(response + i)));
}

// The real transform's split of pairs k = 1..252, four at a time: the front pairs k..k+3 load
// forwards, their mirrors 1024 − 2k load backwards and are reversed into the same lanes. Every
// word is formed with the same sums and products as scalarSplit's.
__attribute__((target("avx2"))) void vectorSplit(int32_t* d, bool forward, const int32_t* cosine,
                                                 const int32_t* sine) {
    // Forward h2 = ((b+e)/2, −((a−c)/2)), inverse h2 = (−((b+e)/2), (a−c)/2).
    const __m256i signs = forward ? _mm256_setr_epi32(1, -1, 1, -1, 1, -1, 1, -1)
                                  : _mm256_setr_epi32(-1, 1, -1, 1, -1, 1, -1, 1);
    const __m256i zero = _mm256_setzero_si256();
    for (size_t k = 1; k + 3 <= kSplitVectorLast; k += 4) {
        int32_t* front = d + 2 * k;
        int32_t* back = d + kFftPoints - 2 * k - 6;
        const __m256i f = load8(front);
        const __m256i m = _mm256_permute4x64_epi64(load8(back), 0x1B);
        const __m256i sum = _mm256_add_epi32(f, m);   // a + c, b + e
        const __m256i diff = _mm256_sub_epi32(f, m);  // a − c, b − e
        // (h1r, h1i) halve toward minus infinity.
        const __m256i h1 =
            _mm256_blend_epi32(_mm256_srai_epi32(sum, 1), _mm256_srai_epi32(diff, 1), 0xAA);
        // (a − c, b + e) halved toward zero, then swapped into (re, im) order and signed.
        const __m256i u = _mm256_blend_epi32(diff, sum, 0xAA);
        const __m256i half = _mm256_srai_epi32(_mm256_add_epi32(u, _mm256_srli_epi32(u, 31)), 1);
        const __m256i h2 = _mm256_sign_epi32(_mm256_shuffle_epi32(half, 0xB1), signs);
        const size_t t = k - 1;
        const __m256i w = twiddle4(h2, pairTwiddles(cosine + t), pairTwiddles(sine + t));
        store8(front, _mm256_add_epi32(h1, w));
        // (h1r − wr, −h1i + wi)
        const __m256i rest = _mm256_sub_epi32(h1, w);
        const __m256i mirrored = _mm256_blend_epi32(rest, _mm256_sub_epi32(zero, rest), 0xAA);
        store8(back, _mm256_permute4x64_epi64(mirrored, 0x1B));
    }
}

}  // namespace

void ComplexFft(int32_t* d, int sign, const FftWorkArea& tables) {
    constexpr size_t n = kFftPoints;
    const bool vector = platform::vectorUnitsEnabled();
    size_t p = sign > 0 ? kTwiddleComplexForward : kTwiddleComplexInverse;
    size_t mmax = 2;
    if (vector) {
        vectorFirstStages(d, tables.cosine + p, tables.sine + p);
        p += 3;
        mmax = 8;
    } else {
        reverseBits(d);
    }
    for (; mmax < n; mmax *= 2) {
        const int32_t* cosine = tables.cosine + p;
        const int32_t* sine = tables.sine + p;
        if (vector)
            vectorStage(d, mmax, cosine, sine);
        else
            scalarStage(d, mmax, cosine, sine);
        p += mmax / 2;
    }
}

void RealFft(int32_t* d, int sign, const FftWorkArea& tables) {
    const bool forward = sign > 0;
    if (forward) ComplexFft(d, +1, tables);
    const size_t t = forward ? kTwiddleRealForward : kTwiddleRealInverse;
    size_t k = 1;
    if (platform::vectorUnitsEnabled()) {
        vectorSplit(d, forward, tables.cosine + t, tables.sine + t);
        k = kSplitVectorLast + 1;
    }
    scalarSplit(d, forward, tables.cosine + t, tables.sine + t, k);
    const int32_t d0 = d[0], d1 = d[1];
    if (forward) {
        d[0] = wrapAdd(d0, d1);
        d[1] = wrapSub(d0, d1);
    } else {
        d[0] = wrapAdd(d0, d1) >> 1;
        d[1] = wrapSub(d0, d1) >> 1;
        ComplexFft(d, -1, tables);
    }
}

void FftConvolve(int32_t* block, const FftWorkArea& work) {
    RealFft(block, +1, work);
    if (platform::vectorUnitsEnabled()) {
        vectorResponse(block, work.response);
    } else {
        for (size_t i = 0; i < kFftPoints; ++i) block[i] = fixedMul(block[i], work.response[i]);
    }
    RealFft(block, -1, work);
}

void FftConvolve(FftWorkArea& work) { FftConvolve(work.block, work); }

}  // namespace telvane
