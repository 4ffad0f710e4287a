// telvane-cli over the sound files that prompts come from: studio wave files, FLAC, AIFF, MP3,
// Ogg. Each is named, converted and never taken for phone data.

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

#include "tests/support/sound_files.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

// Moves a 16-bit value into the upper half of a 32-bit sample, the scale libsndfile uses for int
// data. Dividing by it gives the value back exactly, negative ones too: -10000 becomes -655360000
// and returns as -10000.
constexpr int k16 = 1 << 16;

// Shared ground for the tests here: sound files are written into dir through libsndfile, or by
// ffmpeg for the lossy formats, and the tool is then run on them with dir as its home. As the
// signal, rate and length are known beforehand, the results can be worked out: exact samples where
// no rate changes, and lengths or pitch within a tolerance where resampling or a lossy codec comes
// between.
class CliSoundFiles : public ::testing::Test {
  protected:
    void SetUp() override { env = {"TELVANE_HOME=" + dir.path()}; }
    test::CliResult run(const std::vector<std::string>& args) { return test::runCli(args, env); }
    // A ramp of 16-bit values on libsndfile's scale.
    static std::vector<int32_t> ramp(size_t frames, int channels) {
        // Counts samples over all channels, interleaved, so the channels of a stereo ramp differ
        // by one step of 37.
        std::vector<int32_t> s(frames * channels);
        // Climbs by 37 from -10000 and wraps before 10000: sample 540 is 9980, sample 541 is
        // -9983. Times k16 this still fits 32 bits.
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int32_t>((static_cast<int>(i * 37) % 20000) - 10000) * k16;
        return s;
    }
    std::string flac(const std::string& name, int rate, size_t frames) {
        const std::string path = dir.file(name);
        // EXPECT rather than ASSERT, since ASSERT returns without a value and this function must
        // return the path. A failed write is reported, and the test goes on.
        EXPECT_TRUE(test::writeSoundFile(path, SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, rate,
                                         ramp(frames, 1)));
        return path;
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

struct InfoCase {
    const char* name;
    // A libsndfile container and sample coding, joined with |.
    int format;
    int channels;
    // The exact text after the label, up to the line end, so that extra words in the output fail
    // the test.
    const char* formatLine;
    const char* channelsLine;
};

// Adds a parameter to the fixture, so that each InfoCase runs as a test of its own with a fresh
// directory.
class CliSoundInfo : public CliSoundFiles, public ::testing::WithParamInterface<InfoCase> {};

TEST_P(CliSoundInfo, NamesContainerAndCoding) {
    const InfoCase& c = GetParam();
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(test::writeSoundFile(path, c.format, c.channels, 48000, ramp(4800, c.channels)));
    const auto r = run({"info", path});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find(std::string("Format:      ") + c.formatLine + "\n"), std::string::npos)
        << r.out;
    EXPECT_NE(r.out.find(std::string("Channels:    ") + c.channelsLine + "\n"), std::string::npos);
    EXPECT_NE(r.out.find("Sample rate: 48.000 kHz\n"), std::string::npos);
    // 4800 frames at 48000 Hz are a tenth of a second, shown as 100 milliseconds.
    EXPECT_NE(r.out.find("Length:      0 Sec 100\n"), std::string::npos);
    // Frames, not single values: the stereo file holds 9600 values and still shows 4800.
    EXPECT_NE(r.out.find("Samples:     4800\n"), std::string::npos);
}

INSTANTIATE_TEST_SUITE_P(
    Formats, CliSoundInfo,
    ::testing::Values(
        InfoCase{"take.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, "FLAC 16 bits", "Mono"},
        InfoCase{"take24.wav", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 2, "WAV 24 bits", "Stereo"},
        InfoCase{"takef.wav", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 1, "WAV Float 32 bits", "Mono"},
        InfoCase{"take.aiff", SF_FORMAT_AIFF | SF_FORMAT_PCM_24, 1, "AIFF 24 bits", "Mono"},
        InfoCase{"mu.wav", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, "WAV Mu-law", "Mono"},
        InfoCase{"a.wav", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, "WAV A-law", "Mono"}),
    [](const auto& info) {
        // GoogleTest takes only letters, digits and underscores in a parameter's name, so
        // take24.wav becomes take24_wav.
        std::string n = info.param.name;
        for (char& ch : n)
            if (ch == '.') ch = '_';
        return n;
    });

TEST_F(CliSoundFiles, FlacIsConvertedExactlyNotAsPhoneData) {
    // Mono and already at the target rate: nothing is resampled or mixed, so the output can be
    // compared sample by sample.
    const std::string in = flac("take.flac", 8000, 3000);
    const auto r = run({"convert", in, dir.file("out.pcm"), "--to", "pcm16", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    std::vector<int16_t> expected;
    for (int32_t v : ramp(3000, 1)) expected.push_back(static_cast<int16_t>(v / k16));
    EXPECT_EQ(test::bytesToSamples(test::readFile(dir.file("out.pcm"))), expected);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(CliSoundFiles, CorruptSoundFileFailsWithAMessage) {
    // The FLAC marker followed by filler: recognised as a sound file, but not decodable. With
    // --from mulaw given, the tool must still report it as corrupt and not convert the bytes as
    // phone data.
    Bytes b{'f', 'L', 'a', 'C'};
    b.resize(5000, 0x33);
    test::writeFile(dir.file("broken.flac"), b);
    for (const char* to : {"mulaw", "wav"}) {
        const auto r = run({"convert", dir.file("broken.flac"), dir.file("o"), "--to", to, "--rate",
                            "8000", "--from", "mulaw", "--from-rate", "8000"});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, dir.file("broken.flac") + ": Sorry, this file is corrupt or empty.\n");
        EXPECT_FALSE(fs::exists(dir.file("o")));
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(CliSoundFiles, EffectSavesAsSixteenBitWaveAtItsOwnRate) {
    const std::string in = flac("take.flac", 22050, 22050);
    const auto r = run({"effect", "center", in, dir.file("centred.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    // A notice, not an error: the status is 0 although stderr has text.
    EXPECT_EQ(r.err, "This sound is saved as a 16-bit wave file at its own rate.\n");
    const auto info = run({"info", dir.file("centred.wav")});
    EXPECT_NE(info.out.find("Format:      16 bits WAV MS-PCM\n"), std::string::npos) << info.out;
    EXPECT_NE(info.out.find("Sample rate: 22.050 kHz\n"), std::string::npos);
    // One second in, one second out: the count shows that the sound was not resampled.
    EXPECT_NE(info.out.find("Samples:     22050\n"), std::string::npos);
}

TEST_F(CliSoundFiles, BatchConvertsAMixedDirectory) {
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("out"));
    test::WaveSpec w;
    w.data = test::samplesToBytes(std::vector<int16_t>(4000, 100));
    test::writeFile(dir.file("in/a.wav"), test::makeWave(w));
    ASSERT_TRUE(test::writeSoundFile(dir.file("in/b.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2,
                                     44100, ramp(22050, 2)));
    ASSERT_TRUE(test::writeSoundFile(dir.file("in/c.wav"), SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1,
                                     48000, ramp(24000, 1)));
    ASSERT_TRUE(test::writeSoundFile(dir.file("in/d.aiff"), SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1,
                                     16000, ramp(8000, 1)));
    // A phone run takes the sound files too; the wave file stays the phone data it always was.
    for (const std::string from : {"wav", "alaw"}) {
        std::vector<std::string> args{"batch",  dir.file("in"), "--out",  dir.file("out"),
                                      "--to",   "mulaw",        "--rate", "8000",
                                      "--from", from,           "--log",  dir.file("batch.log")};
        // Only the A-law run needs a rate, as raw phone data carries none.
        if (from != "wav") args.insert(args.end(), {"--from-rate", "8000"});
        const auto r = run(args);
        ASSERT_EQ(r.status, 0) << r.err;
        const bool phoneRun = from != "wav";
        // Outputs are named after the source without its extension: a.wav becomes a.VOX. file_size
        // throws when the file is missing, which fails the test too.
        auto size = [&](const std::string& name) {
            return static_cast<double>(fs::file_size(dir.file("out/" + name + ".VOX")));
        };
        auto inputSize = [&](const std::string& name) {
            return static_cast<double>(fs::file_size(dir.file("in/" + name)));
        };
        // Half a second each, whatever the rate or channels of the source; a phone run reads
        // wave files as the phone data it always took them for.
        EXPECT_NEAR(size("b"), 4000.0, 2.0) << from;
        EXPECT_NEAR(size("d"), 4000.0, 2.0) << from;
        // Mu-law is one byte per sample, so half a second at 8000 Hz is 4000 bytes. In the phone
        // run every byte of a.wav, header included, counts as one A-law sample at the same rate,
        // so the output is as long as the whole file. Files that are resampled get two bytes of
        // leeway.
        EXPECT_EQ(size("a"), phoneRun ? inputSize("a.wav") : 4000.0);
        if (phoneRun)
            EXPECT_EQ(size("c"), inputSize("c.wav"));
        else
            EXPECT_NEAR(size("c"), 4000.0, 2.0);
        const std::string log = test::readText(dir.file("batch.log"));
        for (const char* name : {"a.wav", "b.flac", "c.wav", "d.aiff"})
            EXPECT_NE(log.find(name), std::string::npos) << log;
        // Emptied between the runs, so that the sizes of the second cannot come from files of the
        // first.
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Lossy sources made by ffmpeg: a 440 Hz tone at 44.1 kHz becomes a prompt of the right length
// and pitch.
struct LossyCase {
    const char* name;
    // Passed to ffmpeg as the codec, and also the name of the test. Unlike the file names these
    // have no dots, so they need no replacing.
    const char* encoder;
    const char* formatLine;
};

class CliLossy : public CliSoundFiles, public ::testing::WithParamInterface<LossyCase> {};

// Zero crossings per second of a signal, over its middle (the decoders' delays lie at the ends).
double crossingsPerSecond(const std::vector<int16_t>& s, int rate) {
    // The middle half: for 16000 samples, 4000 up to 12000.
    const size_t from = s.size() / 4, to = 3 * s.size() / 4;
    int crossings = 0;
    // Starts one later because each sample is compared with the one before it. Zero counts as
    // positive, so a touch of zero from above is no crossing.
    for (size_t i = from + 1; i < to; ++i)
        if ((s[i - 1] < 0) != (s[i] < 0)) ++crossings;
    // 880 crossings in 8000 samples at 8000 Hz give 880 per second. An empty signal gives 0 / 0,
    // not a number, which EXPECT_NEAR rejects.
    return crossings * static_cast<double>(rate) / static_cast<double>(to - from);
}

TEST_P(CliLossy, ToneKeepsLengthAndPitch) {
    const LossyCase& c = GetParam();
    if (!test::haveTool("ffmpeg")) GTEST_SKIP() << "ffmpeg is not installed";
    const std::string in = dir.file(c.name);
    const std::string cmd =
        "ffmpeg -nostdin -y -f lavfi -i sine=frequency=440:sample_rate=44100:"
        "duration=2 -af volume=0.5 -c:a " +
        std::string(c.encoder) + " " + test::quoted(in);
    // An ffmpeg built without this encoder skips the case instead of failing it.
    if (test::runQuiet(cmd) != 0) GTEST_SKIP() << "ffmpeg cannot encode with " << c.encoder;
    const auto info = run({"info", in});
    ASSERT_EQ(info.status, 0) << info.err;
    EXPECT_NE(info.out.find(std::string("Format:      ") + c.formatLine + "\n"), std::string::npos)
        << info.out;
    const auto r = run({"convert", in, dir.file("out.pcm"), "--to", "pcm16", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    const auto samples = test::bytesToSamples(test::readFile(dir.file("out.pcm")));
    // Two seconds, give or take the encoder's padding (an MP3 frame, an Opus pre-skip).
    EXPECT_NEAR(static_cast<double>(samples.size()), 16000.0, 400.0);
    // A sine crosses zero twice in each period, so 440 Hz gives 880. Two percent allows 862.4 to
    // 897.6; a wrongly assumed source rate, such as 48000 for 44100, would shift the pitch by
    // about nine percent.
    EXPECT_NEAR(crossingsPerSecond(samples, 8000), 880.0, 880.0 * 0.02);
    const auto mu = run({"convert", in, dir.file("out.vox"), "--to", "mulaw", "--rate", "8000"});
    ASSERT_EQ(mu.status, 0) << mu.err;
    // One mu-law byte per sample: both conversions must produce the same number of samples.
    EXPECT_EQ(fs::file_size(dir.file("out.vox")), samples.size());
}

INSTANTIATE_TEST_SUITE_P(Codecs, CliLossy,
                         ::testing::Values(LossyCase{"tone.mp3", "libmp3lame", "MP3"},
                                           LossyCase{"tone.ogg", "libvorbis", "Ogg Vorbis"},
                                           LossyCase{"tone.opus", "libopus", "Ogg Opus"}),
                         [](const auto& info) { return std::string(info.param.encoder); });

}  // namespace
}  // namespace telvane
