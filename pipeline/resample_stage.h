#pragma once
// RSP: changes the sample rate of an intermediate file by linear interpolation between
// neighbouring input samples. The output lags the input by one input sample.

#include <cstdint>
#include <string>

#include "platform/file.h"
#include "sound/sound_format.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

inline constexpr size_t kResampleUpBlock = 4096;     // bytes per block when the rate rises
inline constexpr size_t kResampleDownBlock = 32768;  // otherwise
// The output buffer never grows beyond this; a block that makes more output is written in parts.
inline constexpr size_t kResampleOutputLimit = 32772;

extern const FailureTable kResampleFailures;

// Input block size in bytes for a change from inputRate to outputRate.
size_t resampleBlockSize(uint32_t inputRate, uint32_t outputRate);
// Bytes of the output buffer: one block's output and 4 bytes to spare, at most the limit.
// inputRate must not be 0.
size_t resampleOutputBufferSize(uint32_t inputRate, uint32_t outputRate);

// The bytes ResampleStage writes for an input of total bytes: the outputs its position sums
// make, block by block, counted without interpolating. 0 when a rate is 0.
uint64_t resampledLength(uint32_t total, uint32_t inputRate, uint32_t outputRate);

// The resampler taking its input through memory, total bytes in all, in the blocks it reads from
// a file, and giving its output to next: the same bytes as ResampleStage on a file of what it was
// given. On its own failure next abandons its output and the resampler's text is reported.
class ResampleStream final : public BlockSink {
  public:
    ResampleStream(StageHost& host, BlockSink& next, uint32_t total, uint32_t inputRate,
                   uint32_t outputRate);
    // Before prepare: total is an estimate, the input's length known only at finish, which
    // takes the last block, however short.
    void lengthKnownAtFinish() { openEnded_ = true; }
    // Takes the buffers.
    bool prepare();
    bool write(const uint8_t* bytes, size_t count) override;
    // Every byte given and taken.
    bool finish();
    // The stage before failed and reported: next abandons its output without a word.
    void abandon() override;
    bool failed() const { return failed_; }

    // For a stage that reads the blocks from a file into the stream's own buffer.
    uint8_t* blockSpace() { return y_ + 2; }
    size_t nextBlockSize() const;
    bool takeBlock();
    uint32_t remaining() const { return remaining_; }
    bool fail(StageFault fault);

  private:
    // The next stage refused a write and has reported it.
    bool refused();
    bool takeBlockOf(size_t n);

    StageHost& host_;
    BlockSink& next_;
    uint32_t total_;
    uint32_t inputRate_;
    uint32_t outputRate_;
    platform::Buffer yBuffer_, outBuffer_;
    uint8_t* y_ = nullptr;
    size_t blockBytes_ = 0;
    size_t filled_ = 0;  // of the block being gathered
    double step_ = 0;
    double pos_ = 0;  // of the next output sample, in samples of y
    uint32_t remaining_;
    bool first_ = true;
    bool failed_ = false;
    bool openEnded_ = false;
};

// The resampler reading its input file (source: dataOffset, dataLength) and giving its output to
// next, with the stage's progress.
class ResampleFromFile {
  public:
    ResampleFromFile(StageHost& host, const SoundInfo& source, const std::string& input,
                     BlockSink& next, uint32_t inputRate, uint32_t outputRate);
    // The input opened at its data and the buffers taken.
    bool open();
    // Every block read and given.
    bool run();

  private:
    StageHost& host_;
    const SoundInfo& source_;
    const std::string& input_;
    ResampleStream stream_;
    platform::File in_;
};

// source describes the input (dataOffset, dataLength). Returns 1 or 0.
int ResampleStage(StageHost& host, const SoundInfo& source, const std::string& input,
                  const std::string& output, uint32_t inputRate, uint32_t outputRate);

}  // namespace telvane
