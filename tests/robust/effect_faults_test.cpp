// A fault at every step of each effect on the current sound.

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "pipeline/effect_chain.h"
#include "pipeline/filter_stage.h"
#include "sound/open_sound.h"
#include "tests/robust/fault_walk.h"
#include "tests/support/test_signals.h"

namespace telvane {
namespace {

using test::Bytes;

// Walks faults through RunEffect, one test for each entry of kCases, with a wave file and a
// headerless phone file as the two kinds of input. A run opens the input anew, applies the effect
// and stores a text form of the current sound, which the state callback then returns to the walk.
// The fault injector is reset after each test because its state is static.
struct EffectCase {
    const char* name;
    bool wave;  // else an A-law phone file at 8000 Hz
    EffectParams params;
};

EffectParams effect(Effect e, uint16_t percent = 0) {
    EffectParams p;
    p.effect = e;
    p.percent = percent;
    p.headerMs = 100;
    p.trailerMs = 100;
    // Both flags are set, so one walk covers the low-pass and the high-pass settings together.
    if (e == Effect::Filter) {
        p.mode = FILTER_LOW_PASS | FILTER_HIGH_PASS;
        p.lowArg = 2 * 3000;
        p.highArg = 2 * 300;
    }
    return p;
}

const EffectCase kCases[] = {
    {"FilterWave", true, effect(Effect::Filter)},
    {"FilterPhone", false, effect(Effect::Filter)},
    {"CenterPhone", false, effect(Effect::Center)},
    {"NormalizeWave", true, effect(Effect::Normalize, 80)},
    {"LeaderTrailerPhone", false, effect(Effect::LeaderTrailer, 5)},
    {"LeaderTrailerWave", true, effect(Effect::LeaderTrailer, 5)},
};

// The shared tone, off centre, with silence at both ends.
std::vector<int16_t> tone(size_t n) {
    std::vector<int16_t> s = test::tone(n, 7000, 2 * M_PI / 0.2, 500);
    // 24000 / 8 = 3000, so samples 0 to 2999 and 21000 to 23999 are silent and 18000 are left as
    // tone.
    for (size_t i = 0; i < n; ++i)
        if (i < n / 8 || i >= n - n / 8) s[i] = 0;
    return s;
}

Bytes input(bool wave) {
    const auto s = tone(24000);
    if (wave) {
        test::WaveSpec w;
        w.data = test::samplesToBytes(s);
        return test::makeWave(w);
    }
    Bytes b;
    // Keeps the high byte of a sample and flips the alternate bits that A-law inverts, without a
    // real encoder: silence becomes 0x55, and 7500 gives 0x1D ^ 0x55 = 0x48. The 24000 samples
    // make 24000 bytes.
    for (int16_t v : s) b.push_back(static_cast<uint8_t>((v >> 8) ^ 0x55));
    return b;
}

std::string describe(const CurrentSound& s) {
    return std::to_string(s.info.formatTag) + "/" + std::to_string(s.info.format.nSamplesPerSec) +
           "/" + std::to_string(s.info.format.wBitsPerSample) + "/" +
           std::to_string(s.info.dataOffset) + "/" + std::to_string(s.info.dataLength) + "/" +
           std::to_string(s.info.sampleCount) + "/" + s.title;
}

class EffectFaults : public ::testing::TestWithParam<EffectCase> {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
};

TEST_P(EffectFaults, EveryFaultIsReportedAndLosesNothing) {
    const EffectCase& c = GetParam();
    // Held by both callbacks: run writes it and state reads it. A run empties it first, so a
    // failed open does not show the sound of the run before.
    auto state = std::make_shared<std::string>();
    test::FaultJob job;
    job.setup = [&](const test::ScratchDir& dir) {
        test::writeFile(dir.file("in"), input(c.wave));
    };
    job.inputs = {"in"};
    job.outputs = {"out"};
    job.run = [&c, state](test::RecordingHost& host, const test::ScratchDir& dir) {
        *state = "";
        const std::string in = dir.file("in");
        OpenResult r = openSoundFile(in, [] { return PhoneChoice{PhoneFormat::ALaw, 8000}; });
        if (r.status != OpenStatus::Ok) {
            host.message(in + ": " + openMessage(r.status));
            return false;
        }
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        host.outputPath = dir.file("out");
        host.answer = true;
        const bool ok = RunEffect(host, ws, c.params, sound);
        *state = describe(sound);
        return ok;
    };
    job.state = [state](const test::ScratchDir&) { return *state; };
    const test::WalkSummary s = test::walkFaults(job);
    EXPECT_GT(s.failed, 10);
}

INSTANTIATE_TEST_SUITE_P(Effects, EffectFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
