// The worker threads of a batch run: every task runs once, off the caller's thread, as many at a
// time as the pool has threads.

#include "batch/worker_pool.h"

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

namespace telvane {
namespace {

using namespace std::chrono_literals;

struct CountingTask : WorkerPool::Task {
    void run() override {
        ++runs;
        thread = std::this_thread::get_id();
    }
    std::atomic<int> runs{0};
    std::thread::id thread;
};

// Waits until `count` tasks are inside run() at once; the wait is a guard against a hang only.
struct Gate {
    explicit Gate(int count) : needed(count) {}
    bool arriveAndWait() {
        std::unique_lock lock(mutex);
        ++inside;
        opened.notify_all();
        return opened.wait_for(lock, 30s, [&] { return inside >= needed; });
    }
    std::mutex mutex;
    std::condition_variable opened;
    int inside = 0;
    int needed;
};

struct GatedTask : WorkerPool::Task {
    explicit GatedTask(Gate& g) : gate(g) {}
    void run() override { metTheOthers = gate.arriveAndWait(); }
    Gate& gate;
    bool metTheOthers = false;
};

void waitUntilDone(WorkerPool& pool, const WorkerPool::Task& task) {
    while (!pool.waitDone(task, 20ms)) {
    }
}

TEST(WorkerPool, EveryTaskRunsOnceOnAWorker) {
    WorkerPool pool(3);
    std::vector<std::unique_ptr<CountingTask>> tasks;
    for (int i = 0; i < 20; ++i) {
        tasks.push_back(std::make_unique<CountingTask>());
        ASSERT_TRUE(pool.submit(*tasks.back()));
    }
    for (const auto& t : tasks) {
        waitUntilDone(pool, *t);
        EXPECT_EQ(t->runs, 1);
        EXPECT_NE(t->thread, std::this_thread::get_id());
    }
}

TEST(WorkerPool, AsManyAtATimeAsItHasThreads) {
    constexpr int kThreads = 4;
    Gate gate(kThreads);
    WorkerPool pool(kThreads);
    std::vector<std::unique_ptr<GatedTask>> tasks;
    for (int i = 0; i < kThreads; ++i) {
        tasks.push_back(std::make_unique<GatedTask>(gate));
        ASSERT_TRUE(pool.submit(*tasks.back()));
    }
    for (const auto& t : tasks) {
        waitUntilDone(pool, *t);
        EXPECT_TRUE(t->metTheOthers);
    }
}

}  // namespace
}  // namespace telvane
