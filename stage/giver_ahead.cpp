/*
 * Runs a giver on a second thread while the caller of run replays what it did. The giver copies
 * blocks into a ring of slots and queues an entry for each block or report; the calling thread
 * takes the entries in order and makes the real calls with the mutex released. That mutex guards
 * the queue's counters and flags, and each side sleeps on its own condition variable. Without a
 * lease, memory or a thread, the giver writes straight to the next stage.
 */
#include "stage/giver_ahead.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace telvane {
namespace {

std::atomic<unsigned> giverThreads{0};

}  // namespace

unsigned GiverAhead::giversOnThreads() { return giverThreads.load(); }

GiverAhead::GiverAhead(std::unique_ptr<BlockGiver> giver, StageHost& host)
    : giver_(std::move(giver)), host_(&host) {}

GiverAhead::~GiverAhead() { stopGiver(); }

void GiverAhead::reportTo(StageHost& host) { host_ = &host; }

bool GiverAhead::run(BlockSink& next) {
    ranAhead_ = false;
    const ThreadLease lease(1);
    // The lease lasts until run returns, so the thread is counted as taken until after it has been
    // joined.
    if (lease.count() == 0 || !slots_.allocate(kSlots * kSlotBytes)) return giver_->run(next);
    const bool ok = runAhead(next);
    slots_.release();
    return ok;
}

bool GiverAhead::runAhead(BlockSink& next) {
    fillSlot_ = takeSlot_ = slotsQueued_ = 0;
    head_ = count_ = 0;
    stopping_ = giverEnded_ = false;
    // The giver's thread must not call the real host, so the stop state and the batch flag are
    // copied before it starts.
    stop_ = host_->stopRequested();
    batch_ = host_->isBatch();
    giver_->reportTo(ahead_);
    try {
        thread_ = std::thread([this] { runGiver(); });
    } catch (const std::system_error&) {
        // No thread to be had: the giver runs here.
        giver_->reportTo(*host_);
        return giver_->run(next);
    }
    joined_ = false;
    ranAhead_ = true;
    ++giverThreads;

    std::unique_lock lock(mutex_);
    for (;;) {
        chainWakes_.wait(lock, [this] { return count_ > 0 || giverEnded_; });
        // Waking to an empty queue means the giver has ended; whatever it queued before its end
        // has been replayed by then.
        if (count_ == 0) break;
        // The entry stays counted until its replay is over, so the giver cannot overwrite it or
        // refill its slot meanwhile.
        const Entry entry = entries_[head_];
        lock.unlock();
        const bool ok = replay(entry, next);
        lock.lock();
        // A block's slot stays the giver's to refill only once the next stage has taken it.
        if (entry.kind == Kind::Block) {
            takeSlot_ = (takeSlot_ + 1) % kSlots;
            --slotsQueued_;
        }
        // The giver waits for a free slot, a free entry or its answer: woken only for those.
        const bool wasFull = count_ == kEntries;
        head_ = (head_ + 1) % kEntries;
        --count_;
        if (entry.kind == Kind::Block || entry.kind == Kind::Question || wasFull)
            giverWakes_.notify_all();
        if (!ok) {
            // stopGiver locks the mutex itself, and a waiting giver needs it to wake, so it is
            // released first.
            lock.unlock();
            stopGiver();
            return false;
        }
    }
    const bool result = giverResult_;
    lock.unlock();
    stopGiver();
    return result;
}

bool GiverAhead::replay(const Entry& entry, BlockSink& next) {
    switch (entry.kind) {
        case Kind::Block:
            return next.write(slots_.data() + takeSlot_ * kSlotBytes, entry.size);
        case Kind::Progress:
            host_->progress(static_cast<int>(entry.size));
            break;
        case Kind::Pump:
            host_->pump();
            stop_ = host_->stopRequested();
            break;
        case Kind::Fail:
            host_->fail(entry.failure);
            break;
        case Kind::Abandon:
            next.abandon();
            break;
        case Kind::Question: {
            const bool answer = host_->askYesNo(*entry.question);
            // Only the answer is stored here; runAhead wakes the giver once this entry has left
            // the queue. The question's text lives in the giver's waiting call until then.
            std::lock_guard lock(mutex_);
            answer_ = answer;
            answered_ = true;
            break;
        }
    }
    return true;
}

// Does nothing when no thread is running. Otherwise stopping_ frees a giver waiting for room or
// for an answer, and the join comes before the slots or the queue can be released or reset.
void GiverAhead::stopGiver() {
    if (joined_) return;
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
        giverWakes_.notify_all();
    }
    thread_.join();
    joined_ = true;
    --giverThreads;
    giver_->reportTo(*host_);
}

// ---- The giver's thread

void GiverAhead::runGiver() {
    const bool ok = giver_->run(ahead_);
    std::lock_guard lock(mutex_);
    // Result and end are set under one lock, so a chain that sees the end reads the final result.
    giverResult_ = ok;
    giverEnded_ = true;
    chainWakes_.notify_all();
}

bool GiverAhead::waitForRoom(std::unique_lock<std::mutex>& lock, bool slot) {
    auto room = [&] {
        return stopping_ || (count_ < kEntries && (!slot || slotsQueued_ < kSlots));
    };
    if (!room()) {
        // A queue full of reports the chain's thread was not woken for.
        chainWakes_.notify_all();
        giverWakes_.wait(lock, room);
    }
    return !stopping_;
}

// Drops the entry once the giver is told to stop. The index wraps: with head_ 62 and count_ 5 the
// entry goes to 67 % 64 = 3.
void GiverAhead::push(std::unique_lock<std::mutex>& lock, const Entry& entry) {
    if (!waitForRoom(lock, false)) return;
    entries_[(head_ + count_) % kEntries] = entry;
    ++count_;
    // Progress and turns wait for the next block or the end, which wake the chain's thread: one
    // wake a block.
    if (entry.kind != Kind::Progress && entry.kind != Kind::Pump) chainWakes_.notify_all();
}

bool GiverAhead::Ahead::write(const uint8_t* bytes, size_t count) {
    GiverAhead& o = owner_;
    // Cuts the bytes to slot size: 70000 bytes become blocks of 32768, 32768 and 4464.
    while (count > 0) {
        std::unique_lock lock(o.mutex_);
        if (!o.waitForRoom(lock, true)) return false;
        // A free slot is the giver's alone until it is queued.
        const size_t slot = o.fillSlot_;
        // The copy runs unlocked, so the chain's thread can go on taking earlier blocks.
        lock.unlock();
        const size_t n = std::min(count, kSlotBytes);
        std::memcpy(o.slots_.data() + slot * kSlotBytes, bytes, n);
        lock.lock();
        o.fillSlot_ = (o.fillSlot_ + 1) % kSlots;
        ++o.slotsQueued_;
        // Room for the entry need not be checked again: only the giver's thread adds entries, so
        // the room found above can only have grown.
        o.entries_[(o.head_ + o.count_) % kEntries] = {Kind::Block, n, {}, nullptr};
        ++o.count_;
        o.chainWakes_.notify_all();
        bytes += n;
        count -= n;
    }
    return true;
}

void GiverAhead::Ahead::abandon() {
    std::unique_lock lock(owner_.mutex_);
    owner_.push(lock, {Kind::Abandon, 0, {}, nullptr});
}

void GiverAhead::Ahead::progress(int percent) {
    std::unique_lock lock(owner_.mutex_);
    owner_.push(lock, {Kind::Progress, static_cast<size_t>(percent), {}, nullptr});
}

void GiverAhead::Ahead::pump() {
    std::unique_lock lock(owner_.mutex_);
    owner_.push(lock, {Kind::Pump, 0, {}, nullptr});
}

bool GiverAhead::Ahead::stopRequested() const { return owner_.stop_.load(); }

void GiverAhead::Ahead::fail(const FailureText& failure) {
    std::unique_lock lock(owner_.mutex_);
    owner_.push(lock, {Kind::Fail, 0, failure, nullptr});
}

bool GiverAhead::Ahead::askYesNo(const std::string& text) {
    GiverAhead& o = owner_;
    std::unique_lock lock(o.mutex_);
    // Cleared before the question is queued, or an earlier answer would end the wait at once.
    o.answered_ = false;
    o.push(lock, {Kind::Question, 0, {}, &text});
    // A stop also ends the wait, even when push dropped the question; without an answer the result
    // is No.
    o.giverWakes_.wait(lock, [&] { return o.answered_ || o.stopping_; });
    return o.answered_ && o.answer_;
}

bool GiverAhead::Ahead::isBatch() const { return owner_.batch_; }

}  // namespace telvane
