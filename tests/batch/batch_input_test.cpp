// The readers of batch inputs: what they accept, what they refuse with which text, and what
// they count.

#include "batch/batch_input.h"

#include <gtest/gtest.h>

#include "platform/faults.h"
#include "tests/batch/batch_fixtures.h"

namespace telvane {
namespace {

using test::Bytes;

// Probes files written into a scratch directory and checks three things: the 1 or 0 returned, the
// text and counters left in errors, and the description left in the FileInHand. ProbeWaveInput
// gets its facts from the file itself, while ProbePhoneInput also takes a format and a rate from
// the job, so the phone tests set those first. The fault injector is shared by the whole process,
// so TearDown resets it; otherwise a fault still armed would reach the next test.
class Probe : public ::testing::Test {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
    test::ScratchDir dir;
    BatchErrors errors;
    // Built from errors, and members are initialized in order of declaration, so errors has to
    // stay above it. Clearing errors by assignment leaves the object that host was given in place.
    BatchHost host{errors};
    BatchJob job;
    FileInHand file;
};

struct WaveCase {
    const char* name;
    Bytes file;
    const char* text;  // nullptr: accepted
};

// The data is 4000 bytes whatever the format, so the sample count follows from bits and channels:
// 2000 for the 16-bit mono default, 1000 in stereo.
Bytes wave(uint16_t tag, uint32_t fmtSize, uint16_t bits = 16, uint16_t channels = 1,
           Bytes extra = {}) {
    test::WaveSpec w;
    w.tag = tag;
    w.fmtSize = fmtSize;
    w.bits = bits;
    w.channels = channels;
    w.rate = 11025;
    w.data = Bytes(4000, 0x10);
    w.extraChunks = std::move(extra);
    return test::makeWave(w);
}

TEST_F(Probe, WaveFiles) {
    test::WaveSpec pastRiff;  // the data chunk reaches past the end of its RIFF chunk
    pastRiff.data = Bytes(400, 1);
    pastRiff.riffSizeAdjust = -100;
    test::WaveSpec noData;
    noData.data = {};
    Bytes fact;
    test::put32(fact, 123);
    // nAvgBytesPerSec (offset 28) so large that the data holds no sample.
    Bytes noSamples = wave(1, 16);
    // Four bytes of FF read as 4294967295 bytes a second, against 4000 bytes of data.
    for (size_t i = 28; i < 32; ++i) noSamples[i] = 0xFF;
    const WaveCase cases[] = {
        {"fmt16.wav", wave(1, 16), nullptr},
        {"fmt18.wav", wave(1, 18), nullptr},
        {"stereo8.wav", wave(1, 16, 8, 2), nullptr},
        {"adpcm.wav", wave(2, 50, 4, 1, test::chunk("fact", fact)), probe_text::kWaveUnknown},
        {"adpcm-nofact.wav", wave(2, 50, 4), probe_text::kWaveUnknown},
        // Beyond the wave reader, libsndfile reads it.
        {"pcm24.wav", wave(1, 16, 24), nullptr},
        {"notes.txt", Bytes{'h', 'e', 'l', 'l', 'o', '\n'}, probe_text::kWaveUnknown},
        {"empty.wav", Bytes{}, probe_text::kWaveUnknown},
        {"nodata.wav", test::makeWave(noData), probe_text::kWaveCorrupt},
        {"pastriff.wav", test::makeWave(pastRiff), probe_text::kWaveCorrupt},
        {"nosamples.wav", noSamples, probe_text::kWaveCorrupt},
    };
    for (const WaveCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::writeFile(dir.file(c.name), c.file);
        // A text left by the row before would fail the next accepted file, which expects an empty
        // one.
        errors = {};
        const int ok = ProbeWaveInput(host, dir.file(c.name), file);
        EXPECT_EQ(ok, c.text == nullptr ? 1 : 0);
        EXPECT_EQ(errors.batchErrorText, c.text ? c.text : "");
        // Only a memory failure counts.
        EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 0);
    }
}

TEST_F(Probe, WaveDescription) {
    test::writeFile(dir.file("a.wav"), wave(1, 18, 16, 2));
    ASSERT_EQ(ProbeWaveInput(host, dir.file("a.wav"), file), 1);
    EXPECT_EQ(file.inputRate, 11025u);
    EXPECT_EQ(file.sound.formatTag, 1);
    EXPECT_EQ(file.sound.dataLength, 4000u);
    // 12 bytes of RIFF header, 8 of chunk header, 18 of format and 8 of data chunk header make 46.
    EXPECT_EQ(file.sound.dataOffset, 46u);
    EXPECT_EQ(file.sound.sampleCount, 1000u);  // 4000 bytes of 16-bit stereo
    EXPECT_EQ(file.sound.expansion, 1u);
    EXPECT_EQ(file.sound.format.nChannels, 2);
}

TEST_F(Probe, WaveOpenAndMemoryFailures) {
    EXPECT_EQ(ProbeWaveInput(host, dir.file("missing.wav"), file), 0);
    EXPECT_EQ(errors.batchErrorText, probe_text::kWaveOpen);
    // A file that cannot be opened is refused with a text but is not counted as a read error.
    EXPECT_EQ(errors.readErrors, 0);

    test::writeFile(dir.file("a.wav"), wave(1, 16));
    // Call numbers count from the injector's last reset, so 1 fits here only because the probe of
    // the missing file made no counted allocation.
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    EXPECT_EQ(ProbeWaveInput(host, dir.file("a.wav"), file), 0);
    EXPECT_EQ(errors.batchErrorText, probe_text::kWaveMemory);
    EXPECT_EQ(errors.memoryErrors, 1);
}

TEST_F(Probe, PhoneFiles) {
    test::writeFile(dir.file("a.vox"), Bytes(1000, 0x55));
    job.inputFormatId = ids::kInALaw;
    job.inputRate = 8000;
    ASSERT_EQ(ProbePhoneInput(host, dir.file("a.vox"), job, file), 1);
    EXPECT_EQ(file.sound.formatTag, PHONE_ALAW);
    EXPECT_EQ(file.sound.dataOffset, 0u);
    EXPECT_EQ(file.sound.dataLength, 1000u);
    // One A-law byte becomes one 16-bit sample, so the data doubles while 1000 bytes stay 1000
    // samples.
    EXPECT_EQ(file.sound.expansion, 2u);
    EXPECT_EQ(file.sound.sampleCount, 1000u);
    EXPECT_EQ(file.sound.format.nSamplesPerSec, 8000u);

    job.inputFormatId = ids::kInOki;
    job.inputRate = 6053;
    ASSERT_EQ(ProbePhoneInput(host, dir.file("a.vox"), job, file), 1);
    EXPECT_EQ(file.sound.formatTag, PHONE_OKI_ADPCM);
    // At four bits a sample the same 1000 bytes now hold 2000 samples.
    EXPECT_EQ(file.sound.sampleCount, 2000u);
    EXPECT_EQ(file.inputRate, 6053u);  // the run's rate, for the chain

    // Any file is raw data to a phone reader, even a wave file.
    test::writeFile(dir.file("b.wav"), wave(1, 16));
    EXPECT_EQ(ProbePhoneInput(host, dir.file("b.wav"), job, file), 1);
    EXPECT_EQ(file.sound.libraryFormat, 0u);
    // Another sound file is read by its header: the chain converts from its rate, not the run's.
    Bytes au = test::auHeader(11025, 2000);
    au.resize(au.size() + 2000, 0x10);
    test::writeFile(dir.file("c.au"), au);
    ASSERT_EQ(ProbePhoneInput(host, dir.file("c.au"), job, file), 1);
    EXPECT_NE(file.sound.libraryFormat, 0u);
    // The job still says 6053, so this rate can come from the AU header alone.
    EXPECT_EQ(file.inputRate, 11025u);
}

TEST_F(Probe, PhoneFailures) {
    job.inputFormatId = ids::kInMuLaw;
    job.inputRate = 8000;
    EXPECT_EQ(ProbePhoneInput(host, dir.file("missing.vox"), job, file), 0);
    EXPECT_EQ(errors.batchErrorText, probe_text::kPhoneOpen);
    test::writeFile(dir.file("empty.vox"), {});
    EXPECT_EQ(ProbePhoneInput(host, dir.file("empty.vox"), job, file), 0);
    EXPECT_EQ(errors.batchErrorText, probe_text::kPhoneZero);
    EXPECT_EQ(errors.memoryErrors + errors.readErrors + errors.writeErrors, 0);

    // Not empty, so that the zero length refusal cannot come in place of the memory error.
    test::writeFile(dir.file("a.vox"), Bytes(10, 1));
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    EXPECT_EQ(ProbePhoneInput(host, dir.file("a.vox"), job, file), 0);
    EXPECT_EQ(errors.batchErrorText, probe_text::kPhoneMemory);
    EXPECT_EQ(errors.memoryErrors, 1);
}

}  // namespace
}  // namespace telvane
