/*
 * Checks the whole path of opening a sound: the length test, the choice between wave and phone
 * file, the question about the phone format and the texts shown for the result. Besides the
 * status, a result carries pastLengthTest, which tells whether the attempt got beyond the
 * zero-length refusal. Injected faults and files changed inside the ask callback reach the orders
 * of events that a plain file on disk cannot.
 */
#include "sound/open_sound.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "platform/faults.h"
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

    // The content is not a wave, so the extension is ignored and the callback must supply the
    // format.
    test::writeFile(dir.file("b.wav"), test::Bytes(1000, 0x11));
    r = openSoundFile(dir.file("b.wav"), ask);
    ASSERT_EQ(r.status, OpenStatus::Ok);
    EXPECT_TRUE(asked);
    EXPECT_TRUE(r.isPhone);
    EXPECT_EQ(r.sound.info.dataLength, 1000u);
    // Each byte carries two 4-bit codes, hence twice as many samples as bytes.
    EXPECT_EQ(r.sound.info.sampleCount, 2000u);
    EXPECT_EQ(r.sound.formatRecord.size(), 18u);
}

TEST(OpenSound, Refusals) {
    test::ScratchDir dir;
    test::writeFile(dir.file("zero.wav"), {});
    test::WaveSpec w;
    test::writeFile(dir.file("empty-data.wav"), test::makeWave(w));
    auto ask = [] { return PhoneChoice{}; };
    EXPECT_EQ(openSoundFile(dir.file("zero.wav"), ask).status, OpenStatus::ZeroLength);
    EXPECT_EQ(openSoundFile(dir.file("empty-data.wav"), ask).status, OpenStatus::Corrupt);
    EXPECT_EQ(openSoundFile(dir.file("missing"), ask).status, OpenStatus::CannotOpen);
    // A directory is refused like a missing file, and not taken for an empty one.
    EXPECT_EQ(openSoundFile(dir.path(), ask).status, OpenStatus::CannotOpen);
    EXPECT_STREQ(openMessage(OpenStatus::ZeroLength), "Sorry, this file has zero length.");
    EXPECT_STREQ(openMessage(OpenStatus::Corrupt), "Sorry, this file is corrupt or empty.");
    EXPECT_STREQ(openMessage(OpenStatus::CannotOpen), "Sorry, cannot open this file.");
}

TEST(OpenSound, ZeroLengthAndTheFileType) {
    test::ScratchDir dir;
    test::writeFile(dir.file("zero.vox"), {});
    bool asked = false;
    auto ask = [&] {
        asked = true;
        return PhoneChoice{};
    };
    OpenResult r = openSoundFile(dir.file("zero.vox"), ask);
    EXPECT_EQ(r.status, OpenStatus::ZeroLength);
    EXPECT_FALSE(r.pastLengthTest);  // refused before the file type is remembered
    // An empty file that cannot be opened is reported as one that cannot be opened.
    platform::FaultInjector::reset();
    // Makes the next open fail, so the same empty file now gives a different status.
    platform::FaultInjector::arm(platform::FaultOp::Open, 1);
    r = openSoundFile(dir.file("zero.vox"), ask);
    // The injector is shared state, so it is disarmed before the checks and the later opens in
    // this test.
    platform::FaultInjector::reset();
    EXPECT_EQ(r.status, OpenStatus::CannotOpen);
    EXPECT_TRUE(r.pastLengthTest);
    // The flag covers both attempts above: neither refusal may bother the user with the format
    // question.
    EXPECT_FALSE(asked);
    // Failures other than zero length count as past the length test, whether the file is absent or
    // has a header without data.
    for (const char* name : {"missing", "corrupt.wav"}) {
        if (std::string(name) == "corrupt.wav") {
            test::WaveSpec w;
            test::writeFile(dir.file(name), test::makeWave(w));
        }
        r = openSoundFile(dir.file(name), ask);
        EXPECT_NE(r.status, OpenStatus::Ok) << name;
        EXPECT_TRUE(r.pastLengthTest) << name;
    }
}

// The phone file is measured again after the format question: one that went or was emptied
// meanwhile does not become a sound of no length.
TEST(OpenSound, PhoneFileChangedDuringTheQuestion) {
    struct Row {
        const char* what;
        OpenStatus status;
    };
    const Row rows[] = {{"removed", OpenStatus::CannotOpen},
                        {"emptied", OpenStatus::ZeroLength},
                        {"grown", OpenStatus::Ok}};
    for (const Row& row : rows) {
        test::ScratchDir dir;
        const std::string path = dir.file("a.vox");
        test::writeFile(path, test::Bytes(100, 0x11));
        const std::string what = row.what;
        // The callback runs in the middle of the open, so changing the file here imitates another
        // program acting while the question is on screen.
        OpenResult r = openSoundFile(path, [&] {
            if (what == "removed") std::remove(path.c_str());
            if (what == "emptied") test::writeFile(path, {});
            if (what == "grown") test::writeFile(path, test::Bytes(300, 0x11));
            return PhoneChoice{PhoneFormat::OkiAdpcm, 6053};
        });
        EXPECT_EQ(r.status, row.status) << what;
        EXPECT_TRUE(r.pastLengthTest) << what;
        if (row.status == OpenStatus::Ok) {
            // The length comes from the file after the question, 300 bytes and so 600 samples, not
            // from the 100 bytes it had before.
            EXPECT_EQ(r.sound.info.dataLength, 300u);
            EXPECT_EQ(r.sound.info.sampleCount, 600u);
        } else {
            // A refusal must not leave a half-filled sound that looks loaded.
            EXPECT_FALSE(r.sound.loaded) << what;
        }
    }
}

// The directory is the part before the last slash, except that a file in the root gives "/" and
// not an empty string.
TEST(OpenSound, FollowedDirectory) {
    struct Row {
        const char* path;
        const char* directory;
    };
    const Row rows[] = {{"/a.vox", "/"}, {"/voice/a.vox", "/voice"}, {"/v/w/a.wav", "/v/w"}};
    for (const Row& r : rows) EXPECT_EQ(followDirectory(r.path), r.directory) << r.path;
}

TEST(OpenSound, PlaybackTexts) {
    // 4000 bytes of 4-bit codes are 8000 samples, which last exactly one second at 8000 per
    // second.
    SoundInfo s = describePhoneFile(PhoneFormat::OkiAdpcm, 8000, 4000);
    SoundTexts t = describeSound(s);
    EXPECT_EQ(t.length, "1 Sec 000");
    EXPECT_EQ(t.rate, "8.000 kHz");
    EXPECT_EQ(t.channels, "Mono");
    EXPECT_EQ(t.format, "Raw OKI-ADPCM");
    // The 8 extra samples make one millisecond; the seconds are padded to two digits once minutes
    // are shown.
    s.sampleCount = 8000 * 61 + 8;
    s.format.nSamplesPerSec = 8000;
    EXPECT_EQ(describeSound(s).length, "1 Min 01 Sec 001");
    s.format.nSamplesPerSec = 6053;
    EXPECT_EQ(describeSound(s).rate, "6.053 kHz");
    // The length is samples divided by rate, so a zero rate needs its own answer.
    s.format.nSamplesPerSec = 0;
    EXPECT_EQ(describeSound(s).length, "0 Sec 000");
}

}  // namespace
}  // namespace telvane
