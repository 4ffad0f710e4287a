#include "sound/telephony_writers.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "sound/codec_libraries.h"
#include "sound/codecs.h"
#include "stage/stage_files.h"

namespace telvane {
namespace {

constexpr size_t kBlock = 16000;  // bytes of intermediate data per block: 50 GSM frames

// Streams the intermediate file through convert(in, n, out) → bytes to write, after header and
// before trailer(out) → bytes to write at the end. Every size is known beforehand.
template <typename Convert, typename Trailer>
int streamStage(StageHost& host, const FailureTable& failures, uint32_t dataLength,
                const std::string& input, const std::string& output, const uint8_t* header,
                size_t headerSize, Convert&& convert, Trailer&& trailer) {
    StageFiles files(host, failures, output);
    if (!files.createOutput(StageFault::CreateOutput)) return 0;
    platform::File& out = files.out();
    if (headerSize > 0 && !out.writeAll(header, headerSize)) return files.fail(StageFault::Write);
    if (!files.openInput(input, StageFault::OpenInput)) return 0;
    platform::Buffer in, buf;
    if (!in.allocate(kBlock) || !buf.allocate(kBlock)) return files.fail(StageFault::Memory);
    host.progress(0);
    uint32_t remaining = dataLength;
    while (remaining > 0) {
        host.pump();
        const size_t n = std::min<size_t>(remaining, kBlock);
        if (!files.in().readExact(in.data(), n)) return files.fail(StageFault::Read);
        remaining -= static_cast<uint32_t>(n);
        const size_t produced = convert(in.data(), n, buf.data());
        if (!out.writeAll(buf.data(), produced)) return files.fail(StageFault::Write);
        host.progress(percentDone(dataLength, remaining));
    }
    const size_t tail = trailer(buf.data());
    if (tail > 0 && !out.writeAll(buf.data(), tail)) return files.fail(StageFault::Write);
    return files.finish(StageFault::Write) ? 1 : 0;
}

}  // namespace

int G711WaveWriteStage(StageHost& host, PhoneFormat coding, uint32_t rate, uint32_t dataLength,
                       const std::string& input, const std::string& output,
                       const FailureTable& failures) {
    const bool mulaw = coding == PhoneFormat::MuLaw;
    // Every block holds whole samples but the last, whose odd byte belongs to none: the same
    // count the headerless encoder writes.
    const uint32_t samples = dataLength / 2;
    uint8_t header[kG711WaveHeaderSize];
    std::memcpy(header, "RIFF", 4);
    std::memcpy(header + 8, "WAVEfmt ", 8);
    platform::storeLittle32(header + 16, kWaveFormatSize);
    WaveFormat f;
    f.wFormatTag = mulaw ? 7 : 6;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nAvgBytesPerSec = rate;
    f.nBlockAlign = 1;
    f.wBitsPerSample = 8;
    f.cbSize = 0;
    const auto fmt = f.toBytes();
    std::memcpy(header + 20, fmt.data(), fmt.size());
    std::memcpy(header + 38, "fact", 4);
    platform::storeLittle32(header + 42, 4);
    platform::storeLittle32(header + 46, samples);
    std::memcpy(header + 50, "data", 4);
    platform::storeLittle32(header + 54, samples);
    const uint32_t pad = samples & 1;
    platform::storeLittle32(header + 4, kG711WaveHeaderSize - 8 + samples + pad);

    auto convert = [mulaw](const uint8_t* in, size_t n, uint8_t* out) {
        const size_t count = n / 2;
        for (size_t i = 0; i < count; ++i) {
            const int16_t s = platform::loadSample(in + 2 * i);
            out[i] = mulaw ? mulawEncode(s) : alawEncode(s);
        }
        return count;
    };
    auto trailer = [pad](uint8_t* out) {
        out[0] = 0;
        return static_cast<size_t>(pad);
    };
    return streamStage(host, failures, dataLength, input, output, header, sizeof header, convert,
                       trailer);
}

int GsmWriteStage(StageHost& host, uint32_t dataLength, const std::string& input,
                  const std::string& output, const FailureTable& failures) {
    const SoundFileLibrary* library = soundFileLibrary(LibraryNote::ByCaller);
    if (library == nullptr) {
        host.fail(kGsmEncoderMissing);
        return 0;
    }
    std::unique_ptr<gsm_state, void (*)(gsm)> coder(library->gsmCreate(), library->gsmDestroy);
    if (!coder) {
        host.fail(failures[StageFault::Memory]);
        return 0;
    }
    // Samples of a frame not yet complete, carried from block to block.
    gsm_signal frame[kGsmFrameSamples];
    size_t inFrame = 0;
    auto encodeFrame = [&](uint8_t* out) {
        library->gsmEncode(coder.get(), frame, out);
        inFrame = 0;
        return kGsmFrameBytes;
    };
    auto convert = [&](const uint8_t* in, size_t n, uint8_t* out) {
        size_t produced = 0;
        for (size_t i = 0; i + 1 < n; i += 2) {
            frame[inFrame++] = platform::loadSample(in + i);
            if (inFrame == kGsmFrameSamples) produced += encodeFrame(out + produced);
        }
        return produced;
    };
    auto trailer = [&](uint8_t* out) -> size_t {
        if (inFrame == 0) return 0;
        std::fill(frame + inFrame, frame + kGsmFrameSamples, gsm_signal{0});
        return encodeFrame(out);
    };
    return streamStage(host, failures, dataLength, input, output, nullptr, 0, convert, trailer);
}

int G722WriteStage(StageHost& host, uint32_t dataLength, const std::string& input,
                   const std::string& output, const FailureTable& failures) {
    const G722EncoderLibrary* library = g722EncoderLibrary();
    if (library == nullptr) {
        host.fail(kG722EncoderMissing);
        return 0;
    }
    std::unique_ptr<g722_encode_state_s, int (*)(g722_encode_state_s*)> coder(
        library->init(nullptr, 64000, 0), library->free);
    if (!coder) {
        host.fail(failures[StageFault::Memory]);
        return 0;
    }
    // One sample of a pair not yet complete: G.722 codes two samples into one byte.
    int16_t pending[2] = {0, 0};
    size_t havePending = 0;
    int16_t samples[kBlock / 2 + 1];
    auto convert = [&](const uint8_t* in, size_t n, uint8_t* out) -> size_t {
        size_t count = 0;
        if (havePending) samples[count++] = pending[0];
        for (size_t i = 0; i + 1 < n; i += 2) samples[count++] = platform::loadSample(in + i);
        havePending = count & 1;
        if (havePending) pending[0] = samples[--count];
        return static_cast<size_t>(
            library->encode(coder.get(), out, samples, static_cast<int>(count)));
    };
    auto trailer = [&](uint8_t* out) -> size_t {
        if (!havePending) return 0;
        samples[0] = pending[0];
        samples[1] = 0;
        return static_cast<size_t>(library->encode(coder.get(), out, samples, 2));
    };
    return streamStage(host, failures, dataLength, input, output, nullptr, 0, convert, trailer);
}

}  // namespace telvane
