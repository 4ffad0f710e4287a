#pragma once
// DTMF talk-off: the digits a Q.24 DTMF receiver (spandsp's) hears in a sound played at 8000 Hz.
// Other rates are converted on the way in.

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "check/rate_converter.h"

namespace telvane {

struct DtmfReceiverLibrary;

struct DtmfHit {
    char digit = 0;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    bool operator==(const DtmfHit&) const = default;
};

// A long sound is heard in stretches on threads of their own, each by a receiver that starts a
// little before its stretch; where that receiver's state at the stretch's start is not the one
// the stretch before ended in, the stretch is heard again from that one, so the digits are
// always those of one receiver hearing the whole sound.
struct TalkOffStretches {
    size_t blocks = 2400;      // receiver blocks in a stretch: about 30 s
    size_t warmUpBlocks = 80;  // heard before a stretch only to settle its receiver: about 1 s
    size_t threads = 0;        // stretches heard at once; 0: as many as there are cores, up to 4
};

class TalkOffDetector {
  public:
    static constexpr uint32_t kReceiverRate = 8000;

    explicit TalkOffDetector(uint32_t rate, TalkOffStretches stretches = {});
    ~TalkOffDetector();
    TalkOffDetector(const TalkOffDetector&) = delete;
    TalkOffDetector& operator=(const TalkOffDetector&) = delete;

    void add(const int16_t* samples, size_t count);
    // Ends the sound: a digit still sounding ends with it.
    void finish();
    const std::vector<DtmfHit>& hits() const { return hits_; }
    // Stretches heard again because their own receiver began in another state.
    size_t rehearings() const { return rehearings_; }

  private:
    // The receiver decides once per block of this many samples and confirms a change on the
    // second block that agrees; it is fed block by block so a report can be placed in time.
    static constexpr size_t kReceiverBlock = 102;
    static constexpr uint64_t kConfirmDelay = 2 * kReceiverBlock;

    struct Heard {
        int code;
        uint64_t at;  // samples heard at the end of the block it was reported in
    };
    struct Receiver;
    struct Stretch;
    void take(const int16_t* samples, size_t count);
    void take(int16_t sample) {
        block_[filled_++] = sample;
        if (filled_ == kReceiverBlock) flushBlock();
    }
    void flushBlock();
    void hearBlock(const int16_t* samples);
    std::unique_ptr<Stretch> nextStretch(const Stretch* before) const;
    void launch();
    void settleOldest();
    void settle(std::unique_ptr<Stretch> stretch);
    void replay(std::vector<Heard>& heard);
    void report(int code, uint64_t at);

    const DtmfReceiverLibrary* library_;
    std::unique_ptr<RateConverter> converter_;  // none at 8000 Hz
    size_t stretchSamples_ = 0;                 // 0: one receiver hears the sound as it comes
    size_t warmUpSamples_ = 0;
    size_t threads_ = 1;
    std::unique_ptr<Stretch> filling_;
    std::deque<std::unique_ptr<Stretch>> hearing_;
    std::unique_ptr<Stretch> settled_;  // its receiver is where one hearing the whole would be
    std::array<int16_t, kReceiverBlock> block_{};
    size_t filled_ = 0;
    uint64_t fed_ = 0;  // samples handed on in blocks
    std::vector<DtmfHit> hits_;
    bool sounding_ = false;
    size_t rehearings_ = 0;
};

}  // namespace telvane
