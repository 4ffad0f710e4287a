// The input device layer: the in-process device, and the PortAudio device reading the test
// capture device's rec.raw.

#include "devices/wave_in.h"

#include <gtest/gtest.h>

#include "devices/wave_devices.h"
#include "tests/devices/audio_env.h"
#include "tests/support/test_wave_in.h"

namespace telvane::devices {
namespace {

using test::Bytes;

// Derives the two dependent fields from rate and bits: 16 bits at 8000 Hz gives a block of 2 bytes
// and 16000 bytes per second, which the tests below use to size their buffers.
WaveFormat mono(uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.wBitsPerSample = bits;
    f.nBlockAlign = static_cast<uint16_t>(bits / 8);
    f.nAvgBytesPerSec = rate * f.nBlockAlign;
    return f;
}

TEST(TestWaveIn, FillsQueuedBuffersInOrderAndResetHandsBackWhatEachHolds) {
    TestWaveIn in;
    std::vector<WaveBuffer*> back;
    ASSERT_EQ(in.open(mono(8000, 8), [&](WaveBuffer* b) { back.push_back(b); }), answer::kNoError);
    Bytes a(100), b(100), c(100);
    WaveBuffer ha{a.data(), 100}, hb{b.data(), 100}, hc{c.data(), 100};
    // A buffer must be prepared before it can be added. The refused call must leave nothing
    // queued, since the loop below prepares and adds the same buffer again.
    EXPECT_EQ(in.add(ha), answer::kUnprepared);
    for (WaveBuffer* h : {&ha, &hb, &hc}) {
        ASSERT_EQ(in.prepare(*h), answer::kNoError);
        ASSERT_EQ(in.add(*h), answer::kNoError);
    }
    EXPECT_EQ(in.capture(50), 0u);  // not started
    ASSERT_EQ(in.start(), answer::kNoError);
    // 130 bytes fill all 100 of ha and the first 30 of hb. Only a full buffer is handed back, so
    // hb stays with the device, and neither unprepare nor close may succeed yet.
    EXPECT_EQ(in.capture(130), 130u);
    ASSERT_EQ(back, std::vector<WaveBuffer*>{&ha});
    EXPECT_EQ(ha.recorded, 100u);
    EXPECT_EQ(in.unprepare(hb), answer::kStillPlaying);
    EXPECT_EQ(in.close(), answer::kStillPlaying);
    Position p;
    ASSERT_EQ(in.position(p), answer::kNoError);
    EXPECT_EQ(p.value, 16u);  // 130 samples at 8 kHz
    ASSERT_EQ(in.reset(), answer::kNoError);
    // Reset returns the part-filled hb and the untouched hc in queue order; recorded tells how
    // many bytes of each are valid.
    EXPECT_EQ(back, (std::vector<WaveBuffer*>{&ha, &hb, &hc}));
    EXPECT_EQ(hb.recorded, 30u);
    EXPECT_EQ(hc.recorded, 0u);
    EXPECT_EQ(Bytes(a.begin(), a.end()), Bytes(in.recorded().begin(), in.recorded().begin() + 100));
    EXPECT_EQ(Bytes(b.begin(), b.begin() + 30),
              Bytes(in.recorded().begin() + 100, in.recorded().end()));
    EXPECT_EQ(in.close(), answer::kNoError);
}

class PortAudioCapture : public ::testing::TestWithParam<uint16_t> {
  protected:
    test::AudioDir audio;
};

TEST_P(PortAudioCapture, RecordsExactlyTheCaptureDevicesSamples) {
    const WaveFormat f = mono(8000, GetParam());
    Bytes source(f.nAvgBytesPerSec * 2);
    // The i * 5 term repeats every 256 bytes, while i / 263 steps up once per 263, so the cycles
    // differ and lost or shifted samples show in the comparison.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 5 + i / 263);
    test::writeFile(audio.recorded(), source);
    auto in = makePortAudioIn(kWaveMapper);
    DoneQueue q;
    ASSERT_EQ(in->open(f, [&](WaveBuffer* b) { q.push(b); }), answer::kNoError);
    // Each buffer holds half a second and the source two seconds, so the capture cannot run out of
    // data before both are full.
    Bytes a(f.nAvgBytesPerSec / 2), b(f.nAvgBytesPerSec / 2);
    WaveBuffer ha{a.data(), static_cast<uint32_t>(a.size())};
    WaveBuffer hb{b.data(), static_cast<uint32_t>(b.size())};
    for (WaveBuffer* h : {&ha, &hb}) {
        ASSERT_EQ(in->prepare(*h), answer::kNoError);
        ASSERT_EQ(in->add(*h), answer::kNoError);
    }
    ASSERT_EQ(in->start(), answer::kNoError);
    EXPECT_EQ(q.waitPop(10000), &ha);
    EXPECT_EQ(q.waitPop(10000), &hb);
    EXPECT_EQ(ha.recorded, ha.length);
    EXPECT_EQ(hb.recorded, hb.length);
    ASSERT_EQ(in->reset(), answer::kNoError);
    EXPECT_EQ(in->close(), answer::kNoError);
    Bytes got = a;
    got.insert(got.end(), b.begin(), b.end());
    // Joining both buffers also checks that no sample is lost or doubled where recording passes
    // from one to the other.
    EXPECT_EQ(got, Bytes(source.begin(), source.begin() + static_cast<long>(got.size())));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PortAudioCapture, ::testing::Values(8, 16));

TEST(PortAudioInReset, HandsBackQueuedBuffersWhenNothingWasStarted) {
    test::AudioDir audio;
    test::writeFile(audio.recorded(), Bytes(16000));
    auto in = makePortAudioIn(kWaveMapper);
    DoneQueue q;
    ASSERT_EQ(in->open(mono(8000, 8), [&](WaveBuffer* b) { q.push(b); }), answer::kNoError);
    Bytes a(8000);
    WaveBuffer h{a.data(), 8000};
    ASSERT_EQ(in->prepare(h), answer::kNoError);
    ASSERT_EQ(in->add(h), answer::kNoError);
    EXPECT_EQ(in->close(), answer::kStillPlaying);
    ASSERT_EQ(in->reset(), answer::kNoError);
    // A plain pop does not wait, so the buffer must already be in the queue when reset returns.
    EXPECT_EQ(q.pop(), &h);
    EXPECT_EQ(h.recorded, 0u);
    EXPECT_EQ(in->close(), answer::kNoError);
}

}  // namespace
}  // namespace telvane::devices
