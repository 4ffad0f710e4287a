// The device layer: the in-process device, the done queue, the PortAudio device on the test
// ALSA devices, and the matching of stored device names.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "devices/wave_devices.h"
#include "tests/devices/audio_env.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_wave_out.h"

namespace telvane::devices {
namespace {

using test::Bytes;

// The block covers one sample of every channel, so 16-bit stereo gives 4 bytes. An odd depth is
// cut down by the integer division: 12 bits mono gives 1.
WaveFormat pcm(uint32_t rate, uint16_t bits, uint16_t channels = 1) {
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = channels;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(channels * bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

// Gathers finished buffers in the order they are reported. The callback holds a pointer to this
// object, so the object must stay in place while the device can still call it. The vector has no
// lock, which suits a device driven from the test's own thread.
struct Collected {
    std::vector<WaveBuffer*> done;
    DoneNotify notify() {
        return [this](WaveBuffer* b) { done.push_back(b); };
    }
};

// --- The in-process device ------------------------------------------------------------------

TEST(TestWaveOut, PlaysQueuedBuffersInOrderAndReportsEach) {
    TestWaveOut out;
    Collected c;
    ASSERT_EQ(out.open(pcm(8000, 8), false, c.notify()), answer::kNoError);
    Bytes a = test::pattern(100, 1), b = test::pattern(50, 9);
    WaveBuffer ha{a.data(), 100}, hb{b.data(), 50};
    EXPECT_EQ(out.write(ha), answer::kUnprepared);
    ASSERT_EQ(out.prepare(ha), answer::kNoError);
    ASSERT_EQ(out.prepare(hb), answer::kNoError);
    ASSERT_EQ(out.write(ha), answer::kNoError);
    ASSERT_EQ(out.write(hb), answer::kNoError);
    // While a buffer is queued the device may still read it, so unprepare is refused for that
    // buffer and close for the whole device.
    EXPECT_EQ(out.unprepare(ha), answer::kStillPlaying);
    EXPECT_EQ(out.close(), answer::kStillPlaying);
    EXPECT_TRUE(out.finishNext());
    EXPECT_TRUE(out.finishNext());
    // The queue is empty after two buffers, and finishNext reports that with false instead of
    // calling the callback again.
    EXPECT_FALSE(out.finishNext());
    ASSERT_EQ(c.done.size(), 2u);
    EXPECT_EQ(c.done[0], &ha);
    EXPECT_EQ(c.done[1], &hb);
    EXPECT_TRUE(ha.done);
    EXPECT_FALSE(ha.queued);
    Bytes both = a;
    both.insert(both.end(), b.begin(), b.end());
    EXPECT_EQ(out.played(), both);
    Position p;
    ASSERT_EQ(out.position(p), answer::kNoError);
    // 150 one-byte samples at 8000 Hz last 18.75 ms, which integer division cuts to 18.
    EXPECT_EQ(p.value, 150u * 1000 / 8000);
    EXPECT_EQ(out.unprepare(ha), answer::kNoError);
    EXPECT_EQ(out.close(), answer::kNoError);
}

TEST(TestWaveOut, PausedDevicePlaysNothingUntilRestarted) {
    TestWaveOut out;
    Collected c;
    ASSERT_EQ(out.open(pcm(8000, 16), false, c.notify()), answer::kNoError);
    Bytes a = test::pattern(16000, 1);
    WaveBuffer h{a.data(), 16000};
    out.prepare(h);
    out.write(h);
    out.pause();
    // While paused, finishNext must neither play nor report the buffer, even though one is queued.
    EXPECT_FALSE(out.finishNext());
    EXPECT_TRUE(c.done.empty());
    out.restart();
    // 8000 bytes are half the buffer: 4000 samples, or 500 ms. The buffer stays queued, and
    // finishNext then plays only the remaining half, bringing the position to 1000.
    EXPECT_TRUE(out.playBytes(8000));
    Position p;
    out.position(p);
    EXPECT_EQ(p.value, 500u);
    EXPECT_TRUE(out.finishNext());
    out.position(p);
    EXPECT_EQ(p.value, 1000u);
    EXPECT_EQ(out.played(), a);
}

TEST(TestWaveOut, ResetReturnsEveryBufferAndZeroesThePosition) {
    TestWaveOut out;
    Collected c;
    ASSERT_EQ(out.open(pcm(8000, 8), false, c.notify()), answer::kNoError);
    Bytes a = test::pattern(80, 1), b = test::pattern(80, 1);
    WaveBuffer ha{a.data(), 80}, hb{b.data(), 80};
    out.prepare(ha);
    out.prepare(hb);
    out.write(ha);
    out.write(hb);
    // Stops halfway through ha, so the reset meets one part-played and one untouched buffer. Both
    // must come back, and the position returns to zero although the 40 bytes already played stay
    // in played().
    out.playBytes(40);
    ASSERT_EQ(out.reset(), answer::kNoError);
    EXPECT_EQ(c.done.size(), 2u);
    EXPECT_EQ(out.queued(), 0u);
    EXPECT_EQ(out.played().size(), 40u);
    Position p;
    out.position(p);
    EXPECT_EQ(p.value, 0u);
    EXPECT_EQ(out.close(), answer::kNoError);
}

TEST(TestWaveOut, PositionInTheUnitTheDeviceAnswersIn) {
    struct Row {
        PositionUnit unit;
        uint32_t expected;
    };
    // The three expected values name the same point: 4000 bytes of 16-bit mono are 2000 samples,
    // which take 250 ms at 8000 Hz.
    for (const Row& r : {Row{PositionUnit::Milliseconds, 250}, Row{PositionUnit::Samples, 2000},
                         Row{PositionUnit::Bytes, 4000}}) {
        TestWaveOut::Answers answers;
        answers.unit = r.unit;
        TestWaveOut out(answers);
        out.open(pcm(8000, 16), false, nullptr);
        Bytes a = test::pattern(8000, 1);
        WaveBuffer h{a.data(), 8000};
        out.prepare(h);
        out.write(h);
        out.playBytes(4000);
        Position p;
        out.position(p);
        EXPECT_EQ(p.unit, r.unit);
        EXPECT_EQ(p.value, r.expected);
        // Takes the half-played buffer off the device before h and its data go out of scope at the
        // end of this pass.
        out.reset();
    }
}

// --- The done queue ---------------------------------------------------------------------------

TEST(DoneQueue, CarriesBuffersAcrossThreadsInOrderAndWakesTheOwner) {
    DoneQueue q;
    int wakes = 0;
    q.setWake([&] { ++wakes; });
    WaveBuffer b[3];
    std::thread t([&] {
        for (WaveBuffer& x : b) q.push(&x);
    });
    for (WaveBuffer& x : b) EXPECT_EQ(q.waitPop(5000), &x);
    // wakes is a plain int changed on the pushing thread, so it may be read only after the join.
    t.join();
    EXPECT_EQ(wakes, 3);
    EXPECT_EQ(q.pop(), nullptr);
    // On an empty queue, waitPop gives up after its time limit and returns null, just as pop does
    // at once.
    EXPECT_EQ(q.waitPop(1), nullptr);
}

// --- PortAudio on the test devices -------------------------------------------------------------

// Closing a dialog clears its wake while a device thread may be calling it: the clearing must
// wait for that call, or the wake would post to a dialog being destroyed.
TEST(DoneQueue, ClearingTheWakeWaitsForOneInFlight) {
    DoneQueue queue;
    std::atomic<bool> inWake{false};
    std::atomic<bool> release{false};
    std::atomic<bool> finished{false};
    // This wake reports that it has been entered, then spins until released, which holds the
    // device thread inside the call for as long as the test needs.
    queue.setWake([&] {
        inWake = true;
        while (!release) std::this_thread::yield();
        finished = true;
    });
    WaveBuffer b;
    std::thread device([&] { queue.push(&b); });
    while (!inWake) std::this_thread::yield();
    // The release has to come from a third thread, because the main thread is about to block in
    // setWake. The delay gives that call time to start waiting; if it returned early instead,
    // finished would still be false.
    std::thread releaser([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        release = true;
    });
    queue.setWake(nullptr);
    EXPECT_TRUE(finished);
    releaser.join();
    device.join();
    // Clearing the wake drops only the notification; the pushed buffer is still there to be
    // popped.
    EXPECT_EQ(queue.pop(), &b);
}

class PortAudioOut : public ::testing::Test {
  protected:
    test::AudioDir audio;
};

TEST_F(PortAudioOut, ListsTheTestDevicesAndTheMapper) {
    const DeviceNames names = listWaveDevices();
    EXPECT_TRUE(names.mapper);
    // Looks for the two names anywhere in the list, so further devices on the machine do not
    // matter.
    EXPECT_NE(std::find(names.outputs.begin(), names.outputs.end(), "telvane_play"),
              names.outputs.end());
    EXPECT_NE(std::find(names.outputs.begin(), names.outputs.end(), "default"),
              names.outputs.end());
}

TEST_F(PortAudioOut, AnswersFormatQueries) {
    struct Row {
        WaveFormat format;
        int answer;
    };
    WaveFormat adpcm = pcm(8000, 8);
    // Only the tag differs from a format that is accepted, so a refusal must come from the tag
    // itself.
    adpcm.wFormatTag = 0x11;
    WaveFormat badAlign = pcm(8000, 16);
    // 16-bit mono needs blocks of 2 bytes; 3 contradicts the other fields, and the device has to
    // notice.
    badAlign.nBlockAlign = 3;
    const Row rows[] = {
        {pcm(8000, 8), answer::kNoError},
        {pcm(6053, 16), answer::kNoError},
        {pcm(44100, 16, 2), answer::kNoError},
        {pcm(768000, 16), answer::kBadFormat},
        {pcm(8000, 16, 200), answer::kBadFormat},
        {pcm(8000, 12), answer::kBadFormat},
        {adpcm, answer::kBadFormat},
        {badAlign, answer::kBadFormat},
    };
    auto out = makePortAudioOut(kWaveMapper);
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format.nSamplesPerSec << " Hz " << r.format.nChannels
                                        << " ch " << r.format.wBitsPerSample << " bits");
        // The answer must be the same for both values of the second argument.
        EXPECT_EQ(out->query(r.format, false), r.answer);
        EXPECT_EQ(out->query(r.format, true), r.answer);
    }
    // An index with no device behind it still yields an object; the error appears when that object
    // is queried.
    EXPECT_EQ(makePortAudioOut(99)->query(pcm(8000, 8), false), answer::kBadDevice);
    EXPECT_EQ(out->open(pcm(768000, 16), false, nullptr), answer::kBadFormat);
}

// Plays buffers through the device (pausing and resuming after the first when asked) and gives
// back what the device wrote.
Bytes playThrough(const test::AudioDir& audio, const WaveFormat& f,
                  const std::vector<Bytes>& blocks, bool pauseOnce) {
    // Declared outside the inner block so that it outlives the device, whose callback pushes into
    // it by reference.
    DoneQueue q;
    Bytes played;
    {
        // The inner block destroys the device before the file is read, so the result is what it
        // had written by the time it was gone.
        auto out = makePortAudioOut(kWaveMapper);
        EXPECT_EQ(out->open(f, false, [&](WaveBuffer* b) { q.push(b); }), answer::kNoError);
        std::vector<Bytes> data = blocks;
        // Sized in full before the first prepare, because the device is given these headers by
        // address and a growing vector would move them.
        std::vector<WaveBuffer> headers(data.size());
        for (size_t i = 0; i < data.size(); ++i) {
            headers[i] = {data[i].data(), static_cast<uint32_t>(data[i].size())};
            EXPECT_EQ(out->prepare(headers[i]), answer::kNoError);
        }
        // The pause comes before any write and the restart after the last, so the whole list is
        // queued by the time playback may begin.
        if (pauseOnce) out->pause();
        for (WaveBuffer& h : headers) EXPECT_EQ(out->write(h), answer::kNoError);
        if (pauseOnce) out->restart();
        for (WaveBuffer& h : headers) EXPECT_EQ(q.waitPop(10000), &h);
        Position p;
        EXPECT_EQ(out->position(p), answer::kNoError);
        // Expected time from whole frames: the 6053 Hz row has 24712 bytes, so 12356 frames, and
        // 12356 * 1000 / 6053 gives 2041.
        uint64_t frames = 0;
        for (const Bytes& b : blocks) frames += b.size() / f.nBlockAlign;
        EXPECT_EQ(p.value, frames * 1000 / f.nSamplesPerSec);
        for (WaveBuffer& h : headers) EXPECT_EQ(out->unprepare(h), answer::kNoError);
        EXPECT_EQ(out->close(), answer::kNoError);
    }
    return test::readFile(audio.played());
}

TEST_F(PortAudioOut, PlaysExactlyTheBytesQueued) {
    struct Row {
        WaveFormat format;
        std::vector<size_t> sizes;
        bool pause;
    };
    // The large blocks each last one second in their format, and every row ends with a short one,
    // so the tail of the sound must come out without being cut or padded.
    const Row rows[] = {
        {pcm(8000, 8), {8000, 8000, 3000}, false},
        {pcm(8000, 16), {16000, 16000, 16000, 16000, 1234}, false},
        {pcm(11025, 16, 2), {44100, 12}, false},
        {pcm(6053, 16), {12106, 12106, 500}, true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << r.format.nSamplesPerSec << " Hz " << r.format.nChannels
                                        << " ch " << r.format.wBitsPerSample << " bits");
        std::vector<Bytes> blocks;
        Bytes all;
        // Each block gets its own seed, so blocks played twice or in the wrong order would not
        // match the joined bytes.
        uint8_t seed = 3;
        for (size_t n : r.sizes) {
            blocks.push_back(test::pattern(n, seed++));
            all.insert(all.end(), blocks.back().begin(), blocks.back().end());
        }
        EXPECT_EQ(playThrough(audio, r.format, blocks, r.pause), all);
    }
}

TEST_F(PortAudioOut, ResetHandsBackEverythingAndTheDeviceCloses) {
    auto out = makePortAudioOut(kWaveMapper);
    DoneQueue q;
    ASSERT_EQ(out->open(pcm(8000, 16), false, [&](WaveBuffer* b) { q.push(b); }), answer::kNoError);
    std::vector<Bytes> data(4, test::pattern(16000, 1));
    std::vector<WaveBuffer> headers(4);
    // Pausing before the first write keeps all four buffers waiting, which is why the played file
    // must be empty at the end.
    out->pause();
    for (size_t i = 0; i < 4; ++i) {
        headers[i] = {data[i].data(), 16000};
        out->prepare(headers[i]);
        out->write(headers[i]);
    }
    ASSERT_EQ(out->reset(), answer::kNoError);
    // Counting with pop, which does not wait, requires all four buffers to be in the queue once
    // reset has returned.
    int back = 0;
    while (q.pop() != nullptr) ++back;
    EXPECT_EQ(back, 4);
    for (const WaveBuffer& h : headers) {
        EXPECT_TRUE(h.done);
        EXPECT_FALSE(h.queued);
    }
    Position p;
    out->position(p);
    EXPECT_EQ(p.value, 0u);
    EXPECT_EQ(out->close(), answer::kNoError);
    EXPECT_EQ(test::readFile(audio.played()).size(), 0u);
}

// --- Matching the stored names ---------------------------------------------------------------

TEST(MatchDevices, StoredNamesChooseDevicesOrTheMapper) {
    struct Row {
        const char* ini;
        DeviceNames devices;
        int16_t inIndex;
        bool inPresent;
        int16_t outIndex;
        bool outPresent;
        bool mapper;
    };
    // When no name matches, the index equals the device count, one past the last: 1 for one input,
    // 2 for two outputs. The mapper is chosen as -1 and counts as present. With no devices at all
    // the mapper is reported absent even though the list claims one.
    const Row rows[] = {
        // No file: nothing chosen.
        {"", {{"A"}, {"A", "B"}, true}, 1, false, 2, false, true},
        // The first of two equal names wins; names match whole and with case.
        {"[Devices]\nIn=a\nOut=B\n", {{"A"}, {"B", "B"}, true}, 1, false, 0, true, true},
        // A device gone, the mapper's name stored: the mapper when there is one.
        {"[Devices]\nIn=Sound Mapper\nOut=Sound Mapper\n",
         {{"A"}, {"B"}, true},
         -1,
         true,
         -1,
         true,
         true},
        {"[Devices]\nIn=Sound Mapper\nOut=Sound Mapper\n",
         {{"A"}, {"B"}, false},
         1,
         false,
         1,
         false,
         false},
        // No devices at all: no mapper, index 0.
        {"[Devices]\nIn=A\nOut=B\n", {{}, {}, true}, 0, false, 0, false, false},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.ini);
        // Directory and settings are made anew for each row, so nothing stored by one can choose a
        // device in the next.
        test::ScratchDir dir;
        Settings s;
        s.iniPath = dir.file("telvane.ini");
        if (*r.ini) test::writeText(s.iniPath, r.ini);
        matchDevices(s, r.devices);
        // The counts come from the device lists alone and must be right even when no stored name
        // matched.
        EXPECT_EQ(s.recordDevice.count, r.devices.inputs.size());
        EXPECT_EQ(s.playbackDevice.count, r.devices.outputs.size());
        EXPECT_EQ(s.recordDevice.index, r.inIndex);
        EXPECT_EQ(s.recordDevice.present, r.inPresent);
        EXPECT_EQ(s.playbackDevice.index, r.outIndex);
        EXPECT_EQ(s.playbackDevice.present, r.outPresent);
        EXPECT_EQ(s.waveMapperPresent, r.mapper);
    }
}

}  // namespace
}  // namespace telvane::devices
