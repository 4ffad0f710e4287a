// The whole conversion chain: which stages run, in which order, with which arguments.

#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/conversion_chain.h"
#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "sound/phone_stages.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Fixture that opens a source in a scratch directory and puts it through the whole chain. A
// successful run makes the sound passed in describe the output, which is why the tests read their
// results from sound.info, while host keeps the texts and questions of the run.
class ChainOrder : public ::testing::Test {
  protected:
    // Each call rewrites the same in.wav, so a sound from an earlier call no longer matches its
    // file: finish with one before opening the next.
    CurrentSound openWave(uint32_t rate, const Bytes& data) {
        test::WaveSpec w;
        w.rate = rate;
        w.data = data;
        test::writeFile(dir.file("in.wav"), test::makeWave(w));
        return openSoundFile(dir.file("in.wav"), [] { return PhoneChoice{}; }).sound;
    }
    CurrentSound openPhone(const Bytes& data, PhoneChoice choice) {
        test::writeFile(dir.file("in.vox"), data);
        return openSoundFile(dir.file("in.vox"), [&] { return choice; }).sound;
    }
    // The working sound is made afresh from the current one on each call, so a test may run the
    // same sound again after a failed run.
    bool run(CurrentSound& sound, const ConversionParams& p) {
        WorkingSound ws = makeWorkingSound(sound);
        host.outputPath = dir.file("out");
        return RunConversionChain(host, ws, p, sound);
    }
    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(ChainOrder, StageSequences) {
    struct Case {
        const char* name;
        uint32_t rateIn;
        ConversionParams params;
        std::vector<std::string> texts;
    };
    ConversionParams up{ids::kOutMuLaw, 8000};
    ConversionParams down{ids::kOutOki, 8000, 7};
    ConversionParams centre{ids::kOutALaw, 8000};
    centre.center = true;
    ConversionParams both = centre;
    both.normalize = true;
    ConversionParams all = both;
    all.leaderTrailer = true;
    // The rates decide where the filter goes: 6053 to 8000 resamples first, 22050 to 8000 filters
    // first, and 8000 to 8000 does neither. Normalizing takes the place of centring, so with both
    // flags set no "Centring" text may appear.
    const Case cases[] = {
        {"upsampling", 6053, up, {"Initializing", "Resampling", "Filtering", "Saving"}},
        {"downsampling", 22050, down, {"Initializing", "Filtering", "Resampling", "Saving"}},
        {"centring only", 8000, centre, {"Initializing", "Centring", "Saving"}},
        {"centre and normalise", 8000, both, {"Initializing", "Normalizing", "Saving"}},
        {"everything", 8000, all, {"Initializing", "Normalizing", "Silencing", "Saving"}},
    };
    for (const Case& c : cases) {
        // The host adds to its texts from run to run, so without this the second case would also
        // see the first one's.
        host.texts.clear();
        CurrentSound sound =
            openWave(c.rateIn, test::samplesToBytes(test::tone(20000, 8000, c.rateIn / 440.0)));
        ASSERT_TRUE(run(sound, c.params)) << c.name;
        EXPECT_EQ(host.texts, c.texts) << c.name;
        EXPECT_EQ(sound.info.format.nSamplesPerSec, c.params.outputRate) << c.name;
        EXPECT_TRUE(dir.tempFiles().empty()) << c.name;
    }
}

// The chain's bytes are those of the stages run by hand with the arguments the chain must pass.
TEST_F(ChainOrder, CutOffArgumentsAndStageOrder) {
    // lowArg is the lower of the two rates times factor / 10: 22050 to 8000 with 7 gives 8000 × 7
    // / 10 = 5600, and 6053 to 8000 with 10 gives 6053. Going down the filter comes first as a low
    // pass, going up it comes second as a brick wall.
    struct Case {
        uint32_t rateIn, rateOut, factor;
        bool filterFirst;
        uint32_t lowArg;
        uint16_t mode;
    } cases[] = {{22050, 8000, 7, true, 5600, FILTER_LOW_PASS},
                 {11025, 8000, 10, true, 8000, FILTER_LOW_PASS},
                 {6053, 8000, 10, false, 6053, FILTER_BRICK_WALL},
                 {8000, 11025, 7, false, 5600, FILTER_BRICK_WALL}};
    for (const Case& c : cases) {
        const Bytes pcm = test::samplesToBytes(test::tone(9000, 8000, c.rateIn / 440.0));
        CurrentSound sound = openWave(c.rateIn, pcm);
        // Linear 16-bit output keeps the samples as the stages leave them, so the file can be
        // compared byte for byte with the one made by hand.
        ConversionParams p{ids::kOutLinear16, c.rateOut, c.factor};
        ASSERT_TRUE(run(sound, p));
        const Bytes viaChain = test::readFile(dir.file("out"));

        test::writeFile(dir.file("a"), pcm);
        SoundInfo s =
            describePhoneFile(PhoneFormat::Linear16, c.rateIn, static_cast<uint32_t>(pcm.size()));
        if (c.filterFirst) {
            ASSERT_TRUE(FilterStage(host, s, dir.file("a"), dir.file("b"), c.lowArg, 0, c.mode));
            ASSERT_TRUE(ResampleStage(host, s, dir.file("b"), dir.file("c"), c.rateIn, c.rateOut));
        } else {
            ASSERT_TRUE(ResampleStage(host, s, dir.file("a"), dir.file("b"), c.rateIn, c.rateOut));
            // Resampling has changed both rate and length, so the filter needs a new description,
            // its length taken from the file just written.
            SoundInfo r =
                describePhoneFile(PhoneFormat::Linear16, c.rateOut,
                                  static_cast<uint32_t>(*platform::fileSize(dir.file("b"))));
            ASSERT_TRUE(FilterStage(host, r, dir.file("b"), dir.file("c"), c.lowArg, 0, c.mode));
        }
        EXPECT_EQ(viaChain, test::readFile(dir.file("c"))) << c.rateIn << " → " << c.rateOut;
    }
}

TEST_F(ChainOrder, OkiPhoneToMuLawAt8000) {
    // An Oki byte holds two 4-bit codes, so 4000 bytes are 8000 samples.
    Bytes oki(4000);
    for (size_t i = 0; i < oki.size(); ++i) oki[i] = static_cast<uint8_t>(i * 29);
    CurrentSound sound = openPhone(oki, {PhoneFormat::OkiAdpcm, 6053});
    ASSERT_TRUE(run(sound, ConversionParams{ids::kOutMuLaw, 8000}));
    EXPECT_EQ(sound.info.formatTag, PHONE_MULAW);
    EXPECT_EQ(sound.info.format.nSamplesPerSec, 8000u);
    // Mu-law takes one byte a sample, so both counts must agree.
    EXPECT_EQ(sound.info.sampleCount, sound.info.dataLength);
    // 8000 samples at 6053 Hz become about 8000 × 8000 / 6053 at 8000 Hz.
    EXPECT_NEAR(double(sound.info.dataLength), 8000.0 * 8000 / 6053, 2.0);
}

TEST_F(ChainOrder, TrimmingShortensTheResult) {
    std::vector<int16_t> s(8000 * 4, 0);
    // Only the second of the four seconds sounds: a square wave of 10 samples up and 10 down, 400
    // Hz at this rate, with a mean of zero.
    for (size_t i = 8000; i < 8000 * 2; ++i) s[i] = (i % 20 < 10) ? 12000 : -12000;
    CurrentSound sound = openWave(8000, test::samplesToBytes(s));
    ConversionParams p{ids::kOutLinear16, 8000};
    p.leaderTrailer = true;
    p.headerMs = 100;
    p.trailerMs = 200;
    ASSERT_TRUE(run(sound, p));
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Initializing", "Silencing", "Saving"}));
    // About 1 s of sound kept, with 0.1 s before and 0.2 s after.
    EXPECT_NEAR(double(sound.info.sampleCount), 8000 * 1.3, 8000 * 0.05);
}

TEST_F(ChainOrder, SilentSoundAnsweredNoEndsWithoutAFile) {
    // All samples are zero, so there is no peak to scale from, and the host is asked once whether
    // to go on.
    CurrentSound sound = openWave(8000, Bytes(8000, 0));
    const CurrentSound before = sound;
    ConversionParams p{ids::kOutOki, 8000};
    p.normalize = true;
    host.answer = false;
    EXPECT_FALSE(run(sound, p));
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
    EXPECT_EQ(sound.path, before.path);
    EXPECT_TRUE(dir.tempFiles().empty());
    // The refused run left the sound on in.wav, so the same conversion can be run again and now
    // goes through.
    host.answer = true;
    EXPECT_TRUE(run(sound, p));
}

}  // namespace
}  // namespace telvane
