#include "pipeline/filter_stage.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>

#include "pipeline/fft.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "stage/file_sink.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

std::vector<int32_t> response(uint32_t rate, uint32_t lowArg, uint32_t highArg, uint16_t mode) {
    // Guard words after the response catch a shape that writes past the top bin.
    std::vector<int32_t> g(kFftPoints + 64, kFixedOne);
    ShapeFilterResponse(g.data(), rate, lowArg, highArg, mode);
    for (size_t i = kFftPoints; i < g.size(); ++i) EXPECT_EQ(g[i], kFixedOne) << "guard " << i;
    g.resize(kFftPoints);
    return g;
}

std::vector<size_t> zeroWords(const std::vector<int32_t>& g) {
    std::vector<size_t> out;
    for (size_t i = 0; i < g.size(); ++i)
        if (g[i] == 0) out.push_back(i);
    return out;
}

// --- The response ---

TEST(FilterResponse, DtmfNotchAt8000TouchesEightWords) {
    const auto g = response(8000, 0, 0, FILTER_DTMF);
    EXPECT_EQ(zeroWords(g), (std::vector<size_t>{178, 179, 196, 197, 218, 219, 240, 241}));
    for (size_t i = 0; i < kFftPoints; ++i)
        if (g[i] != 0) {
            ASSERT_EQ(g[i], kFixedOne) << i;
        }
}

TEST(FilterResponse, DtmfNotchAt6000) {
    EXPECT_EQ(zeroWords(response(6000, 0, 0, FILTER_DTMF)),
              (std::vector<size_t>{236, 237, 262, 263, 290, 291, 320, 321}));
}

TEST(FilterResponse, DtmfNotchSkipsTonesAboveTheBand) {
    // At 1600 Hz, 852 and 941 Hz lie above the band: only the two lower tones have bins.
    EXPECT_EQ(zeroWords(response(1600, 0, 0, FILTER_DTMF)),
              (std::vector<size_t>{892, 893, 984, 985}));
    EXPECT_TRUE(zeroWords(response(1000, 0, 0, FILTER_DTMF)).empty());
}

TEST(FilterResponse, BrickWallZeroesFromHalfTheArgumentUp) {
    const auto g = response(16000, 8000, 0, FILTER_BRICK_WALL);
    for (size_t i = 0; i < kFftPoints; ++i) {
        const bool zero = i >= 512 || i == 1;  // word 1 takes the top bin's gain
        ASSERT_EQ(g[i], zero ? 0 : kFixedOne) << i;
    }
    // At 8000 Hz a 5600 argument cuts from bin trunc(512 × 5600 / 8000) = 358 up.
    const auto h = response(8000, 5600, 0, FILTER_BRICK_WALL);
    EXPECT_EQ(h[715], kFixedOne);
    EXPECT_EQ(h[716], 0);
    // An argument at or above the rate leaves everything.
    const auto open = response(8000, 8000, 0, FILTER_BRICK_WALL);
    EXPECT_TRUE(zeroWords(open).empty());
}

TEST(FilterResponse, LowPassAtTheBandEdgeStillPassesTheTopBin) {
    const auto g = response(8000, 8000, 0, FILTER_LOW_PASS);
    EXPECT_EQ(g[0], kFixedOne);
    EXPECT_EQ(g[1022], 7996);  // about 0.12: half gain sits at 0.95 of the band
    EXPECT_EQ(g[1023], 7996);
    EXPECT_EQ(g[1], 7996);
    EXPECT_EQ(g[972], 33307);  // bin 486, 2k = 972 against J = 972.8: about one half
    for (size_t k = 1; k < 512; ++k) {
        ASSERT_EQ(g[2 * k], g[2 * k + 1]) << k;
        ASSERT_LE(g[2 * k], g[2 * k - 2]) << k;
    }
}

TEST(FilterResponse, ShapesUseTheirSinglePrecisionConstants) {
    // Words where a double 0.95 or 1075.2 would give one unit more.
    EXPECT_EQ(response(8000, 540, 0, FILTER_LOW_PASS)[62], 59545);
    EXPECT_EQ(response(8000, 0, 1000, FILTER_HIGH_PASS)[20], 557);
    EXPECT_EQ(response(6000, 0, 600, FILTER_HIGH_PASS)[152], 58270);
}

TEST(FilterResponse, LowAndHighPassMultiplyIntoABandPass) {
    const auto low = response(8000, 5600, 0, FILTER_LOW_PASS);
    const auto band = response(8000, 5600, 600, FILTER_LOW_PASS | FILTER_HIGH_PASS);
    const struct {
        size_t bin;
        int32_t low, band;
    } expected[] = {{0, 65536, 2559},    {5, 65536, 3723},    {10, 65536, 5390},
                    {40, 65536, 33713},  {200, 65535, 65534}, {300, 65123, 65122},
                    {340, 33692, 33692}, {400, 104, 104},     {511, 0, 0}};
    for (const auto& e : expected) {
        EXPECT_EQ(low[2 * e.bin], e.low) << e.bin;
        EXPECT_EQ(band[2 * e.bin], e.band) << e.bin;
        EXPECT_EQ(band[2 * e.bin + 1], e.bin == 0 ? band[1023] : e.band) << e.bin;
    }
    for (size_t i = 0; i < kFftPoints; ++i) ASSERT_LE(band[i], low[i]) << i;
}

TEST(FilterResponse, DegenerateCutOffsStayFinite) {
    // A zero low cut-off keeps only DC; a high cut-off just below half the rate only the top.
    const auto low = response(8000, 0, 0, FILTER_LOW_PASS);
    EXPECT_EQ(low[0], kFixedOne);
    for (size_t i = 1; i < kFftPoints; ++i) ASSERT_EQ(low[i], 0) << i;
    // Knees of 2.56 and about 0.01 bins: only the top bins keep a gain.
    for (uint32_t high : {7600u, 7619u}) {
        const auto g = response(8000, 0, high, FILTER_HIGH_PASS);
        EXPECT_EQ(g[1022], kFixedOne) << high;
        EXPECT_EQ(g[1], kFixedOne) << high;
        for (size_t i = 2; i < 1020; ++i) ASSERT_LE(g[i], 2) << high << " " << i;
    }
}

// --- The stage ---

SoundInfo intermediate(uint32_t rate, uint32_t length, uint32_t offset = 0) {
    SoundInfo s;
    s.formatTag = PHONE_LINEAR;
    s.format.wFormatTag = 1;
    s.format.nChannels = 1;
    s.format.nSamplesPerSec = rate;
    s.format.nAvgBytesPerSec = 2 * rate;
    s.format.nBlockAlign = 2;
    s.format.wBitsPerSample = 16;
    s.dataOffset = offset;
    s.dataLength = length;
    s.sampleCount = length / 2;
    return s;
}

// The block scheme written out plainly: the first block gives samples 0..767, each following
// block b (starting at 512, 1024, ... while it ends before the last sample) its middle half,
// and the last 1024 samples, filtered as one block, whatever is left.
std::vector<int16_t> referenceFilter(const std::vector<int16_t>& x, const std::vector<int32_t>& g) {
    platform::Buffer buf;
    FftWorkArea* w = allocateFftWorkArea(buf);
    BuildTwiddleTables(*w);
    std::copy(g.begin(), g.end(), w->response);
    const size_t n = x.size();
    std::vector<int16_t> out(n);
    auto filtered = [&](size_t start) {
        std::copy(x.begin() + start, x.begin() + start + kFftPoints, w->block);
        FftConvolve(*w);
        std::vector<int16_t> y(kFftPoints);
        for (size_t i = 0; i < kFftPoints; ++i) y[i] = std::clamp(w->block[i] >> 9, -32767, 32767);
        return y;
    };
    auto y = filtered(0);
    std::copy(y.begin(), y.begin() + 768, out.begin());
    size_t covered = 768;
    for (size_t b = 512; b + kFftPoints < n; b += 512) {
        y = filtered(b);
        std::copy(y.begin() + 256, y.begin() + 768, out.begin() + b + 256);
        covered = b + 768;
    }
    y = filtered(n - kFftPoints);
    for (size_t i = covered; i < n; ++i) out[i] = y[i - (n - kFftPoints)];
    return out;
}

class FilterStageTest : public ::testing::Test {
  protected:
    void SetUp() override { platform::FaultInjector::reset(); }
    void TearDown() override { platform::FaultInjector::reset(); }

    std::vector<int16_t> run(const Bytes& data, uint32_t rate, uint32_t lowArg, uint32_t highArg,
                             uint16_t mode, uint32_t offset = 0) {
        test::writeFile(dir.file("in"), data);
        const SoundInfo s = intermediate(rate, static_cast<uint32_t>(data.size()) - offset, offset);
        EXPECT_EQ(FilterStage(host, s, dir.file("in"), dir.file("out"), lowArg, highArg, mode), 1);
        EXPECT_TRUE(host.failures.empty());
        return test::bytesToSamples(test::readFile(dir.file("out")));
    }

    test::ScratchDir dir;
    test::RecordingHost host;
};

struct BlockCase {
    size_t samples;
    uint16_t mode;
};

class FilterBlocks : public FilterStageTest, public ::testing::WithParamInterface<BlockCase> {};

TEST_P(FilterBlocks, OutputIsEveryBlocksMiddleHalf) {
    const BlockCase& c = GetParam();
    const auto x = test::noise(c.samples, static_cast<uint32_t>(c.samples), 20000);
    const auto out = run(test::samplesToBytes(x), 8000, 5600, 600, c.mode);
    ASSERT_EQ(out.size(), c.samples);
    EXPECT_EQ(out, referenceFilter(x, response(8000, 5600, 600, c.mode)));
}

// 1024 (one block, no re-read), 1025 and 1026 (the tail re-reads 1..1024), 1536 (no middle
// block, r = 512), 1537 (one middle block, r = 1), 2048, and longer sounds.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FilterBlocks,
    ::testing::Values(BlockCase{1024, FILTER_LOW_PASS}, BlockCase{1025, FILTER_LOW_PASS},
                      BlockCase{1026, FILTER_DTMF}, BlockCase{1536, FILTER_LOW_PASS},
                      BlockCase{1537, FILTER_HIGH_PASS}, BlockCase{2048, FILTER_BRICK_WALL},
                      BlockCase{2049, FILTER_LOW_PASS | FILTER_HIGH_PASS},
                      BlockCase{5000, FILTER_LOW_PASS | FILTER_DTMF},
                      BlockCase{16384 + 511, FILTER_LOW_PASS}),
    [](const auto& info) { return std::to_string(info.param.samples); });

TEST_F(FilterStageTest, TwoThousandFortyEightBytesAreOneBlock) {
    const auto x = test::noise(1024, 5, 20000);
    const auto out = run(test::samplesToBytes(x), 8000, 0, 0, 0);
    ASSERT_EQ(out.size(), 1024u);
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), 1);
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 100, 100}));
}

TEST_F(FilterStageTest, TwoThousandFiftyBytesTakeTwoReadsAndTwoWrites) {
    const auto x = test::noise(1025, 6, 20000);
    const auto out = run(test::samplesToBytes(x), 8000, 5600, 0, FILTER_LOW_PASS);
    ASSERT_EQ(out.size(), 1025u);
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), 2);
    // The second write is the tail: block words 767..1023 of samples 1..1024.
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Write), 2);
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 99, 100}));
}

TEST_F(FilterStageTest, NoShapeGivesTheInputBackWithinRounding) {
    auto x = test::noise(6000, 8, 32767);
    x[10] = -32768;
    const auto out = run(test::samplesToBytes(x), 8000, 0, 0, 0);
    ASSERT_EQ(out.size(), x.size());
    for (size_t i = 0; i < x.size(); ++i) {
        ASSERT_NEAR(out[i], x[i], 10) << i;
        ASSERT_NE(out[i], -32768) << i;
    }
}

TEST_F(FilterStageTest, OvershootIsClampedToFullScale) {
    std::vector<int16_t> square(4096);
    for (size_t i = 0; i < square.size(); ++i) square[i] = (i / 20) % 2 ? -32767 : 32767;
    const auto out = run(test::samplesToBytes(square), 8000, 5600, 0, FILTER_LOW_PASS);
    EXPECT_EQ(*std::max_element(out.begin(), out.end()), 32767);
    EXPECT_EQ(*std::min_element(out.begin(), out.end()), -32767);
    EXPECT_GT(std::count(out.begin(), out.end(), 32767), 100);
}

TEST_F(FilterStageTest, DtmfNotchRemovesAToneOnItsBin) {
    // 98 × 8000 / 1024 Hz: exactly 98 periods per block, all of it in bin 98.
    std::vector<int16_t> tone(8192);
    for (size_t i = 0; i < tone.size(); ++i)
        tone[i] = static_cast<int16_t>(std::lround(8000 * std::sin(2 * M_PI * 98 * i / 1024.0)));
    const auto out = run(test::samplesToBytes(tone), 8000, 0, 0, FILTER_DTMF);
    for (size_t i = 0; i < out.size(); ++i) ASSERT_LE(std::abs(out[i]), 16) << i;
}

TEST_F(FilterStageTest, ProgressAndPumpsPerBlock) {
    // 4096 samples: the first block, five middle ones, the tail.
    run(test::samplesToBytes(test::noise(4096, 9, 20000)), 8000, 5600, 600,
        FILTER_LOW_PASS | FILTER_HIGH_PASS);
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 25, 37, 50, 62, 75, 87, 100}));
    // Start, one per shape, before the first read, after each of the seven blocks.
    EXPECT_EQ(host.pumps, 1 + 2 + 1 + 7);
}

TEST_F(FilterStageTest, DataStartsAtTheOffset) {
    const auto x = test::noise(3000, 10, 20000);
    Bytes withHeader(44, 0x7F);
    const Bytes data = test::samplesToBytes(x);
    withHeader.insert(withHeader.end(), data.begin(), data.end());
    const auto out = run(withHeader, 8000, 5600, 0, FILTER_LOW_PASS, 44);
    EXPECT_EQ(out, referenceFilter(x, response(8000, 5600, 0, FILTER_LOW_PASS)));
}

class FilterOddLength : public FilterStageTest, public ::testing::WithParamInterface<size_t> {};

// The next stage reads as many bytes as the source had: the odd last byte is carried through.
TEST_P(FilterOddLength, FiltersWholeSamplesAndKeepsTheLastByte) {
    const auto x = test::noise(GetParam(), 11, 20000);
    Bytes data = test::samplesToBytes(x);
    data.push_back(0x55);
    const auto out = run(data, 8000, 5600, 0, FILTER_LOW_PASS);
    EXPECT_EQ(out, referenceFilter(x, response(8000, 5600, 0, FILTER_LOW_PASS)));
    const Bytes written = test::readFile(dir.file("out"));
    ASSERT_EQ(written.size(), data.size());
    EXPECT_EQ(written.back(), 0x55);
}

// 2049 bytes (the first block is the last), 2051 (the tail re-reads), and a longer sound.
INSTANTIATE_TEST_SUITE_P(Sizes, FilterOddLength, ::testing::Values(1024, 1025, 5000),
                         [](const auto& info) { return std::to_string(info.param); });

TEST_F(FilterStageTest, SourceIsNeverChanged) {
    const Bytes data = test::samplesToBytes(test::noise(3000, 12, 20000));
    run(data, 8000, 5600, 0, FILTER_LOW_PASS);
    EXPECT_EQ(test::readFile(dir.file("in")), data);
}

// --- Failures ---

constexpr const char* kReadText = "FLT: Could not read previous temp file.";
constexpr const char* kWriteText = "FLT: Could not write to new temp file.\r\nDisk full?";

// Given through memory in pieces of any size, the filter takes its blocks where it would read
// them and serves the last block from its window: the bytes of the stage on a file. Told only an
// estimate (half the length here), it learns the length at finish: the same bytes.
struct FilterPieceCase {
    size_t bytes;
    size_t piece;
    bool lengthAtFinish = false;
};
class FilterStreamPieces : public FilterStageTest,
                           public ::testing::WithParamInterface<FilterPieceCase> {};

TEST_P(FilterStreamPieces, SameBytesAsFromAFile) {
    const FilterPieceCase& c = GetParam();
    Bytes data = test::samplesToBytes(test::noise(c.bytes / 2 + 1, 13, 20000));
    data.resize(c.bytes);
    test::writeFile(dir.file("in"), data);
    const SoundInfo s = intermediate(8000, static_cast<uint32_t>(data.size()));
    ASSERT_EQ(FilterStage(host, s, dir.file("in"), dir.file("file"), 5600, 0, FILTER_LOW_PASS), 1);
    const long readsOfTheFile = platform::FaultInjector::calls(platform::FaultOp::Read);

    FileSink out(host, kFilterFailures, dir.file("memory"));
    ASSERT_TRUE(out.create());
    const SoundInfo told =
        c.lengthAtFinish ? intermediate(8000, static_cast<uint32_t>(data.size() / 2)) : s;
    FilterStream filter(host, told, out, 5600, 0, FILTER_LOW_PASS);
    if (c.lengthAtFinish) filter.lengthKnownAtFinish();
    ASSERT_TRUE(filter.open());
    for (size_t at = 0; at < data.size(); at += c.piece) {
        ASSERT_TRUE(filter.write(data.data() + at, std::min(c.piece, data.size() - at)));
    }
    ASSERT_TRUE(filter.finish());
    ASSERT_TRUE(out.finish());
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(test::readFile(dir.file("memory")), test::readFile(dir.file("file")));
    // Nothing is read again: the stream reads no file at all.
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), readsOfTheFile);
}

// One block (with and without an odd byte), a tail of one and of 512 samples, many blocks;
// and enough of them for the workers.
INSTANTIATE_TEST_SUITE_P(
    Sizes, FilterStreamPieces,
    ::testing::Values(FilterPieceCase{2048, 1}, FilterPieceCase{2049, 2048},
                      FilterPieceCase{2050, 3}, FilterPieceCase{3072, 1024},
                      FilterPieceCase{3074, 1536}, FilterPieceCase{10001, 7},
                      FilterPieceCase{32768 + 3, 4096}, FilterPieceCase{100000, 100000},
                      FilterPieceCase{2048, 1, true}, FilterPieceCase{2049, 2048, true},
                      FilterPieceCase{2050, 3, true}, FilterPieceCase{3072, 1024, true},
                      FilterPieceCase{3073, 1, true}, FilterPieceCase{3074, 1536, true},
                      FilterPieceCase{4096, 1026, true}, FilterPieceCase{10001, 7, true},
                      FilterPieceCase{32768 + 3, 4096, true}, FilterPieceCase{800000, 65536, true}),
    [](const auto& info) {
        return std::to_string(info.param.bytes) + "in" + std::to_string(info.param.piece) +
               (info.param.lengthAtFinish ? "LengthAtFinish" : "");
    });

// Told a length it would take, given less: refused as too small when the input ends, its
// output removed.
TEST_F(FilterStageTest, StreamOfLengthAtFinishGivenTooLittleIsTooSmall) {
    FileSink out(host, kFilterFailures, dir.file("out"));
    ASSERT_TRUE(out.create());
    FilterStream filter(host, intermediate(8000, 8000), out, 5600, 0, FILTER_LOW_PASS);
    filter.lengthKnownAtFinish();
    ASSERT_TRUE(filter.open());
    const Bytes some(kFilterMinimumBytes - 1, 3);
    ASSERT_TRUE(filter.write(some.data(), some.size()));
    EXPECT_FALSE(filter.finish());
    EXPECT_EQ(host.failures,
              std::vector<std::string>{"FLT: Sorry, this file is too small to be filtered."});
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

TEST_F(FilterStageTest, StreamGivenTooLittleFailsWithTheReadTextAndRemovesItsOutput) {
    FileSink out(host, kFilterFailures, dir.file("out"));
    ASSERT_TRUE(out.create());
    FilterStream filter(host, intermediate(8000, 8000), out, 5600, 0, FILTER_LOW_PASS);
    ASSERT_TRUE(filter.open());
    const Bytes some(6000, 3);
    ASSERT_TRUE(filter.write(some.data(), some.size()));
    EXPECT_FALSE(filter.finish());
    EXPECT_EQ(host.failures, std::vector<std::string>{kReadText});
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

TEST_F(FilterStageTest, AbandonedStreamLeavesNothingAndSaysNothing) {
    FileSink out(host, kFilterFailures, dir.file("out"));
    ASSERT_TRUE(out.create());
    FilterStream filter(host, intermediate(8000, 8000), out, 5600, 0, FILTER_LOW_PASS);
    ASSERT_TRUE(filter.open());
    const Bytes some(3000, 3);
    ASSERT_TRUE(filter.write(some.data(), some.size()));
    filter.abandon();
    EXPECT_FALSE(filter.write(some.data(), some.size()));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

TEST_F(FilterStageTest, StreamWriteFailureIsTheOutputsText) {
    FileSink out(host, kFilterFailures, dir.file("out"));
    ASSERT_TRUE(out.create());
    FilterStream filter(host, intermediate(8000, 20000), out, 5600, 0, FILTER_LOW_PASS);
    ASSERT_TRUE(filter.open());
    platform::FaultInjector::arm(platform::FaultOp::Write, 1);
    const Bytes all(20000, 3);
    EXPECT_FALSE(filter.write(all.data(), all.size()));
    EXPECT_FALSE(filter.finish());
    EXPECT_EQ(host.failures, std::vector<std::string>{kWriteText});
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

}  // namespace
}  // namespace telvane
