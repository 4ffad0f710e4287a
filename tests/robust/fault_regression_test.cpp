// Faults the walks found, each pinned down on its own.

#include <gtest/gtest.h>

#include "pipeline/conversion_chain.h"
#include "pipeline/effect_chain.h"
#include "platform/faults.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using platform::FaultInjector;
using platform::FaultOp;
using test::Bytes;

class FaultRegression : public ::testing::Test {
  protected:
    void TearDown() override { FaultInjector::reset(); }
    std::string wave(size_t samples) {
        test::WaveSpec w;
        w.data = Bytes(2 * samples, 0x21);
        w.extraChunks = test::chunk("LIST", Bytes(10, 'x'));
        test::writeFile(dir.file("in.wav"), test::makeWave(w));
        return dir.file("in.wav");
    }
    test::ScratchDir dir;
};

// A read error in a wave file's header made it "no wave file": it was then opened as a
// headerless phone file and converted as noise.
TEST_F(FaultRegression, ReadErrorInAWaveHeaderIsNoPhoneFile) {
    const std::string path = wave(100);
    for (long n : {1L, 2L, 3L}) {  // the RIFF header, the "fmt " header, the "fmt " record
        SCOPED_TRACE(n);
        FaultInjector::reset();
        FaultInjector::arm(FaultOp::Read, n);
        EXPECT_EQ(readWaveFile(path).status, WaveReadStatus::CannotOpen);
        FaultInjector::reset();
        FaultInjector::arm(FaultOp::Read, n);
        bool asked = false;
        const OpenResult r = openSoundFile(path, [&] {
            asked = true;
            return PhoneChoice{};
        });
        EXPECT_EQ(r.status, OpenStatus::CannotOpen);
        EXPECT_FALSE(asked);
    }
    // Files too short for the header, or chunks the file does not hold, stay what they were.
    FaultInjector::reset();
    test::writeFile(dir.file("short"), Bytes(11, 'R'));
    EXPECT_EQ(readWaveFile(dir.file("short")).status, WaveReadStatus::NotWave);
    test::WaveSpec w;
    w.fmtSize = 16;
    w.data = Bytes(10, 0);
    Bytes cut = test::makeWave(w);
    cut.resize(30);  // the "fmt " record ends beyond the file
    test::writeFile(dir.file("cut.wav"), cut);
    EXPECT_EQ(readWaveFile(dir.file("cut.wav")).status, WaveReadStatus::Corrupt);
}

// The intermediate file's create failing left the empty file its name was drawn with.
TEST_F(FaultRegression, FailedCreateOfTheIntermediateLeavesNoTemporaryFile) {
    const OpenResult r = openSoundFile(wave(3000), [] { return PhoneChoice{}; });
    ASSERT_EQ(r.status, OpenStatus::Ok);
    CurrentSound sound = r.sound;
    WorkingSound ws = makeWorkingSound(sound);
    ConversionParams p;
    p.outputFormatId = ids::kOutALaw;
    p.outputRate = 8000;
    test::RecordingHost host;
    host.outputPath = dir.file("out.vox");
    FaultInjector::arm(FaultOp::Create, 2);  // 1 draws the name, 2 creates the stage's output
    EXPECT_FALSE(RunConversionChain(host, ws, p, sound));
    EXPECT_EQ(host.failures,
              (std::vector<std::string>{"I2D: Could not create temp file.\r\nDisk full?"}));
    EXPECT_TRUE(dir.tempFiles().empty());
}

// After a wave result was written, a read error while looking for its data left the current
// sound without data, although the file was complete.
TEST_F(FaultRegression, WrittenWaveIsDescribedEvenWhenItsLookUpFails) {
    test::writeFile(dir.file("in.vox"), Bytes(5000, 0x37));
    const OpenResult r = openSoundFile(dir.file("in.vox"), [] {
        return PhoneChoice{PhoneFormat::OkiAdpcm, 8000};
    });
    ASSERT_EQ(r.status, OpenStatus::Ok);
    for (FaultOp op : {FaultOp::Open, FaultOp::Read}) {
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        ConversionParams p;
        p.outputFormatId = ids::kOutWave;
        p.outputRate = 8000;
        test::RecordingHost host;
        host.outputPath = dir.file("out.wav");
        // Without a fault, to count the calls: the look-up's are the last ones.
        FaultInjector::reset();
        ASSERT_TRUE(RunConversionChain(host, ws, p, sound));
        const long last = FaultInjector::calls(op);
        const SoundInfo expected = sound.info;
        EXPECT_EQ(expected.dataOffset, kWaveHeaderSize);
        EXPECT_EQ(expected.dataLength, 10000u);

        sound = r.sound;
        ws = makeWorkingSound(sound);
        FaultInjector::reset();
        FaultInjector::arm(op, last);
        ASSERT_TRUE(RunConversionChain(host, ws, p, sound));
        EXPECT_EQ(sound.info, expected);
    }
}

// The same for an effect on a wave file.
TEST_F(FaultRegression, EffectOnWaveIsDescribedEvenWhenItsLookUpFails) {
    const OpenResult r = openSoundFile(wave(5000), [] { return PhoneChoice{}; });
    ASSERT_EQ(r.status, OpenStatus::Ok);
    EffectParams p;
    p.effect = Effect::Center;
    for (FaultOp op : {FaultOp::Open, FaultOp::Read}) {
        CurrentSound sound = r.sound;
        WorkingSound ws = makeWorkingSound(sound);
        test::RecordingHost host;
        host.outputPath = dir.file("out.wav");
        FaultInjector::reset();
        ASSERT_TRUE(RunEffect(host, ws, p, sound));
        const long last = FaultInjector::calls(op);
        const SoundInfo expected = sound.info;
        EXPECT_EQ(expected.dataLength, 10000u);

        sound = r.sound;
        ws = makeWorkingSound(sound);
        FaultInjector::reset();
        FaultInjector::arm(op, last);
        ASSERT_TRUE(RunEffect(host, ws, p, sound));
        EXPECT_EQ(sound.info, expected);
    }
}

}  // namespace
}  // namespace telvane
