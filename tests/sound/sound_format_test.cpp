/*
 * Fixes the integer scaling helpers, the record that describes each headerless phone format, and
 * the mapping of formats and rates to button ids and display names. No files are touched: a
 * SoundInfo is built by hand or by the describe functions and compared with written-out numbers.
 * Where a mapping has an inverse, such as phoneFormatOf, phoneFormatOfId or WaveFormat::fromBytes,
 * the way back is checked too, so both directions must be changed together.
 */
#include "sound/sound_format.h"

#include <gtest/gtest.h>

namespace telvane {
namespace {

TEST(MulDivTrunc, TruncatesTowardZeroWith64BitProduct) {
    EXPECT_EQ(MulDivTrunc(1, 100, 3), 33);
    EXPECT_EQ(MulDivTrunc(-1, 100, 3), -33);
    EXPECT_EQ(MulDivTrunc(2000000, 100, 2000000), 100);
    // The product, 4000000000, does not fit in 32 signed bits, although the result does.
    EXPECT_EQ(MulDivTrunc(2000000000, 2, 4), 1000000000);
}

TEST(MulDivRound, HalvesAwayFromZero) {
    EXPECT_EQ(MulDivRound(32767, 90, 100), 29490);
    EXPECT_EQ(MulDivRound(5, 32767, 100), 1638);
    EXPECT_EQ(MulDivRound(1, 1, 2), 1);
    EXPECT_EQ(MulDivRound(-1, 1, 2), -1);
    // 30 / 4 = 7.5 goes to 8 and, in the next line, -7.5 to -8; rounding halves upward would give
    // -7.
    EXPECT_EQ(MulDivRound(3, 10, 4), 8);
    EXPECT_EQ(MulDivRound(-3, 10, 4), -8);
    EXPECT_EQ(MulDivRound(1, 1, 3), 0);
}

struct PhoneRowCase {
    PhoneFormat format;
    // The coding, kept in SoundInfo::formatTag; the wFormatTag of the inner record stays 1 for
    // every row.
    uint16_t tag;
    // A-law and mu-law are described by their decoded form of 2 bytes per sample: 8000 * 2 =
    // 16000, though a second of the file holds 8000 bytes.
    uint32_t avgAt8000;
    uint16_t align, bits;
    // The rows fit samples = bytes * expansion / align: A-law has 1000 * 2 / 2 = 1000, Oki 1000 *
    // 2 / 1 = 2000.
    uint32_t expansion;
    uint32_t samplesOf1000Bytes;
};

TEST(PhoneTable, DescribesEachFormat) {
    const PhoneRowCase cases[] = {
        {PhoneFormat::Linear8, PHONE_LINEAR, 8000, 1, 8, 1, 1000},
        {PhoneFormat::Linear16, PHONE_LINEAR, 16000, 2, 16, 1, 500},
        {PhoneFormat::ALaw, PHONE_ALAW, 16000, 2, 16, 2, 1000},
        {PhoneFormat::MuLaw, PHONE_MULAW, 16000, 2, 16, 2, 1000},
        {PhoneFormat::OkiAdpcm, PHONE_OKI_ADPCM, 8000, 1, 8, 2, 2000},
    };
    for (const auto& c : cases) {
        const SoundInfo s = describePhoneFile(c.format, 8000, 1000);
        EXPECT_EQ(s.formatTag, c.tag);
        EXPECT_EQ(s.format.wFormatTag, 1);
        EXPECT_EQ(s.format.nChannels, 1);
        EXPECT_EQ(s.format.nAvgBytesPerSec, c.avgAt8000);
        EXPECT_EQ(s.format.nBlockAlign, c.align);
        EXPECT_EQ(s.format.wBitsPerSample, c.bits);
        EXPECT_EQ(s.format.cbSize, 0);
        EXPECT_EQ(s.expansion, c.expansion);
        EXPECT_EQ(s.sampleCount, c.samplesOf1000Bytes);
        // The two linear formats share a tag, so the way back must also look at the sample width.
        EXPECT_EQ(phoneFormatOf(s), c.format);
    }
}

TEST(PhoneTable, OkiAt6053) {
    const SoundInfo s = describePhoneFile(PhoneFormat::OkiAdpcm, 6053, 1000);
    EXPECT_EQ(s.dataLength, 1000u);
    EXPECT_EQ(s.sampleCount, 2000u);
    // Rate times the block align of 1, although an Oki byte holds two samples.
    EXPECT_EQ(s.format.nAvgBytesPerSec, 6053u);
    EXPECT_EQ(s.format.nSamplesPerSec, 6053u);
}

// The ids do not rise with the rate: 6053 Hz comes after 8000 Hz, so an id cannot be worked out
// from the order of rates.
TEST(Ids, RateIdsKeepTheirOddOrder) {
    EXPECT_EQ(inputRateId(6000), 1045);
    EXPECT_EQ(inputRateId(8000), 1046);
    EXPECT_EQ(inputRateId(6053), 1047);
    EXPECT_EQ(inputRateId(8117), 1048);
    EXPECT_EQ(outputRateId(8000), 1056);
    EXPECT_EQ(outputRateId(6053), 1057);
    EXPECT_EQ(outputRateId(44100), 1061);
    // A rate without an input button gives an empty result, not the nearest one, even where an
    // output button exists for it.
    EXPECT_FALSE(inputRateId(16000));
    EXPECT_FALSE(inputRateId(11025));
    // 16000 Hz is an output rate of its own button (wave, 16-bit linear and G.722 output).
    EXPECT_EQ(outputRateId(16000), 1164);
    EXPECT_EQ(buttonText(1039), "Wave format at");
    EXPECT_EQ(buttonText(1056), "8000 Hz");
    EXPECT_EQ(buttonText(1054), "Oki ADPCM");
}

TEST(Ids, InputIdOfSounds) {
    SoundInfo wave;
    wave.formatTag = 1;
    wave.isWaveFile = true;
    EXPECT_EQ(inputIdOf(wave), 1039);
    EXPECT_EQ(inputIdOf(describePhone(PhoneFormat::Linear8, 8000)), 1040);
    EXPECT_EQ(inputIdOf(describePhone(PhoneFormat::Linear16, 8000)), 1041);
    EXPECT_EQ(inputIdOf(describePhone(PhoneFormat::ALaw, 8000)), 1042);
    EXPECT_EQ(inputIdOf(describePhone(PhoneFormat::MuLaw, 8000)), 1043);
    EXPECT_EQ(inputIdOf(describePhone(PhoneFormat::OkiAdpcm, 8000)), 1044);
    SoundInfo oddWave = wave;
    // A raw-format tag inside a wave file belongs to no input button: the tag and isWaveFile must
    // agree.
    oddWave.formatTag = PHONE_ALAW;
    EXPECT_FALSE(inputIdOf(oddWave));
    // The result is dereferenced unchecked, so every id in this range must stay a phone format.
    for (int id = 1050; id <= 1054; ++id) EXPECT_EQ(outputIdOf(*phoneFormatOfId(id)), id);
}

TEST(DisplayNames, EveryTag) {
    // Tag and wave flag choose the text together: 0x506 is A-law when raw and "Unknown" in a wave.
    // The bit count appears in the text for linear PCM alone.
    struct Case {
        uint16_t tag;
        uint16_t bits;
        bool wave;
        const char* text;
    } cases[] = {
        {1, 16, true, "16 bits WAV MS-PCM"}, {1, 8, true, "8 bits WAV MS-PCM"},
        {2, 4, true, "WAV MS-ADPCM"},        {5, 0, true, "WAV IBM-CVSD"},
        {6, 8, true, "WAV A-law PCM"},       {7, 8, true, "WAV Mu-law PCM"},
        {0x10, 4, true, "WAV OKI-ADPCM"},    {0x11, 4, true, "WAV DVI-ADPCM"},
        {0x22, 1, true, "WAV TRUESPEECH"},   {0x510, 8, false, "Raw OKI-ADPCM"},
        {0x506, 16, false, "Raw A-law PCM"}, {0x507, 16, false, "Raw Mu-law PCM"},
        {0x501, 8, false, "8 bits Raw PCM"}, {0x501, 16, false, "16 bits Raw PCM"},
        {0x55, 16, true, "Unknown"},         {0x506, 16, true, "Unknown"},
    };
    for (const Case& c : cases) {
        SoundInfo s;
        s.formatTag = c.tag;
        s.format.wBitsPerSample = c.bits;
        s.isWaveFile = c.wave;
        EXPECT_EQ(formatDisplayName(s), c.text);
    }
}

TEST(WaveFormatRecord, BytesRoundTrip) {
    WaveFormat f{1, 2, 22050, 88200, 4, 16, 0};
    const auto b = f.toBytes();
    EXPECT_EQ(b[0], 1);
    // 22050 is 0x5622, stored low byte first at offset 4.
    EXPECT_EQ(b[4], 0x22);
    EXPECT_EQ(b[5], 0x56);
    EXPECT_EQ(WaveFormat::fromBytes(b.data(), b.size()), f);
    // A 16-byte record reads with cbSize 0.
    auto shortRecord = b;
    // Byte 16 is the first of cbSize. The junk there shows that a length of 16 keeps it from being
    // read.
    shortRecord[16] = 0x77;
    EXPECT_EQ(WaveFormat::fromBytes(shortRecord.data(), 16).cbSize, 0);
}

}  // namespace
}  // namespace telvane
