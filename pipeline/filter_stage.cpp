#include "pipeline/filter_stage.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <optional>

#include "pipeline/fft.h"
#include "platform/file.h"
#include "platform/little_endian.h"
#include "platform/vector_units.h"
#include "stage/stage_files.h"

namespace telvane {

const FailureTable kFilterFailures{
    {StageFault::CreateOutput,
     {"FLT: Could not create new temp file.\r\nDisk full?", "FLT: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"FLT: Could not open previous temp file.", "FLT: Open file error.", ErrorCounter::Read}},
    {StageFault::Memory,
     {"FLT: Not enough memory left to run this function.", "FLT: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::TooSmall,
     {"FLT: Sorry, this file is too small to be filtered.", "FLT: File too small error.",
      ErrorCounter::Read}},
    {StageFault::NoRate,
     {"FLT: Sorry, a sound without a sample rate cannot be filtered.", "FLT: Sample rate error.",
      ErrorCounter::Read}},
    {StageFault::Read,
     {"FLT: Could not read previous temp file.", "FLT: Read file error.", ErrorCounter::Read}},
    {StageFault::Write,
     {"FLT: Could not write to new temp file.\r\nDisk full?", "FLT: Write file error.",
      ErrorCounter::Write}},
};

namespace {

constexpr size_t kBins = kFftPoints / 2;
constexpr size_t kHalfBlock = kFftPoints / 2;

// The shapes keep the single-precision constants the responses were always built with.
constexpr float kLowPassKnee = 0.95f;
constexpr float kHighPassKnee = 1075.2f;
constexpr float kDtmfLowGroup[] = {697.0f * 1024.0f, 770.0f * 1024.0f, 852.0f * 1024.0f,
                                   941.0f * 1024.0f};

void setBin(int32_t* g, size_t bin, int32_t gain) { g[2 * bin] = g[2 * bin + 1] = gain; }

// gain / (1 + (distance / knee)^40), truncated. Distance 0 keeps the gain, whatever the knee.
int32_t rolledOff(int32_t gain, size_t distance, double knee) {
    if (distance == 0) return gain;
    const double x = std::pow(static_cast<double>(distance) / knee, 40.0);
    return static_cast<int32_t>(static_cast<double>(gain) / (1.0 + x));
}

void applyShape(int32_t* g, uint32_t rate, uint32_t lowArg, uint32_t highArg, uint16_t shape) {
    const double r = rate;
    switch (shape) {
        case FILTER_LOW_PASS: {
            const double j = static_cast<double>(kLowPassKnee) / r * 1024.0 * lowArg;
            for (size_t k = 0; k < kBins; ++k) setBin(g, k, rolledOff(g[2 * k], 2 * k, j));
            break;
        }
        case FILTER_DTMF:
            for (float f : kDtmfLowGroup) {
                const double k = std::trunc(static_cast<double>(f) / r);
                // Below about 1882 Hz the higher tones lie above the band and are not there.
                if (k < kBins) setBin(g, static_cast<size_t>(k), 0);
            }
            break;
        case FILTER_HIGH_PASS: {
            const double knee = 1024.0 - static_cast<double>(kHighPassKnee) / r * highArg;
            for (size_t m = 0; m < kBins; ++m) {
                const size_t k = kBins - 1 - m;
                setBin(g, k, rolledOff(g[2 * k], 2 * m, knee));
            }
            break;
        }
        case FILTER_BRICK_WALL: {
            const uint64_t e = 2 * (uint64_t{512} * lowArg / rate);
            if (e < kFftPoints) std::fill(g + e, g + kFftPoints, 0);
            break;
        }
        default:
            break;
    }
}

constexpr uint16_t kShapesInOrder[] = {FILTER_LOW_PASS, FILTER_DTMF, FILTER_HIGH_PASS,
                                       FILTER_BRICK_WALL};

// Both return how many they did; the scalar loops do the rest.
__attribute__((target("avx2"))) size_t loadSamplesVector(int32_t* block, const uint8_t* bytes,
                                                         size_t count) {
    size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bytes + 2 * i));
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(block + i), _mm256_cvtepi16_epi32(x));
    }
    return i;
}

// The clamp's upper end is the packing's own saturation.
__attribute__((target("avx2"))) size_t storeFilteredVector(uint8_t* out, const int32_t* words,
                                                           size_t count) {
    const __m256i low = _mm256_set1_epi32(-32767);
    size_t i = 0;
    for (; i + 16 <= count; i += 16) {
        const __m256i a = _mm256_max_epi32(
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i)), 9),
            low);
        const __m256i b = _mm256_max_epi32(
            _mm256_srai_epi32(_mm256_loadu_si256(reinterpret_cast<const __m256i*>(words + i + 8)),
                              9),
            low);
        // The packing works within 128-bit halves: put the quarters back in order.
        const __m256i packed = _mm256_permute4x64_epi64(_mm256_packs_epi32(a, b), 0xD8);
        _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + 2 * i), packed);
    }
    return i;
}

void loadSamples(int32_t* block, const uint8_t* bytes, size_t count) {
    const size_t done = platform::vectorUnitsEnabled() ? loadSamplesVector(block, bytes, count) : 0;
    for (size_t i = done; i < count; ++i) block[i] = platform::loadSample(bytes + 2 * i);
}

// Removes the transform's factor 512; -32768 never comes out.
void storeFiltered(uint8_t* out, const int32_t* words, size_t count) {
    const size_t done = platform::vectorUnitsEnabled() ? storeFilteredVector(out, words, count) : 0;
    for (size_t i = done; i < count; ++i) {
        platform::storeSample(out + 2 * i, std::clamp(words[i] >> 9, -32767, 32767));
    }
}

int percentOf(uint64_t done, uint32_t total) { return static_cast<int>(done * 100 / total); }

// A batch host gets a turn before each shape.
void shapeResponse(int32_t* g, uint32_t rate, uint32_t lowArg, uint32_t highArg, uint16_t mode,
                   StageHost* host) {
    for (uint16_t shape : kShapesInOrder) {
        if (!(mode & shape)) continue;
        if (host != nullptr) host->pump();
        applyShape(g, rate, lowArg, highArg, shape);
    }
    // The Nyquist word takes the top bin's gain; g[0] stays bin 0's for the DC term.
    g[1] = g[kFftPoints - 1];
}

}  // namespace

void ShapeFilterResponse(int32_t* g, uint32_t rate, uint32_t lowArg, uint32_t highArg,
                         uint16_t mode) {
    shapeResponse(g, rate, lowArg, highArg, mode, nullptr);
}

namespace {

// The output file of the stage run on its own.
class FileSink final : public BlockSink {
  public:
    explicit FileSink(platform::File& file) : file_(file) {}
    bool write(const uint8_t* bytes, size_t count) override { return file_.writeAll(bytes, count); }
    void abandon() override {}

  private:
    platform::File& file_;
};

// The filtering from the opened input into sink; the fault met, if any. Write is the sink's.
std::optional<StageFault> filterInto(StageHost& host, const SoundInfo& source, platform::File& in,
                                     BlockSink& sink, uint32_t lowArg, uint32_t highArg,
                                     uint16_t mode) {
    platform::Buffer io, workBuffer;
    if (!io.allocate(kFilterIoBuffer)) return StageFault::Memory;
    FftWorkArea* work = allocateFftWorkArea(workBuffer);
    if (work == nullptr) return StageFault::Memory;
    const uint32_t total = source.dataLength;
    if (total < kFilterMinimumBytes) return StageFault::TooSmall;
    const uint32_t rate = source.format.nSamplesPerSec;
    if (rate == 0) return StageFault::NoRate;
    host.progress(0);

    std::fill(std::begin(work->response), std::end(work->response), kFixedOne);
    shapeResponse(work->response, rate, lowArg, highArg, mode, &host);
    BuildTwiddleTables(*work);

    // The blocks are small: gather them into few system calls.
    in.enableBuffering();
    uint8_t* inBytes = io.data();
    uint8_t* outBytes = io.data() + 2 * kFftPoints;
    int32_t* block = work->block;
    auto emit = [&](size_t from, size_t count) {
        storeFiltered(outBytes, block + from, count);
        return sink.write(outBytes, 2 * count);
    };

    // An odd last byte belongs to no sample: it is carried through as it is.
    const size_t n = total / 2;
    host.pump();
    if (!in.seek(source.dataOffset) || !in.readExact(inBytes, 2 * kFftPoints))
        return StageFault::Read;
    loadSamples(block, inBytes, kFftPoints);
    FftConvolve(*work);
    if (!emit(0, kFftPoints - kHalfBlock / 2)) return StageFault::Write;
    host.progress(percentOf(2 * kFftPoints, total));
    host.pump();

    // Each block keeps only its middle half: the circular wrap-around at both ends is dropped.
    size_t s = kFftPoints;
    while (s < n - kHalfBlock) {
        loadSamples(block, inBytes + 2 * kHalfBlock, kHalfBlock);
        if (!in.readExact(inBytes + 2 * kHalfBlock, 2 * kHalfBlock)) return StageFault::Read;
        loadSamples(block + kHalfBlock, inBytes + 2 * kHalfBlock, kHalfBlock);
        FftConvolve(*work);
        if (!emit(kHalfBlock / 2, kHalfBlock)) return StageFault::Write;
        host.progress(percentOf(2 * uint64_t{s} + 2 * kHalfBlock, total));
        if (!host.nextBlock()) return StageFault::Read;
        s += kHalfBlock;
    }

    // The last block is the last 1024 whole samples, read again.
    const size_t r = n - s;
    if (r > 0) {
        if (!in.seek(uint64_t{source.dataOffset} + 2 * (n - kFftPoints)) ||
            !in.readExact(inBytes, 2 * kFftPoints))
            return StageFault::Read;
        loadSamples(block, inBytes, kFftPoints);
        FftConvolve(*work);
    }
    if (!emit(kFftPoints - kHalfBlock / 2 - r, r + kHalfBlock / 2)) return StageFault::Write;
    if (total % 2 != 0) {
        uint8_t last;
        if (!in.seek(uint64_t{source.dataOffset} + total - 1) || !in.readExact(&last, 1))
            return StageFault::Read;
        if (!sink.write(&last, 1)) return StageFault::Write;
    }
    host.progress(100);
    host.pump();
    return std::nullopt;
}

}  // namespace

int FilterStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& output, uint32_t lowArg, uint32_t highArg, uint16_t mode) {
    host.pump();
    StageFiles files(host, kFilterFailures, output);
    if (!files.createOutput(StageFault::CreateOutput)) return 0;
    if (!files.openInput(input, StageFault::OpenInput)) return 0;
    files.out().enableBuffering();
    FileSink sink(files.out());
    if (const auto fault = filterInto(host, source, files.in(), sink, lowArg, highArg, mode)) {
        files.fail(*fault);
        return 0;
    }
    return files.finish(StageFault::Write) ? 1 : 0;
}

int FilterStageInto(StageHost& host, const SoundInfo& source, const std::string& input,
                    BlockSink& next, uint32_t lowArg, uint32_t highArg, uint16_t mode) {
    host.pump();
    platform::File in = platform::File::openRead(input);
    auto fail = [&](StageFault f) {
        in.close();
        next.abandon();
        host.fail(kFilterFailures[f]);
        return 0;
    };
    if (!in.isOpen()) return fail(StageFault::OpenInput);
    if (const auto fault = filterInto(host, source, in, next, lowArg, highArg, mode)) {
        // The next stage has reported its own failure to take the output.
        if (*fault == StageFault::Write) return 0;
        return fail(*fault);
    }
    return 1;
}

}  // namespace telvane
