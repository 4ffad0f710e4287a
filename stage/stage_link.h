#pragma once
// A link between two streamed stages: the giver writes its output to the link, and the taker (the
// next stage) takes it on a thread of its own when the run has one to spare, else at once on the
// giver's thread. Both stages report through the link as their host, so that whichever way it
// runs the real host sees the same failure texts, and is called only on the giver's thread:
//
//     StageLink link(host);
//     ResampleStream resample(link, output, total, rateIn, rateOut);
//     if (!resample.open()) return false;
//     link.take(resample);
//     if (!FilterStageInto(link, sound, input, link, ...)) return false;
//     if (!link.drain()) return false;  // only where the chain tells a new stage meanwhile
//     host.setProgressText(progress_text::kResampling);
//     if (!link.finish()) return false;
//
// Threaded, the blocks go through a few fixed buffers: memory stays bounded whatever the length.
// The taker gets the bytes in pieces of the link's size, not the giver's: its output must not
// depend on where the writes end (a stage gathers its own blocks).
//
// What the taker asks of the host on its thread is carried to the giver's: its progress and turns
// are passed on at the giver's next write or turn, its failure and its question wait there for
// the giver. A taker's failure is reported once, as its own text; the giver's write then returns
// false, and the giver stops and removes nothing of the taker's. When the giver fails or stops
// it abandons the link: the taker first takes every block already given (as it would have, block
// by block, before the giver got that far), so a failure of the taker's on those blocks is still
// the one reported, in place of the giver's own text (when the giver reports through the link).

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "platform/file.h"
#include "stage/block_sink.h"
#include "stage/run_threads.h"
#include "stage/stage_host.h"

namespace telvane {

class StageLink final : public StageHost, public BlockSink {
  public:
    // ownThread false: the taker always runs on the giver's thread.
    explicit StageLink(StageHost& host, bool ownThread = true);
    // Ends a taker still running without taking what is queued; finish() or abandon() first.
    ~StageLink() override;
    StageLink(const StageLink&) = delete;
    StageLink& operator=(const StageLink&) = delete;

    // The taker, ready for its first block; finish ends its output after the last one, settle
    // hands on what it holds of the blocks taken so far (at a drain). The taker stays the link's
    // until finish() or abandon() returns (or a write returned false).
    void take(BlockSink& taker, std::function<bool()> finish, std::function<bool()> settle = {});
    template <class Taker>
    void take(Taker& taker) {
        take(taker, [&taker] { return taker.finish(); });
    }
    // Whether the taker runs on a thread of its own.
    bool threaded() const { return threaded_; }
    // Links whose taker has a thread of its own in the process now.
    static unsigned takersOnThreads();

    // The giver's side.
    bool write(const uint8_t* bytes, size_t count) override;
    void abandon() override;
    // Waits until the taker has taken every byte given and settled, as it would have by now in
    // place; false when it failed (its failure reported). Before the chain says the next stage has
    // begun.
    bool drain();
    // After the giver's last write: the taker's last blocks and its finish; false when it failed
    // (its failure reported).
    bool finish();

    // The host of both stages.
    void progress(int percent) override;
    void pump() override;
    bool stopRequested() const override;
    void fail(const FailureText& failure) override;
    bool askYesNo(const std::string& text) override;
    bool isBatch() const override { return batch_; }

    static constexpr size_t kSlots = 4;
    static constexpr size_t kSlotBytes = 32768;

  private:
    enum class Carried { Progress, Pump };
    struct CarriedCall {
        Carried kind;
        int value;  // the percent, or the number of turns
    };
    static constexpr size_t kCarriedCalls = 64;

    bool onGiverThread() const { return std::this_thread::get_id() == giver_; }
    void runTaker();
    bool takeSlots();
    // The giver's thread, lock held: passes on what the taker asked since the last time.
    void serve(std::unique_lock<std::mutex>& lock);
    // The giver's thread: serves the taker until done() holds, under the lock.
    template <class Done>
    void waitServing(std::unique_lock<std::mutex>& lock, Done done);
    // Lock held: the slot being filled goes to the taker.
    void handOver();
    // Gives what is queued to the taker, then ends its thread; finishing runs its finish there.
    void endTaker(bool finishing);
    void carry(Carried kind, int value);
    // The taker's thread: waits until the giver has passed on the question or failure.
    void ask(std::unique_lock<std::mutex>& lock);
    void noteStop() const;

    StageHost& host_;
    const bool batch_;
    const std::thread::id giver_;
    bool wantThread_;
    bool threaded_ = false;
    bool joined_ = false;  // the taker's thread has ended
    std::optional<ThreadLease> lease_;
    BlockSink* taker_ = nullptr;
    std::function<bool()> finish_;
    std::function<bool()> settle_;

    platform::Buffer slots_;  // kSlots × kSlotBytes
    size_t sizes_[kSlots]{};
    size_t fill_ = 0;     // the slot the giver fills, its own while queued_ < kSlots
    size_t partial_ = 0;  // bytes in it
    size_t take_ = 0;     // the slot the taker takes next
    size_t queued_ = 0;   // handed over and not yet taken (the one being taken included)

    CarriedCall calls_[kCarriedCalls]{};
    size_t callCount_ = 0;
    // The one question or failure of the taker's that waits for the giver.
    const FailureText* failure_ = nullptr;
    const std::string* question_ = nullptr;
    bool answer_ = false;
    // A failure the taker met on what it took while the giver abandoned: reported when the giver
    // reports its own through the link, in its place; a giver that reports elsewhere (a stage
    // before it with a host of its own) has the one text.
    bool holding_ = false;
    std::optional<FailureText> held_;

    bool settling_ = false;   // the giver waits for the taker to settle
    bool ending_ = false;     // no more blocks will come
    bool finishing_ = false;  // and the taker finishes its output
    bool dropping_ = false;   // what is queued is not taken
    bool takerEnded_ = false;
    bool takerFailed_ = false;  // its write or finish returned false
    bool finishedOk_ = false;
    mutable std::atomic<bool> stop_{
        false};                         // the host's answer, as last seen on the giver's thread
    std::atomic<bool> pending_{false};  // something for the giver to pass on

    std::mutex mutex_;
    std::condition_variable giverWakes_;
    std::condition_variable takerWakes_;
    std::thread thread_;
};

}  // namespace telvane
