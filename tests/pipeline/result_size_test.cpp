// Jobs whose files would pass the 32-bit sizes of the chain are refused before they start.

#include "pipeline/result_size.h"

#include <gtest/gtest.h>

#include "pipeline/effect_chain.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// The largest value a 32-bit length can hold, 4294967295; the sizes in the table are chosen to
// land just under it or past it.
constexpr uint32_t kMax = UINT32_MAX;

SoundInfo phone(PhoneFormat format, uint32_t rate, uint32_t bytes) {
    return describePhoneFile(format, rate, bytes);
}

// Describes a PCM wave with no file behind it, as the size check works from the numbers alone. A
// block is one sample of each channel, so sampleCount counts frames: 4294967294 bytes of 16-bit
// stereo make 1073741823 blocks of 4 bytes. Channels times bits must come to at least 8, or the
// block is 0 and the division fails.
SoundInfo wave(uint16_t bits, uint16_t channels, uint32_t rate, uint32_t bytes) {
    SoundInfo s;
    s.formatTag = WAVE_FORMAT_PCM;
    s.format.wFormatTag = WAVE_FORMAT_PCM;
    s.format.nChannels = channels;
    s.format.wBitsPerSample = bits;
    s.format.nSamplesPerSec = rate;
    s.format.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    s.format.nAvgBytesPerSec = rate * s.format.nBlockAlign;
    s.dataLength = bytes;
    s.sampleCount = bytes / s.format.nBlockAlign;
    s.expansion = 1;
    return s;
}

// One conversion put to the size check. The prefix of the expected text names the stage whose file
// is the first too large, so a case fixes where the refusal comes from as well as that it comes.
struct SizeCase {
    const char* name;
    SoundInfo source;
    int outputId;
    uint32_t outputRate;
    bool trim;
    const char* text;  // nullptr: fits
};

class SizeChecks : public ::testing::TestWithParam<SizeCase> {};

TEST_P(SizeChecks, RefuseTheFirstFileThatWouldNotFit) {
    const SizeCase& c = GetParam();
    ConversionParams p;
    p.outputFormatId = c.outputId;
    p.outputRate = c.outputRate;
    p.leaderTrailer = c.trim;
    // Set in all cases, but counted only with leaderTrailer on. At 8000 Hz, 65535 ms are 524280
    // samples, or 1048560 bytes of 16-bit sound at each end.
    p.headerMs = p.trailerMs = 65535;
    const auto refusal = conversionTooLarge(c.source, c.source.format.nSamplesPerSec,
                                            c.source.format.wBitsPerSample, p);
    if (c.text == nullptr) {
        // The message is evaluated only when the expectation fails, so an empty refusal is not
        // dereferenced.
        EXPECT_FALSE(refusal) << refusal->interactive;
        return;
    }
    // Must stop the test here, because the checks below dereference the refusal.
    ASSERT_TRUE(refusal);
    EXPECT_STREQ(refusal->interactive, c.text);
    EXPECT_EQ(refusal->counter, ErrorCounter::None);
}

// Sizes follow the 16-bit intermediate sound. A-law doubles: 2147483647 bytes become 4294967294
// and just fit, 2200000000 become 4400000000 and do not. Oki packs two samples in a byte and grows
// fourfold, so 1100000000 bytes also give 4400000000. Going from 6000 to 44100 multiplies the size
// by 7.35. In the last case the intermediate takes 4294967294 bytes, which leaves no room for a
// wave header; it passes because the wave is written with 8 bits.
const SizeCase kSizeCases[] = {
    {"ALawOf2GBToLinear16", phone(PhoneFormat::ALaw, 8000, 2200000000u), ids::kOutLinear16, 8000,
     false, "D2I: File too large."},
    {"ALawOf2GBToALaw", phone(PhoneFormat::ALaw, 8000, 2147483647u), ids::kOutALaw, 8000, false,
     nullptr},
    {"OkiOf1GB", phone(PhoneFormat::OkiAdpcm, 8000, 1100000000u), ids::kOutOki, 6000, false,
     "D2I: File too large."},
    {"Linear16OfAlmost4GB", phone(PhoneFormat::Linear16, 8000, kMax), ids::kOutALaw, 8000, false,
     nullptr},
    {"EightBitWaveOf2GBTo16Bit", wave(8, 1, 8000, 2200000000u), ids::kOutLinear16, 8000, false,
     "I2D: File too large."},
    {"StereoWaveOf4GB", wave(16, 2, 8000, kMax - 1), ids::kOutWave, 8000, false, nullptr},
    {"RaisedFrom6000To44100", phone(PhoneFormat::Linear8, 6000, 800000000u), ids::kOutWave, 44100,
     false, "RSP: File too large."},
    {"LoweredFrom8000To6000", phone(PhoneFormat::Linear16, 8000, kMax), ids::kOutLinear16, 6000,
     false, nullptr},
    {"TrimAddsItsLeaderAndTrailer", phone(PhoneFormat::Linear16, 8000, kMax - 1000),
     ids::kOutLinear16, 8000, true, "SIL: File too large."},
    {"WaveHeaderOnTopOfTheData", phone(PhoneFormat::Linear16, 8000, kMax - 10), ids::kOutWave, 8000,
     false, "I2W: File too large."},
    {"EightBitWaveHalvesItsData", phone(PhoneFormat::Linear8, 8000, kMax / 2), ids::kOutWave, 8000,
     false, nullptr},
};

INSTANTIATE_TEST_SUITE_P(Jobs, SizeChecks, ::testing::ValuesIn(kSizeCases),
                         [](const auto& info) { return std::string(info.param.name); });

class LargeSources : public ::testing::Test {
  protected:
    std::string sparse(const std::string& name, uint64_t size) {
        test::writeSparseFile(dir.file(name), {}, size);
        return dir.file(name);
    }
    std::string eightBitWave(const std::string& name, uint32_t dataBytes) {
        test::WaveSpec w;
        w.bits = 8;
        test::writeSparseWave(dir.file(name), w, dataBytes);
        return dir.file(name);
    }

    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(LargeSources, PhoneFilePast4GBIsNotOpened) {
    // Widened before the addition: in 32 bits, kMax + 1 would wrap to 0 and ask for an empty file.
    const std::string path = sparse("huge.vox", uint64_t{kMax} + 1);
    const OpenResult r = openSoundFile(path, [] {
        return PhoneChoice{PhoneFormat::Linear16, 8000};
    });
    EXPECT_EQ(r.status, OpenStatus::TooLarge);
    EXPECT_STREQ(openMessage(r.status), "Sorry, this file is too large.");
}

// Runs the same refusals through the real entry points. Opening must succeed, since the source
// itself fits in 32 bits and only its decoded form does not. The wave made for the second case
// stays in the folder and serves the effect at the end.
TEST_F(LargeSources, ConversionAndEffectRefuseBeforeTheyStart) {
    struct Case {
        std::string path;
        PhoneChoice choice;
        int outputId;
        const char* text;
    } cases[] = {
        {sparse("big.alaw", 2200000000u),
         {PhoneFormat::ALaw, 8000},
         ids::kOutLinear16,
         "D2I: File too large."},
        {eightBitWave("big.wav", 2200000000u), {}, ids::kOutLinear16, "I2D: File too large."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        OpenResult r = openSoundFile(c.path, [&] { return c.choice; });
        ASSERT_EQ(r.status, OpenStatus::Ok);
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        ConversionParams p;
        p.outputFormatId = c.outputId;
        p.outputRate = 8000;
        // Clears what the case before recorded. The output path has to be set after this, as the
        // reset clears it too.
        host = {};
        host.outputPath = dir.file("out");
        EXPECT_FALSE(RunConversionChain(host, ws, p, sound));
        EXPECT_EQ(host.failures, std::vector<std::string>{c.text});
        EXPECT_TRUE(host.progressValues.empty()) << "a stage ran";
        EXPECT_FALSE(platform::fileExists(dir.file("out")));
        EXPECT_TRUE(dir.tempFiles().empty());
    }
    // An effect keeps the format, but an 8-bit wave still decodes to twice its size.
    OpenResult r = openSoundFile(dir.file("big.wav"), [] { return PhoneChoice{}; });
    CurrentSound sound = r.sound;
    WorkingSound ws = makeWorkingSound(sound);
    EffectParams p;
    p.effect = Effect::Center;
    host = {};
    host.outputPath = dir.file("out");
    EXPECT_FALSE(RunEffect(host, ws, p, sound));
    EXPECT_EQ(host.failures, std::vector<std::string>{"I2D: File too large."});
    EXPECT_TRUE(dir.tempFiles().empty());
}

}  // namespace
}  // namespace telvane
