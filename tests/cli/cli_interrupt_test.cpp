// An interrupted telvane-cli leaves neither temporary files nor half-written outputs.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <thread>

#include "platform/live_files.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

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
        // Wait until the run has a temporary file, then interrupt it.
        for (int i = 0; i < 400 && dir.tempFiles().empty(); ++i)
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

}  // namespace
}  // namespace telvane
