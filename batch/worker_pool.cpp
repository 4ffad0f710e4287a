/*
 * Runs queued tasks on threads that are started on demand, up to a fixed count. submit() queues a
 * pointer, loop() on a worker takes the oldest and runs it outside the lock, then marks it
 * finished and wakes waitDone() and abandon(). The queue and its counters are guarded by the
 * mutex, but the thread list is not, so submit() calls must not overlap.
 */
#include "batch/worker_pool.h"

#include <exception>

namespace telvane {

WorkerPool::~WorkerPool() {
    {
        std::lock_guard lock(mutex_);
        queue_.clear();
        stopping_ = true;
    }
    work_.notify_all();
    for (auto& t : threads_) t.join();
}

bool WorkerPool::submit(Task& task) {
    bool taken;  // a waiting thread is left for every queued task
    {
        std::lock_guard lock(mutex_);
        // With one thread waiting and one task still queued, 1 > 1 is false, so a second thread is
        // started rather than relying on the one already spoken for.
        taken = static_cast<size_t>(waiting_) > queue_.size();
    }
    if (!taken && static_cast<int>(threads_.size()) < count_ && !startThread() && threads_.empty())
        return false;
    {
        std::lock_guard lock(mutex_);
        queue_.push_back(&task);
    }
    work_.notify_one();
    return true;
}

bool WorkerPool::waitDone(const Task& task, std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    return done_.wait_for(lock, timeout, [&] { return task.finished_; });
}

void WorkerPool::abandon() {
    std::unique_lock lock(mutex_);
    // A dropped task is never marked finished, so waitDone() on it runs to its timeout.
    queue_.clear();
    done_.wait(lock, [&] { return busy_ == 0; });
}

// The system may refuse a thread (its limit, the address space): the pool goes on with the
// threads it has.
bool WorkerPool::startThread() {
    try {
        threads_.emplace_back([this] { loop(); });
        return true;
    } catch (const std::exception&) {
        // Lowering the limit to the threads in hand keeps later submits from trying again.
        count_ = static_cast<int>(threads_.size());
        return false;
    }
}

void WorkerPool::loop() {
    for (;;) {
        Task* task;
        {
            std::unique_lock lock(mutex_);
            ++waiting_;
            work_.wait(lock, [&] { return stopping_ || !queue_.empty(); });
            --waiting_;
            if (queue_.empty()) return;
            task = queue_.front();
            queue_.pop_front();
            ++busy_;
        }
        task->run();
        {
            std::lock_guard lock(mutex_);
            task->finished_ = true;
            --busy_;
        }
        done_.notify_all();
    }
}

}  // namespace telvane
