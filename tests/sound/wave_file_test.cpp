/*
 * Checks the wave reader and the stage that writes wave files, using real files in a scratch
 * directory. The reading tests build a file from a WaveSpec, often bend its sizes or bytes, and
 * check the status, the place of the data and the sample count. The writing tests pass 16-bit mono
 * samples through WaveWriteStage and look at the header byte by byte; one reads the result back,
 * so reader and writer must agree on the layout. Any test that appends bytes to a finished file
 * must also correct the RIFF size at offset 4.
 */
#include "sound/wave_file.h"

#include <gtest/gtest.h>

#include "platform/faults.h"
#include "platform/file.h"
#include "tests/support/test_support.h"

namespace telvane {
namespace {

using test::Bytes;
using test::WaveSpec;

class WaveRead : public ::testing::Test {
  protected:
    WaveReadResult read(const Bytes& file) {
        test::writeFile(dir.file("w.wav"), file);
        return readWaveFile(dir.file("w.wav"));
    }
    test::ScratchDir dir;
};

TEST_F(WaveRead, SixteenAndEighteenByteFormatChunks) {
    for (uint32_t fmtSize : {16u, 18u}) {
        WaveSpec s;
        s.fmtSize = fmtSize;
        s.rate = 22050;
        s.data = Bytes(1000, 0);
        const WaveReadResult r = read(makeWave(s));
        ASSERT_EQ(r.status, WaveReadStatus::Ok);
        EXPECT_EQ(r.info.formatTag, 1);
        EXPECT_EQ(r.info.format.cbSize, 0);
        // 12 bytes of RIFF header, 8 of chunk header, the record, and 8 for the "data" header: 44
        // or 46.
        EXPECT_EQ(r.info.dataOffset, 20 + fmtSize + 8);
        EXPECT_EQ(r.info.dataLength, 1000u);
        EXPECT_EQ(r.info.sampleCount, 500u);
        EXPECT_EQ(r.info.expansion, 1u);
        // A 16-byte record is filled up to the full 18 bytes with a zero cbSize.
        EXPECT_EQ(r.formatChunk.size(), 18u);
        EXPECT_TRUE(r.info.isWaveFile);
    }
}

TEST_F(WaveRead, Answers) {
    struct Case {
        const char* name;
        Bytes file;
        WaveReadStatus status;
    };
    WaveSpec pcm;
    pcm.data = Bytes(10, 1);
    WaveSpec beyond = pcm;
    // The "data" header now claims 110 bytes while the RIFF size still covers 10, so the two
    // contradict each other.
    beyond.dataSizeAdjust = 100;
    WaveSpec empty = pcm;
    empty.data.clear();
    WaveSpec nonPcm = pcm;
    // Compressed data has no fixed size per sample, so without a "fact" chunk the samples cannot
    // be counted.
    nonPcm.tag = 2;
    nonPcm.fmtSize = 50;
    WaveSpec nonPcmFact = nonPcm;
    // 0x2710, low byte first: 10000 samples.
    nonPcmFact.extraChunks = test::chunk("fact", {0x10, 0x27, 0, 0});
    WaveSpec tooShortFmt = pcm;
    // Fourteen bytes end just before wBitsPerSample, which PCM cannot do without.
    tooShortFmt.fmtSize = 14;
    WaveSpec shortFact = pcm;
    // A "fact" chunk too short for its 4-byte count is refused even for PCM, whose sample count
    // does not use it.
    shortFact.extraChunks = test::chunk("fact", {1, 2});
    // The RIFF size of 12 covers "WAVE" and an empty "data" header, so the missing "fmt " is not
    // the result of a wrong size.
    Bytes noFmt{'R', 'I', 'F', 'F', 12,  0,   0, 0, 'W', 'A',
                'V', 'E', 'd', 'a', 't', 'a', 0, 0, 0,   0};
    Bytes riffAvi{'R', 'I', 'F', 'F', 4, 0, 0, 0, 'A', 'V', 'I', ' '};
    const Case cases[] = {
        {"pcm", makeWave(pcm), WaveReadStatus::Ok},
        {"data past RIFF", makeWave(beyond), WaveReadStatus::Corrupt},
        {"empty data", makeWave(empty), WaveReadStatus::Corrupt},
        {"non-PCM without fact", makeWave(nonPcm), WaveReadStatus::Corrupt},
        {"non-PCM with fact", makeWave(nonPcmFact), WaveReadStatus::Ok},
        {"PCM fmt too short for its width", makeWave(tooShortFmt), WaveReadStatus::Corrupt},
        {"fact too short", makeWave(shortFact), WaveReadStatus::Corrupt},
        {"no fmt", noFmt, WaveReadStatus::Corrupt},
        {"other RIFF form", riffAvi, WaveReadStatus::NotWave},
        {"text", Bytes{'h', 'e', 'l', 'l', 'o'}, WaveReadStatus::NotWave},
        {"one byte", Bytes{'R'}, WaveReadStatus::NotWave},
    };
    for (const Case& c : cases) EXPECT_EQ(read(c.file).status, c.status) << c.name;
    // A missing file has a status of its own, apart from files that open but are no wave.
    EXPECT_EQ(readWaveFile(dir.file("missing")).status, WaveReadStatus::CannotOpen);
}

// A file broken off in its data (header and RIFF size still those of the whole): the whole frames
// that are there, and the length the header states. Past the RIFF chunk stays corrupt.
TEST_F(WaveRead, CutShortOpensWithWhatIsThere) {
    struct Case {
        const char* name;
        uint16_t channels;
        uint16_t bits;
        size_t present;  // data bytes in the file
        uint32_t stated;
        WaveReadStatus status;
        // Cut down to whole frames: 1002 bytes of 4-byte frames give 250 frames, or 1000 bytes.
        uint32_t length;
        uint32_t samples;
    };
    const Case cases[] = {
        {"16-bit mono", 1, 16, 1000, 2000, WaveReadStatus::Ok, 1000, 500},
        {"16-bit stereo, part of a frame", 2, 16, 1002, 4000, WaveReadStatus::Ok, 1000, 250},
        {"8-bit", 1, 8, 8, 100, WaveReadStatus::Ok, 8, 8},
        {"no data at all", 1, 16, 0, 100, WaveReadStatus::Corrupt, 0, 0},
        {"less than a frame", 2, 16, 2, 100, WaveReadStatus::Corrupt, 0, 0},
    };
    for (const Case& c : cases) {
        WaveSpec w;
        w.channels = c.channels;
        w.bits = c.bits;
        w.data = Bytes(c.present, 3);
        // Added to both size fields, so the header agrees with itself and only the file's end
        // comes early. Raising the data size alone would be the corrupt case of data past the RIFF
        // chunk.
        const int32_t missing = static_cast<int32_t>(c.stated - c.present);
        w.dataSizeAdjust = missing;
        w.riffSizeAdjust = missing;
        const WaveReadResult r = read(makeWave(w));
        EXPECT_EQ(r.status, c.status) << c.name;
        // A corrupt file's other fields are not compared; the zeros in those rows are fillers.
        if (c.status != WaveReadStatus::Ok) continue;
        EXPECT_EQ(r.statedDataLength, c.stated) << c.name;
        EXPECT_EQ(r.info.dataLength, c.length) << c.name;
        EXPECT_EQ(r.info.sampleCount, c.samples) << c.name;
    }
    // A whole file states nothing.
    WaveSpec whole;
    whole.data = Bytes(100, 1);
    EXPECT_EQ(read(makeWave(whole)).statedDataLength, 0u);
}

TEST_F(WaveRead, FactCountsOnlyForNonPcm) {
    WaveSpec pcm;
    pcm.data = Bytes(100, 0);
    pcm.extraChunks = test::chunk("fact", {7, 0, 0, 0});
    // 100 bytes at 2 per sample give 50, and the 7 in "fact" is ignored.
    EXPECT_EQ(read(makeWave(pcm)).info.sampleCount, 50u);
    WaveSpec adpcm = pcm;
    adpcm.tag = 2;
    adpcm.fmtSize = 20;
    EXPECT_EQ(read(makeWave(adpcm)).info.sampleCount, 7u);
}

TEST_F(WaveRead, LaterChunksAndPadding) {
    // An odd chunk before "data" is padded; a second "data" is ignored; a later "fmt " wins.
    WaveSpec s;
    s.data = Bytes(8, 0);
    s.extraChunks = test::chunk("LIST", {1, 2, 3});
    Bytes file = makeWave(s);
    const Bytes second = test::chunk("data", Bytes(4, 9));
    file.insert(file.end(), second.begin(), second.end());
    // Without the new RIFF size the added chunk would lie outside the RIFF chunk, and ignoring it
    // would prove nothing.
    const uint32_t riff = static_cast<uint32_t>(file.size() - 8);
    for (int i = 0; i < 4; ++i) file[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
    const WaveReadResult r = read(file);
    ASSERT_EQ(r.status, WaveReadStatus::Ok);
    EXPECT_EQ(r.info.dataLength, 8u);
    // RIFF header 12, "fmt " 8 + 16, "LIST" 8 + 3 + 1 pad, "data" header 8. Missing the pad would
    // put the reader one byte off.
    EXPECT_EQ(r.info.dataOffset, 12u + 24u + 12u + 8u);
}

// Which of several chunks of one kind counts: an empty "data" gives way to the next, the first
// "fact" holds, a later "fmt " replaces the earlier one whole.
TEST_F(WaveRead, RepeatedChunks) {
    test::WaveSpec first;
    first.rate = 6000;
    first.fmtSize = 50;
    first.data = Bytes(4, 0);
    const Bytes firstFile = makeWave(first);
    // Lifts the complete "fmt " chunk out of the first file: it starts after the 12-byte RIFF
    // header and is 8 + 50 bytes long.
    const Bytes laterFmt(firstFile.begin() + 12, firstFile.begin() + 12 + 58);
    test::WaveSpec s;
    s.rate = 22050;
    s.bits = 8;
    s.data = Bytes(30, 0x80);
    Bytes extra = laterFmt;
    for (const Bytes& c : {test::chunk("data", {}), test::chunk("fact", {5, 0, 0, 0}),
                           test::chunk("fact", {9, 0, 0, 0})})
        extra.insert(extra.end(), c.begin(), c.end());
    // The file's order is now its own "fmt ", the later "fmt ", an empty "data", "fact" 5, "fact"
    // 9 and the real "data".
    s.extraChunks = extra;
    const Bytes file = makeWave(s);

    const WaveReadResult pcm = read(file);
    ASSERT_EQ(pcm.status, WaveReadStatus::Ok);
    // The wave's own 16-byte "fmt " comes first; the 50-byte one of 6000 Hz after it wins.
    EXPECT_EQ(pcm.info.format.nSamplesPerSec, 6000u);
    EXPECT_EQ(pcm.info.format.wBitsPerSample, 16);
    EXPECT_EQ(pcm.formatChunk.size(), 50u);
    EXPECT_EQ(pcm.info.dataLength, 30u);
    // The 30 data bytes end the file, with no pad as their number is even.
    EXPECT_EQ(pcm.info.dataOffset, file.size() - 30);
    EXPECT_EQ(pcm.info.sampleCount, 15u);  // by the byte rate, whatever "fact" says

    Bytes adpcm = file;
    // 12 for the RIFF header, 24 for the first "fmt " chunk and 8 for the second one's header lead
    // to the low byte of its tag.
    adpcm[12 + 24 + 8] = 2;  // the tag of the record that wins
    const WaveReadResult r = read(adpcm);
    ASSERT_EQ(r.status, WaveReadStatus::Ok);
    EXPECT_EQ(r.info.formatTag, 2);
    // With a tag that is not PCM "fact" decides, and the first one, 5, holds against the 9 after
    // it.
    EXPECT_EQ(r.info.sampleCount, 5u);
}

// A RIFF chunk of the largest size can place a small "data" chunk past 4 GB, beyond any 32-bit
// offset. The file is written sparse, so it costs no disk.
TEST_F(WaveRead, DataPastFourGigabytesIsCorrupt) {
    for (bool earlierData : {false, true}) {
        SCOPED_TRACE(earlierData);
        test::WaveSpec s;
        s.data = Bytes(2, 0);
        Bytes head = makeWave(s);
        // The chunk is the last 10 bytes, 8 of header and 2 of data; cutting there leaves a file
        // with no early data.
        const size_t dataAt = head.size() - 10;
        if (!earlierData) head.resize(dataAt);
        const uint32_t riff = 0xFFFFFFFFu;
        for (int i = 0; i < 4; ++i) head[4 + i] = static_cast<uint8_t>(riff >> (8 * i));
        const uint64_t lateData = 0xFFFFFFFCu;  // its samples begin at 2^32 + 4
        // Sized so that the LIST chunk, after its own 8-byte header, ends exactly at lateData. The
        // number is even, so no pad byte shifts that.
        const uint32_t skip = static_cast<uint32_t>(lateData - head.size() - 8);
        Bytes list = {'L', 'I', 'S', 'T'};
        for (int i = 0; i < 4; ++i) list.push_back(static_cast<uint8_t>(skip >> (8 * i)));
        head.insert(head.end(), list.begin(), list.end());
        const Bytes tail = test::chunk("data", {5, 6});

        platform::File f = platform::File::create(dir.file("big.wav"));
        ASSERT_TRUE(f.writeAll(head.data(), head.size()));
        // Writing after a seek past the end leaves a hole, which the file system need not store.
        ASSERT_TRUE(f.seek(lateData));
        ASSERT_TRUE(f.writeAll(tail.data(), tail.size()));
        ASSERT_TRUE(f.close());

        const WaveReadResult r = readWaveFile(dir.file("big.wav"));
        const auto found = findDataChunk(dir.file("big.wav"));
        // With usable data near the start, the far chunk does no harm. Without it, 2^32 + 4 cut to
        // 32 bits would be 4, an offset inside the header, so the file must be refused.
        if (earlierData) {
            ASSERT_EQ(r.status, WaveReadStatus::Ok);
            EXPECT_EQ(r.info.dataOffset, dataAt + 8);
            ASSERT_TRUE(found);
            EXPECT_EQ(found->offset, dataAt + 8);
        } else {
            EXPECT_EQ(r.status, WaveReadStatus::Corrupt);
            EXPECT_FALSE(found);
        }
        platform::removeOutput(dir.file("big.wav"));
    }
}

TEST_F(WaveRead, PhoneTagInsideAWaveStaysAWaveFile) {
    WaveSpec s;
    s.tag = PHONE_ALAW;
    s.data = Bytes(10, 0);
    // A tag other than 1 needs this count for the file to be accepted.
    s.extraChunks = test::chunk("fact", {10, 0, 0, 0});
    const WaveReadResult r = read(makeWave(s));
    ASSERT_EQ(r.status, WaveReadStatus::Ok);
    EXPECT_TRUE(r.info.isWaveFile);
    // phoneFormatOf must heed isWaveFile and not the tag alone, or this file would pass for
    // headerless phone data.
    EXPECT_FALSE(phoneFormatOf(r.info));
}

TEST_F(WaveRead, ZeroByteRateCountsByFrames) {
    WaveSpec s;
    s.data = Bytes(100, 0);
    Bytes file = makeWave(s);
    // The record begins at 20 and its byte rate 8 bytes in. With that zero the count falls back on
    // the frame size: 100 / 2 = 50.
    for (int i = 28; i < 32; ++i) file[i] = 0;  // nAvgBytesPerSec
    const WaveReadResult r = read(file);
    ASSERT_EQ(r.status, WaveReadStatus::Ok);
    EXPECT_EQ(r.info.sampleCount, 50u);
    // With both zero nothing is left to divide by, so the file is refused.
    for (int i = 32; i < 34; ++i) file[i] = 0;  // nBlockAlign too
    EXPECT_EQ(read(file).status, WaveReadStatus::Corrupt);
}

class WaveWrite : public ::testing::Test {
  protected:
    void TearDown() override { platform::FaultInjector::reset(); }
    // bits is the width to write; the input is 16-bit either way. The record is a copy, so the
    // changes that the stage makes to it are lost here, and the test that checks them calls the
    // stage itself.
    Bytes write(uint16_t bits, const Bytes& intermediate,
                WaveFormat record = {1, 1, 8000, 16000, 2, 16, 0}) {
        test::writeFile(dir.file("in"), intermediate);
        EXPECT_EQ(WaveWriteStage(host, record, bits, static_cast<uint32_t>(intermediate.size()),
                                 dir.file("in"), dir.file("out.wav")),
                  1);
        return test::readFile(dir.file("out.wav"));
    }
    test::ScratchDir dir;
    test::RecordingHost host;
};

TEST_F(WaveWrite, SixteenBitLayout) {
    const Bytes out = write(16, Bytes(1000, 3));
    // The header takes 12 + 8 + 18 + 8 = 46 bytes; the RIFF size leaves out the first 8 and so is
    // 1038.
    ASSERT_EQ(out.size(), 1046u);
    EXPECT_EQ(test::get32(out, 4), 1038u);
    EXPECT_EQ(test::get32(out, 16), 18u);
    EXPECT_EQ(test::get16(out, 20), 1);
    EXPECT_EQ(test::get16(out, 22), 1);
    EXPECT_EQ(test::get32(out, 24), 8000u);
    EXPECT_EQ(test::get32(out, 28), 16000u);
    EXPECT_EQ(test::get16(out, 32), 2);
    EXPECT_EQ(test::get16(out, 34), 16);
    EXPECT_EQ(test::get16(out, 36), 0);
    EXPECT_EQ(std::string(out.begin() + 38, out.begin() + 42), "data");
    EXPECT_EQ(test::get32(out, 42), 1000u);
    EXPECT_EQ(out[46], 3);
}

TEST_F(WaveWrite, EightBitLayoutWithPad) {
    std::vector<int16_t> samples(501, 0x1234);
    samples[0] = -32768;
    samples[1] = 32767;
    const Bytes out = write(8, test::samplesToBytes(samples));
    // 46 + 501 + 1 pad = 548. The RIFF size counts the pad, 540, while the "data" size stays at
    // the true 501.
    ASSERT_EQ(out.size(), 548u);
    EXPECT_EQ(test::get32(out, 4), 540u);
    EXPECT_EQ(test::get32(out, 28), 8000u);
    EXPECT_EQ(test::get16(out, 32), 1);
    EXPECT_EQ(test::get16(out, 34), 8);
    EXPECT_EQ(test::get32(out, 42), 501u);
    EXPECT_EQ(out[46], 0x00);
    EXPECT_EQ(out[47], 0xFF);
    // The high byte moved up by 128, since 8-bit wave data is unsigned: -32768 becomes 0 and 32767
    // becomes 0xFF.
    EXPECT_EQ(out[48], 0x12 + 128);
    EXPECT_EQ(out[547], 0);  // pad
    EXPECT_TRUE(host.progressValues.size() == 1 && host.progressValues[0] == 100);
}

TEST_F(WaveWrite, EmptyAndCbSizeAlwaysZero) {
    // The 22 would promise 22 extra bytes in the "fmt " chunk, which is written without any, so
    // the field must come out as 0.
    const Bytes out = write(16, {}, WaveFormat{1, 1, 8000, 16000, 2, 16, 22});
    ASSERT_EQ(out.size(), 46u);
    EXPECT_EQ(test::get32(out, 4), 38u);
    EXPECT_EQ(test::get16(out, 36), 0);
    EXPECT_EQ(test::get32(out, 42), 0u);
    // Progress comes after a block, and an empty sound has none.
    EXPECT_TRUE(host.progressValues.empty());
}

TEST_F(WaveWrite, OddSixteenBitDataIsPadded) {
    const Bytes out = write(16, {1, 2, 3});
    // 46 + 3 + 1 pad; the odd length is kept in the "data" size.
    ASSERT_EQ(out.size(), 50u);
    EXPECT_EQ(test::get32(out, 4), 42u);
    EXPECT_EQ(test::get32(out, 42), 3u);
    EXPECT_EQ(out[49], 0);
}

// The working record leaves with the bits written, and the "fmt " chunk says the same.
TEST_F(WaveWrite, RecordTakesTheWrittenBits) {
    struct Case {
        uint16_t bits;
        uint32_t rate;
        uint16_t align;
        uint32_t bytesPerSec;
    } cases[] = {{8, 6053, 1, 6053}, {16, 8117, 2, 16234}, {12, 11025, 2, 22050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bits);
        // The derived fields start at zero, so what is found in them afterwards was set by the
        // stage.
        WaveFormat record{1, 1, c.rate, 0, 0, 0, 0};
        test::writeFile(dir.file("in"), Bytes(8, 0));
        ASSERT_EQ(WaveWriteStage(host, record, c.bits, 8, dir.file("in"), dir.file("out.wav")), 1);
        EXPECT_EQ(record, (WaveFormat{1, 1, c.rate, c.bytesPerSec, c.align,
                                      static_cast<uint16_t>(8 * c.align), 0}));
        const Bytes out = test::readFile(dir.file("out.wav"));
        // The record's bytes follow the 12-byte RIFF header and the 8-byte chunk header.
        EXPECT_EQ(WaveFormat::fromBytes(out.data() + 20, 18), record);
    }
}

TEST_F(WaveWrite, ProgressAfterEachBlockOnly) {
    write(16, Bytes(2 * kWaveWriteBlock + 100, 0));
    // No leading 0 here, unlike the phone stages, which report before their first block.
    EXPECT_EQ(host.progressValues, (std::vector<int>{49, 99, 100}));
    EXPECT_EQ(host.pumps, 3);
}

TEST_F(WaveWrite, ReadsBackAndFindsData) {
    write(16, test::samplesToBytes({1, 2, 3}));
    const WaveReadResult r = readWaveFile(dir.file("out.wav"));
    ASSERT_EQ(r.status, WaveReadStatus::Ok);
    EXPECT_EQ(r.info.sampleCount, 3u);
    const auto d = findDataChunk(dir.file("out.wav"));
    ASSERT_TRUE(d);
    EXPECT_EQ(d->offset, 46u);
    EXPECT_EQ(d->size, 6u);
}

}  // namespace
}  // namespace telvane

namespace telvane {
namespace {

// Thousands of small chunks before "data" (a file of nothing but chunk headers must not cost a
// seek and a read per chunk, and must still be read right).
TEST(WaveReadChunks, ManySmallChunks) {
    test::ScratchDir dir;
    test::WaveSpec w;
    w.data = test::Bytes(100, 0);
    for (int i = 0; i < 20000; ++i) {
        // Sizes run 0, 1, 2, so every third chunk is odd and needs a pad byte; a single pad missed
        // would put all later headers out of step.
        const test::Bytes c = test::chunk(i % 2 ? "junk" : "LIST", test::Bytes(i % 3, 7));
        w.extraChunks.insert(w.extraChunks.end(), c.begin(), c.end());
    }
    // The 9 must not become the sample count, since the file is PCM.
    w.extraChunks.insert(w.extraChunks.end(), {'f', 'a', 'c', 't', 4, 0, 0, 0, 9, 0, 0, 0});
    test::writeFile(dir.file("w.wav"), test::makeWave(w));
    // Sets the call count to zero after the file is written, so the limit below measures the
    // reader alone.
    platform::FaultInjector::reset();
    const WaveReadResult r = readWaveFile(dir.file("w.wav"));
    ASSERT_EQ(r.status, WaveReadStatus::Ok);
    EXPECT_EQ(r.info.dataLength, 100u);
    EXPECT_EQ(r.info.sampleCount, 50u);
    // The chunks fill about 187,000 bytes, so this limit can be kept only by reading many headers
    // at a time. It is checked before findDataChunk adds reads of its own.
    EXPECT_LT(platform::FaultInjector::calls(platform::FaultOp::Read), 200);
    const auto d = findDataChunk(dir.file("w.wav"));
    ASSERT_TRUE(d);
    // The two scans must settle on the same chunk.
    EXPECT_EQ(d->offset, r.info.dataOffset);
}

}  // namespace
}  // namespace telvane
