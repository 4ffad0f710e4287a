#pragma once
// The moving window of 25 ms on either side of each sample, through which centring, volume
// normalisation and leader/trailer trimming look at a sound: its mean, its level, and the running
// bookkeeping that yields both in one pass at constant cost per sample.

#include <cstddef>
#include <cstdint>

#include "platform/file.h"
#include "platform/little_endian.h"

namespace telvane {

inline constexpr int kVolumeLevelFactor = 16;
inline constexpr int kSilenceLevelFactor = 20;
inline constexpr int32_t kSampleLimit = 32767;

// 25 ms at the given rate.
inline uint32_t halfWindowFor(uint32_t rate) { return rate / 40; }

inline int32_t clampSample(int64_t v) {
    return v > kSampleLimit    ? kSampleLimit
           : v < -kSampleLimit ? -kSampleLimit
                               : static_cast<int32_t>(v);
}

// D × factor / 10, rounded with halves away from zero (the 16-bit MulDiv's rounding). D is already
// within ±32767, so the product fits; a level beyond 16 bits saturates at ±32767 rather than
// failing, so the loudest windows stay the loudest and stay above any threshold.
inline int32_t scaleLevel(int32_t deviation, int levelFactor) {
    const int32_t p = deviation * levelFactor;
    const int32_t q = p < 0 ? -((-p + 5) / 10) : (p + 5) / 10;
    return clampSample(q);
}

// The running state of one pass: the window's sum, its sample count and the two drifting deviation
// sums. A sample's deviation is taken against the mean of the step at which it enters or leaves,
// not the one it entered with, so the two sums drift from the exact ones; the stages' results rest
// on exactly this bookkeeping. The sums are kept in 64 bits: on a long, loud tone near half the
// rate the drift can carry them past 32 bits; short of that the results are the same.
class LevelWindow {
  public:
    // The state of the window [0, count − 1] before the first step.
    void start(const int16_t* first, uint32_t count);

    // One step: the sample r leaves (when leaves), then a enters (when enters); the mean of the new
    // window is taken and the deviations updated against it.
    void step(bool leaves, int32_t r, bool enters, int32_t a) {
        if (leaves) {
            windowSum_ -= r;
            --count_;
        }
        if (enters) {
            windowSum_ += a;
            ++count_;
        }
        mean_ = static_cast<int32_t>(windowSum_ / static_cast<int64_t>(count_));
        if (leaves) {
            if (r > mean_)
                posDeviation_ -= r - mean_;
            else
                negDeviation_ -= r - mean_;
        }
        if (enters) {
            if (a > mean_)
                posDeviation_ += a - mean_;
            else
                negDeviation_ += a - mean_;
        }
    }

    // m of the window now reached, truncated toward zero.
    int32_t mean() const { return mean_; }
    // x − m, clamped to ±32767.
    int32_t centred(int32_t x) const { return clampSample(int64_t{x} - mean_); }
    // The drifting mean absolute deviation, clamped to ±32767.
    int32_t deviation() const {
        return count_ == 0 ? 0 : clampSample((posDeviation_ - negDeviation_) / count_);
    }
    int32_t windowLevel(int levelFactor) const { return scaleLevel(deviation(), levelFactor); }

    int64_t windowSum() const { return windowSum_; }
    int64_t posDeviation() const { return posDeviation_; }
    int64_t negDeviation() const { return negDeviation_; }
    uint32_t count() const { return count_; }

  private:
    int64_t windowSum_ = 0;
    int64_t posDeviation_ = 0;
    int64_t negDeviation_ = 0;
    uint32_t count_ = 0;
    int32_t mean_ = 0;
};

// One pass over a sound of sampleCount samples, fed in pass order (forward, or reversed for a
// backward pass) block by block. It keeps the samples the window still needs, at most 2W + 2,
// and hands each sample to the sink once its window is complete:
//     bool sink(int32_t x, const LevelWindow& w)   — false stops the pass.
class WindowPass {
  public:
    WindowPass(uint32_t halfWindow, uint32_t sampleCount);

    // The carry-over store; false when the memory cannot be had.
    bool allocate();

    // The next n samples, little-endian 16-bit, in pass order; reversed takes them from the end of
    // the block toward its start. False when the sink stopped the pass.
    template <class Sink>
    bool push(const uint8_t* bytes, size_t n, bool reversed, Sink&& sink) {
        for (size_t k = 0; k < n; ++k) {
            const uint8_t* p = bytes + 2 * (reversed ? n - 1 - k : k);
            const int32_t x = platform::loadSample(p);
            if (!pushOne(x, sink)) return false;
        }
        return true;
    }

    // Every sample not yet handed over, once the whole sound has been pushed. False when the sink
    // stopped the pass.
    template <class Sink>
    bool finish(Sink&& sink) {
        if (!started_) return true;  // fewer samples came than promised: nothing to hand over
        while (next_ < sampleCount_) {
            const bool leaves = next_ > halfWindow_;
            const int32_t r = leaves ? ring_[leavePos_] : 0;
            const int32_t x = ring_[curPos_];
            window_.step(leaves, r, false, 0);
            if (leaves) advance(leavePos_);
            advance(curPos_);
            ++next_;
            if (!sink(x, window_)) return false;
        }
        return true;
    }

    // Samples handed to the sink so far.
    uint32_t done() const { return next_; }
    const LevelWindow& window() const { return window_; }

  private:
    template <class Sink>
    bool pushOne(int32_t a, Sink& sink) {
        if (!started_) {
            ring_[inPos_] = static_cast<int16_t>(a);
            advance(inPos_);
            if (++pushed_ == startCount_) begin();
            return true;
        }
        if (pushed_ >= sampleCount_) return true;  // more samples than promised: ignored
        // Sample next_ + W enters; sample next_ − W − 1 leaves once the window has moved that far.
        // The store holds 2W + 2 samples, so the entering one never overwrites either of the
        // others (with W = 0 it is the sample itself).
        ring_[inPos_] = static_cast<int16_t>(a);
        advance(inPos_);
        ++pushed_;
        const bool leaves = next_ > halfWindow_;
        const int32_t r = leaves ? ring_[leavePos_] : 0;
        const int32_t x = ring_[curPos_];
        window_.step(leaves, r, true, a);
        if (leaves) advance(leavePos_);
        advance(curPos_);
        ++next_;
        return sink(x, window_);
    }

    void advance(uint32_t& pos) const {
        if (++pos == capacity_) pos = 0;
    }
    void begin();

    uint32_t halfWindow_;
    uint32_t sampleCount_;
    uint32_t startCount_;  // W' = min(W, N)
    uint32_t capacity_;
    platform::Buffer store_;
    int16_t* ring_ = nullptr;
    uint32_t inPos_ = 0;
    uint32_t curPos_ = 0;
    uint32_t leavePos_ = 0;
    uint32_t pushed_ = 0;
    uint32_t next_ = 0;
    bool started_ = false;
    LevelWindow window_;
};

}  // namespace telvane
