// The playback engine against the in-process device, and end to end through PortAudio into the
// test ALSA device.

#include "devices/playback.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "devices/wave_devices.h"
#include "platform/faults.h"
#include "sound/codecs.h"
#include "sound/wave_file.h"
#include "tests/devices/audio_env.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_wave_out.h"

namespace telvane::devices {
namespace {

using test::Bytes;

// What the device must receive for a phone file's bytes.
Bytes decoded(PhoneFormat f, const Bytes& in) {
    // An independent decoding to compare with. The ADPCM state starts fresh in each call, so the
    // result stands for one play from the beginning of the sound.
    Bytes out;
    OkiAdpcmState oki;
    adpcmInit(oki);
    // Samples go out low byte first. The cast to unsigned comes before the shift, so -2, which is
    // 0xfffe, gives fe and then ff.
    auto put16 = [&](int16_t v) {
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) & 0xff));
        out.push_back(static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8));
    };
    for (uint8_t b : in) {
        switch (f) {
            case PhoneFormat::OkiAdpcm:
                // The high nibble is the earlier sample. Shifting a 12-bit sample right by 4
                // leaves -128 to 127, and adding 128 gives the unsigned form of 8-bit PCM, so one
                // file byte becomes two device bytes.
                out.push_back(static_cast<uint8_t>((adpcmDecode(b >> 4, oki) >> 4) + 128));
                out.push_back(static_cast<uint8_t>((adpcmDecode(b & 15, oki) >> 4) + 128));
                break;
            case PhoneFormat::ALaw:
                put16(alawDecode(b));
                break;
            case PhoneFormat::MuLaw:
                put16(mulawDecode(b));
                break;
            case PhoneFormat::Linear8:
                // Signed to unsigned 8-bit: 0 becomes 128, and 0x80, the lowest sample, becomes
                // 256, which the cast wraps to 0.
                out.push_back(static_cast<uint8_t>(b + 128));
                break;
            case PhoneFormat::Linear16:
                out.push_back(b);
                break;
        }
    }
    return out;
}

// A sound on disk together with the data bytes it was made from, so that a test can work out what
// the device should have received.
struct Sound {
    SoundInfo info;
    std::string path;
    Bytes data;
};

// A phone file has no header, so the format and rate must come from the caller. The file name is
// fixed: a second phone sound in the same directory replaces the first.
Sound phoneSound(const test::ScratchDir& dir, PhoneFormat f, uint32_t rate, size_t bytes) {
    Sound s;
    s.path = dir.file("sound.vox");
    s.data = test::pattern(bytes, 5);
    test::writeFile(s.path, s.data);
    s.info = describePhoneFile(f, rate, static_cast<uint32_t>(bytes));
    return s;
}

// The info is read back from the written file, so the engine gets what the wave reader finds and
// not what the test put in. The status check is an EXPECT because an ASSERT cannot be used in a
// function that returns a value.
Sound waveSound(const test::ScratchDir& dir, uint32_t rate, uint16_t bits, uint16_t channels,
                size_t bytes) {
    Sound s;
    s.path = dir.file("sound.wav");
    s.data = test::pattern(bytes, 5);
    test::WaveSpec spec;
    spec.rate = rate;
    spec.bits = bits;
    spec.channels = channels;
    spec.data = s.data;
    test::writeFile(s.path, test::makeWave(spec));
    const WaveReadResult r = readWaveFile(s.path);
    EXPECT_EQ(r.status, WaveReadStatus::Ok);
    s.info = r.info;
    return s;
}

// One engine on one in-process device, with the test delivering what the device finishes.
class Rig {
  public:
    Rig(const Sound& s, bool sync = false, TestWaveOut::Answers answers = {})
        : device(answers),
          file(platform::File::openRead(s.path)),
          playback(device, s.info, file, sync) {
        // The result is not checked here. A device that refuses to open shows up later, when
        // play() returns false.
        playback.openDevice();
    }
    // Lets the device finish buffers and hands them to the engine, until nothing plays.
    bool playToEnd() {
        // Stays false once any drain has failed. drain() stands to the left of && so that it still
        // runs after an earlier failure. The loop also ends when the device has nothing to finish,
        // as when it is paused.
        bool ok = true;
        while (playback.playing() && device.finishNext()) ok = playback.drain() && ok;
        return ok;
    }
    // Members are built in this order and destroyed in reverse. The playback works on the device
    // and the file, so both must come before it and outlive it.
    TestWaveOut device;
    platform::File file;
    Playback playback;
};

class PlaybackTest : public ::testing::Test {
  protected:
    // The sync setting is shared by the whole process and checkPlaybackDevice can turn it on, so
    // it is cleared on both sides of a test.
    void SetUp() override { setSyncDriver(false); }
    void TearDown() override { setSyncDriver(false); }
    test::ScratchDir dir;
};

TEST_F(PlaybackTest, OkiSoundIsQueuedInOneSecondBuffers) {
    const Sound s = phoneSound(dir, PhoneFormat::OkiAdpcm, 8000, 20000);
    Rig rig(s);
    // Each byte holds two samples, so 20000 bytes are 40000 samples, or 5 seconds at 8000 Hz, and
    // one second is 4000 bytes. Four buffers take 16000 bytes at Play, which leaves 4000 unread.
    EXPECT_EQ(rig.playback.lengthMs(), 5000u);
    EXPECT_EQ(rig.playback.chunk(), 4000u);
    ASSERT_TRUE(rig.playback.play());
    EXPECT_EQ(rig.device.queued(), 4u);
    EXPECT_EQ(rig.playback.remaining(), 4000u);
    // The device is paused while the first buffers are queued and restarted after the last one, so
    // sound does not start with a single buffer behind it. Each 4000-byte chunk decodes to 8000
    // device bytes.
    const std::vector<std::string> start = {"open",       "pause",      "write 8000", "write 8000",
                                            "write 8000", "write 8000", "restart"};
    EXPECT_EQ(rig.device.calls(), start);
    ASSERT_TRUE(rig.device.finishNext());
    ASSERT_TRUE(rig.playback.drain());
    EXPECT_EQ(rig.device.queued(), 4u);  // the fifth chunk took the first buffer's place
    EXPECT_EQ(rig.playback.remaining(), 0u);
    EXPECT_TRUE(rig.playToEnd());
    EXPECT_FALSE(rig.playback.playing());
    EXPECT_EQ(rig.device.played(), decoded(PhoneFormat::OkiAdpcm, s.data));
    EXPECT_EQ(rig.device.calls().back(), "reset");
}

TEST_F(PlaybackTest, EveryFormatReachesTheDeviceDecoded) {
    struct Row {
        PhoneFormat format;
        uint32_t rate;
        size_t bytes;
        uint32_t chunk;
    };
    // A chunk is about one second of file bytes: half of 6053 is cut to 3026, and A-law at 6053 Hz
    // gives 6052. No length is a multiple of its chunk, so the last buffer is a partial one: 7001
    // bytes are two chunks of 3026 and 949 more.
    const Row rows[] = {
        {PhoneFormat::OkiAdpcm, 6053, 7001, 3026},   {PhoneFormat::ALaw, 6053, 13000, 6052},
        {PhoneFormat::MuLaw, 8000, 20000, 8000},     {PhoneFormat::Linear8, 8117, 30000, 8117},
        {PhoneFormat::Linear16, 6000, 50001, 12000},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(formatDisplayName(describePhone(r.format, r.rate)));
        const Sound s = phoneSound(dir, r.format, r.rate, r.bytes);
        Rig rig(s);
        EXPECT_EQ(rig.playback.chunk(), r.chunk);
        ASSERT_TRUE(rig.playback.play());
        EXPECT_TRUE(rig.playToEnd());
        Bytes expected = decoded(r.format, s.data);
        EXPECT_EQ(rig.device.played(), expected);
    }
}

TEST_F(PlaybackTest, WaveBytesGoUnchangedAndTheAdpcmStateRestartsAtPlay) {
    const Sound w = waveSound(dir, 11025, 16, 2, 100000);
    {
        Rig rig(w);
        // One second is 11025 frames of two 16-bit channels, or 44100 bytes. The 100000 bytes make
        // two full chunks and one of 11800.
        EXPECT_EQ(rig.playback.chunk(), 44100u);
        ASSERT_TRUE(rig.playback.play());
        EXPECT_TRUE(rig.playToEnd());
        EXPECT_EQ(rig.device.played(), w.data);
    }
    const Sound s = phoneSound(dir, PhoneFormat::OkiAdpcm, 8000, 9000);
    Rig rig(s);
    // ADPCM decoding carries its state from sample to sample. If the second play went on from
    // where the first ended, its output would differ from the first, although the file bytes are
    // the same.
    for (int i = 0; i < 2; ++i) {
        ASSERT_TRUE(rig.playback.play());
        EXPECT_TRUE(rig.playToEnd());
    }
    Bytes twice = decoded(PhoneFormat::OkiAdpcm, s.data);
    // The copy is needed because insert() must not be given a range from the vector it is growing.
    const Bytes once = twice;
    twice.insert(twice.end(), once.begin(), once.end());
    EXPECT_EQ(rig.device.played(), twice);
}

TEST_F(PlaybackTest, AShortSoundNeedsOneBuffer) {
    const Sound s = phoneSound(dir, PhoneFormat::ALaw, 8000, 100);
    Rig rig(s);
    ASSERT_TRUE(rig.playback.play());
    // The 100 bytes fit in the first chunk, so the other buffers are not queued. A-law decodes to
    // 16-bit samples, hence 200 bytes played.
    EXPECT_EQ(rig.device.queued(), 1u);
    EXPECT_TRUE(rig.playToEnd());
    EXPECT_EQ(rig.device.played().size(), 200u);
}

TEST_F(PlaybackTest, PauseTwiceResumesAndPlayWhilePausedResumes) {
    const Sound s = phoneSound(dir, PhoneFormat::MuLaw, 8000, 40000);
    Rig rig(s);
    rig.playback.pause();  // not playing: nothing
    EXPECT_FALSE(rig.playback.paused());
    ASSERT_TRUE(rig.playback.play());
    rig.playback.pause();
    EXPECT_TRUE(rig.playback.paused());
    EXPECT_TRUE(rig.device.isPaused());
    // A paused device finishes nothing, so no buffer can come back to the engine until it is
    // resumed.
    EXPECT_FALSE(rig.device.finishNext());
    rig.playback.pause();
    EXPECT_FALSE(rig.playback.paused());
    EXPECT_FALSE(rig.device.isPaused());
    rig.playback.pause();
    // Play on a paused sound goes on from where it was. Had it started over, the device would have
    // received more than the single pass compared at the end.
    ASSERT_TRUE(rig.playback.play());
    EXPECT_FALSE(rig.playback.paused());
    EXPECT_FALSE(rig.device.isPaused());
    EXPECT_TRUE(rig.playToEnd());
    EXPECT_EQ(rig.device.played(), decoded(PhoneFormat::MuLaw, s.data));
}

TEST_F(PlaybackTest, StopTakesBackEveryBufferAndPlayStartsAgain) {
    const Sound s = phoneSound(dir, PhoneFormat::Linear8, 8000, 80000);
    Rig rig(s);
    ASSERT_TRUE(rig.playback.play());
    // One buffer of 8000 bytes is finished and refilled before the stop, so the stop has to take
    // back buffers from the middle of the sound.
    rig.device.finishNext();
    rig.playback.drain();
    rig.playback.stop();
    EXPECT_FALSE(rig.playback.playing());
    EXPECT_EQ(rig.playback.active(), 0);
    EXPECT_EQ(rig.device.queued(), 0u);
    EXPECT_EQ(rig.playback.positionMs(), 0);
    EXPECT_EQ(rig.device.played().size(), 8000u);
    ASSERT_TRUE(rig.playback.play());
    EXPECT_TRUE(rig.playToEnd());
    // The device keeps what it played over both plays: 8000 bytes before the stop and all 80000
    // after it. A second play that did not begin at the first byte would come out shorter.
    EXPECT_EQ(rig.device.played().size(), 88000u);
    rig.playback.close();
    EXPECT_FALSE(rig.device.isOpen());
}

// The same moment has to read the same in all three units: 61093 milliseconds, 488744 samples or
// 977488 bytes, at 16000 device bytes a second.
TEST_F(PlaybackTest, PositionInEveryUnitTheDeviceAnswersIn) {
    for (PositionUnit unit :
         {PositionUnit::Milliseconds, PositionUnit::Samples, PositionUnit::Bytes}) {
        const Sound s = phoneSound(dir, PhoneFormat::ALaw, 8000, 760000);  // 95 s
        TestWaveOut::Answers a;
        a.unit = unit;
        Rig rig(s, false, a);
        // At 95 seconds the sound is longer than a minute, so its texts use the form with minutes.
        EXPECT_TRUE(rig.playback.minutes());
        EXPECT_EQ(rig.playback.lengthMs(), 95000u);
        EXPECT_TRUE(rig.playback.updatePosition());  // first time: differs from -1
        EXPECT_EQ(rig.playback.positionText(), "0 Min 00 Sec 000");
        EXPECT_FALSE(rig.playback.updatePosition());
        ASSERT_TRUE(rig.playback.play());
        // Each finished buffer is one second. Draining after each keeps the queue filled, so the
        // device can go on for 61 of them.
        for (int i = 0; i < 61; ++i) {
            rig.device.finishNext();
            rig.playback.drain();
        }
        rig.device.playBytes(1488);  // 744 samples of the next second
        ASSERT_TRUE(rig.playback.updatePosition());
        // The 744 extra samples are 93 ms at 8000 Hz. 61093 of 95000 ms is 64.3 percent, shown as
        // 64.
        EXPECT_EQ(rig.playback.positionMs(), 61000 + 93);
        EXPECT_EQ(rig.playback.positionText(), "1 Min 01 Sec 093");
        EXPECT_EQ(rig.playback.percent(), 64);
        rig.playback.stop();
    }
}

TEST_F(PlaybackTest, TextsOfTheDialog) {
    EXPECT_EQ(timeText(5000, false), "5 Sec 000");
    EXPECT_EQ(timeText(95000, true), "1 Min 35 Sec 000");
    // The milliseconds are cut off into their own field and not rounded into the seconds, so 59999
    // stays below the minute.
    EXPECT_EQ(timeText(59999, false), "59 Sec 999");
    EXPECT_EQ(rateText(6053), "6.053 kHz");
    EXPECT_EQ(rateText(44100), "44.100 kHz");
    EXPECT_EQ(channelsText(1), "Mono");
    EXPECT_EQ(channelsText(2), "Stereo");
}

TEST_F(PlaybackTest, ASoundShorterThanAMillisecondShowsNoProgress) {
    const Sound s = phoneSound(dir, PhoneFormat::Linear8, 8000, 7);
    Rig rig(s);
    // Seven samples at 8000 Hz last 0.875 ms, which is cut to 0. The percentage cannot be worked
    // out by dividing by that length, so it is 0, yet the sound still plays in full.
    EXPECT_EQ(rig.playback.lengthMs(), 0u);
    EXPECT_EQ(rig.playback.percent(), 0);
    ASSERT_TRUE(rig.playback.play());
    EXPECT_TRUE(rig.playToEnd());
    EXPECT_EQ(rig.device.played().size(), 7u);
}

TEST_F(PlaybackTest, ARecordWithoutBytesPerSecondStillMovesOn) {
    Sound s = waveSound(dir, 8000, 16, 1, 1000);
    // One byte a second is less than one 16-bit sample. The chunk is therefore raised to 2 bytes,
    // since a chunk of 0 would not move through the file. The 1000 bytes then take 500 buffers.
    s.info.format.nAvgBytesPerSec = 1;
    Rig rig(s);
    EXPECT_EQ(rig.playback.chunk(), 2u);
    ASSERT_TRUE(rig.playback.play());
    EXPECT_TRUE(rig.playToEnd());
    EXPECT_EQ(rig.device.played(), s.data);
}

TEST_F(PlaybackTest, DeviceAnswersGiveTheirMessages) {
    // querySync is the answer to the second query, which matters when the first one says that the
    // device is synchronous.
    struct Row {
        int query;
        int querySync;
        const char* text;
        bool pathCaption;
        bool sync;
    };
    const Row rows[] = {
        {answer::kNoError, answer::kNoError, nullptr, false, false},
        {answer::kAllocated, answer::kNoError, kDeviceInUseText, false, false},
        {answer::kNotSupported, answer::kNoError, kFormatNotSupportedText, true, false},
        {answer::kBadFormat, answer::kNoError, kFormatNotSupportedText, true, false},
        {answer::kError, answer::kNoError, kUnknownDeviceErrorText, false, false},
        {answer::kBadDevice, answer::kNoError, kUnknownDeviceErrorText, false, false},
        {answer::kSync, answer::kNoError, nullptr, false, true},
        {answer::kSync, answer::kBadFormat, kFormatNotSupportedText, true, false},
    };
    for (const Row& r : rows) {
        // An earlier row may have turned the setting on, which would hide a row that should leave
        // it off.
        setSyncDriver(false);
        TestWaveOut::Answers a;
        a.query = r.query;
        a.querySync = r.querySync;
        TestWaveOut device(a);
        const auto m = checkPlaybackDevice(device, WaveFormat{}, "/sounds/a.vox");
        EXPECT_EQ(syncDriver(), r.sync);
        // A row without a text expects no message, so there is nothing further to compare.
        if (r.text == nullptr) {
            EXPECT_FALSE(m.has_value());
            continue;
        }
        ASSERT_TRUE(m.has_value());
        EXPECT_EQ(m->text, r.text);
        // The refusals about the format carry the path of the sound as their caption, the other
        // messages the fixed one.
        EXPECT_EQ(m->caption, r.pathCaption ? "/sounds/a.vox" : kPlaybackCaption);
    }
}

TEST_F(PlaybackTest, ASynchronousDevicePlaysTheWholeSoundInOneBuffer) {
    const Sound s = phoneSound(dir, PhoneFormat::OkiAdpcm, 8000, 20000);
    TestWaveOut::Answers a;
    a.query = answer::kSync;
    Rig rig(s, true, a);
    EXPECT_EQ(rig.device.calls().front(), "open sync");
    ASSERT_TRUE(rig.playback.play());
    EXPECT_EQ(rig.device.queued(), 1u);
    // The 20000 bytes decode to 40000 and go out in a single write. It is also the last call, so
    // no restart follows as it does with four buffers.
    EXPECT_EQ(rig.device.calls().back(), "write 40000");
    EXPECT_TRUE(rig.playToEnd());
    EXPECT_EQ(rig.device.played(), decoded(PhoneFormat::OkiAdpcm, s.data));
}

TEST_F(PlaybackTest, PlaybackErrorsLeaveNothingPlaying) {
    struct Row {
        const char* what;
        // Counts writes from 0, with -1 for no failure. Four writes happen at Play, so 4 is the
        // first refill and fails in drain(), after play() has succeeded.
        int writeFailAt;
        int prepare;
        bool openFails;
        bool truncate;
        bool failsAtPlay;
    };
    const Row rows[] = {
        {"first write", 0, answer::kNoError, false, false, true},
        {"third write", 2, answer::kNoError, false, false, true},
        {"write on a buffer done", 4, answer::kNoError, false, false, false},
        {"prepare", -1, answer::kNoMemory, false, false, true},
        {"device not open", -1, answer::kNoError, true, false, true},
        {"file shorter than its data", -1, answer::kNoError, false, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.what);
        Sound s = phoneSound(dir, PhoneFormat::ALaw, 8000, 50000);
        // The info still promises 50000 bytes. Play reads 32000 and a refill brings that to 40000,
        // and the next chunk finds 5000 of its 8000 bytes.
        if (r.truncate) test::writeFile(s.path, test::pattern(45000, 5));
        TestWaveOut::Answers a;
        a.writeFailAt = r.writeFailAt;
        a.prepare = r.prepare;
        if (r.openFails) a.open = answer::kAllocated;
        Rig rig(s, false, a);
        const bool played = rig.playback.play();
        EXPECT_EQ(played, !r.failsAtPlay);
        // Once play() has succeeded, the failure has to come out of a later drain().
        if (played) {
            EXPECT_FALSE(rig.playToEnd());
        }
        EXPECT_FALSE(rig.playback.playing());
        EXPECT_EQ(rig.playback.active(), 0);
        EXPECT_EQ(rig.device.queued(), 0u);
        EXPECT_FALSE(rig.device.isPaused());
        EXPECT_EQ(rig.playback.positionMs(), 0);
        // The dialog stays usable: with the fault gone, Play plays.
        rig.device.answers() = TestWaveOut::Answers{};
        // Clearing the answers does not mend two rows: the device that refused to open is still
        // closed, and the shortened file is still short.
        if (!r.openFails && !r.truncate) {
            ASSERT_TRUE(rig.playback.play());
            EXPECT_TRUE(rig.playToEnd());
        }
    }
}

TEST_F(PlaybackTest, EveryFailedAllocationOrReadIsAPlaybackError) {
    // 50000 A-law bytes: the file buffer, four play buffers, then reads at Play and on done.
    struct Row {
        platform::FaultOp op;
        // Counts from 1. The sound has seven chunks, so reads 1 to 4 belong to Play, 5 to 7 to the
        // refills, and the seventh is the last partial chunk of 2000 bytes.
        long n;
        bool shortResult;
        bool failsAtPlay;
    };
    const Row rows[] = {
        {platform::FaultOp::Allocate, 1, false, true},
        {platform::FaultOp::Allocate, 3, false, true},
        {platform::FaultOp::Allocate, 5, false, true},
        {platform::FaultOp::Read, 1, false, true},
        {platform::FaultOp::Read, 4, true, true},
        {platform::FaultOp::Read, 5, false, false},
        {platform::FaultOp::Read, 7, true, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(r.op) << " #" << r.n);
        const Sound s = phoneSound(dir, PhoneFormat::ALaw, 8000, 50000);
        Rig rig(s);
        platform::FaultInjector::reset();
        // Armed after the rig is built, so that opening the file and the device does not use up
        // any of the count.
        platform::FaultInjector::arm(r.op, r.n, r.shortResult);
        const bool played = rig.playback.play();
        // Joins both ways to fail: play() refuses at once, or it starts and a later drain() fails.
        // Either way the sound must not count as ended.
        const bool ended = played && rig.playToEnd();
        platform::FaultInjector::reset();
        EXPECT_EQ(played, !r.failsAtPlay);
        EXPECT_FALSE(ended);
        EXPECT_FALSE(rig.playback.playing());
        EXPECT_EQ(rig.device.queued(), 0u);
        EXPECT_EQ(rig.playback.active(), 0);
    }
}

// --- End to end: PortAudio into the test ALSA device ------------------------------------------

// A device that breaks after some buffers: the playback error, once, and nothing plays on.
TEST_F(PlaybackTest, ADeviceThatFailsIsAPlaybackError) {
    const Sound s = phoneSound(dir, PhoneFormat::OkiAdpcm, 8000, 4000 * 7);
    // The sound has seven chunks. The values cover a break before the first buffer, among the four
    // queued at Play, right after them, and on the last chunk.
    for (const int failAfter : {0, 1, 4, 6}) {
        SCOPED_TRACE(failAfter);
        TestWaveOut::Answers a;
        a.failAfter = failAfter;
        Rig rig(s, false, a);
        ASSERT_TRUE(rig.playback.play());
        int errors = 0;
        // finishNext() has to answer true for the break as well, or the engine would not be
        // drained and the error not counted.
        while (rig.playback.playing() && rig.device.finishNext())
            if (!rig.playback.drain()) ++errors;
        EXPECT_EQ(errors, 1);
        EXPECT_TRUE(rig.device.isBroken());
        EXPECT_FALSE(rig.playback.playing());
        EXPECT_EQ(rig.playback.active(), 0);
        EXPECT_EQ(rig.device.queued(), 0u);
        EXPECT_EQ(rig.device.played().size(), size_t(8000) * failAfter);
        // Play again meets the broken device: the playback error at once.
        EXPECT_FALSE(rig.playback.play());
        EXPECT_FALSE(rig.playback.playing());
    }
}

TEST_F(PlaybackTest, PlayingToTheEndOnThisThread) {
    // The five extra bytes make a seventh buffer that is nearly empty, so the end of the sound is
    // not on a chunk boundary.
    const Sound s = phoneSound(dir, PhoneFormat::ALaw, 8000, 8000 * 6 + 5);
    TestWaveOut::Answers a;
    // The device finishes buffers by itself here. playToEnd() blocks this thread, so the test
    // cannot call finishNext() meanwhile.
    a.freeRunning = true;
    {
        Rig rig(s, false, a);
        EXPECT_EQ(playToEnd(rig.playback, nullptr, 5000), PlayEnd::Complete);
        EXPECT_EQ(rig.device.played(), decoded(PhoneFormat::ALaw, s.data));
    }
    a.failAfter = 3;
    {
        Rig rig(s, false, a);
        EXPECT_EQ(playToEnd(rig.playback, nullptr, 5000), PlayEnd::Failed);
        EXPECT_FALSE(rig.playback.playing());
        EXPECT_EQ(rig.device.played().size(), size_t(16000) * 3);
    }
    // Without free running no buffer comes back, so the stop request is what ends the wait.
    // Stopping this way closes the device too.
    a = {};
    {
        Rig rig(s, false, a);
        EXPECT_EQ(playToEnd(
                      rig.playback, [] { return true; }, 5000),
                  PlayEnd::Stopped);
        EXPECT_FALSE(rig.playback.playing());
        EXPECT_FALSE(rig.device.isOpen());
    }
}

class PlaybackThroughAlsa : public PlaybackTest {
  protected:
    // Plays through the real output path and returns what the ALSA device wrote. The inner block
    // destroys the playback and the device before the file is read, so nothing is still being
    // written to it.
    Bytes playAll(const Sound& s, bool pause) {
        {
            auto device = makePortAudioOut(kWaveMapper);
            EXPECT_FALSE(checkPlaybackDevice(*device, s.info.format, s.path).has_value());
            platform::File file = platform::File::openRead(s.path);
            Playback playback(*device, s.info, file, false);
            playback.openDevice();
            EXPECT_TRUE(playback.play());
            if (pause) {
                playback.pause();
                playback.pause();
            }
            while (playback.playing()) {
                // Buffers return from the device's side through this queue, and bufferDone()
                // refills them on this thread. The wait is limited, so a device that returns
                // nothing fails the test instead of hanging it.
                WaveBuffer* b = playback.doneQueue().waitPop(10000);
                if (b == nullptr) {
                    ADD_FAILURE() << "the device returned no buffer";
                    break;
                }
                EXPECT_TRUE(playback.bufferDone(b));
            }
            playback.close();
        }
        return test::readFile(audio.played());
    }
    // Built with the fixture, so the ALSA settings are in place before a test makes its PortAudio
    // device.
    test::AudioDir audio;
};

TEST_F(PlaybackThroughAlsa, TheDevicePlaysTheSoundsSamples) {
    struct Row {
        PhoneFormat format;
        uint32_t rate;
        size_t bytes;
        bool pause;
    };
    const Row rows[] = {
        {PhoneFormat::OkiAdpcm, 8000, 20000, false},
        {PhoneFormat::ALaw, 6053, 30001, true},
        {PhoneFormat::Linear8, 6000, 12345, false},
        {PhoneFormat::Linear16, 8117, 40000, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(formatDisplayName(describePhone(r.format, r.rate)));
        const Sound s = phoneSound(dir, r.format, r.rate, r.bytes);
        // The comparison is with one sound alone, so the output file has to start anew for each
        // row.
        EXPECT_EQ(playAll(s, r.pause), decoded(r.format, s.data));
    }
    const Sound w = waveSound(dir, 22050, 16, 2, 200000);
    EXPECT_EQ(playAll(w, false), w.data);
}

// A device whose writes fail (its file is a full disk) ends the playback with the error.
TEST_F(PlaybackThroughAlsa, AWriteTheDeviceFailsIsAPlaybackError) {
    // Opening /dev/full succeeds and writes to it fail for lack of space, so the error comes
    // during playing and not at the opening. The link must exist before the device opens its file.
    std::filesystem::create_symlink("/dev/full", audio.played());
    const Sound s = phoneSound(dir, PhoneFormat::Linear16, 8000, 16000 * 5);
    auto device = makePortAudioOut(kWaveMapper);
    platform::File file = platform::File::openRead(s.path);
    Playback playback(*device, s.info, file, false);
    playback.openDevice();
    EXPECT_EQ(playToEnd(playback, nullptr, 10000), PlayEnd::Failed);
    EXPECT_FALSE(playback.playing());
    playback.close();
}

TEST_F(PlaybackThroughAlsa, AFormatTheDeviceRefusesIsNotPlayed) {
    // The wave file itself is valid and readable. It is the rate of 768000 Hz that the device
    // turns down, before any playback is made.
    const Sound w = waveSound(dir, 768000, 16, 1, 1000);
    auto device = makePortAudioOut(kWaveMapper);
    const auto m = checkPlaybackDevice(*device, w.info.format, w.path);
    ASSERT_TRUE(m.has_value());
    EXPECT_EQ(m->text, kFormatNotSupportedText);
    EXPECT_EQ(m->caption, w.path);
}

}  // namespace
}  // namespace telvane::devices
