// A fault at every step of a batch run over a directory: each fault costs at most the file in
// hand, which the log names with its text; no output is ever partial, the log is whole.

#include <gtest/gtest.h>

#include <filesystem>

#include "batch/batch_run.h"
#include "platform/faults.h"
#include "tests/batch/batch_fixtures.h"
#include "tests/robust/fault_walk.h"

namespace telvane {
namespace {

using test::Bytes;
namespace fs = std::filesystem;

Bytes wave(uint16_t channels, uint16_t bits, size_t frames) {
    test::WaveSpec w;
    w.channels = channels;
    w.bits = bits;
    for (size_t i = 0; i < frames * channels * (bits / 8); ++i)
        w.data.push_back(static_cast<uint8_t>(i * 29 + (i >> 8)));
    return test::makeWave(w);
}

const char* const kNames[] = {"a.wav", "b.wav", "c.wav"};

std::vector<std::string> namesIn(const std::string& dir) {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir)) names.push_back(e.path().filename());
    std::sort(names.begin(), names.end());
    return names;
}

class BatchFaults : public ::testing::Test {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
};

TEST_F(BatchFaults, EveryFaultCostsAtMostTheFileInHand) {
    test::FaultJob job;
    job.setup = [](const test::ScratchDir& dir) {
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("out"));
        test::writeFile(dir.file("in/a.wav"), wave(1, 16, 20000));
        test::writeFile(dir.file("in/b.wav"), wave(2, 8, 9000));
        test::writeFile(dir.file("in/c.wav"), wave(1, 8, 3000));
    };
    for (const char* n : kNames) job.inputs.push_back(std::string("in/") + n);
    job.outputs = {"out/a.VOX", "out/b.VOX", "out/c.VOX"};
    job.outputsOneByOne = true;
    job.allowedExtras = {"in", "out", "batch.log"};
    // The run's own texts: its endings.
    // A wave file whose header cannot be read is one its reader cannot open.
    job.ownText = [](const std::string& text) {
        return text.find("Aborting") != std::string::npos || text == "WAV: File open error." ||
               text.rfind("Error opening the log file.", 0) == 0 ||
               text.rfind("Memory allocation error.", 0) == 0;
    };
    job.run = [](test::RecordingHost& host, const test::ScratchDir& dir) {
        BatchJob b;
        b.selection = BatchSelection::allFilesOf(dir.file("in"));
        b.outputDir = dir.file("out");
        b.logPath = dir.file("batch.log");
        b.inputFormatId = ids::kInWave;
        b.conversion.outputFormatId = ids::kOutOki;
        b.conversion.outputRate = 6053;  // a rate change, with its filter
        b.conversion.normalize = true;
        b.running.set(true);
        test::TestWindow window;
        test::TestPlatform platform;
        BatchRunOptions o;
        o.jobs = 1;
        o.platform = &platform;
        const BatchResult r = RunBatch(b, window, o);
        // One text per file the fault cost, or the alert of the ending it caused.
        const std::string log = test::readText(b.logPath);
        for (size_t at = log.find(" Conversion aborted."); at != std::string::npos;
             at = log.find(" Conversion aborted.", at + 1)) {
            const size_t start = log.rfind(" : ", at) + 3;
            host.message(log.substr(start, at - start));
        }
        for (const auto& a : window.alerts)
            if (!a.text.empty()) host.message(a.text);
        return r.ending == BatchEnding::Normal && r.converted == 3;
    };
    job.check = [](const test::ScratchDir& dir, bool, platform::FaultOp, long, long) {
        // No side file in the output directory, and the log, when there is one, is whole.
        for (const std::string& n : namesIn(dir.file("out")))
            EXPECT_TRUE(n == "a.VOX" || n == "b.VOX" || n == "c.VOX") << "left in out: " << n;
        EXPECT_EQ(namesIn(dir.file("in")), (std::vector<std::string>{"a.wav", "b.wav", "c.wav"}));
        if (fs::exists(dir.file("batch.log"))) {
            const std::string log = test::readText(dir.file("batch.log"));
            if (!log.empty()) {
                EXPECT_EQ(log.rfind("Telvane: Batch conversion - ", 0), 0u) << log;
                EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << "the log ends inside a line";
            }
        }
    };
    const test::WalkSummary s = test::walkFaults(job);
    EXPECT_GT(s.failed, 10);
}

// A short write of the log (a disk that fills in the middle of a line) left the line cut, and a
// failed write of the closing line went unreported: the run ended as if the log were complete.
TEST_F(BatchFaults, FailedLogWriteIsReportedAndCutsNoLine) {
    auto run = [](long shortWrite, long& writes) {
        test::ScratchDir dir;
        fs::create_directory(dir.file("in"));
        fs::create_directory(dir.file("out"));
        test::writeFile(dir.file("in/a.wav"), wave(1, 16, 3000));
        test::writeFile(dir.file("in/b.wav"), wave(1, 16, 3000));
        BatchJob b;
        b.selection = BatchSelection::allFilesOf(dir.file("in"));
        b.outputDir = dir.file("out");
        b.logPath = dir.file("batch.log");
        b.inputFormatId = ids::kInWave;
        b.conversion.outputFormatId = ids::kOutALaw;
        b.conversion.outputRate = 8000;
        b.running.set(true);
        test::TestWindow window;
        test::TestPlatform platform;
        BatchRunOptions o;
        o.platform = &platform;
        platform::FaultInjector::reset();
        if (shortWrite > 0)
            platform::FaultInjector::arm(platform::FaultOp::Write, shortWrite, true);
        const BatchResult r = RunBatch(b, window, o);
        writes = platform::FaultInjector::calls(platform::FaultOp::Write);
        platform::FaultInjector::reset();
        return std::make_pair(r.ending, test::readText(b.logPath));
    };
    long writes = 0;
    ASSERT_EQ(run(0, writes).first, BatchEnding::Normal);
    // The first line, and the closing one.
    for (long n : {1L, writes}) {
        SCOPED_TRACE(n);
        long ignored = 0;
        const auto [ending, log] = run(n, ignored);
        EXPECT_EQ(ending, BatchEnding::LogWriteFailed);
        if (!log.empty()) {
            EXPECT_EQ(log.substr(log.size() - 2), "\r\n") << log;
        }
    }
}

}  // namespace
}  // namespace telvane
