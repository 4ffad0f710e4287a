/*
 * Tests the fixed-point FFT behind the filter: the 16.16 product, the work area, the twiddle
 * tables, the transforms and the convolution. A work area is allocated, its tables are built, the
 * block and the response gains are filled in, and FftConvolve then transforms the block, applies
 * the gains and transforms back in place. Results are checked against floating-point formulas
 * within a tolerance and against pinned hashes bit for bit. The last group runs the same input
 * through the scalar and the 256-bit paths, which must agree in every word.
 */
#include "pipeline/fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <vector>

#include "pipeline/filter_stage.h"
#include "platform/faults.h"
#include "platform/vector_units.h"

namespace telvane {
namespace {

// Gives each test a work area with its tables built. The area lives inside the buffer, so work is
// valid only as long as the buffer member is. The gains start at zero from the allocation, so a
// test that convolves has to set them first.
class Fft : public ::testing::Test {
  protected:
    void SetUp() override {
        work = allocateFftWorkArea(buffer);
        ASSERT_NE(work, nullptr);
        BuildTwiddleTables(*work);
    }
    void TearDown() override { platform::FaultInjector::reset(); }

    // A reproducible block of 16-bit samples.
    void fillNoise(uint32_t seed, int amplitude = 32768) {
        for (size_t i = 0; i < kFftPoints; ++i) {
            seed = seed * 1103515245u + 12345u;
            // Drops the generator's weak low bits, then maps to -amplitude..amplitude-1; the
            // default 32768 covers exactly the 16-bit range.
            work->block[i] = static_cast<int32_t>((seed >> 8) % (2u * amplitude)) - amplitude;
        }
    }
    void setGains(int32_t gain) { std::fill_n(work->response, kFftPoints, gain); }

    // Hashes each word low byte first by shifting, so the result doesn't depend on the machine's
    // byte order. The pinned values hold only for this start value, multiplier and order of xor
    // and multiply.
    static uint64_t fnv(const int32_t* words, size_t count) {
        uint64_t h = 1469598103934665603ull;
        for (size_t i = 0; i < count; ++i) {
            const uint32_t w = static_cast<uint32_t>(words[i]);
            for (int b = 0; b < 4; ++b) {
                h ^= (w >> (8 * b)) & 0xFF;
                h *= 1099511628211ull;
            }
        }
        return h;
    }

    platform::Buffer buffer;
    FftWorkArea* work = nullptr;
};

TEST(FixedProduct, ShiftsTheSixtyFourBitProductTowardMinusInfinity) {
    // 3 × 32768 is 1.5 in 16.16 and gives 1, while -1.5 gives -2: the shift floors and doesn't
    // round toward zero.
    EXPECT_EQ(fixedMul(3, 32768), 1);
    EXPECT_EQ(fixedMul(-3, 32768), -2);
    EXPECT_EQ(fixedMul(-1, 1), -1);
    EXPECT_EQ(fixedMul(12345, kFixedOne), 12345);
    EXPECT_EQ(fixedMul(-12345, kFixedOne), -12345);
    // The product does not overflow 32 bits first; the result keeps the low 32 bits.
    EXPECT_EQ(fixedMul(1 << 24, 1 << 20), 1 << 28);
    // 2^50 shifted right by 16 is 2^34, whose low 32 bits are all zero.
    EXPECT_EQ(fixedMul(1 << 30, 1 << 20), 0);
    // 2^25 × (2^16 - 1) is 2^41 - 2^25, and the shift by 16 leaves 2^25 - 2^9.
    EXPECT_EQ(fixedMul(33554432, 65535), 33554432 - 512);
}

TEST(FftWork, AreaIsOneZeroFilledAllocationThatMayFail) {
    platform::Buffer b;
    FftWorkArea* w = allocateFftWorkArea(b);
    ASSERT_NE(w, nullptr);
    EXPECT_EQ(b.size(), 28672u);
    for (size_t i = 0; i < kTwiddleWords; ++i) ASSERT_EQ(w->cosine[i] | w->sine[i], 0);
    // Clears earlier counts so that the next allocation is the one that fails.
    platform::FaultInjector::reset();
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    platform::Buffer failing;
    EXPECT_EQ(allocateFftWorkArea(failing), nullptr);
    // This test has no fixture to clean up after it, so it clears the injector itself before other
    // tests allocate.
    platform::FaultInjector::reset();
}

TEST_F(Fft, TablesStartEachSectionAsBuilt) {
    // The real-transform section starts at k = 1, not at angle zero: cos(π/512) × 65536 is about
    // 65534.8 and the sine about 402.1, both truncated.
    EXPECT_EQ(work->cosine[0], 65534);
    EXPECT_EQ(work->sine[0], 402);
    EXPECT_EQ(work->cosine[256], 65534);
    EXPECT_EQ(work->sine[256], -402);
    // Complex stages: mmax 2 has one entry, mmax 4 starts at 513, mmax 8 at 515, ...
    for (size_t start : {512u, 513u, 515u, 519u, 527u, 543u, 575u, 639u, 767u}) {
        // Each complex stage begins at angle zero, so its first entry is exactly one and zero. A
        // stage holds mmax / 2 entries, which puts the starts at 512, 513, 515, 519 and so on; the
        // inverse copy lies 1024 words further on.
        EXPECT_EQ(work->cosine[start], 65536) << start;
        EXPECT_EQ(work->sine[start], 0) << start;
        EXPECT_EQ(work->cosine[start + 1024], 65536) << start;
        EXPECT_EQ(work->sine[start + 1024], 0) << start;
    }
    // mmax 4: the quarter turn.
    EXPECT_LE(std::abs(work->cosine[514]), 1);
    EXPECT_EQ(work->sine[514], 65536);
}

TEST_F(Fft, InverseSectionsDifferOnlyInTheSignOfTheSine) {
    for (size_t i = 0; i < 256; ++i) {
        ASSERT_EQ(work->cosine[256 + i], work->cosine[i]) << i;
        ASSERT_EQ(work->sine[256 + i], -work->sine[i]) << i;
    }
    // The nine complex stages hold 1 + 2 + 4 + ... + 256 = 511 entries.
    for (size_t i = 0; i < 511; ++i) {
        ASSERT_EQ(work->cosine[1536 + i], work->cosine[512 + i]) << i;
        ASSERT_EQ(work->sine[1536 + i], -work->sine[512 + i]) << i;
    }
}

TEST_F(Fft, TablesFollowTheCircleWithinTruncation) {
    const double theta = M_PI / 512;
    // Entry k - 1 holds the angle k × π/512. The allowance of 1.5 covers truncation, which takes
    // up to one unit, and a little drift.
    for (int k = 1; k <= 256; ++k) {
        EXPECT_NEAR(work->cosine[k - 1], std::cos(k * theta) * 65536, 1.5) << k;
        EXPECT_NEAR(work->sine[k - 1], std::sin(k * theta) * 65536, 1.5) << k;
    }
    // The index runs on from stage to stage without being reset, so this also proves the sections
    // are packed with no gaps.
    size_t p = 512;
    for (int mmax = 2; mmax <= 512; mmax *= 2) {
        for (int j = 0; j < mmax / 2; ++j, ++p) {
            const double phi = 2 * M_PI / mmax * j;
            EXPECT_NEAR(work->cosine[p], std::cos(phi) * 65536, 1.5) << mmax << " " << j;
            EXPECT_NEAR(work->sine[p], std::sin(phi) * 65536, 1.5) << mmax << " " << j;
        }
    }
}

TEST_F(Fft, TablesAreTheSameBitsEveryRun) {
    // Pinned from a build checked word for word against a separate model of the recurrence.
    EXPECT_EQ(fnv(work->cosine, 1024), 1058091699221655297u);
    EXPECT_EQ(fnv(work->sine, 1024), 6305944943528256822u);
    EXPECT_EQ(fnv(work->cosine + 1536, 512), 18123052382300566537u);
    EXPECT_EQ(fnv(work->sine + 1536, 512), 3227559845432442654u);
}

TEST_F(Fft, ForwardTransformIsTheSpectrumInItsLayout) {
    fillNoise(7, 20000);
    // The transform works in place, so the input is saved first for the direct sum.
    std::vector<double> x(work->block, work->block + kFftPoints);
    RealFft(work->block, +1, *work);
    // Bin k of the layout is the sum of x[j] e^{+2πijk/1024}.
    auto bin = [&](size_t k) {
        std::complex<double> s = 0;
        for (size_t j = 0; j < kFftPoints; ++j)
            s += x[j] * std::polar(1.0, 2 * M_PI * double(j * k % kFftPoints) / kFftPoints);
        return s;
    };
    const double tolerance = 2e-4 * 20000 * 1024;  // the 16.16 twiddles' rounding
    // For real input bins 0 and 512 have no imaginary part, so the layout packs their real parts
    // into words 0 and 1. Other bins take words 2k and 2k + 1.
    EXPECT_NEAR(work->block[0], bin(0).real(), tolerance);
    EXPECT_NEAR(work->block[1], bin(512).real(), tolerance);
    for (size_t k : {1u, 2u, 100u, 255u, 256u, 257u, 400u, 511u}) {
        const auto b = bin(k);
        EXPECT_NEAR(work->block[2 * k], b.real(), tolerance) << k;
        EXPECT_NEAR(work->block[2 * k + 1], b.imag(), tolerance) << k;
    }
}

TEST_F(Fft, ComplexPairIsUnscaledAndReversible) {
    fillNoise(99, 1000);
    std::vector<int32_t> original(work->block, work->block + kFftPoints);
    // The block is 512 complex pairs. Neither direction divides, so the round trip multiplies by
    // 512; the tolerance of 512 × 8 is thus 8 units of the original.
    ComplexFft(work->block, +1, *work);
    ComplexFft(work->block, -1, *work);
    for (size_t i = 0; i < kFftPoints; ++i)
        ASSERT_NEAR(work->block[i], 512 * original[i], 512 * 8) << i;
}

TEST_F(Fft, ZerosStayZeroWhateverTheResponse) {
    for (int32_t gain : {0, 12345, kFixedOne}) {
        setGains(gain);
        std::fill_n(work->block, kFftPoints, 0);
        FftConvolve(*work);
        for (size_t i = 0; i < kFftPoints; ++i) ASSERT_EQ(work->block[i], 0) << gain << " " << i;
    }
}

TEST_F(Fft, ZeroGainsGiveZeros) {
    fillNoise(3);
    setGains(0);
    FftConvolve(*work);
    for (size_t i = 0; i < kFftPoints; ++i) ASSERT_EQ(work->block[i], 0) << i;
}

// Full-scale noise comes back within ±8 units: the floor of every product biases down.
TEST_F(Fft, UnityGainsGiveTheBlockBackTimes512) {
    for (uint32_t seed : {1u, 2u, 3u}) {
        fillNoise(seed);
        std::vector<int32_t> original(work->block, work->block + kFftPoints);
        setGains(kFixedOne);
        FftConvolve(*work);
        // Shifting right by 9 takes out the factor of 512, as a caller must do to get samples
        // back.
        for (size_t i = 0; i < kFftPoints; ++i)
            ASSERT_NEAR(work->block[i] >> 9, original[i], 10) << seed << " " << i;
    }
}

TEST_F(Fft, ConstantBlockIsAllDc) {
    const int32_t v = 1000;
    std::fill_n(work->block, kFftPoints, v);
    RealFft(work->block, +1, *work);
    // A constant of 1000 sums to 1024000 in word 0; the other words, including the top bin in word
    // 1, should be near zero.
    EXPECT_NEAR(work->block[0], 1024 * v, 8);
    for (size_t i = 1; i < kFftPoints; ++i) ASSERT_NEAR(work->block[i], 0, 8) << i;

    for (int32_t dcGain : {0, kFixedOne}) {
        std::fill_n(work->block, kFftPoints, v);
        setGains(kFixedOne);
        // Word 0 is the gain of DC alone. It is set after setGains, which would overwrite it, and
        // zeroing it must remove the whole constant block.
        work->response[0] = dcGain;
        FftConvolve(*work);
        for (size_t i = 0; i < kFftPoints; ++i)
            ASSERT_NEAR(work->block[i], dcGain == 0 ? 0 : 512 * v, 512) << dcGain << " " << i;
    }
}

TEST_F(Fft, ConvolutionIsTheSameBitsEveryRun) {
    // Pinned from a build checked word for word against a separate model of the transform.
    fillNoise(12345);
    // Shapes multiply into the gains already there, so the response has to start at one; starting
    // from zeros would leave everything silent.
    setGains(kFixedOne);
    ShapeFilterResponse(work->response, 8000, 5600, 600,
                        FILTER_LOW_PASS | FILTER_DTMF | FILTER_HIGH_PASS);
    FftConvolve(*work);
    EXPECT_EQ(fnv(work->block, kFftPoints), 790365893231229534u);
}

}  // namespace
}  // namespace telvane

namespace telvane {
namespace {

// The 256-bit path must give the scalar words exactly, on any input.
TEST(FftVectorUnits, SameWordsAsScalar) {
    platform::Buffer a, b;
    FftWorkArea* scalar = allocateFftWorkArea(a);
    FftWorkArea* vector = allocateFftWorkArea(b);
    BuildTwiddleTables(*scalar);
    BuildTwiddleTables(*vector);
    uint32_t seed = 12345;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return static_cast<int32_t>(seed >> 8) - (1 << 23);
    };
    for (int round = 0; round < 50; ++round) {
        for (size_t i = 0; i < kFftPoints; ++i) {
            // next() gives a signed 24-bit value, so the first shift leaves 16 bits and the second
            // narrows them down to 8 as the rounds go on. Both blocks are refilled each round
            // because the convolution overwrites them.
            scalar->block[i] = vector->block[i] = (next() >> 8) >> (round % 9);  // 16-bit samples
            scalar->response[i] = vector->response[i] = next() & 0xFFFF;         // gains below one
        }
        platform::setVectorUnits(false);
        FftConvolve(*scalar);
        // The return value tells whether the processor has the units. Without them the comparison
        // would prove nothing, so the test is skipped.
        const bool haveVector = platform::setVectorUnits(true);
        FftConvolve(*vector);
        if (!haveVector) GTEST_SKIP() << "this processor has no 256-bit integer units";
        for (size_t i = 0; i < kFftPoints; ++i) ASSERT_EQ(scalar->block[i], vector->block[i]) << i;
    }
}

// Each part on its own, on words of every size (the sums wrap as the scalar ones do).
TEST(FftVectorUnits, EveryPartGivesTheScalarWords) {
    struct Part {
        const char* name;
        // A plain function pointer is enough because the lambdas below capture nothing.
        void (*run)(int32_t*, const FftWorkArea&);
    };
    const Part parts[] = {
        {"forward complex", [](int32_t* d, const FftWorkArea& t) { ComplexFft(d, +1, t); }},
        {"inverse complex", [](int32_t* d, const FftWorkArea& t) { ComplexFft(d, -1, t); }},
        {"forward real", [](int32_t* d, const FftWorkArea& t) { RealFft(d, +1, t); }},
        {"inverse real", [](int32_t* d, const FftWorkArea& t) { RealFft(d, -1, t); }},
    };
    platform::Buffer buffer;
    FftWorkArea* tables = allocateFftWorkArea(buffer);
    BuildTwiddleTables(*tables);
    uint32_t seed = 99;
    auto next = [&] {
        // Uses all 32 bits of the state, so the widest rounds overflow inside the transform and
        // the two paths must wrap alike.
        seed = seed * 1664525u + 1013904223u;
        return static_cast<int32_t>(seed);
    };
    for (const Part& part : parts) {
        for (int round = 0; round < 40; ++round) {
            std::vector<int32_t> scalar(kFftPoints), vector(kFftPoints);
            // Full 32-bit words, then narrower ones down to 16-bit samples.
            for (size_t i = 0; i < kFftPoints; ++i) scalar[i] = vector[i] = next() >> (round % 17);
            platform::setVectorUnits(false);
            part.run(scalar.data(), *tables);
            const bool haveVector = platform::setVectorUnits(true);
            part.run(vector.data(), *tables);
            if (!haveVector) GTEST_SKIP() << "this processor has no 256-bit integer units";
            for (size_t i = 0; i < kFftPoints; ++i)
                ASSERT_EQ(scalar[i], vector[i]) << part.name << " round " << round << " word " << i;
        }
    }
}

// A unit impulse at each position lands every word of the bit reversal where the scalar walk
// puts it.
TEST(FftVectorUnits, ImpulsesAnywhereGiveTheScalarWords) {
    platform::Buffer buffer;
    FftWorkArea* tables = allocateFftWorkArea(buffer);
    BuildTwiddleTables(*tables);
    for (size_t at = 0; at < kFftPoints; ++at) {
        std::vector<int32_t> scalar(kFftPoints, 0), vector(kFftPoints, 0);
        // The value differs for each position, so a word that lands in the wrong place can't pass
        // for another impulse.
        scalar[at] = vector[at] = 1000 + static_cast<int32_t>(at);
        platform::setVectorUnits(false);
        ComplexFft(scalar.data(), +1, *tables);
        const bool haveVector = platform::setVectorUnits(true);
        ComplexFft(vector.data(), +1, *tables);
        if (!haveVector) GTEST_SKIP() << "this processor has no 256-bit integer units";
        ASSERT_EQ(scalar, vector) << at;
    }
}

// The built tables let the first two stages skip their products; any other tables take them.
TEST(FftVectorUnits, OtherFirstTwiddlesGiveTheScalarWords) {
    platform::Buffer buffer;
    FftWorkArea* tables = allocateFftWorkArea(buffer);
    // (cos, sin) of the mmax 2 entry and the two mmax 4 entries.
    const int32_t firsts[][6] = {
        {kFixedOne, 0, kFixedOne, 0, 1, kFixedOne},  // nearly a quarter turn
        {kFixedOne, 1, kFixedOne, 0, 0, kFixedOne},  // not quite one
        {65535, 0, kFixedOne, 0, 0, -kFixedOne},    {kFixedOne, 0, kFixedOne, 0, 0, kFixedOne / 2},
        {-40000, 51234, 12345, -65536, 7, 3},
    };
    uint32_t seed = 5;
    for (const auto& f : firsts) {
        // Starts again from the built tables because the loop below replaces just the first three
        // entries of each complex section.
        BuildTwiddleTables(*tables);
        for (size_t base : {kTwiddleComplexForward, kTwiddleComplexInverse}) {
            for (int e = 0; e < 3; ++e) {
                // Entry 0 is the mmax 2 stage and entries 1 and 2 the mmax 4 stage. Both
                // directions get the same values, without the usual change of sign, since the test
                // compares two paths and not a true transform.
                tables->cosine[base + e] = f[2 * e];
                tables->sine[base + e] = f[2 * e + 1];
            }
        }
        for (int sign : {+1, -1}) {
            std::vector<int32_t> scalar(kFftPoints), vector(kFftPoints);
            for (size_t i = 0; i < kFftPoints; ++i) {
                seed = seed * 1664525u + 1013904223u;
                // Shifts the signed word down to 26 bits, well beyond the 16-bit samples the
                // filter normally feeds in.
                scalar[i] = vector[i] = static_cast<int32_t>(seed) >> 6;
            }
            platform::setVectorUnits(false);
            ComplexFft(scalar.data(), sign, *tables);
            const bool haveVector = platform::setVectorUnits(true);
            ComplexFft(vector.data(), sign, *tables);
            if (!haveVector) GTEST_SKIP() << "this processor has no 256-bit integer units";
            ASSERT_EQ(scalar, vector)
                << f[0] << " " << f[1] << " " << f[4] << " " << f[5] << " sign " << sign;
        }
    }
}

}  // namespace
}  // namespace telvane
