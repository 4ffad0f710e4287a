#pragma once
// DTMF talk-off: the digits a Q.24 DTMF receiver (spandsp's) hears in a sound played at 8000 Hz.
// Other rates are converted on the way in.

#include <array>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "check/rate_converter.h"

namespace telvane {

struct DtmfHit {
    char digit = 0;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    bool operator==(const DtmfHit&) const = default;
};

class TalkOffDetector {
  public:
    static constexpr uint32_t kReceiverRate = 8000;

    explicit TalkOffDetector(uint32_t rate);
    ~TalkOffDetector();
    TalkOffDetector(const TalkOffDetector&) = delete;
    TalkOffDetector& operator=(const TalkOffDetector&) = delete;

    void add(const int16_t* samples, size_t count);
    // Ends the sound: a digit still sounding ends with it.
    void finish();
    const std::vector<DtmfHit>& hits() const { return hits_; }

  private:
    struct Receiver;
    void take(int16_t sample);
    void flushBlock();
    void report(int code);

    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<RateConverter> converter_;  // none at 8000 Hz
    std::vector<int16_t> block_;
    uint64_t fed_ = 0;  // samples handed to the receiver
    std::vector<DtmfHit> hits_;
    bool sounding_ = false;
};

// The detector on a thread of its own, fed through a few fixed blocks, so that it hears the
// sound while the other measures read it. Without a thread to be had it runs in the caller.
class TalkOffThread {
  public:
    explicit TalkOffThread(uint32_t rate);
    ~TalkOffThread();
    TalkOffThread(const TalkOffThread&) = delete;
    TalkOffThread& operator=(const TalkOffThread&) = delete;

    void add(const int16_t* samples, size_t count);
    // Ends the sound and waits for the detector: its hits.
    const std::vector<DtmfHit>& finish();

  private:
    static constexpr size_t kBlocks = 4;
    static constexpr size_t kBlock = 8192;
    void run();

    TalkOffDetector detector_;
    std::vector<int16_t> blocks_;  // kBlocks × kBlock
    std::array<size_t, kBlocks> sizes_{};
    size_t fill_ = 0;    // the block the caller fills next
    size_t take_ = 0;    // the block the detector takes next
    size_t queued_ = 0;  // blocks handed over and not yet heard
    bool ending_ = false;
    bool finished_ = false;
    std::mutex mutex_;
    std::condition_variable ready_;
    std::condition_variable free_;
    std::thread thread_;
};

}  // namespace telvane
