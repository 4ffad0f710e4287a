// The writers of every output format taking their input as blocks give the bytes they write
// from a file, however the blocks are cut.

#include <gtest/gtest.h>

#include "pipeline/conversion_chain.h"
#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/sound_format.h"
#include "sound/wave_file.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// One output format with the source settings it is tried with; the name becomes part of the test's
// name, so it must be unique and made of letters and digits.
struct WriterCase {
    const char* name;
    int outputFormatId;
    uint16_t sourceBits;  // of a wave output
    uint32_t rate;
};

// Runs one input through both forms, the stage that reads a file and the writer that is handed
// blocks, so that the tests can compare output bytes and the format record each leaves behind.
class WriterTakers : public ::testing::TestWithParam<WriterCase> {
  protected:
    SoundInfo intermediate(size_t bytes) {
        // Half the length plus one sample gives at least enough bytes, which are then cut to size.
        // That allows odd lengths: 999 asks for 500 samples, 1000 bytes, and drops the last one.
        Bytes data = test::samplesToBytes(test::noise(bytes / 2 + 1, 7));
        data.resize(bytes);
        test::writeFile(dir.file("in"), data);
        SoundInfo s;
        s.format.nSamplesPerSec = GetParam().rate;
        describeIntermediate(s, static_cast<uint32_t>(bytes));
        return s;
    }
    // The file-reading form, and the record it leaves.
    Bytes fromFile(SoundInfo s, WaveFormat& record) {
        const WriterCase& c = GetParam();
        test::RecordingHost host;
        EXPECT_EQ(WriteOutputStage(host, s, c.sourceBits, c.outputFormatId, dir.file("in"),
                                   dir.file("file.out"), kWaveWriteFailures),
                  1);
        // s is a copy, so what the stage does to the format reaches the caller through record and
        // the next run starts from the untouched description.
        record = s.format;
        return test::readFile(dir.file("file.out"));
    }
    // Drives a writer through open, write and finish in pieces of the given size. With an empty
    // input the loop does not run, so finish alone must produce the output.
    Bytes taken(SoundInfo s, size_t piece, WaveFormat& record) {
        const WriterCase& c = GetParam();
        const Bytes data = test::readFile(dir.file("in"));
        test::RecordingHost host;
        auto writer = makeOutputWriter(host, s.format, c.sourceBits, c.rate, c.outputFormatId,
                                       dir.file("taken.out"), kWaveWriteFailures);
        EXPECT_TRUE(writer->open());
        for (size_t at = 0; at < data.size(); at += piece)
            EXPECT_TRUE(writer->write(data.data() + at, std::min(piece, data.size() - at)));
        // taken counts input bytes, whatever the format makes of them: 100000 given is 100000
        // taken, even when the output is smaller.
        EXPECT_EQ(writer->taken(), data.size());
        EXPECT_TRUE(writer->finish());
        EXPECT_TRUE(host.failures.empty());
        // Progress is a single 100 for the whole output, however many pieces were written.
        EXPECT_EQ(host.progressValues, std::vector<int>{100});
        // The record is read after finish, because the format may change up to then.
        record = s.format;
        return test::readFile(dir.file("taken.out"));
    }
    test::ScratchDir dir;
};

TEST_P(WriterTakers, GiveTheBytesOfTheFileReadingForm) {
    // Empty, odd, within one block, and across several blocks of every writer.
    for (size_t bytes :
         {size_t{0}, size_t{1}, size_t{2}, size_t{999}, size_t{3 * 16384 + 7}, size_t{100000}}) {
        SCOPED_TRACE(bytes);
        const SoundInfo s = intermediate(bytes);
        WaveFormat fileRecord, takenRecord;
        const Bytes expected = fromFile(s, fileRecord);
        for (size_t piece : {size_t{1}, size_t{3}, size_t{4096}, size_t{16000}, size_t{65536}}) {
            // Pieces of 1 and 3 bytes are left out for the two long inputs, 49159 and 100000
            // bytes, to keep the number of writes down.
            if (bytes > 20000 && piece < 4096) continue;  // the small pieces cross blocks early
            SCOPED_TRACE(piece);
            EXPECT_EQ(taken(s, piece, takenRecord), expected);
            EXPECT_EQ(takenRecord.toBytes(), fileRecord.toBytes());
        }
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Dropped before it finishes (the chain ended early), a writer leaves no output.
TEST_P(WriterTakers, DroppedHalfWayLeavesNothing) {
    const WriterCase& c = GetParam();
    SoundInfo s = intermediate(40000);
    const Bytes data = test::readFile(dir.file("in"));
    test::RecordingHost host;
    {
        auto writer = makeOutputWriter(host, s.format, c.sourceBits, c.rate, c.outputFormatId,
                                       dir.file("taken.out"), kWaveWriteFailures);
        ASSERT_TRUE(writer->open());
        ASSERT_TRUE(writer->write(data.data(), data.size() / 2));
    }
    EXPECT_FALSE(platform::fileExists(dir.file("taken.out")));
    EXPECT_TRUE(host.failures.empty());
}

INSTANTIATE_TEST_SUITE_P(EveryFormat, WriterTakers,
                         ::testing::Values(WriterCase{"Wave16", ids::kOutWave, 16, 8000},
                                           WriterCase{"Wave8", ids::kOutWave, 8, 11025},
                                           WriterCase{"Linear8", ids::kOutLinear8, 16, 8000},
                                           WriterCase{"Linear16", ids::kOutLinear16, 16, 8000},
                                           WriterCase{"ALaw", ids::kOutALaw, 16, 8000},
                                           WriterCase{"MuLaw", ids::kOutMuLaw, 16, 6000},
                                           WriterCase{"Oki", ids::kOutOki, 16, 8000},
                                           WriterCase{"WaveMuLaw", ids::kOutWaveMuLaw, 16, 8000},
                                           WriterCase{"WaveALaw", ids::kOutWaveALaw, 16, 8000},
                                           WriterCase{"Gsm", ids::kOutGsm, 16, 8000},
                                           WriterCase{"G722", ids::kOutG722, 16, 16000}),
                         [](const auto& info) { return std::string(info.param.name); });

// The stage before changes the rate as it gives: a wave writer describes the rate the record
// has when it finishes.
TEST(WaveWriterTaking, RecordTakesTheRateAtTheEnd) {
    test::ScratchDir dir;
    const Bytes data = test::samplesToBytes(test::noise(2500, 3));
    test::writeFile(dir.file("in"), data);
    for (uint16_t bits : {8, 16}) {
        SCOPED_TRACE(bits);
        SoundInfo s;
        s.format.nSamplesPerSec = 8000;
        describeIntermediate(s, static_cast<uint32_t>(data.size()));
        test::RecordingHost host;
        // The file form runs with the final rate of 8000 from the start and sets the bytes and the
        // record the other form has to match.
        WaveFormat fileRecord = s.format;
        ASSERT_EQ(WaveWriteStage(host, fileRecord, bits, s.dataLength, dir.file("in"),
                                 dir.file("file.wav")),
                  1);
        WaveFormat changing = s.format;
        // The rate and the bytes per second change together, at 2 bytes a sample: 22050 with 44100
        // here, 8000 with 16000 before finish.
        changing.nSamplesPerSec = 22050;
        changing.nAvgBytesPerSec = 44100;
        // The writer has to see assignments made to changing after this line, so changing must
        // outlive it and must not be replaced by a temporary.
        WaveWriter writer(host, changing, bits, dir.file("taken.wav"));
        ASSERT_TRUE(writer.open());
        ASSERT_TRUE(writer.write(data.data(), data.size()));
        // All data is already written by now, so a header fixed at open or at the first write
        // would carry 22050 and fail the comparison.
        changing.nSamplesPerSec = 8000;
        changing.nAvgBytesPerSec = 16000;
        ASSERT_TRUE(writer.finish());
        EXPECT_EQ(test::readFile(dir.file("taken.wav")), test::readFile(dir.file("file.wav")));
        EXPECT_EQ(changing.toBytes(), fileRecord.toBytes());
    }
}

}  // namespace
}  // namespace telvane
