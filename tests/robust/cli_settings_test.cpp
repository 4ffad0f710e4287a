// telvane-cli on a hand-edited settings file: every command that uses a setting refuses a value
// that makes no sense with a message, or falls back to the default; none crashes or hangs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// The phone input test compares the whole of stderr with these texts, so a change of wording in
// the program has to be matched here.
constexpr const char* kBadFormat =
    "telvane-cli: [Input] Format names no phone format; give --from.\n";
constexpr const char* kBadRate =
    "telvane-cli: [Input] Rate is not a phone rate (6000, 6053, 8000 or 8117 Hz); give "
    "--from-rate.\n";

// Gives each test a scratch directory of its own and points TELVANE_HOME at it, so that the
// telvane.ini written by settings() is the one the program loads. Call settings() before run():
// each run starts from the file as it stands then, and a test that never calls it runs on the
// defaults.
class CliSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        env = {"TELVANE_HOME=" + dir.path()};
        // These bytes carry no header, so their format and rate have to come from the settings or
        // the command line. w.wav describes itself and serves as the contrast.
        test::writeFile(dir.file("p.vox"), Bytes(4000, 0x5A));
        test::WaveSpec w;
        w.data = Bytes(800, 0x10);
        test::writeFile(dir.file("w.wav"), test::makeWave(w));
    }
    void settings(const std::string& text) { test::writeText(dir.file("telvane.ini"), text); }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    test::CliResult info() { return run({"info", dir.file("p.vox")}); }
    // Names the output format and rate but neither --from nor --from-rate, so the run depends on
    // the [Input] settings just as info() does.
    test::CliResult convertPhone() {
        return run(
            {"convert", dir.file("p.vox"), dir.file("o.wav"), "--to", "wav", "--rate", "6053"});
    }

    test::ScratchDir dir;
    std::vector<std::string> env;
};

TEST_F(CliSettings, PhoneInputDefaultsThatMakeNoSenseAreRefused) {
    struct Case {
        const char* text;
        const char* err;
    } cases[] = {
        {"[Input]\nRate=0\n", kBadRate},
        {"[Input]\nRate=-8000\n", kBadRate},
        {"[Input]\nRate=4294967295\n", kBadRate},
        {"[Input]\nRate=11025\n", kBadRate},
        {"[Input]\nFormat=0\n", kBadFormat},
        {"[Input]\nFormat=-1\n", kBadFormat},
        {"[Input]\nFormat=1039\n", kBadFormat},  // the wave button is no phone format
        {"[Input]\nFormat=1054\n", kBadFormat},  // an output id
        {"[Input]\nFormat=99999999999\n", kBadFormat},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        settings(c.text);
        for (const auto& r : {info(), convertPhone()}) {
            EXPECT_EQ(r.status, 2);
            EXPECT_EQ(r.err, c.err);
            EXPECT_EQ(r.out, "");
        }
        // The refusal has to come before the output is created. Nothing in this loop removes
        // o.wav, so one case that wrote it would fail the later ones too.
        EXPECT_FALSE(platform::fileExists(dir.file("o.wav")));
        // The command line overrides what the file says.
        const auto r = run({"info", dir.file("p.vox"), "--from", "alaw", "--from-rate", "8000"});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Format:      Raw A-law PCM\n"), std::string::npos);
        // A wave input needs no phone defaults.
        EXPECT_EQ(run({"info", dir.file("w.wav")}).status, 0);
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Text that is no number counts as if the key were not set, unlike the numbers in the test above,
// which are read and then refused. The three files try words, empty values and unprintable bytes;
// all must end at OKI-ADPCM and 6053 Hz.
TEST_F(CliSettings, UnreadableValuesFallBackToTheDefaults) {
    for (const char* text : {"[Input]\nRate=fast\nFormat=oki\n", "[Input]\nRate=\nFormat=\n",
                             "[Input]\nRate=\x01\x02\nFormat=\xff\xfe\n"}) {
        SCOPED_TRACE(text);
        settings(text);
        const auto r = info();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Format:      Raw OKI-ADPCM\n"), std::string::npos);
        EXPECT_NE(r.out.find("Sample rate: 6.053 kHz\n"), std::string::npos);
    }
}

TEST_F(CliSettings, TheRestOfAnOddFileStillLoads) {
    std::string garbage;
    // The step 7919 is odd, so the 4000 bytes run through all 256 values about fifteen times, with
    // NULs, brackets, equals signs and line ends among them.
    for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::string body =
        "[Params]\r\nHeaderLength=-20\r\nVolumeNorm=99999999999\r\n[Recording]\r\nIndexNr=0\r\n"
        "[Input]\r\nFormat=66578\r\nRate=8000\r\n";  // 66578 is 1042 in 16 bits: A-law
    // The byte order mark stands directly before [Params], while the garbage is closed with a
    // newline so that [Params] starts a line. A-law and 8000 Hz both differ from the defaults, so
    // seeing them proves that [Input] was read to the end of the file.
    for (const std::string& text : {"\xEF\xBB\xBF" + body, garbage + "\n" + body}) {
        settings(text);
        const auto r = info();
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Format:      Raw A-law PCM\n"), std::string::npos);
        EXPECT_NE(r.out.find("Sample rate: 8.000 kHz\n"), std::string::npos);
        const auto c =
            run({"convert", dir.file("p.vox"), dir.file("o.wav"), "--to", "wav", "--rate", "8000"});
        EXPECT_EQ(c.status, 0) << c.err;
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(CliSettings, SettingsFilesThatAreNoFilesGiveTheDefaults) {
    ASSERT_EQ(::mkfifo(dir.file("fifo.ini").c_str(), 0644), 0);
    ASSERT_EQ(::mkdir(dir.file("dir.ini").c_str(), 0755), 0);
    // Opening a FIFO that has no writer normally blocks, and /dev/zero never reaches an end, so a
    // plain open and read would hang on either. The run has to return with the defaults for these
    // as well as for a directory, an empty device and a missing file.
    for (const std::string& ini :
         {dir.file("fifo.ini"), dir.file("dir.ini"), std::string("/dev/zero"),
          std::string("/dev/null"), dir.file("missing.ini")}) {
        SCOPED_TRACE(ini);
        const auto r = run({"--ini", ini, "info", dir.file("p.vox")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Format:      Raw OKI-ADPCM\n"), std::string::npos);
    }
}

// Every command that takes a setting, against values that make no sense for it: a refusal with
// the command's message, or the default, and never a run that does not end.
TEST_F(CliSettings, EachUseRefusesOrFallsBack) {
    test::writeText(dir.file("s.txt"), "BEGIN SCRIPT\r\n\r\nA\r\nHello\r\n\r\nEND SCRIPT\r\n");
    test::writeFile(dir.file("A.vox"), Bytes(3000, 0x17));
    ASSERT_EQ(::mkdir(dir.file("in").c_str(), 0755), 0);
    ASSERT_EQ(::mkdir(dir.file("out").c_str(), 0755), 0);
    test::writeFile(dir.file("in/x.vox"), Bytes(6000, 0x35));
    const std::string p = dir.file("p.vox"), o = dir.file("o.wav");
    // The argument lists give formats and rates explicitly, so that a case fails or passes on the
    // setting it names and not on the [Input] defaults. batch below is the exception.
    const std::vector<std::string> dtmf = {"dtmf", "12,3#", o, "--to", "wav", "--rate", "8000"};
    const std::vector<std::string> group = {"group", dir.file("s.txt"), "--out", dir.file("out")};
    const std::vector<std::string> trim = {"effect", "trim",        p,     o, "--from",
                                           "oki",    "--from-rate", "8000"};
    const std::vector<std::string> normalize = {"effect", "normalize",   p,     o, "--from",
                                                "oki",    "--from-rate", "8000"};
    const std::vector<std::string> convert = {"convert",     p,        o,      "--from", "oki",
                                              "--from-rate", "8000",   "--to", "wav",    "--rate",
                                              "8000",        "--trim", "5"};
    // There is no --from-rate here, since --rate is the output's. The batch therefore takes its
    // input rate from the settings, which is how the case with Rate=0 comes to be refused.
    const std::vector<std::string> batch = {"batch",  dir.file("in"), "--out", dir.file("out"),
                                            "--from", "oki",          "--to",  "alaw",
                                            "--rate", "8000"};
    // Status 0 means the run went on despite the setting, 1 that the command itself refused or
    // failed, and 2 that an [Input] default was refused. The two BatchLog cases fail at different
    // points: /dev/full can be opened but every write to it reports a full disk, while a directory
    // cannot be opened for writing at all.
    struct Case {
        std::string text;
        std::vector<std::string> args;
        int status;
        const char* err;  // the start of stderr when it must say something
    } cases[] = {
        {"[Params]\nDTMFToneLength=0\n", dtmf, 0, nullptr},
        {"[Params]\nDTMFToneLength=-1\nDTMFSilenceLength=99999999999\n", dtmf, 0, nullptr},
        {"[Params]\nDTMFInterLength=4000000000\nHeaderLength=4294967295\n", dtmf, 0, nullptr},
        {"[Params]\nDTMFToneAmplitude=500\n", dtmf, 0, nullptr},
        {"[Params]\nDTMFToneAmplitude=-5\n", dtmf, 0, nullptr},
        {"[Recording]\nIndexNr=0\n", group, 1, "Max. nr. of prompts must be\nbetween 1 and 65535."},
        {"[Recording]\nIndexNr=65536\n", group, 1, "Max. nr. of prompts must be"},
        {"[Recording]\nIndexNr=junk\n", group, 1, "Max. nr. of prompts must be"},
        {"[Recording]\nIndexRate=0\nIndexNr=-1\n", group, 0, nullptr},
        {"[Params]\nHeaderLength=200000000\nTrailerLength=-1\n", convert, 0, nullptr},
        {"[Params]\nHeaderLength=200000000\n", trim, 0, nullptr},
        {"[Params]\nSilenceThreshold=-3\n", trim, 1, "Threshold must be between\n0 and 100 %"},
        {"[Params]\nSilenceThreshold=400\n", trim, 1, "Threshold must be between"},
        {"[Params]\nVolumeNorm=400\n", normalize, 1, "Volume to normalize to must be\nbetween"},
        {"[Params]\nVolumeNorm=-3\n", normalize, 1, "Volume to normalize to must be"},
        {"[Params]\nHeaderLength=200000000\n", batch, 0, nullptr},
        {"[Input]\nRate=0\n", batch, 2, "telvane-cli: [Input] Rate is not a phone rate"},
        {"[Directories]\nBatchLog=/dev/full\n", batch, 1, "Error writing to the log file."},
        {"[Directories]\nBatchLog=" + dir.file("out") + "\n", batch, 1,
         "Error opening the log file."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text + c.args[0]);
        settings(c.text);
        const auto r = run(c.args);
        EXPECT_EQ(r.status, c.status) << r.err;
        if (c.err != nullptr) {
            // rfind from position 0 can match only at the very start, so this is a prefix test;
            // the table may give just the opening words of a message.
            EXPECT_EQ(r.err.rfind(c.err, 0), 0u) << r.err;
        }
        // What a default gives: nothing beyond the ordinary.
        if (c.status == 0 && c.args[0] != "group" && c.args[0] != "batch") {
            // group and batch write into the out directory, not to o. For the others, p.vox is
            // 4000 bytes, or 8000 samples at OKI's 4 bits each, which makes about 16000 bytes as
            // 16-bit audio. The limit leaves ample room above that, yet catches an output swollen
            // by a length such as 200000000.
            EXPECT_LT(platform::fileSize(o).value_or(0), 200000u);
        }
        // This holds after refusals and failed runs too. The output is then deleted so that the
        // next case measures only what its own run wrote.
        EXPECT_TRUE(dir.tempFiles().empty());
        ::unlink(o.c_str());
    }
}

}  // namespace
}  // namespace telvane
