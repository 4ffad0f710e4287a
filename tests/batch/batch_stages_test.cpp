// The batch forms of the stages: the same output as the stage, failures in the run's text and
// counters, a pump when they start.

#include "batch/batch_stages.h"

#include <gtest/gtest.h>

#include "pipeline/center_stage.h"
#include "pipeline/filter_stage.h"
#include "pipeline/resample_stage.h"
#include "pipeline/silence_stage.h"
#include "pipeline/volume_stage.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "sound/phone_stages.h"
#include "tests/batch/batch_fixtures.h"

namespace telvane {
namespace {

using test::Bytes;

class BatchStages : public ::testing::Test {
  protected:
    void SetUp() override {
        std::vector<int16_t> s(6000);
        for (size_t i = 0; i < s.size(); ++i)
            s[i] = static_cast<int16_t>((i * 613) % 20000 - 10000);
        test::writeFile(dir.file("in.raw"), test::samplesToBytes(s));
        job.sound = describePhoneFile(PhoneFormat::Linear16, 11025, 12000);
        job.inputRate = 11025;
        job.outputRate = 8000;
    }
    void TearDown() override { platform::FaultInjector::reset(); }

    test::ScratchDir dir;
    BatchErrors errors;
    int pumps = 0;
    BatchHost host{errors, [this] { ++pumps; }};
    BatchJob job;
};

TEST_F(BatchStages, SameOutputAsTheStage) {
    test::RecordingHost plain;
    ASSERT_EQ(ResampleStageBatch(host, dir.file("in.raw"), dir.file("a"), job), 1);
    ASSERT_EQ(ResampleStage(plain, job.sound, dir.file("in.raw"), dir.file("b"), 11025, 8000), 1);
    EXPECT_EQ(test::readFile(dir.file("a")), test::readFile(dir.file("b")));
    ASSERT_EQ(
        FilterStageBatch(host, dir.file("in.raw"), dir.file("a"), 8000, 0, FILTER_LOW_PASS, job),
        1);
    ASSERT_EQ(
        FilterStage(plain, job.sound, dir.file("in.raw"), dir.file("b"), 8000, 0, FILTER_LOW_PASS),
        1);
    EXPECT_EQ(test::readFile(dir.file("a")), test::readFile(dir.file("b")));
    job.outputFormatId = ids::kOutALaw;
    ASSERT_EQ(PhoneEncodeStageBatch(host, dir.file("in.raw"), dir.file("a.vox"), job), 1);
    job.sound = describePhoneFile(PhoneFormat::ALaw, 11025, 6000);
    ASSERT_EQ(PhoneDecodeStageBatch(host, dir.file("a.vox"), dir.file("a"), job), 1);
    EXPECT_EQ(test::readFile(dir.file("a")).size(), 12000u);
    EXPECT_GE(pumps, 4);
    EXPECT_TRUE(errors.batchErrorText.empty());
}

TEST_F(BatchStages, LevelStages) {
    test::RecordingHost plain;
    ASSERT_EQ(CenterStageBatch(host, dir.file("in.raw"), dir.file("a"), job), 1);
    ASSERT_EQ(CenterStage(plain, job.sound, dir.file("in.raw"), dir.file("b"), 8000), 1);
    EXPECT_EQ(test::readFile(dir.file("a")), test::readFile(dir.file("b")));

    // The result replaces the source; the work file is left for the caller.
    test::writeFile(dir.file("v.raw"), test::readFile(dir.file("in.raw")));
    ASSERT_EQ(VolumeStageBatch(host, dir.file("v.raw"), dir.file("work"), job), 1);
    ASSERT_EQ(VolumeStage(plain, job.sound, dir.file("in.raw"), dir.file("work2"), 8000, 90), 1);
    EXPECT_EQ(test::readFile(dir.file("v.raw")), test::readFile(dir.file("in.raw")));

    job.silenceThreshold = 5;
    job.headerLength = job.trailerLength = 10;
    ASSERT_EQ(SilenceStageBatch(host, dir.file("in.raw"), dir.file("s"), job), 1);
    EXPECT_EQ(job.sound.dataLength, test::readFile(dir.file("s")).size());
    EXPECT_EQ(job.sound.sampleCount, job.sound.dataLength / 2);

    // Silence is refused, and counts towards no limit.
    test::writeFile(dir.file("quiet.raw"), Bytes(12000, 0));
    job.sound = describePhoneFile(PhoneFormat::Linear16, 8000, 12000);
    EXPECT_EQ(VolumeStageBatch(host, dir.file("quiet.raw"), dir.file("work3"), job), 0);
    EXPECT_EQ(errors.batchErrorText, "VOL: Apparently consists only of silence.");
    EXPECT_EQ(SilenceStageBatch(host, dir.file("quiet.raw"), dir.file("s2"), job), 0);
    EXPECT_EQ(errors.batchErrorText, "SIL: Silent file.");
    EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 0);
    EXPECT_FALSE(platform::fileExists(dir.file("s2")));
}

TEST_F(BatchStages, FailuresGoToTheRunsTextAndCounters) {
    struct Case {
        platform::FaultOp op;
        const char* filter;
        const char* resample;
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
        errors = {};
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(c.op, 1);
        EXPECT_EQ(FilterStageBatch(host, dir.file("in.raw"), dir.file("a"), 8000, 0,
                                   FILTER_LOW_PASS, job),
                  0);
        EXPECT_EQ(errors.batchErrorText, c.filter);
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(c.op, 1);
        EXPECT_EQ(ResampleStageBatch(host, dir.file("in.raw"), dir.file("a"), job), 0);
        EXPECT_EQ(errors.batchErrorText, c.resample);
        EXPECT_EQ(errors.*c.counter, 2);
        EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 2);
    }
    EXPECT_FALSE(platform::fileExists(dir.file("a")));
}

}  // namespace
}  // namespace telvane
