/*
 * Turns phone codes into 16-bit linear samples and 16-bit samples into phone codes, one block at a
 * time. On the decoding side a DecodingGiver reads blocks from its input, converts them and pushes
 * them into the next sink; on the encoding side PhoneEncoder converts the blocks that its
 * BlockWriter base hands to it. The ADPCM state runs on from block to block, so it is reset once
 * before the first block and the blocks must pass in file order. DecodingGiver::open must succeed
 * before run, since it takes the buffers and places the file at its data.
 */
#include "sound/phone_stages.h"

#include <algorithm>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/codecs.h"
#include "stage/file_sink.h"

namespace telvane {

// PhoneDecodeStage gives this table to its FileSink and DecodingGiver looks up the same one, so
// both ends of a conversion report in the same words.
const FailureTable kPhoneDecodeFailures{
    {StageFault::CreateOutput,
     {"D2I: Could not create temp file.\r\nDisk full?", "D2I: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"D2I: Could not open input file.\r\nPhone file corrupted?", "D2I: Open file error.",
      ErrorCounter::Read}},
    {StageFault::Memory,
     {"D2I: Not enough memory left to run this function.", "D2I: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"D2I: Could not read input file.\r\nPhone file corrupted?", "D2I: Read file error.",
      ErrorCounter::Read}},
    {StageFault::Write,
     {"D2I: Could not write to temp file.\r\nDisk full?", "D2I: Write file error.",
      ErrorCounter::Write}},
};

// DecodingGiver uses this table too when its source is a PCM wave, which is why the input messages
// speak of a wave file.
const FailureTable kPhoneEncodeFailures{
    {StageFault::CreateOutput,
     {"I2D: Could not create temp file.\r\nDisk full?", "I2D: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"I2D: Could not open input file.\r\nWave file corrupted?", "I2D: Open file error.",
      ErrorCounter::Read}},
    {StageFault::Memory,
     {"I2D: Not enough memory left to run this function.", "I2D: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"I2D: Could not read input file.\r\nWave file corrupted?", "I2D: Read file error.",
      ErrorCounter::Read}},
    {StageFault::Write,
     {"I2D: Could not write to temp file.\r\nDisk full?", "I2D: Write file error.",
      ErrorCounter::Write}},
};

namespace {

// Returns the bytes written to out, which needs room for the largest growth: ADPCM makes 4 bytes
// of each code byte, so a full block of 8192 fills the 32768 of kDecodeOutBuffer exactly.
size_t decodeBlock(const SoundInfo& source, const uint8_t* in, size_t n, uint8_t* out,
                   OkiAdpcmState& adpcm) {
    switch (source.formatTag) {
        case PHONE_OKI_ADPCM:
            adpcmDecodeBytes(in, n, out, adpcm);
            return 4 * n;
        case PHONE_ALAW:
            for (size_t i = 0; i < n; ++i) platform::storeSample(out + 2 * i, alawDecode(in[i]));
            return 2 * n;
        case PHONE_MULAW:
            for (size_t i = 0; i < n; ++i) platform::storeSample(out + 2 * i, mulawDecode(in[i]));
            return 2 * n;
        default:
            // The byte becomes the high half of the sample with no offset taken off, so it counts
            // as signed: 0x12 gives 0x1200 and 0x80 gives -32768.
            if (source.format.wBitsPerSample == 8) {
                for (size_t i = 0; i < n; ++i) {
                    out[2 * i] = 0;
                    out[2 * i + 1] = in[i];
                }
                return 2 * n;
            }
            std::copy_n(in, n, out);
            return n;
    }
}

// Converts in place; returns the bytes to write.
size_t encodeBlock(const SoundInfo& source, int targetId, uint8_t* buf, size_t n,
                   OkiAdpcmState& adpcm) {
    // An odd last byte is dropped here. The coded targets below read the block as 16-bit mono
    // whatever source says, and can work forwards in place because output byte i never lies beyond
    // input byte 2 * i.
    const size_t samples = n / 2;
    switch (targetId) {
        case ids::kOutLinear8:
            for (size_t i = 0; i < samples; ++i)
                buf[i] = static_cast<uint8_t>(platform::loadSample(buf + 2 * i) >> 8);
            return samples;
        case ids::kOutALaw:
            for (size_t i = 0; i < samples; ++i)
                buf[i] = alawEncode(platform::loadSample(buf + 2 * i));
            return samples;
        case ids::kOutMuLaw:
            for (size_t i = 0; i < samples; ++i)
                buf[i] = mulawEncode(platform::loadSample(buf + 2 * i));
            return samples;
        case ids::kOutOki:
            // Two samples share one byte, so 16384 bytes of input give 4096 bytes of codes; a
            // sample left without a partner is not coded.
            adpcmEncodePairs(buf, samples / 2, buf, adpcm);
            return samples / 2;
        default:
            break;
    }
    // 16-bit linear: the wave source's frame layout decides.
    const bool stereo = source.format.nChannels == 2;
    const bool eightBit = source.format.wBitsPerSample == 8;
    if (!stereo && !eightBit) return n;
    if (!stereo) {
        // Mono 8-bit doubles: convert from the end so nothing is overwritten before it is read.
        for (size_t i = n; i-- > 0;) platform::storeSample(buf + 2 * i, (int{buf[i]} - 128) * 256);
        // The doubling needs a buffer of twice the block: 16384 bytes become the 32768 of
        // kEncodeBuffer. Wave bytes are unsigned, so 128 becomes 0 and 255 becomes 32512.
        return 2 * n;
    }
    // The mean of the two channels scaled to 16 bits in one step: 200 and 100 give (300 - 256) *
    // 128 = 5632.
    if (eightBit) {
        const size_t frames = n / 2;
        for (size_t i = 0; i < frames; ++i)
            platform::storeSample(buf + 2 * i, (int{buf[2 * i]} + int{buf[2 * i + 1]} - 256) * 128);
        return 2 * frames;
    }
    // Each channel is halved before the addition, which keeps the sum within 16 bits; the lowest
    // bits are lost, so 3 and 5 give 1 + 2 = 3. Bytes after the last whole frame are dropped.
    const size_t frames = n / 4;
    for (size_t i = 0; i < frames; ++i)
        platform::storeSample(buf + 2 * i, (platform::loadSample(buf + 4 * i) >> 1) +
                                               (platform::loadSample(buf + 4 * i + 2) >> 1));
    return 2 * frames;
}

}  // namespace

// The format tag alone decides between the two directions, and wave_ then selects the failure
// table, the buffers, the block size and the conversion.
DecodingGiver::DecodingGiver(StageHost& host, const SoundInfo& source, std::string input)
    : host_(&host),
      source_(source),
      input_(std::move(input)),
      wave_(source.formatTag == WAVE_FORMAT_PCM) {}

const FailureTable& DecodingGiver::failures() const {
    return wave_ ? kPhoneEncodeFailures : kPhoneDecodeFailures;
}

bool DecodingGiver::open() {
    // Only the input is closed here. The sink is unknown to open, so its caller has to abandon the
    // output.
    auto fail = [&](StageFault fault) {
        in_.close();
        host_->fail(failures()[fault]);
        return false;
    };
    in_ = platform::File::openRead(input_);
    if (!in_.isOpen() || !in_.seek(source_.dataOffset)) return fail(StageFault::OpenInput);
    // A wave's frames are made 16-bit in place; a phone file's codes grow into a buffer of their
    // own.
    const bool buffers =
        wave_ ? inBuf_.allocate(kEncodeBuffer)
              : inBuf_.allocate(kDecodeInBlock) && outBuf_.allocate(kDecodeOutBuffer);
    if (!buffers) return fail(StageFault::Memory);
    if (!wave_ && source_.formatTag == PHONE_OKI_ADPCM) adpcmInit(adpcm_);
    return true;
}

// Per block, as convert makes them; the blocks are whole frames but for the last.
uint32_t DecodingGiver::length() const {
    // The divisions come first to drop a partial frame: 10 bytes of 16-bit stereo hold two whole
    // frames and give 10 / 4 * 2 = 4 bytes.
    const uint32_t n = source_.dataLength;
    if (wave_) {
        const WaveFormat& f = source_.format;
        if (f.nChannels == 2) return f.wBitsPerSample == 8 ? n / 2 * 2 : n / 4 * 2;
        return f.wBitsPerSample == 8 ? 2 * n : n;
    }
    switch (source_.formatTag) {
        case PHONE_OKI_ADPCM:
            return 4 * n;
        case PHONE_ALAW:
        case PHONE_MULAW:
            return 2 * n;
        default:
            return source_.format.wBitsPerSample == 8 ? 2 * n : n;
    }
}

// The result lies in inBuf_ for a wave and in outBuf_ for a phone file; run picks the matching
// pointer once, before its loop.
size_t DecodingGiver::convert(size_t count) {
    if (wave_) return encodeBlock(source_, ids::kOutLinear16, inBuf_.data(), count, adpcm_);
    return decodeBlock(source_, inBuf_.data(), count, outBuf_.data(), adpcm_);
}

// Reads exactly dataLength bytes, with a shorter last block: 20000 bytes of codes go as 8192, 8192
// and 3616. A length of zero gives no blocks and still succeeds.
bool DecodingGiver::run(BlockSink& next) {
    const size_t block = wave_ ? kEncodeInBlock : kDecodeInBlock;
    const uint8_t* given = wave_ ? inBuf_.data() : outBuf_.data();
    host_->progress(0);
    uint32_t remaining = source_.dataLength;
    while (remaining > 0) {
        const size_t n = std::min<size_t>(remaining, block);
        // A false from nextBlock ends the run before the file is touched and is reported like a
        // failed read. The sink is abandoned before the report.
        if (!host_->nextBlock() || !in_.readExact(inBuf_.data(), n)) {
            in_.close();
            next.abandon();
            host_->fail(failures()[StageFault::Read]);
            return false;
        }
        remaining -= static_cast<uint32_t>(n);
        // When the sink refuses a block, the giver adds no report of its own.
        if (!next.write(given, convert(n))) return false;
        host_->progress(percentDone(source_.dataLength, remaining));
    }
    in_.close();
    return true;
}

// The output is created before the input is opened, so a failed open has an output to abandon.
// finish is reached only when run has delivered everything.
int PhoneDecodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                     const std::string& output) {
    FileSink out(host, kPhoneDecodeFailures, output);
    if (!out.create()) return 0;
    DecodingGiver decoding(host, source, input);
    if (!decoding.open()) {
        out.abandon();
        return 0;
    }
    return decoding.run(out) && out.finish() ? 1 : 0;
}

// The buffer is twice the input block because encodeBlock converts in place and 8-bit mono grows
// to double its size.
PhoneEncoder::PhoneEncoder(StageHost& host, std::string output, int targetId,
                           const SoundInfo& source)
    : BlockWriter(host, kPhoneEncodeFailures, std::move(output),
                  {kEncodeInBlock, kEncodeBuffer, 0, true, true}),
      targetId_(targetId),
      source_(source) {}

// With one channel of 16 bits, encodeBlock passes linear output through unchanged.
SoundInfo PhoneEncoder::intermediateSound() {
    SoundInfo s;
    s.format.nChannels = 1;
    s.format.wBitsPerSample = 16;
    return s;
}

// Only the ADPCM target carries state between blocks, so the others have nothing to reset.
bool PhoneEncoder::begin() {
    if (targetId_ == ids::kOutOki) adpcmInit(adpcm_);
    return true;
}

// The codes replace the samples in block, which leaves the separate output pointer unused.
size_t PhoneEncoder::code(uint8_t* block, size_t n, uint8_t* /*out*/) {
    return encodeBlock(source_, targetId_, block, n, adpcm_);
}

// source serves twice: as the frame layout for the encoder and as the range of bytes to read from
// input.
int PhoneEncodeStage(StageHost& host, const SoundInfo& source, const std::string& input,
                     const std::string& output, int targetId) {
    PhoneEncoder encoder(host, output, targetId, source);
    return encoder.writeFile(input, source.dataOffset, source.dataLength);
}

}  // namespace telvane
