/*
 * Runs the volume stage on generated sounds and compares its result, sample for sample, with a
 * model built from the reference level and centring functions. A test writes its samples to
 * input(), calls VolumeStage and reads the result back from the same path, because the stage puts
 * it where the source was; scratch() holds the centred sound in between. Other tests check what
 * the host sees: progress, turns, the question about silence and the refusal in a batch. Since a
 * successful run overwrites input(), a second run on the same sound has to write it again first.
 */
#include "pipeline/volume_stage.h"

#include <gtest/gtest.h>

#include <cmath>

#include "pipeline/center_stage.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "tests/pipeline/level_reference.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using Samples = std::vector<int16_t>;

const char* const kQuestion =
    "VOL: This file apparently consists only of silence.\nThe result of the conversion will most "
    "certainly\nbe noise only. Do you want to continue conversion anyway?";

// What the stage must write: the centred sound scaled by target / peakLevel.
Samples expectedResult(const Samples& x, uint16_t percent, int32_t w = 200) {
    // The level is measured on x as it came in, while the scaling below works on the centred
    // samples. The default w of 200 goes with the 8000 rate that run() passes by default.
    const int32_t peak = test::referencePeak(x, w);
    const int64_t target = MulDivRound(32767, percent, 100);
    Samples y;
    // The product is formed in 64 bits and the division cuts towards zero. The clamp is symmetric,
    // so -32768 cannot come out of the scaling. With a peak of 0 there is nothing to divide by,
    // and the centred sample is kept.
    for (int16_t c : test::referenceCentred(x, w))
        y.push_back(static_cast<int16_t>(
            peak == 0 ? c : std::clamp<int64_t>(c * target / peak, -32767, 32767)));
    return y;
}

class Normalising : public ::testing::Test {
  protected:
    // Silence is answered Yes unless a test sets this to false, so quiet sounds run through to a
    // result.
    void SetUp() override { host.answer = true; }
    void TearDown() override { platform::FaultInjector::reset(); }

    SoundInfo write(const Bytes& data) {
        test::writeFile(input(), data);
        SoundInfo s;
        s.formatTag = PHONE_LINEAR;
        s.dataLength = static_cast<uint32_t>(data.size());
        // Integer division leaves an odd last byte out of the sample count, while dataLength still
        // includes it.
        s.sampleCount = s.dataLength / 2;
        return s;
    }
    int run(StageHost& h, const Samples& x, uint16_t percent = 90, uint32_t rate = 8000) {
        const SoundInfo s = write(test::samplesToBytes(x));
        return VolumeStage(h, s, input(), scratch(), rate, percent);
    }
    Samples normalise(const Samples& x, uint16_t percent = 90) {
        EXPECT_EQ(run(host, x, percent), 1);
        EXPECT_TRUE(host.failures.empty());
        return test::bytesToSamples(test::readFile(input()));
    }
    std::string input() const { return dir.file("in"); }
    std::string scratch() const { return dir.file("work"); }

    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(Normalising, TargetIsTheRoundedPercentOfFullScale) {
    EXPECT_EQ(MulDivRound(32767, 90, 100), 29490);
    EXPECT_EQ(MulDivRound(32767, 100, 100), 32767);
    EXPECT_EQ(MulDivRound(32767, 5, 100), 1638);
}

// A sine's crest (10000) lies below its measured level (about 10186), so scaling the level to
// 29490 puts the crest near 10000 × 29490 / 10186 = 28951. That is why the top must stay under the
// target.
TEST_F(Normalising, SteadySineComesJustUnderTheTarget) {
    // 400 Hz: the windows hold whole periods, so the ends add little residue. The loudest window
    // is about 1.6 × 6366; drift and the one-sided end windows move it a little.
    const Samples x = test::tone(16000, 10000, 20);
    const int32_t peak = test::referencePeak(x, 200);
    EXPECT_NEAR(peak, 10186, 80);
    const Samples y = normalise(x);
    EXPECT_EQ(y, expectedResult(x, 90));
    const int16_t top = *std::max_element(y.begin(), y.end());
    EXPECT_NEAR(top, 28951, 600);
    EXPECT_LT(top, 29490);
    EXPECT_NEAR(y[8005], 10000 * 29490 / peak, 100);  // a crest in the middle
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(Normalising, LoudPeaksClampAtFullScaleNeverBelowIt) {
    Samples x = test::tone(20000, 6000, 40);
    // Every 997th sample becomes an extreme, negative at 500, positive at 1497 and so on. The sine
    // keeps the level far below these spikes, so the gain is well above 1 and they overshoot in
    // both directions.
    for (size_t i = 500; i < x.size(); i += 997) x[i] = (i / 997) % 2 ? 32767 : -32768;
    const Samples y = normalise(x, 100);
    EXPECT_EQ(y, expectedResult(x, 100));
    EXPECT_EQ(*std::max_element(y.begin(), y.end()), 32767);
    EXPECT_EQ(*std::min_element(y.begin(), y.end()), -32767);
}

TEST_F(Normalising, WorkFileHoldsWhatCentringWrites) {
    const Samples x = test::mixedSound(40000, 4);
    normalise(x);
    // normalise() has replaced the input with the scaled sound, so the source is written anew
    // before centring it. The work file of the first run is still there to compare.
    const SoundInfo s = write(test::samplesToBytes(x));
    ASSERT_EQ(CenterStage(host, s, input(), dir.file("ctr"), 8000), 1);
    EXPECT_EQ(test::readFile(scratch()), test::readFile(dir.file("ctr")));
}

class NormalisingLengths : public Normalising, public ::testing::WithParamInterface<size_t> {};

TEST_P(NormalisingLengths, BlocksGiveTheSamplesOfOnePiece) {
    const Samples x = test::mixedSound(GetParam(), 11);
    EXPECT_EQ(normalise(x), expectedResult(x, 90));
    EXPECT_EQ(host.progressValues.back(), 100);
}

// A block is 16384 samples and the window 200. The sizes cover less than a block, exactly one, one
// sample over, one window over, one more than that, and several blocks with a short tail.
INSTANTIATE_TEST_SUITE_P(Sizes, NormalisingLengths,
                         ::testing::Values(300, 16384, 16385, 16384 + 200, 16384 + 201,
                                           4 * 16384 + 77));

TEST_F(Normalising, ProgressRunsToFiftyThenToHundred) {
    normalise(test::mixedSound(16384));
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 50, 100}));
    host.progressValues.clear();
    normalise(test::mixedSound(3 * 16384));
    // The first report counts 32368 bytes, a block's 32768 less the 400 bytes of 200 samples:
    // 32368 × 50 / 98304 = 16. Pass 2 counts whole blocks on top of 50, so its first is 50 + 32768
    // × 50 / 98304 = 66.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 32368 * 50 / 98304, 33, 50, 66, 83, 100}));
}

TEST_F(Normalising, TurnsForTheApplicationBetweenBlocksAndPasses) {
    // Three blocks in each pass, a turn before pass 2 and one before success.
    normalise(test::mixedSound(3 * 16384));
    EXPECT_EQ(host.pumps, 3 + 1 + 3 + 1);
}

TEST_F(Normalising, ZeroPercentGivesSilence) {
    const Samples x = test::mixedSound(5000);
    EXPECT_EQ(normalise(x, 0), Samples(5000, 0));
}

TEST_F(Normalising, OddLastByteStaysAsItWas) {
    Bytes data = test::samplesToBytes(test::mixedSound(20001));
    // 20001 samples and one byte make 40003 bytes. The extra byte belongs to no sample, so it has
    // to travel through the work file unscaled.
    data.push_back(0xA7);
    const SoundInfo s = write(data);
    ASSERT_EQ(VolumeStage(host, s, input(), scratch(), 8000, 90), 1);
    const Bytes out = test::readFile(input());
    ASSERT_EQ(out.size(), data.size());
    EXPECT_EQ(out.back(), 0xA7);
    EXPECT_EQ(test::readFile(scratch()).size(), data.size());
}

// Finds the amplitude of a tone whose loudest window has exactly the given level.
Samples toneWithPeak(int32_t level) {
    // With a period of 40 the level is about 1.02 times the amplitude, so this range covers levels
    // from about 920 to 1220. Not each level can be reached, hence the search for an exact match.
    for (int a = 900; a < 1200; ++a) {
        const Samples x = test::tone(4000, a, 40);
        if (test::referencePeak(x, 200) == level) return x;
    }
    ADD_FAILURE() << "no tone reaches " << level;
    return {};
}

// 640 × 1.6 is 1024 and still counts as silence; 641 × 1.6 is 1025.6, rounds to 1026 and is sound.
TEST_F(Normalising, SilenceBoundaryLiesAtLevel1024) {
    // Levels are 1.6 × an integer, rounded: after 1024 the next one is 1026.
    const Samples quiet = toneWithPeak(1024);
    EXPECT_EQ(normalise(quiet), expectedResult(quiet, 90));  // answered Yes
    EXPECT_EQ(host.questions, (std::vector<std::string>{kQuestion}));

    host.questions.clear();
    const Samples loud = toneWithPeak(1026);
    EXPECT_EQ(normalise(loud), expectedResult(loud, 90));
    EXPECT_TRUE(host.questions.empty());
}

TEST_F(Normalising, SilenceAnsweredNoEndsQuietly) {
    host.answer = false;
    const Bytes data = test::samplesToBytes(test::tone(4000, 300, 40));
    const SoundInfo s = write(data);
    EXPECT_EQ(VolumeStage(host, s, input(), scratch(), 8000, 90), 0);
    EXPECT_EQ(host.questions, (std::vector<std::string>{kQuestion}));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_FALSE(platform::fileExists(scratch()));
    EXPECT_EQ(test::readFile(input()), data);
    // The level is known only after the whole first pass, so the question comes at 50 and a No
    // ends the run before pass 2 reports anything.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 50}));
}

TEST_F(Normalising, SilenceAnsweredYesScalesTheNoise) {
    const Samples x = test::tone(4000, 300, 40);
    EXPECT_EQ(normalise(x), expectedResult(x, 90));
    EXPECT_EQ(host.questions.size(), 1u);
}

// A batch has nobody to ask: the stage refuses by itself, reports the text with
// ErrorCounter::None, and leaves the input as it was.
TEST_F(Normalising, BatchRefusesSilenceWithoutCountingIt) {
    test::BatchRecordingHost batch;
    const Bytes data = test::samplesToBytes(Samples(3000, 5));
    const SoundInfo s = write(data);
    EXPECT_EQ(VolumeStage(batch, s, input(), scratch(), 8000, 90), 0);
    EXPECT_EQ(batch.texts, (std::vector<std::string>{"VOL: Apparently consists only of silence."}));
    EXPECT_EQ(batch.counters, (std::vector<ErrorCounter>{ErrorCounter::None}));
    EXPECT_TRUE(batch.questions.empty());
    EXPECT_FALSE(platform::fileExists(scratch()));
    EXPECT_EQ(test::readFile(input()), data);
}

TEST_F(Normalising, FlatSoundAnsweredYesKeepsItsCentredSamples) {
    // Every window's deviation rounds to 0: there is no level to scale from.
    Samples x(3000, 0);
    x[1500] = 100;
    EXPECT_EQ(test::referencePeak(x, 200), 0);
    EXPECT_EQ(normalise(x), x);
    // A constant sound is all offset, so centring alone turns -700 into 0.
    EXPECT_EQ(normalise(Samples(3000, -700)), Samples(3000, 0));
}

// No samples means level 0, which takes the same way as silence: after a Yes the stage succeeds
// with an empty file, and in a batch it refuses.
TEST_F(Normalising, EmptySourceIsSilent) {
    EXPECT_TRUE(normalise({}).empty());
    EXPECT_EQ(host.questions.size(), 1u);
    test::BatchRecordingHost batch;
    EXPECT_EQ(run(batch, {}), 0);
    EXPECT_EQ(batch.texts.at(0), "VOL: Apparently consists only of silence.");
}

TEST_F(Normalising, ResultKeepsTheInputFileMode) {
    const Samples x = test::mixedSound(1000);
    const SoundInfo s = write(test::samplesToBytes(x));
    // 0640 is neither the 0600 of a private temporary file nor the usual 0644 of a new one, so a
    // result that did not take over the mode would show.
    ASSERT_EQ(::chmod(input().c_str(), 0640), 0);
    ASSERT_EQ(VolumeStage(host, s, input(), scratch(), 8000, 90), 1);
    struct stat st {};
    ASSERT_EQ(::stat(input().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
}

}  // namespace
}  // namespace telvane
