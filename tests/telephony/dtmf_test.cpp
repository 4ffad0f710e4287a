/*
 * Checks the making of dial tones at three levels: the keypad table and segment layout, the
 * generated samples, and the saving of a finished file. The sample tests draw a whole stream
 * through streamOf and compare it for exact equality with referenceTone, which computes the same
 * formula independently. The save tests go through a fixture that pairs a scratch directory with a
 * recording host, so they can check the output, the current sound, the reported failures and the
 * temporary files left behind. Some of them arm the fault injector to make a chosen file or memory
 * operation fail.
 */
#include "telephony/dtmf.h"

#include <gtest/gtest.h>

#include <cmath>

#include "platform/faults.h"
#include "platform/file.h"
#include "sound/codecs.h"
#include "sound/wave_file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using test::ScratchDir;

// Collects a whole stream by calling fill until it returns 0; chunk is the most samples asked for
// in one call.
std::vector<int16_t> streamOf(const std::string& digits, uint32_t rate, const DtmfParams& p,
                              size_t chunk = 16384) {
    DtmfStream s(digits, rate, p);
    // The 7 spare places let a stream that runs past totalSamples show up as a wrong size. The
    // filler value is not silence, so a place counted but not written stands out where zeros are
    // expected.
    std::vector<int16_t> out(static_cast<size_t>(s.totalSamples()) + 7, 0x5555);
    size_t at = 0;
    while (size_t n = s.fill(out.data() + at, std::min(chunk, out.size() - at))) at += n;
    out.resize(at);
    return out;
}

// The tone as the formula gives it, with the ramp length stated by the caller.
int16_t referenceTone(DtmfPair pair, uint32_t rate, int amplitude, uint64_t n, uint64_t length,
                      uint64_t ramp) {
    // The shortened value of two pi matters: samples are compared exactly, and a more precise
    // constant would shift the phase and change some of them.
    const double k = 6.2831 / rate;
    const double sl = std::sin(static_cast<double>(n) * (k * pair.low));
    const double sh = std::sin(static_cast<double>(n) * (k * pair.high));
    // The factors add up to 327.67, so amplitude 100 gives a peak sum of 32767, just inside 16
    // bits. At 75 the parts are about 9584 and 14991.
    const double aL = amplitude * 127.7913, aH = amplitude * 199.8787;
    double v;
    // With length 1200 and ramp 80, samples 0 to 79 rise, 80 to 1119 are at full level and 1120 to
    // 1199 fall. The rise starts at 0, but the fall ends at 1/80 of the level. A ramp of 0 takes
    // only the middle branch, so nothing is divided by zero.
    if (n < ramp)
        v = static_cast<double>(n) * (aH / ramp * sh + aL / ramp * sl);
    else if (n < length - ramp)
        v = aH * sh + aL * sl;
    else
        v = static_cast<double>(length - n) * (aH / ramp * sh + aL / ramp * sl);
    // Converting a double outside the range of int16_t is undefined, so the bound is checked
    // before the cast, which drops the fraction.
    EXPECT_LT(std::fabs(v), 32768.0);
    return static_cast<int16_t>(v);
}

TEST(DtmfKeypad, EveryKeyHasItsRowAndColumn) {
    const char* rows[] = {"123A", "456B", "789C", "*0#D"};
    const uint16_t low[] = {697, 770, 852, 941};
    const uint16_t high[] = {1209, 1336, 1477, 1633};
    for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) {
            const auto p = dtmfPairOf(rows[r][c]);
            // Has to be an ASSERT: the lines below dereference p.
            ASSERT_TRUE(p) << rows[r][c];
            EXPECT_EQ(p->low, low[r]);
            EXPECT_EQ(p->high, high[c]);
        }
    }
    // The comma is a pause in a digit string, not a key, so it has no tone pair.
    EXPECT_FALSE(dtmfPairOf(','));
    EXPECT_FALSE(dtmfPairOf('x'));
    EXPECT_FALSE(dtmfPairOf('E'));
    // Lower-case letters are the keys A..D.
    EXPECT_EQ(dtmfPairOf('b')->high, 1633);
    EXPECT_EQ(dtmfPairOf('d')->low, 941);
}

struct LayoutCase {
    const char* digits;
    uint32_t rate;
    // Segment lengths; negative for a tone, positive for silence.
    std::vector<int64_t> segments;
};

// At 8000 Hz the default times show up as 4000 samples (500 ms) for header, trailer and pause,
// 1200 (150 ms) for a tone and 400 (50 ms) for a gap. A comma replaces the gap instead of adding
// to it. The 11025 Hz row fixes the rounding: 5512.5, 1653.75 and 551.25 all lose their fractions.
TEST(DtmfLayout, GapsPausesAndSilences) {
    const LayoutCase cases[] = {
        {"12", 8000, {4000, -1200, 400, -1200, 4000}},
        {"1,2", 8000, {4000, -1200, 4000, -1200, 4000}},
        {"1,", 8000, {4000, -1200, 4000, 4000}},
        {",1", 8000, {4000, 4000, -1200, 4000}},
        {"1,,2", 8000, {4000, -1200, 4000, 4000, -1200, 4000}},
        {"", 8000, {4000, 4000}},
        {"123", 11025, {5512, -1653, 551, -1653, 551, -1653, 5512}},
        // A character outside the keypad keeps a tone's place and its gaps, but is silent.
        {"1x2", 8000, {4000, -1200, 400, 1200, 400, -1200, 4000}},
    };
    for (const LayoutCase& c : cases) {
        const auto layout = dtmfLayout(c.digits, c.rate, DtmfParams{});
        ASSERT_EQ(layout.size(), c.segments.size()) << c.digits;
        for (size_t i = 0; i < layout.size(); ++i) {
            const bool tone = c.segments[i] < 0;
            // The sign in the table only marks tones, so the length is compared by magnitude.
            EXPECT_EQ(layout[i].samples, static_cast<uint64_t>(std::llabs(c.segments[i])))
                << c.digits << " segment " << i;
            const bool isX = c.digits == std::string("1x2") && i == 3;
            EXPECT_EQ(layout[i].pair.has_value(), tone && !isX) << c.digits << " segment " << i;
        }
    }
    // 4000 + 1200 + 400 + 1200 + 4000, the first row of the table.
    EXPECT_EQ(DtmfStream("12", 8000, DtmfParams{}).totalSamples(), 10800u);
}

// The header covers samples 0 to 3999, the first tone 4000 to 5199, the pause 5200 to 9199, the
// second tone 9200 to 10399, and the trailer the rest up to 14399.
TEST(DtmfStream, OneTwoAtEightKilohertz) {
    const auto s = streamOf("1,2", 8000, DtmfParams{});
    ASSERT_EQ(s.size(), 4000u + 1200 + 4000 + 1200 + 4000);
    for (size_t i = 0; i < 4000; ++i) ASSERT_EQ(s[i], 0) << i;
    for (size_t i = 5200; i < 9200; ++i) ASSERT_EQ(s[i], 0) << i;
    for (size_t i = 10400; i < s.size(); ++i) ASSERT_EQ(s[i], 0) << i;
    for (uint64_t n = 0; n < 1200; ++n) {
        ASSERT_EQ(s[4000 + n], referenceTone({697, 1209}, 8000, 75, n, 1200, 80)) << n;
        ASSERT_EQ(s[9200 + n], referenceTone({697, 1336}, 8000, 75, n, 1200, 80)) << n;
    }
    // Every tone starts at phase 0.
    EXPECT_EQ(s[4000], 0);
    EXPECT_EQ(s[9200], 0);
}

struct RampCase {
    uint32_t rate;
    uint32_t toneMs;
    uint64_t length;
    uint64_t ramp;
};

// The shorter of the two limits applies. For 40 ms at 8000 Hz, ten milliseconds would be 80
// samples but a tenth of the 320 is 32, so 32 is used. At 8117 Hz the limits are 81 and 121, so 81
// is used.
TEST(DtmfStream, RampIsTenMillisecondsOrATenthOfTheTone) {
    const RampCase cases[] = {{8000, 150, 1200, 80},
                              {11025, 150, 1653, 110},
                              {8000, 40, 320, 32},
                              {44100, 150, 6615, 441},
                              {8117, 150, 1217, 81}};
    for (const RampCase& c : cases) {
        DtmfParams p;
        p.toneMs = c.toneMs;
        // Without header and trailer, sample 0 of the stream is sample 0 of the tone.
        p.headerMs = p.trailerMs = 0;
        const auto s = streamOf("5", c.rate, p);
        ASSERT_EQ(s.size(), c.length) << c.rate;
        for (uint64_t n = 0; n < c.length; ++n)
            ASSERT_EQ(s[n], referenceTone({770, 1336}, c.rate, 75, n, c.length, c.ramp))
                << c.rate << " Hz, sample " << n;
    }
}

// Plays all sixteen keys at full level. The steepest pair, 941 with 1633 Hz at 8000 Hz, can step
// by about 33,100 between neighbours, while a wrap jumps by about 65,000; the limit of 40000 lies
// between the two.
TEST(DtmfStream, FullAmplitudeNeverWraps) {
    DtmfParams p;
    p.amplitude = 100;
    for (const uint32_t rate : {8000u, 8117u, 11025u, 22050u, 44100u}) {
        const auto s = streamOf("123A456B789C*0#D", rate, p);
        int peak = 0;
        for (size_t i = 1; i < s.size(); ++i) {
            peak = std::max(peak, std::abs(int{s[i]}));
            // A wrapped sample jumps by most of the range between neighbours.
            ASSERT_LT(std::abs(int{s[i]} - int{s[i - 1]}), 40000) << rate << " Hz at " << i;
        }
        // The absolute value is taken as an int, so a sample of -32768 would give 32768 and fail
        // here.
        EXPECT_LE(peak, 32767);
        // Guards against passing with a level that is too low to come near the limit.
        EXPECT_GT(peak, 30000) << rate;
    }
}

// 250 must sound exactly like 100, and -20 exactly like 0, which is silence.
TEST(DtmfStream, AmplitudeOutsideThePercentRangeIsHeldToIt) {
    DtmfParams full, over, negative, none;
    full.amplitude = 100;
    over.amplitude = 250;
    negative.amplitude = -20;
    none.amplitude = 0;
    EXPECT_EQ(streamOf("9", 8000, over), streamOf("9", 8000, full));
    EXPECT_EQ(streamOf("9", 8000, negative), streamOf("9", 8000, none));
    for (int16_t v : streamOf("9", 8000, none)) ASSERT_EQ(v, 0);
}

// The first call has room for the whole stream of about 44,000 samples; the others break it up.
// Blocks of 997 put the edges at shifting places inside ramps, tones and gaps, so state lost
// between calls to fill would change the samples.
TEST(DtmfStream, BlocksOfAnySizeGiveTheSameSamples) {
    const DtmfParams p;
    const auto whole = streamOf("1#,D", 22050, p, 1u << 20);
    EXPECT_EQ(streamOf("1#,D", 22050, p, 1), whole);
    EXPECT_EQ(streamOf("1#,D", 22050, p, 16384), whole);
    EXPECT_EQ(streamOf("1#,D", 22050, p, 997), whole);
}

TEST(DtmfStream, ARepeatedKeyRepeatsItsTone) {
    DtmfParams p;
    p.headerMs = p.trailerMs = 0;
    const auto s = streamOf("77", 8000, p);
    ASSERT_EQ(s.size(), 1200u + 400 + 1200);
    // The second tone begins at 1200 + 400 = 1600; equality means its phase and ramp start afresh
    // instead of running on from the first.
    for (size_t i = 0; i < 1200; ++i) ASSERT_EQ(s[i], s[1600 + i]) << i;
}

TEST(DtmfStream, VeryShortTonesHaveNoRamp) {
    DtmfParams p;
    p.toneMs = 1;  // 8 samples: a tenth of it is 0
    p.headerMs = p.trailerMs = 0;
    const auto s = streamOf("1", 8000, p);
    ASSERT_EQ(s.size(), 8u);
    // A ramp of 0 makes the reference use full level throughout.
    for (uint64_t n = 0; n < 8; ++n)
        EXPECT_EQ(s[n], referenceTone({697, 1209}, 8000, 75, n, 8, 0)) << n;
}

TEST(DtmfSettings, ParametersAndDialogHelpers) {
    // Each setting gets a different value, so two fields swapped in the conversion would be
    // noticed.
    Settings s;
    s.dtmfToneLength = 90;
    s.dtmfToneAmplitude = 60;
    s.dtmfInterLength = 30;
    s.dtmfSilenceLength = 700;
    s.headerLength = 100;
    s.trailerLength = 200;
    const DtmfParams p = dtmfParamsFrom(s);
    EXPECT_EQ(p.toneMs, 90u);
    EXPECT_EQ(p.amplitude, 60);
    EXPECT_EQ(p.interMs, 30u);
    EXPECT_EQ(p.silenceMs, 700u);
    EXPECT_EQ(p.headerMs, 100u);
    EXPECT_EQ(p.trailerMs, 200u);

    EXPECT_EQ(dtmfInitialRateId(6000), ids::kOut8000);
    EXPECT_EQ(dtmfInitialRateId(6053), ids::kOut8000);
    EXPECT_EQ(dtmfInitialRateId(8000), ids::kOut8000);
    EXPECT_EQ(dtmfInitialRateId(8117), ids::kOut8117);
    EXPECT_EQ(dtmfInitialRateId(22050), ids::kOut22050);
    // A rate without a button of its own can yield no choice at all, unlike 6000 and 6053, which
    // fall to 8000. In the other direction, no button chosen reads as 44100.
    EXPECT_FALSE(dtmfInitialRateId(16000));
    EXPECT_EQ(dtmfRateOfButton(ids::kOut8117), 8117u);
    EXPECT_EQ(dtmfRateOfButton(ids::kOut11025), 11025u);
    EXPECT_EQ(dtmfRateOfButton(ids::kOut44100), 44100u);
    EXPECT_EQ(dtmfRateOfButton(std::nullopt), 44100u);

    // Only the first extension of the list appears in the dialog's filter and name. The chosen
    // format decides which of the two directories is used.
    s.phoneExtensions = "pcm;vox";
    s.phoneDirectory = "/p";
    s.waveDirectory = "/w";
    const auto phone = dtmfSaveDialog(s, ids::kOutALaw);
    EXPECT_EQ(phone.filter, "Phone files|*.pcm|");
    EXPECT_EQ(phone.initialName, "*.pcm");
    EXPECT_EQ(phone.directory, "/p");
    const auto wave = dtmfSaveDialog(s, ids::kOutWave);
    EXPECT_EQ(wave.filter, "Wave files|*.wav|");
    EXPECT_EQ(wave.initialName, "*.wav");
    EXPECT_EQ(wave.directory, "/w");
}

// Counts the save questions on top of what the recording host keeps.
class SaveHost : public test::RecordingHost {
  public:
    // An empty outputPath stands for the user cancelling the question.
    std::optional<std::string> chooseOutput() override {
        ++asked;
        return outputPath;
    }
    void setBusy(bool busy) override { busyCalls.push_back(busy); }
    int asked = 0;
    std::vector<bool> busyCalls;
};

// The directory is also $TMPDIR while a test runs, so dir.tempFiles() shows temporary files that a
// save failed to remove.
class DtmfSave : public ::testing::Test {
  protected:
    // The injector is reached through static calls and so outlives the fixture; a fault still
    // armed would hit the next test.
    void TearDown() override { platform::FaultInjector::reset(); }
    DtmfResult save(const std::string& digits, int formatId, uint32_t rate,
                    const DtmfParams& p = DtmfParams{}) {
        return SaveDtmf(host, {digits, formatId, rate}, p, current);
    }
    ScratchDir dir;
    SaveHost host;
    CurrentSound current;
};

TEST_F(DtmfSave, WaveOutputIsEightBitAndBecomesTheCurrentSound) {
    host.outputPath = dir.file("tones.wav");
    const auto r = save("12", ids::kOutWave, 8000);
    ASSERT_EQ(r.outcome, DtmfOutcome::Saved) << (host.failures.empty() ? "" : host.failures[0]);
    const WaveReadResult w = readWaveFile(dir.file("tones.wav"));
    ASSERT_EQ(w.status, WaveReadStatus::Ok);
    EXPECT_EQ(w.info.format, (WaveFormat{1, 1, 8000, 8000, 1, 8, 0}));
    // One byte per sample, so the data length equals the stream's 10800 samples.
    EXPECT_EQ(w.info.dataLength, 10800u);

    EXPECT_TRUE(current.loaded);
    EXPECT_EQ(current.path, dir.file("tones.wav"));
    EXPECT_EQ(current.title, "tones.wav");
    EXPECT_EQ(current.info.formatTag, 1);
    EXPECT_TRUE(current.info.isWaveFile);
    EXPECT_EQ(current.info.expansion, 1u);
    EXPECT_EQ(current.info.sampleCount, 10800u);
    EXPECT_EQ(current.info.dataOffset, w.info.dataOffset);
    EXPECT_EQ(current.info.dataLength, 10800u);
    EXPECT_EQ(current.info.format, w.info.format);
    EXPECT_EQ(current.formatRecord.size(), 18u);

    // The 8-bit samples are the stream's high bytes, offset by 128.
    const auto s = streamOf("12", 8000, DtmfParams{});
    const Bytes file = test::readFile(dir.file("tones.wav"));
    // Silence, 0, becomes 128, and 32767 becomes 255. The shift rounds down, so -1 becomes 127 and
    // not 128.
    for (size_t i = 0; i < s.size(); ++i)
        ASSERT_EQ(file[w.info.dataOffset + i], static_cast<uint8_t>((s[i] >> 8) + 128)) << i;
    EXPECT_TRUE(dir.tempFiles().empty());
    // Busy is switched on once and off once, in that order.
    EXPECT_EQ(host.busyCalls, (std::vector<bool>{true, false}));
}

TEST_F(DtmfSave, PhoneOutputIsDescribedAsAnOpenedPhoneFile) {
    struct Case {
        int id;
        PhoneFormat format;
        uint32_t rate;
    } cases[] = {{ids::kOutALaw, PhoneFormat::ALaw, 8117},
                 {ids::kOutOki, PhoneFormat::OkiAdpcm, 8000},
                 {ids::kOutLinear16, PhoneFormat::Linear16, 8000}};
    for (const Case& c : cases) {
        // All three formats save to the same path, so the second and third also replace an
        // existing file.
        host.outputPath = dir.file("tones.vox");
        ASSERT_EQ(save("5#", c.id, c.rate).outcome, DtmfOutcome::Saved);
        const uint64_t size = *platform::fileSize(dir.file("tones.vox"));
        // The expected description is built from the size on disk, so the current sound has to
        // agree with the finished file.
        const SoundInfo expected = describePhoneFile(c.format, c.rate, static_cast<uint32_t>(size));
        EXPECT_EQ(current.info, expected) << c.id;
        EXPECT_EQ(current.info.format.nSamplesPerSec, c.rate);
        EXPECT_EQ(current.title, "tones.vox");
        // A-law holds one byte per sample, which allows a direct comparison with the stream.
        if (c.format == PhoneFormat::ALaw) {
            const auto s = streamOf("5#", c.rate, DtmfParams{});
            const Bytes file = test::readFile(dir.file("tones.vox"));
            ASSERT_EQ(file.size(), s.size());
            for (size_t i = 0; i < s.size(); ++i) ASSERT_EQ(file[i], alawEncode(s[i])) << i;
        }
    }
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(DtmfSave, OnlyTheFirstSixtyThreeCharactersAreUsed) {
    host.outputPath = dir.file("long.wav");
    const std::string many(80, '1');
    ASSERT_EQ(save(many, ids::kOutWave, 8000).outcome, DtmfOutcome::Saved);
    // 63 keys give 8000 + 63 * 1200 + 62 * 400 = 108400 samples; all 80 would give 135600.
    EXPECT_EQ(current.info.sampleCount, DtmfStream(many.substr(0, 63), 8000, {}).totalSamples());
}

TEST_F(DtmfSave, EmptyStringDoesNothingAndCancelKeepsEverything) {
    host.outputPath = dir.file("x.wav");
    EXPECT_EQ(save("", ids::kOutWave, 8000).outcome, DtmfOutcome::Empty);
    // An empty string must end the save before the user is asked and before the busy state is
    // touched.
    EXPECT_EQ(host.asked, 0);
    EXPECT_TRUE(host.busyCalls.empty());

    host.outputPath.reset();
    current.path = "before";
    EXPECT_EQ(save("1", ids::kOutWave, 8000).outcome, DtmfOutcome::Cancelled);
    // Still 1 in total, since the empty save above did not ask.
    EXPECT_EQ(host.asked, 1);
    EXPECT_EQ(current.path, "before");
    EXPECT_FALSE(current.loaded);
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_FALSE(platform::fileExists(dir.file("x.wav")));
}

// These failures come back in the result's message and caption. The caption is "DTMF" when memory
// or the temporary file cannot be had, and the digit string itself when writing fails, whether the
// write fails outright or comes up short.
TEST_F(DtmfSave, GenerationFailuresCloseWithTheirMessages) {
    struct Case {
        platform::FaultOp op;
        bool shortResult;
        const char* message;
        const char* caption;
    } cases[] = {
        {platform::FaultOp::Allocate, false,
         "Not enough memory left to run this function.\r\nClose one or more applications and "
         "try again",
         "DTMF"},
        {platform::FaultOp::Create, false, "Could not create temp file.\r\nDisk full?", "DTMF"},
        {platform::FaultOp::Write, false, "Could not write to temp file.\r\nDisk full?", "1,2"},
        {platform::FaultOp::Write, true, "Could not write to temp file.\r\nDisk full?", "1,2"},
    };
    for (const Case& c : cases) {
        // Clears the previous case's fault first, so that each round fails only at the first call
        // of its own operation.
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(c.op, 1, c.shortResult);
        host.outputPath = dir.file("out.wav");
        const auto r = save("1,2", ids::kOutWave, 8000);
        EXPECT_EQ(r.outcome, DtmfOutcome::GenerationFailed) << c.message;
        EXPECT_EQ(r.message, c.message);
        EXPECT_EQ(r.caption, c.caption);
        EXPECT_TRUE(dir.tempFiles().empty()) << c.message;
        EXPECT_FALSE(platform::fileExists(dir.file("out.wav")));
        EXPECT_FALSE(current.loaded);
    }
}

TEST_F(DtmfSave, EncoderFailureKeepsAnExistingFile) {
    test::writeText(dir.file("old.wav"), "keep me");
    host.outputPath = dir.file("old.wav");
    // The stream fits one block: the second write is the encoder's.
    platform::FaultInjector::reset();
    platform::FaultInjector::arm(platform::FaultOp::Write, 2);
    const auto r = save("1", ids::kOutWave, 8000);
    EXPECT_EQ(r.outcome, DtmfOutcome::EncoderFailed);
    // Unlike a failure while generating, this one is reported through the host, by the encoding
    // stage.
    ASSERT_EQ(host.failures.size(), 1u);
    EXPECT_EQ(host.failures[0], "I2W: Could not write to output file.\r\nDisk full?");
    EXPECT_EQ(test::readText(dir.file("old.wav")), "keep me");
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_FALSE(current.loaded);
    // Only old.wav remains, so no partial output was left beside it.
    EXPECT_EQ(dir.entries().size(), 1u);
}

TEST_F(DtmfSave, StreamsLongerThanAFileCanHoldAreRefused) {
    DtmfParams p;
    // At 44100 Hz this tone alone is 176,400,000,000 samples, far beyond the 32-bit sizes of a
    // wave file. The refusal has to come before any question or temporary file.
    p.toneMs = 4000000000u;
    host.outputPath = dir.file("huge.wav");
    const auto r = save("1", ids::kOutWave, 44100, p);
    EXPECT_EQ(r.outcome, DtmfOutcome::Refused);
    EXPECT_EQ(r.caption, "DTMF");
    EXPECT_NE(r.message.find("too long"), std::string::npos);
    EXPECT_TRUE(dir.tempFiles().empty());
    EXPECT_EQ(host.asked, 0);
}

TEST_F(DtmfSave, ManyBlocksAtTheHighestRate) {
    host.outputPath = dir.file("big.wav");
    ASSERT_EQ(save("123A456B789C*0#D", ids::kOutWave, 44100).outcome, DtmfOutcome::Saved);
    const uint64_t expected = DtmfStream("123A456B789C*0#D", 44100, {}).totalSamples();
    // Makes sure the test really crosses several block edges: the sixteen keys give 22050 + 16 *
    // 6615 + 15 * 2205 + 22050 = 183015 samples.
    EXPECT_GT(expected, 4 * kDtmfBlockSamples);
    EXPECT_EQ(current.info.sampleCount, expected);
    EXPECT_EQ(current.info.dataLength, expected);
}

}  // namespace
}  // namespace telvane
