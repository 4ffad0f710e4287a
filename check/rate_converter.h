#pragma once
// A streaming change of sample rate for the measures that need a fixed rate (the DTMF receiver
// hears 8000 Hz): band-limited interpolation through a windowed sinc, so nothing above the
// lower of the two Nyquist frequencies folds back into the band. Output sample k stands for the
// input's time k / outputRate exactly: the filter's delay is taken out.

#include <cstddef>
#include <cstdint>
#include <vector>

namespace telvane {

class RateConverter {
  public:
    RateConverter(uint32_t inputRate, uint32_t outputRate);

    // Feeds count samples; every output sample now computable is handed to sink(int16_t).
    template <class Sink>
    void add(const int16_t* samples, size_t count, Sink&& sink) {
        for (size_t i = 0; i < count; ++i) {
            push(samples[i]);
            drain(sink, false);
        }
    }
    // The end of the input: the rest of the output, up to the input's length.
    template <class Sink>
    void finish(Sink&& sink) {
        drain(sink, true);
    }

  private:
    void push(int16_t x) {
        history_[inputCount_ & mask_] = x;
        ++inputCount_;
    }
    template <class Sink>
    void drain(Sink& sink, bool atEnd) {
        for (;;) {
            const uint64_t whole = nextOutput_ * inputRate_ / outputRate_;
            if (atEnd ? whole >= inputCount_ : whole + halfTaps_ >= inputCount_) return;
            sink(compute(whole, nextOutput_ * inputRate_ % outputRate_));
            ++nextOutput_;
        }
    }
    int16_t compute(uint64_t whole, uint64_t fractionNumerator) const;

    uint32_t inputRate_;
    uint32_t outputRate_;
    int64_t halfTaps_;           // input samples on each side of an output's time
    double unitsPerInput_;       // kernel argument (zero crossings) per input sample
    double kernelScale_;         // gain of the low-pass
    std::vector<float> kernel_;  // the windowed sinc over [0, kZeros] zero crossings
    std::vector<int16_t> history_;
    uint64_t mask_ = 0;
    uint64_t inputCount_ = 0;
    uint64_t nextOutput_ = 0;
};

}  // namespace telvane
