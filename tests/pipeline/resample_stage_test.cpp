/*
 * Checks a linear-interpolation sample rate converter in two forms: a stage that goes from file to
 * file, and a stream that is handed pieces and writes to a sink. Expected output comes from short
 * sequences worked by hand, from a reference that repeats the algorithm in memory, and from a
 * block-free formula with a small tolerance. Other tests hold the predicted output length to what
 * is really written, and cover block sizes, progress and cleaning up. The position is a running
 * floating-point sum, so exact results depend on cutting the input into the same blocks.
 */
#include "pipeline/resample_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <set>

#include "platform/faults.h"
#include "platform/file.h"
#include "stage/file_sink.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using Samples = std::vector<int16_t>;

SoundInfo intermediate(uint32_t length, uint32_t offset = 0) {
    SoundInfo s;
    s.formatTag = PHONE_LINEAR;
    s.dataOffset = offset;
    s.dataLength = length;
    // An odd last byte makes no sample, so it is dropped here while dataLength still counts it.
    s.sampleCount = length / 2;
    return s;
}

// The algorithm on samples in memory, block by block as the stage reads them.
Samples referenceResample(const Samples& x, uint32_t rIn, uint32_t rOut) {
    // Equal rates take the larger block, as going down does. The size is in bytes, hence the half.
    const size_t blockSamples = (rOut > rIn ? kResampleUpBlock : kResampleDownBlock) / 2;
    const double step = static_cast<double>(rIn) / rOut;
    Samples out;
    double pos = 0;
    // Position 0 stands for the sample before the block. The first block has none, so x[0] is used
    // twice and the output lags the input by one sample.
    int carried = x.empty() ? 0 : x[0];
    for (size_t start = 0; start < x.size(); start += blockSamples) {
        const int64_t m = static_cast<int64_t>(std::min(blockSamples, x.size() - start));
        auto y = [&](int64_t j) { return j == 0 ? carried : int{x[start + j - 1]}; };
        // j is the sample at or after the position, so y(j − 1) and y(j) enclose it. For {0, 4, 8,
        // 12} from 8000 to 6000 the position 4/3 gives j = 2 and 0 + 4 × 1/3 = 1.33, stored as 1.
        for (int64_t j = static_cast<int64_t>(pos) + 1; j <= m; j = static_cast<int64_t>(pos) + 1) {
            out.push_back(static_cast<int16_t>(y(j - 1) + (y(j) - y(j - 1)) * (pos - (j - 1))));
            pos += step;
        }
        // The position is made relative to the next block, whose y(0) is this block's last sample.
        // The subtraction rounds too, so it must happen at the same places as in the stage for the
        // results to agree exactly.
        pos -= static_cast<double>(m);
        carried = x[start + m - 1];
    }
    return out;
}

// The fault injector is shared by all tests, so it is cleared on both sides of each one. The host
// belongs to the fixture and gathers over several runs within a test.
class ResampleStageTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::FaultInjector::reset(); }
    void TearDown() override { platform::FaultInjector::reset(); }

    // data holds the offset bytes as well as the sound, so the offset is taken off the length and
    // must not be larger than data.
    Samples runBytes(const Bytes& data, uint32_t rIn, uint32_t rOut, uint32_t offset = 0) {
        test::writeFile(dir.file("in"), data);
        const SoundInfo s = intermediate(static_cast<uint32_t>(data.size()) - offset, offset);
        EXPECT_EQ(ResampleStage(host, s, dir.file("in"), dir.file("out"), rIn, rOut), 1);
        EXPECT_TRUE(host.failures.empty());
        return test::bytesToSamples(test::readFile(dir.file("out")));
    }
    Samples run(const Samples& x, uint32_t rIn, uint32_t rOut) {
        return runBytes(test::samplesToBytes(x), rIn, rOut);
    }

    test::ScratchDir dir;
    test::RecordingHost host;
};

struct SequenceCase {
    const char* name;
    uint32_t rIn, rOut;
    Samples in, out;
};

// The fixture already derives from Test, so the parameter comes in through WithParamInterface;
// TestWithParam would bring in a second Test base.
class ResampleSequences : public ResampleStageTest,
                          public ::testing::WithParamInterface<SequenceCase> {};

TEST_P(ResampleSequences, InterpolateAndTruncateTowardZero) {
    const SequenceCase& c = GetParam();
    EXPECT_EQ(run(c.in, c.rIn, c.rOut), c.out);
}

// A single sample going up from 6000 to 8000 has positions 0 and 0.75 below 1, so it comes out
// twice. To 44100 the ratio is 7.35, which gives 8 copies.
INSTANTIATE_TEST_SUITE_P(
    Worked, ResampleSequences,
    ::testing::Values(
        // Positions 0, 4/3, 8/3: 4 × 2/3 + 4 = 6.67 gives 6.
        SequenceCase{"down8000to6000", 8000, 6000, {0, 4, 8, 12}, {0, 1, 6}},
        // -2.5 gives -2, -6.25 gives -6.
        SequenceCase{"upNegative", 6000, 8000, {0, -5, -10}, {0, 0, -2, -6}},
        SequenceCase{"upRamp", 6000, 8000, {100, 200, 300, 400}, {100, 100, 150, 225, 300, 375}},
        SequenceCase{"singleDown", 8000, 6000, {-1234}, {-1234}},
        SequenceCase{"singleUp", 6000, 8000, {-1234}, {-1234, -1234}},
        SequenceCase{"singleUpTo44100", 6000, 44100, {777}, Samples(8, 777)},
        SequenceCase{"empty", 6000, 8000, {}, {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct CountCase {
    uint32_t rIn, rOut;
    size_t in, out;
};

class ResampleCounts : public ResampleStageTest, public ::testing::WithParamInterface<CountCase> {};

// Lengths are in samples: 16384 × 8000 / 6000 = 21845.3 gives 21846. An output is made for each
// position below the input length, and position 0 is the first, which is why the ratio rounds up.
TEST_P(ResampleCounts, OutputLengthIsTheRateRatioRoundedUp) {
    const CountCase& c = GetParam();
    EXPECT_EQ(run(test::noise(c.in, 1), c.rIn, c.rOut).size(), c.out);
}

INSTANTIATE_TEST_SUITE_P(
    Lengths, ResampleCounts,
    ::testing::Values(CountCase{6000, 8000, 16384, 21846}, CountCase{8000, 6053, 1000, 757},
                      CountCase{22050, 8000, 100000, 36282}, CountCase{8000, 44100, 5000, 27563},
                      CountCase{6053, 8000, 40000, 52867}, CountCase{44100, 6000, 70001, 9524}),
    [](const auto& info) {
        return std::to_string(info.param.rIn) + "to" + std::to_string(info.param.rOut) + "of" +
               std::to_string(info.param.in);
    });

struct RatePair {
    uint32_t rIn, rOut;
};

// The output length counted one sum at a time, block by block, as the interpolation makes the
// positions.
uint64_t countedOneByOne(uint32_t total, uint32_t rIn, uint32_t rOut) {
    const double step = static_cast<double>(rIn) / rOut;
    const size_t block = resampleBlockSize(rIn, rOut);
    double pos = 0;
    uint64_t count = 0;
    for (uint32_t remaining = total; remaining > 0;) {
        const size_t n = std::min<size_t>(block, remaining);
        remaining -= static_cast<uint32_t>(n);
        // Counts the positions below the block's whole samples; n / 2 leaves out an odd last byte.
        for (const double m = static_cast<double>(n / 2); pos < m; pos += step) ++count;
        // Block sizes are even, so n can be odd in the last block alone, and the half sample
        // subtracted there is not used again.
        pos -= static_cast<double>(n) * 0.5;
    }
    return 2 * count;
}

// Nine rates in both directions without the equal pairs, 9 × 8 = 72 pairs.
std::vector<RatePair> everyRatePair() {
    const uint32_t rates[] = {6000, 6053, 8000, 8117, 11025, 16000, 22050, 44100, 48000};
    std::vector<RatePair> pairs;
    for (uint32_t a : rates)
        for (uint32_t b : rates)
            if (a != b) pairs.push_back({a, b});
    return pairs;
}

// The filter after the resampler must know at its start how long the resampler's output will be.
class ResampledLength : public ResampleStageTest, public ::testing::WithParamInterface<RatePair> {};

// The lengths lie on and around the block sizes of 4096 and 32768 bytes, with odd ones among them.
// The stage's output is counted in samples and the prediction in bytes, hence the doubling.
TEST_P(ResampledLength, IsWhatTheStageWrites) {
    const RatePair r = GetParam();
    for (uint32_t bytes :
         {0u, 1u, 2u, 3u, 4094u, 4096u, 4097u, 8194u, 32767u, 32768u, 32770u, 100001u, 262144u}) {
        Bytes data = test::samplesToBytes(test::noise(bytes / 2 + 1, 3));
        data.resize(bytes);
        EXPECT_EQ(2 * runBytes(data, r.rIn, r.rOut).size(), resampledLength(bytes, r.rIn, r.rOut))
            << bytes << " bytes";
    }
}

// Over many steps the summed position drifts from the exact product, which can move the count by
// one sample. The prediction must follow the sum, so it is compared with a plain loop for up to
// ten minutes of sound.
TEST_P(ResampledLength, CountsEverySumOfALongSound) {
    const RatePair r = GetParam();
    for (uint32_t seconds : {1u, 7u, 61u, 600u}) {
        for (uint32_t extra : {0u, 3u}) {
            const uint32_t bytes = 2 * seconds * r.rIn + extra;
            EXPECT_EQ(resampledLength(bytes, r.rIn, r.rOut), countedOneByOne(bytes, r.rIn, r.rOut))
                << bytes << " bytes";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(Rates, ResampledLength, ::testing::ValuesIn(everyRatePair()),
                         [](const auto& info) {
                             return std::to_string(info.param.rIn) + "to" +
                                    std::to_string(info.param.rOut);
                         });

// Without a rate there is no step to divide out, and the answer is 0 for either side.
TEST(ResampledLengthOfNothing, IsZeroWithoutARate) {
    EXPECT_EQ(resampledLength(4096, 0, 8000), 0u);
    EXPECT_EQ(resampledLength(4096, 8000, 0), 0u);
}

class ResampleAcrossBlocks : public ResampleStageTest,
                             public ::testing::WithParamInterface<RatePair> {};

TEST_P(ResampleAcrossBlocks, CarriesTheLastSampleIntoTheNextBlock) {
    const RatePair& p = GetParam();
    // 49929 samples make three full blocks and a part going down, and 25 blocks of 2048 samples
    // going up, so the carry is used many times.
    const Samples x = test::noise(3 * 16384 + 777, p.rIn + p.rOut);
    const Samples out = run(x, p.rIn, p.rOut);
    EXPECT_EQ(out, referenceResample(x, p.rIn, p.rOut));
    // Seen whole: sample k interpolates the input at k × step − 1, clamped to x[0] before it.
    const double step = static_cast<double>(p.rIn) / p.rOut;
    // This second check knows nothing of blocks, so it would catch a fault that the reference
    // shared with the stage.
    for (size_t k = 0; k < out.size(); ++k) {
        const double t = std::max(0.0, k * step - 1);
        const size_t i = static_cast<size_t>(t);
        // At the last input sample there is no right-hand neighbour, so the sample stands in for
        // it and the read stays inside x.
        const double next = i + 1 < x.size() ? x[i + 1] : x[i];
        const double v = x[i] + (next - x[i]) * (t - i);
        ASSERT_NEAR(out[k], v, 1.001) << k;  // truncation, and the summed positions
    }
}

// Equal rates also pass through the interpolation: with a step of 1 the output is x[0], x[0], x[1]
// and so on, as long as the input but without its last sample.
INSTANTIATE_TEST_SUITE_P(Rates, ResampleAcrossBlocks,
                         ::testing::Values(RatePair{22050, 8000}, RatePair{8000, 6000},
                                           RatePair{6053, 8000}, RatePair{6000, 44100},
                                           RatePair{8117, 8000}, RatePair{8000, 8000},
                                           RatePair{44100, 6000}, RatePair{8000, 11025},
                                           RatePair{9999, 7001}, RatePair{48000, 47999}),
                         [](const auto& info) {
                             return std::to_string(info.param.rIn) + "to" +
                                    std::to_string(info.param.rOut);
                         });

TEST_F(ResampleStageTest, BlockSizeFollowsTheDirection) {
    EXPECT_EQ(resampleBlockSize(6000, 8000), 4096u);
    EXPECT_EQ(resampleBlockSize(8000, 6000), 32768u);
    EXPECT_EQ(resampleBlockSize(8000, 8000), 32768u);
    // One read per block: the first sample is taken from the first block.
    run(test::noise(3 * 2048 + 1, 2), 6000, 8000);
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), 4);
    // Clears the read count, so that the second run is counted alone.
    platform::FaultInjector::reset();
    run(test::noise(2 * 16384 + 1, 3), 8000, 6000);
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), 3);
}

// The size is the block times rOut / rIn plus 4, cut down: 4096 × 7.35 + 4 = 30109.6 gives 30109,
// and 32768 × 0.75 + 4 = 24580. From 100 to 44100 it would be over 1.8 million, so the limit
// applies.
TEST_F(ResampleStageTest, OutputBufferHoldsOneBlocksOutput) {
    EXPECT_EQ(resampleOutputBufferSize(6000, 44100), 30109u);
    EXPECT_EQ(resampleOutputBufferSize(8000, 6000), 24580u);
    EXPECT_EQ(resampleOutputBufferSize(44100, 8000), 5948u);
    EXPECT_EQ(resampleOutputBufferSize(8000, 8000), 32772u);
    EXPECT_EQ(resampleOutputBufferSize(100, 44100), kResampleOutputLimit);
}

// 300 samples fit in one input block but become about 132300, so the output has to be written out
// before the block is done. A constant input must stay constant, which would show a sample lost or
// spoilt between parts.
TEST_F(ResampleStageTest, LargeRateRatioIsWrittenInParts) {
    const Samples x(300, 777);
    const Samples out = run(x, 100, 44100);
    EXPECT_EQ(out, referenceResample(x, 100, 44100));
    EXPECT_NEAR(static_cast<double>(out.size()), 300 * 441.0, 1.0);
    EXPECT_EQ(std::count(out.begin(), out.end(), 777), static_cast<long>(out.size()));
    EXPECT_GT(platform::FaultInjector::calls(platform::FaultOp::Write), 3);
}

TEST_F(ResampleStageTest, OddLengthIgnoresTheLastByte) {
    // Five samples, then the same with half a sixth. The odd byte must not become a sample, and
    // alone it must give an empty output.
    Bytes data = test::samplesToBytes({10, 20, 30, 40, 50});
    const Samples even = runBytes(data, 8000, 6000);
    data.push_back(0x7F);
    EXPECT_EQ(runBytes(data, 8000, 6000), even);
    EXPECT_EQ(runBytes({0x7F}, 6000, 8000), Samples{});
}

TEST_F(ResampleStageTest, DataStartsAtTheOffset) {
    const Samples x = test::noise(5000, 4);
    // The 44 filler bytes would come out as leading samples if the stage read from the start of
    // the file.
    Bytes data(44, 0x33);
    const Bytes body = test::samplesToBytes(x);
    data.insert(data.end(), body.begin(), body.end());
    EXPECT_EQ(runBytes(data, 8000, 6053, 44), referenceResample(x, 8000, 6053));
}

TEST_F(ResampleStageTest, ProgressAfterEveryBlock) {
    run(test::noise(50000, 5), 8000, 6000);  // 100000 bytes in blocks of 32768
    // Percentages are cut down: 32768 of 100000 gives 32, 65536 gives 65, 98304 gives 98, and the
    // short last block brings 100.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 32, 65, 98, 100}));
    EXPECT_EQ(host.pumps, 1 + 4 + 1);  // on entry, before each block, before success
    // A fresh host, since the recorded values would otherwise run on from the first conversion.
    host = test::RecordingHost{};
    run(test::noise(5000, 6), 6000, 8000);  // 10000 bytes in blocks of 4096
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 40, 81, 100}));
}

TEST_F(ResampleStageTest, EmptyInputSucceedsEmpty) {
    EXPECT_TRUE(run({}, 8000, 6000).empty());
    EXPECT_TRUE(platform::fileExists(dir.file("out")));
    // With no blocks there is no report after the 0 on entry, so 100 is not sent. The two pumps
    // are the one on entry and the one before success.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0}));
    EXPECT_EQ(host.pumps, 2);
}

struct ResampleFailureCase {
    const char* name;
    platform::FaultOp op;
    long n;
    bool shortResult;
    uint32_t rIn, rOut;
    const char* interactive;
    const char* batch;
    ErrorCounter counter;
};

constexpr const char* kReadText = "RSP: Could not read previous temp file.";
constexpr const char* kWriteText = "RSP: Could not write to new temp file.\r\nDisk full?";
constexpr const char* kMemoryText = "RSP: Not enough memory left to run this function.";
constexpr const char* kRateText = "RSP: Sorry, a sample rate of 0 Hz cannot be converted.";

// Given through memory in pieces of any size, the resampler cuts the blocks where a file would
// and writes the same bytes.
struct StreamCase {
    const char* name;
    uint32_t rIn, rOut;
    size_t bytes;
    // Bytes per write. An odd size such as 1 or 7 splits samples between writes, and 1536 does not
    // divide the block of 32768, so a piece can straddle two blocks.
    size_t piece;
};
class ResampleStreamPieces : public ResampleStageTest,
                             public ::testing::WithParamInterface<StreamCase> {};

TEST_P(ResampleStreamPieces, SameBytesAsFromAFile) {
    const StreamCase& c = GetParam();
    Bytes data = test::samplesToBytes(test::tone(c.bytes / 2 + 1, 12000, 37.3));
    data.resize(c.bytes);
    test::writeFile(dir.file("in"), data);
    ASSERT_EQ(ResampleStage(host, intermediate(static_cast<uint32_t>(data.size())), dir.file("in"),
                            dir.file("file"), c.rIn, c.rOut),
              1);
    FileSink out(host, kResampleFailures, dir.file("memory"));
    ASSERT_TRUE(out.create());
    // The stream is told the whole input length in advance, so the pieces below must add up to
    // data.size().
    ResampleStream stream(host, out, static_cast<uint32_t>(data.size()), c.rIn, c.rOut);
    ASSERT_TRUE(stream.prepare());
    for (size_t at = 0; at < data.size(); at += c.piece) {
        ASSERT_TRUE(stream.write(data.data() + at, std::min(c.piece, data.size() - at)));
    }
    // The stream finishes before its sink, because what it still has to give goes into that sink.
    ASSERT_TRUE(stream.finish());
    ASSERT_TRUE(out.finish());
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(test::readFile(dir.file("memory")), test::readFile(dir.file("file")));
}

INSTANTIATE_TEST_SUITE_P(Pieces, ResampleStreamPieces,
                         ::testing::Values(StreamCase{"DownByteByByte", 22050, 8000, 70001, 1},
                                           StreamCase{"DownFilterBlocks", 22050, 8000, 100000,
                                                      1536},
                                           StreamCase{"DownWholeBlocks", 11025, 8000, 65536, 32768},
                                           StreamCase{"UpOddPieces", 6053, 8000, 9001, 7},
                                           StreamCase{"OneByte", 8000, 6000, 1, 1}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(ResampleStageTest, StreamFailureRemovesItsOutputWithItsText) {
    const Bytes data = test::samplesToBytes(test::tone(100000, 12000, 37.3));
    FileSink out(host, kResampleFailures, dir.file("out"));
    ASSERT_TRUE(out.create());
    ResampleStream stream(host, out, static_cast<uint32_t>(data.size()), 22050, 8000);
    ASSERT_TRUE(stream.prepare());
    // Armed after create and prepare, so the fault falls on output written during the call below.
    // 200000 bytes make seven input blocks, enough to reach a second write.
    platform::FaultInjector::arm(platform::FaultOp::Write, 2);
    EXPECT_FALSE(stream.write(data.data(), data.size()));
    EXPECT_TRUE(stream.failed());
    // A failed stream stays failed: later calls return false and add no text, so the host ends up
    // with exactly one message.
    EXPECT_FALSE(stream.write(data.data(), 2));
    EXPECT_FALSE(stream.finish());
    EXPECT_EQ(host.failures, std::vector<std::string>{kWriteText});
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

TEST_F(ResampleStageTest, AbandonedStreamLeavesNothingAndSaysNothing) {
    FileSink out(host, kResampleFailures, dir.file("out"));
    ASSERT_TRUE(out.create());
    ResampleStream stream(host, out, 4096, 22050, 8000);
    ASSERT_TRUE(stream.prepare());
    const Bytes half(2048, 1);
    ASSERT_TRUE(stream.write(half.data(), half.size()));
    // Half of the announced 4096 bytes have come. out is still alive at the checks below, so the
    // file must be removed by abandon itself and not by a destructor.
    stream.abandon();
    EXPECT_TRUE(host.failures.empty());
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

}  // namespace
}  // namespace telvane
