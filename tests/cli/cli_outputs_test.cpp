// The outputs beyond the phone files, as telvane-cli writes them and as sox and ffmpeg read them:
// G.711 wave files, raw GSM 06.10 and raw G.722, and the wideband rate.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/support/sound_files.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Converts generated two-tone sounds to the G.711 wave, GSM 06.10 and G.722 outputs and checks the
// bytes, the accepted rates and the names batch gives. Most expectations come from a second
// conversion of the same input, to the headerless or 16-bit linear form, so lengths and data are
// compared without repeating the resampler's arithmetic. The parameterized fixtures add a table
// row to the shared scratch directory and command runner. Checks that need sox or ffmpeg come last
// in their tests, so without these tools the earlier ones have still run.
class CliOutputs : public ::testing::Test {
  protected:
    void SetUp() override { env = {"TELVANE_HOME=" + dir.path()}; }
    test::CliResult run(const std::vector<std::string>& args) { return test::runCli(args, env); }
    // A wave file of two tones, loud enough to code well.
    std::string speechLike(const std::string& name, uint32_t rate, size_t samples) {
        std::vector<int16_t> s(samples);
        for (size_t i = 0; i < samples; ++i) {
            const double t = static_cast<double>(i) / rate;
            // The two peaks add up to at most 14000, so the cast cannot overflow. Both tones lie
            // below half of 6053 Hz, the lowest rate converted to here, so they survive the rate
            // change.
            s[i] = static_cast<int16_t>(9000 * std::sin(2 * M_PI * 440 * t) +
                                        5000 * std::sin(2 * M_PI * 1230 * t));
        }
        test::WaveSpec w;
        w.rate = rate;
        w.data = test::samplesToBytes(s);
        test::writeFile(dir.file(name), test::makeWave(w));
        return dir.file(name);
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

// The best normalised correlation of a and b over small shifts of b (a codec's delay).
double correlation(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
    // Starting at 0 means an inverted signal scores 0, as do empty or silent ones, which never
    // pass the energy test below.
    double best = 0;
    // Only b is moved, so it may lag behind a but not lead it: if b is a delayed by 10 samples,
    // shift 10 pairs equal samples and the result is 1.
    for (int shift = 0; shift < 64; ++shift) {
        double ab = 0, aa = 0, bb = 0;
        for (size_t i = 0; i + shift < b.size() && i < a.size(); ++i) {
            ab += static_cast<double>(a[i]) * b[i + shift];
            aa += static_cast<double>(a[i]) * a[i];
            bb += static_cast<double>(b[i + shift]) * b[i + shift];
        }
        // Dividing by the energies of the overlapping parts makes the result independent of
        // loudness and of how much overlap is left.
        if (aa > 0 && bb > 0) best = std::max(best, ab / std::sqrt(aa * bb));
    }
    return best;
}

struct G711Case {
    const char* to;
    // The headerless format with the same coding; its output is the expected content of the data
    // chunk.
    const char* raw;
    uint16_t tag;
    // Input length at 22050 Hz, varied to vary the length of the data chunk.
    size_t samples;
    const char* soxEncoding;
    const char* formatLine;
};

// CliOutputs is already a gtest Test, so only the parameter interface is added; TestWithParam
// would bring in a second Test base.
class CliG711Wave : public CliOutputs, public ::testing::WithParamInterface<G711Case> {};

TEST_P(CliG711Wave, DataIsTheHeaderlessOutputInAWaveFile) {
    const G711Case& c = GetParam();
    const std::string in = speechLike("in.wav", 22050, c.samples);
    auto r = run({"convert", in, dir.file("out.wav"), "--to", c.to, "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run({"convert", in, dir.file("out.raw"), "--to", c.raw, "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const Bytes wave = test::readFile(dir.file("out.wav"));
    const Bytes raw = test::readFile(dir.file("out.raw"));
    // The fixed offsets read below end at 58, where the sound data begins, so a shorter file must
    // stop the test here.
    ASSERT_GE(wave.size(), 58u);
    const uint32_t n = static_cast<uint32_t>(raw.size());
    EXPECT_EQ(Bytes(wave.begin(), wave.begin() + 4), (Bytes{'R', 'I', 'F', 'F'}));
    // The RIFF size leaves out its own first 8 bytes, hence 58 - 8 = 50, and counts the pad byte
    // that makes an odd chunk even. With n = 4001 it is 50 + 4001 + 1 = 4052 and the file has 4060
    // bytes; with n = 8000 they are 8050 and 8058.
    EXPECT_EQ(test::get32(wave, 4), 50 + n + (n & 1));
    // Two bytes more than the plain 16-byte PCM format chunk: the size field of an extension. This
    // puts the fact chunk at 20 + 18 = 38.
    EXPECT_EQ(test::get32(wave, 16), 18u);
    EXPECT_EQ(test::get16(wave, 20), c.tag);
    EXPECT_EQ(test::get16(wave, 22), 1);      // mono
    EXPECT_EQ(test::get32(wave, 24), 8000u);  // rate
    EXPECT_EQ(test::get32(wave, 28), 8000u);  // bytes per second
    EXPECT_EQ(test::get16(wave, 32), 1);      // block
    EXPECT_EQ(test::get16(wave, 34), 8);      // bits
    EXPECT_EQ(Bytes(wave.begin() + 38, wave.begin() + 42), (Bytes{'f', 'a', 'c', 't'}));
    // The fact chunk counts samples, which equals the byte count because G.711 takes one byte per
    // sample.
    EXPECT_EQ(test::get32(wave, 46), n);
    // The data chunk's own size leaves out the pad byte, unlike the RIFF size.
    EXPECT_EQ(test::get32(wave, 54), n);
    EXPECT_EQ(Bytes(wave.begin() + 58, wave.begin() + 58 + n), raw);
    EXPECT_EQ(wave.size(), 58 + n + (n & 1));

    const auto info = run({"info", dir.file("out.wav")});
    // The newline is part of the search, so a format line with anything after the expected name
    // fails.
    EXPECT_NE(info.out.find(std::string("Format:      ") + c.formatLine + "\n"), std::string::npos)
        << info.out;
    // Read back through the phone decoders: the same samples as the headerless file.
    r = run(
        {"convert", dir.file("out.wav"), dir.file("back.pcm"), "--to", "pcm16", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    // The wave file above describes itself, while this one needs its coding and rate given.
    r = run({"convert", dir.file("out.raw"), dir.file("rawback.pcm"), "--from", c.raw,
             "--from-rate", "8000", "--to", "pcm16", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(dir.file("back.pcm")), test::readFile(dir.file("rawback.pcm")));

    if (!test::haveTool("sox")) GTEST_SKIP() << "sox is not installed";
    const std::string report = dir.file("sox.txt");
    // Both output streams go to the report, so a complaint from sox appears in the failure text.
    ASSERT_EQ(std::system(("sox --i " + test::quoted(dir.file("out.wav")) + " > " +
                           test::quoted(report) + " 2>&1")
                              .c_str()),
              0);
    const std::string text = test::readText(report);
    EXPECT_NE(text.find(c.soxEncoding), std::string::npos) << text;
    EXPECT_NE(text.find(std::to_string(n) + " samples"), std::string::npos) << text;
    EXPECT_NE(text.find("Channels       : 1"), std::string::npos) << text;
}

INSTANTIATE_TEST_SUITE_P(
    Codings, CliG711Wave,
    ::testing::Values(G711Case{"wav-mulaw", "mulaw", 7, 22050, "u-law", "WAV Mu-law"},
                      G711Case{"wav-alaw", "alaw", 6, 22050, "A-law", "WAV A-law"},
                      G711Case{"wav-mulaw", "mulaw", 7, 11027, "u-law", "WAV Mu-law"}),
    [](const auto& info) {
        // gtest wants unique names without hyphens. The raw name has none, and the sample count
        // tells the two mulaw rows apart.
        std::string n = std::string(info.param.raw) + std::to_string(info.param.samples);
        return n;
    });

struct CodedCase {
    const char* to;
    uint32_t rate;
    // The name ffmpeg's -f option takes for these headerless frames.
    const char* ffmpegFormat;
};

class CliCoded : public CliOutputs, public ::testing::WithParamInterface<CodedCase> {};

// ffmpeg decodes the raw files to what the 16-bit linear output of the same conversion holds.
TEST_P(CliCoded, PeersDecodeTheRawFrames) {
    const CodedCase& c = GetParam();
    const std::string in = speechLike("in.wav", 44100, 44100);
    auto r =
        run({"convert", in, dir.file("out.x"), "--to", c.to, "--rate", std::to_string(c.rate)});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(
        {"convert", in, dir.file("out.pcm"), "--to", "pcm16", "--rate", std::to_string(c.rate)});
    ASSERT_EQ(r.status, 0) << r.err;
    // Two bytes per linear sample. Taking the count from this file keeps the size checks right
    // however the resampler rounds the length.
    const size_t samples = fs::file_size(dir.file("out.pcm")) / 2;
    const size_t size = fs::file_size(dir.file("out.x"));
    // GSM packs 160 samples into 33 bytes and fills up a last partial frame: 8000 samples give 50
    // frames or 1650 bytes, and 8001 would give 51 frames. G.722 puts two samples into each byte,
    // so 16000 samples give 8000 bytes.
    if (std::string(c.to) == "gsm")
        EXPECT_EQ(size, (samples + 159) / 160 * 33);
    else
        EXPECT_EQ(size, samples / 2);
    EXPECT_TRUE(dir.tempFiles().empty());

    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    // -nostdin keeps ffmpeg from reading the test's input. The output is forced to mono at the
    // case's rate so that its samples line up with ours.
    const std::string cmd = "ffmpeg -nostdin -y -f " + std::string(c.ffmpegFormat) + " -i " +
                            test::quoted(dir.file("out.x")) + " -f s16le -ac 1 -ar " +
                            std::to_string(c.rate) + " " + test::quoted(dir.file("peer.pcm"));
    ASSERT_EQ(test::runQuiet(cmd), 0) << cmd;
    const auto ours = test::bytesToSamples(test::readFile(dir.file("out.pcm")));
    const auto peer = test::bytesToSamples(test::readFile(dir.file("peer.pcm")));
    // Both codecs are lossy and may delay the sound, so the samples cannot be compared for
    // equality.
    EXPECT_GT(correlation(ours, peer), 0.9);
}

INSTANTIATE_TEST_SUITE_P(Codecs, CliCoded,
                         ::testing::Values(CodedCase{"gsm", 8000, "gsm"},
                                           CodedCase{"g722", 16000, "g722"}),
                         [](const auto& info) { return std::string(info.param.to); });

TEST_F(CliOutputs, RatesEachFormatTakes) {
    const std::string in = speechLike("in.wav", 8000, 8000);
    struct Case {
        const char* to;
        const char* rate;
        int status;
        const char* err;
    } cases[] = {
        {"gsm", "6000", 2, "telvane-cli: GSM output takes 8000 Hz only.\n"},
        {"g722", "8000", 2, "telvane-cli: G.722 output takes 16000 Hz only.\n"},
        {"mulaw", "16000", 2, "telvane-cli: Phone output takes 6000, 6053, 8000 or 8117 Hz.\n"},
        {"wav-alaw", "16000", 2, "telvane-cli: Phone output takes 6000, 6053, 8000 or 8117 Hz.\n"},
        {"pcm16", "22050", 2,
         "telvane-cli: Linear PCM 16 bits output takes 6000, 6053, 8000, 8117 or 16000 Hz.\n"},
        {"pcm16", "16000", 0, ""},
        {"wav", "16000", 0, ""},
        {"g722", "16000", 0, ""},
        {"wav-mulaw", "6053", 0, ""},
    };
    // All cases write to the same output, each success replacing the one before.
    for (const Case& c : cases) {
        const auto r = run({"convert", in, dir.file("o"), "--to", c.to, "--rate", c.rate});
        EXPECT_EQ(r.status, c.status) << c.to << " " << c.rate << r.err;
        // Compared even when empty: an accepted rate must succeed without any message.
        EXPECT_EQ(r.err, c.err) << c.to << " " << c.rate;
    }
    // This reads what the last case left, so that case must stay a successful one. Being a wave
    // file, it also lets info find the 6053 Hz without --from-rate.
    const auto info = run({"info", dir.file("o")});
    EXPECT_NE(info.out.find("Sample rate: 6.053 kHz\n"), std::string::npos);
}

TEST_F(CliOutputs, BatchNamesTheOutputsByTheirFormat) {
    // The directory must exist before speechLike writes into it.
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    speechLike("in/a.wav", 8000, 1600);
    // At 11025 Hz this file needs a rate change for every format below, while a.wav already has
    // the rate of two of them.
    speechLike("in/b.wav", 11025, 2205);
    // The extensions differ, so the three rounds can share one output directory without
    // overwriting each other's files.
    for (const auto& [to, rate, ext] :
         {std::tuple{"wav-mulaw", "8000", ".WAV"}, std::tuple{"gsm", "8000", ".GSM"},
          std::tuple{"g722", "16000", ".G722"}}) {
        const auto r = run({"batch", dir.file("in"), "--out", dir.file("out"), "--to", to, "--rate",
                            rate, "--log", dir.file("b.log")});
        ASSERT_EQ(r.status, 0) << r.err;
        EXPECT_TRUE(fs::exists(dir.file(std::string("out/a") + ext))) << to;
        EXPECT_TRUE(fs::exists(dir.file(std::string("out/b") + ext))) << to;
        // The same bytes as the conversion of the one file.
        ASSERT_EQ(
            run({"convert", dir.file("in/b.wav"), dir.file("one"), "--to", to, "--rate", rate})
                .status,
            0);
        // Batch and convert must agree byte for byte, so a setting that reached only one of them
        // would show up here.
        EXPECT_EQ(test::readFile(dir.file(std::string("out/b") + ext)),
                  test::readFile(dir.file("one")))
            << to;
    }
}

}  // namespace
}  // namespace telvane
