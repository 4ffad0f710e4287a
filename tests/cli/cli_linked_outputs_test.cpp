// Outputs that are not plain new files: a symbolic link, the standard output named through
// /proc, the longest name a directory takes, a directory that takes no new file.

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

class Outputs : public ::testing::Test {
  protected:
    void SetUp() override {
        env = {"TELVANE_HOME=" + dir.path()};
        test::WaveSpec w;
        for (int i = 0; i < 8000; ++i) w.data.push_back(static_cast<uint8_t>(i * 37));
        test::writeFile(dir.file("in.wav"), test::makeWave(w));
        ASSERT_EQ(convert(dir.file("plain.vox")).status, 0);
        plain = test::readFile(dir.file("plain.vox"));
    }
    test::CliResult convert(const std::string& output, const std::string& stdoutPath = "") {
        const std::vector<std::string> args = {"convert", dir.file("in.wav"), output, "--to",
                                               "alaw",    "--rate",           "8000"};
        if (stdoutPath.empty()) return test::runCli(args, env);
        const pid_t pid = test::startCli(args, env, stdoutPath, dir.path() + ".err");
        test::CliResult r;
        r.status = WEXITSTATUS(test::waitStatus(pid));
        r.err = test::readText(dir.path() + ".err");
        fs::remove(dir.path() + ".err");
        return r;
    }
    test::ScratchDir dir;
    std::vector<std::string> env;
    test::Bytes plain;
};

TEST_F(Outputs, AreWrittenThroughALinkWhichStays) {
    fs::create_directory(dir.file("store"));
    test::writeText(dir.file("store/take.vox"), "old");
    fs::create_symlink("store/take.vox", dir.file("link.vox"));
    const auto r = convert(dir.file("link.vox"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_TRUE(fs::is_symlink(dir.file("link.vox")));
    EXPECT_EQ(test::readFile(dir.file("store/take.vox")), plain);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.file("store")), fs::directory_iterator()),
              1);
}

// As "convert ... /dev/stdout > x.vox": the file the shell opened gets the bytes.
TEST_F(Outputs, TheStandardOutputThroughProcGetsTheBytes) {
    fs::create_symlink("/proc/self/fd/1", dir.file("stdout.vox"));
    const auto r = convert(dir.file("stdout.vox"), dir.file("x.vox"));
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(dir.file("x.vox")), plain);
    EXPECT_TRUE(fs::is_symlink(dir.file("stdout.vox")));
}

TEST_F(Outputs, TheLongestNamesAreReplaced) {
    const std::string longest = dir.file(std::string(251, 'n') + ".vox");
    test::writeText(longest, "old");
    const auto r = convert(longest);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(test::readFile(longest), plain);
}

TEST_F(Outputs, ADirectoryThatTakesNoNewFileIsNamedAsTheFault) {
    fs::create_directory(dir.file("locked"));
    const std::string existing = dir.file("locked/out.vox");
    test::writeText(existing, "old");
    ::chmod(existing.c_str(), 0666);
#ifdef __SANITIZE_ADDRESS__
    // As root the command runs as another effective user: such a process may not read its own
    // environment, so the sanitizer runtime never sees an option turning its leak checker off,
    // and the checker cannot examine the process.
    if (::geteuid() == 0) GTEST_SKIP() << "a sanitized command cannot act as another user";
#endif
    test::CliResult r;
    {
        test::RefusingDirectory locked(dir, dir.file("locked"));
        r = convert(existing);
    }
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.err,
              "The output cannot be written: its directory\ntakes no new file (no write "
              "permission,\nor a read-only disk).\n");
    EXPECT_EQ(test::readText(existing), "old");
    EXPECT_TRUE(dir.tempFiles().empty());
}

}  // namespace
}  // namespace telvane
