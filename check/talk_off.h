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

struct dtmf_rx_state_s;  // spandsp's

namespace telvane {

struct DtmfReceiverLibrary;

struct DtmfHit {
    char digit = 0;
    uint32_t startMs = 0;
    uint32_t endMs = 0;
    bool operator==(const DtmfHit&) const = default;
};

// spandsp's receiver, fed in blocks of its own size (but the sound's last); what it reports is
// kept with the receiver sample its block ended at. Without its library it hears nothing.
class DtmfReceiver {
  public:
    static constexpr size_t kBlock = 102;
    struct Heard {
        int code;
        uint64_t at;  // samples heard at the end of the block it was reported in
    };

    DtmfReceiver();
    ~DtmfReceiver();
    DtmfReceiver(const DtmfReceiver&) = delete;
    DtmfReceiver& operator=(const DtmfReceiver&) = delete;

    // Whether the receiver's library could be loaded (said once on the terminal when not).
    static bool available();
    // at: the samples heard before these.
    void receive(const int16_t* samples, size_t count, uint64_t at);
    // Whether the two would hear what follows alike.
    bool sameAs(const DtmfReceiver& other) const;
    void copyFrom(const DtmfReceiver& other);

    std::vector<Heard>* heard = nullptr;  // none: what it reports is not kept

  private:
    const DtmfReceiverLibrary* library_;
    ::dtmf_rx_state_s* state_ = nullptr;
    uint64_t blockEnd_ = 0;
};

// The digits, placed in time from the receiver's reports in the order they came.
class DigitTimes {
  public:
    void replay(std::vector<DtmfReceiver::Heard>& heard);
    // The sound ended after fed receiver samples, all heard by receiver: a digit still
    // sounding is heard out in silence and ends with the sound.
    void end(DtmfReceiver& receiver, std::vector<DtmfReceiver::Heard>& heard, uint64_t fed);
    const std::vector<DtmfHit>& hits() const { return hits_; }

  private:
    void report(int code, uint64_t at);
    std::vector<DtmfHit> hits_;
    bool sounding_ = false;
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
    const std::vector<DtmfHit>& hits() const { return digits_.hits(); }
    // Stretches heard again because their own receiver began in another state.
    size_t rehearings() const { return rehearings_; }

  private:
    // The receiver decides once per block of this many samples and confirms a change on the
    // second block that agrees; it is fed block by block so a report can be placed in time.
    static constexpr size_t kReceiverBlock = DtmfReceiver::kBlock;

    using Heard = DtmfReceiver::Heard;
    using Receiver = DtmfReceiver;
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

    bool listening_;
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
    DigitTimes digits_;
    size_t rehearings_ = 0;
};

}  // namespace telvane
