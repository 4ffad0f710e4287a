/*
 * Joins two stages so that the second, the taker, can run on a thread of its own while the first,
 * the giver, writes to it through a ring of slots. The taker's calls to the host travel the other
 * way: progress and turns are stored, while a failure or question blocks the taker until the
 * giver's thread has passed it on in serve. take must come before the first write, and finish or
 * abandon ends the taker. Without a second thread, blocks go directly to the taker.
 */
#include "stage/stage_link.h"

#include <algorithm>
#include <cstring>
#include <system_error>

namespace telvane {
namespace {

std::atomic<unsigned> takerThreads{0};

}  // namespace

unsigned StageLink::takersOnThreads() { return takerThreads.load(); }

StageLink::StageLink(StageHost& host, bool ownThread)
    : host_(host),
      batch_(host.isBatch()),
      giver_(std::this_thread::get_id()),
      wantThread_(ownThread) {}

// Reached with the taker still running when neither finish nor abandon ended it: queued blocks are
// dropped and finish_ is not called. The wait keeps serving, because the taker may be blocked on a
// failure or question.
StageLink::~StageLink() {
    if (!threaded_ || joined_) return;
    std::unique_lock lock(mutex_);
    ending_ = true;
    dropping_ = true;
    takerWakes_.notify_all();
    waitServing(lock, [this] { return takerEnded_; });
    lock.unlock();
    thread_.join();
    --takerThreads;
}

void StageLink::take(BlockSink& taker, std::function<bool()> finish, std::function<bool()> settle) {
    taker_ = &taker;
    finish_ = std::move(finish);
    settle_ = std::move(settle);
    if (!wantThread_) return;
    // The lease is kept for as long as the taker's thread runs; when it or the slots cannot be
    // had, threaded_ stays false and writes go straight through.
    lease_.emplace(1);
    if (lease_->count() == 0 || !slots_.allocate(kSlots * kSlotBytes)) {
        lease_.reset();
        return;
    }
    stop_ = host_.stopRequested();
    try {
        thread_ = std::thread([this] { runTaker(); });
        threaded_ = true;
        ++takerThreads;
    } catch (const std::system_error&) {
        // No thread to be had: the taker runs on the giver's.
        slots_.release();
        lease_.reset();
    }
}

// ---- The taker's thread

void StageLink::runTaker() {
    // On false, takeSlots has already recorded the failure and the end, so finish_ must not run.
    if (!takeSlots()) return;
    std::unique_lock lock(mutex_);
    bool ok = true;
    // Set only by finish; an abandoned or failing giver ends the taker without it. finish_ runs
    // unlocked because it may report through ask, which takes the same mutex.
    if (finishing_) {
        lock.unlock();
        ok = finish_();
        lock.lock();
        finishedOk_ = ok;
    }
    takerFailed_ = !ok;
    takerEnded_ = true;
    pending_ = true;
    giverWakes_.notify_all();
}

bool StageLink::takeSlots() {
    std::unique_lock lock(mutex_);
    for (;;) {
        takerWakes_.wait(lock, [this] { return queued_ > 0 || ending_ || settling_; });
        // An ordinary end waits until the queue is empty, while dropping_ leaves at once with
        // blocks still queued.
        if (dropping_ || (queued_ == 0 && ending_)) return true;
        // Nothing queued and no end asked for leaves only a drain, so settle_ runs after the
        // blocks written before it.
        if (queued_ == 0) {
            lock.unlock();
            const bool settled = settle_();
            lock.lock();
            settling_ = false;
            if (!settled) {
                takerFailed_ = true;
                takerEnded_ = true;
                pending_ = true;
            }
            giverWakes_.notify_all();
            if (!settled) return false;
            continue;
        }
        const size_t slot = take_;
        const size_t n = sizes_[slot];
        lock.unlock();
        const bool ok = taker_->write(slots_.data() + slot * kSlotBytes, n);
        lock.lock();
        take_ = (take_ + 1) % kSlots;
        --queued_;
        // Ended in the same breath as its slot is freed: a giver that sees the one sees the other.
        if (!ok) {
            takerFailed_ = true;
            takerEnded_ = true;
            pending_ = true;
        }
        giverWakes_.notify_all();
        if (!ok) return false;
    }
}

// Turns in a row share one entry: three pumps become a single one with value 3. The giver is not
// woken; it collects these calls at its next write, turn or wait.
void StageLink::carry(Carried kind, int value) {
    std::lock_guard lock(mutex_);
    CarriedCall* last = callCount_ > 0 ? &calls_[callCount_ - 1] : nullptr;
    if (kind == Carried::Pump && last != nullptr && last->kind == Carried::Pump) {
        ++last->value;
    } else if (callCount_ < kCarriedCalls) {
        calls_[callCount_++] = {kind, kind == Carried::Pump ? 1 : value};
    } else if (kind == Carried::Progress) {
        // A taker far ahead of its giver loses turns, never its latest percent.
        *last = {kind, value};
    }
    pending_ = true;
}

// Blocks the taker until serve has cleared the request. The pointers stay valid meanwhile, since
// the objects they name belong to the call that is waiting here.
void StageLink::ask(std::unique_lock<std::mutex>& lock) {
    pending_ = true;
    giverWakes_.notify_all();
    takerWakes_.wait(lock, [this] { return failure_ == nullptr && question_ == nullptr; });
}

// ---- The giver's thread

void StageLink::noteStop() const { stop_ = host_.stopRequested(); }

// Enters and leaves with the lock held but releases it around the host's calls, so the taker can
// go on while a dialog is open.
void StageLink::serve(std::unique_lock<std::mutex>& lock) {
    if (!pending_.load()) return;
    // Cleared before the calls are copied and while the lock is held, so anything the taker adds
    // later sets it again and is not missed.
    pending_ = false;
    CarriedCall calls[kCarriedCalls];
    const size_t count = callCount_;
    std::copy_n(calls_, count, calls);
    callCount_ = 0;
    const FailureText* failure = failure_;
    const std::string* question = question_;
    lock.unlock();
    for (size_t i = 0; i < count; ++i) {
        if (calls[i].kind == Carried::Progress) {
            host_.progress(calls[i].value);
        } else {
            for (int n = 0; n < calls[i].value; ++n) host_.pump();
        }
    }
    bool answer = false;
    if (failure != nullptr) {
        // Found while the giver abandons: the giver's report is still to come, in its place.
        if (holding_) {
            held_ = *failure;
        } else {
            host_.fail(*failure);
        }
    }
    if (question != nullptr) answer = host_.askYesNo(*question);
    // Refreshed before the taker is woken, so its next look at stop_ sees a stop made during the
    // dialog.
    noteStop();
    lock.lock();
    // Only a request copied above is answered. One made while the lock was free stays in place for
    // the next serve.
    if (failure != nullptr || question != nullptr) {
        answer_ = answer;
        failure_ = nullptr;
        question_ = nullptr;
        takerWakes_.notify_all();
    }
}

// Waits on the giver's thread without starving the taker, which may need an answer before it can
// make done true. The conditions passed in cannot turn false again while the giver waits here, so
// finished still holds after serve has released the lock.
template <class Done>
void StageLink::waitServing(std::unique_lock<std::mutex>& lock, Done done) {
    for (;;) {
        // What the taker asked before it got this far is passed on before the wait ends.
        const bool finished = done();
        serve(lock);
        if (finished) return;
        giverWakes_.wait(lock,
                         [&] { return done() || failure_ != nullptr || question_ != nullptr; });
    }
}

// Needs the lock and a slot already won: partial_ above zero means that write waited for a free
// one. The size goes along because a last or drained slot may be short.
void StageLink::handOver() {
    sizes_[fill_] = partial_;
    fill_ = (fill_ + 1) % kSlots;
    ++queued_;
    partial_ = 0;
    takerWakes_.notify_all();
}

// Lets the taker work off the queue, then joins it; later calls return at once. A taker that has
// already failed is only joined, and finishing is not passed to it.
void StageLink::endTaker(bool finishing) {
    if (joined_) return;
    std::unique_lock lock(mutex_);
    if (!takerEnded_) {
        // The slot being filled is the giver's: it goes without a wait.
        if (partial_ > 0) handOver();
        ending_ = true;
        finishing_ = finishing;
        takerWakes_.notify_all();
    }
    waitServing(lock, [this] { return takerEnded_; });
    lock.unlock();
    thread_.join();
    joined_ = true;
    --takerThreads;
    lease_.reset();
}

bool StageLink::write(const uint8_t* bytes, size_t count) {
    if (!threaded_) return taker_->write(bytes, count);
    if (joined_) return false;
    std::unique_lock lock(mutex_, std::defer_lock);
    // The atomic flag is checked without the lock, so a write that only adds to a part-filled slot
    // takes no mutex.
    if (pending_.load()) {
        lock.lock();
        serve(lock);
        const bool ended = takerEnded_;
        lock.unlock();
        if (ended) {
            endTaker(false);
            return false;
        }
    }
    while (count > 0) {
        // A free slot is waited for only when a new one is begun; until it is handed over, the
        // giver fills it unlocked.
        if (partial_ == 0) {
            lock.lock();
            waitServing(lock, [this] { return queued_ < kSlots || takerEnded_; });
            const bool ended = takerEnded_;
            lock.unlock();
            if (ended) {
                // The taker failed and said so: once it is done, nothing of it is left running.
                endTaker(false);
                return false;
            }
        }
        // A write of 250 bytes with 100 left in the slot copies 100, hands the slot over and goes
        // on with the rest in the next.
        const size_t n = std::min(count, kSlotBytes - partial_);
        std::memcpy(slots_.data() + fill_ * kSlotBytes + partial_, bytes, n);
        partial_ += n;
        bytes += n;
        count -= n;
        if (partial_ == kSlotBytes) {
            lock.lock();
            handOver();
            lock.unlock();
        }
    }
    return true;
}

void StageLink::abandon() {
    if (taker_ == nullptr) return;
    if (threaded_) {
        // While this is set, serve keeps a failure of the taker in held_, and the giver's own fail
        // call then reports that one instead.
        holding_ = true;
        endTaker(false);
        holding_ = false;
    }
    // A taker that failed has removed its output already. After the join this call cannot meet one
    // on the taker's thread.
    if (!takerFailed_) taker_->abandon();
}

// Returns once everything written so far has been taken and settled, the part-filled slot
// included. After true the link takes further writes; false means the taker failed.
bool StageLink::drain() {
    if (!threaded_) return !settle_ || settle_();
    if (joined_) return !takerFailed_;
    std::unique_lock lock(mutex_);
    if (!takerEnded_) {
        if (partial_ > 0) handOver();
        if (settle_) {
            settling_ = true;
            takerWakes_.notify_all();
        }
    }
    waitServing(lock, [this] { return (queued_ == 0 && !settling_) || takerEnded_; });
    const bool ended = takerEnded_;
    lock.unlock();
    if (!ended) return true;
    endTaker(false);
    return false;
}

bool StageLink::finish() {
    if (taker_ == nullptr) return false;
    if (!threaded_) return finish_();
    // The last blocks and finish_ both run on the taker's thread, and finishedOk_ is read after
    // the join.
    endTaker(true);
    return finishedOk_;
}

void StageLink::progress(int percent) {
    if (!onGiverThread()) return carry(Carried::Progress, percent);
    host_.progress(percent);
}

void StageLink::pump() {
    if (!onGiverThread()) return carry(Carried::Pump, 0);
    // The taker's stored calls are passed on before the giver's own turn.
    if (threaded_ && pending_.load()) {
        std::unique_lock lock(mutex_);
        serve(lock);
    }
    host_.pump();
}

bool StageLink::stopRequested() const {
    if (!onGiverThread()) return stop_.load();
    noteStop();
    return stop_.load();
}

void StageLink::fail(const FailureText& failure) {
    if (!onGiverThread()) {
        std::unique_lock lock(mutex_);
        failure_ = &failure;
        ask(lock);
        return;
    }
    // The giver fails: the taker first takes what it was given, as it would have before the giver
    // got this far. Had it failed on that, the giver would have stopped there and said nothing.
    if (threaded_) endTaker(false);
    if (held_) {
        const FailureText held = *held_;
        held_.reset();
        return host_.fail(held);
    }
    // A failure met while the taker was ending was reported by serve, so the giver's would be a
    // second report for one run.
    if (takerFailed_) return;
    host_.fail(failure);
}

bool StageLink::askYesNo(const std::string& text) {
    if (onGiverThread()) return host_.askYesNo(text);
    std::unique_lock lock(mutex_);
    question_ = &text;
    ask(lock);
    // Read with the lock still held, after serve has stored the answer and cleared question_.
    return answer_;
}

}  // namespace telvane
