/*
 * Checks how openSoundFile sorts a path into a wave, a phone file or a refusal, and how
 * describeSound words the result. The content decides: a wave header settles the format by itself,
 * and otherwise the ask callback supplies the coding and rate that raw phone data cannot state.
 */
#include "shell/open_sound.h"

#include <gtest/gtest.h>

#include "tests/support/test_support.h"

namespace telvane {
namespace {

TEST(OpenSound, DecidesWaveOrPhone) {
    test::ScratchDir dir;
    test::WaveSpec w;
    w.rate = 16000;
    w.data = test::Bytes(3200, 0);
    test::writeFile(dir.file("a.vox"), test::makeWave(w));  // a wave whatever the extension
    bool asked = false;
    auto ask = [&] {
        asked = true;
        return PhoneChoice{PhoneFormat::OkiAdpcm, 6053};
    };
    OpenResult r = openSoundFile(dir.file("a.vox"), ask);
    ASSERT_EQ(r.status, OpenStatus::Ok);
    EXPECT_FALSE(asked);
    EXPECT_EQ(r.sound.info.format.nSamplesPerSec, 16000u);
    EXPECT_EQ(r.sound.title, "a.vox");

    // These bytes form no wave header, so the .wav extension does not help and the question is
    // asked.
    test::writeFile(dir.file("b.wav"), test::Bytes(1000, 0x11));
    r = openSoundFile(dir.file("b.wav"), ask);
    ASSERT_EQ(r.status, OpenStatus::Ok);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(r.isPhone);
    EXPECT_EQ(r.sound.info.dataLength, 1000u);
    // OKI ADPCM packs two 4-bit codes into a byte, so 1000 bytes hold 2000 samples.
    EXPECT_EQ(r.sound.info.sampleCount, 2000u);
    EXPECT_EQ(r.sound.formatRecord.size(), 18u);
}

TEST(OpenSound, Refusals) {
    test::ScratchDir dir;
    test::writeFile(dir.file("zero.wav"), {});
    test::WaveSpec w;
    // The header is present but there is no sample data, which counts as corrupt and not as zero
    // length.
    test::writeFile(dir.file("empty-data.wav"), test::makeWave(w));
    auto ask = [] { return PhoneChoice{}; };
    EXPECT_EQ(openSoundFile(dir.file("zero.wav"), ask).status, OpenStatus::ZeroLength);
    EXPECT_EQ(openSoundFile(dir.file("empty-data.wav"), ask).status, OpenStatus::Corrupt);
    EXPECT_EQ(openSoundFile(dir.file("missing"), ask).status, OpenStatus::CannotOpen);
    EXPECT_EQ(openSoundFile(dir.path(), ask).status, OpenStatus::CannotOpen);
    EXPECT_STREQ(openMessage(OpenStatus::ZeroLength), "Sorry, this file has zero length.");
    EXPECT_STREQ(openMessage(OpenStatus::Corrupt), "Sorry, this file is corrupt or empty.");
    EXPECT_STREQ(openMessage(OpenStatus::CannotOpen), "Sorry, cannot open this file.");
}

TEST(OpenSound, PlaybackTexts) {
    SoundInfo s = describePhoneFile(PhoneFormat::OkiAdpcm, 8000, 4000);
    SoundTexts t = describeSound(s);
    EXPECT_EQ(t.length, "1 Sec 000");
    EXPECT_EQ(t.rate, "8.000 kHz");
    EXPECT_EQ(t.channels, "Mono");
    EXPECT_EQ(t.format, "Raw OKI-ADPCM");
    // 488008 samples at 8000 per second are 61 seconds and 8 samples, and those 8 last one
    // millisecond.
    s.sampleCount = 8000 * 61 + 8;
    s.format.nSamplesPerSec = 8000;
    EXPECT_EQ(describeSound(s).length, "1 Min 01 Sec 001");
    s.format.nSamplesPerSec = 6053;
    EXPECT_EQ(describeSound(s).rate, "6.053 kHz");
    // A rate of zero must give a zero length instead of a division by zero.
    s.format.nSamplesPerSec = 0;
    EXPECT_EQ(describeSound(s).length, "0 Sec 000");
}

}  // namespace
}  // namespace telvane
