/*
 * Runs CenterStage on small files in a scratch directory and checks that each sample has the mean
 * of the window around it subtracted. The fixture writes raw 16-bit samples as the input, calls
 * the stage with a recording host, and reads the output file back. Larger sounds are compared with
 * a whole-sound reference calculation, while small or regular ones have expected values worked out
 * by hand. Progress, pump and file call counts are checked as well, because they show which path,
 * one piece or blocks, was taken.
 */
#include "pipeline/center_stage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/faults.h"
#include "platform/file.h"
#include "tests/pipeline/level_reference.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using Samples = std::vector<int16_t>;

class Centring : public ::testing::Test {
  protected:
    // The injector's state is static and outlives the fixture, so it is reset here to keep one
    // test's call counts out of the next.
    void TearDown() override { platform::FaultInjector::reset(); }

    SoundInfo write(const Bytes& data, const Bytes& header = {}) {
        Bytes file = header;
        file.insert(file.end(), data.begin(), data.end());
        test::writeFile(input(), file);
        SoundInfo s;
        s.formatTag = PHONE_LINEAR;
        s.dataOffset = static_cast<uint32_t>(header.size());
        s.dataLength = static_cast<uint32_t>(data.size());
        // Rounds down: 1001 data bytes give 500 samples, and the odd byte is counted only in
        // dataLength.
        s.sampleCount = s.dataLength / 2;
        return s;
    }
    // Uses EXPECT rather than ASSERT because gtest's fatal assertions need a function returning
    // void. The host is shared by repeated calls within one test, so its records accumulate.
    Samples centre(const Samples& x, uint32_t rate = 8000) {
        const SoundInfo s = write(test::samplesToBytes(x));
        EXPECT_EQ(CenterStage(host, s, input(), output(), rate), 1);
        EXPECT_TRUE(host.failures.empty());
        return test::bytesToSamples(test::readFile(output()));
    }
    std::string input() const { return dir.file("in"); }
    std::string output() const { return dir.file("out"); }

    test::ScratchDir dir;
    test::RecordingHost host;
};

// One piece up to 32768 bytes, blocks beyond: the same samples either way, at the sizes where the
// carried-over window crosses a block boundary.
class CentringLengths : public Centring, public ::testing::WithParamInterface<size_t> {};

TEST_P(CentringLengths, SameSamplesAsTheWholeSoundAtOnce) {
    const auto x = test::mixedSound(GetParam(), 3);
    EXPECT_EQ(centre(x), test::referenceCentred(x, 200));
    EXPECT_EQ(host.progressValues.back(), 100);
}

// 16384 samples are exactly 32768 bytes, the last one-piece size, and 16385 is the first that goes
// in blocks. With a reach of 200 samples, the sizes 199 to 201 past the boundary put the end of
// the sound just inside, at and beyond that reach.
INSTANTIATE_TEST_SUITE_P(Sizes, CentringLengths,
                         ::testing::Values(1, 150, 200, 201, 401, 5000, 16383, 16384, 16385,
                                           16384 + 199, 16384 + 200, 16384 + 201, 32768 + 57,
                                           3 * 16384, 5 * 16384 + 4321));

TEST_F(Centring, OnePieceReadsAndWritesOnce) {
    const auto x = test::mixedSound(16384);
    centre(x);
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), 1);
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Write), 1);
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 100}));
}

TEST_F(Centring, BlockProgressCountsWrittenThenReadBytes) {
    // First block: (16384 − W) samples written; later blocks: bytes read so far.
    centre(test::mixedSound(3 * 16384));
    // The steps are 32368 * 100 / 98304 = 32, then 65536 * 100 / 98304 = 66, both truncated.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 32368 * 100 / 98304, 66, 100}));
    EXPECT_EQ(host.pumps, 3 + 1);  // a turn before each block read and one before success
}

TEST_F(Centring, EmptySourceGivesEmptyOutput) {
    EXPECT_TRUE(centre({}).empty());
    EXPECT_TRUE(platform::fileExists(output()));
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 100}));
}

TEST_F(Centring, ConstantSoundBecomesZero) {
    EXPECT_EQ(centre(Samples(40000, 4321)), Samples(40000, 0));
}

TEST_F(Centring, OffsetIsRemovedAndOnlyTheEndsKeepASlope) {
    // A tone of period 8 on an offset rising from 1000 by 0.1 a sample.
    auto tone = [](size_t i) { return 8000 * std::sin(2 * M_PI * double(i) / 8); };
    Samples x(16000);
    for (size_t i = 0; i < x.size(); ++i)
        x[i] = static_cast<int16_t>(std::lround(1000 + i / 10.0 + tone(i)));
    const auto out = centre(x);
    // The first and last 200 samples are left out because their windows are cut short.
    for (size_t i = 200; i + 200 < x.size(); ++i) ASSERT_NEAR(out[i], tone(i), 25) << i;
    // Within 25 ms of each end the window is one-sided, and the slope shows as a residue.
    EXPECT_LE(out.front() - tone(0), -5);
    EXPECT_GE(out.back() - tone(x.size() - 1), 5);
    EXPECT_EQ(out, test::referenceCentred(x, 200));
}

TEST_F(Centring, ShortSoundLosesItsWholeMean) {
    const Samples x{100, 200, 300, -50, 1};  // mean 551 / 5 = 110
    EXPECT_EQ(centre(x), (Samples{-10, 90, 190, -160, -109}));
}

// The window mean stays near 19870, so the exact difference would be about -52600, far below the
// int16_t range.
TEST_F(Centring, MinusFullScaleInAPositiveWindowClamps) {
    Samples x(3000, 20000);
    x[1500] = -32768;
    const auto out = centre(x);
    EXPECT_EQ(out[1500], -32767);
    for (int16_t s : out) ASSERT_NE(s, -32768);
}

TEST_F(Centring, RateFixesTheWindow) {
    const auto x = test::mixedSound(3000, 5);
    EXPECT_EQ(centre(x, 6000), test::referenceCentred(x, 150));
    // 25 ms at 6053 Hz is 151.3 samples, which truncates to 151.
    EXPECT_EQ(centre(x, 6053), test::referenceCentred(x, 151));
}

TEST_F(Centring, ReadsFromTheDataOffset) {
    const auto x = test::mixedSound(20000, 8);
    const SoundInfo s = write(test::samplesToBytes(x), Bytes(46, 0xEE));
    ASSERT_EQ(CenterStage(host, s, input(), output(), 8000), 1);
    EXPECT_EQ(test::bytesToSamples(test::readFile(output())), test::referenceCentred(x, 200));
}

TEST_F(Centring, OddLastByteIsKeptSoTheLengthStays) {
    // 1001 bytes fit in one piece and 40001 need blocks, so both paths must carry the unpaired
    // byte through unchanged.
    for (size_t n : {1001u, 40001u}) {
        Bytes data = test::samplesToBytes(test::mixedSound(n / 2));
        data.push_back(0x5A);
        const SoundInfo s = write(data);
        ASSERT_EQ(CenterStage(host, s, input(), output(), 8000), 1);
        const Bytes out = test::readFile(output());
        ASSERT_EQ(out.size(), n);
        EXPECT_EQ(out.back(), 0x5A);
    }
}

}  // namespace
}  // namespace telvane
