/*
 * A ring of four blocks lies between one calling thread and the consumer's thread. add() copies
 * into the block at fill_ and raises queued_; run() lowers it only after the consumer has
 * returned, so the samples can be copied and heard without holding the lock. fill_ is read
 * unlocked, so add() must not be called from two threads at once.
 */
#include "check/block_feed.h"

#include <algorithm>
#include <system_error>

namespace telvane {

BlockFeed::BlockFeed(Consumer consumer)
    : consumer_(std::move(consumer)), blocks_(kBlocks * kBlock) {
    try {
        thread_ = std::thread([this] { run(); });
    } catch (const std::system_error&) {
        // No thread: add() hands each block over itself.
    }
}

BlockFeed::~BlockFeed() { finish(); }

void BlockFeed::add(const int16_t* samples, size_t count) {
    if (!thread_.joinable()) {
        if (count > 0) consumer_(samples, count);
        return;
    }
    // 20000 samples go over as 8192, 8192 and 3616.
    while (count > 0) {
        const size_t n = std::min(count, kBlock);
        std::unique_lock lock(mutex_);
        free_.wait(lock, [this] { return queued_ < kBlocks; });
        // No block still queued is filled, so this one is the caller's until it is handed over.
        lock.unlock();
        std::copy_n(samples, n, blocks_.begin() + static_cast<std::ptrdiff_t>(fill_ * kBlock));
        sizes_[fill_] = n;
        lock.lock();
        fill_ = (fill_ + 1) % kBlocks;
        ++queued_;
        lock.unlock();
        ready_.notify_one();
        samples += n;
        count -= n;
    }
}

void BlockFeed::run() {
    for (;;) {
        std::unique_lock lock(mutex_);
        ready_.wait(lock, [this] { return queued_ > 0 || ending_; });
        // Nothing is queued here only when ending_ is set, so blocks still waiting at finish() are
        // heard first.
        if (queued_ == 0) return;
        const size_t block = take_;
        const size_t n = sizes_[block];
        lock.unlock();
        consumer_(blocks_.data() + block * kBlock, n);
        lock.lock();
        take_ = (take_ + 1) % kBlocks;
        --queued_;
        lock.unlock();
        free_.notify_one();
    }
}

void BlockFeed::finish() {
    if (!thread_.joinable()) return;
    {
        std::lock_guard lock(mutex_);
        ending_ = true;
    }
    ready_.notify_one();
    thread_.join();
}

}  // namespace telvane
