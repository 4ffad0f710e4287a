#include "check/speech_level.h"

#include <algorithm>
#include <cmath>

namespace telvane {
namespace {

double thresholdOf(int j) { return std::ldexp(1.0, j); }

double powerDb(double meanSquare) {
    return 10.0 * std::log10(meanSquare / (kFullScale * kFullScale));
}

}  // namespace

SpeechLevelMeter::SpeechLevelMeter(uint32_t rate)
    : g_(std::exp(-1.0 / (rate * kTimeConstant))),
      hangover_(static_cast<uint64_t>(std::lround(kHangover * rate))) {
    // No hangover is owed before the envelope first reaches a threshold.
    hang_.fill(hangover_);
}

void SpeechLevelMeter::add(const int16_t* samples, size_t count) {
    for (size_t k = 0; k < count; ++k) {
        const double x = samples[k];
        sumSquares_ += x * x;
        p_ = g_ * p_ + (1 - g_) * std::fabs(x);
        q_ = g_ * q_ + (1 - g_) * p_;
        for (int j = 0; j < kThresholds; ++j) {
            if (q_ >= thresholdOf(j)) {
                ++active_[j];
                hang_[j] = 0;
            } else if (hang_[j] < hangover_) {
                ++active_[j];
                ++hang_[j];
            }
        }
    }
    samples_ += count;
}

std::optional<double> SpeechLevelMeter::longTermDbov() const {
    if (samples_ == 0 || sumSquares_ <= 0) return std::nullopt;
    return powerDb(sumSquares_ / static_cast<double>(samples_));
}

std::optional<SpeechLevel> SpeechLevelMeter::result() const {
    if (samples_ == 0 || sumSquares_ <= 0) return std::nullopt;
    // A threshold's active level and how far it stands above the threshold; the margin is met
    // between the last threshold above it and the first below.
    auto activeDb = [&](int j) { return powerDb(sumSquares_ / static_cast<double>(active_[j])); };
    auto excess = [&](int j) {
        return activeDb(j) - 20.0 * std::log10(thresholdOf(j) / kFullScale);
    };
    if (active_[0] == 0 || excess(0) < kMarginDb) return std::nullopt;
    for (int j = 1; j < kThresholds; ++j) {
        if (active_[j] != 0 && excess(j) >= kMarginDb) continue;
        // Between j − 1 (at or above the margin) and j (below it, or nothing active).
        const double a0 = activeDb(j - 1);
        const double e0 = excess(j - 1);
        // Nothing active at j cannot stand below the margin by interpolation: take j − 1.
        double level = a0;
        if (active_[j] != 0) {
            const double t = (e0 - kMarginDb) / (e0 - excess(j));
            level = a0 + t * (activeDb(j) - a0);
        }
        const double activity = std::pow(10.0, (*longTermDbov() - level) / 10.0);
        return SpeechLevel{level, std::min(activity, 1.0)};
    }
    // Every threshold is exceeded by the margin: a full-scale square wave and louder.
    const double level = activeDb(kThresholds - 1);
    return SpeechLevel{level, std::min(1.0, std::pow(10.0, (*longTermDbov() - level) / 10.0))};
}

}  // namespace telvane
