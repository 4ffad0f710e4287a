#pragma once
// A first stage (the decoding of the source) run ahead on a thread of its own when the run has
// one to spare, else in place:
//
//     GiverAhead decoding(std::move(giver), host);  // host: the one giver reports to
//     ... decoding.run(filter) ...                   // on the chain's thread, as before
//
// The giver runs on its thread and reports to this as its host; the chain's thread takes what it
// did from one bounded queue and does it again, in order: the blocks written to the next stage
// and the giver's progress, turns, questions, failure and abandon, exactly as one thread would
// have made them. So the next stage and the real host are called only on the chain's thread,
// and see the calls, bytes and texts of a giver run in place. When the next stage refuses a
// block (it failed and reported), the giver is told to stop and nothing more of it is done: the
// one failure is the next stage's. The giver learns of a stop at the answer the host last gave
// on the chain's thread; the next stage, taking its blocks there, learns of it at once.
//
// The queue holds a few fixed blocks: memory stays bounded whatever the length.

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/file.h"
#include "stage/block_sink.h"
#include "stage/run_threads.h"
#include "stage/stage_host.h"

namespace telvane {

class GiverAhead final : public BlockGiver {
  public:
    // giver reports to host, and does again once run ends.
    GiverAhead(std::unique_ptr<BlockGiver> giver, StageHost& host);
    ~GiverAhead() override;
    GiverAhead(const GiverAhead&) = delete;
    GiverAhead& operator=(const GiverAhead&) = delete;

    uint32_t length() const override { return giver_->length(); }
    bool lengthKnown() const override { return giver_->lengthKnown(); }
    bool run(BlockSink& next) override;
    void reportTo(StageHost& host) override;

    // Whether the last run had the giver on a thread of its own.
    bool ranAhead() const { return ranAhead_; }
    // Givers running ahead in the process now.
    static unsigned giversOnThreads();

    static constexpr size_t kSlots = 4;
    static constexpr size_t kSlotBytes = 32768;

  private:
    enum class Kind { Block, Progress, Pump, Fail, Abandon, Question };
    struct Entry {
        Kind kind;
        size_t size;  // a block's bytes, or the percent
        FailureText failure;
        const std::string* question;
    };
    static constexpr size_t kEntries = 64;

    // What the giver reports and writes, from its thread, into the queue.
    class Ahead final : public StageHost, public BlockSink {
      public:
        explicit Ahead(GiverAhead& owner) : owner_(owner) {}
        bool write(const uint8_t* bytes, size_t count) override;
        void abandon() override;
        void progress(int percent) override;
        void pump() override;
        bool stopRequested() const override;
        void fail(const FailureText& failure) override;
        bool askYesNo(const std::string& text) override;
        bool isBatch() const override;

      private:
        GiverAhead& owner_;
    };

    bool runAhead(BlockSink& next);
    void runGiver();
    // The giver's thread: waits for room; false once it is told to stop.
    bool waitForRoom(std::unique_lock<std::mutex>& lock, bool slot);
    void push(std::unique_lock<std::mutex>& lock, const Entry& entry);
    // The chain's thread: does what one entry says; false when the next stage refused a block.
    bool replay(const Entry& entry, BlockSink& next);
    // The chain's thread: the giver told to stop, and its thread ended.
    void stopGiver();

    std::unique_ptr<BlockGiver> giver_;
    StageHost* host_;
    Ahead ahead_{*this};
    bool ranAhead_ = false;
    bool batch_ = false;
    bool joined_ = true;

    platform::Buffer slots_;  // kSlots × kSlotBytes
    size_t fillSlot_ = 0;     // the slot the giver fills next
    size_t takeSlot_ = 0;     // the slot the chain's thread takes next
    size_t slotsQueued_ = 0;
    Entry entries_[kEntries]{};
    size_t head_ = 0;
    size_t count_ = 0;
    bool answered_ = false;
    bool answer_ = false;
    bool stopping_ = false;  // the giver's writes are refused, its reports dropped
    bool giverEnded_ = false;
    bool giverResult_ = false;
    std::atomic<bool> stop_{false};  // the host's answer, as last seen on the chain's thread

    std::mutex mutex_;
    std::condition_variable chainWakes_;
    std::condition_variable giverWakes_;
    std::thread thread_;
};

}  // namespace telvane
