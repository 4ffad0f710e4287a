/*
 * Turns 16-bit samples into G.711 inside a wave file, GSM 06.10 frames or G.722 bytes. Three block
 * writers share one block shape and supply only the steps that differ: preparing a header or
 * coder, coding a block and giving the bytes still owed at the end. GSM and G.722 code samples in
 * groups, so their writers carry an incomplete group from one block to the next and complete it
 * with zeros in the trailer. The make functions hand a writer to the caller, while the stage
 * functions run a temporary one over an input file.
 */
#include "sound/telephony_writers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/codec_libraries.h"
#include "sound/codecs.h"

namespace telvane {
namespace {

// A full block is 8000 samples, which is 50 whole GSM frames or 4000 G.722 pairs, so full blocks
// leave nothing to carry over.
constexpr BlockWriter::Shape kShape{kTelephonyWriteBlock, kTelephonyWriteBlock,
                                    kTelephonyWriteBlock, true, false};

// Needs no coder state, since each sample becomes one byte on its own. What takes care is the
// header, whose sizes depend on a sample count that may be known only at the end.
class G711WaveWriter final : public BlockWriter {
  public:
    G711WaveWriter(StageHost& host, PhoneFormat coding, uint32_t rate, std::string output,
                   const FailureTable& failures)
        : BlockWriter(host, failures, std::move(output), kShape),
          mulaw_(coding == PhoneFormat::MuLaw),
          rate_(rate) {}

  private:
    // Every block holds whole samples but the last, whose odd byte belongs to none: the same
    // count the headerless encoder writes.
    bool writeSized(platform::File& out, uint32_t samples) const {
        // The offsets below are fixed: 12 bytes of RIFF and WAVE, 8 + 18 of "fmt ", 8 + 4 of
        // "fact" and 8 of "data" make 58.
        uint8_t header[kG711WaveHeaderSize];
        std::memcpy(header, "RIFF", 4);
        std::memcpy(header + 8, "WAVEfmt ", 8);
        platform::storeLittle32(header + 16, kWaveFormatSize);
        WaveFormat f;
        f.wFormatTag = mulaw_ ? 7 : 6;
        f.nChannels = 1;
        f.nSamplesPerSec = rate_;
        f.nAvgBytesPerSec = rate_;
        f.nBlockAlign = 1;
        f.wBitsPerSample = 8;
        f.cbSize = 0;
        const auto fmt = f.toBytes();
        std::memcpy(header + 20, fmt.data(), fmt.size());
        std::memcpy(header + 38, "fact", 4);
        platform::storeLittle32(header + 42, 4);
        platform::storeLittle32(header + 46, samples);
        std::memcpy(header + 50, "data", 4);
        // One byte per sample, so the data size equals the count in "fact". The pad byte is not
        // part of it.
        platform::storeLittle32(header + 54, samples);
        // The RIFF size leaves out its own first 8 bytes but takes in the pad byte: 801 samples
        // give 50 + 801 + 1 = 852, in a file of 860 bytes.
        platform::storeLittle32(header + 4, kG711WaveHeaderSize - 8 + samples + (samples & 1));
        return out.writeAll(header, sizeof header);
    }
    // lengthAhead is in input bytes, two per sample. Without it the header goes out with a count
    // of 0, holding the place until closeHeader writes the real one.
    bool writeHeader(platform::File& out, std::optional<uint32_t> lengthAhead) override {
        return writeSized(out, lengthAhead.value_or(0) / 2);
    }
    size_t code(uint8_t* in, size_t n, uint8_t* out) override {
        const size_t count = n / 2;
        for (size_t i = 0; i < count; ++i) {
            const int16_t s = platform::loadSample(in + 2 * i);
            out[i] = mulaw_ ? mulawEncode(s) : alawEncode(s);
        }
        return count;
    }
    // RIFF chunks are padded to an even length. After 1602 input bytes there are 801 coded bytes,
    // so one zero byte follows; after 1600 there is none.
    size_t trailer(uint8_t* out) override {
        out[0] = 0;
        return static_cast<size_t>((taken() / 2) & 1);
    }
    bool closeHeader(platform::File& out, uint64_t taken,
                     std::optional<uint32_t> lengthAhead) override {
        // The header written at the start already holds the count, so the file needs no seek back.
        if (lengthAhead) return true;
        return out.seek(0) && writeSized(out, static_cast<uint32_t>(taken / 2));
    }

    bool mulaw_;
    uint32_t rate_;
};

class GsmWriter final : public BlockWriter {
  public:
    GsmWriter(StageHost& host, std::string output, const FailureTable& failures)
        : BlockWriter(host, failures, std::move(output), kShape) {}

  private:
    bool begin() override {
        library_ = soundFileLibrary(LibraryNote::ByCaller);
        if (library_ == nullptr) {
            host().fail(kGsmEncoderMissing);
            return false;
        }
        // The assignment brings the library's destroy function along with the state. Until then
        // both are null, and a writer whose begin failed is destroyed without calling it.
        coder_ = {library_->gsmCreate(), library_->gsmDestroy};
        if (coder_) return true;
        host().fail(failures()[StageFault::Memory]);
        return false;
    }
    // Resetting inFrame_ here is what keeps code from storing past the end of frame_.
    size_t encodeFrame(uint8_t* out) {
        library_->gsmEncode(coder_.get(), frame_, out);
        inFrame_ = 0;
        return kGsmFrameBytes;
    }
    // Returns 0 when the block completes no frame. With 100 samples carried over, the first 60 of
    // this block complete a frame and give 33 bytes.
    size_t code(uint8_t* in, size_t n, uint8_t* out) override {
        size_t produced = 0;
        for (size_t i = 0; i + 1 < n; i += 2) {
            frame_[inFrame_++] = platform::loadSample(in + i);
            if (inFrame_ == kGsmFrameSamples) produced += encodeFrame(out + produced);
        }
        return produced;
    }
    size_t trailer(uint8_t* out) override {
        if (inFrame_ == 0) return 0;
        // The places after inFrame_ still hold samples of the previous frame, or nothing set at
        // all, so they must be zeroed before encoding.
        std::fill(frame_ + inFrame_, frame_ + kGsmFrameSamples, gsm_signal{0});
        return encodeFrame(out);
    }

    const SoundFileLibrary* library_ = nullptr;
    std::unique_ptr<gsm_state, void (*)(gsm)> coder_{nullptr, nullptr};
    // Samples of a frame not yet complete, carried from block to block.
    gsm_signal frame_[kGsmFrameSamples];
    size_t inFrame_ = 0;
};

class G722Writer final : public BlockWriter {
  public:
    G722Writer(StageHost& host, std::string output, const FailureTable& failures)
        : BlockWriter(host, failures, std::move(output), kShape) {}

  private:
    bool begin() override {
        library_ = g722EncoderLibrary();
        if (library_ == nullptr) {
            host().fail(kG722EncoderMissing);
            return false;
        }
        // 64000 is the bit rate: 8 bits per pair of samples at 16000 Hz.
        coder_ = {library_->init(nullptr, 64000, 0), library_->free};
        if (coder_) return true;
        host().fail(failures()[StageFault::Memory]);
        return false;
    }
    size_t code(uint8_t* in, size_t n, uint8_t* out) override {
        size_t count = 0;
        // The carried sample comes first to keep the order of the sound. It is why samples_ has
        // one place more than a full block's 8000.
        if (havePending_) samples_[count++] = pending_;
        for (size_t i = 0; i + 1 < n; i += 2) samples_[count++] = platform::loadSample(in + i);
        havePending_ = (count & 1) != 0;
        // An odd last sample is held back, so the encoder is given whole pairs: 3 samples with
        // none carried encode 2 and keep 1; the next 3 then make 4.
        if (havePending_) pending_ = samples_[--count];
        return static_cast<size_t>(
            library_->encode(coder_.get(), out, samples_, static_cast<int>(count)));
    }
    size_t trailer(uint8_t* out) override {
        if (!havePending_) return 0;
        samples_[0] = pending_;
        samples_[1] = 0;
        return static_cast<size_t>(library_->encode(coder_.get(), out, samples_, 2));
    }

    const G722EncoderLibrary* library_ = nullptr;
    std::unique_ptr<g722_encode_state_s, int (*)(g722_encode_state_s*)> coder_{nullptr, nullptr};
    // One sample of a pair not yet complete: G.722 codes two samples into one byte.
    int16_t pending_ = 0;
    // A separate flag, because 0 is a valid value for the carried sample.
    bool havePending_ = false;
    int16_t samples_[kTelephonyWriteBlock / 2 + 1];
};

}  // namespace

std::unique_ptr<BlockWriter> makeG711WaveWriter(StageHost& host, PhoneFormat coding, uint32_t rate,
                                                std::string output, const FailureTable& failures) {
    return std::make_unique<G711WaveWriter>(host, coding, rate, std::move(output), failures);
}

std::unique_ptr<BlockWriter> makeGsmWriter(StageHost& host, std::string output,
                                           const FailureTable& failures) {
    return std::make_unique<GsmWriter>(host, std::move(output), failures);
}

std::unique_ptr<BlockWriter> makeG722Writer(StageHost& host, std::string output,
                                            const FailureTable& failures) {
    return std::make_unique<G722Writer>(host, std::move(output), failures);
}

// The writer lives only for this call, and the result of writeFile is passed on as it is.
int G711WaveWriteStage(StageHost& host, PhoneFormat coding, uint32_t rate, uint32_t dataLength,
                       const std::string& input, const std::string& output,
                       const FailureTable& failures) {
    return G711WaveWriter(host, coding, rate, output, failures).writeFile(input, 0, dataLength);
}

int GsmWriteStage(StageHost& host, uint32_t dataLength, const std::string& input,
                  const std::string& output, const FailureTable& failures) {
    return GsmWriter(host, output, failures).writeFile(input, 0, dataLength);
}

int G722WriteStage(StageHost& host, uint32_t dataLength, const std::string& input,
                   const std::string& output, const FailureTable& failures) {
    return G722Writer(host, output, failures).writeFile(input, 0, dataLength);
}

}  // namespace telvane
