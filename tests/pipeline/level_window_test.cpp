/*
 * Checks a sliding-window engine that gives, for a sample, the mean of the samples within W on
 * either side, the sample less that mean, and two scaled deviation levels. A shared helper turns
 * samples to bytes, pushes them in chunks and gathers what the sink is shown into a list of steps.
 * Those steps are held against a separate reference or against figures worked out by hand. A pass
 * is allocated first, then pushed to, then finished; a backward pass takes its blocks from the end
 * of the sound.
 */
#include "pipeline/level_window.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/faults.h"
#include "tests/pipeline/level_reference.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::ReferenceStep;

// Runs the engine over x, fed in chunks of the given size, forward or backward.
std::vector<ReferenceStep> enginePass(const std::vector<int16_t>& x, uint32_t w, size_t chunk,
                                      bool backward = false) {
    const test::Bytes bytes = test::samplesToBytes(x);
    WindowPass pass(w, static_cast<uint32_t>(x.size()));
    EXPECT_TRUE(pass.allocate());
    std::vector<ReferenceStep> steps;
    // The window moves on after the call, so its figures are copied out here. The braces fill
    // ReferenceStep by position, so the order must stay mean, centred, volume level, silence
    // level, count.
    auto sink = [&](int32_t s, const LevelWindow& win) {
        steps.push_back({win.mean(), win.centred(s), win.windowLevel(kVolumeLevelFactor),
                         win.windowLevel(kSilenceLevelFactor), static_cast<int32_t>(win.count())});
        return true;
    };
    if (!backward) {
        // at and chunk count samples while the pointer counts bytes, hence the factor of 2.
        for (size_t at = 0; at < x.size(); at += chunk)
            pass.push(bytes.data() + 2 * at, std::min(chunk, x.size() - at), false, sink);
    } else {
        // Blocks taken from the end, each handed over reversed, as a backward scan reads them.
        size_t end = x.size();
        // The last block may be short: 401 samples in chunks of 7 start at sample 394 and end with
        // 2 samples at 0. n is never larger than end, so the unsigned subtraction cannot wrap.
        while (end > 0) {
            const size_t n = std::min(chunk, end);
            pass.push(bytes.data() + 2 * (end - n), n, true, sink);
            end -= n;
        }
    }
    // The same sink serves push and finish, so steps runs on in one order and should end with one
    // entry per sample.
    pass.finish(sink);
    return steps;
}

// The size check comes first because the loop indexes want by the length of got. A failed ASSERT
// leaves this helper alone, so a forward mismatch does not keep the backward comparison from
// running.
void expectSame(const std::vector<ReferenceStep>& got, const std::vector<ReferenceStep>& want) {
    ASSERT_EQ(got.size(), want.size());
    for (size_t i = 0; i < got.size(); ++i) {
        ASSERT_EQ(got[i].mean, want[i].mean) << "sample " << i;
        ASSERT_EQ(got[i].centred, want[i].centred) << "sample " << i;
        ASSERT_EQ(got[i].volumeLevel, want[i].volumeLevel) << "sample " << i;
        ASSERT_EQ(got[i].silenceLevel, want[i].silenceLevel) << "sample " << i;
        ASSERT_EQ(got[i].count, want[i].count) << "sample " << i;
    }
}

// The rate over 40, cut down: 6053 / 40 = 151.3 gives 151 and 8117 / 40 = 202.9 gives 202. Below
// 40 Hz nothing is left but the sample itself.
TEST(LevelWindow, HalfWindowIsTwentyFiveMilliseconds) {
    EXPECT_EQ(halfWindowFor(8000), 200u);
    EXPECT_EQ(halfWindowFor(6000), 150u);
    EXPECT_EQ(halfWindowFor(6053), 151u);
    EXPECT_EQ(halfWindowFor(8117), 202u);
    EXPECT_EQ(halfWindowFor(39), 0u);
}

// Lengths around the edges of the window (N ≤ W, N = W + 1, N = 2W + 1, 2W + 2) and long ones,
// fed whole, sample by sample and in awkward chunks.
struct PassCase {
    size_t n;
    uint32_t w;
    size_t chunk;
};

class AgainstReference : public ::testing::TestWithParam<PassCase> {};

TEST_P(AgainstReference, ForwardAndBackward) {
    const PassCase c = GetParam();
    const auto x = test::mixedSound(c.n, static_cast<uint32_t>(c.n + c.w));
    expectSame(enginePass(x, c.w, c.chunk), test::referencePass(x, static_cast<int32_t>(c.w)));
    expectSame(enginePass(x, c.w, c.chunk, true),
               test::referenceBackward(x, static_cast<int32_t>(c.w)));
}

INSTANTIATE_TEST_SUITE_P(Lengths, AgainstReference,
                         ::testing::Values(PassCase{1, 200, 1}, PassCase{150, 200, 16384},
                                           PassCase{200, 200, 3}, PassCase{201, 200, 1},
                                           PassCase{201, 200, 16384}, PassCase{401, 200, 7},
                                           PassCase{402, 200, 16384}, PassCase{403, 200, 1},
                                           PassCase{5000, 200, 1}, PassCase{40000, 200, 16384},
                                           PassCase{40000, 151, 999}, PassCase{3000, 0, 16384},
                                           PassCase{3000, 1, 2}, PassCase{2, 0, 1}));

TEST(LevelWindow, ConstantSoundHasItsValueForMeanAndNoLevel) {
    for (size_t n : {1u, 150u, 201u, 3000u}) {
        const std::vector<int16_t> x(n, -1234);
        for (const auto& s : enginePass(x, 200, 64)) {
            EXPECT_EQ(s.mean, -1234);
            EXPECT_EQ(s.centred, 0);
            EXPECT_EQ(s.volumeLevel, 0);
            EXPECT_EQ(s.silenceLevel, 0);
        }
    }
    // The deviations are read straight from the window here: with the samples all equal to their
    // mean of 77, neither side may gather anything.
    WindowPass pass(200, 1000);
    ASSERT_TRUE(pass.allocate());
    const test::Bytes bytes = test::samplesToBytes(std::vector<int16_t>(1000, 77));
    pass.push(bytes.data(), 1000, false, [](int32_t, const LevelWindow& w) {
        EXPECT_EQ(w.posDeviation(), 0);
        EXPECT_EQ(w.negDeviation(), 0);
        return true;
    });
}

TEST(LevelWindow, AlternatingThousandsAtEightKilohertz) {
    std::vector<int16_t> x(8000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 2 == 0 ? 1000 : -1000;
    const auto steps = enginePass(x, 200, 16384);
    // The loop keeps to samples with a full window. i − 200 and i + 200 have the parity of i, so
    // its sign fills 201 of the 401 places: the sum is ±1000, and 1000 / 401 = 2.49 is cut to 2.
    for (size_t i = 200; i + 200 < x.size(); ++i) {
        const bool positive = x[i] > 0;
        ASSERT_EQ(steps[i].mean, positive ? 2 : -2) << i;
        ASSERT_EQ(steps[i].centred, positive ? 998 : -998) << i;
    }
    // D starts at about 1000. Every sample enters against a mean of one sign and leaves against
    // the other, so here the drift runs one way: 8 off the deviations every two samples.
    EXPECT_EQ(steps[200].volumeLevel, 1598);
    // Both levels come from one deviation of 999: 999 × 1.6 = 1598.4 gives 1598, and 999 × 2 =
    // 1998.
    EXPECT_EQ(steps[200].silenceLevel, 1998);
    // 3800 samples further on, 1900 × 8 = 15200 has gone from the deviations. 15200 / 401 = 37.9
    // takes 999 down to 961, and 961 × 1.6 = 1537.6 gives 1538.
    EXPECT_EQ(steps[4000].volumeLevel, 1538);
    EXPECT_EQ(steps[7799].volumeLevel, 1477);
    expectSame(steps, test::referencePass(x, 200));
}

TEST(LevelWindow, WindowsAtTheEnds) {
    const auto x = test::mixedSound(1000);
    const auto steps = enginePass(x, 200, 100);
    EXPECT_EQ(steps.front().count, 201);  // [0, W]
    EXPECT_EQ(steps[200].count, 401);
    EXPECT_EQ(steps.back().count, 201);  // [N − 1 − W, N − 1]
    EXPECT_EQ(steps[999 - 200].count, 401);
    // The last sample's window is [N − 1 − W, N − 1]: its mean is theirs.
    int32_t sum = 0;
    for (size_t j = 799; j < 1000; ++j) sum += x[j];
    EXPECT_EQ(steps.back().mean, sum / 201);
}

// With N = W + 1 the window of sample 0 is already [0, 200]. For the later samples i − 200 is at
// most 0, so the lower edge never passes a sample.
TEST(LevelWindow, NoSampleLeavesWhenTheFirstWindowHoldsTheWholeSound) {
    const auto x = test::mixedSound(201);
    const auto steps = enginePass(x, 200, 201);
    int32_t sum = 0;
    for (int16_t s : x) sum += s;
    EXPECT_EQ(steps.front().count, 201);
    EXPECT_EQ(steps.front().mean, sum / 201);
    for (const auto& s : steps) EXPECT_GE(s.count, 201 - 200);
    EXPECT_EQ(steps[1].count, 201);  // nothing entered, nothing left
}

TEST(LevelWindow, ShortSoundHasOneMeanAndOneLevel) {
    const std::vector<int16_t> x{100, -50, 7, 3000, -2999, 12};
    const auto steps = enginePass(x, 200, 2);
    // The sum is 70, so m = 70 / 6 = 11. The deviations are 3079 above and −3075 below, 6154 / 6 =
    // 1025, and 1025 × 1.6 gives a level of 1640 for all six samples.
    int32_t sum = 0;
    for (int16_t s : x) sum += s;
    const int32_t m = sum / 6;
    int32_t pos = 0, neg = 0;
    for (int16_t s : x) (s > m ? pos : neg) += s - m;
    const int32_t level = MulDivRound((pos - neg) / 6, 16, 10);
    for (size_t i = 0; i < x.size(); ++i) {
        EXPECT_EQ(steps[i].mean, m);
        EXPECT_EQ(steps[i].centred, x[i] - m);
        EXPECT_EQ(steps[i].volumeLevel, level);
    }
}

// Rounding down would turn −400 / 401 into −1, and rounding to nearest would turn 801 / 401 into
// 2; the cases tell both from truncation.
TEST(LevelWindow, MeanTruncatesTowardZero) {
    // Sample 200 of a 401-sample sound at W = 200 sees the whole sound.
    for (const auto& [total, mean] : {std::pair{-401, -1}, std::pair{-400, 0}, std::pair{401, 1},
                                      std::pair{802, 2}, std::pair{801, 1}}) {
        std::vector<int16_t> x(401, 0);
        x[0] = static_cast<int16_t>(total);
        EXPECT_EQ(enginePass(x, 200, 401)[200].mean, mean) << total;
    }
}

TEST(LevelWindow, CentredSamplesNeverReachMinusFullScale) {
    std::vector<int16_t> x(2000, 30000);
    x[1000] = -32768;
    const auto steps = enginePass(x, 200, 512);
    // The mean is (400 × 30000 − 32768) / 401 = 29843, so the plain difference is −62611 and must
    // be clamped. Stopping at −32767 keeps the range symmetric, so a centred value can be negated
    // within 16 bits.
    EXPECT_EQ(steps[1000].centred, -32767);
    for (const auto& s : steps) EXPECT_GE(s.centred, -32767);
}

TEST(LevelWindow, LevelsMatchTheRoundedMulDivAndSaturateBeyondSixteenBits) {
    for (int factor : {kVolumeLevelFactor, kSilenceLevelFactor}) {
        for (int32_t d = -32767; d <= 32767; ++d) {
            const int32_t exact = MulDivRound(d, factor, 10);
            ASSERT_EQ(scaleLevel(d, factor), std::clamp(exact, -32767, 32767)) << d;
        }
    }
    EXPECT_EQ(scaleLevel(640, 16), 1024);  // exactly 1024
    EXPECT_EQ(scaleLevel(641, 16), 1026);  // a VOL level of 1025 cannot occur
    EXPECT_EQ(scaleLevel(-3, 16), -5);     // −4.8, halves away from zero
    EXPECT_EQ(scaleLevel(5, 13), 7);       // 6.5 → 7
    EXPECT_EQ(scaleLevel(-5, 13), -7);
    EXPECT_EQ(scaleLevel(20479, 16), 32766);
    EXPECT_EQ(scaleLevel(20480, 16), 32767);
    EXPECT_EQ(scaleLevel(30000, 16), 32767);
    EXPECT_EQ(scaleLevel(16384, 20), 32767);

    // A full-scale square wave: its level stays the largest there is.
    std::vector<int16_t> x(4000);
    for (size_t i = 0; i < x.size(); ++i) x[i] = (i / 50) % 2 ? 30000 : -30000;
    // Deviations near 30000 scale to about 48000. The volume level holds at the limit while the
    // deviation is 20480 or more, which leaves wide room for drift.
    for (const auto& s : enginePass(x, 200, 4000)) {
        ASSERT_EQ(s.volumeLevel, 32767);
        ASSERT_EQ(s.silenceLevel, 32767);
    }
}

TEST(LevelWindow, ForwardAndBackwardShareWindowsNotDrift) {
    const auto x = test::mixedSound(3000, 9);
    const auto fwd = enginePass(x, 200, 16384);
    const auto bwd = enginePass(x, 200, 16384, true);
    bool driftDiffers = false;
    for (size_t i = 0; i < x.size(); ++i) {
        // Backward step k belongs to sample N − 1 − k. Count and mean depend on the window alone,
        // but a level also depends on the means its samples met on entering and leaving, and so on
        // the direction.
        const auto& b = bwd[x.size() - 1 - i];
        ASSERT_EQ(fwd[i].count, b.count);
        ASSERT_EQ(fwd[i].mean, b.mean);  // same window, same sum
        driftDiffers |= fwd[i].volumeLevel != b.volumeLevel;
    }
    EXPECT_TRUE(driftDiffers);
}

TEST(LevelWindow, SinkStopsThePass) {
    const auto x = test::mixedSound(1000);
    const test::Bytes bytes = test::samplesToBytes(x);
    WindowPass pass(200, 1000);
    ASSERT_TRUE(pass.allocate());
    int seen = 0;
    // The tenth call returns false, and the sample it refused still counts as done.
    auto stopAt = [&](int32_t, const LevelWindow&) { return ++seen < 10; };
    EXPECT_FALSE(pass.push(bytes.data(), 1000, false, stopAt));
    EXPECT_EQ(seen, 10);
    EXPECT_EQ(pass.done(), 10u);
}

TEST(LevelWindow, StoreThatCannotBeHadIsReported) {
    platform::FaultInjector::reset();
    // The injector's state is shared between tests, so it is cleared before arming and again
    // afterwards, or the fault could strike a later test.
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    WindowPass pass(200, 1000);
    EXPECT_FALSE(pass.allocate());
    platform::FaultInjector::reset();
}

TEST(LevelWindow, EmptySoundHandsNothingOver) {
    WindowPass pass(200, 0);
    ASSERT_TRUE(pass.allocate());
    int seen = 0;
    // The sink would return true if called, so seen, and not the result of finish, shows that it
    // was not.
    EXPECT_TRUE(pass.finish([&](int32_t, const LevelWindow&) { return ++seen > 0; }));
    EXPECT_EQ(seen, 0);
}

}  // namespace
}  // namespace telvane
