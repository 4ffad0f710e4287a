// An interrupted telvane-cli leaves neither temporary files nor half-written outputs.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

#include "platform/file.h"
#include "platform/live_files.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

namespace fs = std::filesystem;

// A wave header over a sparse gigabyte of silence: long enough to be interrupted, cheap to make.
void writeLongWave(const std::string& path) {
    test::WaveSpec w;
    w.rate = 44100;
    test::Bytes header = test::makeWave(w);
    const uint32_t data = 1u << 30;
    for (int i = 0; i < 4; ++i) {
        header[4 + i] = static_cast<uint8_t>((36 + data) >> (8 * i));
        header[header.size() - 4 + i] = static_cast<uint8_t>(data >> (8 * i));
    }
    test::writeFile(path, header);
    ASSERT_EQ(::truncate(path.c_str(), static_cast<off_t>(header.size() + data)), 0);
}

void writeWave(const std::string& path, size_t dataBytes) {
    test::WaveSpec w;
    w.rate = 44100;
    for (size_t i = 0; i < dataBytes; ++i)
        w.data.push_back(static_cast<uint8_t>(i * 13 + (i >> 8)));
    test::writeFile(path, test::makeWave(w));
}

pid_t start(const std::vector<std::string>& args) { return test::startCli(args, {}); }

TEST(Interrupted, ConvertRemovesItsFiles) {
    for (int sig : {SIGINT, SIGTERM}) {
        test::ScratchDir dir;
        writeLongWave(dir.file("long.wav"));
        test::writeText(dir.file("out.vox"), "kept");
        ::setenv("TELVANE_HOME", dir.path().c_str(), 1);
        const pid_t pid = start({"convert", dir.file("long.wav"), dir.file("out.vox"), "--to",
                                 "oki", "--rate", "8000"});
        ASSERT_GT(pid, 0);
        // Wait until the run has a file of its own (a temporary file, or the side file a
        // streamed chain writes from the start), then interrupt it.
        auto working = [&dir] {
            for (const std::string& e : dir.entries())
                if (e.rfind("VOX", 0) == 0 || e.rfind(".out.vox.", 0) == 0) return true;
            return false;
        };
        for (int i = 0; i < 400 && !working(); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ::kill(pid, sig);
        const int status = test::waitStatus(pid);
        ::unsetenv("TELVANE_HOME");
        ASSERT_TRUE(WIFSIGNALED(status)) << "the run ended before the signal";
        EXPECT_EQ(WTERMSIG(status), sig);
        EXPECT_TRUE(dir.tempFiles().empty());
        EXPECT_EQ(test::readText(dir.file("out.vox")), "kept");
        std::vector<std::string> entries = dir.entries();
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(entries, (std::vector<std::string>{"long.wav", "out.vox"}));
    }
}

// A parallel batch run ended by SIGTERM, SIGHUP or a second Ctrl-C: neither temporary nor side
// files are left, however many workers made them.
TEST(Interrupted, ParallelBatchRunsLeaveNoFiles) {
    struct Case {
        const char* jobs;
        std::vector<int> signals;
    } cases[] = {
        {"0", {SIGTERM}},        {"64", {SIGTERM}},        {"64", {SIGHUP}},
        {"0", {SIGINT, SIGINT}}, {"64", {SIGINT, SIGINT}},
    };
    test::ScratchDir dir;
    fs::create_directory(dir.file("in"));
    fs::create_directory(dir.file("tmp"));
    test::WaveSpec w;
    w.rate = 11025;
    for (size_t i = 0; i < 60000; ++i) w.data.push_back(static_cast<uint8_t>(i * 7 + (i >> 9)));
    const test::Bytes wave = test::makeWave(w);
    for (int i = 0; i < 150; ++i)
        test::writeFile(dir.file("in/w" + std::to_string(i) + ".wav"), wave);
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string("--jobs ") + c.jobs + ", signal " + std::to_string(c.signals[0]));
        fs::remove_all(dir.file("out"));
        fs::create_directory(dir.file("out"));
        const pid_t pid = test::startCli(
            {"batch", dir.file("in"), "--out", dir.file("out"), "--to", "oki", "--rate", "6053",
             "--normalize", "80", "--jobs", c.jobs, "--log", dir.file("batch.log")},
            {"TMPDIR=" + dir.file("tmp"), "TELVANE_HOME=" + dir.path()});
        ASSERT_GT(pid, 0);
        for (int i = 0; i < 5000 && fs::is_empty(dir.file("tmp")); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        for (int sig : c.signals) {
            ::kill(pid, sig);
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        test::waitStatus(pid);
        EXPECT_TRUE(fs::is_empty(dir.file("tmp")));
        for (const auto& e : fs::directory_iterator(dir.file("out")))
            EXPECT_NE(e.path().filename().string()[0], '.') << "side file " << e.path();
    }
}

// A reader of the progress that goes away (| head) and a file size limit (ulimit -f) are write
// failures the command meets, not ends that leave its files behind.
TEST(Interrupted, ABrokenPipeOnlyCostsTheProgress) {
    test::ScratchDir dir;
    writeWave(dir.file("long.wav"), 4 << 20);
    int fds[2];
    ASSERT_EQ(::pipe2(fds, O_CLOEXEC), 0);
    const std::string stderrPath =
        "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fds[1]);
    const pid_t pid = test::startCli({"--progress", "convert", dir.file("long.wav"),
                                      dir.file("out.vox"), "--to", "oki", "--rate", "8000"},
                                     {"TELVANE_HOME=" + dir.path()}, "", stderrPath);
    ::close(fds[0]);  // the reader goes away
    ::close(fds[1]);
    ASSERT_GT(pid, 0);
    const int status = test::waitStatus(pid);
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_TRUE(fs::exists(dir.file("out.vox")));
}

TEST(Interrupted, AFileSizeLimitIsAWriteFailure) {
    test::ScratchDir dir;
    writeWave(dir.file("long.wav"), 1 << 20);
    struct rlimit old {};
    ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old), 0);
    struct rlimit small = old;
    // Below the resampled intermediate file (about 190 KB), the largest the chain writes.
    small.rlim_cur = 64 << 10;
    const std::string err = dir.path() + ".err";
    ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
    const pid_t pid = test::startCli(
        {"convert", dir.file("long.wav"), dir.file("out.vox"), "--to", "alaw", "--rate", "8000"},
        {"TELVANE_HOME=" + dir.path()}, "", err);
    ::setrlimit(RLIMIT_FSIZE, &old);
    ASSERT_GT(pid, 0);
    const int status = test::waitStatus(pid);
    const std::string message = test::readText(err);
    ::unlink(err.c_str());
    ASSERT_TRUE(WIFEXITED(status)) << "ended by signal " << WTERMSIG(status);
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(message.find("Disk full?"), std::string::npos) << message;
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_FALSE(fs::exists(dir.file("out.vox")));
}

TEST(LiveFiles, RegisteredFilesAreRemovedAndForgotten) {
    test::ScratchDir dir;
    test::writeText(dir.file("a"), "x");
    test::writeText(dir.file("b"), "x");
    platform::registerLiveFile(dir.file("a"));
    platform::registerLiveFile(dir.file("b"));
    platform::unregisterLiveFile(dir.file("b"));
    platform::removeLiveFiles();
    EXPECT_EQ(dir.entries(), (std::vector<std::string>{"b"}));
}

// Parallel workers register and forget their files at once: a thread must never forget a slot
// that another thread has just taken for its own file.
TEST(LiveFiles, ThreadsForgetOnlyTheirOwnFiles) {
    test::ScratchDir dir;
    constexpr int kThreads = 8;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&, t] {
            for (int i = 0; i < 2000; ++i) {
                const std::string name =
                    dir.file("t" + std::to_string(t) + "_" + std::to_string(i % 4));
                platform::registerLiveFile(name);
                platform::unregisterLiveFile(name);
            }
        });
    for (auto& th : threads) th.join();
    // Nothing may be left registered: the files now made must all survive.
    for (int t = 0; t < kThreads; ++t)
        for (int i = 0; i < 4; ++i)
            test::writeText(dir.file("t" + std::to_string(t) + "_" + std::to_string(i)), "x");
    platform::removeLiveFiles();
    EXPECT_EQ(dir.entries().size(), static_cast<size_t>(kThreads * 4));
}

TEST(LiveFiles, AnyNumberOfAnyLengthAreRemoved) {
    test::ScratchDir dir;
    std::string deep = dir.path();
    for (int i = 0; i < 8; ++i) {
        deep += "/" + std::string(200, static_cast<char>('a' + i));
        fs::create_directory(deep);
    }
    std::vector<std::string> paths = {deep + "/long.vox"};
    for (int i = 0; i < 1000; ++i) paths.push_back(dir.file("f" + std::to_string(i)));
    for (const std::string& p : paths) {
        test::writeText(p, "x");
        ASSERT_TRUE(platform::registerLiveFile(p));
    }
    platform::removeLiveFiles();
    for (const std::string& p : paths) EXPECT_FALSE(fs::exists(p)) << p.size() << " bytes";
}

// Threads that make and remove temporary and side files when the termination comes: the files in
// the making are waited for, and none is made after the live ones are removed.
TEST(LiveFiles, ATerminationAmidThreadsMakingFilesLeavesNone) {
    test::ScratchDir dir;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const pid_t pid = ::fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            platform::removeLiveFilesOnTermination();
            std::atomic<int> made{0};
            for (int t = 0; t < 8; ++t)
                std::thread([&, t] {
                    const std::string target = dir.file("out" + std::to_string(t) + ".vox");
                    for (;;) {
                        std::string temp = platform::drawTempName();
                        platform::File::create(temp).close();
                        platform::ReplacingOutput out(target);
                        platform::File::create(out.path()).close();
                        if (round % 2 == 0) out.commit();
                        platform::removeOutput(temp);
                        ++made;
                    }
                }).detach();
            while (made.load() < 200) std::this_thread::yield();
            ::raise(round % 3 == 0 ? SIGHUP : SIGTERM);
            ::_exit(99);
        }
        const int status = test::waitStatus(pid);
        ASSERT_TRUE(WIFSIGNALED(status));
        for (const std::string& e : dir.entries())
            EXPECT_TRUE(e.rfind("out", 0) == 0 && e.find(".vox") == 4) << "left behind: " << e;
    }
}

}  // namespace
}  // namespace telvane
