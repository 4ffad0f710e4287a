/*
 * Runs the stage that turns headerless phone data into 16-bit samples and the one that goes the
 * other way, each from one scratch file to another, and compares the bytes written with
 * hand-worked values or with the codec functions stepped alongside. The fixture's two helpers
 * write the input, describe it, expect the stage to return 1 and hand back the output. The host
 * gathers progress, pumps and failures over a whole test, so the tests that check those make a
 * single stage call. The failure tests call the stages directly, since the helpers expect success.
 */
#include "sound/phone_stages.h"

#include <gtest/gtest.h>

#include "platform/faults.h"
#include "platform/file.h"
#include "sound/codecs.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using test::RecordingHost;
using test::ScratchDir;

class PhoneStages : public ::testing::Test {
  protected:
    // The injector is reached through static functions, so what it holds would outlive a test if
    // it were not cleared here.
    void TearDown() override { platform::FaultInjector::reset(); }

    // Both scratch names are used again by the next call in a test, so the result has to be taken
    // out before the next run. A gtest ASSERT needs a void function; here a failed stage is noted
    // and the read still follows.
    Bytes decode(PhoneFormat f, const Bytes& data) {
        test::writeFile(dir.file("in"), data);
        SoundInfo s = describePhoneFile(f, 8000, static_cast<uint32_t>(data.size()));
        EXPECT_EQ(PhoneDecodeStage(host, s, dir.file("in"), dir.file("out")), 1);
        return test::readFile(dir.file("out"));
    }
    // The source is described by hand as PCM of the given shape, with dataLength equal to the
    // file's size. The fields not set here keep their defaults.
    Bytes encode(int target, const Bytes& data, uint16_t channels = 1, uint16_t bits = 16) {
        test::writeFile(dir.file("in"), data);
        SoundInfo s;
        s.formatTag = 1;
        s.format.nChannels = channels;
        s.format.wBitsPerSample = bits;
        s.dataLength = static_cast<uint32_t>(data.size());
        EXPECT_EQ(PhoneEncodeStage(host, s, dir.file("in"), dir.file("out"), target), 1);
        return test::readFile(dir.file("out"));
    }

    ScratchDir dir;
    RecordingHost host;
};

TEST_F(PhoneStages, OkiGivesFourBytesPerByteHighNibbleFirst) {
    const Bytes out = decode(PhoneFormat::OkiAdpcm, {0x70, 0x07, 0xF0});
    ASSERT_EQ(out.size(), 12u);
    const auto s = test::bytesToSamples(out);
    OkiAdpcmState st;
    // A braced list is evaluated from left to right, so these calls step the one state in nibble
    // order: 0x70 gives 7 then 0, 0x07 gives 0 then 7, 0xF0 gives 15 then 0. Another order would
    // give other values.
    const int expected[] = {adpcmDecode(7, st), adpcmDecode(0, st),  adpcmDecode(0, st),
                            adpcmDecode(7, st), adpcmDecode(15, st), adpcmDecode(0, st)};
    for (int i = 0; i < 6; ++i) EXPECT_EQ(s[i], expected[i] * 16) << i;
    // A number that does not come from the codec: at the first step size, 16, code 7 adds 16 + 8 +
    // 4 + 2 = 30.
    EXPECT_EQ(s[0], 30 * 16);
}

TEST_F(PhoneStages, LinearAndG711Decode) {
    // Raw 8-bit samples are signed and become the high byte: 0x80 is -128 * 256 = -32768, and 0xFF
    // is -1 * 256 = -256.
    EXPECT_EQ(test::bytesToSamples(decode(PhoneFormat::Linear8, {0x80, 0x7F, 0x00, 0xFF})),
              (std::vector<int16_t>{-32768, 32512, 0, -256}));
    // A-law has no code for zero: 0xD5 is its smallest positive value, 8.
    EXPECT_EQ(test::bytesToSamples(decode(PhoneFormat::ALaw, {0xAA, 0xD5})),
              (std::vector<int16_t>{32256, 8}));
    EXPECT_EQ(test::bytesToSamples(decode(PhoneFormat::MuLaw, {0x80, 0xFF})),
              (std::vector<int16_t>{32124, 0}));
    // 16-bit linear of odd length: copied unchanged, the last byte belongs to no sample.
    EXPECT_EQ(decode(PhoneFormat::Linear16, {1, 2, 3}), (Bytes{1, 2, 3}));
}

TEST_F(PhoneStages, EncodeTargets) {
    const Bytes in = test::samplesToBytes({-32768, 32767, 0, 256});
    // The low byte is cut off, not rounded: 32767 is 0x7FFF and gives 0x7F.
    EXPECT_EQ(encode(ids::kOutLinear8, in), (Bytes{0x80, 0x7F, 0x00, 0x01}));
    EXPECT_EQ(encode(ids::kOutLinear16, in), in);
    EXPECT_EQ(encode(ids::kOutALaw, in), (Bytes{0x2A, 0xAA, 0xD5, alawEncode(256)}));
    EXPECT_EQ(encode(ids::kOutMuLaw, in), (Bytes{0x00, 0x80, 0xFF, mulawEncode(256)}));
}

TEST_F(PhoneStages, OkiEncodeDropsTheOddLastSample) {
    // 1600 / 16 = 100 is what the coder sees. The first two samples share a byte; the third has no
    // partner and is not written.
    const Bytes in = test::samplesToBytes({1600, 1600, 1600});
    const Bytes out = encode(ids::kOutOki, in);
    ASSERT_EQ(out.size(), 1u);
    OkiAdpcmState st;
    // The high nibble must be coded first, because each call moves the state that the next one
    // starts from.
    const int hi = adpcmEncode(100, st);
    const int lo = adpcmEncode(100, st);
    EXPECT_EQ(out[0], (hi << 4) | lo);
}

TEST_F(PhoneStages, WaveSourcesBecomeMono16) {
    // Unlike raw 8-bit data, 8-bit wave data is unsigned with 128 as zero: 255 becomes 127 * 256 =
    // 32512.
    EXPECT_EQ(test::bytesToSamples(encode(ids::kOutLinear16, {128, 0, 255}, 1, 8)),
              (std::vector<int16_t>{0, -32768, 32512}));
    // Two 8-bit channels are summed about zero and scaled by 128, which is the mean times 256:
    // (127 + 127) * 128 = 32512.
    EXPECT_EQ(test::bytesToSamples(encode(ids::kOutLinear16, {255, 255, 0, 0, 128, 128}, 2, 8)),
              (std::vector<int16_t>{254 * 128, -256 * 128, 0}));
    // Full scale comes out as 32766 because each channel is halved, rounding down, before the sum:
    // 16383 + 16383. In the second frame -1 halves to -1 and 0 to 0, giving -1.
    EXPECT_EQ(test::bytesToSamples(
                  encode(ids::kOutLinear16, test::samplesToBytes({32767, 32767, -1, 0}), 2, 16)),
              (std::vector<int16_t>{32766, -1}));
    // A partial last stereo frame is dropped.
    EXPECT_EQ(encode(ids::kOutLinear16, test::samplesToBytes({100, 100, 7}), 2, 16).size(), 2u);
    // 72 - 28 = 44 for the whole frame; the lone 9 is dropped.
    EXPECT_EQ(test::bytesToSamples(encode(ids::kOutLinear16, {200, 100, 9}, 2, 8)),
              (std::vector<int16_t>{44 * 128}));
    // Any width but 8 is taken as 16 bits.
    EXPECT_EQ(encode(ids::kOutLinear16, {1, 2, 3, 4}, 1, 12), (Bytes{1, 2, 3, 4}));
    // Width 0 counts as 16 bits as well: -4 and 2 halve to -2 and 1, so the sample is -1.
    EXPECT_EQ(test::bytesToSamples(encode(ids::kOutLinear16, test::samplesToBytes({-4, 2}), 2, 0)),
              (std::vector<int16_t>{-1}));
}

TEST_F(PhoneStages, EncodeProgressZeroThenPerBlock) {
    // Two full blocks and a short one. The full blocks end just under 50 and 100 percent, so the
    // expected 49 and 99 show that percentages are cut, not rounded.
    encode(ids::kOutOki, Bytes(kEncodeInBlock * 2 + 100, 0));
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 49, 99, 100}));
    EXPECT_EQ(host.pumps, 3);
}

// The ADPCM state runs on from one block into the next and starts afresh with each run.
TEST_F(PhoneStages, OkiStateSpansBlocksAndRuns) {
    // Ten bytes past the block edge: a state reset at the edge would change the samples after it.
    Bytes in(kDecodeInBlock + 10);
    // The factor 7 is odd, so the pattern runs through all 256 byte values before it repeats.
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i * 7 + 3);
    const auto first = test::bytesToSamples(decode(PhoneFormat::OkiAdpcm, in));
    ASSERT_EQ(first.size(), 2 * in.size());
    OkiAdpcmState st;
    for (size_t i = 0; i < in.size(); ++i) {
        ASSERT_EQ(first[2 * i], adpcmDecode(in[i] >> 4, st) * 16) << i;
        ASSERT_EQ(first[2 * i + 1], adpcmDecode(in[i] & 15, st) * 16) << i;
    }
    // A state left over from the first run would make this second one differ.
    EXPECT_EQ(test::bytesToSamples(decode(PhoneFormat::OkiAdpcm, in)), first);

    std::vector<int16_t> samples(kEncodeInBlock / 2 + 6);
    // Taking bits 16 to 31 of the product scatters the samples widely, yet gives the same ones on
    // every run.
    for (size_t i = 0; i < samples.size(); ++i)
        samples[i] = static_cast<int16_t>((i * 2654435761u) >> 16);
    const Bytes coded = encode(ids::kOutOki, test::samplesToBytes(samples));
    ASSERT_EQ(coded.size(), samples.size() / 2);
    OkiAdpcmState enc;
    for (size_t i = 0; i < coded.size(); ++i) {
        // The shift brings a 16-bit sample down to the coder's scale, the reverse of the * 16 in
        // decoding.
        const int hi = adpcmEncode(samples[2 * i] >> 4, enc);
        const int lo = adpcmEncode(samples[2 * i + 1] >> 4, enc);
        ASSERT_EQ(coded[i], (hi << 4) | lo) << i;
    }
    EXPECT_EQ(encode(ids::kOutOki, test::samplesToBytes(samples)), coded);
}

TEST_F(PhoneStages, MonoEightBitAcrossBlockBoundary) {
    // Three samples fall into a second block, where a wrong read or write position would show.
    Bytes in(kEncodeInBlock + 3);
    for (size_t i = 0; i < in.size(); ++i) in[i] = static_cast<uint8_t>(i);
    const auto s = test::bytesToSamples(encode(ids::kOutLinear16, in, 1, 8));
    ASSERT_EQ(s.size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) ASSERT_EQ(s[i], (int{in[i]} - 128) * 256) << i;
}

TEST_F(PhoneStages, ProgressZeroThenPerBlock) {
    decode(PhoneFormat::ALaw, Bytes(kDecodeInBlock * 2 + 100, 0xD5));
    EXPECT_EQ(host.progressValues, (std::vector<int>{0, 49, 99, 100}));
    EXPECT_EQ(host.pumps, 3);
}

TEST_F(PhoneStages, EmptySourceGivesEmptyOutput) {
    EXPECT_TRUE(decode(PhoneFormat::MuLaw, {}).empty());
    // The 0 is reported before the first block is read. With no block to follow, no 100 comes
    // after it.
    EXPECT_EQ(host.progressValues, (std::vector<int>{0}));
}

TEST_F(PhoneStages, ShortReadOfTruncatedInputFails) {
    test::writeFile(dir.file("in"), Bytes(100, 0));
    // The description promises 200 bytes and the file holds 100. The stage goes by the
    // description, so running out early is an error and not the end of the sound.
    SoundInfo s = describePhoneFile(PhoneFormat::Linear8, 8000, 200);
    EXPECT_EQ(PhoneDecodeStage(host, s, dir.file("in"), dir.file("out")), 0);
    EXPECT_EQ(host.failures.at(0), "D2I: Could not read input file.\r\nPhone file corrupted?");
    EXPECT_FALSE(platform::fileExists(dir.file("out")));
}

TEST_F(PhoneStages, FullDiskFailsEvenForSixteenBitLinear) {
    test::writeFile(dir.file("in"), Bytes(5000, 1));
    SoundInfo s = describePhoneFile(PhoneFormat::Linear16, 8000, 5000);
    // Linux lets /dev/full be opened but refuses writes with "no space". Samples that need no
    // conversion must still have their writes checked.
    EXPECT_EQ(PhoneEncodeStage(host, s, dir.file("in"), "/dev/full", ids::kOutLinear16), 0);
    EXPECT_EQ(host.failures.at(0), "I2D: Could not write to temp file.\r\nDisk full?");
    EXPECT_TRUE(platform::fileExists("/dev/full"));  // a device is never removed
}

}  // namespace
}  // namespace telvane
