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

// The resampler taking its input through memory, total bytes in all, in the blocks it reads from
// a file: the same bytes as ResampleStage on a file of what it was given. Every failure removes
// the output and reports the resampler's text.
class ResampleStream final : public BlockSink {
  public:
    ResampleStream(StageHost& host, std::string output, uint32_t total, uint32_t inputRate,
                   uint32_t outputRate);
    // Creates the output and takes the buffers.
    bool open();
    bool write(const uint8_t* bytes, size_t count) override;
    // The last block, then the output closed.
    bool finish();
    // The stage before failed and reported: the output goes without a word.
    void abandon() override;
    bool failed() const { return failed_; }

    // For ResampleStage, which reads the blocks from a file.
    bool create();
    bool prepare();
    uint8_t* blockSpace() { return y_ + 2; }
    size_t nextBlockSize() const;
    bool takeBlock();
    uint32_t remaining() const { return remaining_; }
    bool fail(StageFault fault);

  private:
    StageHost& host_;
    std::string outputPath_;
    uint32_t total_;
    uint32_t inputRate_;
    uint32_t outputRate_;
    platform::File out_;
    platform::Buffer yBuffer_, outBuffer_;
    uint8_t* y_ = nullptr;
    size_t blockBytes_ = 0;
    size_t filled_ = 0;  // of the block being gathered
    double step_ = 0;
    double pos_ = 0;  // of the next output sample, in samples of y
    uint32_t remaining_;
    bool first_ = true;
    bool failed_ = false;
};

// source describes the input (dataOffset, dataLength). Returns 1 or 0.
int ResampleStage(StageHost& host, const SoundInfo& source, const std::string& input,
                  const std::string& output, uint32_t inputRate, uint32_t outputRate);

}  // namespace telvane
