#pragma once
// A streaming change of sample rate for the measures that need a fixed rate (the DTMF receiver
// hears 8000 Hz): band-limited interpolation through a windowed sinc, so nothing above the
// lower of the two Nyquist frequencies folds back into the band. Output sample k stands for the
// input's time k / outputRate exactly: the filter's delay is taken out. The filter is laid out
// by phase once (the rates' ratio in lowest terms has at most outputRate phases).

#include <cstddef>
#include <cstdint>
#include <memory>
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
        // Silence after the end stands in for the samples the last outputs would need.
        const uint64_t end = inputCount_;
        while (nextWhole_ < end) {
            push(0);
            drain(sink, false, end);
        }
    }

    // A converter for a stretch of the sound: its first output is output firstOutput of one fed
    // the sound from its start, and so is every one after it, once it is fed from input sample
    // nextInput() on. Copies share the filter.
    void startAt(uint64_t firstOutput);
    uint64_t nextInput() const { return inputCount_; }
    // The input samples heard before output k can be computed.
    uint64_t inputsFor(uint64_t k) const { return k * step_ / outputStep_ + halfTaps_ + 1; }
    // The outputs of a sound of that many input samples.
    uint64_t outputsOf(uint64_t inputs) const { return (inputs * outputStep_ + step_ - 1) / step_; }

  private:
    void push(int16_t x) {
        // Each sample is kept twice, so that the taps of any output lie in one piece.
        const size_t at = static_cast<size_t>(inputCount_ % span_);
        history_[at] = history_[at + span_] = static_cast<float>(x);
        ++inputCount_;
    }
    template <class Sink>
    void drain(Sink& sink, bool, uint64_t end = UINT64_MAX) {
        // Output k needs input up to its whole part + halfTaps.
        while (nextWhole_ + halfTaps_ < inputCount_ && nextWhole_ < end) {
            sink(compute());
            phase_ += step_;
            nextWhole_ += phase_ / outputStep_;
            phase_ %= outputStep_;
        }
    }
    int16_t compute() const;

    uint64_t step_;        // input rate over the common divisor: input advance per output
    uint64_t outputStep_;  // output rate over the common divisor: the number of phases
    uint64_t halfTaps_;    // input samples on each side of an output's time
    size_t taps_;          // 2 × halfTaps
    std::shared_ptr<const std::vector<float>> filter_;  // taps_ coefficients per phase
    std::vector<float> history_;                        // the last span_ samples, twice
    size_t span_;
    uint64_t inputCount_ = 0;
    uint64_t nextWhole_ = 0;  // whole part of the next output's time, in input samples
    uint64_t phase_ = 0;      // its fraction, in 1 / outputStep_
};

}  // namespace telvane
