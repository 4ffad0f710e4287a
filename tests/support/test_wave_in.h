#pragma once
// An input device inside the process, for tests: the test gives the sound it "hears" and decides
// how many bytes arrive when (capture); what the device answers is set in Answers.

#include <string>
#include <vector>

#include "devices/wave_in.h"
#include "tests/support/test_device_queue.h"

namespace telvane::devices {

class TestWaveIn : public WaveIn, private TestDeviceQueue {
  public:
    struct Answers {
        int open = answer::kNoError;
        int prepare = answer::kNoError;
        int add = answer::kNoError;
        int addFailAt = -1;  // the n-th add (0-based) fails with kError
        int start = answer::kNoError;
        PositionUnit unit = PositionUnit::Milliseconds;
        // The device fails once it has filled this many buffers (never when negative): what
        // is queued comes back marked failed, and adds are refused until it is opened again.
        int failAfter = -1;
        // Records as fast as it is asked, like a device without a clock: every buffer queued
        // while started is filled at once (until it fails).
        bool freeRunning = false;
    };

    TestWaveIn() = default;
    explicit TestWaveIn(Answers answers) : answers_(answers) {}
    ~TestWaveIn() override;

    int open(const WaveFormat& format, DoneNotify notify) override;
    int prepare(WaveBuffer& buffer) override;
    int add(WaveBuffer& buffer) override;
    int start() override;
    int reset() override;
    int position(Position& position) override;
    int close() override;

    // What the device records from: byte n of the recording is source[n % size] (a counter
    // pattern when empty).
    void setSource(std::vector<uint8_t> source) { source_ = std::move(source); }
    // Records up to bytes into the queued buffers, handing back each one filled; the bytes
    // recorded (fewer when not started or nothing is queued).
    uint32_t capture(uint32_t bytes);

    Answers& answers() { return answers_; }
    bool isOpen() const { return open_; }
    bool isStarted() const { return started_; }
    bool isBroken() const { return broken_; }
    size_t queued() const { return queue_.size(); }
    const WaveFormat& format() const { return format_; }
    // Every byte recorded since open, in order.
    const std::vector<uint8_t>& recorded() const { return recorded_; }
    // "open", "add 8000", "start", "reset", "close" in the order made.
    const std::vector<std::string>& calls() const { return calls_; }

  private:
    uint8_t sourceByte(uint64_t n) const;
    // Fails when the buffers asked for are filled.
    bool failsNow();
    void runFreely();

    Answers answers_;
    bool started_ = false;
    int adds_ = 0;
    std::vector<uint8_t> source_;
    std::vector<uint8_t> recorded_;
    std::vector<std::string> calls_;
};

}  // namespace telvane::devices
