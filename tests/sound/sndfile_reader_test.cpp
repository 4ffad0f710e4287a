// Sources read through libsndfile: which files are taken, what they are called, and the 16-bit
// values they decode to.

#include "sound/sndfile_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <random>

#include "pipeline/to_intermediate.h"
#include "platform/file.h"
#include "sound/codecs.h"
#include "sound/open_sound.h"
#include "sound/wave_file.h"
#include "tests/support/sound_files.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;

// Integer samples sit at the top of libsndfile's 32 bits, so 128 * k24 = 32768 is exactly half of
// k16: the tie that the rounding rows turn on.
constexpr int k24 = 1 << 8;   // one 24-bit step on libsndfile's 32-bit scale
constexpr int k16 = 1 << 16;  // one 16-bit step
// On the float scale 1.0 stands for 32768, one more than a 16-bit sample can hold, so it has to be
// clipped.
constexpr float kStep = 1.0f / 32768;

// A known source and the mono 16-bit samples it must decode to.
struct KnownSource {
    // Serves as file name and as the suffix of the test's name, so it must be unique and made of
    // characters gtest accepts there.
    const char* name;
    int format;
    // The samples below are interleaved, so their number must be a multiple of this.
    int channels;
    // Each row fills one of the two lists and leaves the other empty; make() picks the writer by
    // whether floats is empty.
    std::vector<int32_t> ints;  // integer codings
    std::vector<float> floats;  // float codings
    // One value per frame, not per channel.
    std::vector<int16_t> expected;
    const char* formatText;
};

// Worked rows. In wav24, 127 steps stay under the half and give 0, 128 give 1, -128 give 0 and
// -129 give -1; the greatest 24-bit value would round to 32768 and is clipped to 32767. In quad,
// the sums 1, 2, -2 and -3 over four channels are 0.25, 0.5, -0.5 and -0.75, hence 0, 1, 0 and -1,
// and (100 + 200 + 300 + 400) / 4 = 250. In aiff, 1 / 2 rounds up to 1 and -1 / 2 up to 0.
std::vector<KnownSource> knownSources() {
    return {
        // More than 16 bits: half a step rounds up, toward +infinity for negative values too.
        {"wav24",
         SF_FORMAT_WAV | SF_FORMAT_PCM_24,
         1,
         {0, 127 * k24, 128 * k24, -128 * k24, -129 * k24, 0x7FFFFF * k24, -0x800000 * k24,
          1000 * k16},
         {},
         {0, 0, 1, 0, -1, 32767, -32768, 1000},
         "WAV 24 bits"},
        {"wav32",
         SF_FORMAT_WAV | SF_FORMAT_PCM_32,
         1,
         {0x7FFF, 0x8000, -0x8000, -0x8001, INT32_MAX, INT32_MIN},
         {},
         {0, 1, 0, -1, 32767, -32768},
         "WAV 32 bits"},
        // Float: × 32768, rounded, clipped.
        {"float",
         SF_FORMAT_WAV | SF_FORMAT_FLOAT,
         1,
         {},
         {0.0f, 0.5f * kStep, -0.5f * kStep, -0.75f * kStep, 1000 * kStep, 1.0f, -1.0f, 1.5f,
          -2.0f},
         {0, 1, 0, -1, 1000, 32767, -32768, 32767, -32768},
         "WAV Float 32 bits"},
        // Four channels in an extensible header: the rounded mean.
        {"quad",
         SF_FORMAT_WAVEX | SF_FORMAT_PCM_16,
         4,
         {1 * k16,   0,         0,           0,           2 * k16,     0,
          0,         0,         -2 * k16,    0,           0,           0,
          -3 * k16,  0,         0,           0,           100 * k16,   200 * k16,
          300 * k16, 400 * k16, 32767 * k16, 32767 * k16, 32767 * k16, 32767 * k16},
         {},
         {0, 1, 0, -1, 250, 32767},
         "WAV 16 bits"},
        // Lossless and 16 bits: exact.
        {"flac",
         SF_FORMAT_FLAC | SF_FORMAT_PCM_16,
         1,
         {0, 1 * k16, -1 * k16, 32767 * k16, -32768 * k16, 12345 * k16},
         {},
         {0, 1, -1, 32767, -32768, 12345},
         "FLAC 16 bits"},
        {"aiff",
         SF_FORMAT_AIFF | SF_FORMAT_PCM_16,
         2,
         {1 * k16, 0, -1 * k16, 0, 100 * k16, 300 * k16, -32768 * k16, -32768 * k16},
         {},
         {1, 0, 200, -32768},
         "AIFF 16 bits"},
    };
}

class KnownSources : public ::testing::TestWithParam<KnownSource> {
  protected:
    // A failed write is noted but the path is still returned, as a function with a result cannot
    // use ASSERT.
    std::string make(const KnownSource& s, int rate = 8000) {
        const std::string path = dir.file(std::string(s.name) + ".snd");
        const bool ok = s.floats.empty()
                            ? test::writeSoundFile(path, s.format, s.channels, rate, s.ints)
                            : test::writeSoundFile(path, s.format, s.channels, rate, s.floats);
        EXPECT_TRUE(ok) << s.name;
        return path;
    }
    test::ScratchDir dir;
};

// For files that must be recognised without help. ADD_FAILURE does not stop the test, so the
// callback still has to hand back some choice.
OpenResult openNoPhone(const std::string& path) {
    return openSoundFile(path, [] {
        ADD_FAILURE() << "asked for a phone format";
        return PhoneChoice{};
    });
}

// Takes an opened sound through the stage, as a working copy, and reads back the intermediate
// file. An empty result means that the stage failed; the host then holds the reason.
std::vector<int16_t> decode(const CurrentSound& sound, test::RecordingHost& host) {
    WorkingSound ws = makeWorkingSound(sound);
    const std::string temp = platform::drawTempName();
    // On failure this returns before the clean-up below, so removing a half-written temp file is
    // left to the stage.
    if (!ToIntermediate(host, ws, temp)) return {};
    auto samples = test::bytesToSamples(test::readFile(temp));
    platform::removeOutput(temp);
    // The stage must replace the source's length by that of the intermediate file: the 8 samples
    // of wav24 take 24 bytes in the source and 16 here.
    EXPECT_EQ(ws.sound.dataLength, 2 * samples.size());
    return samples;
}

TEST_P(KnownSources, DecodeToTheRoundedValues) {
    const KnownSource& s = GetParam();
    // 44100 differs from make()'s default, so a rate that was assumed and not read from the file
    // would show.
    const OpenResult r = openNoPhone(make(s, 44100));
    ASSERT_EQ(r.status, OpenStatus::Ok);
    EXPECT_FALSE(r.isPhone);
    EXPECT_EQ(r.sound.info.format.nSamplesPerSec, 44100u);
    // The channel count stays that of the file although decoding gives mono, while sampleCount
    // counts frames: quad's 24 values make 6.
    EXPECT_EQ(r.sound.info.format.nChannels, s.channels);
    EXPECT_EQ(r.sound.info.sampleCount, s.expected.size());
    EXPECT_EQ(formatDisplayName(r.sound.info), s.formatText);
    test::RecordingHost host;
    EXPECT_EQ(decode(r.sound, host), s.expected);
    EXPECT_TRUE(host.failures.empty());
    // Progress starts with 0 before the data and must end on exactly 100, however the blocks
    // divide.
    EXPECT_EQ(host.progressValues.front(), 0);
    EXPECT_EQ(host.progressValues.back(), 100);
}

// The generator puts the source's name into the test's name, so a failing format can be told
// without counting rows.
INSTANTIATE_TEST_SUITE_P(Formats, KnownSources, ::testing::ValuesIn(knownSources()),
                         [](const auto& info) { return std::string(info.param.name); });

// G.711 inside a wave file: the same values as the headerless file of the same bytes.
class G711Wave : public ::testing::TestWithParam<int> {};

TEST_P(G711Wave, DecodesThroughThePhoneDecoders) {
    test::ScratchDir dir;
    const std::string path = dir.file("g711.wav");
    std::vector<int32_t> ramp;
    // Steps of 97 give 676 samples from -32768 to 32707, enough to meet both signs and loud and
    // quiet codes.
    for (int v = -32768; v < 32768; v += 97) ramp.push_back(v * k16);
    ASSERT_TRUE(test::writeSoundFile(path, SF_FORMAT_WAV | GetParam(), 1, 8000, ramp));
    const OpenResult r = openNoPhone(path);
    ASSERT_EQ(r.status, OpenStatus::Ok);
    const bool mulaw = GetParam() == SF_FORMAT_ULAW;
    EXPECT_EQ(formatDisplayName(r.sound.info), mulaw ? "WAV Mu-law" : "WAV A-law");
    // The expected values come from the coded bytes in the file and not from the ramp, because
    // G.711 coding loses detail. The chunk search finds where those bytes begin, past whatever
    // header the library wrote.
    const auto data = findDataChunk(path);
    ASSERT_TRUE(data);
    const Bytes file = test::readFile(path);
    std::vector<int16_t> expected;
    for (uint32_t i = 0; i < data->size; ++i) {
        const uint8_t b = file[data->offset + i];
        expected.push_back(mulaw ? mulawDecode(b) : alawDecode(b));
    }
    test::RecordingHost host;
    EXPECT_EQ(decode(r.sound, host), expected);
}

// The parameter is the coding alone; the test adds the WAV container to it.
INSTANTIATE_TEST_SUITE_P(Codings, G711Wave, ::testing::Values(SF_FORMAT_ULAW, SF_FORMAT_ALAW));

// What the Parts' readers take stays theirs; what nobody recognises stays a phone file.
TEST(LibrarySources, PartsFilesAreNotTaken) {
    test::ScratchDir dir;
    test::WaveSpec w;
    w.data = test::samplesToBytes({1, 2, 3, 4});
    test::writeFile(dir.file("a.wav"), test::makeWave(w));
    const OpenResult r = openNoPhone(dir.file("a.wav"));
    ASSERT_EQ(r.status, OpenStatus::Ok);
    // Zero marks a sound that the program's own wave reader took. The name checked next also has
    // that reader's wording, with the bits ahead of "WAV".
    EXPECT_EQ(r.sound.info.libraryFormat, 0u);
    EXPECT_EQ(formatDisplayName(r.sound.info), "16 bits WAV MS-PCM");
}

TEST(LibrarySources, PhoneDataIsNeverTakenForASoundFile) {
    test::ScratchDir dir;
    // With a fixed seed this generator gives the same numbers on every platform, so a failing file
    // number can be reproduced.
    std::mt19937 random(12);
    std::vector<Bytes> files;
    // Runs of one byte, as silence gives in phone data: 0xD5 codes the smallest A-law value and
    // 0xFF zero in mu-law.
    for (uint8_t fill : {0x00, 0xFF, 0xD5, 0x55, 0x80, 0x7F, 0xFE})
        files.push_back(Bytes(8192, fill));
    for (int i = 0; i < 200; ++i) {
        Bytes b(4096);
        for (auto& x : b) x = static_cast<uint8_t>(random());
        // Half of them begin with what an MPEG frame begins with.
        if (i % 2) {
            b[0] = 0xFF;
            // 0xE0 sets the top three bits, which with the 0xFF before them make the eleven set
            // bits of an MPEG frame sync; the other five stay random.
            b[1] = static_cast<uint8_t>(0xE0 | (random() & 0x1F));
        }
        files.push_back(b);
    }
    for (size_t i = 0; i < files.size(); ++i) {
        test::writeFile(dir.file("p.vox"), files[i]);
        EXPECT_EQ(probeLibrarySource(dir.file("p.vox")).status, LibraryReadStatus::NotRecognised)
            << "file " << i;
    }
}

TEST(LibrarySources, ABrokenSoundFileIsCorruptNotPhoneData) {
    test::ScratchDir dir;
    for (const char* lead : {"fLaC", "OggS", "ID3\x04"}) {
        // Exactly four bytes are copied: a marker that names the format, or "ID3" with a version
        // byte. The 0x5A filler after it is no valid content.
        Bytes b(lead, lead + 4);
        b.resize(2000, 0x5A);
        test::writeFile(dir.file("x.snd"), b);
        // Records whether the opener fell back to asking for a phone format, which it must not do
        // once the first bytes name a sound format.
        bool asked = false;
        const OpenResult r = openSoundFile(dir.file("x.snd"), [&] {
            asked = true;
            return PhoneChoice{};
        });
        EXPECT_EQ(r.status, OpenStatus::Corrupt) << lead;
        EXPECT_FALSE(asked) << lead;
    }
}

// A 24-bit mono wave (libsndfile's) with a LIST INFO chunk ahead of its data, the member's
// size as given.
Bytes waveWithInfo(uint32_t memberSize) {
    Bytes b;
    // Copies four characters by count and not up to a terminator, so the padded "s\0\0\0" goes in
    // whole.
    auto text = [&](const char* t) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(t[i]));
    };
    auto u32 = [&](uint32_t v) {
        for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    auto u16 = [&](uint16_t v) {
        b.push_back(static_cast<uint8_t>(v));
        b.push_back(static_cast<uint8_t>(v >> 8));
    };
    text("RIFF");
    // Holds the place of the RIFF size, which is filled in once the length is known.
    u32(0);
    text("WAVE");
    text("fmt ");
    u32(16);
    // PCM, mono, 8000 Hz, 8000 * 3 = 24000 bytes per second, 3 bytes per frame, 24 bits.
    u16(1), u16(1), u32(8000), u32(24000), u16(3), u16(24);
    text("LIST");
    // "INFO" takes 4 bytes, the member's header 8 and its text 8. This size stays right whatever
    // memberSize claims, so the member alone can be at odds with its chunk.
    u32(4 + 8 + 8);
    text("INFO");
    text("ISFT");
    u32(memberSize);
    text("tool"), text("s\0\0\0");
    text("data");
    u32(3 * 100);
    for (int i = 0; i < 100; ++i) b.push_back(0), b.push_back(0x10), b.push_back(0);
    // The RIFF size leaves out its own 8-byte header.
    const uint32_t riff = static_cast<uint32_t>(b.size() - 8);
    for (int i = 0; i < 4; ++i) b[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    return b;
}

TEST(LibrarySources, AListMemberRunningPastItsChunkIsCorrupt) {
    // libsndfile 1.2 never returns from some such files: they are not handed to it.
    test::ScratchDir dir;
    const std::string path = dir.file("w.wav");
    // 8 ends exactly at the end of the LIST chunk and 9 runs one byte past it. The last value is
    // so near 2^32 that adding 13 to it in 32 bits wraps to 0, so a check by plain 32-bit sums
    // could take it for a small size.
    const std::pair<uint32_t, LibraryDecoder::OpenResult> cases[] = {
        {8, LibraryDecoder::OpenResult::Ok},
        {9, LibraryDecoder::OpenResult::Unreadable},
        {0xFFFFFFF3u, LibraryDecoder::OpenResult::Unreadable},
    };
    for (const auto& [memberSize, result] : cases) {
        test::writeFile(path, waveWithInfo(memberSize));
        // The decoder is asked directly, with a new one for each file, so its own answer is seen
        // and not the status that openSoundFile makes of it.
        EXPECT_EQ(LibraryDecoder().open(path), result) << memberSize;
    }
    // What the fuzzer found: a 96-channel wave, so only libsndfile could take it.
    const char kFound[] =
        "\x52\x49\x46\x46\xc2\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x10\x00\x00\x00\x01\x00"
        "\x60\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x10\x00\x66\x61\x63\x74\x04\x00\x00\x00"
        "\x3c\x00\x00\x00\x4c\x49\x53\x54\x11\x00\x00\x00\x49\x4e\x46\x4f\x49\x53\x57\x41\xf3\xff"
        "\xff\xff\x56\x45\x66\x46\x46\x8a\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x12\x61\x74"
        "\x61\x64\x00\x00\x00";
    // And a LIST chunk that runs past the end of the file (39-bit mono, so again only libsndfile).
    const char kPastEnd[] =
        "\x52\x49\x46\x46\xc2\x00\x00\x00\x57\x41\x56\x45\x66\x6d\x74\x20\x10\x00\x00\x00\x01\x00"
        "\x01\x00\x40\x1f\x00\x00\x80\x3e\x00\x00\x02\x00\x27\x00\x66\x61\x63\x74\x04\x00\x00\x00"
        "\x3c\x00\x00\x00\x4c\x49\x53\x54\xff\xff\xff\xff\xff\xff\x00\x00\xf8\xff\xff\xff\x00\x00"
        "\x00\x00\x00";
    // The arrays hold zero bytes, so they are copied by size; the - 1 leaves out the terminator
    // that the string literal adds.
    for (const Bytes& found : {Bytes(kFound, kFound + sizeof kFound - 1),
                               Bytes(kPastEnd, kPastEnd + sizeof kPastEnd - 1)}) {
        test::writeFile(path, found);
        bool asked = false;
        const OpenResult r = openSoundFile(path, [&] {
            asked = true;
            return PhoneChoice{};
        });
        EXPECT_EQ(r.status, OpenStatus::Corrupt);
        EXPECT_FALSE(asked);
    }
}

TEST(LibrarySources, ReadFailureFailsTheStageAndLeavesNoOutput) {
    test::ScratchDir dir;
    std::vector<int32_t> s(40000, 1000 * k16);
    ASSERT_TRUE(
        test::writeSoundFile(dir.file("a.flac"), SF_FORMAT_FLAC | SF_FORMAT_PCM_16, 1, 8000, s));
    const OpenResult r = openNoPhone(dir.file("a.flac"));
    ASSERT_EQ(r.status, OpenStatus::Ok);
    // The file disappears under the stage: it cannot be opened.
    std::remove(dir.file("a.flac").c_str());
    test::RecordingHost host;
    // The sound was opened successfully before the file went, so the stage must open the path
    // again and meet the error itself.
    EXPECT_TRUE(decode(r.sound, host).empty());
    test::expectOnlyFailure(host, "D2I: Could not open input file.\r\nSound file corrupted?",
                            "D2I: Open file error.", ErrorCounter::Read);
    // The decode helper returned early without removing anything, so an empty list here is the
    // stage's own doing.
    EXPECT_TRUE(dir.tempFiles().empty());
}

TEST(LibrarySources, RoundingOfMeans) {
    EXPECT_EQ(roundIntMean(3 * k16, 2), 2);    // 1.5 → 2
    EXPECT_EQ(roundIntMean(-3 * k16, 2), -1);  // -1.5 → -1
    // -1 / 65536 plus one half is still above zero, so it rounds down to 0.
    EXPECT_EQ(roundIntMean(-1, 1), 0);         // just below zero
    // One unit past minus a half, the first value that reaches -1; exactly minus a half gives 0.
    EXPECT_EQ(roundIntMean(-k16 / 2 - 1, 1), -1);
    // A mean of 1.0 scales to 32768 and is clipped.
    EXPECT_EQ(roundFloatMean(2.0, 2), 32767);
    // NaN passes no range test, and converting it to an integer is undefined in C++, so it needs
    // an answer of its own.
    EXPECT_EQ(roundFloatMean(std::nan(""), 1), 0);
}

// One or two channels take a shortcut (a shift, a product): the means of the general rule, at the
// halves, the clamps and between.
TEST(LibrarySources, MeansOfOneAndTwoChannelsFollowTheRule) {
    const int64_t k = int64_t{1} << 16;
    std::vector<int64_t> sums;
    // Sums at which a shortcut could go wrong: ties, both ends of the sample range, and the
    // largest that one or two 32-bit channels reach. 65535 * k over two channels is 32767.5, a tie
    // that rounds up and must then be clipped.
    for (const int64_t v : {int64_t{0}, k / 2, 3 * k / 2, 32767 * k, 32768 * k, 65535 * k,
                            int64_t{INT32_MAX}, 2 * int64_t{INT32_MAX} + 1})
        for (const int64_t d : {-1, 0, 1}) {
            sums.push_back(v + d);
            sums.push_back(-v + d);
        }
    // Fills in between those points, out to about 9994 sixteen-bit steps either way; the stride
    // keeps the sums from falling on round values only.
    for (int64_t s = -5000000; s <= 5000000; s += 997) sums.push_back(s * 131);
    for (const int n : {1, 2})
        for (const int64_t sum : sums) {
            // The general rule: add half a divisor, divide and take the floor. With n = 2 and sum
            // = 3 * k this is (3k + k) / 2k = 2, so 1.5 rounds up. The floor makes negative ties
            // go up too.
            const long double q = std::floor((static_cast<long double>(sum) + n * k / 2) / (n * k));
            EXPECT_EQ(roundIntMean(sum, n), std::clamp<long double>(q, -32768, 32767))
                << sum << " / " << n;
        }
    // For one channel b plays no part and the same sums come round again. 1e-40 is below the
    // normal float range and 3e38 near its top, so tiny and huge inputs are met as well.
    for (const int n : {1, 2})
        for (const float a : {0.0f, 0.5f / 32768, 1.5f / 32768, -1.5f / 32768, 1.0f, -1.0f, 0.3f,
                              -0.7f, 1e-40f, 3e38f, -3e38f})
            for (const float b : {0.0f, 0.5f / 32768, -0.5f / 32768, 0.999f, -1.0f, 1e-40f}) {
                // The channels are widened before adding, so the sum keeps precision that float
                // would lose.
                const double sum = n == 1 ? double{a} : double{a} + double{b};
                const double x = std::floor(sum / n * 32768.0 + 0.5);
                // The limits are tested before the cast, since converting an out-of-range value to
                // int16_t is undefined.
                const int16_t expected = x < -32768.0  ? -32768
                                         : x > 32767.0 ? 32767
                                                       : static_cast<int16_t>(x);
                EXPECT_EQ(roundFloatMean(sum, n), expected) << sum << " / " << n;
            }
}

}  // namespace
}  // namespace telvane
