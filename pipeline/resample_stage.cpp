#include "pipeline/resample_stage.h"

#include <immintrin.h>

#include <algorithm>
#include <cstring>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "platform/vector_units.h"
#include "stage/stage_files.h"

namespace telvane {

const FailureTable kResampleFailures{
    {StageFault::CreateOutput,
     {"RSP: Could not create new temp file.\r\nDisk full?", "RSP: File creation error.",
      ErrorCounter::Write}},
    {StageFault::OpenInput,
     {"RSP: Could not open previous temp file.", "RSP: Open file error.", ErrorCounter::Read}},
    {StageFault::NoRate,
     {"RSP: Sorry, a sample rate of 0 Hz cannot be converted.", "RSP: Sample rate error.",
      ErrorCounter::Read}},
    {StageFault::Memory,
     {"RSP: Not enough memory left to run this function.", "RSP: Memory error.",
      ErrorCounter::Memory}},
    {StageFault::Read,
     {"RSP: Could not read previous temp file.", "RSP: Read file error.", ErrorCounter::Read}},
    {StageFault::Write,
     {"RSP: Could not write to new temp file.\r\nDisk full?", "RSP: Write file error.",
      ErrorCounter::Write}},
};

namespace {

// Interpolates output samples from y (samples 0..m) after the count already in out, while the
// next one lies within y and there is room for it; returns the new count. The position is carried
// in a register here: each output waits on the sum before it, and a round trip through memory
// would double that wait.
size_t interpolateFrom(const uint8_t* y, int64_t m, double& position, double step, uint8_t* out,
                       size_t room, size_t count) {
    double pos = position;
    int64_t j = static_cast<int64_t>(pos) + 1;
    while (count < room && j <= m) {
        const int a = platform::loadSample(y + 2 * (j - 1));
        const int b = platform::loadSample(y + 2 * j);
        const double v = a + (b - a) * (pos - static_cast<double>(j - 1));
        platform::storeSample(out + 2 * count, static_cast<int>(v));
        ++count;
        pos += step;
        j = static_cast<int64_t>(pos) + 1;
    }
    position = pos;
    return count;
}

// Samples i and i + 1 as one 32-bit word, i in the low half.
int32_t pairAt(const uint8_t* y, int32_t i) {
    int32_t w;
    std::memcpy(&w, y + 2 * static_cast<size_t>(i), sizeof w);
    return w;
}

// The same, four samples at a time on the 256-bit units. The positions are still summed one by
// one (that sum is the result); from them on every step is the scalar one in four lanes: the
// truncations, the conversions of whole numbers, the double products and sums. The two samples
// around a position come in one little-endian 32-bit word, and a value between two 16-bit
// samples packs into 16 bits unchanged.
__attribute__((target("avx2"))) size_t interpolateVector(const uint8_t* y, int64_t m,
                                                         double& position, double step,
                                                         uint8_t* out, size_t room) {
    double pos = position;
    size_t count = 0;
    while (count + 4 <= room) {
        const double p1 = pos + step, p2 = p1 + step, p3 = p2 + step;
        if (static_cast<int64_t>(p3) + 1 > m) break;
        const __m256d p = _mm256_setr_pd(pos, p1, p2, p3);
        const __m128i before = _mm256_cvttpd_epi32(p);  // j − 1
        // Four loads beat a gather here.
        alignas(16) int32_t at[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(at), before);
        const __m128i pair =
            _mm_setr_epi32(pairAt(y, at[0]), pairAt(y, at[1]), pairAt(y, at[2]), pairAt(y, at[3]));
        const __m128i a = _mm_srai_epi32(_mm_slli_epi32(pair, 16), 16);
        const __m128i b = _mm_srai_epi32(pair, 16);
        const __m256d along = _mm256_sub_pd(p, _mm256_cvtepi32_pd(before));
        const __m256d v = _mm256_add_pd(
            _mm256_cvtepi32_pd(a), _mm256_mul_pd(_mm256_cvtepi32_pd(_mm_sub_epi32(b, a)), along));
        const __m128i samples = _mm256_cvttpd_epi32(v);
        _mm_storel_epi64(reinterpret_cast<__m128i*>(out + 2 * count),
                         _mm_packs_epi32(samples, samples));
        count += 4;
        pos = p3 + step;
    }
    position = pos;
    return interpolateFrom(y, m, position, step, out, room, count);
}

size_t interpolate(const uint8_t* y, int64_t m, double& position, double step, uint8_t* out,
                   size_t room) {
    if (platform::vectorUnitsEnabled()) return interpolateVector(y, m, position, step, out, room);
    return interpolateFrom(y, m, position, step, out, room, 0);
}

}  // namespace

size_t resampleBlockSize(uint32_t inputRate, uint32_t outputRate) {
    return outputRate > inputRate ? kResampleUpBlock : kResampleDownBlock;
}

size_t resampleOutputBufferSize(uint32_t inputRate, uint32_t outputRate) {
    const uint64_t block = resampleBlockSize(inputRate, outputRate);
    const uint64_t bytes = block * outputRate / inputRate + 4;
    return static_cast<size_t>(std::min<uint64_t>(bytes, kResampleOutputLimit));
}

int ResampleStage(StageHost& host, const SoundInfo& source, const std::string& input,
                  const std::string& output, uint32_t inputRate, uint32_t outputRate) {
    host.pump();
    StageFiles files(host, kResampleFailures, output);
    if (!files.createOutput(StageFault::CreateOutput)) return 0;
    if (!files.openInput(input, StageFault::OpenInput)) return 0;
    auto fail = [&](StageFault f) {
        files.fail(f);
        return 0;
    };
    if (inputRate == 0 || outputRate == 0) return fail(StageFault::NoRate);

    // y: the sample carried from the previous block, then the block.
    const size_t blockBytes = resampleBlockSize(inputRate, outputRate);
    platform::Buffer yBuffer, outBuffer;
    if (!yBuffer.allocate(blockBytes + 2) ||
        !outBuffer.allocate(resampleOutputBufferSize(inputRate, outputRate)))
        return fail(StageFault::Memory);
    uint8_t* y = yBuffer.data();
    uint8_t* out = outBuffer.data();
    const size_t capacity = outBuffer.size() / 2;

    platform::File& in = files.in();
    const uint32_t total = source.dataLength;
    // The first block starts with its first sample twice. An input without a whole sample has
    // none to carry.
    if (!in.seek(source.dataOffset)) return fail(StageFault::Read);
    if (total >= 2 && (!in.readExact(y, 2) || !in.seek(source.dataOffset)))
        return fail(StageFault::Read);

    host.progress(0);
    const double step = static_cast<double>(inputRate) / static_cast<double>(outputRate);
    double pos = 0.0;  // of the next output sample, in samples of y
    uint32_t remaining = total;
    while (remaining > 0) {
        const size_t n = std::min<size_t>(blockBytes, remaining);
        if (!host.nextBlock() || !in.readExact(y + 2, n)) return fail(StageFault::Read);
        remaining -= static_cast<uint32_t>(n);
        const int64_t m = static_cast<int64_t>(n / 2);

        // A full buffer is written as soon as it is full, the rest once the block is done.
        size_t count = 0;
        for (;;) {
            count += interpolate(y, m, pos, step, out + 2 * count, capacity - count);
            if (count < capacity) break;
            if (!files.out().writeAll(out, 2 * count)) return fail(StageFault::Write);
            count = 0;
        }
        pos -= static_cast<double>(n) * 0.5;
        y[0] = y[2 * m];
        y[1] = y[2 * m + 1];

        if (count > 0 && !files.out().writeAll(out, 2 * count)) return fail(StageFault::Write);
        host.progress(percentDone(total, remaining));
    }
    host.pump();
    return files.finish(StageFault::Write) ? 1 : 0;
}

}  // namespace telvane
