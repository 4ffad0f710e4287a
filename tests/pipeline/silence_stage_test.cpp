/*
 * Checks the trimming of silence against a plain reference that works on the whole sound in
 * memory. The fixture writes samples to a scratch file, runs SilenceStage from there to a second
 * file, and compares the bytes, the updated description and what the host recorded. Most tests go
 * through trim(), which demands success and equality with referenceTrim; those about refusals call
 * the stage directly and look for the text, the missing output and the unchanged source. Read and
 * write counts come from the fault injector, whose state is shared by the tests and so is reset
 * after each one.
 */
#include "pipeline/silence_stage.h"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>

#include "platform/faults.h"
#include "platform/file.h"
#include "tests/pipeline/level_reference.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using Samples = std::vector<int16_t>;

// The text for an interactive host. A batch host gets a shorter one for the same refusal.
constexpr const char* kSilentText =
    "SIL: This file consists only of silence\r\nor the threshold value is too high.";

Samples zeros(size_t n) { return Samples(n, 0); }
Samples join(std::initializer_list<Samples> parts) {
    Samples x;
    for (const Samples& p : parts) x.insert(x.end(), p.begin(), p.end());
    return x;
}

// Sample k of f, scaled by k / f and truncated toward zero: 1000 at k = 74 of 75 is 986.67 and
// gives 986. The first sample becomes 0. The results are compared exactly, so the order of
// division and multiplication matters: another order may round differently and truncate to a
// neighbouring value. f must not be 0.
int32_t fadeIn(int16_t s, int64_t k, int64_t f) {
    return static_cast<int32_t>((double(s) / double(2 * f)) * double(2 * k));
}
// Scales by (f - k) / f, so the fade starts at full level and ends at 1 / f of it, not at 0: with
// f = 75 a last sample of 1000 gives 13.
int32_t fadeOut(int16_t s, int64_t k, int64_t f) {
    return static_cast<int32_t>((double(s) / double(2 * f)) * double(2 * f - 2 * k));
}

// The leading and trailing counts are the samples outside the first and last loud places, before
// any leader or trailer is applied; samples is the finished output.
struct Trimmed {
    int64_t leading = 0, trailing = 0;
    Samples samples;
};

// The trimming worked out on the whole sound in memory.
std::optional<Trimmed> referenceTrim(const Samples& x, uint32_t rate, uint16_t percent,
                                     uint32_t headerMs, uint32_t trailerMs) {
    const int64_t n = static_cast<int64_t>(x.size());
    // The half window, 25 ms rounded down: 200 samples at 8000 Hz, 151 at 6053. It is also the
    // longest fade.
    const int32_t w = static_cast<int32_t>(rate / 40);
    // Leader and trailer in samples, rounded down: 500 ms at 8000 Hz are 4000, 250 ms at 6053 Hz
    // are 1513. The 64-bit product keeps long times from overflowing.
    const int64_t h = int64_t{rate} * headerMs / 1000, tr = int64_t{rate} * trailerMs / 1000;
    // Percent of full scale: 5 gives 1638, 100 gives 32767.
    const int32_t threshold = MulDivRound(percent, 32767, 100);
    Trimmed t;
    // A sound no longer than the half window is not scanned. Both counts stay 0, so it is kept
    // whole however quiet it is.
    if (n > w) {
        // Index of the first step at or above the threshold, or -1. As equality counts, a
        // threshold of 0 accepts the very first step.
        auto firstLoud = [&](const std::vector<test::ReferenceStep>& steps) -> int64_t {
            for (size_t i = 0; i < steps.size(); ++i)
                if (steps[i].silenceLevel >= threshold) return static_cast<int64_t>(i);
            return -1;
        };
        t.leading = firstLoud(test::referencePass(x, w));
        // The backward pass numbers its steps from the end of the sound, so the index is directly
        // the count of trailing samples.
        t.trailing = firstLoud(test::referenceBackward(x, w));
        if (t.leading < 0 || t.trailing < 0) return std::nullopt;
    }
    // At most one of addFront and skip is above 0. With a leader of 4000, 800 silent samples get
    // 3200 zeros in front, while 16000 lose their first 12000.
    const int64_t addFront = std::max<int64_t>(0, h - t.leading);
    const int64_t skip = std::max<int64_t>(0, t.leading - h);
    const int64_t addEnd = std::max<int64_t>(0, tr - t.trailing);
    // Too short a trailing silence is kept to the end and made up with addEnd; a longer one is cut
    // to tr samples. For n = 48000, trailing = 24000 and tr = 4000 the end is 28000.
    const int64_t end = t.trailing < tr ? n : n - t.trailing + tr;
    const int64_t kept = end - skip;
    // This is where an empty sound ends up: it skips the scans and has nothing to keep.
    if (kept <= 0) return std::nullopt;
    // The fades may not overlap, so a short kept part gives each of them half its length. One kept
    // sample gives f = 0 and no fade.
    const int64_t f = std::min<int64_t>(w, kept / 2);
    t.samples.assign(static_cast<size_t>(addFront), 0);
    for (int64_t k = 0; k < kept; ++k) {
        const int16_t s = x[static_cast<size_t>(skip + k)];
        // Positions count within the kept part, so the fades work on source samples and not on the
        // added zeros. The fade-out gets its own index, 0 to f - 1.
        const int32_t v = k < f           ? fadeIn(s, k, f)
                          : k >= kept - f ? fadeOut(s, k - (kept - f), f)
                                          : s;
        t.samples.push_back(static_cast<int16_t>(v));
    }
    t.samples.insert(t.samples.end(), static_cast<size_t>(addEnd), 0);
    return t;
}

class Trimming : public ::testing::Test {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }

    // The filler before the data is loud when read as samples, 0x3333 being 13107, so a stage that
    // ignored the offset would find speech at once. An odd last byte is counted in dataLength but
    // not in sampleCount.
    SoundInfo write(const Bytes& data, uint32_t offset = 0) {
        Bytes file(offset, 0x33);
        file.insert(file.end(), data.begin(), data.end());
        test::writeFile(input(), file);
        SoundInfo s;
        s.formatTag = PHONE_LINEAR;
        s.format.nSamplesPerSec = 8000;
        s.dataOffset = offset;
        s.dataLength = static_cast<uint32_t>(data.size());
        s.sampleCount = s.dataLength / 2;
        return s;
    }
    // Runs the stage, requires success and compares with the reference. The description stays in
    // the sound member, where a test can look at it afterwards. It says 8000 Hz whatever rate is
    // passed, so the window and the lengths have to come from the argument.
    Samples trim(const Samples& x, uint16_t percent = 5, uint32_t headerMs = 500,
                 uint32_t trailerMs = 500, uint32_t rate = 8000) {
        sound = write(test::samplesToBytes(x));
        EXPECT_EQ(SilenceStage(host, sound, input(), output(), rate, percent, headerMs, trailerMs),
                  1);
        EXPECT_TRUE(host.failures.empty());
        const Samples out = test::bytesToSamples(test::readFile(output()));
        EXPECT_EQ(sound.dataLength, 2 * out.size());
        EXPECT_EQ(sound.sampleCount, out.size());
        const auto want = referenceTrim(x, rate, percent, headerMs, trailerMs);
        EXPECT_TRUE(want.has_value());
        // The expectation above does not stop the test, so an empty reference must be kept from
        // being dereferenced.
        if (want) {
            EXPECT_EQ(out, want->samples);
        }
        return out;
    }
    std::string input() const { return dir.file("in"); }
    std::string output() const { return dir.file("out"); }

    test::ScratchDir dir;
    test::RecordingHost host;
    SoundInfo sound;
};

TEST_F(Trimming, TwoSecondsOneSecondThreeSeconds) {
    const Samples x = join({zeros(16000), test::tone(8000), zeros(24000)});
    const auto ref = referenceTrim(x, 8000, 5, 500, 500);
    ASSERT_TRUE(ref);
    // The first loud window reaches ahead into the speech, the last one back.
    EXPECT_GE(ref->leading, 16000 - 200);
    EXPECT_LE(ref->leading, 16000);
    // Turns the count from the end into an index: with 48000 samples and 24000 trailing ones, the
    // last loud index is 23999.
    const int64_t lastLoud = 48000 - 1 - ref->trailing;
    EXPECT_GE(lastLoud, 23999);
    EXPECT_LE(lastLoud, 24000 + 200);

    const Samples out = trim(x);
    const size_t speech = static_cast<size_t>(lastLoud - ref->leading + 1);
    ASSERT_EQ(out.size(), 4000 + speech + 4000);
    EXPECT_EQ(Samples(out.begin(), out.begin() + 4000), zeros(4000));
    // The speech comes through untouched because the 200-sample fades lie wholly within the 4000
    // silent samples kept on either side.
    EXPECT_TRUE(std::equal(out.begin() + 4000, out.end() - 4000, x.begin() + ref->leading));
    EXPECT_EQ(Samples(out.end() - 4000, out.end()), zeros(4000));
    EXPECT_EQ(sound.dataLength, 2 * out.size());
    EXPECT_EQ(sound.dataOffset, 0u);
    EXPECT_EQ(sound.format.nSamplesPerSec, 8000u);
    EXPECT_EQ(test::readFile(input()).size(), 2 * x.size());  // the source is not changed
    // Leading scan: one block; trailing scan: two blocks from the end; the copy: one chunk.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 8, 33, 42, 100}));
}

TEST_F(Trimming, ShortLeaderIsMadeUpWithZeros) {
    const Samples x = join({zeros(800), test::tone(8000), zeros(24000)});
    const auto ref = referenceTrim(x, 8000, 5, 500, 500);
    ASSERT_TRUE(ref);
    ASSERT_LT(ref->leading, 4000);
    const Samples out = trim(x);
    // 4000 − L zeros, then the whole source from its start: again 4000 samples before the first
    // loud one.
    const size_t added = static_cast<size_t>(4000 - ref->leading);
    EXPECT_EQ(Samples(out.begin(), out.begin() + static_cast<long>(added)), zeros(added));
    EXPECT_EQ(out[4000], x[static_cast<size_t>(ref->leading)]);
    // The comparison can be exact since the fade-in covers the source's first 200 samples, which
    // lie before the first loud one.
    EXPECT_TRUE(std::equal(out.begin() + 4000, out.begin() + 12000, x.begin() + ref->leading));
}

TEST_F(Trimming, SoundNoLongerThanTheHalfWindowIsKeptWholeAndPadded) {
    const Samples x(150, 1000);
    const Samples out = trim(x);
    ASSERT_EQ(out.size(), 4000u + 150u + 4000u);
    // Faded over half its length at each end: 75 samples in, 75 out.
    EXPECT_EQ(out[4000], 0);
    EXPECT_EQ(out[4000 + 74], fadeIn(1000, 74, 75));
    EXPECT_EQ(out[4000 + 75], fadeOut(1000, 0, 75));
    EXPECT_EQ(out[4000 + 149], fadeOut(1000, 74, 75));
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read), 2);  // no scan, two fades
}

// With 151 samples each fade takes 75: indexes 0 to 74 rise, 76 to 150 fall, and 75 between them
// keeps its value.
TEST_F(Trimming, OddKeptPartLeavesOneSampleUnfaded) {
    const Samples out = trim(Samples(151, -3000));
    EXPECT_EQ(out[4000 + 75], -3000);
}

TEST_F(Trimming, FadesTouchOnlyTheFirstAndLastHalfWindow) {
    Samples x(20000);
    // Loud from end to end, so nothing is cut, and both signs pass through the fades. Odd indexes
    // hold -1000, among them the last one.
    for (size_t i = 0; i < x.size(); ++i) x[i] = i % 2 ? -1000 : 1000;
    const Samples out = trim(x);
    ASSERT_EQ(out.size(), 28000u);
    EXPECT_EQ(Samples(out.begin(), out.begin() + 4000), zeros(4000));
    for (int k = 0; k < 200; ++k) {
        ASSERT_EQ(out[4000 + k], fadeIn(x[k], k, 200)) << k;
        ASSERT_EQ(out[4000 + 19800 + k], fadeOut(x[19800 + k], k, 200)) << k;
    }
    EXPECT_EQ(out[4000 + 1], 5 * -1);        // about s × k / W
    EXPECT_EQ(out[4000 + 19800 + 199], -5);  // the last scaled by 1 / W
    EXPECT_TRUE(std::equal(out.begin() + 4200, out.begin() + 23800, x.begin() + 200));
    EXPECT_EQ(Samples(out.end() - 4000, out.end()), zeros(4000));
}

TEST_F(Trimming, ZeroThresholdCutsNothing) {
    const Samples x = join({zeros(10000), test::tone(3000, 50), zeros(10000)});
    const Samples out = trim(x, 0);
    EXPECT_EQ(out.size(), 4000 + x.size() + 4000);
}

TEST_F(Trimming, TurnsForTheApplicationInTheScansAndAroundTheOutput) {
    // Everything is loud: each scan reads one block. Then a turn before the output, one per
    // piece copied (fade-in, middle, fade-out) and one before success.
    trim(test::tone(1000), 0, 0, 0);
    EXPECT_EQ(host.pumps, 2 + 1 + 3 + 1);
}

TEST_F(Trimming, NoLeaderOrTrailerStartsAndEndsAtTheLoudSamples) {
    const Samples x = join({zeros(5000), test::tone(8000), zeros(7000)});
    const auto ref = referenceTrim(x, 8000, 5, 0, 0);
    ASSERT_TRUE(ref);
    const Samples out = trim(x, 5, 0, 0);
    EXPECT_EQ(out.size(), static_cast<size_t>(x.size() - ref->leading - ref->trailing));
    // Without a leader the fade falls on the loud samples themselves, and its first factor is 0.
    EXPECT_EQ(out.front(), 0);  // faded in from 0
}

TEST_F(Trimming, LongKeptPartAcrossManyChunks) {
    // About 77000 samples are kept, several chunks of 16384, so the progress is reported many
    // times and must not step back.
    const Samples x = join({zeros(3000), test::tone(70000, 8000, 37), zeros(30000)});
    trim(x);
    EXPECT_EQ(host.progressValues.front(), 0);
    EXPECT_EQ(host.progressValues.back(), 100);
    EXPECT_TRUE(std::is_sorted(host.progressValues.begin(), host.progressValues.end()));
}

TEST_F(Trimming, OtherRatesAndHeaderLengths) {
    const Samples x = join({zeros(9000), test::tone(6000), zeros(2000)});
    // The 2000 silent samples at the end are fewer than the 6053 of the trailer, so zeros make up
    // the rest. The next call has no leader and a window of 275 samples.
    trim(x, 5, 250, 1000, 6053);
    trim(x, 20, 0, 120, 11025);
}

TEST_F(Trimming, ScansReadOnlyTheEndsOfALongSound) {
    const Samples x = join({zeros(100), test::tone(200000), zeros(100)});
    const auto ref = referenceTrim(x, 8000, 5, 0, 0);
    ASSERT_TRUE(ref);
    trim(x, 5, 0, 0);
    // One block from each end, then the kept part: fade-in, the middle in chunks, fade-out.
    const int64_t middle = static_cast<int64_t>(x.size()) - ref->leading - ref->trailing - 400;
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Read),
              2 + 1 + (middle + 16383) / 16384 + 1);
}

TEST_F(Trimming, ReadsFromTheDataOffsetAndIgnoresAnOddByte) {
    const Samples x = join({zeros(6000), test::tone(4000), zeros(6000)});
    Bytes data = test::samplesToBytes(x);
    data.push_back(0x7F);
    sound = write(data, 44);
    ASSERT_EQ(SilenceStage(host, sound, input(), output(), 8000, 5, 500, 500), 1);
    const auto ref = referenceTrim(x, 8000, 5, 500, 500);
    ASSERT_TRUE(ref);
    EXPECT_EQ(test::bytesToSamples(test::readFile(output())), ref->samples);
    EXPECT_EQ(sound.dataOffset, 44u);  // the caller describes the new file
    EXPECT_EQ(sound.dataLength, 2 * ref->samples.size());
}

TEST_F(Trimming, SilentSoundIsRefused) {
    const Samples x = test::tone(30000, 500);  // level about 640, under 1638
    const Bytes data = test::samplesToBytes(x);
    sound = write(data);
    const SoundInfo before = sound;
    EXPECT_EQ(SilenceStage(host, sound, input(), output(), 8000, 5, 500, 500), 0);
    EXPECT_EQ(host.failures, (std::vector<std::string>{kSilentText}));
    // The refusal comes before the copy, which would have taken the progress on to 100.
    EXPECT_EQ(host.progressValues.back(), 50);
    EXPECT_FALSE(platform::fileExists(output()));
    EXPECT_EQ(sound, before);
    EXPECT_EQ(test::readFile(input()), data);

    test::BatchRecordingHost batch;
    EXPECT_EQ(SilenceStage(batch, sound, input(), output(), 8000, 5, 500, 500), 0);
    EXPECT_EQ(batch.texts, (std::vector<std::string>{"SIL: Silent file."}));
    EXPECT_EQ(batch.counters, (std::vector<ErrorCounter>{ErrorCounter::None}));
    EXPECT_FALSE(platform::fileExists(output()));
}

TEST_F(Trimming, ThresholdAboveEveryLevelIsSilence) {
    // At 100 percent the threshold is 32767. The level can exceed the peak, about 640 for a tone
    // of 500, so a tone of 32000 passes while one of 15000 stays near 19200.
    sound = write(test::samplesToBytes(test::tone(5000, 32000)));
    EXPECT_EQ(SilenceStage(host, sound, input(), output(), 8000, 100, 500, 500), 1);
    sound = write(test::samplesToBytes(test::tone(5000, 15000)));
    EXPECT_EQ(SilenceStage(host, sound, input(), output(), 8000, 100, 500, 500), 0);
    EXPECT_EQ(host.failures.back(), kSilentText);
}

TEST_F(Trimming, EmptySoundIsSilent) {
    // No scan runs, and the kept part is empty.
    sound = write({});
    EXPECT_EQ(SilenceStage(host, sound, input(), output(), 8000, 5, 500, 500), 0);
    EXPECT_EQ(host.failures, (std::vector<std::string>{kSilentText}));
    EXPECT_FALSE(platform::fileExists(output()));
}

TEST_F(Trimming, ResultTooLargeToDescribeIsRefusedBeforeWriting) {
    sound = write(test::samplesToBytes(test::tone(1000)));
    // A leader of 300000000 ms is 2400000000 samples, or 4800000000 bytes, past what the 32-bit
    // dataLength can hold.
    EXPECT_EQ(SilenceStage(host, sound, input(), output(), 8000, 5, 300000000, 500), 0);
    EXPECT_EQ(host.failures,
              (std::vector<std::string>{"SIL: Could not write to new temp file.\r\nDisk full?"}));
    EXPECT_EQ(platform::FaultInjector::calls(platform::FaultOp::Write), 0);
    EXPECT_FALSE(platform::fileExists(output()));
}

}  // namespace
}  // namespace telvane
