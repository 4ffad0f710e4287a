// A fault at every step of whole conversions, for several pairs of formats and with the
// processing steps.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <memory>

#include "pipeline/conversion_chain.h"
#include "sound/open_sound.h"
#include "tests/robust/fault_walk.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_signals.h"

namespace telvane {
namespace {

using test::Bytes;

// Puts whole conversions through walkFaults, one test for each entry of kCases. An entry makes its
// input bytes, and a run opens them with openSoundFile and hands the sound to RunConversionChain
// with the parameters from paramsOf. After the chain the run stores a text form of the current
// sound in a string shared with the state callback, which is how the walk gets to see it. The
// fault injector is static state, so the fixture resets it after each test.
struct ConversionCase {
    const char* name;
    Bytes (*input)();
    PhoneChoice choice;  // for a headerless input
    int outputId;
    uint32_t outputRate;
    // The cases are filled by position, so a flag can only be set by spelling out those before it:
    // false, false, false, true sets just strong, which paramsOf turns into factor 7.
    bool center = false;
    bool normalize = false;
    bool trim = false;
    bool strong = false;
};

// The shared tone, off centre, with silence at both ends for the trimming.
std::vector<int16_t> tone(size_t n, double amplitude = 9000) {
    std::vector<int16_t> s = test::tone(n, amplitude, 2 * M_PI / 0.07, 300);
    // With n = 20000, samples 0 to 1999 and 18001 to 19999 become 0, while the rest swings around
    // 300.
    for (size_t i = 0; i < n; ++i)
        if (i < n / 10 || i > n - n / 10) s[i] = 0;
    return s;
}

Bytes wave(uint16_t channels, uint16_t bits, uint32_t rate, size_t frames) {
    test::WaveSpec w;
    w.channels = channels;
    w.bits = bits;
    w.rate = rate;
    const auto s = tone(frames);
    for (int16_t v : s)
        for (int c = 0; c < channels; ++c) {
            // An 8-bit wave sample is unsigned with its middle at 128: silence gives 128 and a
            // value of 300 gives 1 + 128 = 129.
            if (bits == 8)
                w.data.push_back(static_cast<uint8_t>((v >> 8) + 128));
            else
                test::put16(w.data, static_cast<uint16_t>(v));
        }
    return test::makeWave(w);
}

// A file of libsndfile's making, read back as bytes.
Bytes soundFile(int format, int channels, uint32_t rate, size_t frames) {
    char path[] = "/tmp/telvane-fault-sound-XXXXXX";
    const int fd = ::mkstemp(path);
    if (fd < 0) return {};
    ::close(fd);
    std::vector<int32_t> samples;
    // Multiplying by 65536 moves a 16-bit value to the top of the 32-bit range. The second channel
    // lies 100 higher, so the channels differ; the largest value, 9000 + 300 + 100, still fits
    // after the scaling.
    for (int16_t v : tone(frames))
        for (int c = 0; c < channels; ++c) samples.push_back((v + 100 * c) * 65536);
    const bool ok = test::writeSoundFile(path, format, channels, static_cast<int>(rate), samples);
    Bytes bytes = ok ? test::readFile(path) : Bytes{};
    std::remove(path);
    return bytes;
}

const ConversionCase kCases[] = {
    {"Wave16ToALaw", [] { return wave(1, 16, 8000, 20000); }, {}, ids::kOutALaw, 8000},
    {"OkiToWave",
     [] { return test::pattern(10000, static_cast<uint8_t>(37)); },
     {PhoneFormat::OkiAdpcm, 6053},
     ids::kOutWave,
     6053},
    {"Stereo8ToLinear16", [] { return wave(2, 8, 8000, 17000); }, {}, ids::kOutLinear16, 8000},
    {"MuLawToWaveProcessed",
     [] { return test::pattern(20000, static_cast<uint8_t>(11)); },
     {PhoneFormat::MuLaw, 8000},
     ids::kOutWave,
     8000,
     true,
     true,
     true},
    {"WaveToOkiResampled",
     [] { return wave(1, 16, 11025, 22050); },
     {},
     ids::kOutOki,
     6053,
     false,
     false,
     false,
     true},
    // Sources read through libsndfile on our file layer, and the outputs beyond the phone files.
    {"FlacStereoToWaveMuLaw",
     [] { return soundFile(SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2, 22050, 22050); },
     {},
     ids::kOutWaveMuLaw,
     8000},
    {"Wave24ToG722",
     [] { return soundFile(SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 16000, 20000); },
     {},
     ids::kOutG722,
     16000,
     true},
    {"G711WaveToGsm",
     [] { return soundFile(SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 17000); },
     {},
     ids::kOutGsm,
     8000},
    {"Linear8ToWaveUpsampled",
     [] { return test::pattern(9000, static_cast<uint8_t>(5)); },
     {PhoneFormat::Linear8, 6000},
     ids::kOutWave,
     44100,
     false,
     true},
};

class ConversionFaults : public ::testing::TestWithParam<ConversionCase> {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
};

ConversionParams paramsOf(const ConversionCase& c) {
    ConversionParams p;
    p.outputFormatId = c.outputId;
    p.outputRate = c.outputRate;
    p.center = c.center;
    p.normalize = c.normalize;
    p.leaderTrailer = c.trim;
    p.lowPassFactor = c.strong ? 7 : 10;
    p.headerMs = 100;
    p.trailerMs = 100;
    return p;
}

std::string describe(const CurrentSound& s) {
    return std::to_string(s.info.formatTag) + "/" + std::to_string(s.info.format.nSamplesPerSec) +
           "/" + std::to_string(s.info.format.wBitsPerSample) + "/" +
           std::to_string(s.info.dataOffset) + "/" + std::to_string(s.info.dataLength) + "/" +
           std::to_string(s.info.sampleCount) + "/" + s.title + "/" + (s.loaded ? "1" : "0");
}

TEST_P(ConversionFaults, EveryFaultIsReportedAndLosesNothing) {
    const ConversionCase& c = GetParam();
    {
        // A first open outside the walk: an input that cannot be opened would make every run
        // return false before the chain starts, and the walk would never reach a conversion step.
        test::ScratchDir probe;
        test::writeFile(probe.file("in"), c.input());
        const OpenResult r = openSoundFile(probe.file("in"), [&] { return c.choice; });
        ASSERT_EQ(r.status, OpenStatus::Ok);
    }
    auto state = std::make_shared<std::string>();
    test::FaultJob job;
    job.setup = [&](const test::ScratchDir& dir) { test::writeFile(dir.file("in"), c.input()); };
    job.inputs = {"in"};
    job.outputs = {"out"};
    // The state is emptied first, so a run that stops at the open leaves an empty string and not
    // the sound of the run before.
    job.run = [&c, state](test::RecordingHost& host, const test::ScratchDir& dir) {
        *state = "";
        const std::string in = dir.file("in");
        OpenResult r = openSoundFile(in, [&] { return c.choice; });
        if (r.status != OpenStatus::Ok) {
            host.message(in + ": " + openMessage(r.status));
            return false;
        }
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        host.outputPath = dir.file("out");
        host.answer = true;
        // The state is taken after a failed chain too, so a sound changed halfway would show in
        // it.
        const bool ok = RunConversionChain(host, ws, paramsOf(c), sound);
        *state = describe(sound);
        return ok;
    };
    job.state = [state](const test::ScratchDir&) { return *state; };
    const test::WalkSummary s = test::walkFaults(job);
    // Guards against a walk that hardly injects anything: ten failing runs or fewer are not enough
    // to pass.
    EXPECT_GT(s.failed, 10);
}

INSTANTIATE_TEST_SUITE_P(Pairs, ConversionFaults, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
