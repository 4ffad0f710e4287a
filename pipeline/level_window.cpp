#include "pipeline/level_window.h"

#include <algorithm>

namespace telvane {

void LevelWindow::start(const int16_t* first, uint32_t count) {
    windowSum_ = 0;
    posDeviation_ = 0;
    negDeviation_ = 0;
    count_ = count;
    mean_ = 0;
    if (count == 0) return;
    for (uint32_t j = 0; j < count; ++j) windowSum_ += first[j];
    mean_ = static_cast<int32_t>(windowSum_ / static_cast<int64_t>(count));
    for (uint32_t j = 0; j < count; ++j) {
        const int32_t d = first[j] - mean_;
        if (first[j] > mean_)
            posDeviation_ += d;
        else
            negDeviation_ += d;
    }
}

WindowPass::WindowPass(uint32_t halfWindow, uint32_t sampleCount)
    : halfWindow_(halfWindow),
      sampleCount_(sampleCount),
      startCount_(std::min(halfWindow, sampleCount)),
      // A window spans 2W + 1 samples, and the sample leaving is one before it.
      capacity_(static_cast<uint32_t>(
          std::max<uint64_t>(1, std::min<uint64_t>(2 * uint64_t{halfWindow} + 2, sampleCount)))) {}

bool WindowPass::allocate() {
    if (!store_.allocate(size_t{capacity_} * sizeof(int16_t))) return false;
    ring_ = reinterpret_cast<int16_t*>(store_.data());
    if (startCount_ == 0) begin();
    return true;
}

void WindowPass::begin() {
    // The first W' samples lie at the start of the store, not yet wrapped.
    window_.start(ring_, startCount_);
    started_ = true;
}

}  // namespace telvane
