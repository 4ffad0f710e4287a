// The conversion chain with its streamed stages side by side and one after the other: the same
// bytes, progress, texts and failures for every way down and up in rate, and wherever a file
// operation fails.

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/conversion_chain.h"
#include "platform/faults.h"
#include "sound/open_sound.h"
#include "stage/run_threads.h"
#include "stage/stage_link.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using platform::FaultInjector;
using platform::FaultOp;
using test::Bytes;

// A 16-bit wave, or a phone file: 16-bit linear read in place, the others decoded as the rate
// change takes them; an 8-bit wave, decoded likewise; a FLAC file decoded by libsndfile, its
// length known only at its end.
enum class Source { Wave16, Linear16, Oki, ALaw, Wave8, Flac };

struct ChainCase {
    const char* name;
    Source source;
    uint32_t rate;
    uint32_t outputRate;
    int outputId;
    size_t bytes;  // of the source's data
    bool trim;     // the chain goes on through a stage of its own after the rate change
};

const ChainCase kDownCases[] = {
    {"LongWaveToOki", Source::Wave16, 22050, 8000, ids::kOutOki, 600000, false},
    {"LongerWaveToOki", Source::Wave16, 22050, 8000, ids::kOutOki, 1500000, false},
    {"WaveToWave", Source::Wave16, 44100, 16000, ids::kOutWave, 300000, false},
    {"WaveToALawTrimmed", Source::Wave16, 48000, 8000, ids::kOutALaw, 400000, true},
    {"OddPhoneFile", Source::Linear16, 8000, 6000, ids::kOutMuLaw, 90001, false},
    {"JustOneFilterBlock", Source::Wave16, 11025, 8000, ids::kOutLinear16, 2048, false},
    {"TooShortToFilter", Source::Wave16, 11025, 8000, ids::kOutLinear16, 2046, false},
    {"LongFlacToWave", Source::Flac, 22050, 16000, ids::kOutWave, 900000, false},
    {"LongEightBitWaveToOki", Source::Wave8, 22050, 8000, ids::kOutOki, 700000, false},
    {"OkiToWave", Source::Oki, 8117, 6000, ids::kOutWave, 100001, false},
    {"OkiToOkiTrimmed", Source::Oki, 8117, 8000, ids::kOutOki, 60000, true},
};

// From 6 s of output on the filter has workers; from 512 KB of it the filter a thread, and the
// writer one more.
const ChainCase kUpCases[] = {
    {"ShortOkiTo22050", Source::Oki, 8000, 22050, ids::kOutWave, 12000, false},
    {"LongOkiTo44100", Source::Oki, 8000, 44100, ids::kOutWave, 32000, false},
    {"LongOkiTo22050Trimmed", Source::Oki, 8000, 22050, ids::kOutWave, 52000, true},
    {"ShortALawTo11025", Source::ALaw, 8000, 11025, ids::kOutWave, 20000, false},
    {"LongALawTo22050", Source::ALaw, 8000, 22050, ids::kOutWave, 100000, false},
    {"LongLinear16To11025", Source::Linear16, 8000, 11025, ids::kOutWave, 208000, false},
    {"OddLinear16To44100", Source::Linear16, 8000, 44100, ids::kOutWave, 30001, false},
    {"LongFlacTo44100", Source::Flac, 8000, 44100, ids::kOutWave, 128000, false},
    {"TooShortToFilter", Source::Linear16, 8000, 11025, ids::kOutWave, 700, false},
};

// Bytes of 16-bit samples the source's data holds.
uint64_t decodedBytes(const ChainCase& c) {
    switch (c.source) {
        case Source::Oki:
            return 4 * uint64_t{c.bytes};
        case Source::ALaw:
        case Source::Wave8:
            return 2 * uint64_t{c.bytes};
        default:
            return c.bytes;
    }
}

PhoneFormat phoneFormatOf(Source s) {
    return s == Source::Oki    ? PhoneFormat::OkiAdpcm
           : s == Source::ALaw ? PhoneFormat::ALaw
                               : PhoneFormat::Linear16;
}

bool decoded(Source s) { return s != Source::Wave16 && s != Source::Linear16; }

// Threads for a run side by side: its own, the decoding's, the other rate stage's, the filter's
// most workers and the writer's.
constexpr unsigned kSideBySide = 7;
// Too few for that: going up, a long sound's filter stays on the run's thread with its workers.
constexpr unsigned kFewThreads = 3;

struct ChainRun {
    bool ok = false;
    Bytes output;
    std::vector<std::string> failures;
    std::vector<int> progress;
    std::vector<std::string> texts;
    int pumps = 0;
    size_t tempFiles = 0;
    unsigned takerThreads = 0;
    unsigned giverThreads = 0;
    int callsElsewhere = 0;  // host calls on another thread than the run's
    long calls[static_cast<int>(FaultOp::Count)]{};
};

class ChainThreads : public ::testing::TestWithParam<ChainCase> {
  protected:
    void TearDown() override { FaultInjector::reset(); }

    void makeSource() {
        const ChainCase& c = GetParam();
        Bytes data = test::samplesToBytes(test::noise(c.bytes / 2 + 1, 17, 12000));
        data.resize(c.bytes);
        if (c.source == Source::Flac) {
            std::vector<int32_t> samples;
            for (int16_t v : test::noise(c.bytes / 2, 17, 12000)) samples.push_back(v * 65536);
            ASSERT_TRUE(test::writeSoundFile(dir.file("in"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1,
                                             static_cast<int>(c.rate), samples));
        } else if (c.source == Source::Wave16 || c.source == Source::Wave8) {
            test::WaveSpec w;
            w.rate = c.rate;
            w.bits = c.source == Source::Wave8 ? 8 : 16;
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
        const ChainCase& c = GetParam();
        RunThreadLimit limit(threads);
        test::writeText(dir.file("out"), "precious");
        OpenResult opened = openSoundFile(dir.file("in"), [&] {
            return PhoneChoice{phoneFormatOf(c.source), c.rate};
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
        r.giverThreads = host.giverThreads;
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
        const ChainRun few = convert(kFewThreads, ahead);
        expectSame(few, direct, ahead ? "named ahead, few threads" : "few threads");
        EXPECT_EQ(few.progress, direct.progress);
        EXPECT_EQ(few.pumps, direct.pumps);
        EXPECT_EQ(side.progress, direct.progress);
        EXPECT_EQ(side.pumps, direct.pumps);
        const ChainCase& c = GetParam();
        const uint64_t resampled = decodedBytes(c) * c.outputRate / c.rate;
        // The filter takes the source going down, the resampler's output going up.
        const uint64_t filtered = c.outputRate < c.rate ? decodedBytes(c) : resampled;
        EXPECT_EQ(direct.ok, filtered >= 2048);
        // The second rate stage had a thread of its own while the first ran (going up, for a
        // long output only), and a long output's writer one more behind it; a decoding ran ahead
        // on one more.
        if (direct.ok) {
            const bool longOutput = resampled >= 16 * StageLink::kSlotBytes;
            const bool secondApart = c.outputRate < c.rate || longOutput;
            const bool writerApart = ahead && !c.trim && longOutput;
            EXPECT_EQ(side.takerThreads, (secondApart ? 1u : 0u) + (writerApart ? 1u : 0u));
            EXPECT_EQ(side.giverThreads, decoded(c.source) ? 1u : 0u);
        }
        EXPECT_EQ(direct.takerThreads, 0u);
        EXPECT_EQ(direct.giverThreads, 0u);
    }
}

// Reads are the first rate stage's (or the decoding's ahead), writes the second's on its thread and
// then the writer's: each fails alike every way, under the same texts (a write of the last blocks
// given before the second stage's text shows comes before that text). (An allocation is not walked:
// the link's own buffers are one more, and without them the resampler runs in place.)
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
                const std::string what = std::string(ahead ? "named ahead" : "chosen at the end") +
                                         ", op " + std::to_string(static_cast<int>(op)) + " call " +
                                         std::to_string(n);
                for (const unsigned threads : {kSideBySide, kFewThreads})
                    expectSame(convert(threads, ahead, op, n), direct,
                               what + ", " + std::to_string(threads) + " threads");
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
INSTANTIATE_TEST_SUITE_P(Up, ChainThreads, ::testing::ValuesIn(kUpCases),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
