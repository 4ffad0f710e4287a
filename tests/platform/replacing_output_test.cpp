// Outputs written beside their target and moved over it: through symbolic links, into devices
// and FIFOs, over files of any mode and owner, names up to the longest a directory takes, a
// directory that takes no new file, and file systems with and without the exchange of two names.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "platform/faults.h"
#include "platform/file.h"
#include "platform/live_files.h"
#include "tests/support/test_support.h"

namespace telvane::platform {
namespace {

namespace fs = std::filesystem;

// Writes text through a ReplacingOutput of target and commits it.
bool replace(const std::string& target, const std::string& text) {
    ReplacingOutput out(target);
    File f = File::create(out.path());
    if (!f.isOpen() || !f.writeAll(text.data(), text.size()) || !f.close()) return false;
    return out.commit();
}

struct stat statOf(const std::string& path) {
    struct stat st {};
    EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
    return st;
}

struct LinkCase {
    const char* name;
    // Link names in links/ and what each points at; the last link is the output named.
    std::vector<std::pair<std::string, std::string>> links;
    bool targetExists;
};

class ThroughLinks : public ::testing::TestWithParam<LinkCase> {};

TEST_P(ThroughLinks, TheFileTheLinkLeadsToIsReplacedAndTheLinkStays) {
    test::ScratchDir dir;
    fs::create_directory(dir.file("links"));
    fs::create_directory(dir.file("files"));
    const std::string target = dir.file("files/target.wav");
    if (GetParam().targetExists) test::writeText(target, "old");
    for (const auto& [name, to] : GetParam().links)
        fs::create_symlink(to[0] == '@' ? dir.file(to.substr(1)) : to, dir.file("links/" + name));
    const std::string output = dir.file("links/" + GetParam().links.back().first);

    ASSERT_TRUE(replace(output, "new"));
    EXPECT_EQ(test::readText(target), "new");
    for (const auto& [name, to] : GetParam().links)
        EXPECT_TRUE(fs::is_symlink(dir.file("links/" + name))) << name;
    EXPECT_EQ(fs::directory_iterator(dir.file("files"))->path(), target) << "a side file is left";
}

INSTANTIATE_TEST_SUITE_P(
    Links, ThroughLinks,
    ::testing::ValuesIn(std::vector<LinkCase>{
        {"Absolute", {{"out.wav", "@files/target.wav"}}, true},
        {"Relative", {{"out.wav", "../files/target.wav"}}, true},
        {"Chain", {{"first.wav", "../files/target.wav"}, {"out.wav", "first.wav"}}, true},
        {"ToAFileNotYetMade", {{"out.wav", "../files/target.wav"}}, false},
        {"ChainToAFileNotYetMade",
         {{"first.wav", "@files/target.wav"}, {"out.wav", "first.wav"}},
         false},
    }),
    [](const auto& info) { return info.param.name; });

TEST(ReplacingOutput, ALoopOfLinksIsRefusedAndStays) {
    test::ScratchDir dir;
    fs::create_symlink("b", dir.file("a"));
    fs::create_symlink("a", dir.file("b"));
    EXPECT_FALSE(replace(dir.file("a"), "new"));
    EXPECT_TRUE(fs::is_symlink(dir.file("a")));
    EXPECT_EQ(dir.entries().size(), 2u);
}

// The standard output named through /proc: the file the shell opened gets the bytes, and the
// link is not replaced by a file of its own.
TEST(ReplacingOutput, TheStandardOutputNamedThroughProcGetsTheBytes) {
    test::ScratchDir dir;
    test::writeText(dir.file("x.wav"), "");
    const int fd = ::open(dir.file("x.wav").c_str(), O_WRONLY);
    ASSERT_GE(fd, 0);
    const std::string fdLink = "/proc/self/fd/" + std::to_string(fd);
    fs::create_symlink(fdLink, dir.file("stdout"));
    EXPECT_TRUE(replace(dir.file("stdout"), "new"));
    ::close(fd);
    EXPECT_EQ(test::readText(dir.file("x.wav")), "new");
    EXPECT_TRUE(fs::is_symlink(dir.file("stdout")));
}

TEST(ReplacingOutput, AFifoIsWrittenInPlace) {
    test::ScratchDir dir;
    const std::string fifo = dir.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    {
        ReplacingOutput out(fifo);
        EXPECT_EQ(out.path(), fifo);
        File f = File::create(out.path());
        EXPECT_TRUE(f.isOpen() && f.writeAll("new", 3) && f.close());
        EXPECT_TRUE(out.commit());
    }
    char got[8] = {};
    EXPECT_EQ(::read(reader, got, sizeof got), 3);
    ::close(reader);
    EXPECT_STREQ(got, "new");
    struct stat st {};
    ASSERT_EQ(::lstat(fifo.c_str(), &st), 0);
    EXPECT_TRUE(S_ISFIFO(st.st_mode));
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST(ReplacingOutput, AReplacedFileKeepsItsMode) {
    test::ScratchDir dir;
    const std::string target = dir.file("out.vox");
    for (mode_t mode : {0600, 0640, 0604, 0755}) {
        test::writeText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), mode), 0);
        ASSERT_TRUE(replace(target, "new"));
        EXPECT_EQ(statOf(target).st_mode & 07777, mode);
    }
}

TEST(ReplacingOutput, AReplacedFileKeepsItsOwnerAndGroup) {
    if (::geteuid() != 0) GTEST_SKIP() << "only root may give a file to another user";
    test::ScratchDir dir;
    const std::string target = dir.file("out.vox");
    test::writeText(target, "old");
    ASSERT_EQ(::chown(target.c_str(), 4321, 8765), 0);
    ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
    ASSERT_TRUE(replace(target, "new"));
    const struct stat st = statOf(target);
    EXPECT_EQ(st.st_uid, 4321u);
    EXPECT_EQ(st.st_gid, 8765u);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
}

// Names up to the longest the directory takes (255 bytes here), of one-byte and of two-byte
// characters, can be replaced, and their side files are live files.
class LongNames : public ::testing::TestWithParam<std::pair<int, const char*>> {};

TEST_P(LongNames, AreReplacedThroughALiveSideFile) {
    test::ScratchDir dir;
    std::string name;
    while (name.size() + std::strlen(GetParam().second) <= static_cast<size_t>(GetParam().first))
        name += GetParam().second;
    name.resize(static_cast<size_t>(GetParam().first), 'x');
    const std::string target = dir.file(name);
    test::writeText(target, "old");
    {
        ReplacingOutput out(target);
        ASSERT_FALSE(out.path().empty());
        EXPECT_NE(out.path(), target);
        EXPECT_EQ(directoryOf(out.path()), dir.path());
        EXPECT_EQ(fileNameOf(out.path())[0], '.');
        ASSERT_TRUE(fs::exists(out.path()));
        removeLiveFiles();  // as a termination would
        EXPECT_FALSE(fs::exists(out.path()));
    }
    EXPECT_EQ(test::readText(target), "old");
    ASSERT_TRUE(replace(target, "new"));
    EXPECT_EQ(test::readText(target), "new");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{name});
}

INSTANTIATE_TEST_SUITE_P(Lengths, LongNames,
                         ::testing::Values(std::pair{200, "a"}, std::pair{247, "a"},
                                           std::pair{248, "a"}, std::pair{250, "a"},
                                           std::pair{255, "a"}, std::pair{254, "\xC3\xA9"},
                                           std::pair{255, "\xE2\x82\xAC"}));

// A writable file in a directory that takes no new file cannot be replaced: the output says so
// (rather than letting the writer blame the disk), and the file stays as it was.
TEST(ReplacingOutput, ADirectoryThatTakesNoNewFileIsSaidSo) {
    test::ScratchDir dir;
    fs::create_directory(dir.file("locked"));
    const std::string existing = dir.file("locked/out.vox");
    test::writeText(existing, "old");
    ::chmod(existing.c_str(), 0666);
    {
        test::RefusingDirectory locked(dir, dir.file("locked"));
        for (const std::string& target : {existing, dir.file("locked/new.vox")}) {
            ReplacingOutput out(target);
            EXPECT_TRUE(out.refused()) << target;
            EXPECT_EQ(out.path(), "");
            EXPECT_FALSE(File::create(out.path()).isOpen());
            EXPECT_FALSE(out.commit());
        }
    }
    EXPECT_EQ(test::readText(existing), "old");
    EXPECT_EQ(fs::directory_iterator(dir.file("locked"))->path(), existing);
    // A directory that does not exist is no refusal of this kind: the writer's create reports it.
    EXPECT_FALSE(ReplacingOutput(dir.file("nowhere/out.vox")).refused());
}

// The commit exchanges the side file with an existing file, or renames it where the file system
// has no exchange (the fault injector refuses it as such a file system does) or there is nothing
// to exchange with: the same result either way.
struct CommitCase {
    const char* name;
    bool targetExists;
    bool exchangeRefused;
    long exchangesTried;
};

class Commit : public ::testing::TestWithParam<CommitCase> {
  protected:
    void SetUp() override {
        FaultInjector::reset();
        if (GetParam().exchangeRefused) FaultInjector::arm(FaultOp::Exchange, 1);
    }
    void TearDown() override { FaultInjector::reset(); }
};

TEST_P(Commit, PutsTheNewFileInPlaceAndLeavesNothingBeside) {
    test::ScratchDir dir;
    const std::string target = dir.file("out.vox");
    if (GetParam().targetExists) {
        test::writeText(target, "old");
        ASSERT_EQ(::chmod(target.c_str(), 0640), 0);
        // Another name of the old file keeps the old contents: the name is replaced, not the file.
        fs::create_hard_link(target, dir.file("kept.vox"));
    }
    {
        ReplacingOutput out(target);
        test::writeText(out.path(), "new");
        if (GetParam().targetExists) {
            EXPECT_EQ(test::readText(target), "old");
        }
        EXPECT_TRUE(out.commit());
    }
    EXPECT_EQ(FaultInjector::calls(FaultOp::Exchange), GetParam().exchangesTried);
    EXPECT_EQ(test::readText(target), "new");
    if (GetParam().targetExists) {
        EXPECT_EQ(statOf(target).st_mode & 07777, 0640u);
        EXPECT_EQ(test::readText(dir.file("kept.vox")), "old");
        std::vector<std::string> names = dir.entries();
        std::sort(names.begin(), names.end());
        EXPECT_EQ(names, (std::vector<std::string>{"kept.vox", "out.vox"}));
    } else {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.vox"});
    }
}

INSTANTIATE_TEST_SUITE_P(FileSystems, Commit,
                         ::testing::ValuesIn(std::vector<CommitCase>{
                             {"OverAFile", true, false, 1},
                             {"OverAFileWithoutExchange", true, true, 1},
                             {"ToANewName", false, false, 0},
                             {"ToANewNameWithoutExchange", false, true, 0},
                         }),
                         [](const auto& info) { return info.param.name; });

// What took the target's place while the side file was written decides the commit as the rename
// would: a directory is not moved aside, a file that went away is simply replaced.
TEST(ReplacingOutput, ADirectoryPutInTheTargetsPlaceStaysAndTheCommitFails) {
    test::ScratchDir dir;
    const std::string target = dir.file("out.vox");
    test::writeText(target, "old");
    {
        ReplacingOutput out(target);
        test::writeText(out.path(), "new");
        fs::remove(target);
        fs::create_directory(target);
        test::writeText(dir.file("out.vox/inside"), "kept");
        EXPECT_FALSE(out.commit());
    }
    EXPECT_EQ(test::readText(dir.file("out.vox/inside")), "kept");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.vox"});
}

TEST(ReplacingOutput, ATargetRemovedMeanwhileIsMadeAgain) {
    test::ScratchDir dir;
    const std::string target = dir.file("out.vox");
    test::writeText(target, "old");
    {
        ReplacingOutput out(target);
        test::writeText(out.path(), "new");
        fs::remove(target);
        EXPECT_TRUE(out.commit());
    }
    EXPECT_EQ(test::readText(target), "new");
    EXPECT_EQ(dir.entries(), std::vector<std::string>{"out.vox"});
}

}  // namespace
}  // namespace telvane::platform
