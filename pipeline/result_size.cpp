#include "pipeline/result_size.h"

#include <limits>

#include "sound/wave_file.h"

namespace telvane {
namespace {

constexpr uint64_t kLimit = std::numeric_limits<uint32_t>::max();

FailureText refusal(const char* interactive, const char* batch = nullptr) {
    return {interactive, batch != nullptr ? batch : interactive, ErrorCounter::None};
}

}  // namespace

uint64_t intermediateBytesOf(const SoundInfo& source) {
    const uint64_t length = source.dataLength;
    // A source read through libsndfile decodes to one 16-bit sample a frame.
    if (source.libraryFormat != 0) return 2 * uint64_t{source.sampleCount};
    if (source.formatTag == WAVE_FORMAT_PCM) {
        // Two bytes for every frame: one or two channels of one or two bytes each.
        const uint64_t channels = source.format.nChannels == 2 ? 2 : 1;
        const uint64_t width = source.format.wBitsPerSample == 8 ? 1 : 2;
        return 2 * length / (channels * width);
    }
    switch (phoneFormatOf(source).value_or(PhoneFormat::Linear16)) {
        case PhoneFormat::OkiAdpcm:
            return 4 * length;
        case PhoneFormat::Linear16:
            return length;
        default:
            return 2 * length;
    }
}

std::optional<FailureText> conversionTooLarge(const SoundInfo& source, uint32_t inputRate,
                                              uint16_t sourceBits, const ConversionParams& p) {
    uint64_t bytes = intermediateBytesOf(source);
    if (bytes > kLimit)
        return refusal(source.formatTag == WAVE_FORMAT_PCM ? size_text::kEncodeTooLarge
                                                           : size_text::kDecodeTooLarge);
    const uint64_t rate = p.outputRate;
    if (inputRate != 0 && rate != inputRate) {
        // The resampler gives about one sample per step of the input, and one more at most.
        bytes = 2 * (bytes / 2 * rate / inputRate + 2);
        if (bytes > kLimit) return refusal(size_text::kResampleTooLarge);
    }
    if (p.leaderTrailer) {
        // Trimming may add the whole leader and trailer as silence.
        bytes += 2 * (rate * p.headerMs / 1000 + rate * p.trailerMs / 1000);
        if (bytes > kLimit) return refusal(size_text::kSilenceTooLarge);
    }
    if (p.outputFormatId == ids::kOutWave) {
        const uint64_t data = sourceBits == 8 ? bytes / 2 : bytes;
        if (data + kWaveHeaderSize > kLimit)
            return refusal(size_text::kWaveTooLarge, size_text::kBatchWaveTooLarge);
    }
    // A phone output is never larger than the intermediate file it is encoded from.
    return std::nullopt;
}

}  // namespace telvane
