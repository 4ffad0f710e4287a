// Recording: buffer sizes, what reaches the wave file (lead-in and trim dropped, sizes and
// header), stopping, refusals with their texts, saving, and a recording from the test capture
// device through PortAudio.

#include "devices/recording.h"

#include <gtest/gtest.h>

#include <thread>

#include "platform/faults.h"
#include "sound/wave_file.h"
#include "tests/devices/audio_env.h"
#include "tests/support/test_wave_in.h"

namespace telvane::devices {
namespace {

using platform::FaultInjector;
using platform::FaultOp;
using test::Bytes;

// Counts from here: the n-th call after this one fails.
void armFresh(FaultOp op, long n, bool shortResult = false) {
    FaultInjector::reset();
    FaultInjector::arm(op, n, shortResult);
}

// The range is not checked: from + n must lie within b.
Bytes slice(const Bytes& b, size_t from, size_t n) {
    return Bytes(b.begin() + static_cast<long>(from), b.begin() + static_cast<long>(from + n));
}

// The header a recording of data bytes in format f must carry.
void expectWave(const Bytes& file, const WaveFormat& f, uint32_t data) {
    // A chunk of odd length is followed by one pad byte, which counts in the file and RIFF sizes
    // but not in the data size. For 201 data bytes the file has 246, the RIFF size is 238 and the
    // data size 201.
    const uint32_t pad = data & 1u;
    // Checked first and fatally, because the fixed offsets below would run past the end of a
    // shorter file.
    ASSERT_EQ(file.size(), kRecordHeaderSize + data + pad);
    EXPECT_EQ(std::string(file.begin(), file.begin() + 4), "RIFF");
    EXPECT_EQ(test::get32(file, 4), 36 + data + pad);
    EXPECT_EQ(std::string(file.begin() + 8, file.begin() + 16), "WAVEfmt ");
    EXPECT_EQ(test::get32(file, 16), 16u);
    const auto fmt = f.toBytes();
    // The fmt chunk is 16 bytes long, so the fields up to the bits per sample are compared and
    // cbSize is not part of it.
    EXPECT_EQ(slice(file, 20, 16), Bytes(fmt.begin(), fmt.begin() + 16));
    EXPECT_EQ(std::string(file.begin() + 36, file.begin() + 40), "data");
    EXPECT_EQ(test::get32(file, 40), data);
}

struct SizeCase {
    uint32_t rate;
    uint16_t bits;
    uint32_t buffer;
    uint32_t trim;
};

TEST(RecordSizes, OneSecondBuffersAndATenthForLeadInAndTrim) {
    // The trim is a tenth of the buffer, cut down: 11025 gives 1102 and 12106 gives 1210.
    const SizeCase cases[] = {{11025, 8, 11025, 1102}, {44100, 16, 88200, 8820},
                              {8000, 8, 8000, 800},    {6053, 16, 12106, 1210},
                              {8117, 8, 8117, 811},    {16000, 16, 32000, 3200}};
    for (const SizeCase& c : cases) {
        SCOPED_TRACE(c.rate);
        const WaveFormat f = recordFormat(c.rate, c.bits);
        EXPECT_EQ(f.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_EQ(f.nChannels, 1);
        EXPECT_EQ(f.nBlockAlign, c.bits / 8);
        EXPECT_EQ(f.nAvgBytesPerSec, c.rate * (c.bits / 8));
        EXPECT_EQ(f.cbSize, 0);
        EXPECT_EQ(recordBufferBytes(f), c.buffer);
        EXPECT_EQ(recordTrimBytes(f), c.trim);
    }
}

TEST(RecordSizes, LengthAndFormatTexts) {
    const WaveFormat f = recordFormat(8000, 8);
    // 22400 bytes at 8000 a second are 2.8 seconds. The minutes appear from the length itself:
    // 520008 bytes are 65.001 seconds, so the text becomes 1 Min 05 Sec 001.
    EXPECT_EQ(recordLengthText(22400, f), "2 Sec 800");
    EXPECT_EQ(recordLengthText(0, f), "0 Sec 000");
    EXPECT_EQ(recordLengthText(8000 * 65 + 8, f), "1 Min 05 Sec 001");
    EXPECT_EQ(formatText(recordFormat(44100, 16)), "16 bits PCM");
}

class RecordingTest : public ::testing::Test {
  protected:
    // The fault settings are shared by the whole process, so a fault left armed by one test could
    // strike in the next.
    void SetUp() override { FaultInjector::reset(); }
    void TearDown() override { FaultInjector::reset(); }
    std::string temp() const { return dir.file("rec.wav"); }
    test::ScratchDir dir;
};

TEST_F(RecordingTest, ThreeSecondsLoseTheirFirstAndLastTenth) {
    TestWaveIn device;
    Recording rec(device, temp());
    ASSERT_FALSE(rec.start(recordFormat(8000, 8)));
    EXPECT_TRUE(rec.recording());
    EXPECT_EQ(device.queued(), 4u);
    EXPECT_EQ(device.capture(24000), 24000u);
    rec.drain();
    EXPECT_EQ(device.queued(), 4u);  // full buffers go back to the device
    // The position counts all that was captured, including the lead-in that does not reach the
    // file.
    EXPECT_EQ(rec.positionMs(), 3000u);
    rec.stop();
    EXPECT_FALSE(rec.recording());
    EXPECT_FALSE(rec.saved());
    EXPECT_FALSE(device.isOpen());
    // Of 24000 bytes, the first 800 are dropped as the lead-in and the last 800 are trimmed at the
    // stop.
    EXPECT_EQ(rec.written(), 22400u);
    EXPECT_EQ(recordLengthText(rec.written(), rec.format()), "2 Sec 800");
    const Bytes file = test::readFile(temp());
    expectWave(file, recordFormat(8000, 8), 22400);
    EXPECT_EQ(slice(file, kRecordHeaderSize, 22400), slice(device.recorded(), 800, 22400));
    const std::vector<std::string> start = {"open",     "add 8000", "add 8000",
                                            "add 8000", "add 8000", "start"};
    // Just the first six calls are compared, since the buffers queued again by drain() add more
    // calls after them. All four buffers must be with the device before it starts.
    EXPECT_EQ(std::vector<std::string>(device.calls().begin(), device.calls().begin() + 6), start);
    EXPECT_EQ(device.calls().back(), "close");
}

// A device faster than real time (a capture file read as fast as asked): every buffer is full
// again the moment it is queued.
class EagerWaveIn : public TestWaveIn {
  public:
    // The buffer is filled before add() returns, so whoever queues it finds it full already.
    // Buffers queued before the start wait, as a device that is not started captures nothing.
    int add(WaveBuffer& buffer) override {
        const int r = TestWaveIn::add(buffer);
        if (r == answer::kNoError && isStarted()) capture(buffer.length);
        return r;
    }
    int start() override {
        const int r = TestWaveIn::start();
        // Fills the buffers that were queued before the start. The 8000 is one second of 8-bit
        // sound at 8000 Hz, so the class suits that format.
        if (r == answer::kNoError) capture(static_cast<uint32_t>(queued()) * 8000);
        return r;
    }
};

TEST_F(RecordingTest, AnEagerDeviceStillLetsTheOwnerStopBetweenBuffers) {
    EagerWaveIn device;
    Recording rec(device, temp());
    ASSERT_FALSE(rec.start(recordFormat(8000, 8)));
    // Each wait hands one buffer over and each drain at most the four in flight, however fast
    // the device refills them, so a length can be checked between buffers.
    ASSERT_TRUE(rec.wait(0));
    // The first buffer has lost its lead-in, which leaves 7200 bytes. No waiting time is needed,
    // because start() already returned four full buffers.
    EXPECT_EQ(rec.written(), 8000u - 800u);
    rec.drain();
    // Four more buffers make five in all: 40000 bytes less the lead-in of 800, or 39200.
    EXPECT_EQ(rec.written(), 5 * 8000u - 800u);
    rec.stop();
    EXPECT_FALSE(rec.recording());
    // The four buffers returned full at the stop are kept; the last tenth is trimmed.
    EXPECT_EQ(rec.written(), 9 * 8000u - 1600u);
    expectWave(test::readFile(temp()), recordFormat(8000, 8), rec.written());
}

TEST_F(RecordingTest, PartBuffersAtStopAndOddLengthsArePadded) {
    struct Case {
        uint32_t rate;
        uint16_t bits;
        uint32_t captured;
        uint32_t data;
    };
    // In the first row 1801 less 800 leaves 1001, and the trim of 800 leaves 201. In the last row
    // the two cuts of 8820 take 17640 from 89200, which leaves 71560.
    const Case cases[] = {
        {8000, 8, 1801, 201},  // odd: a pad byte follows the data
        {8000, 8, 500, 500},   // stopped within the lead-in: kept whole, nothing trimmed
        {8000, 8, 1500, 700},  // fewer than trim after the lead-in: kept as it is
        {11025, 8, 11025 * 2 + 5, 11025 * 2 + 5 - 2204},
        {44100, 16, 88200 + 1000, 88200 + 1000 - 17640},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.captured);
        TestWaveIn device;
        Recording rec(device, temp());
        const WaveFormat f = recordFormat(c.rate, c.bits);
        ASSERT_FALSE(rec.start(f));
        device.capture(c.captured);
        rec.drain();
        rec.stop();
        EXPECT_EQ(rec.written(), c.data);
        const Bytes file = test::readFile(temp());
        expectWave(file, f, c.data);
        // A take longer than the lead-in starts right after it in the captured bytes. The 500-byte
        // take did not get that far, so it starts at 0.
        const uint32_t from = c.captured > recordTrimBytes(f) ? recordTrimBytes(f) : 0;
        EXPECT_EQ(slice(file, kRecordHeaderSize, c.data), slice(device.recorded(), from, c.data));
        // The file is also read through the chunk finder, which must report the data size without
        // the pad byte.
        const auto chunk = findDataChunk(temp());
        ASSERT_TRUE(chunk);
        EXPECT_EQ(chunk->offset, kRecordHeaderSize);
        EXPECT_EQ(chunk->size, c.data);
    }
}

TEST_F(RecordingTest, PositionInEveryUnitTheDeviceAnswers) {
    for (PositionUnit unit :
         {PositionUnit::Milliseconds, PositionUnit::Samples, PositionUnit::Bytes}) {
        TestWaveIn::Answers a;
        a.unit = unit;
        TestWaveIn device(a);
        Recording rec(device, temp());
        // The position is 0 before the start and again after the stop, when the device is closed
        // and cannot be asked.
        EXPECT_EQ(rec.positionMs(), 0u);
        ASSERT_FALSE(rec.start(recordFormat(22050, 16)));
        // At 44100 bytes a second this is 500 ms, 11025 samples or 22050 bytes, depending on the
        // unit of the answer.
        device.capture(22050);  // half a second
        EXPECT_EQ(rec.positionMs(), 500u);
        rec.stop();
        EXPECT_EQ(rec.positionMs(), 0u);
    }
}

TEST_F(RecordingTest, ANewRecordingReplacesAnUnsavedOne) {
    TestWaveIn device;
    Recording rec(device, temp());
    ASSERT_FALSE(rec.start(recordFormat(8000, 8)));
    device.capture(16000);
    rec.stop();
    ASSERT_FALSE(rec.saved());
    // Starting again gives up the unsaved take, so from here there is nothing left to save and
    // saved() is true.
    ASSERT_FALSE(rec.start(recordFormat(11025, 16)));
    EXPECT_TRUE(rec.saved());
    device.capture(22050 * 2);
    rec.stop();
    // A tenth of 22050 is 2205, which would split a 16-bit sample, so each cut is 2204 bytes. A
    // header or bytes left from the longer-running first take would show here.
    expectWave(test::readFile(temp()), recordFormat(11025, 16), 44100 - 2 * 2204);
}

TEST_F(RecordingTest, RefusalsAndFailuresAtStartRecordNothing) {
    struct Case {
        const char* name;
        TestWaveIn::Answers answers;
        std::string temp;  // "" for no temporary path
        // FaultOp::Count stands for no fault, and the loop arms nothing for it.
        FaultOp fault;
        long faultAt;
        const char* text;
    };
    TestWaveIn::Answers badFormat, busy, prepare, add, start;
    badFormat.open = answer::kBadFormat;
    busy.open = answer::kAllocated;
    prepare.prepare = answer::kNoMemory;
    // By the time this add fails, the recording has already queued a buffer, which has to be taken
    // back before the device closes.
    add.addFailAt = 2;
    start.start = answer::kError;
    const std::string t = temp();
    const Case cases[] = {
        {"format", badFormat, t, FaultOp::Count, 0, kRecordFormatText},
        {"busy", busy, t, FaultOp::Count, 0, kRecordOpenText},
        {"prepare", prepare, t, FaultOp::Count, 0, kRecordErrorText},
        {"add", add, t, FaultOp::Count, 0, kRecordErrorText},
        {"start", start, t, FaultOp::Count, 0, kRecordErrorText},
        {"no temp", {}, "", FaultOp::Count, 0, kRecordErrorText},
        {"create", {}, t, FaultOp::Create, 1, kRecordErrorText},
        {"memory", {}, t, FaultOp::Allocate, 3, kRecordErrorText},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FaultInjector::reset();
        // Each case begins with an empty file, so that bytes left by an earlier case cannot be
        // mistaken for its own.
        test::writeFile(t, {});
        TestWaveIn device(c.answers);
        Recording rec(device, c.temp);
        if (c.fault != FaultOp::Count) armFresh(c.fault, c.faultAt);
        const auto refused = rec.start(recordFormat(8000, 8));
        // The fault is cleared before the checks, so it cannot strike the test's own file reading.
        FaultInjector::reset();
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->text, c.text);
        EXPECT_EQ(refused->caption, "Record");
        EXPECT_FALSE(rec.recording());
        EXPECT_TRUE(rec.saved());
        EXPECT_FALSE(device.isOpen());
        // A refused start must undo what it had done: no buffer stays with the device, the device
        // is closed, and there is no take waiting to be saved.
        EXPECT_EQ(device.queued(), 0u);
        EXPECT_EQ(test::readFile(t).size(), 0u);
    }
    EXPECT_EQ(std::string(kRecordFormatText),
              "Sorry, the chosen format is not supported\r\nby the current wave in device.");
}

TEST_F(RecordingTest, AFailedWriteEndsTheRecordingWithNothingKept) {
    TestWaveIn device;
    Recording rec(device, temp());
    ASSERT_FALSE(rec.start(recordFormat(8000, 8)));
    // Armed after start(), so the fault hits the first write that follows and the start itself
    // succeeds.
    armFresh(FaultOp::Write, 1);
    // The bound of twelve buffers ends the loop even if the write error were not noticed.
    for (int i = 0; i < 12 && rec.recording(); ++i) {
        device.capture(8000);
        rec.drain();
    }
    // The recording may have ended by itself already, so stop() must cope with that and leave the
    // error to be taken.
    rec.stop();
    FaultInjector::reset();
    const auto e = rec.takeError();
    ASSERT_TRUE(e);
    EXPECT_EQ(e->text, kRecordErrorText);
    EXPECT_FALSE(rec.recording());
    EXPECT_TRUE(rec.saved());
    EXPECT_FALSE(device.isOpen());
    EXPECT_EQ(test::readFile(temp()).size(), 0u);
}

// A device that breaks after some buffers: the take is lost whole, never saved in part.
TEST_F(RecordingTest, ADeviceThatFailsEndsTheRecordingWithNothingKept) {
    for (const int failAfter : {0, 1, 3, 6}) {
        // The failure can be found in two places: by drain() during the take, or by stop() when
        // the owner stops before draining.
        for (const bool stopFirst : {false, true}) {
            SCOPED_TRACE(std::to_string(failAfter) + (stopFirst ? " buffers, then Stop" : ""));
            TestWaveIn::Answers a;
            a.failAfter = failAfter;
            TestWaveIn device(a);
            Recording rec(device, temp());
            ASSERT_FALSE(rec.start(recordFormat(8000, 8)));
            for (int i = 0; i < 12 && rec.recording(); ++i) {
                device.capture(8000);
                // Leaves the broken device undrained, so that stop() is the first to meet the
                // failure.
                if (stopFirst && device.isBroken()) break;
                rec.drain();
            }
            if (stopFirst) rec.stop();
            EXPECT_TRUE(device.isBroken());
            const auto e = rec.takeError();
            ASSERT_TRUE(e);
            EXPECT_EQ(e->text, kRecordErrorText);
            EXPECT_EQ(e->caption, kRecordCaption);
            EXPECT_TRUE(rec.deviceFailed());
            EXPECT_FALSE(rec.recording());
            EXPECT_TRUE(rec.saved());
            // Goes back to 0 even when buffers had arrived before the break, as with six of them.
            EXPECT_EQ(rec.written(), 0u);
            EXPECT_FALSE(device.isOpen());
            EXPECT_EQ(test::readFile(temp()).size(), 0u);
        }
    }
}

// A take of a given length ends by itself at exactly that many bytes after the lead-in.
TEST_F(RecordingTest, ALimitedTakeEndsAtItsLengthToTheSample) {
    struct Case {
        uint32_t rate;
        uint16_t bits;
        // Bytes to keep after the lead-in. For 16000 at 8000 Hz and 8 bits the device must deliver
        // 16800, so just 800 bytes of the third buffer are used.
        uint32_t limit;
    } cases[] = {{8000, 8, 16000}, {8000, 16, 48000}, {6053, 8, 6053}, {11025, 16, 22050 * 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.rate) + " Hz, " + std::to_string(c.bits) + " bits");
        TestWaveIn::Answers a;
        // The device captures by itself, because recordToLimit() holds this thread until the take
        // ends.
        a.freeRunning = true;
        TestWaveIn device(a);
        const WaveFormat f = recordFormat(c.rate, c.bits);
        Recording rec(device, temp());
        ASSERT_FALSE(rec.start(f, c.limit));
        EXPECT_EQ(recordToLimit(rec, nullptr, 5000), TakeEnd::Complete);
        EXPECT_FALSE(rec.takeError());
        // Exactly the limit: a take that ends by itself loses its lead-in but has no last tenth
        // trimmed.
        EXPECT_EQ(rec.written(), c.limit);
        const Bytes file = test::readFile(temp());
        expectWave(file, f, c.limit);
        EXPECT_EQ(slice(file, kRecordHeaderSize, c.limit),
                  slice(device.recorded(), recordTrimBytes(f), c.limit));
        EXPECT_FALSE(device.isOpen());
    }
}

TEST_F(RecordingTest, ALimitedTakeEndsInAFailureOrAStop) {
    for (const int failAfter : {0, 2}) {
        TestWaveIn::Answers a;
        a.freeRunning = true;
        a.failAfter = failAfter;
        TestWaveIn device(a);
        Recording rec(device, temp());
        // Five seconds and the lead-in need six buffers, so a break after two at most comes before
        // the limit.
        ASSERT_FALSE(rec.start(recordFormat(8000, 8), 8000 * 5));
        EXPECT_EQ(recordToLimit(rec, nullptr, 5000), TakeEnd::Failed);
        const auto e = rec.takeError();
        ASSERT_TRUE(e);
        EXPECT_EQ(e->text, kRecordErrorText);
        EXPECT_EQ(test::readFile(temp()).size(), 0u);
    }
    // Asked to stop before the device has filled anything.
    TestWaveIn device;
    Recording rec(device, temp());
    ASSERT_FALSE(rec.start(recordFormat(8000, 8), 8000));
    // This device is not free running and nothing is captured, so the take can end through the
    // stop request and not through its length.
    EXPECT_EQ(recordToLimit(
                  rec, [] { return true; }, 5000),
              TakeEnd::Stopped);
    EXPECT_FALSE(rec.recording());
    EXPECT_FALSE(device.isOpen());
}

TEST_F(RecordingTest, SavingCopiesTheRecordingAndReplacesOnlyWhenComplete) {
    TestWaveIn device;
    const std::string tempPath = platform::drawTempName();
    ASSERT_FALSE(tempPath.empty());
    Recording rec(device, tempPath);
    ASSERT_FALSE(rec.start(recordFormat(8000, 16)));
    // Two full buffers and one more sample, so the file to be copied also contains part of a
    // buffer returned at the stop.
    device.capture(16000 * 2 + 2);
    rec.stop();
    const Bytes recorded = test::readFile(tempPath);
    const std::string target = dir.file("mine.wav");
    const Bytes old = {'o', 'l', 'd'};
    test::writeFile(target, old);

    // The three failures that follow hit the same take, one after another. Each must leave the old
    // target as it was and the temporary file in place, so that saving can be tried again.
    armFresh(FaultOp::Write, 1, true);
    auto failed = rec.saveAs(target);
    FaultInjector::reset();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, kRecordOutputText);
    EXPECT_EQ(test::readFile(target), old);
    EXPECT_FALSE(rec.saved());
    EXPECT_TRUE(rec.tempPresent());

    armFresh(FaultOp::Create, 1);
    failed = rec.saveAs(target);
    FaultInjector::reset();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, "Sorry, cannot open output file.");
    EXPECT_EQ(test::readFile(target), old);

    armFresh(FaultOp::Allocate, 1);
    failed = rec.saveAs(target);
    FaultInjector::reset();
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->text, kRecordNoMemoryText);

    // With no fault armed the same call succeeds, and the temporary file goes once its copy is
    // complete.
    ASSERT_FALSE(rec.saveAs(target));
    EXPECT_EQ(test::readFile(target), recorded);
    EXPECT_TRUE(rec.saved());
    EXPECT_FALSE(rec.tempPresent());
    EXPECT_FALSE(platform::fileExists(tempPath));
    EXPECT_EQ(dir.tempFiles().size(), 0u);
    EXPECT_EQ(dir.entries().size(), 1u);  // only the saved file
}

TEST_F(RecordingTest, DiscardDeletesTheTemporaryFile) {
    TestWaveIn device;
    const std::string tempPath = platform::drawTempName();
    Recording rec(device, tempPath);
    ASSERT_FALSE(rec.start(recordFormat(8000, 8)));
    // More than a buffer, so there is a real take in the file when it is discarded.
    device.capture(9000);
    rec.stop();
    rec.discard();
    EXPECT_FALSE(platform::fileExists(tempPath));
    EXPECT_EQ(dir.tempFiles().size(), 0u);
}

// Through PortAudio from the test capture device, which reads rec.raw as fast as it is asked.
class PortAudioRecording : public ::testing::TestWithParam<uint16_t> {
  protected:
    test::AudioDir audio;
};

TEST_P(PortAudioRecording, SavesExactlyTheSamplesTheDeviceDelivered) {
    const WaveFormat f = recordFormat(8000, GetParam());
    const uint32_t second = recordBufferBytes(f);
    // The device reads faster than real time and goes on until the stop, so the source is much
    // longer than the two seconds asked for.
    Bytes source(second * 16);
    // i * 13 alone repeats every 256 bytes. Adding i / 509 shifts the pattern as it goes on, so a
    // lost or repeated block shows up in the comparison.
    for (size_t i = 0; i < source.size(); ++i) source[i] = static_cast<uint8_t>(i * 13 + i / 509);
    test::writeFile(audio.recorded(), source);
    auto device = makePortAudioIn(kWaveMapper);
    const std::string tempPath = audio.dir().file("take.wav");
    Recording rec(*device, tempPath);
    ASSERT_FALSE(rec.start(f));
    const uint32_t trim = recordTrimBytes(f);
    // Ends after at least two buffers, as the first one counts without its lead-in. More may have
    // arrived by then.
    while (rec.written() < 2 * second - trim) {
        ASSERT_TRUE(rec.wait(10000));
    }
    rec.stop();
    ASSERT_FALSE(rec.recording());
    const uint32_t data = rec.written();
    // The stop trims another tenth from what the loop waited for. For 8 bits that makes at least
    // 14400 bytes, and at most 94400, well inside the 128000 of the source.
    EXPECT_GE(data, 2 * second - 2 * trim);
    EXPECT_LE(data + 2 * trim, 12 * second);
    const Bytes file = test::readFile(tempPath);
    expectWave(file, f, data);
    EXPECT_EQ(slice(file, kRecordHeaderSize, data), slice(source, trim, data));
}

INSTANTIATE_TEST_SUITE_P(Resolutions, PortAudioRecording, ::testing::Values(8, 16));

TEST(PortAudioIn, RefusesWhatNoStreamCarries) {
    test::AudioDir audio;
    // The capture file is there, so a refusal below cannot come from missing input.
    test::writeFile(audio.recorded(), Bytes(8000));
    auto device = makePortAudioIn(kWaveMapper);
    // An impossible rate and an unsupported sample size both count as a bad format, while a device
    // number that does not exist has an answer of its own.
    EXPECT_EQ(device->open(recordFormat(768000, 16), nullptr), answer::kBadFormat);
    EXPECT_EQ(device->open(recordFormat(8000, 12), nullptr), answer::kBadFormat);
    EXPECT_EQ(makePortAudioIn(99)->open(recordFormat(8000, 8), nullptr), answer::kBadDevice);
    Recording rec(*device, audio.dir().file("x.wav"));
    // The same refusal seen through Recording, where the device's answer becomes the text for the
    // user.
    const auto m = rec.start(recordFormat(768000, 8));
    ASSERT_TRUE(m);
    EXPECT_EQ(m->text, kRecordFormatText);
}

}  // namespace
}  // namespace telvane::devices
