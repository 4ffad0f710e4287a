#include "check/rate_converter.h"

#include <algorithm>
#include <cmath>

namespace telvane {
namespace {

constexpr int kZeros = 8;               // zero crossings of the sinc on each side
constexpr int kStepsPerZero = 512;      // resolution of the kernel table
constexpr double kPassFraction = 0.45;  // cut-off, of the lower rate

double sinc(double u) {
    if (u == 0) return 1.0;
    const double a = M_PI * u;
    return std::sin(a) / a;
}

}  // namespace

RateConverter::RateConverter(uint32_t inputRate, uint32_t outputRate)
    : inputRate_(inputRate), outputRate_(outputRate) {
    const double cutOff = kPassFraction * std::min(inputRate, outputRate);
    // The sinc's zero crossings fall every 1 / (2 cut-off) seconds.
    unitsPerInput_ = 2.0 * cutOff / inputRate;
    kernelScale_ = unitsPerInput_;
    halfTaps_ = static_cast<int64_t>(std::ceil(kZeros / unitsPerInput_));
    kernel_.resize(kZeros * kStepsPerZero + 2);
    for (size_t i = 0; i < kernel_.size(); ++i) {
        const double u = static_cast<double>(i) / kStepsPerZero;
        const double w = u >= kZeros ? 0.0 : 0.5 + 0.5 * std::cos(M_PI * u / kZeros);
        kernel_[i] = static_cast<float>(sinc(u) * w);
    }
    uint64_t size = 1;
    while (size < static_cast<uint64_t>(2 * halfTaps_ + 2)) size <<= 1;
    history_.assign(size, 0);
    mask_ = size - 1;
}

int16_t RateConverter::compute(uint64_t whole, uint64_t fractionNumerator) const {
    const double fraction = static_cast<double>(fractionNumerator) / outputRate_;
    const int64_t centre = static_cast<int64_t>(whole);
    const int64_t available = static_cast<int64_t>(inputCount_);
    double sum = 0;
    for (int64_t m = centre - halfTaps_ + 1; m <= centre + halfTaps_; ++m) {
        if (m < 0 || m >= available) continue;  // before the start, past the end: silence
        const double u = std::fabs((static_cast<double>(m - centre) - fraction) * unitsPerInput_);
        const double pos = u * kStepsPerZero;
        const size_t i = static_cast<size_t>(pos);
        if (i + 1 >= kernel_.size()) continue;
        const double k = kernel_[i] + (pos - i) * (kernel_[i + 1] - kernel_[i]);
        sum += k * history_[static_cast<uint64_t>(m) & mask_];
    }
    const double y = std::lround(sum * kernelScale_);
    return static_cast<int16_t>(std::clamp(y, -32768.0, 32767.0));
}

}  // namespace telvane
