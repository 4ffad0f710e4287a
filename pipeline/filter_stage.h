#pragma once
// FLT: filters an intermediate file in the frequency domain, 1024-sample blocks overlapping by
// half, through the fixed-point FFT convolution. The output has the input's length.

#include <cstdint>
#include <optional>
#include <string>

#include "pipeline/fft.h"
#include "pipeline/filter_blocks.h"
#include "platform/file.h"
#include "sound/sound_format.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"
#include "stage/run_threads.h"

namespace telvane {

// Mode flags, any combination; the shapes are applied in this order.
inline constexpr uint16_t FILTER_LOW_PASS = 1;    // smooth low-pass at lowArg / 2 Hz
inline constexpr uint16_t FILTER_DTMF = 2;        // notch on the four low-group DTMF tones
inline constexpr uint16_t FILTER_HIGH_PASS = 4;   // smooth high-pass at highArg / 2 Hz
inline constexpr uint16_t FILTER_BRICK_WALL = 8;  // nothing from lowArg / 2 Hz up

inline constexpr uint32_t kFilterMinimumBytes = 2048;

extern const FailureTable kFilterFailures;

// Shapes the 1024-word 16.16 response g (unity on entry) for a sound at rate Hz (not 0).
void ShapeFilterResponse(int32_t* g, uint32_t rate, uint32_t lowArg, uint32_t highArg,
                         uint16_t mode);

// The filter taking its input through memory, source.dataLength bytes at source's rate, and
// giving its output to next: the same bytes as FilterStage on a file of what it was given. The
// last block's look-back is served from the window of the last 1024 samples instead of a second
// read. On its own failure next abandons its output and the filter's text is reported.
class FilterStream final : public BlockSink {
  public:
    // showsProgress: the stage reads its own input and reports its progress; behind another
    // stage the progress is that stage's.
    FilterStream(StageHost& host, const SoundInfo& source, BlockSink& next, uint32_t lowArg,
                 uint32_t highArg, uint16_t mode, bool showsProgress = false);
    // Before open: source.dataLength is an estimate, the input's length known only at finish.
    // Each step is then held back until it is known whether more samples follow; an input
    // shorter than the filter takes is refused at finish.
    void lengthKnownAtFinish() { openEnded_ = true; }
    // Takes the buffers, checks the length and the rate, builds the response.
    bool open();
    bool write(const uint8_t* bytes, size_t count) override;
    // Every block of what was given so far handed on to next, the workers' included: before the
    // chain tells a new stage, as one block after another would have by then.
    bool handOnGiven();
    // The last block: every byte must have been given.
    bool finish();
    // The stage before failed and reported: next abandons its output without a word.
    void abandon() override;
    bool fail(StageFault fault);

    // For a stage that reads its input from a file straight into the window: how many bytes the
    // next step wants, where they go, and that they came.
    size_t wanted() const { return want_ - have_; }
    uint8_t* space() { return target_ + have_; }
    bool took(size_t count);

  private:
    enum class Step { First, Middle, TailSamples, OddByte, Ready };
    bool filterBlock();
    bool expectNext();
    bool tookHeld();
    bool endInput();
    void afterTail();
    bool refused();
    bool stopped();
    BlockTurn turn(uint64_t bytesTaken, BlockTurn::Then then) const;
    void progress(int percent);

    StageHost& host_;
    BlockSink& next_;
    uint32_t rate_;
    uint32_t total_;
    uint32_t lowArg_, highArg_;
    uint16_t mode_;
    bool showsProgress_;
    platform::Buffer workBuffer_;
    FftWorkArea* work_ = nullptr;
    // After the work area: the workers read it until they end.
    std::optional<ThreadLease> workers_;
    std::optional<FilterBlocks> blocks_;
    size_t samples_ = 0;  // whole samples of the input
    size_t taken_ = 0;    // samples filtered in blocks so far
    size_t tail_ = 0;     // samples after the last full step
    Step step_ = Step::First;
    uint8_t* target_ = nullptr;
    size_t want_ = 0;
    size_t have_ = 0;
    uint8_t oddByte_ = 0;
    bool failed_ = false;
    bool openEnded_ = false;
    // Of an input whose length comes at finish: the next step's samples and the first sample of
    // the step after it, which tells that the step is not the tail.
    uint8_t held_[2 * (kFftPoints / 2) + 2];
};

// Workers the filter takes for its blocks beside the calling thread, for an input of samples, when
// the run has them to spare.
unsigned filterWorkersWanted(size_t samples);

// source describes the input: nSamplesPerSec, dataOffset, dataLength. lowArg and highArg are
// twice the cut-off frequencies in Hz. Returns 1 or 0.
int FilterStage(StageHost& host, const SoundInfo& source, const std::string& input,
                const std::string& output, uint32_t lowArg, uint32_t highArg, uint16_t mode);

// The same, its output given to the next stage through memory instead of a file; next is open and
// takes every byte. On the filter's own failure next abandons its output.
int FilterStageInto(StageHost& host, const SoundInfo& source, const std::string& input,
                    BlockSink& next, uint32_t lowArg, uint32_t highArg, uint16_t mode);

}  // namespace telvane
