// batch --level: prompts of different levels come out at the one level asked for, and the peak
// ceiling holds a prompt that would clip, which its log line says.

#include <gtest/gtest.h>

#include <filesystem>

#include "check/prompt_check.h"
#include "tests/check/check_signals.h"

namespace telvane {
namespace {

using test::joined;
using test::Samples;
using test::silence;

// Five syllables of a voiced sound (a tone and its harmonics) with pauses between them.
Samples syllables(double amplitude) {
    // The sound starts with 2400 silent samples, then five times 1600 voiced and 1200 silent, then
    // 2400 more silent: 18800 in all, 2.35 s at 8000 Hz. The click test below relies on this
    // layout when it picks its sample.
    Samples s = silence(8000, 0.3);
    for (int k = 0; k < 5; ++k) {
        Samples v(1600);
        for (size_t i = 0; i < v.size(); ++i) {
            const double t = i / 8000.0;
            const double x = std::sin(2 * M_PI * 180 * t) + 0.5 * std::sin(2 * M_PI * 360 * t) +
                             0.25 * std::sin(2 * M_PI * 540 * t);
            // The sum of the three sines peaks near 1.39, so dividing by 1.5 keeps every sample
            // under amplitude: at 16000 the highest is about 14800, and no input clips by itself.
            v[i] = static_cast<int16_t>(std::lround(amplitude * x / 1.5));
        }
        s = joined({s, v, silence(8000, 0.15)});
    }
    return joined({s, silence(8000, 0.3)});
}

class BatchLevel : public ::testing::Test {
  protected:
    void SetUp() override {
        // TELVANE_HOME points each CLI run at the scratch directory, so a telvane.ini written
        // there is the one that applies and no settings of the machine leak in.
        env = {"TELVANE_HOME=" + dir.path()};
        std::filesystem::create_directory(dir.file("in"));
        std::filesystem::create_directory(dir.file("out"));
    }
    // Opens with the default phone choice, which is enough for wave files. A .VOX output needs its
    // coding and rate given, so the first test opens those itself.
    PromptMeasures measured(const std::string& path) {
        test::RecordingHost host;
        return *measureSound(host, test::openedSound(path), CheckLimits{});
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

TEST_F(BatchLevel, PromptsTwentyDbApartComeOutAtTheTarget) {
    test::writeWave16(dir.file("in/loud.wav"), 8000, syllables(16000));
    test::writeWave16(dir.file("in/quiet.wav"), 8000, syllables(1600));
    // Ten times the amplitude is 20 dB. Checking the inputs first means that equal outputs later
    // show the batch moved the levels, and not that the prompts were alike from the start.
    ASSERT_NEAR(measured(dir.file("in/loud.wav")).speech->levelDbov -
                    measured(dir.file("in/quiet.wav")).speech->levelDbov,
                20, 0.1);
    const auto r = test::runCli({"batch", dir.file("in"), "--out", dir.file("out"), "--to", "mulaw",
                                 "--rate", "8000", "--level", "-26", "--log", dir.file("log.txt")},
                                env);
    ASSERT_EQ(r.status, 0) << r.err;
    for (const char* name : {"out/loud.VOX", "out/quiet.VOX"}) {
        SCOPED_TRACE(name);
        test::RecordingHost host;
        const auto m = measureSound(
            host, test::openedSound(dir.file(name), {PhoneFormat::MuLaw, 8000}), CheckLimits{});
        ASSERT_TRUE(m && m->speech);
        EXPECT_NEAR(m->speech->levelDbov, -26, 0.3);
        EXPECT_EQ(m->clipped, 0u);
        // Speech at -26 dBov peaks far below the default ceiling of -1 dBFS, so neither prompt is
        // limited and the log must carry no notice of a held level.
        EXPECT_LT(*m->peakDbfs, -1);
    }
    EXPECT_EQ(test::readText(dir.file("log.txt")).find("Level held"), std::string::npos);
}

TEST_F(BatchLevel, ThePeakCeilingHoldsAPromptAndTheLogSaysSo) {
    Samples s = syllables(1600);
    // Index 4000 is 2400 + 1600, the first silent sample after the first syllable. The click
    // stands at 20 log10(20000 / 32768) = -4.29 dBFS, so a ceiling of -3 leaves room for only 1.29
    // dB of gain, while the speech needs more than 5 dB to reach -26.
    s[4000] = 20000;  // a click far above the speech
    test::writeWave16(dir.file("in/click.wav"), 8000, s);
    test::writeText(dir.file("telvane.ini"), "[Check]\nPeakCeiling=-3\n");
    const auto r = test::runCli({"batch", dir.file("in"), "--out", dir.file("out"), "--to", "wav",
                                 "--rate", "8000", "--level", "-26", "--log", dir.file("log.txt")},
                                env);
    ASSERT_EQ(r.status, 0) << r.err;
    const PromptMeasures m = measured(dir.file("out/click.WAV"));
    EXPECT_NEAR(*m.peakDbfs, -3, 0.01);
    EXPECT_EQ(m.clipped, 0u);
    const std::string log = test::readText(dir.file("log.txt"));
    char line[64];
    // The level in the log must equal, to one decimal, the level measured afresh from the saved
    // file, so the line is built from that measure and not from a fixed number.
    std::snprintf(line, sizeof line, ". Level held at %.1f dBov by the peak ceiling.\r\n",
                  m.speech->levelDbov);
    EXPECT_NE(log.find(dir.file("in/click.wav") + " : Conversion OK, saved to " +
                       dir.file("out/click.WAV") + line),
              std::string::npos)
        << log;
}

TEST_F(BatchLevel, LevelsOutOfRangeAndWithNormalisingAreRefused) {
    test::writeWave16(dir.file("in/a.wav"), 8000, syllables(1600));
    const std::vector<std::string> base = {"batch", dir.file("in"), "--out",  dir.file("out"),
                                           "--to",  "wav",          "--rate", "8000"};
    // A number out of range, a word that is no number, and a valid level combined with
    // --normalize. Each must end with status 2, and the empty output directory afterwards shows
    // that nothing was converted before the refusal.
    for (const std::vector<std::string>& extra : std::vector<std::vector<std::string>>{
             {"--level", "5"}, {"--level", "soft"}, {"--level", "-26", "--normalize", "90"}}) {
        auto args = base;
        args.insert(args.end(), extra.begin(), extra.end());
        EXPECT_EQ(test::runCli(args, env).status, 2) << extra[1];
    }
    EXPECT_TRUE(std::filesystem::is_empty(dir.file("out")));
}

}  // namespace
}  // namespace telvane
