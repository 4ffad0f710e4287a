// The filter's blocks convolved beside the calling thread: the same bytes, the same turns and the
// same failures as on one thread.

#include <gtest/gtest.h>

#include <filesystem>

#include "pipeline/fft.h"
#include "pipeline/filter_blocks.h"
#include "pipeline/filter_stage.h"
#include "pipeline/to_intermediate.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "stage/run_threads.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using platform::FaultInjector;
using platform::FaultOp;
using test::Bytes;

constexpr unsigned kSeveral = 6;  // threads of a run that may use them

// A source of that many bytes: noise, and an odd last byte where there is one.
Bytes sourceBytes(size_t bytes, uint32_t seed) {
    // Halving rounds down, which leaves room for the odd byte: 2049 asks for 1024 samples, which
    // give 2048 bytes, and 0xA5 brings the length to 2049.
    Bytes data = test::samplesToBytes(test::noise(bytes / 2, seed, 32767));
    if (bytes % 2 != 0) data.push_back(0xA5);
    return data;
}

SoundInfo describe(size_t bytes, uint32_t rate) {
    SoundInfo s;
    s.format.nSamplesPerSec = rate;
    describeIntermediate(s, static_cast<uint32_t>(bytes));
    return s;
}

// What one run gave and said.
struct FilterRun {
    // Neither 0 nor 1, the two results the tests look for, so a run that was never made cannot
    // pass for either.
    int result = -1;
    std::optional<Bytes> output;  // none when no file is left
    std::vector<int> progress;
    int pumps = 0;
    std::vector<std::string> failures;
    size_t filesLeft = 0;  // beside the source
};

// The thread tests rest on this comparison, so a field added to FilterRun has to be added here
// too, or a difference in it goes unnoticed.
bool operator==(const FilterRun& a, const FilterRun& b) {
    return a.result == b.result && a.output == b.output && a.progress == b.progress &&
           a.pumps == b.pumps && a.failures == b.failures && a.filesLeft == b.filesLeft;
}

// Gives sizes in place of contents to keep a failed comparison readable; two runs that differ only
// in the values of their output bytes therefore print alike.
void PrintTo(const FilterRun& r, std::ostream* os) {
    *os << "result " << r.result << ", " << (r.output ? r.output->size() : 0) << " bytes out, "
        << r.progress.size() << " progress values, " << r.pumps << " pumps, " << r.failures.size()
        << " failures, " << r.filesLeft << " files left";
}

struct Arrange {
    // With Count here runFilter arms nothing, and call and shortResult are ignored.
    FaultOp op = FaultOp::Count;  // none
    long call = 0;
    bool shortResult = false;
    int stopAtPump = 0;
};

// Each call has its own scratch directory and host, so two runs can be compared without one seeing
// the files or counts of the other.
FilterRun runFilter(unsigned threads, const Bytes& data, uint32_t rate, uint32_t lowArg,
                    uint32_t highArg, uint16_t mode, Arrange arrange = {}) {
    const RunThreadLimit limit(threads);
    test::ScratchDir dir;
    const std::string in = dir.file("in"), out = dir.file("out");
    test::writeFile(in, data);
    test::RecordingHost host;
    host.stopAtPump = arrange.stopAtPump;
    FaultInjector::reset();
    // Arming waits until the source is on disk, so preparing the input cannot use up the fault
    // meant for the filter.
    if (arrange.op != FaultOp::Count)
        FaultInjector::arm(arrange.op, arrange.call, arrange.shortResult);
    FilterRun run;
    run.result = FilterStage(host, describe(data.size(), rate), in, out, lowArg, highArg, mode);
    // Disarmed before the output is read back, since a fault the filter never reached could
    // otherwise strike the test's own reading.
    FaultInjector::reset();
    // A missing file leaves the optional unset, which compares unequal to a file of no bytes.
    if (platform::fileExists(out)) run.output = test::readFile(out);
    run.progress = host.progressValues;
    run.pumps = host.pumps;
    run.failures = host.failures;
    // The output counts here along with any temporary file, so a failed run has to reach 0, not 1.
    for (const auto& entry : std::filesystem::directory_iterator(dir.path()))
        if (entry.path().filename() != "in") ++run.filesLeft;
    return run;
}

struct ThreadCase {
    const char* name;
    size_t bytes;
    uint32_t rate;
    uint16_t mode;
    uint32_t lowArg, highArg;
};

class FilterThreads : public ::testing::TestWithParam<ThreadCase> {};

TEST_P(FilterThreads, SameBytesAndTurnsOnOneThreadAndOnSeveral) {
    const ThreadCase& c = GetParam();
    const Bytes data = sourceBytes(c.bytes, static_cast<uint32_t>(c.bytes));
    const FilterRun one = runFilter(1, data, c.rate, c.lowArg, c.highArg, c.mode);
    const FilterRun several = runFilter(kSeveral, data, c.rate, c.lowArg, c.highArg, c.mode);
    // The run on one thread is checked by itself first, because two runs that failed alike would
    // also compare equal.
    ASSERT_EQ(one.result, 1);
    ASSERT_TRUE(one.output);
    EXPECT_EQ(one.output->size(), c.bytes);
    EXPECT_EQ(several, one);
}

constexpr size_t kBatch = 2 * 512 * FilterBlocks::kBlocksPerBatch;  // bytes of one batch
// The lengths sit around the block edges: 2048 bytes are 1024 samples, 2050 are 1025, and 5 *
// kBatch + 600 ends 300 samples into a step of 512.
INSTANTIATE_TEST_SUITE_P(
    LengthsAndModes, FilterThreads,
    ::testing::Values(ThreadCase{"OneBlock", 2048, 8000, FILTER_LOW_PASS, 5600, 0},
                      ThreadCase{"OneBlockAndAnOddByte", 2049, 8000, FILTER_LOW_PASS, 5600, 0},
                      ThreadCase{"OneSampleMore", 2050, 8000, FILTER_DTMF, 0, 0},
                      ThreadCase{"FourBatches", 4 * kBatch, 22050, FILTER_LOW_PASS, 8000, 0},
                      ThreadCase{"FourBatchesAndAnOddByte", 4 * kBatch + 1, 22050, FILTER_LOW_PASS,
                                 8000, 0},
                      ThreadCase{"NotAMultipleOfTheHalfBlock", 5 * kBatch + 2 * 300, 16000,
                                 FILTER_BRICK_WALL, 8000, 0},
                      ThreadCase{"ManyBlocksBandPass", 12 * kBatch + 2 * 511 + 1, 8000,
                                 FILTER_LOW_PASS | FILTER_HIGH_PASS | FILTER_DTMF, 5600, 600},
                      ThreadCase{"ManyBlocksNoShape", 9 * kBatch + 2 * 513, 6000, 0, 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// A failure in the middle, with blocks in flight beside it: the same text once, the same turns
// before it, and no output left, as on one thread.
struct MiddleCase {
    const char* name;
    Arrange arrange;
};

// The 77 extra bytes are 38 samples and an odd byte. With B blocks in a batch there are 6144 * B +
// 38 samples; taking off 1536 and rounding up to steps of 512 gives 12 * B - 2 middle reads, so
// kTailRead comes to 12 * B.
constexpr size_t kFailingBytes = 12 * kBatch + 77;
// The first read, one for each block in the middle, then the tail's.
constexpr long kTailRead = 1 + static_cast<long>((kFailingBytes / 2 - 1536 + 511) / 512) + 1;

class FilterThreadsFailing : public ::testing::TestWithParam<MiddleCase> {};

TEST_P(FilterThreadsFailing, FailsAsOnOneThread) {
    const MiddleCase& c = GetParam();
    const Bytes data = sourceBytes(kFailingBytes, 3);
    const FilterRun one = runFilter(1, data, 8000, 5600, 0, FILTER_LOW_PASS, c.arrange);
    const FilterRun several = runFilter(kSeveral, data, 8000, 5600, 0, FILTER_LOW_PASS, c.arrange);
    EXPECT_EQ(one.result, 0);
    EXPECT_FALSE(one.output);
    EXPECT_EQ(one.filesLeft, 0u);
    // A stop is a failure too, which the host keeps to itself.
    EXPECT_EQ(one.failures.size(), 1u);
    EXPECT_EQ(several, one);
}

// The number after the operation picks the call that fails, and true makes it come back short.
// Stop arms no fault, as its operation is Count; its 50 lands in stopAtPump.
INSTANTIATE_TEST_SUITE_P(Faults, FilterThreadsFailing,
                         ::testing::Values(MiddleCase{"Read", {FaultOp::Read, 40}},
                                           MiddleCase{"ShortRead", {FaultOp::Read, 77, true}},
                                           MiddleCase{"TailRead", {FaultOp::Read, kTailRead}},
                                           MiddleCase{"Write", {FaultOp::Write, 2}},
                                           MiddleCase{"ShortWrite", {FaultOp::Write, 3, true}},
                                           MiddleCase{"Stop", {FaultOp::Count, 0, false, 50}}),
                         [](const auto& info) { return std::string(info.param.name); });

// The blocks handed straight to FilterBlocks, each checked against its own convolution.
class CollectingSink final : public BlockSink {
  public:
    bool write(const uint8_t* bytes, size_t count) override {
        // The refused call is counted but not stored: with refuseAt at 100, 99 writes are kept and
        // the 100th returns false. With refuseAt at 0 the test stops at its first half, so writes
        // stays 0.
        if (refuseAt > 0 && ++writes >= refuseAt) return false;
        taken.insert(taken.end(), bytes, bytes + count);
        return true;
    }
    void abandon() override { abandoned = true; }
    Bytes taken;
    int writes = 0, refuseAt = 0;
    bool abandoned = false;
};

class FilterBlockWorkers : public ::testing::TestWithParam<unsigned> {};

// Windows of 1024 samples that move on by varying steps, each keeping a different range.
TEST_P(FilterBlockWorkers, HandOnEveryBlockInOrder) {
    platform::Buffer buffer;
    FftWorkArea* work = allocateFftWorkArea(buffer);
    ASSERT_NE(work, nullptr);
    std::fill(std::begin(work->response), std::end(work->response), kFixedOne);
    ShapeFilterResponse(work->response, 8000, 5600, 0, FILTER_LOW_PASS);
    BuildTwiddleTables(*work);
    const auto x = test::noise(200000, 17, 32767);
    const Bytes xBytes = test::samplesToBytes(x);

    test::RecordingHost host;
    CollectingSink sink;
    FilterBlocks blocks(host, sink, *work, GetParam());
    ASSERT_TRUE(blocks.allocate());
    EXPECT_EQ(blocks.workers(), GetParam());

    Bytes expected;
    std::vector<int> progress;
    size_t given = 0;
    for (int b = 0; b < 300; ++b) {
        // The first step fills a whole window; later ones run from 1 to 1024 samples, for example
        // 98 for b = 1 and 195 for b = 2. They average about 512, so 300 of them stay within the
        // 200000 samples of noise.
        const size_t step = b == 0 ? 1024 : size_t{1} + (b * 97) % 1024;
        uint8_t* room = blocks.room(2 * step);
        ASSERT_NE(room, nullptr);
        std::copy_n(xBytes.begin() + 2 * given, 2 * step, room);
        // Moves on only after the copy, which reads from the old position; from here on, given is
        // the end of the current window.
        given += step;
        // from is at most 699 and count at most 300, so the kept range ends by sample 999, inside
        // the window of 1024. For b = 1 it is 54 samples from 31.
        const size_t from = (b * 31) % 700, count = 1 + (b * 53) % 300;
        // Every third block carries its number as progress and the others carry -1, which must not
        // reach the host: the expected list holds only 0, 3, 6 and so on.
        ASSERT_TRUE(blocks.filter(from, count, {b % 3 == 0 ? b : -1, BlockTurn::Then::Pump}));
        if (b % 3 == 0) progress.push_back(b);
        // The expected result is worked out from the full window ending at given, reloaded for
        // each block because FftConvolve leaves its result in the same array.
        std::copy(x.begin() + given - kFftPoints, x.begin() + given, work->block);
        FftConvolve(*work);
        for (size_t i = from; i < from + count; ++i) {
            // Scales and limits the result, then the low byte goes first: 1000, or 0x03E8, becomes
            // E8 03.
            const int16_t y = static_cast<int16_t>(std::clamp(work->block[i] >> 9, -32767, 32767));
            expected.push_back(static_cast<uint8_t>(y));
            expected.push_back(static_cast<uint8_t>(y >> 8));
        }
    }
    // Blocks may still be in flight after the last call to filter, so the sink and the host are
    // compared only after this.
    ASSERT_TRUE(blocks.finish());
    EXPECT_EQ(sink.taken, expected);
    EXPECT_EQ(host.progressValues, progress);
    EXPECT_EQ(host.pumps, 300);
}

INSTANTIATE_TEST_SUITE_P(Workers, FilterBlockWorkers, ::testing::Values(0u, 1u, 2u, 5u));

// The next stage refusing in the middle: nothing more is handed on, and the filter says nothing
// of its own (the next stage has).
TEST(FilterThreadsInto, NextRefusingStopsTheFilterQuietly) {
    const Bytes data = sourceBytes(20 * kBatch, 9);
    test::ScratchDir dir;
    test::writeFile(dir.file("in"), data);
    std::vector<Bytes> taken;
    for (unsigned threads : {1u, kSeveral}) {
        const RunThreadLimit limit(threads);
        test::RecordingHost host;
        CollectingSink sink;
        sink.refuseAt = 100;
        EXPECT_EQ(FilterStageInto(host, describe(data.size(), 8000), dir.file("in"), sink, 5600, 0,
                                  FILTER_LOW_PASS),
                  0);
        EXPECT_TRUE(host.failures.empty());
        EXPECT_FALSE(sink.abandoned);
        // A further write after the refusal would raise this to 101, so it also proves that the
        // filter stopped asking.
        EXPECT_EQ(sink.writes, 100);
        taken.push_back(sink.taken);
    }
    // Index 0 holds what one thread handed on and index 1 what several did, both cut off at the
    // same write.
    EXPECT_EQ(taken[1], taken[0]);
}

}  // namespace
}  // namespace telvane
