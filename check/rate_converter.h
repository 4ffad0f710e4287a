#pragma once
// A streaming change of sample rate for the measures that need a fixed rate (the DTMF receiver
// hears 8000 Hz): band-limited interpolation through a windowed sinc, so nothing above the
// lower of the two Nyquist frequencies folds back into the band. Output sample k stands for the
// input's time k / outputRate exactly: the filter's delay is taken out. The filter is laid out
// by phase once (the rates' ratio in lowest terms has at most outputRate phases).

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

namespace telvane {

class RateConverter {
  public:
    RateConverter(uint32_t inputRate, uint32_t outputRate);

    // Feeds count samples; every output sample now computable is handed to sink(int16_t).
    template <class Sink>
    void add(const int16_t* samples, size_t count, Sink&& sink) {
        while (count > 0) {
            const size_t n = std::min(count, kChunk);
            float* to = line_.data() + span_;
            for (size_t i = 0; i < n; ++i) to[i] = static_cast<float>(samples[i]);
            drain(n, sink, UINT64_MAX);
            samples += n;
            count -= n;
        }
    }
    // The end of the input: the rest of the output, up to the input's length.
    template <class Sink>
    void finish(Sink&& sink) {
        // Silence after the end stands in for the samples the last outputs would need.
        const uint64_t end = inputCount_;
        while (nextWhole_ < end) {
            const size_t n =
                static_cast<size_t>(std::min<uint64_t>(kChunk, end + halfTaps_ - inputCount_));
            std::fill_n(line_.begin() + static_cast<std::ptrdiff_t>(span_), n, 0.0f);
            drain(n, sink, end);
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
    static constexpr size_t kChunk = 4096;  // input samples taken in at a time
    static constexpr size_t kLanes = 16;    // taps summed at a time

    // The n samples just put after the kept span_ are taken in; every output whose taps they
    // complete (and whose time is before end) goes to the sink.
    template <class Sink>
    void drain(size_t n, Sink& sink, uint64_t end) {
        // line_[0] is input sample inputCount_ - span_.
        const uint64_t lineStart = inputCount_ - span_;
        inputCount_ += n;
        // Output k needs input up to its whole part + halfTaps.
        while (nextWhole_ + halfTaps_ < inputCount_ && nextWhole_ < end) {
            const uint64_t oldest = nextWhole_ + 1 - halfTaps_;
            sink(compute(line_.data() + (oldest - lineStart)));
            phase_ += step_;
            nextWhole_ += phase_ / outputStep_;
            phase_ %= outputStep_;
        }
        std::memmove(line_.data(), line_.data() + n, span_ * sizeof(float));
    }
    // x: the taps' first sample, whole - halfTaps + 1.
    int16_t compute(const float* x) const;

    uint64_t step_;        // input rate over the common divisor: input advance per output
    uint64_t outputStep_;  // output rate over the common divisor: the number of phases
    uint64_t halfTaps_;    // input samples on each side of an output's time
    size_t taps_;          // 2 × halfTaps
    size_t stride_;        // taps_ padded to whole kLanes
    std::shared_ptr<const std::vector<float>> filter_;  // stride_ coefficients per phase
    // The last span_ samples taken in (silence before the sound's start), then room for a chunk
    // and the padding's reach past it.
    std::vector<float> line_;
    size_t span_;
    // Samples taken in, counted from the sound's start (the line's start and a first tap before
    // it wrap around, and their difference is still the place in the line).
    uint64_t inputCount_ = 0;
    uint64_t nextWhole_ = 0;  // whole part of the next output's time, in input samples
    uint64_t phase_ = 0;      // its fraction, in 1 / outputStep_
};

}  // namespace telvane
