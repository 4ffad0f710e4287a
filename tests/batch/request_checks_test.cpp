// The "identical formats" rule, once for every host: the conversion request of the Format
// conversion dialog and telvane-cli convert, and the batch job of the Batch conversion dialog
// and telvane-cli batch.

#include <gtest/gtest.h>

#include "batch/convert_one_file.h"
#include "pipeline/effect_chain.h"

namespace telvane {
namespace {

// One request with the verdict expected from each of the two checks. The test builds a
// ConversionParams and a BatchJob from the same row and compares each answer with kIdenticalText
// or the empty text. The verdicts are separate because a batch job for wave files does not know
// the input rate, while a conversion request does.
struct RequestCase {
    const char* name;
    int inputId;  // 1039 wave, 1040..1044 phone
    uint32_t inputRate;
    int outputId;
    uint32_t outputRate;
    bool center, normalize, trim, level;
    bool conversionIdentical;
    bool batchIdentical;
};

// Describes the open sound that checkConversionRequest is given. A wave is described as 16-bit PCM
// at the given rate, and any other id must be one that phoneFormatOfId knows.
SoundInfo soundOf(int inputId, uint32_t rate) {
    if (inputId == ids::kInWave) {
        SoundInfo s;
        s.formatTag = WAVE_FORMAT_PCM;
        s.format.nSamplesPerSec = rate;
        s.format.wBitsPerSample = 16;
        return s;
    }
    return describePhoneFile(*phoneFormatOfId(inputId), rate, 1000);
}

class RequestChecks : public ::testing::TestWithParam<RequestCase> {};

TEST_P(RequestChecks, IdenticalFormatsAreRefusedByEveryHost) {
    const RequestCase& c = GetParam();
    ConversionParams p;
    p.outputFormatId = c.outputId;
    p.outputRate = c.outputRate;
    p.center = c.center;
    p.normalize = c.normalize;
    p.leaderTrailer = c.trim;
    p.level = c.level;
    EXPECT_EQ(checkConversionRequest(soundOf(c.inputId, c.inputRate), c.inputRate, p),
              c.conversionIdentical ? kIdenticalText : "");

    BatchJob job;
    job.inputFormatId = c.inputId;
    // A wave job learns each file's rate from the file.
    job.inputRate = c.inputId == ids::kInWave ? 0 : c.inputRate;
    job.conversion.outputFormatId = c.outputId;
    job.conversion.outputRate = c.outputRate;
    job.conversion.center = c.center;
    job.conversion.normalize = c.normalize;
    job.conversion.leaderTrailer = c.trim;
    job.conversion.level = c.level;
    EXPECT_EQ(checkBatchJob(job), c.batchIdentical ? kIdenticalText : "");
}

// An input id plus 10 is the output id of the same format, as in 1041 and 1051. Each option alone,
// or a different rate, is enough to make a request worth doing. The verdicts differ in one row
// only, WaveToWaveAtItsRate: 22050 to 22050 is refused for an open sound but accepted for a batch.
const RequestCase kRequests[] = {
    {"Linear16ToItself", 1041, 8000, 1051, 8000, false, false, false, false, true, true},
    {"Linear8ToLinear16", 1040, 8000, 1051, 8000, false, false, false, false, false, false},
    {"Linear8ToItself", 1040, 8000, 1050, 8000, false, false, false, false, true, true},
    {"OkiToItselfAtAnotherRate", 1044, 6053, 1054, 8000, false, false, false, false, false, false},
    {"ALawToItselfCentred", 1042, 8000, 1052, 8000, true, false, false, false, false, false},
    {"MuLawToItselfNormalised", 1043, 8000, 1053, 8000, false, true, false, false, false, false},
    {"MuLawToItselfTrimmed", 1043, 6000, 1053, 6000, false, false, true, false, false, false},
    {"ALawToItselfLevelled", 1042, 8000, 1052, 8000, false, false, false, true, false, false},
    {"WaveToWaveAtItsRate", 1039, 22050, 1049, 22050, false, false, false, false, true, false},
    {"WaveToWaveCentred", 1039, 22050, 1049, 22050, true, false, false, false, false, false},
    {"WaveToWaveAtAnotherRate", 1039, 22050, 1049, 8000, false, false, false, false, false, false},
    {"WaveToLinear16", 1039, 8000, 1051, 8000, false, false, false, false, false, false},
};

// The row's name becomes part of the test name, so it must be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Requests, RequestChecks, ::testing::ValuesIn(kRequests),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace telvane
