// telvane-cli convert with rate changes and options, and telvane-cli effect.

#include <gtest/gtest.h>

#include <cmath>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Runs telvane-cli commands on generated sine waves and checks the exit status, the messages and
// the sound files they leave. A test writes its input with wave(), hands the path to run(), and
// where the result matters reads the output back with a second info command. Each test has its own
// fixture object, so its input, its outputs and TELVANE_HOME lie together in one scratch
// directory. That is why a look through this directory after the runs can tell whether temporary
// files were left.
class CliProcessing : public ::testing::Test {
  protected:
    test::CliResult run(std::vector<std::string> args) {
        return test::runCli(args, {"TELVANE_HOME=" + dir.path()});
    }
    // The length is rate times seconds with any fraction cut off, so 8000 Hz for 0.5 s gives 4000
    // samples. Amplitude 0 gives pure silence, and larger values must stay within 16 bits for the
    // cast below.
    std::string wave(const std::string& name, uint32_t rate, double seconds, double amplitude) {
        test::WaveSpec w;
        w.rate = rate;
        std::vector<int16_t> s(static_cast<size_t>(rate * seconds));
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>(amplitude * std::sin(2 * M_PI * 440.0 * double(i) / rate));
        w.data = test::samplesToBytes(s);
        test::writeFile(dir.file(name), test::makeWave(w));
        return dir.file(name);
    }
    test::ScratchDir dir;
};

TEST_F(CliProcessing, ConvertChangesTheRate) {
    const std::string in = wave("in.wav", 22050, 1.0, 8000);
    auto r = run({"convert", in, dir.file("out.vox"), "--to", "oki", "--rate", "8000", "--strong",
                  "--normalize", "90", "--trim", "5"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The Oki output is headerless, so info has to be told both the coding and the rate.
    r = run({"info", dir.file("out.vox"), "--from", "oki", "--from-rate", "8000"});
    EXPECT_NE(r.out.find("Sample rate: 8.000 kHz"), std::string::npos);
    r = run({"convert", in, dir.file("up.wav"), "--to", "wav", "--rate", "44100"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"info", dir.file("up.wav")});
    EXPECT_NE(r.out.find("Sample rate: 44.100 kHz"), std::string::npos);
    // One second at 22050 Hz must come out as exactly twice as many samples, so a resampler that
    // lost its tail would show here.
    EXPECT_NE(r.out.find("Samples:     44100"), std::string::npos);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(CliProcessing, ProgressShowsStagesOnRequest) {
    // 11025 Hz differs from the 8000 Hz asked for below, which gives the run a reason to resample.
    const std::string in = wave("in.wav", 11025, 0.5, 8000);
    const auto r =
        run({"--progress", "convert", in, dir.file("o.vox"), "--to", "alaw", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // Each search starts at the beginning of the text, so the stages must all appear but their
    // order is not checked.
    for (const char* stage : {"Initializing", "Filtering", "Resampling", "Saving"})
        EXPECT_NE(r.err.find(stage), std::string::npos) << stage;
    EXPECT_NE(r.err.find("100%"), std::string::npos);
    // Without --progress and without a terminal, nothing is said on success.
    EXPECT_EQ(run({"convert", in, dir.file("o.vox"), "--to", "alaw", "--rate", "8000"}).err, "");
}

TEST_F(CliProcessing, SilentSoundQuestion) {
    // With amplitude 0 every sample is zero, so normalizing has no peak to scale from and the
    // command needs an answer before it goes on.
    const std::string in = wave("quiet.wav", 8000, 1.0, 0);
    auto r = run(
        {"convert", in, dir.file("o.vox"), "--to", "oki", "--rate", "8000", "--normalize", "90"});
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.err.find("give --yes to answer Yes"), std::string::npos) << r.err;
    // The same command with the answer given in advance must now succeed.
    r = run({"convert", in, dir.file("o.vox"), "--to", "oki", "--rate", "8000", "--normalize", "90",
             "--yes"});
    EXPECT_EQ(r.status, 0) << r.err;
}

TEST_F(CliProcessing, EffectsKeepTheFormat) {
    const std::string in = wave("in.wav", 8000, 1.0, 8000);
    // The first element spells out its type because the loop's list type is deduced from it; the
    // bare brace lists after it have no type of their own.
    for (std::vector<std::string> args : {std::vector<std::string>{"filter", "--low", "3000"},
                                          {"filter", "--dtmf"},
                                          {"center"},
                                          {"normalize", "--percent", "50"},
                                          {"trim"}}) {
        // args[0] names the effect and goes before the two paths, the rest are its options and go
        // after them. Each round starts from in.wav again, so effects do not pile up.
        std::vector<std::string> cmd{"effect", args[0], in, dir.file("e.wav")};
        cmd.insert(cmd.end(), args.begin() + 1, args.end());
        const auto r = run(cmd);
        ASSERT_EQ(r.status, 0) << args[0] << ": " << r.err;
        const auto info = run({"info", dir.file("e.wav")});
        EXPECT_NE(info.out.find("16 bits WAV MS-PCM"), std::string::npos) << args[0];
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(CliProcessing, EffectRefusals) {
    // 4000 samples, five times as many as in tiny.wav, so the other filter cases reach their own
    // messages and not the one about size.
    const std::string in = wave("in.wav", 8000, 0.5, 8000);
    const std::string tiny = wave("tiny.wav", 8000, 0.1, 8000);  // 1600 bytes
    struct Case {
        std::vector<std::string> args;
        // 1 where a value or the sound is refused, 2 where the effect is unknown or does not take
        // the option.
        int status;
        // The exact error text; left empty, only the status is compared.
        std::string err;
    } cases[] = {
        {{"effect", "filter", in, dir.file("o.wav")},
         1,
         "Sorry, there is no filter currently selected\n"},
        {{"effect", "filter", in, dir.file("o.wav"), "--low", "4001"},
         1,
         "Sorry, low filter cutoff frequency too high.\n"},
        {{"effect", "filter", in, dir.file("o.wav"), "--high", "4000"},
         1,
         "Sorry, high filter cutoff frequency too high.\n"},
        {{"effect", "filter", tiny, dir.file("o.wav"), "--low", "1000"},
         1,
         "Sorry, this sound file is too small to be filtered.\n"},
        {{"effect", "normalize", in, dir.file("o.wav"), "--percent", "101"},
         1,
         "Volume to normalize to must be\nbetween 0 and 100 % full scale.\n"},
        {{"effect", "trim", in, dir.file("o.wav"), "--percent", "abc"},
         1,
         "Threshold must be between\n0 and 100 % full scale.\n"},
        {{"effect", "center", in, dir.file("o.wav"), "--low", "100"}, 2, ""},
        {{"effect", "echo", in, dir.file("o.wav")}, 2, ""},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
    }
    // All the cases name the same output, so one look after the loop covers every refusal.
    EXPECT_TRUE(test::readFile(dir.file("o.wav")).empty());
}

}  // namespace
}  // namespace telvane
