// The stages' vector paths give the bytes of their scalar ones, through whole stages: block
// ends, odd tails and loud input where the packing saturates.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "platform/vector_units.h"
#include "sound/sound_format.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Noise over the full 16-bit range with a slow swell, so some blocks clip in the filter.
Bytes loudNoise(size_t samples) {
    Bytes out;
    uint32_t seed = 12345;
    for (size_t i = 0; i < samples; ++i) {
        seed = seed * 1664525u + 1013904223u;
        const int32_t swell = static_cast<int32_t>(i % 5000) * 12;
        const int32_t v = static_cast<int16_t>(seed >> 16) + (i % 2 ? swell : -swell);
        test::put16(out, static_cast<uint16_t>(std::clamp(v, -32768, 32767)));
    }
    return out;
}

class VectorPaths : public ::testing::Test {
  protected:
    void TearDown() override { platform::setVectorUnits(true); }

    // Runs stage once with each path and returns whether the vector one was there to compare.
    template <typename Stage>
    bool bothPaths(Stage stage, Bytes& scalar, Bytes& vector) {
        platform::setVectorUnits(false);
        EXPECT_EQ(stage(dir.file("scalar")), 1);
        const bool have = platform::setVectorUnits(true);
        EXPECT_EQ(stage(dir.file("vector")), 1);
        EXPECT_TRUE(host.failures.empty());
        scalar = test::readFile(dir.file("scalar"));
        vector = test::readFile(dir.file("vector"));
        return have;
    }

    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(VectorPaths, FilterGivesTheScalarBytes) {
    for (size_t samples : {1024u, 1537u, 20000u}) {
        const Bytes pcm = loudNoise(samples);
        test::writeFile(dir.file("in"), pcm);
        const SoundInfo s =
            describePhoneFile(PhoneFormat::Linear16, 22050, static_cast<uint32_t>(pcm.size()));
        Bytes scalar, vector;
        const bool have = bothPaths(
            [&](const std::string& out) {
                return FilterStage(host, s, dir.file("in"), out, 5600, 600,
                                   FILTER_LOW_PASS | FILTER_DTMF | FILTER_HIGH_PASS);
            },
            scalar, vector);
        if (!have) GTEST_SKIP() << "this processor has no 256-bit integer units";
        ASSERT_EQ(scalar, vector) << samples << " samples";
    }
}

TEST_F(VectorPaths, ResamplerGivesTheScalarBytes) {
    struct Rates {
        uint32_t in, out;
    };
    for (const Rates r : {Rates{22050, 8000}, Rates{8000, 44100}, Rates{6053, 8117}}) {
        const Bytes pcm = loudNoise(30011);
        test::writeFile(dir.file("in"), pcm);
        const SoundInfo s =
            describePhoneFile(PhoneFormat::Linear16, r.in, static_cast<uint32_t>(pcm.size()));
        Bytes scalar, vector;
        const bool have = bothPaths(
            [&](const std::string& out) {
                return ResampleStage(host, s, dir.file("in"), out, r.in, r.out);
            },
            scalar, vector);
        if (!have) GTEST_SKIP() << "this processor has no 256-bit integer units";
        ASSERT_EQ(scalar, vector) << r.in << " → " << r.out;
    }
}

}  // namespace
}  // namespace telvane
