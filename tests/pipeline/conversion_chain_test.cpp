/*
 * Runs whole conversions and single effects on small files in a scratch directory, then checks the
 * output bytes, the sound's new description and the host's texts. A test opens a file as the
 * current sound, and each run works on a fresh working sound made from it. Success turns the
 * current sound into the output, so conversions can be strung together; a refusal, fault or stop
 * must leave it, a file already at the output path and the directory as they were. Faults are
 * armed in a static injector that outlives a test, so they have to be reset. The last test calls
 * the decoding step by itself.
 */
#include "pipeline/conversion_chain.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "pipeline/effect_chain.h"
#include "pipeline/to_intermediate.h"
#include "platform/faults.h"
#include "platform/file.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"
#include "tests/support/test_signals.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Shared base of the plain tests and of the two parameterised suites, which add their own sources
// and parameters.
class Chain : public ::testing::Test {
  protected:
    // The injector is static, so a fault still armed when an assertion ends a test early would
    // strike the next test.
    void TearDown() override { platform::FaultInjector::reset(); }

    // The choice is handed over through a callback, which openSoundFile may call for a file that
    // does not tell its own format. A failed open is recorded by EXPECT but does not end the test,
    // since ASSERT cannot be used in a function that returns a value.
    CurrentSound open(const std::string& path, PhoneChoice choice = {}) {
        OpenResult r = openSoundFile(path, [&] { return choice; });
        EXPECT_EQ(r.status, OpenStatus::Ok);
        return r.sound;
    }
    bool convert(CurrentSound& sound, int outputId, const std::string& out) {
        WorkingSound ws = makeWorkingSound(sound);
        ConversionParams p;
        p.outputFormatId = outputId;
        // Keeping the input rate leaves out filter and resampler, so what is tested here is
        // decoding and encoding alone.
        p.outputRate = ws.inputRate;
        host.outputPath = out;
        return RunConversionChain(host, ws, p, sound);
    }

    test::ScratchDir dir;
    test::RecordingHost host;
};

// The first conversion leaves mid.wav as the current sound, so the second one reads that file and
// not in.vox.
TEST_F(Chain, ALawToWaveAndBack) {
    Bytes alaw(3001);
    for (size_t i = 0; i < alaw.size(); ++i) alaw[i] = static_cast<uint8_t>(i * 13);
    test::writeFile(dir.file("in.vox"), alaw);
    CurrentSound sound = open(dir.file("in.vox"), {PhoneFormat::ALaw, 8000});
    ASSERT_TRUE(convert(sound, ids::kOutWave, dir.file("mid.wav")));
    EXPECT_EQ(host.texts, (std::vector<std::string>{"Initializing", "Saving"}));
    EXPECT_EQ(sound.info.formatTag, 1);
    EXPECT_EQ(sound.info.format.wBitsPerSample, 16);
    // 12 bytes of RIFF header, 8 + 18 of format chunk and 8 of data chunk header make 46. The 3001
    // A-law bytes become 3001 × 2 = 6002 bytes of 16-bit samples.
    EXPECT_EQ(sound.info.dataOffset, 46u);
    EXPECT_EQ(sound.info.dataLength, 6002u);
    EXPECT_EQ(sound.info.sampleCount, 3001u);
    EXPECT_EQ(sound.title, "mid.wav");

    ASSERT_TRUE(convert(sound, ids::kOutALaw, dir.file("back.vox")));
    EXPECT_EQ(test::readFile(dir.file("back.vox")), alaw);
    EXPECT_EQ(sound.info.formatTag, PHONE_ALAW);
    // Each A-law byte stands for two bytes of 16-bit data, so data length and sample count are
    // both 3001 again.
    EXPECT_EQ(sound.info.expansion, 2u);
    EXPECT_EQ(sound.info.sampleCount, 3001u);
    EXPECT_EQ(sound.info.dataLength, 3001u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Each format goes to a wave and back and must return the very same bytes, so the wave has to be
// wide enough to lose nothing: 8 bits do for 8-bit linear, while mu-law needs 16.
TEST_F(Chain, LosslessPhoneRoundTrips) {
    struct Case {
        PhoneFormat format;
        int outputId;
        uint16_t waveBits;
    } cases[] = {{PhoneFormat::MuLaw, ids::kOutMuLaw, 16},
                 {PhoneFormat::Linear8, ids::kOutLinear8, 8},
                 {PhoneFormat::Linear16, ids::kOutLinear16, 16}};
    for (const Case& c : cases) {
        Bytes data(2048);
        for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + 1);
        // In mu-law 0x7F and 0xFF both decode to zero, and the encoder can give back only one of
        // them. The pattern runs through all 256 byte values, so 0x7F does occur and would not
        // survive the trip.
        if (c.format == PhoneFormat::MuLaw)
            for (auto& b : data)
                if (b == 0x7F) b = 0x7E;  // the second zero has no code of its own
        test::writeFile(dir.file("in.raw"), data);
        CurrentSound sound = open(dir.file("in.raw"), {c.format, 6000});
        ASSERT_TRUE(convert(sound, ids::kOutWave, dir.file("mid.wav")));
        EXPECT_EQ(sound.info.format.wBitsPerSample, c.waveBits);
        ASSERT_TRUE(convert(sound, c.outputId, dir.file("out.raw")));
        EXPECT_EQ(test::readFile(dir.file("out.raw")), data) << c.outputId;
    }
}

TEST_F(Chain, OkiToWaveIsEightBit) {
    test::writeFile(dir.file("in.vox"), Bytes(100, 0x17));
    CurrentSound sound = open(dir.file("in.vox"), {PhoneFormat::OkiAdpcm, 6053});
    ASSERT_TRUE(convert(sound, ids::kOutWave, dir.file("o.wav")));
    EXPECT_EQ(sound.info.format.wBitsPerSample, 8);
    // 100 bytes of two codes each give 200 samples of one byte, and the 46 bytes before them make
    // the file 246 bytes long.
    EXPECT_EQ(sound.info.dataLength, 200u);
    EXPECT_EQ(test::readFile(dir.file("o.wav")).size(), 246u);
}

// These files open without complaint, as open() checks; it is the chain that refuses them, with
// one text and before any output exists.
TEST_F(Chain, RefusesFormatsItCannotProcess) {
    struct Case {
        const char* name;
        uint16_t tag, channels, bits;
    } cases[] = {{"MS-ADPCM", 2, 1, 16}, {"phone tag in a wave", PHONE_MULAW, 1, 16}};
    // 24-bit and six-channel PCM are no longer refused: libsndfile reads them (sound tests).
    for (const Case& c : cases) {
        test::WaveSpec w;
        w.tag = c.tag;
        w.channels = c.channels;
        w.bits = c.bits;
        w.data = Bytes(120, 0);
        // The fact chunk holds a little-endian sample count, here 60.
        w.extraChunks = test::chunk("fact", {60, 0, 0, 0});
        test::writeFile(dir.file("x.wav"), test::makeWave(w));
        CurrentSound sound = open(dir.file("x.wav"));
        const CurrentSound before = sound;
        host.failures.clear();
        EXPECT_FALSE(convert(sound, ids::kOutALaw, dir.file("out.vox"))) << c.name;
        EXPECT_EQ(host.failures, (std::vector<std::string>{kUnknownFormatText})) << c.name;
        EXPECT_EQ(sound.path, before.path);
        EXPECT_TRUE(dir.tempFiles().empty()) << c.name;
        EXPECT_FALSE(platform::fileExists(dir.file("out.vox")));
    }
}

TEST_F(Chain, CancelledSaveLeavesNothing) {
    test::writeFile(dir.file("in.vox"), Bytes(100, 1));
    CurrentSound sound = open(dir.file("in.vox"), {PhoneFormat::MuLaw, 8000});
    WorkingSound ws = makeWorkingSound(sound);
    ConversionParams p{ids::kOutWave, 8000};
    // With no path the host stands for a user who cancels the save. The run then returns false
    // without a failure text, so callers cannot take false alone for an error.
    host.outputPath.reset();
    EXPECT_FALSE(RunConversionChain(host, ws, p, sound));
    EXPECT_TRUE(host.failures.empty());
    EXPECT_EQ(sound.path, dir.file("in.vox"));
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(Chain, FailedWriteKeepsTheExistingOutput) {
    test::writeFile(dir.file("in.vox"), Bytes(50000, 1));
    test::writeText(dir.file("out.wav"), "precious");
    CurrentSound sound = open(dir.file("in.vox"), {PhoneFormat::MuLaw, 8000});
    // Fail each write of the run in turn: decode blocks, then the wave writer's.
    for (long n = 1; n <= 40; ++n) {
        platform::FaultInjector::reset();
        platform::FaultInjector::arm(platform::FaultOp::Write, n);
        // A successful run changes the sound it is given, so the loop works on a copy and the
        // original still names in.vox for the last conversion.
        CurrentSound copy = sound;
        const bool ok = convert(copy, ids::kOutWave, dir.file("out.wav"));
        platform::FaultInjector::reset();
        if (ok) break;
        EXPECT_EQ(test::readText(dir.file("out.wav")), "precious") << n;
        EXPECT_EQ(dir.tempFiles().size(), 0u) << n;
        EXPECT_EQ(dir.entries().size(), 2u) << n;  // in.vox and out.wav, no side file
    }
    EXPECT_TRUE(convert(sound, ids::kOutWave, dir.file("out.wav")));
    // 50000 mu-law bytes become 100000 bytes of 16-bit samples behind the 46-byte header.
    EXPECT_EQ(test::readFile(dir.file("out.wav")).size(), 46u + 100000u);
}

// A stop asked for at any turn of any stage ends the run: nothing written, the existing output
// and the current sound as they were, no temporary file left.
struct StopCase {
    const char* name;
    // True runs the single effect in kind; false runs a full conversion, which does not look at
    // kind.
    bool effect;
    Effect kind;
};
class ChainStop : public Chain, public ::testing::WithParamInterface<StopCase> {};

// Each round stops one turn later than the last. Once n is past the final turn the run completes,
// which ends the loop, so no number of turns is written down here and a stage may gain or lose
// some.
TEST_P(ChainStop, AtEveryTurnLeavesEverythingAsItWas) {
    const StopCase& c = GetParam();
    Bytes samples;
    for (int i = 0; i < 60000; ++i) samples.push_back(static_cast<uint8_t>((i * 7) ^ (i >> 5)));
    test::writeFile(dir.file("in.vox"), samples);
    test::writeText(dir.file("out.vox"), "precious");
    const CurrentSound sound = open(dir.file("in.vox"), {PhoneFormat::MuLaw, 8000});
    auto run = [&](CurrentSound& current) {
        WorkingSound ws = makeWorkingSound(current);
        host.outputPath = dir.file("out.vox");
        if (c.effect) {
            EffectParams p;
            p.effect = c.kind;
            p.mode = 1;  // FILTER_LOW_PASS
            p.lowArg = 6000;
            p.percent = c.kind == Effect::Normalize ? 90 : 5;
            return RunEffect(host, ws, p, current);
        }
        ConversionParams p;
        p.outputFormatId = ids::kOutOki;
        // Going from 8000 down to 6053 brings in filter and resampler, and the two flags below add
        // normalizing and trimming, so one conversion has turns in all of these stages.
        p.outputRate = 6053;
        p.normalize = true;
        p.leaderTrailer = true;
        return RunConversionChain(host, ws, p, current);
    };
    int stops = 0;
    for (int n = 1;; ++n) {
        // A new host drops the previous round's records and stop; run() then sets its output path
        // again.
        host = test::RecordingHost();
        host.stopAtPump = n;
        CurrentSound current = sound;
        if (run(current)) break;
        ++stops;
        EXPECT_EQ(current.path, sound.path) << n;
        EXPECT_EQ(test::readText(dir.file("out.vox")), "precious") << n;
        EXPECT_TRUE(dir.tempFiles().empty()) << n;
        EXPECT_EQ(dir.entries().size(), 2u) << n;
        // Keeps the test from looping forever should a run fail for some reason other than the
        // stop.
        ASSERT_LT(n, 10000);
    }
    EXPECT_GT(stops, 3);
    // The round that ended the loop had to replace the old file, which shows that the earlier
    // rounds were stopped short of a real write.
    EXPECT_NE(test::readText(dir.file("out.vox")), "precious");
}

INSTANTIATE_TEST_SUITE_P(Runs, ChainStop,
                         ::testing::Values(StopCase{"Convert", false, Effect::Center},
                                           StopCase{"Filter", true, Effect::Filter},
                                           StopCase{"Center", true, Effect::Center},
                                           StopCase{"Normalize", true, Effect::Normalize},
                                           StopCase{"LeaderTrailer", true, Effect::LeaderTrailer}),
                         [](const auto& info) { return std::string(info.param.name); });

// A 16-bit mono source is read in place by the first stage of a rate change: its failures to
// open or read it are still the decoding's, and the data is taken from its data offset.
struct InPlaceCase {
    const char* name;
    bool wave;  // else a 16-bit linear phone file
    uint32_t rate;
    uint32_t outputRate;
    platform::FaultOp op;
    // The one failure text expected, compared in full.
    const char* text;
};
// Fixture for sources already in 16-bit mono, written as a wave or as bare samples according to
// the parameter.
class ChainInPlace : public Chain, public ::testing::WithParamInterface<InPlaceCase> {
  protected:
    Bytes samples() const {
        Bytes b;
        // 9001 is odd, so the data ends in half a sample after 4500 whole ones.
        for (int i = 0; i < 9001; ++i) b.push_back(static_cast<uint8_t>((i * 29) ^ (i >> 3)));
        return b;
    }
    // extraChunks matters for a wave only; a phone file has no chunks and gets the bare samples.
    std::string source(const char* name, const Bytes& extraChunks = {}) {
        const InPlaceCase& c = GetParam();
        test::WaveSpec w;
        w.rate = c.rate;
        w.data = samples();
        w.extraChunks = extraChunks;
        test::writeFile(dir.file(name), c.wave ? test::makeWave(w) : samples());
        return dir.file(name);
    }
    bool run(CurrentSound& sound, const std::string& out) {
        WorkingSound ws = makeWorkingSound(sound);
        ConversionParams p;
        p.outputFormatId = ids::kOutMuLaw;
        p.outputRate = GetParam().outputRate;
        host.outputPath = out;
        return RunConversionChain(host, ws, p, sound);
    }
};

TEST_P(ChainInPlace, FailingSourceGivesTheDecodingsText) {
    const InPlaceCase& c = GetParam();
    const std::string in = source("in");
    const Bytes before = test::readFile(in);
    test::writeText(dir.file("out.vox"), "precious");
    CurrentSound sound = open(in, {PhoneFormat::Linear16, c.rate});
    platform::FaultInjector::reset();
    // Armed only after open(), which uses the file itself and would otherwise take the fault. The
    // first open or read from here on is the chain's own.
    platform::FaultInjector::arm(c.op, 1);
    EXPECT_FALSE(run(sound, dir.file("out.vox")));
    platform::FaultInjector::reset();
    EXPECT_EQ(host.failures, std::vector<std::string>{c.text});
    EXPECT_EQ(test::readFile(in), before);
    EXPECT_EQ(test::readText(dir.file("out.vox")), "precious");
    EXPECT_TRUE(dir.tempFiles().empty());
}

// Both waves hold the same samples and differ only in the LIST chunk. Equal outputs therefore mean
// that no header or chunk byte was taken for a sample.
TEST_P(ChainInPlace, DataIsTakenFromItsOffset) {
    if (!GetParam().wave) GTEST_SKIP() << "a phone file's data begins at 0";
    CurrentSound plain = open(source("plain.wav"));
    CurrentSound chunked = open(source("chunked.wav", test::chunk("LIST", Bytes(37, 'x'))));
    ASSERT_TRUE(run(plain, dir.file("plain.vox")));
    ASSERT_TRUE(run(chunked, dir.file("chunked.vox")));
    EXPECT_EQ(test::readFile(dir.file("chunked.vox")), test::readFile(dir.file("plain.vox")));
    EXPECT_TRUE(dir.tempFiles().empty());
}

// The source's kind sets the prefix and the last line, the failing operation sets "open" or
// "read". The stage that really does the reading is not named.
constexpr const char* kWaveOpenText = "I2D: Could not open input file.\r\nWave file corrupted?";
constexpr const char* kWaveReadText = "I2D: Could not read input file.\r\nWave file corrupted?";
constexpr const char* kPhoneOpenText = "D2I: Could not open input file.\r\nPhone file corrupted?";
constexpr const char* kPhoneReadText = "D2I: Could not read input file.\r\nPhone file corrupted?";

// Going down the filter is the first to read the source, going up the resampler is, so the rates
// choose which of the two meets the fault. Waves try both faults in both directions, phone files
// one in each.
INSTANTIATE_TEST_SUITE_P(
    Sources, ChainInPlace,
    ::testing::Values(
        InPlaceCase{"WaveDownOpen", true, 22050, 8000, platform::FaultOp::Open, kWaveOpenText},
        InPlaceCase{"WaveDownRead", true, 22050, 8000, platform::FaultOp::Read, kWaveReadText},
        InPlaceCase{"WaveUpOpen", true, 6000, 8000, platform::FaultOp::Open, kWaveOpenText},
        InPlaceCase{"WaveUpRead", true, 6000, 8000, platform::FaultOp::Read, kWaveReadText},
        InPlaceCase{"PhoneDownOpen", false, 8000, 6000, platform::FaultOp::Open, kPhoneOpenText},
        InPlaceCase{"PhoneUpRead", false, 6053, 8000, platform::FaultOp::Read, kPhoneReadText}),
    [](const auto& info) { return std::string(info.param.name); });

// Going down, the resampler takes the filter's blocks through memory: a source read in place
// leaves one temporary file in flight, the resampler's.
TEST_F(Chain, FilterHandsItsBlocksToTheResampler) {
    // This host takes the place of the fixture's, as the test needs the highest number of
    // temporary files seen during the run.
    test::TempCountingHost counting(dir);
    test::WaveSpec w;
    w.rate = 22050;
    w.data = test::samplesToBytes(test::tone(80000, 9000, 50.1));
    test::writeFile(dir.file("in.wav"), test::makeWave(w));
    CurrentSound sound = open(dir.file("in.wav"));
    WorkingSound ws = makeWorkingSound(sound);
    counting.outputPath = dir.file("out.vox");
    ASSERT_TRUE(RunConversionChain(counting, ws, ConversionParams{ids::kOutMuLaw, 8000}, sound));
    EXPECT_EQ(counting.texts,
              (std::vector<std::string>{"Initializing", "Filtering", "Resampling", "Saving"}));
    // A filter writing a file of its own would make this 2, since that file would have to stay
    // while the resampler reads it.
    EXPECT_EQ(counting.most, 1u);
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST_F(Chain, OutputDirectoryMissing) {
    test::writeFile(dir.file("in.vox"), Bytes(10, 1));
    CurrentSound sound = open(dir.file("in.vox"), {PhoneFormat::MuLaw, 8000});
    EXPECT_FALSE(convert(sound, ids::kOutWave, dir.file("no/such/dir/out.wav")));
    // at() throws when no failure was recorded, so a missing text fails the test instead of
    // reading past the end.
    EXPECT_EQ(host.failures.at(0), "I2W: Could not create output file.\r\nDisk full?");
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(ToIntermediate, DescribesTheIntermediateFile) {
    test::ScratchDir dir;
    test::RecordingHost host;
    test::WaveSpec w;
    w.channels = 2;
    w.bits = 16;
    w.rate = 22050;
    w.data = Bytes(400, 0);
    test::writeFile(dir.file("s.wav"), test::makeWave(w));
    // The current sound is put together by hand from the wave reader's result, so this test does
    // not depend on openSoundFile.
    CurrentSound c;
    const WaveReadResult r = readWaveFile(dir.file("s.wav"));
    c.info = r.info;
    c.formatRecord = r.formatChunk;
    c.path = dir.file("s.wav");
    WorkingSound ws = makeWorkingSound(c);
    EXPECT_EQ(ws.sourceBits, 16);
    EXPECT_EQ(ws.inputRate, 22050u);
    ASSERT_EQ(ToIntermediate(host, ws, dir.file("t")), 1);
    EXPECT_EQ(ws.sound.formatTag, PHONE_LINEAR);
    EXPECT_EQ(ws.sound.dataOffset, 0u);
    // 400 bytes of 16-bit stereo are 100 frames of 4 bytes; mixed to mono they leave 100 samples
    // in 200 bytes. The byte rate follows as 22050 × 2 = 44100.
    EXPECT_EQ(ws.sound.dataLength, 200u);
    EXPECT_EQ(ws.sound.sampleCount, 100u);
    EXPECT_EQ(ws.sound.format.nChannels, 1);
    EXPECT_EQ(ws.sound.format.nAvgBytesPerSec, 44100u);
    EXPECT_EQ(ws.sound.format.nBlockAlign, 2);
    // Two tags live side by side: the sound's own formatTag says headerless linear data, while the
    // format record inside it says plain PCM, 1.
    EXPECT_EQ(ws.sound.format.wFormatTag, 1);
    EXPECT_EQ(host.progressValues.front(), 0);
}

}  // namespace
}  // namespace telvane
