#include "check/speech_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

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
    // At most one step per distinct count within the span.
    steps_.reserve(2 * (kThresholds + 2));
}

int SpeechLevelMeter::reached(double q) {
    if (q < 1.0) return 0;
    // floor(log2 q) + 1 thresholds, read from the exponent: q >= 2^j exactly when it is at least
    // j + 1.
    uint64_t bits;
    std::memcpy(&bits, &q, sizeof bits);
    const int exponent = static_cast<int>((bits >> 52) & 0x7ff) - 1023;
    return std::min(exponent + 1, kThresholds);
}

void SpeechLevelMeter::push(int count) {
    const uint64_t n = samples_;
    // Steps the new count covers end here; the ones older than the span drop out.
    while (steps_.size() > stepsBegin_ && steps_.back().second <= count) steps_.pop_back();
    steps_.emplace_back(n, count);
    while (n - steps_[stepsBegin_].first > hangover_) ++stepsBegin_;
    if (stepsBegin_ > kThresholds + 2) {
        steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(stepsBegin_));
        stepsBegin_ = 0;
    }
    ++counted_[steps_[stepsBegin_].second];
}

void SpeechLevelMeter::add(const int16_t* samples, size_t count) {
    const double g = g_;
    for (size_t k = 0; k < count; ++k) {
        const double x = samples[k];
        sumSquares_ += x * x;
        p_ = g * p_ + (1 - g) * (x < 0 ? -x : x);
        q_ = g * q_ + (1 - g) * p_;
        push(reached(q_));
        ++samples_;
    }
}

std::optional<double> SpeechLevelMeter::longTermDbov() const {
    if (samples_ == 0 || sumSquares_ <= 0) return std::nullopt;
    return powerDb(sumSquares_ / static_cast<double>(samples_));
}

std::optional<SpeechLevel> SpeechLevelMeter::result() const {
    if (samples_ == 0 || sumSquares_ <= 0) return std::nullopt;
    // Samples active for threshold j: those whose span reached more than j thresholds.
    std::array<uint64_t, kThresholds> active_{};
    uint64_t above = 0;
    for (int m = kThresholds; m >= 1; --m) {
        above += counted_[m];
        active_[m - 1] = above;
    }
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
