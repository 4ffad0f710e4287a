// The recent files list: its [Recent] section, its order and length, and the file type a name
// from outside stands for.

#include "commands/recent_files.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

using Files = std::vector<std::string>;

TEST(RecentFiles, KeptInASectionOfTheirOwn) {
    test::ScratchDir dir;
    const std::string ini = dir.file("telvane.ini");
    // File9 lies past the eight entries the list can hold, so loading passes over it and saving
    // leaves its line alone.
    test::writeText(ini, "; mine\n[Directories]\nWave=/w\n[Recent]\nFile1=/old.wav\nFile9=/x\n");
    EXPECT_EQ(loadRecentFiles(ini), Files{"/old.wav"});
    ASSERT_TRUE(saveRecentFiles(ini, {"/b c.wav", "/a.vox"}));
    // File1 is rewritten where it stood, while File2, which had no line yet, is added at the end
    // of the section.
    EXPECT_EQ(test::readText(ini),
              "; mine\n[Directories]\nWave=/w\n[Recent]\nFile1=/b c.wav\nFile9=/x\n"
              "File2=/a.vox\n");
    EXPECT_EQ(loadRecentFiles(ini), (Files{"/b c.wav", "/a.vox"}));
    ASSERT_TRUE(saveRecentFiles(ini, {}));
    EXPECT_EQ(test::readText(ini), "; mine\n[Directories]\nWave=/w\n[Recent]\nFile9=/x\n");
    // No settings file: nothing recent, and an empty list writes none.
    EXPECT_TRUE(loadRecentFiles(dir.file("none.ini")).empty());
    EXPECT_TRUE(saveRecentFiles(dir.file("none.ini"), {}));
    EXPECT_FALSE(test::readText(dir.file("none.ini")).size());
}

TEST(RecentFiles, RepeatedAndEmptyEntriesAreSkipped) {
    test::ScratchDir dir;
    const std::string ini = dir.file("telvane.ini");
    // Section and key names match in any case. The empty File2 does not end the list, and File4
    // repeats File1, so the earlier place counts.
    test::writeText(ini, "[recent]\nfile1=/a\nFile2=\nFile3=/b\nFile4=/a\n");
    EXPECT_EQ(loadRecentFiles(ini), (Files{"/a", "/b"}));
}

TEST(RecentFiles, NewestFirstAndEightAtMost) {
    Files files;
    // Ten names go in, so /0 and /1 fall off the end.
    for (int i = 0; i < 10; ++i) files = withRecentFile(files, "/" + std::to_string(i));
    EXPECT_EQ(files, (Files{"/9", "/8", "/7", "/6", "/5", "/4", "/3", "/2"}));
    // A name already listed moves to the front instead of being added again, so the list stays at
    // eight and nothing drops off.
    files = withRecentFile(files, "/5");
    EXPECT_EQ(files, (Files{"/5", "/9", "/8", "/7", "/6", "/4", "/3", "/2"}));
}

TEST(RecentFiles, OnlyFilesThatAreStillThere) {
    test::ScratchDir dir;
    test::writeText(dir.file("here.wav"), "x");
    // The directory exists too, but it is not a file and is left out.
    EXPECT_EQ(existingRecentFiles({dir.file("gone.wav"), dir.file("here.wav"), dir.path()}),
              Files{dir.file("here.wav")});
}

struct NameCase {
    const char* path;
    const char* extensions;
    int type;
};

class FileTypeOfName : public ::testing::TestWithParam<NameCase> {};

TEST_P(FileTypeOfName, FollowsTheOpenDialogsPatterns) {
    EXPECT_EQ(fileTypeOfName(GetParam().path, GetParam().extensions), GetParam().type);
}

// Type 1 is a wave name, 2 a listed extension, 3 anything else. The dot in /s.vox/notes belongs to
// the directory, so that name has no extension.
INSTANTIATE_TEST_SUITE_P(
    Names, FileTypeOfName,
    ::testing::Values(NameCase{"/s/take.wav", "vox", 1}, NameCase{"/s/TAKE.WAV", "vox", 1},
                      NameCase{"/s/hello.vox", "vox", 2}, NameCase{"/s/hello.pcm", "vox;pcm", 2},
                      NameCase{"/s/hello.pcm", "vox", 3}, NameCase{"/s/hello.vox", "", 2},
                      NameCase{"/s/wav", "vox", 3}, NameCase{"/s.vox/notes", "vox", 3}));

}  // namespace
}  // namespace telvane
