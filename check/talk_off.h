#pragma once
// DTMF talk-off: the digits a Q.24 DTMF receiver (spandsp's) hears in a sound played at 8000 Hz.
// Other rates are converted on the way in.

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

}  // namespace telvane
