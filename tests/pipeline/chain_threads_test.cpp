// The conversion chain with its streamed stages side by side and one after the other: the same
// bytes, progress, texts and failures for every way down in rate, and wherever a file operation
// fails.

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/conversion_chain.h"
#include "platform/faults.h"
#include "sound/open_sound.h"
#include "stage/run_threads.h"
#include "stage/stage_link.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using platform::FaultInjector;
using platform::FaultOp;
using test::Bytes;

struct DownCase {
    const char* name;
    bool wave;  // else a 16-bit linear phone file
    uint32_t rate;
    uint32_t outputRate;
    int outputId;
    size_t bytes;
    bool trim;  // the chain goes on through a stage of its own after the resampler
};

const DownCase kDownCases[] = {
    {"LongWaveToOki", true, 22050, 8000, ids::kOutOki, 600000, false},
    {"LongerWaveToOki", true, 22050, 8000, ids::kOutOki, 1500000, false},
    {"WaveToWave", true, 44100, 16000, ids::kOutWave, 300000, false},
    {"WaveToALawTrimmed", true, 48000, 8000, ids::kOutALaw, 400000, true},
    {"OddPhoneFile", false, 8000, 6000, ids::kOutMuLaw, 90001, false},
    {"JustOneFilterBlock", true, 11025, 8000, ids::kOutLinear16, 2048, false},
    {"TooShortToFilter", true, 11025, 8000, ids::kOutLinear16, 2046, false},
};

// Threads for a run side by side: its own, the resampler's, the filter's most workers and the
// writer's.
constexpr unsigned kSideBySide = 6;

struct ChainRun {
    bool ok = false;
    Bytes output;
    std::vector<std::string> failures;
    std::vector<int> progress;
    std::vector<std::string> texts;
    int pumps = 0;
    size_t tempFiles = 0;
    unsigned takerThreads = 0;
    int callsElsewhere = 0;  // host calls on another thread than the run's
    long calls[static_cast<int>(FaultOp::Count)]{};
};

class ChainThreads : public ::testing::TestWithParam<DownCase> {
  protected:
    void TearDown() override { FaultInjector::reset(); }

    void makeSource() {
        const DownCase& c = GetParam();
        Bytes data = test::samplesToBytes(test::noise(c.bytes / 2 + 1, 17, 12000));
        data.resize(c.bytes);
        if (c.wave) {
            test::WaveSpec w;
            w.rate = c.rate;
            w.data = data;
            test::writeFile(dir.file("in"), test::makeWave(w));
        } else {
            test::writeFile(dir.file("in"), data);
        }
    }

    // The chain with threads threads for the run; a fault armed first when op is given.
    // ahead: the output is named before the run, and the writer takes the resampler's blocks.
    ChainRun convert(unsigned threads, bool ahead, std::optional<FaultOp> op = std::nullopt,
                     long n = 0) {
        const DownCase& c = GetParam();
        RunThreadLimit limit(threads);
        test::writeText(dir.file("out"), "precious");
        OpenResult opened = openSoundFile(dir.file("in"), [&] {
            return PhoneChoice{PhoneFormat::Linear16, c.rate};
        });
        EXPECT_EQ(opened.status, OpenStatus::Ok);
        WorkingSound ws = makeWorkingSound(opened.sound);
        ConversionParams p;
        p.outputFormatId = c.outputId;
        p.outputRate = c.outputRate;
        p.leaderTrailer = c.trim;
        test::ThreadNotingHost host;
        host.namesOutputAhead = ahead;
        host.outputPath = dir.file("out");
        FaultInjector::reset();
        if (op) FaultInjector::arm(*op, n);
        ChainRun r;
        r.ok = RunConversionChain(host, ws, p, opened.sound);
        for (int i = 0; i < static_cast<int>(FaultOp::Count); ++i)
            r.calls[i] = FaultInjector::calls(static_cast<FaultOp>(i));
        FaultInjector::reset();
        r.output = test::readFile(dir.file("out"));
        r.failures = host.failures;
        r.progress = host.progressValues;
        r.texts = host.texts;
        r.pumps = host.pumps;
        r.takerThreads = host.takerThreads;
        r.callsElsewhere = host.callsElsewhere;
        r.tempFiles = dir.tempFiles().size();
        return r;
    }

    test::ScratchDir dir;
};

void expectSame(const ChainRun& side, const ChainRun& direct, const std::string& what) {
    EXPECT_EQ(side.ok, direct.ok) << what;
    EXPECT_EQ(side.output, direct.output) << what;
    EXPECT_EQ(side.failures, direct.failures) << what;
    EXPECT_EQ(side.texts, direct.texts) << what;
    EXPECT_EQ(side.tempFiles, 0u) << what;
    EXPECT_EQ(side.callsElsewhere, 0) << what;
}

TEST_P(ChainThreads, SideBySideWritesWhatOneThreadWrites) {
    makeSource();
    for (const bool ahead : {false, true}) {
        const ChainRun direct = convert(1, ahead);
        const ChainRun side = convert(kSideBySide, ahead);
        expectSame(side, direct, ahead ? "named ahead" : "chosen at the end");
        EXPECT_EQ(side.progress, direct.progress);
        EXPECT_EQ(side.pumps, direct.pumps);
        EXPECT_EQ(direct.ok, GetParam().bytes >= 2048);
        // The resampler had a thread of its own while the filter ran, and a long output's
        // writer one more behind it.
        if (direct.ok) {
            const DownCase& c = GetParam();
            const bool writerApart =
                ahead && !c.trim &&
                uint64_t{c.bytes} * c.outputRate / c.rate >= 16 * StageLink::kSlotBytes;
            EXPECT_EQ(side.takerThreads, writerApart ? 2u : 1u);
        }
        EXPECT_EQ(direct.takerThreads, 0u);
    }
}

// Reads are the filter's, writes the resampler's on its thread and then the writer's: each fails
// alike both ways. (An allocation is not walked: the link's own buffers are one more, and without
// them the resampler runs in place.)
TEST_P(ChainThreads, EachFileFaultFailsAlikeBothWays) {
    makeSource();
    int failed = 0;
    for (const bool ahead : {false, true})
        for (const FaultOp op : {FaultOp::Open, FaultOp::Create, FaultOp::Read, FaultOp::Write}) {
            const ChainRun plain = convert(1, ahead);
            // Some fifty calls of each, the first and the last among them.
            const long calls = plain.calls[static_cast<int>(op)];
            const long step = std::max(1L, calls / 50);
            for (long n = 1; n <= calls; n = n < calls && n + step > calls ? calls : n + step) {
                const ChainRun direct = convert(1, ahead, op, n);
                const ChainRun side = convert(kSideBySide, ahead, op, n);
                const std::string what = std::string(ahead ? "named ahead" : "chosen at the end") +
                                         ", op " + std::to_string(static_cast<int>(op)) + " call " +
                                         std::to_string(n);
                expectSame(side, direct, what);
                if (!direct.ok) {
                    ++failed;
                    EXPECT_EQ(direct.failures.size(), 1u) << what;
                    EXPECT_EQ(test::readText(dir.file("out")), "precious") << what;
                }
                if (n == calls) break;
            }
        }
    EXPECT_GT(failed, 0);
}

INSTANTIATE_TEST_SUITE_P(Down, ChainThreads, ::testing::ValuesIn(kDownCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
