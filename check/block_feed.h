#pragma once
// Hands a sound's blocks to a measure on a thread of its own, through a few fixed blocks, so
// that measures which need nothing from each other hear the sound side by side. Without a
// thread to be had the measure runs in the caller.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace telvane {

class BlockFeed {
  public:
    using Consumer = std::function<void(const int16_t* samples, size_t count)>;
    explicit BlockFeed(Consumer consumer);
    ~BlockFeed();
    BlockFeed(const BlockFeed&) = delete;
    BlockFeed& operator=(const BlockFeed&) = delete;

    void add(const int16_t* samples, size_t count);
    // Returns once the consumer has heard every block; later calls return at once.
    void finish();

  private:
    static constexpr size_t kBlocks = 4;
    static constexpr size_t kBlock = 8192;
    void run();

    Consumer consumer_;
    std::vector<int16_t> blocks_;  // kBlocks × kBlock
    std::array<size_t, kBlocks> sizes_{};
    size_t fill_ = 0;    // the block the caller fills next
    size_t take_ = 0;    // the block the consumer takes next
    size_t queued_ = 0;  // blocks handed over and not yet heard
    bool ending_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable free_;
    std::thread thread_;
};

}  // namespace telvane
