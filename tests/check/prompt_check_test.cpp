// The measures on sounds whose measures are known, and the verdict against the limits.

#include "check/prompt_check.h"

#include <gtest/gtest.h>

#include "tests/check/check_signals.h"

namespace telvane {
namespace {

using test::joined;
using test::Samples;
using test::silence;
using test::sine;

// Gives the meter the whole sound in one call. The result is empty when the meter finds no speech,
// so callers test it before reading the level.
std::optional<SpeechLevel> levelOf(const Samples& s, uint32_t rate) {
    SpeechLevelMeter meter(rate);
    meter.add(s.data(), s.size());
    return meter.result();
}

struct LevelCase {
    const char* name;
    uint32_t rate;
    double amplitude;
    // A sine's power lies 3.01 dB under its peak, and levels are relative to 32768: for 16384 that
    // is 20 log10(0.5) - 3.01 = -6.02 - 3.01 = -9.03.
    double expectedDbov;
};

class SpeechLevelOfSine : public ::testing::TestWithParam<LevelCase> {};

TEST_P(SpeechLevelOfSine, ReadsItsPowerWithActivityNearOne) {
    const LevelCase& c = GetParam();
    const auto level = levelOf(sine(c.rate, 4, c.amplitude), c.rate);
    ASSERT_TRUE(level);
    EXPECT_NEAR(level->levelDbov, c.expectedDbov, 0.1);
    EXPECT_GT(level->activity, 0.97);
}

// Half scale is repeated at 6053 and 44100 Hz because the reading must not depend on the rate; a
// period there is 6.053 or 44.1 samples rather than a whole 8.
INSTANTIATE_TEST_SUITE_P(Levels, SpeechLevelOfSine,
                         ::testing::Values(LevelCase{"FullScale", 8000, 32767, -3.01},
                                           LevelCase{"HalfScale", 8000, 16384, -9.03},
                                           LevelCase{"HalfScaleAt6053", 6053, 16384, -9.03},
                                           LevelCase{"HalfScaleAt44100", 44100, 16384, -9.03},
                                           LevelCase{"TwelveDbDown", 8000, 4096, -21.07}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(SpeechLevel, EqualSilenceAfterHalvesActivityAndKeepsTheLevel) {
    const auto tone = levelOf(sine(8000, 4, 16384), 8000);
    const auto withSilence = levelOf(joined({sine(8000, 4, 16384), silence(8000, 4)}), 8000);
    ASSERT_TRUE(tone && withSilence);
    // Level is taken over active time only, so four seconds of silence must not pull it down by
    // the 3 dB a plain average would lose. The tolerance of 0.6 dB leaves room for the bit of
    // silence the hangover counts as active.
    EXPECT_NEAR(withSilence->levelDbov, tone->levelDbov, 0.6);
    EXPECT_NEAR(withSilence->activity, 0.5 * tone->activity, 0.06);
    // The hangover counts: more than the tone's own half.
    EXPECT_GT(withSilence->activity, 0.5);
}

TEST(SpeechLevel, TwelveDbLessGainReadsTwelveDbLower) {
    const Samples loud = joined({silence(8000, 0.5), sine(8000, 2, 20000, 440), silence(8000, 1)});
    Samples quiet = loud;
    // Dividing by 4 lowers the level by 20 log10(4) = 12.04 dB. Integer division also drops the
    // fraction, a small error the 0.05 dB tolerance absorbs.
    for (int16_t& x : quiet) x = static_cast<int16_t>(x / 4);
    const auto a = levelOf(loud, 8000);
    const auto b = levelOf(quiet, 8000);
    ASSERT_TRUE(a && b);
    EXPECT_NEAR(a->levelDbov - b->levelDbov, 12.04, 0.05);
    EXPECT_NEAR(a->activity, b->activity, 0.01);
}

TEST(SpeechLevel, SilenceHasNoLevel) {
    EXPECT_FALSE(levelOf(silence(8000, 1), 8000));
    // No samples at all must give the same empty result as a second of zeros, rather than a
    // division by zero or a level of minus infinity.
    EXPECT_FALSE(levelOf({}, 8000));
}

class PromptMeasure : public ::testing::Test {
  protected:
    // Takes the samples through a real wave file, so opening and reading are tested along with the
    // meter. ASSERT macros can't be used in a function that returns a value; a failure is
    // therefore recorded with the host's first message, and default measures let the test run on.
    PromptMeasures measure(const Samples& s, uint32_t rate = 8000) {
        const std::string path = test::writeWave16(dir.file("p.wav"), rate, s);
        const auto m = measureSound(host, test::openedSound(path), limits);
        EXPECT_TRUE(m) << (host.failures.empty() ? "" : host.failures[0]);
        return m.value_or(PromptMeasures{});
    }
    test::ScratchDir dir;
    test::RecordingHost host;
    CheckLimits limits;
};

TEST_F(PromptMeasure, LeaderAndTrailerAsMade) {
    struct Made {
        uint32_t rate;
        double leader;
        double trailer;
    } cases[] = {{8000, 0.3, 0.45}, {6053, 0.05, 1.2}, {22050, 0.8, 0.1}};
    for (const Made& c : cases) {
        SCOPED_TRACE(c.rate);
        // Lengths are cut to whole samples: 0.05 s at 6053 Hz gives 302 samples, 49.9 ms. That is
        // well inside the 20 ms allowed for finding the edges of the sound.
        const auto m = measure(
            joined({silence(c.rate, c.leader), sine(c.rate, 1, 16000), silence(c.rate, c.trailer)}),
            c.rate);
        EXPECT_NEAR(m.leadingSilenceMs, c.leader * 1000, 20);
        EXPECT_NEAR(m.trailingSilenceMs, c.trailer * 1000, 20);
        EXPECT_NEAR(m.seconds, c.leader + 1 + c.trailer, 0.01);
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(PromptMeasure, PeakDcAndClipping) {
    Samples s = sine(8000, 1, 16384);
    for (int16_t& x : s) x = static_cast<int16_t>(x + 500);
    auto m = measure(s);
    // The offset shifts the upper peak to 16384 + 500 = 16884, about -5.76 dBFS. The sine runs for
    // whole periods and averages to zero, so the mean that remains is the 500 alone.
    EXPECT_NEAR(*m.peakDbfs, 20 * std::log10(16884 / 32768.0), 0.01);
    EXPECT_NEAR(m.dcOffset, 500, 1);
    EXPECT_EQ(m.clipped, 0u);

    // Three runs at full scale (3, 2 and 4 samples) and a lone full-scale sample.
    s = sine(8000, 1, 10000);
    for (size_t i : {100, 101, 102, 300, 301, 700}) s[i] = 32767;
    for (size_t i : {500, 501, 502, 503}) s[i] = -32768;
    m = measure(s);
    // The runs give 3 + 2 + 4 = 9. The lone sample at 700 is left out, because a single full-scale
    // sample can be a true peak while two or more in a row mean a flattened top.
    EXPECT_EQ(m.clipped, 9u);
    EXPECT_NEAR(*m.peakDbfs, 0, 0.001);
}

TEST_F(PromptMeasure, FullScaleIsTheCodingsOwn) {
    // A-law reaches 32256 at most: a run there is clipping.
    Samples s = sine(8000, 1, 8000);
    // These ten samples come back from A-law as 32256, not 32767. A meter that compared them with
    // the 16-bit limit would count none, so the count of 10 below shows that full scale follows
    // the coding.
    for (size_t i = 200; i < 210; ++i) s[i] = 32767;
    test::writeWave16(dir.file("in.wav"), 8000, s);
    std::vector<uint8_t> alaw;
    for (int16_t x : s) alaw.push_back(alawEncode(x));
    test::writeFile(dir.file("a.vox"), alaw);
    const auto m =
        measureSound(host, test::openedSound(dir.file("a.vox"), {PhoneFormat::ALaw, 8000}), limits);
    ASSERT_TRUE(m);
    EXPECT_EQ(m->clipped, 10u);
    EXPECT_EQ(m->rate, 8000u);
}

TEST_F(PromptMeasure, WaveformFollowsTheSound) {
    const auto m = measure(joined({silence(8000, 1), sine(8000, 1, 12000)}));
    ASSERT_EQ(m.waveform.size(), PromptMeter::kWaveformColumns);
    // The first column lies wholly in the silent second and the last wholly in the tone, so a
    // waveform that was shifted or had its columns out of order would fail here. The last column
    // must show both halves of the wave.
    EXPECT_EQ(m.waveform.front().high, 0);
    EXPECT_GT(m.waveform.back().high, 11000);
    EXPECT_LT(m.waveform.back().low, -11000);
}

TEST_F(PromptMeasure, AnUnreadableSourceFailsThroughTheHost) {
    CurrentSound sound =
        test::openedSound(test::writeWave16(dir.file("p.wav"), 8000, sine(8000, 1, 1000)));
    // The path is changed only after opening, so the sound has valid details but its file is gone.
    // The failure then arises while measuring, and must reach the host as a message and leave no
    // temporary file.
    sound.path = dir.file("gone.wav");
    EXPECT_FALSE(measureSound(host, sound, limits));
    EXPECT_FALSE(host.failures.empty());
    EXPECT_TRUE(dir.tempFiles().empty());
}

// A prompt that passes, and each limit broken alone.
PromptMeasures goodPrompt() {
    // Fields not set here (clipping, DC offset, digits) keep their defaults, which must pass too.
    // A new limit in judgePrompt needs a passing value here, or every verdict case fails at its
    // first check.
    PromptMeasures m;
    m.rate = 8000;
    m.speech = SpeechLevel{-26.0, 0.6};
    m.peakDbfs = -6;
    m.leadingSilenceMs = m.trailingSilenceMs = 300;
    return m;
}

struct VerdictCase {
    const char* name;
    // A plain function pointer, so the lambdas in the table can't capture anything.
    void (*change)(PromptMeasures&);
    // Points to the member of Verdict that must be set; true means that this measure failed.
    bool Verdict::*flag;
    const char* problem;
};

class PromptVerdict : public ::testing::TestWithParam<VerdictCase> {};

TEST_P(PromptVerdict, NamesTheOneFailingMeasure) {
    const VerdictCase& c = GetParam();
    // The unchanged prompt must pass first. Only then does a single problem after the change prove
    // that the change caused it and that no other limit reacted.
    EXPECT_TRUE(judgePrompt(goodPrompt(), CheckLimits{}).pass());
    PromptMeasures m = goodPrompt();
    c.change(m);
    const Verdict v = judgePrompt(m, CheckLimits{});
    ASSERT_EQ(v.problems.size(), 1u);
    EXPECT_EQ(v.problems[0], c.problem);
    EXPECT_TRUE(v.*c.flag);
}

// The level cases lie 3.5 dB to either side of -26, just past the tolerance of 3. The DC case is
// negative to show that the size counts and not the sign: 400 / 32768 = 1.22 %. A trailer of 99 ms
// is a single millisecond short.
INSTANTIATE_TEST_SUITE_P(
    Limits, PromptVerdict,
    ::testing::Values(VerdictCase{"Quiet", [](PromptMeasures& m) { m.speech->levelDbov = -29.5; },
                                  &Verdict::level, "level -29.5 dBov outside -26.0 +/- 3.0 dBov"},
                      VerdictCase{"Loud", [](PromptMeasures& m) { m.speech->levelDbov = -22.5; },
                                  &Verdict::level, "level -22.5 dBov outside -26.0 +/- 3.0 dBov"},
                      VerdictCase{"Silent", [](PromptMeasures& m) { m.speech.reset(); },
                                  &Verdict::level, "no speech"},
                      VerdictCase{"Peak", [](PromptMeasures& m) { m.peakDbfs = -0.5; },
                                  &Verdict::peak, "peak -0.5 dBFS above -1.0 dBFS"},
                      VerdictCase{"Clipped", [](PromptMeasures& m) { m.clipped = 4; },
                                  &Verdict::clipped, "4 samples clipped"},
                      VerdictCase{"Dc", [](PromptMeasures& m) { m.dcOffset = -400; }, &Verdict::dc,
                                  "DC offset 1.22 % of full scale, limit 1.00 %"},
                      VerdictCase{"Leader", [](PromptMeasures& m) { m.leadingSilenceMs = 40; },
                                  &Verdict::leader, "leader 40 ms, under 100 ms"},
                      VerdictCase{"Trailer", [](PromptMeasures& m) { m.trailingSilenceMs = 99; },
                                  &Verdict::trailer, "trailer 99 ms, under 100 ms"},
                      VerdictCase{"Dtmf",
                                  [](PromptMeasures& m) {
                                      // The digit, then its start and end in milliseconds, as the
                                      // problem text prints them.
                                      m.dtmf = {{'5', 1000, 1100}};
                                  },
                                  &Verdict::dtmf, "DTMF 5 at 1000-1100 ms"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CheckLimits, ReadFromTheirOwnSection) {
    test::ScratchDir dir;
    Settings settings;
    settings.silenceThreshold = 7;
    // With no file to read, the threshold falls back to the one in the general settings, here 7 so
    // that it can't be mistaken for a built-in default.
    EXPECT_EQ(loadCheckLimits(dir.file("none.ini"), settings).silenceThreshold, 7);
    test::writeText(dir.file("t.ini"),
                    "[Check]\nLevelTarget=-20.5\nLevelTolerance=2\nPeakCeiling=-3\nMaxClipped=5\n"
                    "MaxDcPercent=0.5\nMinLeader=250\nMinTrailer=300\nAllowDtmf=1\n"
                    "SilenceThreshold=3\n[Params]\nSilenceThreshold=9\n");
    const CheckLimits l = loadCheckLimits(dir.file("t.ini"), settings);
    EXPECT_DOUBLE_EQ(l.levelTargetDbov, -20.5);
    EXPECT_DOUBLE_EQ(l.levelToleranceDb, 2);
    EXPECT_DOUBLE_EQ(l.peakCeilingDbfs, -3);
    EXPECT_EQ(l.maxClipped, 5u);
    EXPECT_DOUBLE_EQ(l.maxDcPercent, 0.5);
    EXPECT_EQ(l.minLeaderMs, 250u);
    EXPECT_EQ(l.minTrailerMs, 300u);
    EXPECT_TRUE(l.allowDtmf);
    // Three values compete: 3 in [Check], 9 in [Params] and 7 in the settings passed in. The
    // check's own section must win.
    EXPECT_EQ(l.silenceThreshold, 3);
    // Values that are no numbers, or out of range, keep the defaults.
    test::writeText(dir.file("bad.ini"),
                    "[Check]\nLevelTarget=loud\nPeakCeiling=6\nMinLeader=-1\n");
    // Each bad value is dropped by itself and loading goes on. The -1 must not wrap round to a
    // huge unsigned leader, which no prompt could meet.
    const CheckLimits d = loadCheckLimits(dir.file("bad.ini"), settings);
    EXPECT_DOUBLE_EQ(d.levelTargetDbov, -26);
    EXPECT_DOUBLE_EQ(d.peakCeilingDbfs, -1);
    EXPECT_EQ(d.minLeaderMs, 100u);
}

}  // namespace
}  // namespace telvane
