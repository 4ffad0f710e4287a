#include "check/rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>

namespace telvane {
namespace {

constexpr int kZeros = 6;               // zero crossings of the sinc on each side
constexpr double kPassFraction = 0.45;  // cut-off, of the lower rate

double sinc(double u) {
    if (u == 0) return 1.0;
    const double a = M_PI * u;
    return std::sin(a) / a;
}

}  // namespace

RateConverter::RateConverter(uint32_t inputRate, uint32_t outputRate) {
    const uint64_t common = std::gcd(inputRate, outputRate);
    step_ = inputRate / common;
    outputStep_ = outputRate / common;
    const double cutOff = kPassFraction * std::min(inputRate, outputRate);
    // The sinc's zero crossings fall every 1 / (2 cut-off) seconds.
    const double unitsPerInput = 2.0 * cutOff / inputRate;
    halfTaps_ = static_cast<uint64_t>(std::ceil(kZeros / unitsPerInput));
    taps_ = static_cast<size_t>(2 * halfTaps_);
    stride_ = (taps_ + kLanes - 1) / kLanes * kLanes;
    // Phase f (the output's time whole + f / outputStep_): tap i weighs input sample
    // whole - halfTaps + 1 + i.
    // Each phase padded with zeros to whole vectors of lanes.
    auto filter =
        std::make_shared<std::vector<float>>(static_cast<size_t>(outputStep_) * stride_, 0.0f);
    for (uint64_t f = 0; f < outputStep_; ++f) {
        const double fraction = static_cast<double>(f) / outputStep_;
        for (size_t i = 0; i < taps_; ++i) {
            const double offset =
                static_cast<double>(i) - static_cast<double>(halfTaps_) + 1 - fraction;
            const double u = std::fabs(offset * unitsPerInput);
            const double w = u >= kZeros ? 0.0 : 0.5 + 0.5 * std::cos(M_PI * u / kZeros);
            (*filter)[f * stride_ + i] = static_cast<float>(unitsPerInput * sinc(u) * w);
        }
    }
    filter_ = std::move(filter);
    span_ = taps_;
    line_.assign(span_ + kChunk + stride_ - taps_, 0.0f);
}

void RateConverter::startAt(uint64_t firstOutput) {
    nextWhole_ = firstOutput * step_ / outputStep_;
    phase_ = firstOutput * step_ % outputStep_;
    // Its taps begin halfTaps - 1 before its time; before the sound's start the line is
    // silence, as for a converter fed from the start.
    inputCount_ = nextWhole_ + 1 > halfTaps_ ? nextWhole_ + 1 - halfTaps_ : 0;
    std::fill(line_.begin(), line_.end(), 0.0f);
}

int16_t RateConverter::compute(const float* x) const {
    const float* h = filter_->data() + phase_ * stride_;
    // Four sums of four lanes side by side, so the multiplications need not wait on one
    // another; kept in registers. The padding weighs what follows the taps by nothing.
    using Lanes = float __attribute__((vector_size(16)));
    const auto load = [](const float* p) {
        Lanes v;
        std::memcpy(&v, p, sizeof v);
        return v;
    };
    Lanes s0{}, s1{}, s2{}, s3{};
    for (size_t i = 0; i < stride_; i += kLanes) {
        s0 += load(h + i) * load(x + i);
        s1 += load(h + i + 4) * load(x + i + 4);
        s2 += load(h + i + 8) * load(x + i + 8);
        s3 += load(h + i + 12) * load(x + i + 12);
    }
    const Lanes t = (s0 + s2) + (s1 + s3);
    const float sum = (t[0] + t[2]) + (t[1] + t[3]);
    // Half away from zero, as lround, in double, where adding the half is exact.
    const double a = std::min(std::fabs(static_cast<double>(sum)) + 0.5, 65536.0);
    const auto y = static_cast<int32_t>(a);
    return static_cast<int16_t>(std::clamp<int32_t>(sum < 0 ? -y : y, -32768, 32767));
}

}  // namespace telvane
