// telvane-cli on a hand-edited settings file: every command that uses a setting refuses a value
// that makes no sense with a message, or falls back to the default; none crashes or hangs.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "platform/file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

constexpr const char* kBadFormat =
    "telvane-cli: [Input] Format names no phone format; give --from.\n";
constexpr const char* kBadRate =
    "telvane-cli: [Input] Rate is not a phone rate (6000, 6053, 8000 or 8117 Hz); give "
    "--from-rate.\n";

class CliSettings : public ::testing::Test {
  protected:
    void SetUp() override {
        env = {"TELVANE_HOME=" + dir.path()};
        test::writeFile(dir.file("p.vox"), Bytes(4000, 0x5A));
        test::WaveSpec w;
        w.data = Bytes(800, 0x10);
        test::writeFile(dir.file("w.wav"), test::makeWave(w));
    }
    void settings(const std::string& text) { test::writeText(dir.file("telvane.ini"), text); }
    test::CliResult run(std::vector<std::string> args) { return test::runCli(args, env); }
    test::CliResult info() { return run({"info", dir.file("p.vox")}); }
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
    for (int i = 0; i < 4000; ++i) garbage += static_cast<char>((i * 7919 + 13) % 256);
    const std::string body =
        "[Params]\r\nHeaderLength=-20\r\nVolumeNorm=99999999999\r\n[Recording]\r\nIndexNr=0\r\n"
        "[Input]\r\nFormat=66578\r\nRate=8000\r\n";  // 66578 is 1042 in 16 bits: A-law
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
    for (const std::string& ini :
         {dir.file("fifo.ini"), dir.file("dir.ini"), std::string("/dev/zero"),
          std::string("/dev/null"), dir.file("missing.ini")}) {
        SCOPED_TRACE(ini);
        const auto r = run({"--ini", ini, "info", dir.file("p.vox")});
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_NE(r.out.find("Format:      Raw OKI-ADPCM\n"), std::string::npos);
    }
}

}  // namespace
}  // namespace telvane
