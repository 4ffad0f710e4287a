/*
 * Tests waveform drawing by comparing the scanner's low/high columns with a slow reference worked
 * out straight from known samples. A generator builds a sound in a given format and returns its
 * bytes, its description and the samples a correct decoder must give. The parameterised tests
 * write those bytes to a scratch file, step a scanner over it until it stops, then compare whole
 * scans and parts of scans with the reference. The remaining tests use fixed inputs for libsndfile
 * sources, damaged sizes, refusals, injected faults, folding columns to pixels, and time axis
 * marks.
 */
#include "sound/waveform_summary.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "platform/faults.h"
#include "sound/codecs.h"
#include "sound/open_sound.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// One frame's samples on the 16-bit scale.
using Frames = std::vector<std::vector<int16_t>>;

// Reference result: frame f goes to column f * n / frames.size(), and all channels of the frame
// widen that one column. With 10 frames and 4 columns the columns take 3, 2, 3 and 2 frames.
// Having no more columns than frames means no column stays empty, and without frames the result is
// empty and the division is never reached.
std::vector<WaveColumn> naiveColumns(const Frames& frames, size_t columns) {
    const size_t n = std::min(columns, frames.size());
    std::vector<WaveColumn> out(n);
    for (size_t f = 0; f < frames.size(); ++f) {
        WaveColumn& c = out[f * n / frames.size()];
        for (int16_t v : frames[f]) {
            c.low = std::min(c.low, v);
            c.high = std::max(c.high, v);
        }
    }
    return out;
}

// The frames of one channel only.
Frames channelOf(const Frames& frames, size_t channel) {
    Frames out;
    for (const auto& f : frames) out.push_back({f[channel]});
    return out;
}

// A sound of `count` frames in one of the formats we draw, with the samples it decodes to.
struct Case {
    const char* name;
    uint16_t tag;  // wave tag, or a phone tag for a headerless file
    uint16_t bits;
    uint16_t channels;
    // Must be even for Oki: two codes share a byte, so a file size cannot tell that the last half
    // byte is unused.
    size_t count;
    // Columns asked for; when this exceeds count, the result has only count columns.
    size_t columns;
};

// Repeatable samples, so that expected values need no stored data. For i = 1, channel 0 gives 7919
// - 32768 = -24849 and channel 1 gives 47112 - 32768 = 14344, which exposes swapped lanes. The
// multiplier 7919 is odd, so apart from the spikes a channel runs through all 65536 values before
// repeating.
int16_t pattern(size_t i, uint16_t ch) {
    // Spread over the whole range, different per channel, with a spike now and then.
    const int v = static_cast<int>((i * 7919 + ch * 104729) % 65536) - 32768;
    // Frame 0 is a spike too, and a spike hits every channel in the same frame.
    return static_cast<int16_t>(i % 997 == 0 ? 32767 : v);
}

// The three members must agree: info describes the bytes in file, and frames holds what decoding
// them yields, which for lossy formats differs from the pattern that went in.
struct Made {
    Bytes file;
    SoundInfo info;
    Frames frames;
};

// Encodes the pattern sample by sample and records the decoded value next to it, so the tests
// compare with what the format can really hold. Channels are interleaved within a frame, as in a
// wave file.
Made make(const Case& c) {
    Made m;
    Bytes data;
    // Both states live across the whole loop, because the meaning of an Oki code depends on the
    // codes before it. The decoder state is kept apart from the encoder's, so it sees just what a
    // reader of the file sees.
    OkiAdpcmState enc, dec;
    adpcmInit(enc);
    adpcmInit(dec);
    for (size_t i = 0; i < c.count; ++i) {
        std::vector<int16_t> frame;
        for (uint16_t ch = 0; ch < c.channels; ++ch) {
            const int16_t v = pattern(i, ch);
            if (c.tag == PHONE_OKI_ADPCM) {
                // Two codes a byte; the frame is what the decoder makes of the code.
                const int code = adpcmEncode(v / 16, enc);
                // The codec works on a 12-bit scale: v / 16 lies in -2048 to 2047, and the factor
                // 16 brings the result back to the 16-bit scale.
                frame.push_back(static_cast<int16_t>(adpcmDecode(code, dec) * 16));
                // Even frames start a new byte in its high half and odd frames fill the low half.
                // The choice rests on the frame number alone, so this branch works for one channel
                // only.
                if (i % 2 == 0)
                    data.push_back(static_cast<uint8_t>(code << 4));
                else
                    data.back() = static_cast<uint8_t>(data.back() | code);
            } else if (c.tag == PHONE_ALAW || c.tag == 6) {
                data.push_back(alawEncode(v));
                frame.push_back(alawDecode(data.back()));
            } else if (c.tag == PHONE_MULAW || c.tag == 7) {
                data.push_back(mulawEncode(v));
                frame.push_back(mulawDecode(data.back()));
            } else if (c.bits == 8) {
                // Keeps the top byte, rounding down: -24849 becomes -98, and the expected sample
                // is -98 * 256 = -25088. Wave files store 8-bit samples unsigned, here as -98 +
                // 128 = 30, while the headerless linear format stores the signed byte itself.
                const int8_t s = static_cast<int8_t>(v >> 8);
                data.push_back(c.tag == 1 ? static_cast<uint8_t>(s + 128)
                                          : static_cast<uint8_t>(s));
                frame.push_back(static_cast<int16_t>(s * 256));
            } else {
                // 16 bits, or wider with v in the two top bytes.
                for (int pad = 16; pad < c.bits; pad += 8) data.push_back(0x5A);
                // Samples are stored low byte first, so the padding comes before v. At 24 bits
                // that is one 0x5A byte, whose value must not show in the expected 16-bit sample.
                test::put16(data, static_cast<uint16_t>(v));
                frame.push_back(v);
            }
        }
        m.frames.push_back(frame);
    }
    // A headerless file is the sample data alone, so its description comes from the chosen format,
    // the rate and the byte count.
    if (isPhoneTag(c.tag)) {
        m.file = data;
        PhoneFormat f = c.tag == PHONE_OKI_ADPCM ? PhoneFormat::OkiAdpcm
                        : c.tag == PHONE_ALAW    ? PhoneFormat::ALaw
                        : c.tag == PHONE_MULAW   ? PhoneFormat::MuLaw
                        : c.bits == 8            ? PhoneFormat::Linear8
                                                 : PhoneFormat::Linear16;
        m.info = describePhoneFile(f, 8000, static_cast<uint32_t>(data.size()));
    } else {
        // The description is filled in by hand rather than parsed, so its data offset has to
        // follow the layout written here. A 16-byte "fmt " chunk without extra chunks gives 12 + 8
        // + 16 + 0 + 8 = 44; an extra chunk moves the data further back by its full size.
        test::WaveSpec w;
        w.tag = c.tag;
        w.bits = c.bits;
        w.channels = c.channels;
        w.data = data;
        if (c.tag != 1) w.extraChunks = test::chunk("fact", {0, 0, 0, 0});
        m.file = test::makeWave(w);
        m.info.isWaveFile = true;
        m.info.formatTag = c.tag;
        m.info.format.wFormatTag = c.tag;
        m.info.format.nChannels = c.channels;
        m.info.format.nSamplesPerSec = 8000;
        m.info.format.wBitsPerSample = c.bits;
        m.info.format.nBlockAlign = static_cast<uint16_t>(c.channels * ((c.bits + 7) / 8));
        m.info.dataLength = static_cast<uint32_t>(data.size());
        // RIFF header, "fmt " chunk, the extra chunks, the "data" header.
        m.info.dataOffset = static_cast<uint32_t>(12 + 8 + w.fmtSize + w.extraChunks.size() + 8);
    }
    return m;
}

// Adds nothing to the base; it exists so that both parameterised tests run over the same list of
// cases.
class WaveformFormats : public ::testing::TestWithParam<Case> {};

TEST_P(WaveformFormats, ColumnsHoldTheLowestAndHighestSample) {
    const Case& c = GetParam();
    test::ScratchDir dir;
    const Made m = make(c);
    const std::string path = dir.file("sound");
    test::writeFile(path, m.file);

    WaveformScanner scanner(path, m.info, c.columns);
    // Starts below zero so that a first reading of 0 percent passes; after that the percentage may
    // stand still but not fall.
    int last = -1;
    size_t steps = 0;
    while (scanner.step(1)) {
        ++steps;
        EXPECT_GE(scanner.percentDone(), last);
        last = scanner.percentDone();
    }
    ASSERT_EQ(scanner.status(), SummaryStatus::Done);
    EXPECT_EQ(scanner.percentDone(), 100);
    EXPECT_EQ(scanner.frames(), m.frames.size());
    EXPECT_EQ(scanner.framesDone(), m.frames.size());
    EXPECT_EQ(scanner.columns(), naiveColumns(m.frames, c.columns));
    // Each channel is a lane of its own.
    ASSERT_EQ(scanner.lanes(), c.channels);
    for (size_t lane = 0; lane < c.channels; ++lane)
        EXPECT_EQ(scanner.laneColumns(lane), naiveColumns(channelOf(m.frames, lane), c.columns))
            << lane;
    // Fixed blocks: never more than one block a step.
    EXPECT_GE(steps + 1, m.file.size() / WaveformScanner::kBlockSize);

    // The one-call form must give the same picture as stepping through the file by hand.
    const WaveformSummary whole = summarizeWaveform(path, m.info, c.columns);
    EXPECT_EQ(whole.status, SummaryStatus::Done);
    EXPECT_EQ(whole.columns, scanner.columns());
    EXPECT_EQ(whole.lanes.size(), c.channels);
}

// A part of the sound, as a zoomed view reads it: the same slices as the samples of that part
// give, the Oki decoder started again from a point the whole scan saw.
TEST_P(WaveformFormats, APartHoldsTheSamplesOfThatPart) {
    const Case& c = GetParam();
    test::ScratchDir dir;
    const Made m = make(c);
    const std::string path = dir.file("sound");
    test::writeFile(path, m.file);
    WaveformScanner whole(path, m.info, c.columns);
    while (whole.step(1)) {
    }
    const size_t n = m.frames.size();
    struct Part {
        uint64_t first, count;
    };
    // In order: a stretch inside the sound, one running past the end and cut to 7 frames, the very
    // start, a single frame, and one wholly past the end. The second needs n to be at least 7,
    // since the subtraction is unsigned. For the Oki case the first part starts at frame 100001,
    // the low half of byte 50000, so decoding must be able to begin in mid-byte.
    for (const Part part : {Part{n / 3 + 1, n / 5 + 2}, Part{n - 7, 100}, Part{0, 3},
                            Part{n / 2, 1}, Part{n + 5, 10}}) {
        SCOPED_TRACE(testing::Message() << part.first << "+" << part.count);
        ScanRange range{part.first, part.count};
        // An Oki sample depends on the decoder state left by all earlier codes, so the byte
        // position and the state at that position must be handed over together. The scan of the
        // whole sound has to be finished first.
        const AdpcmResume resume = whole.adpcmResumeBefore(part.first);
        range.warmByte = resume.byte;
        range.warmState = resume.state;
        WaveformScanner scanner(path, m.info, 50, range);
        while (scanner.step(1)) {
        }
        EXPECT_EQ(scanner.status(), SummaryStatus::Done);
        // A start past the end is moved to n, which leaves a count of 0 and keeps the iterators
        // below within the vector.
        const uint64_t first = std::min<uint64_t>(part.first, n);
        const uint64_t count = std::min<uint64_t>(part.count, n - first);
        EXPECT_EQ(scanner.firstFrame(), first);
        EXPECT_EQ(scanner.frames(), count);
        const Frames want(m.frames.begin() + static_cast<ptrdiff_t>(first),
                          m.frames.begin() + static_cast<ptrdiff_t>(first + count));
        EXPECT_EQ(scanner.columns(), naiveColumns(want, 50));
    }
    // Told no point to start from, Oki is decoded from the start of the data.
    WaveformScanner cold(path, m.info, 10, ScanRange{n / 2, 40});
    while (cold.step(1)) {
    }
    const Frames want(m.frames.begin() + static_cast<ptrdiff_t>(n / 2),
                      m.frames.begin() + static_cast<ptrdiff_t>(std::min<size_t>(n, n / 2 + 40)));
    EXPECT_EQ(cold.columns(), naiveColumns(want, 10));
}

// The counts and columns cover uneven divisions, everything in one column (65537 into 1), one
// frame per column (65536 into 65536) and more columns than frames (10 for 4000). The names become
// part of the test names, so they must be unique and use only characters GoogleTest accepts.
INSTANTIATE_TEST_SUITE_P(Formats, WaveformFormats,
                         ::testing::Values(Case{"wave8mono", 1, 8, 1, 70001, 333},
                                           Case{"wave16mono", 1, 16, 1, 100003, 1000},
                                           Case{"wave16stereo", 1, 16, 2, 50000, 640},
                                           Case{"wave24", 1, 24, 1, 40000, 77},
                                           Case{"waveAlaw", 6, 8, 1, 9000, 100},
                                           Case{"waveMulawStereo", 7, 8, 2, 9000, 100},
                                           Case{"phoneLinear8", PHONE_LINEAR, 8, 1, 70000, 500},
                                           Case{"phoneLinear16", PHONE_LINEAR, 16, 1, 70000, 499},
                                           Case{"phoneAlaw", PHONE_ALAW, 8, 1, 65537, 1},
                                           Case{"phoneMulaw", PHONE_MULAW, 8, 1, 65536, 65536},
                                           Case{"phoneOki", PHONE_OKI_ADPCM, 4, 1, 300000, 1500},
                                           Case{"fewerFramesThanColumns", 1, 16, 1, 10, 4000}),
                         [](const auto& info) { return std::string(info.param.name); });

// Sources read through libsndfile are drawn from their decoder, every channel.
TEST(Waveform, SoundFilesAreDrawnDecoded) {
    test::ScratchDir dir;
    struct Source {
        const char* name;
        int format;
        int channels;
    } sources[] = {{"a.flac", SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 2},
                   {"b.wav", SF_FORMAT_WAVEX | SF_FORMAT_PCM_24, 4}};
    for (const Source& src : sources) {
        SCOPED_TRACE(src.name);
        const size_t count = 70001;  // more than one block
        Frames frames;
        std::vector<int32_t> samples;
        for (size_t i = 0; i < count; ++i) {
            std::vector<int16_t> frame;
            for (int ch = 0; ch < src.channels; ++ch) {
                frame.push_back(pattern(i, static_cast<uint16_t>(ch)));
                // Puts the 16-bit value in the top half of the 32-bit sample. Neither 16-bit nor
                // 24-bit storage then loses any of it, so the decoded samples can be compared
                // exactly.
                samples.push_back(frame.back() * 65536);
            }
            frames.push_back(frame);
        }
        const std::string path = dir.file(src.name);
        ASSERT_TRUE(test::writeSoundFile(path, src.format, src.channels, 44100, samples));
        const OpenResult opened = openSoundFile(path, [] { return PhoneChoice{}; });
        ASSERT_EQ(opened.status, OpenStatus::Ok);
        const WaveformSummary w = summarizeWaveform(path, opened.sound.info, 700);
        EXPECT_EQ(w.status, SummaryStatus::Done);
        EXPECT_EQ(w.frames, count);
        EXPECT_EQ(w.columns, naiveColumns(frames, 700));
        ASSERT_EQ(w.lanes.size(), static_cast<size_t>(src.channels));
        EXPECT_EQ(w.lanes[1], naiveColumns(channelOf(frames, 1), 700));
        // A part is read from where the decoder is told to start.
        WaveformScanner part(path, opened.sound.info, 20, ScanRange{count - 500, 400});
        while (part.step(1)) {
        }
        // Frames count - 500 up to, but not including, count - 100 are the 400 asked for.
        EXPECT_EQ(part.columns(), naiveColumns(Frames(frames.end() - 500, frames.end() - 100), 20));
    }
}

TEST(Waveform, DataBeyondTheFileAndTrailingPieces) {
    test::ScratchDir dir;
    // The data chunk claims 2000 bytes but the file ends after 1000: 500 samples.
    test::WaveSpec w;
    w.data = Bytes(1000, 0x10);
    // Raises only the size stated in the header; the data stays 1000 bytes long.
    w.dataSizeAdjust = 1000;
    test::writeFile(dir.file("short.wav"), test::makeWave(w));
    SoundInfo s;
    s.isWaveFile = true;
    s.formatTag = 1;
    s.format = {1, 1, 8000, 16000, 2, 16, 0};
    s.dataOffset = 44;
    s.dataLength = 2000;
    WaveformSummary r = summarizeWaveform(dir.file("short.wav"), s, 100);
    EXPECT_EQ(r.status, SummaryStatus::Done);
    EXPECT_EQ(r.frames, 500u);
    ASSERT_EQ(r.columns.size(), 100u);
    // The 500 real frames are spread over all 100 columns, 5 to each. Had the claimed 1000 frames
    // set the scale, the columns from 50 on would be empty.
    EXPECT_EQ(r.columns[99], (WaveColumn{0x1010, 0x1010}));

    // An offset past the end leaves nothing to draw.
    s.dataOffset = 5000;
    r = summarizeWaveform(dir.file("short.wav"), s, 100);
    EXPECT_EQ(r.status, SummaryStatus::Done);
    EXPECT_EQ(r.frames, 0u);
    EXPECT_TRUE(r.columns.empty());

    // A trailing piece of a sample is no sample.
    test::writeFile(dir.file("odd.pcm"), Bytes(1001, 0x20));
    const SoundInfo odd = describePhoneFile(PhoneFormat::Linear16, 8000, 1001);
    r = summarizeWaveform(dir.file("odd.pcm"), odd, 1000);
    EXPECT_EQ(r.status, SummaryStatus::Done);
    EXPECT_EQ(r.frames, 500u);
    // 1001 bytes hold 500 whole 16-bit samples and one byte over, and the 1000 columns asked for
    // shrink to those 500.
    EXPECT_EQ(r.columns.size(), 500u);
}

TEST(Waveform, Refusals) {
    test::ScratchDir dir;
    test::writeFile(dir.file("a.wav"), Bytes(100, 1));
    SoundInfo adpcm;
    adpcm.isWaveFile = true;
    adpcm.formatTag = 0x11;
    adpcm.format = {0x11, 1, 8000, 4000, 256, 4, 2};
    adpcm.dataLength = 100;
    EXPECT_EQ(summarizeWaveform(dir.file("a.wav"), adpcm, 10).status, SummaryStatus::NoPicture);

    SoundInfo noChannels = adpcm;
    // Both tag fields have to change, or the copy would still carry the 0x11 that was refused
    // above.
    noChannels.formatTag = noChannels.format.wFormatTag = 1;
    noChannels.format.nChannels = 0;
    EXPECT_EQ(summarizeWaveform(dir.file("a.wav"), noChannels, 10).status,
              SummaryStatus::NoPicture);

    const SoundInfo phone = describePhoneFile(PhoneFormat::ALaw, 8000, 100);
    EXPECT_EQ(summarizeWaveform(dir.file("missing"), phone, 10).status, SummaryStatus::CannotOpen);
    // Asking for no columns is not an error: the status is Done and the picture is empty.
    WaveformSummary none = summarizeWaveform(dir.file("a.wav"), phone, 0);
    EXPECT_EQ(none.status, SummaryStatus::Done);
    EXPECT_TRUE(none.columns.empty());
}

TEST(Waveform, ReadFailuresKeepWhatWasRead) {
    test::ScratchDir dir;
    const size_t samples = 3 * WaveformScanner::kBlockSize;  // 3 blocks of 8-bit samples
    test::writeFile(dir.file("a.pcm"), Bytes(samples, 0x40));
    const SoundInfo s =
        describePhoneFile(PhoneFormat::Linear8, 8000, static_cast<uint32_t>(samples));
    // Three columns over three blocks give one column per block, so the columns show how far
    // reading got. The first block is whole: 0x40 * 256 = 0x4000. An outright failure leaves the
    // second column empty, a short read still fills some of it, and the third is never reached.
    for (bool shortRead : {false, true}) {
        // The injector's state is shared by the whole process, so it is cleared before arming and
        // again right after the call, before other code reads a file.
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(platform::FaultOp::Read, 2, shortRead);
        WaveformSummary r = summarizeWaveform(dir.file("a.pcm"), s, 3);
        platform::FaultInjector::reset();
        EXPECT_EQ(r.status, SummaryStatus::ReadFailed);
        ASSERT_EQ(r.columns.size(), 3u);
        EXPECT_EQ(r.columns[0], (WaveColumn{0x4000, 0x4000}));
        EXPECT_EQ(r.columns[1].empty(), !shortRead);
        EXPECT_TRUE(r.columns[2].empty());
    }
    // Running out of memory must come back as a status, not as an exception leaving the call.
    platform::FaultInjector::arm(platform::FaultOp::Allocate, 1);
    EXPECT_EQ(summarizeWaveform(dir.file("a.pcm"), s, 3).status, SummaryStatus::NoMemory);
    platform::FaultInjector::reset();
}

TEST(Waveform, FoldingToPixels) {
    const WaveColumn e;
    const std::vector<WaveColumn> cols{{-5, 5}, {-1, 9}, e, {-20, 0}};
    struct Row {
        size_t width;
        std::vector<WaveColumn> want;
    };
    // A pixel takes in every column it touches, even partly. For 4 columns on 3 pixels, pixel 1
    // spans 1.33 to 2.67 and so merges columns 1 and 2. An empty column adds nothing to a merge,
    // and stays empty when it has pixels to itself.
    const Row rows[] = {
        {1, {{-20, 9}}},
        {2, {{-5, 9}, {-20, 0}}},
        {3, {{-5, 9}, {-1, 9}, {-20, 0}}},  // pixel 1 overlaps columns 1 and 2
        {4, cols},
        {8, {{-5, 5}, {-5, 5}, {-1, 9}, {-1, 9}, e, e, {-20, 0}, {-20, 0}}},
        {0, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(foldColumns(cols, r.width), r.want) << r.width;
    EXPECT_EQ(foldColumns({}, 3), std::vector<WaveColumn>(3));
}

TEST(Waveform, TimeAxis) {
    struct Row {
        uint64_t ms;
        int width;
        std::vector<TimeTick> want;
    };
    // The step is a round time at least 80 pixels wide. In the first row 0.1 s would be 40 pixels,
    // so 0.2 s is taken. A mark falling exactly on the right edge is left out: 10 ms on 100 pixels
    // shows only 0. Labels carry just the decimals the step needs, and change to minutes and hours
    // for longer sounds.
    const Row rows[] = {
        {1000, 400, {{0, "0.0 s"}, {80, "0.2 s"}, {160, "0.4 s"}, {240, "0.6 s"}, {320, "0.8 s"}}},
        {10, 100, {{0, "0.00 s"}}},
        {10,
         1000,
         {{0, "0.000 s"},
          {100, "0.001 s"},
          {200, "0.002 s"},
          {300, "0.003 s"},
          {400, "0.004 s"},
          {500, "0.005 s"},
          {600, "0.006 s"},
          {700, "0.007 s"},
          {800, "0.008 s"},
          {900, "0.009 s"}}},
        {90000, 300, {{0, "0:00"}, {100, "0:30"}, {200, "1:00"}}},
        {3600000, 400, {{0, "0:00:00"}, {100, "0:15:00"}, {200, "0:30:00"}, {300, "0:45:00"}}},
        {0, 500, {}},
        {1000, 0, {}},
    };
    for (const Row& r : rows) EXPECT_EQ(timeTicks(r.ms, r.width, 80), r.want) << r.ms;
    // Very long sounds still get a few marks.
    const auto ticks = timeTicks(400ull * 3600000, 800, 80);
    ASSERT_GE(ticks.size(), 2u);
    // Marks at least 80 pixels apart leave room for at most 10 on 800 pixels.
    EXPECT_LE(ticks.size(), 10u);
    EXPECT_GE(ticks[1].x - ticks[0].x, 80);

    // Zoomed in ten pixels a millisecond on an hour: only the marks of the part seen.
    const uint64_t width = 36000000;
    // A 10 ms step is 100 pixels here. The first mark is the first multiple of 100 from 12345670
    // on, and the last pixel of the range is included, so 12346000 is still marked. Pixel 12345700
    // is 1234570 ms, or 0:20:34.57.
    const auto seen = timeTicks(3600000, width, 80, 12345670, 12346000);
    const std::vector<TimeTick> want{{12345700, "0:20:34.57"},
                                     {12345800, "0:20:34.58"},
                                     {12345900, "0:20:34.59"},
                                     {12346000, "0:20:34.60"}};
    EXPECT_EQ(seen, want);
    // Below a millisecond: 16 samples at 44.1 kHz across 870 pixels of a minute's axis.
    const uint64_t minute = 60000000, pixels = 870ull * 44100 * 60 / 16;
    // About 2.4 pixels make a microsecond, so 90 pixels need 37.5 microseconds and the step
    // becomes 50, some 120 pixels. That takes five decimals. Half the axis is exactly 30 s, where
    // the first mark stands.
    const auto fine = timeTicksMicros(minute, pixels, 90, pixels / 2, pixels / 2 + 869);
    ASSERT_GE(fine.size(), 5u);
    EXPECT_EQ(fine[0].label, "0:30.00000");
    EXPECT_EQ(fine[1].label, "0:30.00005");
    EXPECT_GE(fine[1].x - fine[0].x, 90);
    // A short sound in seconds; the millisecond axis above keeps its marks.
    const std::vector<TimeTick> tenth{{0, "0.0000 s"},
                                      {100, "0.0001 s"},
                                      {200, "0.0002 s"},
                                      {300, "0.0003 s"},
                                      {400, "0.0004 s"}};
    EXPECT_EQ(timeTicksMicros(500, 500, 80, 0, 499), tenth);
    EXPECT_EQ(timeTicksMicros(10000, 1000, 80, 0, 999), timeTicks(10, 1000, 80));
    // Wider than any int, and ending inside the last pixel.
    const auto far = timeTicks(400ull * 3600000, 400ull * 3600000 * 1000, 80,
                               400ull * 3600000 * 1000 - 1500, UINT64_MAX);
    // At 1000 pixels a millisecond the last 1500 pixels hold one whole-millisecond mark, 1000
    // pixels before the end. The huge upper bound is cut to the axis, so 400:00:00 itself gets no
    // mark, and this axis does not go below 1 ms although finer marks would fit.
    ASSERT_EQ(far.size(), 1u);
    EXPECT_EQ(far[0].label, "399:59:59.999");
}

}  // namespace
}  // namespace telvane
