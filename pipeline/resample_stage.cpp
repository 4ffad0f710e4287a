#include "pipeline/resample_stage.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/file.h"
#include "platform/little_endian.h"
#include "platform/vector_units.h"
#include "stage/file_sink.h"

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

namespace {

// The sums pos + step, pos + 2 step, … one addition at a time in doubles, as the interpolation
// makes them, while pos stays below limit: how many outputs that is. pos (≥ 0) is left at the
// first sum at or beyond limit. Within one binade of pos every sum adds the same rounded step,
// so the run of them to the binade's end or to limit is counted at once; where that rounding is
// a tie it depends on the sum, and the sums are made one by one.
uint64_t sumsBelow(double& pos, double step, double limit) {
    constexpr int64_t kBinadeTop = int64_t{1} << 53;  // the binade's end, in its units
    uint64_t count = 0;
    while (pos < limit) {
        if (pos > 0) {
            int e = 0;
            std::frexp(pos, &e);
            const double unit = std::ldexp(1.0, e - 53);
            const double s = step / unit;
            if (s < 0x1p52) {
                const double whole = std::floor(s);
                const double frac = s - whole;
                if (frac != 0.5) {
                    const auto d = static_cast<int64_t>(whole) + (frac > 0.5 ? 1 : 0);
                    const auto p = static_cast<int64_t>(pos / unit);
                    const int64_t top = limit >= std::ldexp(1.0, e)
                                            ? kBinadeTop
                                            : static_cast<int64_t>(limit / unit);
                    const int64_t end = std::min(top, kBinadeTop - d);
                    if (d > 0 && p < end) {
                        const int64_t k = (end - p + d - 1) / d;
                        count += static_cast<uint64_t>(k);
                        pos = static_cast<double>(p + k * d) * unit;
                        continue;
                    }
                }
            }
        }
        ++count;
        pos += step;
    }
    return count;
}

}  // namespace

uint64_t resampledLength(uint32_t total, uint32_t inputRate, uint32_t outputRate) {
    if (inputRate == 0 || outputRate == 0) return 0;
    const double step = static_cast<double>(inputRate) / static_cast<double>(outputRate);
    const size_t block = resampleBlockSize(inputRate, outputRate);
    double pos = 0;
    uint64_t samples = 0;
    for (uint32_t remaining = total; remaining > 0;) {
        const size_t n = std::min<size_t>(block, remaining);
        remaining -= static_cast<uint32_t>(n);
        samples += sumsBelow(pos, step, static_cast<double>(n / 2));
        pos -= static_cast<double>(n) * 0.5;
    }
    return 2 * samples;
}

ResampleStream::ResampleStream(StageHost& host, BlockSink& next, uint32_t total, uint32_t inputRate,
                               uint32_t outputRate)
    : host_(host),
      next_(next),
      total_(total),
      inputRate_(inputRate),
      outputRate_(outputRate),
      remaining_(total) {}

// y: the sample carried from the previous block, then the block.
bool ResampleStream::prepare() {
    if (inputRate_ == 0 || outputRate_ == 0) return fail(StageFault::NoRate);
    blockBytes_ = resampleBlockSize(inputRate_, outputRate_);
    if (!yBuffer_.allocate(blockBytes_ + 2) ||
        !outBuffer_.allocate(resampleOutputBufferSize(inputRate_, outputRate_)))
        return fail(StageFault::Memory);
    y_ = yBuffer_.data();
    step_ = static_cast<double>(inputRate_) / static_cast<double>(outputRate_);
    return true;
}

size_t ResampleStream::nextBlockSize() const {
    return openEnded_ ? blockBytes_ : std::min<size_t>(blockBytes_, remaining_);
}

bool ResampleStream::fail(StageFault fault) {
    abandon();
    host_.fail(kResampleFailures[fault]);
    return false;
}

bool ResampleStream::refused() {
    failed_ = true;
    return false;
}

void ResampleStream::abandon() {
    next_.abandon();
    failed_ = true;
}

bool ResampleStream::takeBlock() { return takeBlockOf(nextBlockSize()); }

bool ResampleStream::takeBlockOf(size_t n) {
    // The first block starts with its first sample twice. An input without a whole sample has
    // none to carry.
    if (first_ && (openEnded_ ? n >= 2 : total_ >= 2)) {
        y_[0] = y_[2];
        y_[1] = y_[3];
    }
    first_ = false;
    if (!openEnded_) remaining_ -= static_cast<uint32_t>(n);
    filled_ = 0;
    const int64_t m = static_cast<int64_t>(n / 2);

    // A full buffer is given as soon as it is full, the rest once the block is done. A write
    // the next stage refused it has reported.
    uint8_t* out = outBuffer_.data();
    const size_t capacity = outBuffer_.size() / 2;
    size_t count = 0;
    for (;;) {
        count += interpolate(y_, m, pos_, step_, out + 2 * count, capacity - count);
        if (count < capacity) break;
        if (!next_.write(out, 2 * count)) return refused();
        count = 0;
    }
    pos_ -= static_cast<double>(n) * 0.5;
    y_[0] = y_[2 * m];
    y_[1] = y_[2 * m + 1];
    if (count > 0 && !next_.write(out, 2 * count)) return refused();
    return true;
}

// The blocks are gathered as a file would give them: the position's sums depend on where the
// blocks end.
bool ResampleStream::write(const uint8_t* bytes, size_t count) {
    if (failed_) return false;
    while (count > 0 && (openEnded_ || remaining_ > 0)) {
        const size_t take = std::min(nextBlockSize() - filled_, count);
        std::memcpy(y_ + 2 + filled_, bytes, take);
        filled_ += take;
        bytes += take;
        count -= take;
        if (filled_ == nextBlockSize() && !takeBlock()) return false;
    }
    return true;
}

// A giver that stopped short has left the input unread.
bool ResampleStream::finish() {
    if (failed_) return false;
    if (openEnded_) return filled_ == 0 || takeBlockOf(filled_);
    return remaining_ == 0 || fail(StageFault::Read);
}

ResampleFromFile::ResampleFromFile(StageHost& host, const SoundInfo& source,
                                   const std::string& input, BlockSink& next, uint32_t inputRate,
                                   uint32_t outputRate)
    : host_(host),
      source_(source),
      input_(input),
      stream_(host, next, source.dataLength, inputRate, outputRate) {}

bool ResampleFromFile::open() {
    in_ = platform::File::openRead(input_);
    if (!in_.isOpen()) return stream_.fail(StageFault::OpenInput);
    if (!stream_.prepare()) return false;
    return in_.seek(source_.dataOffset) || stream_.fail(StageFault::Read);
}

bool ResampleFromFile::run() {
    host_.progress(0);
    const uint32_t total = source_.dataLength;
    while (stream_.remaining() > 0) {
        if (!host_.nextBlock() || !in_.readExact(stream_.blockSpace(), stream_.nextBlockSize()))
            return stream_.fail(StageFault::Read);
        if (!stream_.takeBlock()) return false;
        host_.progress(percentDone(total, stream_.remaining()));
    }
    host_.pump();
    in_.close();
    return stream_.finish();
}

int ResampleStage(StageHost& host, const SoundInfo& source, const std::string& input,
                  const std::string& output, uint32_t inputRate, uint32_t outputRate) {
    host.pump();
    FileSink out(host, kResampleFailures, output);
    if (!out.create()) return 0;
    ResampleFromFile resample(host, source, input, out, inputRate, outputRate);
    if (!resample.open() || !resample.run()) return 0;
    return out.finish() ? 1 : 0;
}

}  // namespace telvane
