/*
 * Checks how settings survive the trip between telvane.ini and a Settings object, using a real
 * file in a scratch directory. A test typically loads text, changes fields, saves them with
 * saveDialogKeys or saveDirectoriesAtExit, then compares the raw file or a fresh load. Comparing
 * the raw text pins down what a save leaves alone, while a fresh load proves that the stored form
 * reads back to the same value. GoogleTest builds a new fixture for each test, so a file written
 * by one test is not seen by the next.
 */
#include "settings/settings.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

class SettingsFile : public ::testing::Test {
  protected:
    // Replaces the whole ini file, so a second call in the same test starts from its own text and
    // not from what an earlier load or save left there.
    Settings load(const std::string& text) {
        test::writeText(dir.file("telvane.ini"), text);
        return loadSettings(paths());
    }
    // The first path is the ini file; the second is the directory that unset directory and file
    // settings fall back to.
    SettingsPaths paths() const { return {dir.file("telvane.ini"), dir.path()}; }
    test::ScratchDir dir;
};

// Nothing is written first: a missing ini file is a normal start and gives the full set of
// defaults.
TEST_F(SettingsFile, DefaultsWithoutAFile) {
    const Settings s = loadSettings(paths());
    EXPECT_EQ(s.convertFormat, 1054);
    EXPECT_EQ(s.convertRate, 6053u);
    EXPECT_EQ(s.inputFormat, 1044);
    EXPECT_EQ(s.inputRate, 6053u);
    EXPECT_EQ(s.phoneExtensions, "vox");
    EXPECT_EQ(s.indexedExtension, "vap");
    EXPECT_EQ(s.indexNr, 512);
    EXPECT_EQ(s.indexRate, 6053);
    EXPECT_EQ(s.dtmfToneLength, 150u);
    EXPECT_EQ(s.dtmfSilenceLength, 500u);
    EXPECT_EQ(s.dtmfToneAmplitude, 75);
    EXPECT_EQ(s.dtmfInterLength, 50u);
    EXPECT_EQ(s.headerLength, 500u);
    EXPECT_EQ(s.trailerLength, 500u);
    EXPECT_EQ(s.silenceThreshold, 5);
    EXPECT_EQ(s.volumeNorm, 90);
    EXPECT_EQ(s.promptRate, 11025);
    EXPECT_EQ(s.promptRes, 8);
    EXPECT_EQ(s.recordRate, 11025);
    EXPECT_EQ(s.recordResolution, 8);
    for (const std::string* d : {&s.waveDirectory, &s.phoneDirectory, &s.batchFrom, &s.batchTo,
                                 &s.promptDirectory, &s.indexedDirectory})
        EXPECT_EQ(*d, dir.path());
    EXPECT_EQ(s.batchLog, dir.path() + "/telvanebatch.log");
    EXPECT_EQ(s.promptText, dir.path() + "/prompts.txt");
    EXPECT_FALSE(s.recordDevice.present);
    EXPECT_FALSE(s.playbackDevice.present);
    for (const auto& p : s.programs) EXPECT_FALSE(p.configured());
    EXPECT_FALSE(s.changeWave || s.changePhone || s.saveWave || s.savePhone);
}

// One file holds many malformed or extreme values, because the fallback differs from key to key:
// some take their default, some become zero and some wrap.
TEST_F(SettingsFile, ValueForms) {
    const Settings s = load(
        "[Programs]\nFileName1=/usr/bin/sox\nName1=A name that is much longer than thirty-one\n"
        "ComLine1=yes\nFileName2=/bin/x\nComLine2=Yes\nComLine3=Yes\n"
        "[Recording]\nPromptRate=44100\nIndexRate=letters\nIndexNr=70000\nRate=-1\n"
        "[Converting]\nRate=letters\nFormat= -2\n"
        "[Params]\nVolumeNorm=  +12abc\nDTMFToneLength=4294967297\n"
        "[Extensions]\nPhone=\n[Directories]\nBatchLog=\nChangeWave=Yes\n");
    // The name is cut to 31 bytes, which here ends exactly after "than".
    EXPECT_EQ(s.programs[0].name, "A name that is much longer than");
    // Only the exact spelling "Yes" turns the flag on, so "yes" reads as false.
    EXPECT_FALSE(s.programs[0].comLine);
    // 30 bytes, then a two-byte character across the 31st: it goes whole.
    EXPECT_EQ(load("[Programs]\nFileName1=/bin/x\nName1=" + std::string(30, 'a') + "\xC3\xA9z\n")
                  .programs[0]
                  .name,
              std::string(30, 'a'));
    EXPECT_TRUE(s.programs[1].comLine);
    EXPECT_FALSE(s.programs[2].comLine);  // slot not configured
    EXPECT_EQ(s.promptRate, 44100);
    // Unreadable text gives 0 for this key and not its default of 6053; the Rate key under
    // Converting, checked below, does fall back to its default.
    EXPECT_EQ(s.indexRate, 0);
    // The value is kept modulo 65536, so 70000 becomes 4464.
    EXPECT_EQ(s.indexNr, 70000 % 65536);
    // The same 16-bit wrap turns -1 into 65535, whereas the converting format keeps its sign and
    // stays -2.
    EXPECT_EQ(s.recordRate, 65535);
    EXPECT_EQ(s.convertRate, 6053u);
    EXPECT_EQ(s.convertFormat, -2);
    // Leading blanks and a plus sign are accepted, and reading stops at the first character that
    // is not a digit.
    EXPECT_EQ(s.volumeNorm, 12);
    // 4294967297 is 2^32 + 1, so only the 1 is left in 32 bits.
    EXPECT_EQ(s.dtmfToneLength, 1u);
    // A key that is present but empty means an empty value. Only an absent key gives "vox", and
    // the batch log follows the same rule.
    EXPECT_EQ(s.phoneExtensions, "");
    EXPECT_EQ(s.batchLog, "");
    EXPECT_TRUE(s.changeWave);
}

// The text "[None]" means something different for each key: the Prompter directory becomes empty,
// while the other three return to their defaults. An empty value stays empty for all four.
TEST_F(SettingsFile, NoneSubstitutions) {
    struct Row {
        const char* value;
        std::string promptDirectory, promptText, batchLog, phoneExtensions;
    };
    const std::string d = dir.path();
    const Row rows[] = {
        {"[None]", "", d + "/prompts.txt", d + "/telvanebatch.log", "vox"},
        {"", "", "", "", ""},
        {"[none]", "[none]", "[none]", "[none]", "[none]"},  // only the exact text
        {"/x", "/x", "/x", "/x", "/x"},
    };
    for (const Row& r : rows) {
        const std::string v = r.value;
        const Settings s = load("[Directories]\nPrompt=" + v + "\nPromptText=" + v +
                                "\nBatchLog=" + v + "\n[Extensions]\nPhone=" + v + "\n");
        EXPECT_EQ(s.promptDirectory, r.promptDirectory) << v;
        EXPECT_EQ(s.promptText, r.promptText) << v;
        EXPECT_EQ(s.batchLog, r.batchLog) << v;
        EXPECT_EQ(s.phoneExtensions, r.phoneExtensions) << v;
    }
    // A cleared Prompter directory, saved and read again, is still cleared.
    Settings s = loadSettings(paths());
    s.promptDirectory.clear();
    // The file still holds "/x" from the last row, so the save has to replace it. Merely dropping
    // the key would not do, since an absent Prompt key reads as the default directory.
    ASSERT_TRUE(saveDialogKeys(s, "DefPromptBox"));
    EXPECT_EQ(loadSettings(paths()).promptDirectory, "");
}

// A save edits the file in place: comments, unknown keys and foreign sections stay, and only keys
// belonging to the named dialog are written.
TEST_F(SettingsFile, DialogKeysRoundTrip) {
    const std::string original =
        "; hand-written\n[Params]\nVolumeNorm=80\nUnknownKey=keep me\n\n[Mine]\nx=y\n";
    Settings s = load(original);
    s.volumeNorm = -1;
    s.silenceThreshold = 7;
    // This rate belongs to another dialog, so the change must not reach the file and the later
    // load gives 6053 again.
    s.convertRate = 8000;
    ASSERT_TRUE(saveDialogKeys(s, "TonesBox"));
    const std::string text = test::readText(dir.file("telvane.ini"));
    EXPECT_NE(text.find("; hand-written\n"), std::string::npos);
    EXPECT_NE(text.find("UnknownKey=keep me\n"), std::string::npos);
    EXPECT_NE(text.find("[Mine]\nx=y\n"), std::string::npos);
    // A negative value is stored as its unsigned 16-bit form, -1 as 65535, and loading turns it
    // back into -1.
    EXPECT_NE(text.find("VolumeNorm=65535\n"), std::string::npos);
    EXPECT_EQ(text.find("[Converting]"), std::string::npos);  // not this dialog's key
    // New keys are added in the dialog's own order.
    EXPECT_LT(text.find("DTMFInterLength="), text.find("TrailerLength="));
    EXPECT_LT(text.find("TrailerLength="), text.find("HeaderLength="));
    const Settings again = loadSettings(paths());
    EXPECT_EQ(again.volumeNorm, -1);
    EXPECT_EQ(again.silenceThreshold, 7);
    EXPECT_EQ(again.convertRate, 6053u);
    EXPECT_EQ(again.dtmfToneLength, 150u);
}

// The saves run one after another on the same file, so the final load also shows that no dialog
// spoils the keys of another.
TEST_F(SettingsFile, EveryDialogWritesItsKeys) {
    Settings s = loadSettings(paths());
    for (const char* d :
         {"WaveDevBox", "ExtProgramsBox", "DefDirBox", "BatchOptBox", "DefPromptBox", "DefGroupBox",
          "WaveInBox", "ConvertOptBox", "InputOptBox", "TonesBox"})
        EXPECT_TRUE(saveDialogKeys(s, d)) << d;
    // An unknown dialog name is reported as a failure.
    EXPECT_FALSE(saveDialogKeys(s, "NoSuchBox"));
    const Settings again = loadSettings(paths());
    EXPECT_EQ(again.batchLog, s.batchLog);
    EXPECT_EQ(again.convertFormat, 1054);
    EXPECT_EQ(again.indexNr, 512);
}

TEST_F(SettingsFile, DeviceNamesOfADirectionWithoutDevicesAreKept) {
    const std::string stored = "[Devices]\nIn=USB Mic\nOut=Card A\n";
    Settings s = load(stored);
    s.deviceIn = "[None]";  // never read: no input device present
    s.deviceOut = "Card B";
    // The device count decides whether a direction is written. Out has devices and is replaced,
    // while In still has a count of zero and keeps its stored name.
    s.playbackDevice.count = 2;
    ASSERT_TRUE(saveDialogKeys(s, "WaveDevBox"));
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Devices]\nIn=USB Mic\nOut=Card B\n");

    s.playbackDevice.count = 0;
    s.deviceOut = "[None]";
    ASSERT_TRUE(saveDialogKeys(s, "WaveDevBox"));  // nothing to write is no failure
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Devices]\nIn=USB Mic\nOut=Card B\n");

    // Once an input device is counted, the In name is written as well; Out keeps "Card B" because
    // its count is still zero.
    s.recordDevice.count = 1;
    s.deviceIn = "Mic";
    ASSERT_TRUE(saveDialogKeys(s, "WaveDevBox"));
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Devices]\nIn=Mic\nOut=Card B\n");
}

// An empty path frees the slot: its FileName, Name and ComLine keys all go, and the bare section
// header remains.
TEST_F(SettingsFile, ProgramsRemovedWithEmptyPath) {
    Settings s = load("[Programs]\nFileName1=/bin/true\nName1=True\nComLine1=Yes\n");
    s.programs[0].fileName = "";
    ASSERT_TRUE(saveDialogKeys(s, "ExtProgramsBox"));
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Programs]\n");
}

TEST_F(SettingsFile, DirectoriesAtExit) {
    Settings s = loadSettings(paths());
    s.waveDirectory = "/sounds";
    s.phoneDirectory = "/phone";
    s.changeWave = true;  // without SaveWave nothing is written
    ASSERT_TRUE(saveDirectoriesAtExit(s));
    EXPECT_FALSE(test::readText(dir.file("telvane.ini")).size());
    s.saveWave = true;
    ASSERT_TRUE(saveDirectoriesAtExit(s));
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Directories]\nWave=/sounds\n");
    // Wave first, then Phone; the phone directory needs both of its flags too.
    s.savePhone = true;
    // A new wave directory shows that this save really ran, although the phone directory is still
    // held back by its missing change flag.
    s.waveDirectory = "/more";
    ASSERT_TRUE(saveDirectoriesAtExit(s));
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Directories]\nWave=/more\n");
    s.changePhone = true;
    ASSERT_TRUE(saveDirectoriesAtExit(s));
    EXPECT_EQ(test::readText(dir.file("telvane.ini")), "[Directories]\nWave=/more\nPhone=/phone\n");
}

// Blanks and a sign may come before the digits and anything may follow them. Without a digit the
// result is nullopt, which a caller can tell apart from a real 0.
TEST(SettingNumbers, Forms) {
    EXPECT_EQ(parseSettingNumber("  -5"), -5);
    EXPECT_EQ(parseSettingNumber("+7x"), 7);
    EXPECT_EQ(parseSettingNumber("x7"), std::nullopt);
    EXPECT_EQ(parseSettingNumber(""), std::nullopt);
    EXPECT_EQ(parseSettingNumber("-"), std::nullopt);
}

}  // namespace
}  // namespace telvane
