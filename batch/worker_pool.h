#pragma once
// Worker threads for the files a batch run converts at the same time.

#include <chrono>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

namespace telvane {

class WorkerPool {
  public:
    // A piece of work handed to the pool; it stays where it is until the pool is done with it.
    class Task {
      public:
        virtual ~Task() = default;
        // On a worker thread.
        virtual void run() = 0;

      private:
        friend class WorkerPool;
        bool finished_ = false;  // under the pool's lock
    };

    // Threads are started as tasks come, so the first task is in hand at once.
    explicit WorkerPool(int count) : count_(count) {}
    // Drops the tasks not yet begun and waits for those in hand.
    ~WorkerPool();
    WorkerPool(const WorkerPool&) = delete;
    WorkerPool& operator=(const WorkerPool&) = delete;

    // False when no thread could be had for the task: the caller runs it itself.
    bool submit(Task& task);

    // Whether the submitted task finished within timeout.
    bool waitDone(const Task& task, std::chrono::milliseconds timeout);

    // Tasks not yet begun are dropped; waits for those in hand.
    void abandon();

  private:
    bool startThread();
    void loop();

    std::mutex mutex_;
    std::condition_variable work_;
    std::condition_variable done_;
    std::deque<Task*> queue_;
    int busy_ = 0;
    int waiting_ = 0;
    bool stopping_ = false;
    int count_;
    std::vector<std::thread> threads_;
};

}  // namespace telvane
