// An output whose encoder lives in a library that cannot be loaded says so in its own text, in
// both host forms, and leaves no output; the loader is pointed at a folder without the library.

#include "sound/codec_libraries.h"

#include <gtest/gtest.h>

#include "platform/run_time_library.h"
#include "sound/phone_stages.h"
#include "sound/telephony_writers.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using CodedWriteStage = int (*)(StageHost&, uint32_t, const std::string&, const std::string&,
                                const FailureTable&);

struct MissingCase {
    const char* name;
    CodedWriteStage stage;
    const FailureText* text;
};

class MissingEncoder : public ::testing::TestWithParam<MissingCase> {
  protected:
    void SetUp() override {
        test::writeFile(dir.file("in"), test::samplesToBytes(test::tone(4000)));
    }
    int run(StageHost& host) {
        platform::RunTimeLibrariesFrom nowhere(dir.file("no-libraries"));
        return GetParam().stage(host, 8000, dir.file("in"), dir.file("out"), kPhoneEncodeFailures);
    }
    void expectNoOutput() {
        EXPECT_EQ(dir.entries(), std::vector<std::string>{"in"});
        EXPECT_EQ(test::readFile(dir.file("in")), test::samplesToBytes(test::tone(4000)));
    }
    test::ScratchDir dir;
};

TEST_P(MissingEncoder, InteractiveHostIsToldWhichLibrary) {
    test::RecordingHost host;
    EXPECT_EQ(run(host), 0);
    test::expectOnlyFailure(host, GetParam().text->interactive, GetParam().text->batch,
                            ErrorCounter::Write);
    expectNoOutput();
}

TEST_P(MissingEncoder, BatchHostLogsItAsAWriteError) {
    test::BatchRecordingHost host;
    EXPECT_EQ(run(host), 0);
    EXPECT_EQ(host.texts, std::vector<std::string>{GetParam().text->batch});
    EXPECT_EQ(host.counters, std::vector<ErrorCounter>{ErrorCounter::Write});
    expectNoOutput();
}

INSTANTIATE_TEST_SUITE_P(Outputs, MissingEncoder,
                         ::testing::Values(MissingCase{"Gsm", GsmWriteStage, &kGsmEncoderMissing},
                                           MissingCase{"G722", G722WriteStage,
                                                       &kG722EncoderMissing}),
                         [](const auto& info) { return info.param.name; });

// The texts name the library the loader was asked for.
TEST(CodecLibraryTexts, NameTheirLibrary) {
    EXPECT_NE(std::string(kGsmEncoderMissing.interactive).find(kSoundFileLibrary),
              std::string::npos);
    EXPECT_NE(std::string(kG722EncoderMissing.interactive).find(kG722EncoderLibrary),
              std::string::npos);
}

// The seam hides a library loaded before it, and once it is gone the build's library is found
// again.
TEST(CodecLibraryTexts, ALibraryIsMissingOnlyWhileTheLoaderLooksElsewhere) {
    test::ScratchDir dir;
    EXPECT_NE(g722EncoderLibrary(), nullptr);
    {
        platform::RunTimeLibrariesFrom nowhere(dir.path());
        EXPECT_EQ(g722EncoderLibrary(), nullptr);
    }
    EXPECT_NE(g722EncoderLibrary(), nullptr);
}

}  // namespace
}  // namespace telvane
