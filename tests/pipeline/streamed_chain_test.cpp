// A chain whose output is named before it runs writes the output as the rate change gives its
// blocks: the bytes of the chain that keeps its result in a file, no temporary file for it, and
// every failure on the way reported once with nothing left behind.

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/conversion_chain.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// The telvane-cli host's way: the output is known before the run. It counts the temporary files
// at every report.
class NamingAheadHost : public test::RecordingHost {
  public:
    explicit NamingAheadHost(const test::ScratchDir& dir) : dir_(dir) {}
    std::optional<std::string> outputNamedAhead() override { return outputPath; }
    void progress(int percent) override {
        mostTempFiles = std::max(mostTempFiles, dir_.tempFiles().size());
        RecordingHost::progress(percent);
    }
    size_t mostTempFiles = 0;

  private:
    const test::ScratchDir& dir_;
};

struct SourceCase {
    const char* name;
    uint32_t rate;
    uint16_t bits;  // 16: read in place; 8: decoded as the rate change takes it
};

struct StreamCase {
    SourceCase source;
    int outputFormatId;
    uint32_t outputRate;
};

std::string streamCaseName(const ::testing::TestParamInfo<StreamCase>& info) {
    return std::string(info.param.source.name) + "_" + std::to_string(info.param.outputFormatId) +
           "_" + std::to_string(info.param.outputRate);
}

class StreamedChain : public ::testing::TestWithParam<StreamCase> {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }

    CurrentSound openSource() {
        const SourceCase& c = GetParam().source;
        test::WaveSpec w;
        w.rate = c.rate;
        w.bits = c.bits;
        const auto x = test::tone(70001, 12000, 37.3);
        if (c.bits == 8) {
            for (int16_t v : x) w.data.push_back(static_cast<uint8_t>((v >> 8) + 128));
        } else {
            w.data = test::samplesToBytes(x);
        }
        test::writeFile(dir.file("in.wav"), test::makeWave(w));
        return openSoundFile(dir.file("in.wav"), [] { return PhoneChoice{}; }).sound;
    }
    ConversionParams params() const {
        ConversionParams p;
        p.outputFormatId = GetParam().outputFormatId;
        p.outputRate = GetParam().outputRate;
        return p;
    }
    bool run(test::RecordingHost& host, CurrentSound& sound, const std::string& out) {
        WorkingSound ws = makeWorkingSound(sound);
        host.outputPath = out;
        return RunConversionChain(host, ws, params(), sound);
    }
    // Nothing but the source and the output, which holds "precious".
    void expectLeftAsItWas(const std::string& out) {
        EXPECT_EQ(test::readText(out), "precious");
        EXPECT_TRUE(dir.tempFiles().empty());
        EXPECT_EQ(dir.entries().size(), 2u);
    }
    bool sameRate() const { return GetParam().outputRate == GetParam().source.rate; }
    // Read in place, or decoded as the writer takes it: no temporary file is written.
    bool noTemporaryWrites() const { return GetParam().source.bits == 16 || sameRate(); }

    test::ScratchDir dir;
};

TEST_P(StreamedChain, GivesTheBytesOfTheChainThatKeepsAFile) {
    const CurrentSound source = openSource();
    test::RecordingHost fileHost;
    CurrentSound viaFile = source;
    ASSERT_TRUE(run(fileHost, viaFile, dir.file("file.out")));
    NamingAheadHost streamHost(dir);
    CurrentSound streamed = source;
    ASSERT_TRUE(run(streamHost, streamed, dir.file("streamed.out")));

    EXPECT_EQ(test::readFile(dir.file("streamed.out")), test::readFile(dir.file("file.out")));
    EXPECT_TRUE(streamHost.failures.empty());
    EXPECT_EQ(streamHost.texts, fileHost.texts);
    const bool down = GetParam().outputRate < GetParam().source.rate;
    const std::vector<std::string> rateChange{"Initializing", down ? "Filtering" : "Resampling",
                                              down ? "Resampling" : "Filtering", "Saving"};
    const std::vector<std::string> writerOnly{"Initializing", "Saving"};
    EXPECT_EQ(streamHost.texts, sameRate() ? writerOnly : rateChange);
    // The writer takes the decoding's progress under "Initializing" (no jump back to 0 there);
    // "Saving" then says 0 and 100.
    if (sameRate()) {
        const std::vector<int>& v = streamHost.progressValues;
        ASSERT_GE(v.size(), 4u);
        EXPECT_TRUE(std::is_sorted(v.begin(), v.end() - 2));
        EXPECT_EQ(std::vector<int>(v.end() - 2, v.end()), (std::vector<int>{0, 100}));
    }
    EXPECT_EQ(streamHost.progressValues.back(), 100);
    // The committed sound is the same, but for its name.
    EXPECT_EQ(streamed.info, viaFile.info);
    EXPECT_EQ(streamed.formatRecord, viaFile.formatRecord);
    EXPECT_EQ(streamed.path, dir.file("streamed.out"));
    // A source read in place, or decoded as the rate change or the writer takes it, needs no
    // temporary file.
    EXPECT_EQ(streamHost.mostTempFiles, 0u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Each file operation failing at each of its calls in turn: one text, the existing output as it
// was, no temporary or side file; the writer's write failure is its own text.
TEST_P(StreamedChain, FailureOnTheWayLeavesTheOldOutput) {
    const CurrentSound source = openSource();
    const std::string out = dir.file("out");
    for (const platform::FaultOp op : {platform::FaultOp::Create, platform::FaultOp::Allocate,
                                       platform::FaultOp::Read, platform::FaultOp::Write}) {
        SCOPED_TRACE(static_cast<int>(op));
        int failed = 0;
        for (long n = 1;; ++n) {
            SCOPED_TRACE(n);
            ASSERT_LT(n, 2000);
            test::writeText(out, "precious");
            NamingAheadHost host(dir);
            CurrentSound sound = source;
            platform::FaultInjector::reset();
            platform::FaultInjector::arm(op, n);
            const bool ok = run(host, sound, out);
            platform::FaultInjector::reset();
            if (ok) break;
            ++failed;
            ASSERT_EQ(host.failures.size(), 1u);
            expectLeftAsItWas(out);
            EXPECT_EQ(sound.path, source.path);
            if (op == platform::FaultOp::Write && noTemporaryWrites()) {
                // No temporary file: every write is the writer's.
                const bool wave = isWaveOutput(GetParam().outputFormatId);
                EXPECT_EQ(host.failures[0],
                          wave ? "I2W: Could not write to output file.\r\nDisk full?"
                               : "I2D: Could not write to temp file.\r\nDisk full?");
            }
        }
        EXPECT_GT(failed, 0);
    }
}

// A stop at any turn: nothing written, no temporary or side file.
TEST_P(StreamedChain, StopAtEveryTurnLeavesTheOldOutput) {
    const CurrentSound source = openSource();
    const std::string out = dir.file("out");
    int stops = 0;
    for (int n = 1;; ++n) {
        ASSERT_LT(n, 10000);
        test::writeText(out, "precious");
        NamingAheadHost host(dir);
        host.stopAtPump = n;
        CurrentSound sound = source;
        if (run(host, sound, out)) break;
        ++stops;
        // A stage ends at a stop as at a failure; the real hosts keep quiet then.
        EXPECT_LE(host.failures.size(), 1u) << n;
        expectLeftAsItWas(out);
    }
    EXPECT_GT(stops, 3);
}

constexpr SourceCase kInPlace{"Wave16", 22050, 16};
constexpr SourceCase kDecoded{"Wave8", 11025, 8};
constexpr SourceCase kRising{"Wave16Up", 6000, 16};

std::vector<StreamCase> everyOutput() {
    std::vector<StreamCase> cases;
    for (const int id : kOutputFormatIds) {
        const uint32_t rate = id == ids::kOutG722 ? 16000 : 8000;
        cases.push_back(
            {id == ids::kOutG722 ? SourceCase{"Wave16", 44100, 16} : kInPlace, id, rate});
    }
    // At the source's own rate the writer takes the decoding's blocks.
    for (const int id : kOutputFormatIds) {
        const uint32_t rate = id == ids::kOutG722 ? 16000 : 8000;
        cases.push_back({SourceCase{"Wave16Same", rate, 16}, id, rate});
    }
    cases.push_back({SourceCase{"Wave8Same", 8000, 8}, ids::kOutOki, 8000});
    cases.push_back({SourceCase{"Wave8Same", 8000, 8}, ids::kOutWave, 8000});
    cases.push_back({kDecoded, ids::kOutOki, 8000});
    cases.push_back({kDecoded, ids::kOutWave, 6000});
    // Going up, the brick wall after the resampler gives the writer its blocks.
    cases.push_back({kRising, ids::kOutMuLaw, 8000});
    cases.push_back({kRising, ids::kOutWave, 8000});
    cases.push_back({kRising, ids::kOutG722, 16000});
    return cases;
}

INSTANTIATE_TEST_SUITE_P(EveryOutput, StreamedChain, ::testing::ValuesIn(everyOutput()),
                         streamCaseName);

}  // namespace
}  // namespace telvane
