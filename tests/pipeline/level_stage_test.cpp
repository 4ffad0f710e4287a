/*
 * Runs LevelStage on sounds written to a scratch directory and measures the file it produces with
 * SpeechLevelMeter. The cases cover a target that is reached, one that the peak ceiling prevents,
 * and silence, which must fail without leaving an output. The parsing of level texts is checked
 * separately, without files.
 */
#include "pipeline/level_stage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/faults.h"
#include "platform/file.h"
#include "sound/speech_level.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using Samples = std::vector<int16_t>;

// Needs sound that has a measurable level, since the result is dereferenced without a check. The
// rate matches the one that write puts in the description.
double levelOf(const Samples& s) {
    SpeechLevelMeter m(8000);
    m.add(s.data(), s.size());
    return m.result()->levelDbov;
}

class Levelling : public ::testing::Test {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
    SoundInfo write(const Samples& x) {
        test::writeFile(input(), test::samplesToBytes(x));
        SoundInfo s;
        s.formatTag = PHONE_LINEAR;
        s.format.nSamplesPerSec = 8000;
        // Two bytes a sample, so 16000 samples are described as 32000 bytes.
        s.dataLength = static_cast<uint32_t>(2 * x.size());
        s.sampleCount = static_cast<uint32_t>(x.size());
        return s;
    }
    std::string input() const { return dir.file("in"); }
    std::string output() const { return dir.file("out"); }
    test::ScratchDir dir;
    test::RecordingHost host;
};

struct LevelCase {
    const char* name;
    double amplitude;
    double target;
};

class LevellingTo : public Levelling, public ::testing::WithParamInterface<LevelCase> {};

TEST_P(LevellingTo, ReachesTheTarget) {
    const auto c = GetParam();
    // The last argument is the period in samples, about 18.2 for 440 Hz.
    const SoundInfo s = write(test::tone(16000, c.amplitude, 8000 / 440.0));
    LevelResult r;
    ASSERT_EQ(LevelStage(host, s, input(), output(), c.target, -1, r), 1);
    EXPECT_FALSE(r.limitedToDbov);
    const Samples out = test::bytesToSamples(test::readFile(output()));
    ASSERT_EQ(out.size(), 16000u);
    EXPECT_NEAR(levelOf(out), c.target, 0.05);
    EXPECT_EQ(host.progressValues.back(), 100);
}

INSTANTIATE_TEST_SUITE_P(Targets, LevellingTo,
                         ::testing::Values(LevelCase{"Up", 300, -26}, LevelCase{"Down", 12000, -26},
                                           LevelCase{"Quiet", 3000, -40}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(Levelling, ThePeakCeilingHoldsItBelowTheTarget) {
    Samples x = test::tone(16000, 300, 8000 / 440.0);
    // Half of full scale leaves 6.02 dB of headroom; with the ceiling at -1 the gain can be only
    // 5.02 dB, far less than the quiet tone needs to reach -26.
    x[5000] = 16384;  // a click at -6 dBFS
    const SoundInfo s = write(x);
    LevelResult r;
    // Falling short of the target still counts as success; limitedToDbov tells the caller which
    // level was reached.
    ASSERT_EQ(LevelStage(host, s, input(), output(), -26, -1, r), 1);
    ASSERT_TRUE(r.limitedToDbov);
    EXPECT_NEAR(r.gainDb, 20 * std::log10(32768 / 16384.0) - 1, 0.01);
    const Samples out = test::bytesToSamples(test::readFile(output()));
    EXPECT_NEAR(20 * std::log10(out[5000] / 32768.0), -1, 0.01);
    EXPECT_NEAR(levelOf(out), *r.limitedToDbov, 0.05);
    EXPECT_LT(*r.limitedToDbov, -27);
}

TEST_F(Levelling, SilenceIsRefused) {
    const SoundInfo s = write(Samples(8000, 0));
    LevelResult r;
    EXPECT_EQ(LevelStage(host, s, input(), output(), -26, -1, r), 0);
    EXPECT_EQ(host.failures,
              (std::vector<std::string>{"LVL: This file holds no speech to bring to a level."}));
    EXPECT_FALSE(platform::fileExists(output()));
    // A batch host gets a shorter text for the same refusal, and it is reported under no error
    // counter.
    test::BatchRecordingHost batch;
    EXPECT_EQ(LevelStage(batch, s, input(), output(), -26, -1, r), 0);
    EXPECT_EQ(batch.texts, (std::vector<std::string>{"LVL: No speech to level."}));
    EXPECT_EQ(batch.counters, (std::vector<ErrorCounter>{ErrorCounter::None}));
}

TEST(LevelText, ParsesLevelsInRange) {
    EXPECT_EQ(parseLevelDbov("-26"), -26);
    EXPECT_EQ(parseLevelDbov("-23.5 "), -23.5);
    EXPECT_EQ(parseLevelDbov("0"), 0);
    // Trailing text is refused although a trailing blank is accepted above. nan needs its own case
    // because it compares false with both limits, so a check for being below or above them would
    // let it through.
    for (const char* bad : {"", "loud", "-26dB", "1", "-61", "nan", "-inf"})
        EXPECT_FALSE(parseLevelDbov(bad)) << bad;
}

}  // namespace
}  // namespace telvane
