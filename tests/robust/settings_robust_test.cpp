// Settings from a hand-edited file: values that make no sense for their use, garbage, a byte
// order mark. Loading never fails and keeps the rest of the file; each use refuses with a message
// or falls back to its default.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include "settings/settings.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using namespace std::string_literals;
using test::Bytes;

// Follows every odd value, to show that the rest of the file still loads.
const std::string kTail = "\n[Extensions]\nIndexed=mark\n[Input]\nFormat=1042\nRate=8000\n";

struct OddFile {
    const char* name;
    std::string text;
    void (*check)(const Settings&);
};

std::string garbage(size_t n, unsigned seed) {
    std::string s;
    for (size_t i = 0; i < n; ++i) {
        seed = seed * 1103515245u + 12345u;
        s += static_cast<char>(seed >> 16);
    }
    return s;
}

class SettingsFile : public ::testing::TestWithParam<OddFile> {
  protected:
    Settings load(const std::string& text) {
        test::writeText(dir.file("telvane.ini"), text);
        return loadSettings({dir.file("telvane.ini"), dir.path()});
    }
    test::ScratchDir dir;
};

TEST_P(SettingsFile, LoadsWhatItCanAndKeepsTheRest) {
    const OddFile& c = GetParam();
    const Settings s = load(c.text + kTail);
    c.check(s);
    EXPECT_EQ(s.indexedExtension, "mark");
    EXPECT_EQ(s.inputFormat, 1042);
    EXPECT_EQ(s.inputRate, 8000u);
    // What was loaded saves and loads again as it was.
    ASSERT_TRUE(saveDialogKeys(s, "TonesBox"));
    ASSERT_TRUE(saveDialogKeys(s, "DefDirBox"));
    const Settings again = loadSettings({dir.file("telvane.ini"), dir.path()});
    EXPECT_EQ(again.headerLength, s.headerLength);
    EXPECT_EQ(again.dtmfToneLength, s.dtmfToneLength);
    EXPECT_EQ(again.volumeNorm, s.volumeNorm);
    EXPECT_EQ(again.waveDirectory, s.waveDirectory);
    EXPECT_EQ(again.phoneExtensions, s.phoneExtensions);
}

const OddFile kOddFiles[] = {
    {"RateZero", "[Converting]\nRate=0\n[Recording]\nIndexRate=0\n",
     [](const Settings& s) {
         EXPECT_EQ(s.convertRate, 0u);
         EXPECT_EQ(s.indexRate, 0u);
     }},
    {"NegativeDurations", "[Params]\nHeaderLength=-20\nDTMFToneLength=-1\nVolumeNorm=-5\n",
     [](const Settings& s) {
         // Durations wrap round beyond what the dialog enters, and fall back; a percent is
         // kept modulo its width, for the use to refuse.
         EXPECT_EQ(s.headerLength, 500u);
         EXPECT_EQ(s.dtmfToneLength, 150u);
         EXPECT_EQ(s.volumeNorm, -5);
     }},
    {"EnormousNumbers",
     "[Params]\nTrailerLength=99999999999999999999999999999999\n"
     "DTMFSilenceLength=4294967296\n[Recording]\nPromptRate=44100\nIndexNr=65536\n",
     [](const Settings& s) {
         EXPECT_EQ(s.dtmfSilenceLength, 0u);
         EXPECT_EQ(s.promptRate, 44100u);
         EXPECT_EQ(s.indexNr, 0u);
         EXPECT_EQ(s.trailerLength, 500u);
     }},
    {"CapacityZero", "[Recording]\nIndexNr=0\n",
     [](const Settings& s) { EXPECT_EQ(s.indexNr, 0u); }},
    {"LettersForNumbers", "[Params]\nHeaderLength=long\n[Recording]\nIndexNr=many\n",
     [](const Settings& s) {
         EXPECT_EQ(s.headerLength, 500u);
         EXPECT_EQ(s.indexNr, 0u);
     }},
    {"BinaryGarbage", garbage(3000, 7) + "\0\xff\xfe\r\r\n[\n]\n=\n==\n[Params\nVolumeNorm"s,
     [](const Settings& s) { EXPECT_EQ(s.volumeNorm, 90); }},
    {"LongLines", std::string(1 << 20, 'x') + "\n[Params]\nVolumeNorm=" + std::string(5000, '7'),
     [](const Settings& s) { (void)s.volumeNorm; }},
    {"ByteOrderMark", "\xEF\xBB\xBF[Params]\r\nVolumeNorm=80\r\n",
     [](const Settings& s) { EXPECT_EQ(s.volumeNorm, 80); }},
    {"NulInValues", "[Directories]\nWave=/a\0b\n[Params]\nVolumeNorm=7\0 8\n"s,
     [](const Settings& s) {
         EXPECT_EQ(s.waveDirectory, "/a\0b"s);
         EXPECT_EQ(s.volumeNorm, 7);
     }},
    {"ControlCharacterText", "[Directories]\nWave=\x01\nPhone=\x7f\x1b[0m\n",
     [](const Settings& s) {
         EXPECT_EQ(s.waveDirectory, "\x01");
         EXPECT_EQ(s.phoneDirectory, "\x7f\x1b[0m");
     }},
};

INSTANTIATE_TEST_SUITE_P(HandEdited, SettingsFile, ::testing::ValuesIn(kOddFiles),
                         [](const auto& info) { return std::string(info.param.name); });

// Found by the settings fuzz target (tests/fixtures/fuzz/fuzz_settings/control-character-value):
// a text value of "\x01" was taken for the request to remove the key when it was saved again.
TEST(SettingsRobust, AnyTextValueSavesAsItself) {
    test::ScratchDir dir;
    const std::string fixture =
        test::readText(TELVANE_FIXTURES "/fuzz/fuzz_settings/control-character-value");
    test::writeText(dir.file("telvane.ini"), fixture);
    const SettingsPaths paths{dir.file("telvane.ini"), dir.path()};
    const Settings s = loadSettings(paths);
    ASSERT_EQ(s.waveDirectory, "\x01");
    ASSERT_EQ(s.programs[1].name, "\x01");
    ASSERT_TRUE(saveDialogKeys(s, "DefDirBox"));
    ASSERT_TRUE(saveDialogKeys(s, "ExtProgramsBox"));
    const Settings again = loadSettings(paths);
    EXPECT_EQ(again.waveDirectory, "\x01");
    EXPECT_EQ(again.programs[1].fileName, "/usr/bin/x");
    EXPECT_EQ(again.programs[1].name, "\x01");
}

// Found by the settings fuzz target (carriage-return-inside-value): a CR inside a line is part of
// the value, which could then not be saved again.
TEST(SettingsRobust, CarriageReturnInsideAValueSavesAsItself) {
    test::ScratchDir dir;
    const SettingsPaths paths{dir.file("telvane.ini"), dir.path()};
    test::writeText(
        paths.iniPath,
        test::readText(TELVANE_FIXTURES "/fuzz/fuzz_settings/carriage-return-inside-value"));
    const Settings s = loadSettings(paths);
    ASSERT_EQ(s.programs[0].fileName,
              "/u\xaasr/bin/\x8b"
              "audacity\r\xef\xfb\xbf[Prog");
    EXPECT_TRUE(saveDialogKeys(s, "ExtProgramsBox"));
    EXPECT_EQ(loadSettings(paths).programs[0].fileName, s.programs[0].fileName);
    Settings t = s;
    t.waveDirectory = "/ends in CR\r";
    EXPECT_TRUE(saveDialogKeys(t, "DefDirBox"));
    EXPECT_EQ(loadSettings(paths).waveDirectory, t.waveDirectory);
}

TEST(SettingsRobust, ValueTheFileCannotHoldKeepsTheOldLine) {
    test::ScratchDir dir;
    const SettingsPaths paths{dir.file("telvane.ini"), dir.path()};
    test::writeText(paths.iniPath, "[Directories]\nWave=/old\n");
    Settings s = loadSettings(paths);
    s.waveDirectory = "/new\n[Params]\nVolumeNorm=1";
    s.phoneDirectory = "/phones";
    EXPECT_FALSE(saveDialogKeys(s, "DefDirBox"));
    const Settings again = loadSettings(paths);
    EXPECT_EQ(again.waveDirectory, "/old");
    EXPECT_EQ(again.phoneDirectory, "/phones");
    EXPECT_EQ(again.volumeNorm, 90);
}

TEST(SettingsRobust, FilesThatAreNoSettingsFileGiveTheDefaults) {
    test::ScratchDir dir;
    ASSERT_EQ(::mkdir(dir.file("a-directory").c_str(), 0755), 0);
    ASSERT_EQ(::mkfifo(dir.file("a-fifo").c_str(), 0644), 0);
    Bytes utf16{0xFF, 0xFE};
    for (char c : std::string("[Params]\r\nVolumeNorm=10\r\n")) {
        utf16.push_back(static_cast<uint8_t>(c));
        utf16.push_back(0);
    }
    test::writeFile(dir.file("utf16.ini"), utf16);
    // A FIFO would block the open for ever, /dev/zero would never end.
    for (const char* name : {"a-directory", "a-fifo", "utf16.ini", "missing.ini"}) {
        SCOPED_TRACE(name);
        const Settings s = loadSettings({dir.file(name), dir.path()});
        EXPECT_EQ(s.volumeNorm, 90);
        EXPECT_EQ(s.inputRate, 6053u);
    }
    EXPECT_EQ(loadSettings({"/dev/zero", dir.path()}).convertFormat, 1054);
}

}  // namespace
}  // namespace telvane
