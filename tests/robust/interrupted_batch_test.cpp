// telvane-cli batch killed with SIGKILL at random moments: every output present is complete,
// the inputs are untouched, the log is whole up to its last line, and the next run over the same
// directories gives every output.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <random>
#include <thread>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

Bytes wave(uint16_t channels, uint16_t bits, size_t frames, unsigned seed) {
    test::WaveSpec w;
    w.channels = channels;
    w.bits = bits;
    w.rate = 11025;
    for (size_t i = 0; i < frames * channels * (bits / 8); ++i)
        w.data.push_back(static_cast<uint8_t>(i * seed + (i >> 7)));
    return test::makeWave(w);
}

std::map<std::string, Bytes> filesIn(const std::string& dir) {
    std::map<std::string, Bytes> files;
    for (const auto& e : fs::directory_iterator(dir))
        files[e.path().filename()] = test::readFile(e.path());
    return files;
}

class InterruptedBatch : public ::testing::Test {
  protected:
    void SetUp() override {
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("tmp"));
        const Bytes inputs[] = {wave(1, 16, 60000, 3), wave(2, 8, 50000, 5), wave(1, 8, 40000, 7),
                                wave(2, 16, 30000, 11)};
        for (size_t i = 0; i < 4; ++i)
            test::writeFile(dir.file("in/" + std::string(1, char('a' + i)) + ".wav"), inputs[i]);
        originals = filesIn(dir.file("in"));
    }

    // Starts the batch into out; the child's own temporary directory is tmp.
    pid_t start(const std::string& out) {
        const pid_t pid =
            test::startCli({"batch", dir.file("in"), "--out", out, "--to", "oki", "--rate", "6053",
                            "--normalize", "80", "--log", dir.file("batch.log")},
                           {"TMPDIR=" + dir.file("tmp"), "TELVANE_HOME=" + dir.path()});
        EXPECT_GT(pid, 0);
        return pid;
    }
    int finish(pid_t pid) {
        const int status = test::waitStatus(pid);
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
    }

    test::ScratchDir dir;
    std::map<std::string, Bytes> originals;
};

TEST_F(InterruptedBatch, KilledAtRandomMomentsLosesNothing) {
    // The outputs of a run that is left alone, and how long it takes.
    const auto began = Clock::now();
    fs::create_directory(dir.file("reference"));
    ASSERT_EQ(finish(start(dir.file("reference"))), 0);
    const auto runTime = Clock::now() - began;
    const auto reference = filesIn(dir.file("reference"));
    ASSERT_EQ(reference.size(), 4u);
    long spanUs = std::chrono::duration_cast<std::chrono::microseconds>(runTime).count();

    std::mt19937 random(20261222);
    int killedMidway = 0;
    for (int round = 0; round < 30; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        const std::string out = dir.file("out");
        fs::remove_all(out);
        fs::create_directory(out);
        fs::remove(dir.file("batch.log"));
        const long delay = std::uniform_int_distribution<long>(0, spanUs)(random);
        const pid_t pid = start(out);
        std::this_thread::sleep_for(std::chrono::microseconds(delay));
        ::kill(pid, SIGKILL);
        if (finish(pid) == 128 + SIGKILL)
            ++killedMidway;
        else
            spanUs = spanUs * 2 / 3;  // the reference ran slow (a loaded machine): aim earlier

        // Present outputs are complete; what else is there is a hidden side file of one.
        for (const auto& [name, bytes] : filesIn(out)) {
            if (name[0] == '.') continue;
            ASSERT_TRUE(reference.count(name)) << "unknown output " << name;
            EXPECT_EQ(bytes, reference.at(name)) << name << " is not complete";
        }
        EXPECT_EQ(filesIn(dir.file("in")), originals) << "an input changed";
        const std::string log = test::readText(dir.file("batch.log"));
        if (!log.empty()) {
            EXPECT_EQ(log.rfind("Telvane: Batch conversion - ", 0), 0u) << log;
            EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "the log ends inside a line";
        }

        // The next run over the same directories gives every output.
        ASSERT_EQ(finish(start(out)), 0);
        for (const auto& [name, bytes] : reference)
            EXPECT_EQ(test::readFile(out + "/" + name), bytes) << name << " after the next run";
        EXPECT_NE(test::readText(dir.file("batch.log")).find("Conversion done for 4 out of 4"),
                  std::string::npos);
    }
    // Most kills should land while the run works.
    EXPECT_GT(killedMidway, 15);
    RecordProperty("killed_midway", killedMidway);
}

}  // namespace
}  // namespace telvane
