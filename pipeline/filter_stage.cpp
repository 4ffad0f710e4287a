#include "pipeline/filter_stage.h"

#include <immintrin.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/fft.h"
#include "platform/file.h"
#include "platform/little_endian.h"
#include "platform/vector_units.h"
#include "stage/file_sink.h"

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

FilterStream::FilterStream(StageHost& host, const SoundInfo& source, BlockSink& next,
                           uint32_t lowArg, uint32_t highArg, uint16_t mode, bool showsProgress)
    : host_(host),
      next_(next),
      rate_(source.format.nSamplesPerSec),
      total_(source.dataLength),
      lowArg_(lowArg),
      highArg_(highArg),
      mode_(mode),
      showsProgress_(showsProgress) {}

void FilterStream::progress(int percent) {
    if (showsProgress_) host_.progress(percent);
}

bool FilterStream::open() {
    if (!io_.allocate(kFilterIoBuffer)) return fail(StageFault::Memory);
    work_ = allocateFftWorkArea(workBuffer_);
    if (work_ == nullptr) return fail(StageFault::Memory);
    if (total_ < kFilterMinimumBytes) return fail(StageFault::TooSmall);
    if (rate_ == 0) return fail(StageFault::NoRate);
    progress(0);

    std::fill(std::begin(work_->response), std::end(work_->response), kFixedOne);
    shapeResponse(work_->response, rate_, lowArg_, highArg_, mode_, &host_);
    BuildTwiddleTables(*work_);

    // An odd last byte belongs to no sample: it is carried through as it is.
    samples_ = total_ / 2;
    window_ = io_.data();
    target_ = window_;
    want_ = 2 * kFftPoints;
    host_.pump();
    return true;
}

bool FilterStream::fail(StageFault fault) {
    abandon();
    host_.fail(kFilterFailures[fault]);
    return false;
}

void FilterStream::abandon() {
    next_.abandon();
    failed_ = true;
}

bool FilterStream::refused() {
    failed_ = true;
    return false;
}

bool FilterStream::emit(size_t from, size_t count) {
    uint8_t* out = io_.data() + 2 * kFftPoints;
    storeFiltered(out, work_->block + from, count);
    return next_.write(out, 2 * count) || refused();
}

// The window holds the last 1024 samples: the next step's samples go in at its end.
void FilterStream::expectNext() {
    have_ = 0;
    if (taken_ < samples_ - kHalfBlock) {
        std::memmove(window_, window_ + 2 * kHalfBlock, 2 * kHalfBlock);
        step_ = Step::Middle;
        target_ = window_ + 2 * kHalfBlock;
        want_ = 2 * kHalfBlock;
        return;
    }
    tail_ = samples_ - taken_;
    std::memmove(window_, window_ + 2 * tail_, 2 * (kFftPoints - tail_));
    step_ = Step::TailSamples;
    target_ = window_ + 2 * (kFftPoints - tail_);
    want_ = 2 * tail_;
    if (want_ == 0) afterTail();
}

void FilterStream::afterTail() {
    have_ = want_ = 0;
    if (step_ == Step::TailSamples && total_ % 2 != 0) {
        step_ = Step::OddByte;
        target_ = &oddByte_;
        want_ = 1;
    } else {
        step_ = Step::Ready;
    }
}

// Each block keeps only its middle half: the circular wrap-around at both ends is dropped. The
// first block keeps its start as well.
bool FilterStream::filterBlock() {
    loadSamples(work_->block, window_, kFftPoints);
    FftConvolve(*work_);
    if (step_ == Step::First) {
        if (!emit(0, kFftPoints - kHalfBlock / 2)) return false;
        progress(percentOf(2 * kFftPoints, total_));
        host_.pump();
        taken_ = kFftPoints;
    } else {
        if (!emit(kHalfBlock / 2, kHalfBlock)) return false;
        progress(percentOf(2 * uint64_t{taken_} + 2 * kHalfBlock, total_));
        if (!host_.nextBlock()) return fail(StageFault::Read);
        taken_ += kHalfBlock;
    }
    expectNext();
    return true;
}

bool FilterStream::took(size_t count) {
    if (failed_) return false;
    have_ += count;
    if (have_ < want_) return true;
    switch (step_) {
        case Step::First:
        case Step::Middle:
            return filterBlock();
        case Step::TailSamples:
        case Step::OddByte:
            afterTail();
            return true;
        case Step::Ready:
            break;
    }
    return true;
}

bool FilterStream::write(const uint8_t* bytes, size_t count) {
    if (failed_) return false;
    while (count > 0 && wanted() > 0) {
        const size_t take = std::min(wanted(), count);
        std::memcpy(space(), bytes, take);
        bytes += take;
        count -= take;
        if (!took(take)) return false;
    }
    return true;
}

// The last block is the last 1024 whole samples, from the window. With no samples after the
// first block (exactly 1024), that block is still in place.
bool FilterStream::finish() {
    if (failed_) return false;
    if (step_ != Step::Ready) return fail(StageFault::Read);
    if (tail_ > 0) {
        loadSamples(work_->block, window_, kFftPoints);
        FftConvolve(*work_);
    }
    if (!emit(kFftPoints - kHalfBlock / 2 - tail_, tail_ + kHalfBlock / 2)) return false;
    if (total_ % 2 != 0 && !next_.write(&oddByte_, 1)) return refused();
    progress(100);
    host_.pump();
    return true;
}

namespace {

// The filter reading its input from the file, in the steps it wants them.
bool filterFile(const SoundInfo& source, const std::string& input, FilterStream& filter) {
    platform::File in = platform::File::openRead(input);
    if (!in.isOpen()) return filter.fail(StageFault::OpenInput);
    if (!filter.open()) return false;
    // The steps are small: gather them into few system calls.
    in.enableBuffering();
    if (!in.seek(source.dataOffset)) return filter.fail(StageFault::Read);
    while (const size_t want = filter.wanted()) {
        if (!in.readExact(filter.space(), want)) return filter.fail(StageFault::Read);
        if (!filter.took(want)) return false;
    }
    in.close();
    return filter.finish();
}

}  // namespace

int FilterStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& output, uint32_t lowArg, uint32_t highArg, uint16_t mode) {
    host.pump();
    FileSink out(host, kFilterFailures, output);
    if (!out.create()) return 0;
    out.enableBuffering();
    FilterStream filter(host, source, out, lowArg, highArg, mode, true);
    if (!filterFile(source, input, filter)) return 0;
    return out.finish() ? 1 : 0;
}

int FilterStageInto(StageHost& host, const SoundInfo& source, const std::string& input,
                    BlockSink& next, uint32_t lowArg, uint32_t highArg, uint16_t mode) {
    host.pump();
    FilterStream filter(host, source, next, lowArg, highArg, mode, true);
    return filterFile(source, input, filter) ? 1 : 0;
}

}  // namespace telvane
