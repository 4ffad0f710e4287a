#pragma once
// DTMF talk-off: the digits a Q.24 DTMF receiver (spandsp's) hears in a sound played at 8000 Hz.
// Other rates are converted on the way in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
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
    // The receiver decides once per block of this many samples and confirms a change on the
    // second block that agrees; it is fed block by block so a report can be placed in time.
    static constexpr size_t kReceiverBlock = 102;
    static constexpr uint64_t kConfirmDelay = 2 * kReceiverBlock;

    struct Receiver;
    void take(const int16_t* samples, size_t count);
    void take(int16_t sample) {
        block_[filled_++] = sample;
        if (filled_ == kReceiverBlock) flushBlock();
    }
    void flushBlock();
    void receive(const int16_t* samples, size_t count);
    void report(int code);

    std::unique_ptr<Receiver> receiver_;
    std::unique_ptr<RateConverter> converter_;  // none at 8000 Hz
    std::array<int16_t, kReceiverBlock> block_{};
    size_t filled_ = 0;
    uint64_t fed_ = 0;      // samples the receiver has heard
    size_t receiving_ = 0;  // samples of the block the receiver hears now
    std::vector<DtmfHit> hits_;
    bool sounding_ = false;
};

}  // namespace telvane
