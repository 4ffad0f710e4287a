// telvane-cli as a user runs it: the program's texts on stderr, and its exit statuses.

#include <gtest/gtest.h>

#include <cstdlib>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using test::runCli;

// GoogleTest makes a new fixture for each test, so each has a scratch directory and settings of
// its own and may reuse file names such as a.wav.
class Cli : public ::testing::Test {
  protected:
    void SetUp() override {
        // Settings of our own, never the user's.
        env = {"TELVANE_HOME=" + dir.path()};
    }
    test::CliResult run(std::vector<std::string> args) { return runCli(args, env); }
    // Writes a 16-bit mono file whose samples climb from 0 to 29000 in steps of 1000 and start
    // again every 30 samples, so they stay within an int16_t. Returns the path, ready to be used
    // as an argument.
    std::string wave16(const std::string& name, uint32_t rate, size_t samples) {
        test::WaveSpec w;
        w.rate = rate;
        std::vector<int16_t> s(samples);
        for (size_t i = 0; i < samples; ++i) s[i] = static_cast<int16_t>((i * 1000) % 30000);
        w.data = test::samplesToBytes(s);
        test::writeFile(dir.file(name), test::makeWave(w));
        return dir.file(name);
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
};

TEST_F(Cli, HelpListsTheCommands) {
    const auto r = run({"--help"});
    EXPECT_EQ(r.status, 0);
    EXPECT_NE(r.out.find("info"), std::string::npos);
    EXPECT_NE(r.out.find("convert"), std::string::npos);
}

// Status 2 stands for a command line that is refused as typed: no command, an unknown format, a
// missing file name, an unknown command. A job that was understood and then failed gives 1, as in
// the tests below.
TEST_F(Cli, UsageErrorsExitTwo) {
    EXPECT_EQ(run({}).status, 2);
    EXPECT_EQ(run({"convert", "a", "b", "--to", "mp3", "--rate", "8000"}).status, 2);
    EXPECT_EQ(run({"info"}).status, 2);
    EXPECT_EQ(run({"nonsense"}).status, 2);
}

// 16000 samples of two bytes are 32000 bytes of data behind a 44-byte header, and one second at 16
// kHz. The raw file has no header, so its numbers rest on the format assumed.
TEST_F(Cli, InfoOfWaveAndPhone) {
    const std::string w = wave16("a.wav", 16000, 16000);
    auto r = run({"info", w});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Length:      1 Sec 000\nSample rate: 16.000 kHz\nChannels:    Mono\n"
              "Format:      16 bits WAV MS-PCM\nData offset: 44\nData length: 32000\n"
              "Samples:     16000\n");
    test::writeFile(dir.file("p.vox"), Bytes(1000, 0x11));
    r = run({"info", dir.file("p.vox")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_NE(r.out.find("Format:      Raw OKI-ADPCM\n"), std::string::npos);
    // With no options the file is taken as OKI-ADPCM at 6053 Hz. That format packs two samples in
    // a byte, so 1000 bytes are 2000 samples; as pcm16 below they are 500.
    EXPECT_NE(r.out.find("Samples:     2000\n"), std::string::npos);
    EXPECT_NE(r.out.find("Sample rate: 6.053 kHz\n"), std::string::npos);
    r = run({"info", dir.file("p.vox"), "--from", "pcm16", "--from-rate", "8000"});
    EXPECT_NE(r.out.find("Samples:     500\n"), std::string::npos);
    EXPECT_NE(r.out.find("Format:      16 bits Raw PCM\n"), std::string::npos);
}

// A file shorter than its header says is still described, with status 0 and a last line about the
// loss. The figures follow the 1000 bytes that are there, not the 2000 stated: 500 samples at 8000
// Hz are 62.5 ms, shown as 062 without rounding up.
TEST_F(Cli, InfoSaysAWaveFileIsCutShort) {
    test::WaveSpec w;
    w.data = Bytes(1000, 0);
    w.dataSizeAdjust = 1000;
    // The RIFF size grows with the data size, so the header agrees with itself and only the file
    // is too short.
    w.riffSizeAdjust = 1000;
    test::writeFile(dir.file("cut.wav"), test::makeWave(w));
    const auto r = run({"info", dir.file("cut.wav")});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out,
              "Length:      0 Sec 062\nSample rate: 8.000 kHz\nChannels:    Mono\n"
              "Format:      16 bits WAV MS-PCM\nData offset: 44\nData length: 1000\n"
              "Samples:     500\n"
              "Cut short: the file holds 1000 of the 2000 data bytes its header states.\n");
}

TEST_F(Cli, OpenFailuresGiveTheProgramsMessages) {
    test::writeFile(dir.file("zero.vox"), {});
    test::WaveSpec w;
    // Only the data size is raised here, to 1010 for 10 bytes, and the RIFF size stays as it was.
    // This file is refused as corrupt, where the one cut short above is accepted.
    w.dataSizeAdjust = 1000;
    w.data = Bytes(10, 0);
    test::writeFile(dir.file("bad.wav"), test::makeWave(w));
    struct Case {
        std::string path;
        std::string text;
    } cases[] = {{dir.file("zero.vox"), "Sorry, this file has zero length."},
                 {dir.file("bad.wav"), "Sorry, this file is corrupt or empty."},
                 {dir.file("missing.wav"), "Sorry, cannot open this file."}};
    for (const Case& c : cases) {
        const auto r = run({"info", c.path});
        EXPECT_EQ(r.status, 1);
        EXPECT_EQ(r.err, c.path + ": " + c.text + "\n");
    }
}

// From mu-law to wave and back at one rate, every byte must return unchanged.
TEST_F(Cli, ConvertAndRoundTrip) {
    Bytes mu(4000);
    // The bytes run from 128 to 254 and repeat. This leaves out 127 and 255, the two mu-law codes
    // for zero: both decode to the same sample, so one of them could not come back as itself.
    for (size_t i = 0; i < mu.size(); ++i) mu[i] = static_cast<uint8_t>(i % 127 + 128);
    test::writeFile(dir.file("in.vox"), mu);
    auto r = run({"convert", dir.file("in.vox"), dir.file("mid.wav"), "--from", "mulaw",
                  "--from-rate", "8000", "--to", "wav", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    r = run(
        {"convert", dir.file("mid.wav"), dir.file("out.vox"), "--to", "mulaw", "--rate", "8000"});
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(dir.file("out.vox")), mu);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(Cli, ConvertRefusals) {
    const std::string w = wave16("a.wav", 8000, 100);
    // A percentage out of range or not a number gives status 1 with the program's own text, while
    // a rate that phone output does not take is a usage error with status 2. An empty err leaves
    // the text unchecked.
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string err;
    } cases[] = {
        {{"convert", w, dir.file("o.wav"), "--to", "wav", "--rate", "8000"},
         1,
         "Input and output formats and\nsample rates are identical.\n"},
        {{"convert", w, dir.file("o.vox"), "--to", "oki", "--rate", "8000", "--normalize", "101"},
         1,
         "Volume to normalize to must be\nbetween 0 and 100 % full scale.\n"},
        {{"convert", w, dir.file("o.vox"), "--to", "oki", "--rate", "8000", "--trim", "x"},
         1,
         "Silence threshold must be\nbetween 0 and 100 % full scale.\n"},
        {{"convert", w, dir.file("o.vox"), "--to", "oki", "--rate", "11025"},
         2,
         "telvane-cli: Phone output takes 6000, 6053, 8000 or 8117 Hz.\n"},
        {{"convert", w, dir.file("nodir/o.vox"), "--to", "oki", "--rate", "8000"},
         1,
         "I2D: Could not create temp file.\nDisk full?\n"},
        {{"convert", w, "/dev/full", "--to", "wav", "--rate", "8000", "--center"}, 1, ""},
        {{"convert", w, "/dev/full", "--to", "alaw", "--rate", "8000"},
         1,
         "I2D: Could not write to temp file.\nDisk full?\n"},
    };
    // /dev/full accepts an open and fails every write as a full disk does, so those rows reach the
    // write errors. The row with nodir fails sooner, when the temp file is created. None of the
    // rows may leave a temp file.
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << c.err << r.err;
        if (!c.err.empty()) {
            EXPECT_EQ(r.err, c.err);
        }
        EXPECT_TRUE(dir.tempFiles().empty());
    }
    EXPECT_FALSE(test::readFile("/dev/null").size());
}

// A 16-bit phone file of odd length through the filter, alone and before a lower rate.
TEST_F(Cli, OddLengthLinearThroughTheFilter) {
    // 4097 bytes are 2048 whole samples and one byte over.
    Bytes data(4097);
    for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 29);
    test::writeFile(dir.file("odd.pcm"), data);
    const std::vector<std::string> from = {"--from", "pcm16", "--from-rate", "8000"};
    // Adds the input format to each command, as a raw file cannot state its own.
    auto with = [&](std::vector<std::string> args) {
        args.insert(args.end(), from.begin(), from.end());
        return run(args);
    };
    auto r = with({"effect", "filter", dir.file("odd.pcm"), dir.file("f.pcm"), "--low", "3000"});
    EXPECT_EQ(r.status, 0) << r.err;
    // The byte left over must survive the filter: the output is as long as the input, not 4096.
    EXPECT_EQ(platform::fileSize(dir.file("f.pcm")), 4097u);
    r = with(
        {"convert", dir.file("odd.pcm"), dir.file("c.pcm"), "--to", "pcm16", "--rate", "6000"});
    EXPECT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Every command reads a percentage as the dialogs do: "0090" is 90.
TEST_F(Cli, PercentagesWithLeadingZeros) {
    const std::string w = wave16("a.wav", 8000, 4000);
    for (const char* percent : {"90", "0090"}) {
        SCOPED_TRACE(percent);
        const std::string tag = std::string(percent) + ".wav";
        // Format and rate stay the same, which ConvertRefusals shows to be refused on its own;
        // --normalize and --trim make it a real job. Each spelling writes files of its own,
        // compared after the loop.
        auto r = run({"convert", w, dir.file("c" + tag), "--to", "wav", "--rate", "8000",
                      "--normalize", percent, "--trim", "05"});
        EXPECT_EQ(r.status, 0) << r.err;
        r = run({"effect", "normalize", w, dir.file("e" + tag), "--percent", percent});
        EXPECT_EQ(r.status, 0) << r.err;
    }
    EXPECT_EQ(test::readFile(dir.file("c0090.wav")), test::readFile(dir.file("c90.wav")));
    EXPECT_EQ(test::readFile(dir.file("e0090.wav")), test::readFile(dir.file("e90.wav")));
}

// Sparse inputs whose results would pass 4 GB: refused at once, nothing written.
TEST_F(Cli, TooLargeJobsAreRefusedBeforeTheyStart) {
    // One A-law byte becomes a 16-bit sample, so 2200000000 bytes would grow to 4400000000, past
    // the 4294967295 that 32 bits can count. The 8-bit wave file below doubles in the same way.
    // Sparse files have this length without taking up the disk space.
    test::writeSparseFile(dir.file("big.alaw"), {}, 2200000000u);
    test::WaveSpec eightBit;
    eightBit.bits = 8;
    test::writeSparseWave(dir.file("big.wav"), eightBit, 2200000000u);
    // One byte more than 32 bits can count. Without the cast to 64 bits the sum would wrap round
    // to 0.
    test::writeSparseFile(dir.file("huge.vox"), {}, uint64_t{UINT32_MAX} + 1);
    const std::string out = dir.file("o.pcm");
    struct Case {
        std::vector<std::string> args;
        std::string err;
    } cases[] = {
        {{"convert", dir.file("big.alaw"), out, "--from", "alaw", "--from-rate", "8000", "--to",
          "pcm16", "--rate", "8000"},
         "D2I: File too large.\n"},
        {{"convert", dir.file("big.wav"), out, "--to", "pcm16", "--rate", "8000"},
         "I2D: File too large.\n"},
        {{"effect", "center", dir.file("big.wav"), out}, "I2D: File too large.\n"},
        {{"info", dir.file("huge.vox"), "--from", "pcm16", "--from-rate", "8000"},
         dir.file("huge.vox") + ": Sorry, this file is too large.\n"},
    };
    for (const Case& c : cases) {
        const auto r = run(c.args);
        EXPECT_EQ(r.status, 1) << c.err;
        EXPECT_EQ(r.err, c.err);
        // All the rows share one output name, so a file left by any of them would show here.
        EXPECT_FALSE(platform::fileExists(out));
        EXPECT_TRUE(dir.tempFiles().empty());
    }
}

// Has a second program read the wave header, so that a mistake shared by our writer and our reader
// does not go unseen.
TEST_F(Cli, WaveIsAcceptedBySox) {
    if (std::system("command -v sox >/dev/null 2>&1") != 0) GTEST_SKIP() << "sox is not installed";
    // Two samples to a byte make 16234 samples of 8117 bytes, two seconds at 8117 Hz. sox must
    // find both numbers in the header.
    test::writeFile(dir.file("in.vox"), Bytes(8117, 0x35));
    auto r = run({"convert", dir.file("in.vox"), dir.file("o.wav"), "--from", "oki", "--from-rate",
                  "8117", "--to", "wav", "--rate", "8117"});
    ASSERT_EQ(r.status, 0) << r.err;
    const std::string cmd = "sox --i -r " + dir.file("o.wav") + " > " + dir.file("rate.txt");
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    EXPECT_EQ(test::readText(dir.file("rate.txt")), "8117\n");
    const std::string samples = "sox --i -s " + dir.file("o.wav") + " > " + dir.file("s.txt");
    ASSERT_EQ(std::system(samples.c_str()), 0);
    EXPECT_EQ(test::readText(dir.file("s.txt")), "16234\n");
}

}  // namespace
}  // namespace telvane
