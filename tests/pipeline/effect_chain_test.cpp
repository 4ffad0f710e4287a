/*
 * Checks the sound effects from the typed dialog text to the saved result. The first tests turn
 * text into EffectParams or a refusal message, where an empty message means accepted. The Effects
 * fixture then works on real files in a scratch directory: open() writes bytes and opens them, and
 * run() makes a working sound from the current one and passes it to RunEffect with a host that
 * records what it is told. A successful run rewrites the caller's CurrentSound to describe the new
 * file; a cancelled or failed one must leave its path alone and no temporary file behind.
 */
#include "pipeline/effect_chain.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/filter_stage.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

TEST(FilterChecks, DialogTexts) {
    struct Case {
        FilterRequest request;
        std::string text;
        uint32_t lowArg, highArg;
        uint16_t mode;
    };
    // Arguments are twice the typed frequency, so 4000 becomes 8000. The limits differ at half the
    // rate: a low cut-off of 4000 is accepted and 4001 refused, while a high cut-off of 4000 is
    // already refused and 3999 gives 7998. Without a low pass, lowArg is still expected to be
    // 8000, the same as the rate.
    const Case cases[] = {
        {{false, false, false, "", ""}, "Sorry, there is no filter currently selected", 0, 0, 0},
        {{true, false, false, "4000", ""}, "", 8000, 0, FILTER_LOW_PASS},
        {{true, false, false, "4001", ""}, "Sorry, low filter cutoff frequency too high.", 0, 0, 0},
        {{true, false, false, "0", ""}, "Sorry, low filter cutoff frequency invalid.", 0, 0, 0},
        {{true, false, false, "", ""}, "Sorry, low filter cutoff frequency invalid.", 0, 0, 0},
        {{true, false, false, "12a", ""}, "Sorry, low filter cutoff frequency invalid.", 0, 0, 0},
        {{true, false, false, "70000", ""}, "Sorry, low filter cutoff frequency invalid.", 0, 0, 0},
        {{false, true, false, "", "4000"},
         "Sorry, high filter cutoff frequency too high.",
         0,
         0,
         0},
        {{false, true, false, "", "3999"}, "", 8000, 7998, FILTER_HIGH_PASS},
        {{false, true, false, "", ""}, "Sorry, high filter cutoff frequency invalid.", 0, 0, 0},
        {{true, true, false, "1000", "x"},
         "Sorry, high filter cutoff frequency invalid.",
         2000,
         0,
         0},
        {{false, false, true, "", ""}, "", 8000, 0, FILTER_DTMF},
    };
    for (const Case& c : cases) {
        EffectParams p;
        EXPECT_EQ(checkFilterRequest(c.request, 8000, p), c.text) << c.request.lowText;
        // After a refusal the arguments are left unchecked unless the case names a low value, as
        // with 1000 and a bad high text, where lowArg is already 2000.
        if (c.text.empty()) {
            EXPECT_EQ(p.lowArg, c.lowArg);
            EXPECT_EQ(p.highArg, c.highArg);
            EXPECT_EQ(p.mode, c.mode);
        } else if (c.lowArg != 0) {
            EXPECT_EQ(p.lowArg, c.lowArg);  // the low value was already taken
        }
    }
}

TEST(PercentChecks, DialogTexts) {
    const char* normal = "Volume to normalize to must be\r\nbetween 0 and 100 % full scale.";
    const char* trim = "Threshold must be between\r\n0 and 100 % full scale.";
    // Both effects must refuse the same texts, each in its own words; one trailing space is enough
    // to refuse a 5.
    for (const char* bad : {"101", "40000", "letters", "", "-1", "5 "}) {
        EffectParams p;
        EXPECT_EQ(checkEffectPercent(Effect::Normalize, bad, p), normal) << bad;
        EXPECT_EQ(checkEffectPercent(Effect::LeaderTrailer, bad, p), trim) << bad;
    }
    for (const char* good : {"0", "100", "05"}) {
        EffectParams p;
        EXPECT_EQ(checkEffectPercent(Effect::Normalize, good, p), "") << good;
    }
}

// The one reading every host (dialogs, telvane-cli) gives a percentage.
TEST(PercentChecks, OneReadingOfAPercentage) {
    // An empty optional means refused, which keeps it apart from a valid 0. Leading zeros are
    // harmless even in a 14-character text, so length alone can't decide, and 99999999999, beyond
    // 32 bits, must not wrap into range.
    const struct {
        const char* text;
        std::optional<uint16_t> percent;
    } cases[] = {
        {"0", 0},     {"90", 90},    {"100", 100},
        {"0090", 90}, {"0100", 100}, {"00000000000090", 90},
        {"101", {}},  {"40000", {}}, {"99999999999", {}},
        {"", {}},     {"-1", {}},    {"+5", {}},
        {"5 ", {}},   {" 5", {}},    {"9a", {}},
        {"1e2", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(readPercent(c.text), c.percent) << c.text;
}

TEST(EffectFacts, CaptionsTextsAndHelp) {
    EXPECT_STREQ(effectCaption(Effect::Normalize), "Volume");
    EXPECT_STREQ(effectCaption(Effect::LeaderTrailer), "Leader/Trailer");
    EXPECT_STREQ(effectStageText(Effect::LeaderTrailer), "Adjusting");
    EXPECT_EQ(effectHelpContext(Effect::Filter), 1097);
    EXPECT_EQ(effectHelpContext(Effect::Center), 1072);
    EXPECT_EQ(effectHelpContext(Effect::Normalize), 1121);
    EXPECT_EQ(effectHelpContext(Effect::LeaderTrailer), 1112);
    SoundInfo small;
    // The limit counts bytes: 2048 bytes hold 1024 sixteen-bit samples, exactly one filter block,
    // so 2047 is the largest length refused.
    small.dataLength = 2047;
    EXPECT_TRUE(tooSmallToFilter(small));
    small.dataLength = 2048;
    EXPECT_FALSE(tooSmallToFilter(small));
}

class Effects : public ::testing::Test {
  protected:
    // The callback supplies the phone format and rate for data that has no header to state them.
    // The status is checked with EXPECT because ASSERT can't be used in a function that returns a
    // value, so a failed open still hands back its sound.
    CurrentSound open(const std::string& name, const Bytes& bytes, PhoneChoice choice = {}) {
        test::writeFile(dir.file(name), bytes);
        OpenResult r = openSoundFile(dir.file(name), [&] { return choice; });
        EXPECT_EQ(r.status, OpenStatus::Ok);
        return r.sound;
    }
    // The sound is taken by reference because RunEffect replaces it on success; a second run on
    // the same variable starts from the first one's output.
    bool run(CurrentSound& sound, EffectParams p, const std::string& out = "out") {
        WorkingSound ws = makeWorkingSound(sound);
        host.outputPath = dir.file(out);
        return RunEffect(host, ws, p, sound);
    }
    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(Effects, EachKeepsTheSoundsOwnFormat) {
    struct Case {
        Effect effect;
        const char* stageText;
    } cases[] = {{Effect::Filter, "Filtering"},
                 {Effect::Center, "Centring"},
                 {Effect::Normalize, "Normalizing"},
                 {Effect::LeaderTrailer, "Adjusting"}};
    for (const Case& c : cases) {
        Bytes mu;
        // Just the sign of the tone is used. 0x90 and 0x10 differ in the top bit, the mu-law sign,
        // so the data is a square wave of equal swing both ways.
        for (int16_t s : test::tone(16000, 6000, 8000 / 300.0, 500))
            mu.push_back(s > 0 ? 0x90 : 0x10);
        CurrentSound sound = open("in.vox", mu, {PhoneFormat::MuLaw, 8000});
        EffectParams p;
        p.effect = c.effect;
        p.mode = FILTER_LOW_PASS;
        p.lowArg = 6000;
        p.percent = c.effect == Effect::Normalize ? 90 : 5;
        // The host serves all four runs and its texts pile up, so the list is emptied before each.
        host.texts.clear();
        ASSERT_TRUE(run(sound, p)) << c.stageText;
        EXPECT_EQ(host.texts, (std::vector<std::string>{"Initializing", c.stageText, "Saving"}));
        EXPECT_EQ(sound.info.formatTag, PHONE_MULAW);
        EXPECT_EQ(sound.info.format.nSamplesPerSec, 8000u);
        EXPECT_EQ(sound.info.dataLength, *platform::fileSize(dir.file("out")));
        // Mu-law takes one byte per sample and the output has no header, so file size, data length
        // and sample count must agree.
        EXPECT_EQ(sound.info.sampleCount, sound.info.dataLength);
        EXPECT_EQ(sound.title, "out");
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

TEST_F(Effects, LeaderTrailerOnAPhoneFileFollowsTheNewLength) {
    std::vector<int16_t> s(8000 * 3, 0);
    const auto t = test::tone(8000, 6000, 8000 / 300.0);
    // One second of silence, one of tone and one of silence, 24000 samples in all.
    std::copy(t.begin(), t.end(), s.begin() + 8000);
    Bytes pcm8;
    // Keeps the high byte as a signed 8-bit sample: 6000 becomes 23.
    for (int16_t v : s) pcm8.push_back(static_cast<uint8_t>(v >> 8));
    CurrentSound sound = open("p.pcm", pcm8, {PhoneFormat::Linear8, 8000});
    EffectParams p;
    p.effect = Effect::LeaderTrailer;
    // Five percent of full scale is about 1638 in 16-bit terms, which lies between the silence at
    // 0 and the tone's peak of 6000.
    p.percent = 5;
    p.headerMs = 0;
    p.trailerMs = 0;
    ASSERT_TRUE(run(sound, p));
    // With no header or trailer time asked for, about 8000 bytes of tone should remain of 24000;
    // the bound of 16000 leaves room for where the cuts fall.
    EXPECT_LT(sound.info.dataLength, 8000u * 2);
    EXPECT_EQ(sound.info.dataLength, *platform::fileSize(dir.file("out")));
    EXPECT_EQ(sound.info.sampleCount, sound.info.dataLength);
}

TEST_F(Effects, CentreOnAStereoWaveDescribesTheMonoResult) {
    test::WaveSpec w;
    w.channels = 2;
    w.rate = 8000;
    w.fmtSize = 18;
    std::vector<int16_t> frames;
    for (int16_t v : test::tone(4000, 6000, 8000 / 300.0, 1000)) {
        // Both channels get the same value, so averaging them or taking either one gives the same
        // mono sample.
        frames.push_back(v);
        frames.push_back(v);
    }
    w.data = test::samplesToBytes(frames);
    CurrentSound sound = open("s.wav", test::makeWave(w));
    EffectParams p;
    p.effect = Effect::Center;
    ASSERT_TRUE(run(sound, p, "c.wav"));
    const WaveReadResult back = readWaveFile(dir.file("c.wav"));
    ASSERT_EQ(back.status, WaveReadStatus::Ok);
    EXPECT_EQ(back.info.format.nChannels, 1);
    // The sound in memory must match what a fresh read of the saved file reports, or later reads
    // would use the wrong offset or channel count.
    EXPECT_EQ(sound.info.format, back.info.format);
    EXPECT_EQ(sound.info.dataOffset, back.info.dataOffset);
    EXPECT_EQ(sound.info.dataLength, 8000u);
    EXPECT_EQ(sound.info.sampleCount, 4000u);
    // The offset is gone.
    long sum = 0;
    // The sum takes in the header's words too, each moving the mean by at most about 8 (32768 /
    // 4000). The bound of 200 leaves room for them, yet the original offset of 1000 would exceed
    // it.
    for (int16_t v : test::bytesToSamples(test::readFile(dir.file("c.wav")))) sum += v;
    EXPECT_LT(std::abs(sum / 4000), 200);
}

TEST_F(Effects, CancelAndFailureLeaveTheSoundAlone) {
    CurrentSound sound = open("in.wav", [] {
        test::WaveSpec w;
        w.data = test::samplesToBytes(test::tone(3000, 6000, 8000 / 300.0));
        return test::makeWave(w);
    }());
    const CurrentSound before = sound;
    WorkingSound ws = makeWorkingSound(sound);
    // An empty output path stands for a cancelled save: the effect returns false but reports no
    // failure.
    host.outputPath.reset();
    EffectParams p;
    p.effect = Effect::Center;
    EXPECT_FALSE(RunEffect(host, ws, p, sound));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(sound.path, before.path);
    EXPECT_TRUE(dir.tempFiles().empty());

    // The missing directory makes creating the output fail, which, unlike a cancel, must be
    // reported.
    EXPECT_FALSE(run(sound, p, "no/dir/out.wav"));
    EXPECT_EQ(host.failures.at(0), "I2W: Could not create output file.\r\nDisk full?");
    EXPECT_EQ(sound.path, before.path);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(Effects, SilentNormaliseAnsweredNo) {
    // 0xFF is mu-law silence, so there is no peak to scale. The host is asked once, and its no
    // ends the run without a failure text or an output file.
    CurrentSound sound = open("z.vox", Bytes(4000, 0xFF), {PhoneFormat::MuLaw, 8000});
    EffectParams p;
    p.effect = Effect::Normalize;
    p.percent = 90;
    host.answer = false;
    EXPECT_FALSE(run(sound, p));
    EXPECT_EQ(host.questions.size(), 1u);
    EXPECT_TRUE(host.failures.empty());
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
    EXPECT_TRUE(dir.tempFiles().empty());
}

}  // namespace
}  // namespace telvane
