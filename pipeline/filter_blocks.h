#pragma once
// The filter's blocks on their way from input samples to output bytes. Each block is the last 1024
// input samples given so far, convolved on its own: so blocks can be convolved on worker threads,
// each with a block of its own and the shared response and tables, and their output handed on in
// order. Without workers every block is convolved and handed on as soon as it is given.
//
//     FilterBlocks blocks(host, next, work, workers);
//     if (!blocks.allocate()) ...                       // memory
//     uint8_t* room = blocks.room(2 * newSamples);      // null: stopped, see fault()
//     ... put the new samples there ...
//     blocks.filter(from, count, turn);                 // keep block words from..from+count
//     ...
//     blocks.finish();                                  // every block handed on
//
// A few blocks are in flight, in fixed buffers, whatever the length. Only the calling thread
// touches the host and next; the workers only compute. After a block's output went to next comes
// its turn (progress, then a pump or a stop check), exactly where the loop on one thread has it.

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "pipeline/fft.h"
#include "platform/file.h"
#include "stage/block_sink.h"
#include "stage/failure_table.h"

namespace telvane {

// What the stage reports after a block's output was handed on.
struct BlockTurn {
    enum class Then : uint8_t { Nothing, Pump, NextBlock };
    int percent = -1;  // none below 0
    Then then = Then::Nothing;
};

class FilterBlocks {
  public:
    // Blocks a worker takes at once: enough work to outweigh the hand-over.
    static constexpr size_t kBlocksPerBatch = 64;

    // work holds the response and the tables; it is only read, by every thread. workers 0: all
    // on the calling thread.
    FilterBlocks(StageHost& host, BlockSink& next, const FftWorkArea& work, unsigned workers);
    // Stops the workers; blocks not yet handed on are dropped.
    ~FilterBlocks();
    FilterBlocks(const FilterBlocks&) = delete;
    FilterBlocks& operator=(const FilterBlocks&) = delete;

    // The buffers and the workers; false when the memory cannot be had. Fewer workers than asked
    // for when the system has no more threads.
    bool allocate();
    unsigned workers() const { return static_cast<unsigned>(threads_.size()); }

    // Room for the next bytes of input (at most 2048), after those given before. Null once the
    // run stopped.
    uint8_t* room(size_t bytes);
    // The block of the last 1024 samples given: its words from..from+count are kept, then turn.
    // False once the run stopped.
    bool filter(size_t from, size_t count, BlockTurn turn);
    // Hands on every block given; false once the run stopped. More blocks may follow: the next
    // batch looks back into the last.
    bool finish();

    // Why the run stopped: Write when next refused (it reported), Read when a stop check said
    // to stop.
    std::optional<StageFault> fault() const { return fault_; }

  private:
    struct Kept {
        size_t end;  // where the block's samples end in the batch's input
        size_t from, count;
        size_t out;  // where its output starts in the batch's output
        BlockTurn turn;
    };
    // Input bytes, then from capacity on the output bytes of its blocks.
    struct Batch {
        platform::Buffer bytes;
        size_t capacity = 0, outCapacity = 0;
        size_t used = 0;  // input bytes
        size_t outUsed = 0;
        std::vector<Kept> blocks;
        bool done = false;  // under mutex_
    };

    Batch& batch(uint64_t sequence) { return batches_[sequence % batches_.size()]; }
    void convolve(Batch& b, int32_t* block) const;
    bool handOn(Batch& b);
    bool stop(StageFault fault);
    void submit();
    bool startBatch();
    bool handOnOldest();
    void work();

    StageHost& host_;
    BlockSink& next_;
    const FftWorkArea& work_;
    unsigned wanted_;
    std::vector<Batch> batches_;
    std::vector<std::thread> threads_;
    // The batch being filled (its sequence), the oldest not handed on, the next a worker takes.
    uint64_t filling_ = 0, oldest_ = 0, taken_ = 0, submitted_ = 0;
    bool started_ = false;
    bool open_ = false;  // the batch filling_ is being filled
    std::optional<StageFault> fault_;
    alignas(32) int32_t block_[kFftPoints];  // the calling thread's, without workers

    std::mutex mutex_;
    std::condition_variable queued_, finished_;
    bool quit_ = false;
};

}  // namespace telvane
