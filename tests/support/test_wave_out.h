#pragma once
// An output device inside the process, for tests: it plays nothing by itself. The test decides
// when the next buffer is finished (finishNext), what the device answers, and reads back what
// was played and the calls made.

#include <string>
#include <vector>

#include "devices/wave_out.h"
#include "tests/support/test_device_queue.h"

namespace telvane::devices {

class TestWaveOut : public WaveOut, private TestDeviceQueue {
  public:
    struct Answers {
        int query = answer::kNoError;      // without allowSync
        int querySync = answer::kNoError;  // with allowSync
        int open = answer::kNoError;
        int prepare = answer::kNoError;
        int write = answer::kNoError;
        int writeFailAt = -1;  // the n-th write (0-based) fails with kError
        PositionUnit unit = PositionUnit::Milliseconds;
        // The device fails once it has finished this many buffers (never when negative): what
        // is queued comes back marked failed, and writes are refused until it is opened again.
        int failAfter = -1;
        // Plays as fast as it is fed, like a device without a clock: every buffer written while
        // not paused is finished at once (until it fails).
        bool freeRunning = false;
    };

    TestWaveOut() = default;
    explicit TestWaveOut(Answers answers) : answers_(answers) {}
    ~TestWaveOut() override;

    int query(const WaveFormat& format, bool allowSync) override;
    int open(const WaveFormat& format, bool allowSync, DoneNotify notify) override;
    int prepare(WaveBuffer& buffer) override;
    int write(WaveBuffer& buffer) override;
    int pause() override;
    int restart() override;
    int reset() override;
    int position(Position& position) override;
    int close() override;

    // Plays the oldest queued buffer to its end and reports it done; false when paused, closed
    // or nothing is queued.
    bool finishNext();
    // Plays part of the oldest buffer (the position moves, nothing is reported).
    bool playBytes(uint32_t bytes);

    Answers& answers() { return answers_; }
    bool isOpen() const { return open_; }
    bool isPaused() const { return paused_; }
    bool isBroken() const { return broken_; }
    size_t queued() const { return queue_.size(); }
    const WaveFormat& format() const { return format_; }
    const std::vector<uint8_t>& played() const { return played_; }
    // "query", "query sync", "open", "open sync", "write 8000", "pause", "restart", "reset",
    // "close" in the order made.
    const std::vector<std::string>& calls() const { return calls_; }

  private:
    void runFreely();

    Answers answers_;
    bool paused_ = false;
    int writes_ = 0;
    uint32_t partial_ = 0;  // bytes of the oldest buffer already played
    std::vector<uint8_t> played_;
    std::vector<std::string> calls_;
};

}  // namespace telvane::devices
