#include "pipeline/filter_stage.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "pipeline/fft.h"
#include "platform/file.h"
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

// None for a sound of few batches, and a few at most, since the stages around the filter want
// threads of their own.
unsigned filterWorkersWanted(size_t samples) {
    constexpr unsigned kMostFilterWorkers = 3;
    const size_t batches = samples / kHalfBlock / FilterBlocks::kBlocksPerBatch;
    return batches < 4 ? 0 : static_cast<unsigned>(std::min<size_t>(kMostFilterWorkers, batches));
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
    work_ = allocateFftWorkArea(workBuffer_);
    if (work_ == nullptr) return fail(StageFault::Memory);
    if (!openEnded_ && total_ < kFilterMinimumBytes) return fail(StageFault::TooSmall);
    if (rate_ == 0) return fail(StageFault::NoRate);
    // An odd last byte belongs to no sample: it is carried through as it is.
    samples_ = total_ / 2;
    workers_.emplace(filterWorkersWanted(samples_));
    blocks_.emplace(host_, next_, *work_, workers_->count());
    if (!blocks_->allocate()) return fail(StageFault::Memory);
    progress(0);

    std::fill(std::begin(work_->response), std::end(work_->response), kFixedOne);
    shapeResponse(work_->response, rate_, lowArg_, highArg_, mode_, &host_);
    BuildTwiddleTables(*work_);

    want_ = 2 * kFftPoints;
    target_ = blocks_->room(want_);
    host_.pump();
    return true;
}

// What was given before the failure is handed on first, as it would have been by then: a refusal
// of the next stage's on those blocks is the failure, reported by that stage.
bool FilterStream::fail(StageFault fault) {
    if (blocks_ && !failed_ && !blocks_->finish() && blocks_->fault() == StageFault::Write)
        return refused();
    abandon();
    host_.fail(kFilterFailures[fault]);
    return false;
}

// The blocks in flight are dropped.
void FilterStream::abandon() {
    blocks_.reset();
    workers_.reset();
    next_.abandon();
    failed_ = true;
}

bool FilterStream::refused() {
    failed_ = true;
    return false;
}

// The blocks stopped: the next stage refused (and reported), or a turn said to stop.
bool FilterStream::stopped() {
    return blocks_->fault() == StageFault::Write ? refused() : fail(StageFault::Read);
}

// Of an estimated length the end comes only at finish.
BlockTurn FilterStream::turn(uint64_t bytesTaken, BlockTurn::Then then) const {
    if (!showsProgress_) return {-1, then};
    if (!openEnded_) return {percentOf(bytesTaken, total_), then};
    return {total_ == 0 ? 0 : std::min(percentOf(bytesTaken, total_), 99), then};
}

// The next step's samples go in after those before: each block is the last 1024 of them.
bool FilterStream::expectNext() {
    have_ = 0;
    if (openEnded_) {
        step_ = Step::Middle;
        target_ = held_;
        want_ = sizeof held_;
        return true;
    }
    if (taken_ < samples_ - kHalfBlock) {
        step_ = Step::Middle;
        want_ = 2 * kHalfBlock;
    } else {
        tail_ = samples_ - taken_;
        step_ = Step::TailSamples;
        want_ = 2 * tail_;
        if (want_ == 0) {
            afterTail();
            return true;
        }
    }
    target_ = blocks_->room(want_);
    return target_ != nullptr || stopped();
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
    bool given;
    if (step_ == Step::First) {
        given = blocks_->filter(0, kFftPoints - kHalfBlock / 2,
                                turn(2 * kFftPoints, BlockTurn::Then::Pump));
        taken_ = kFftPoints;
    } else {
        given = blocks_->filter(
            kHalfBlock / 2, kHalfBlock,
            turn(2 * uint64_t{taken_} + 2 * kHalfBlock, BlockTurn::Then::NextBlock));
        taken_ += kHalfBlock;
    }
    return (given || stopped()) && expectNext();
}

bool FilterStream::took(size_t count) {
    if (failed_) return false;
    have_ += count;
    if (have_ < want_) return true;
    switch (step_) {
        case Step::First:
            return filterBlock();
        case Step::Middle:
            return openEnded_ ? tookHeld() : filterBlock();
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

// A sample follows the held step: it is a middle one. That sample begins the next.
bool FilterStream::tookHeld() {
    const size_t step = 2 * kHalfBlock;
    uint8_t* at = blocks_->room(step);
    if (at == nullptr) return stopped();
    std::memcpy(at, held_, step);
    if (!filterBlock()) return false;
    std::memcpy(held_, held_ + step, 2);
    have_ = 2;
    return true;
}

// The input ended: what is held is the tail, and an odd last byte. The steps are then those of
// an input known to be this long.
bool FilterStream::endInput() {
    if (step_ == Step::First) return fail(StageFault::TooSmall);
    tail_ = have_ / 2;
    if (tail_ > 0) {
        uint8_t* at = blocks_->room(2 * tail_);
        if (at == nullptr) return stopped();
        std::memcpy(at, held_, 2 * tail_);
    }
    if (have_ % 2 != 0) oddByte_ = held_[have_ - 1];
    samples_ = taken_ + tail_;
    total_ = static_cast<uint32_t>(2 * samples_ + have_ % 2);
    have_ = want_ = 0;
    step_ = Step::Ready;
    return true;
}

bool FilterStream::handOnGiven() {
    if (failed_) return false;
    return !blocks_ || blocks_->finish() || stopped();
}

// The last block is the last 1024 whole samples, those of the window. With no samples after the
// first block (exactly 1024), that is the first block again.
bool FilterStream::finish() {
    if (failed_) return false;
    if (openEnded_ && !endInput()) return false;
    if (step_ != Step::Ready) return fail(StageFault::Read);
    if (!blocks_->filter(kFftPoints - kHalfBlock / 2 - tail_, tail_ + kHalfBlock / 2, {}) ||
        !blocks_->finish())
        return stopped();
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
