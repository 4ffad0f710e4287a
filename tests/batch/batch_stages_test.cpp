// The stages as the batch chain runs them, on a batch host: failures in the run's text and
// counters, silence refused without a count, and the pump the batch encoder gives when it starts.

#include "batch/batch_stages.h"

#include <gtest/gtest.h>

#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/to_intermediate.h"
#include "pipeline/volume_stage.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "sound/phone_stages.h"
#include "tests/batch/batch_fixtures.h"

namespace telvane {
namespace {

using test::Bytes;

// Each test gets its own fixture object, so the error text, counters, pump count and scratch
// directory start fresh every time.
class BatchStages : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<int16_t> s(6000);
        // Values run from -10000 to 9999, which fits int16_t: i = 0 gives -10000, and i = 33 gives
        // 20229 % 20000 - 10000 = -9771. The input is therefore far from silent.
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>((i * 613) % 20000 - 10000);
        test::writeFile(dir.file("in.raw"), test::samplesToBytes(s));
        // The length is in bytes: 6000 samples of two bytes make 12000.
        sound = describePhoneFile(PhoneFormat::Linear16, 11025, 12000);
    }
    // The injector is reached through static calls, so a fault left armed could leak into the next
    // test.
    void TearDown() override { platform::FaultInjector::reset(); }

    test::ScratchDir dir;
    BatchErrors errors;
    int pumps = 0;
    // Declared after errors and pumps because members are initialised in declaration order and the
    // host is built on both.
    BatchHost host{errors, [this] { ++pumps; }};
    SoundInfo sound;
};

TEST_F(BatchStages, EncoderPumpsWhenItStarts) {
    ASSERT_EQ(PhoneEncodeStage(host, sound, dir.file("in.raw"), dir.file("b.vox"), ids::kOutALaw),
              1);
    // The plain stage's own pumps are the baseline, so the test holds however often that stage
    // pumps.
    const int stagePumps = pumps;
    pumps = 0;
    ASSERT_EQ(
        PhoneEncodeStageBatch(host, dir.file("in.raw"), dir.file("a.vox"), sound, ids::kOutALaw),
        1);
    // The one extra pump is the batch encoder's; the files below must still match byte for byte.
    EXPECT_EQ(pumps, stagePumps + 1);
    EXPECT_EQ(test::readFile(dir.file("a.vox")), test::readFile(dir.file("b.vox")));

    // And back, as the chain decodes a phone input.
    const SoundInfo alaw = describePhoneFile(PhoneFormat::ALaw, 11025, 6000);
    // A-law keeps one byte per sample, so 6000 bytes decode to 6000 16-bit samples, or 12000
    // bytes.
    ASSERT_EQ(DecodeSource(host, alaw, dir.file("a.vox"), dir.file("a")), 1);
    EXPECT_EQ(test::readFile(dir.file("a")).size(), 12000u);
    EXPECT_TRUE(errors.batchErrorText.empty());
}

TEST_F(BatchStages, TrimmingDescribesItsOutput) {
    sound = describePhoneFile(PhoneFormat::Linear16, 8000, 12000);
    ASSERT_EQ(SilenceStage(host, sound, dir.file("in.raw"), dir.file("s"), 8000, 5, 10, 10), 1);
    // The stage rewrites sound in place. Comparing with the file's real size avoids fixing how
    // much gets trimmed.
    EXPECT_EQ(sound.dataLength, test::readFile(dir.file("s")).size());
    EXPECT_EQ(sound.sampleCount, sound.dataLength / 2);
}

// Silence is refused, and counts towards no limit.
TEST_F(BatchStages, SilenceRefusedUncounted) {
    test::writeFile(dir.file("quiet.raw"), Bytes(12000, 0));
    sound = describePhoneFile(PhoneFormat::Linear16, 8000, 12000);
    EXPECT_EQ(VolumeStage(host, sound, dir.file("quiet.raw"), dir.file("work"), 8000, 90), 0);
    EXPECT_EQ(errors.batchErrorText, "VOL: Apparently consists only of silence.");
    EXPECT_EQ(SilenceStage(host, sound, dir.file("quiet.raw"), dir.file("s"), 8000, 5, 10, 10), 0);
    // The text is not cleared after the volume failure, so an exact match shows that the new
    // message replaces the old one.
    EXPECT_EQ(errors.batchErrorText, "SIL: Silent file.");
    EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 0);
    EXPECT_FALSE(platform::fileExists(dir.file("s")));
}

TEST_F(BatchStages, FailuresGoToTheRunsTextAndCounters) {
    struct Case {
        platform::FaultOp op;
        const char* filter;
        const char* resample;
        // Pointer to member, so each row names the one counter its fault should raise.
        int BatchErrors::*counter;
    } cases[] = {
        {platform::FaultOp::Create, "FLT: File creation error.", "RSP: File creation error.",
         &BatchErrors::writeErrors},
        {platform::FaultOp::Open, "FLT: Open file error.", "RSP: Open file error.",
         &BatchErrors::readErrors},
        {platform::FaultOp::Allocate, "FLT: Memory error.", "RSP: Memory error.",
         &BatchErrors::memoryErrors},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.filter);
        // Assigned in place, since the host keeps reporting into this same object.
        errors = {};
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(c.op, 1);
        EXPECT_EQ(
            FilterStage(host, sound, dir.file("in.raw"), dir.file("a"), 8000, 0, FILTER_LOW_PASS),
            0);
        EXPECT_EQ(errors.batchErrorText, c.filter);
        // Clears what the filter run left armed, so the resampler meets a newly armed fault.
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(c.op, 1);
        EXPECT_EQ(ResampleStage(host, sound, dir.file("in.raw"), dir.file("a"), 11025, 8000), 0);
        EXPECT_EQ(errors.batchErrorText, c.resample);
        EXPECT_EQ(errors.*c.counter, 2);
        // The row's counter is already 2, one per stage, so a total of 2 means the other counters
        // stayed at zero.
        EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 2);
    }
    // Both stages write to this name, and no partial output may remain after the failed runs.
    EXPECT_FALSE(platform::fileExists(dir.file("a")));
}

}  // namespace
}  // namespace telvane
