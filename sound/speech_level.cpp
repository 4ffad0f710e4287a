#include "sound/speech_level.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace telvane {
namespace {

double thresholdOf(int j) { return std::ldexp(1.0, j); }

// Far below the lowest threshold: an envelope this small has no sound left in it.
constexpr double kQuiet = 1.0 / 65536;

double powerDb(double meanSquare) {
    return 10.0 * std::log10(meanSquare / (kFullScale * kFullScale));
}

}  // namespace

SpeechLevelMeter::SpeechLevelMeter(uint32_t rate, uint64_t first)
    : g_(std::exp(-1.0 / (rate * kTimeConstant))),
      hangover_(static_cast<uint64_t>(std::lround(kHangover * rate))),
      samples_(first) {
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

void SpeechLevelMeter::push(int count, uint64_t length) {
    const uint64_t first = samples_;
    // Steps the new count covers end at its first sample; most often the count is the last
    // step's own, which then just moves on.
    if (steps_.size() > stepsBegin_ && steps_.back().second == count) {
        steps_.back().first = first;
    } else {
        while (steps_.size() > stepsBegin_ && steps_.back().second <= count) steps_.pop_back();
        steps_.emplace_back(first, count);
    }
    // Through the run the last step moves on with each sample and never drops out; the older
    // ones drop out when the span has passed them, each leaving its count to a stretch of the run.
    const uint64_t end = first + length;
    for (uint64_t n = first; n < end;) {
        while (stepsBegin_ + 1 < steps_.size() && n - steps_[stepsBegin_].first > hangover_)
            ++stepsBegin_;
        uint64_t until = end;
        if (stepsBegin_ + 1 < steps_.size())
            until = std::min(end, steps_[stepsBegin_].first + hangover_ + 1);
        const int m = steps_[stepsBegin_].second;
        if (m != runCount_) {
            counted_[runCount_] += runLength_;
            runCount_ = m;
            runLength_ = 0;
        }
        runLength_ += until - n;
        n = until;
    }
    steps_.back().first = end - 1;
    if (stepsBegin_ > kThresholds + 2) {
        steps_.erase(steps_.begin(), steps_.begin() + static_cast<std::ptrdiff_t>(stepsBegin_));
        stepsBegin_ = 0;
    }
    samples_ = end;
}

void SpeechLevelMeter::add(const int16_t* samples, size_t count) {
    const double g = g_;
    const double c = 1 - g;
    const double g2 = g * g;
    double p = p_;
    double q = q_;
    uint64_t sumSquares = 0;
    // The count of thresholds reached seldom changes from one sample to the next: it is handed
    // on by runs.
    int run = -1;
    uint64_t runLength = 0;
    // The envelope's values that reach as many thresholds as the run's: [low, high).
    double low = 0;
    double high = -1;
    auto reach = [&](double level) {
        if (level >= low && level < high) {
            ++runLength;
            return;
        }
        if (runLength > 0) push(run, runLength);
        run = reached(level);
        runLength = 1;
        low = run == 0 ? -HUGE_VAL : thresholdOf(run - 1);
        high = run == kThresholds ? HUGE_VAL : thresholdOf(run);
    };
    const uint64_t base = samples_;
    size_t k = 0;
    while (k + 1 < count) {
        // Up to the next multiple of kSettleEvery in the sound, in whole pairs of this call.
        const uint64_t at = base + k;
        size_t end =
            static_cast<size_t>(std::min<uint64_t>(count, k + (kSettleEvery - at % kSettleEvery)));
        if ((end - k) % 2 == 1 && end < count) ++end;
        // Two samples a step: the envelope's recursion then waits on one multiply and add per
        // two samples, not per sample.
        for (; k + 1 < end; k += 2) {
            const int32_t x0 = samples[k];
            const int32_t x1 = samples[k + 1];
            sumSquares += static_cast<uint64_t>(x0 * x0) + static_cast<uint64_t>(x1 * x1);
            const double a0 = std::abs(x0);
            const double a1 = std::abs(x1);
            const double p1 = g * p + c * a0;
            const double p2 = g2 * p + c * (g * a0 + a1);
            const double q1 = g * q + c * p1;
            const double q2 = g2 * q + c * (g * p1 + p2);
            reach(q1);
            reach(q2);
            p = p2;
            q = q2;
        }
        if (k < end) break;  // the call's last sample, alone
        if ((base + k) % kSettleEvery < 2) {
            if (p < kQuiet) p = 0;
            if (q < kQuiet) q = 0;
        }
    }
    for (; k < count; ++k) {
        const int32_t x = samples[k];
        sumSquares += static_cast<uint64_t>(x * x);
        p = g * p + c * std::abs(x);
        q = g * q + c * p;
        reach(q);
    }
    if (runLength > 0) push(run, runLength);
    sumSquares_ += sumSquares;
    p_ = p;
    q_ = q;
}

void SpeechLevelMeter::startCounting() {
    // What is not yet counted was heard before the stretch.
    counted_.fill(0);
    runLength_ = 0;
    sumSquares_ = 0;
}

bool SpeechLevelMeter::sameEnvelope(const SpeechLevelMeter& other) const {
    if (samples_ != other.samples_ || p_ != other.p_ || q_ != other.q_) return false;
    // Steps the span has passed no longer count, whether dropped yet or not.
    auto live = [&](const SpeechLevelMeter& m) {
        size_t i = m.stepsBegin_;
        while (i < m.steps_.size() && samples_ - m.steps_[i].first > hangover_) ++i;
        return i;
    };
    size_t i = live(*this);
    size_t j = live(other);
    for (; i < steps_.size() && j < other.steps_.size(); ++i, ++j)
        if (steps_[i] != other.steps_[j]) return false;
    return i == steps_.size() && j == other.steps_.size();
}

void SpeechLevelMeter::continueWith(const SpeechLevelMeter& stretch) {
    counted_[runCount_] += runLength_;
    for (int m = 0; m <= kThresholds; ++m) counted_[m] += stretch.counted_[m];
    sumSquares_ += stretch.sumSquares_;
    runCount_ = stretch.runCount_;
    runLength_ = stretch.runLength_;
    p_ = stretch.p_;
    q_ = stretch.q_;
    steps_ = stretch.steps_;
    stepsBegin_ = stretch.stepsBegin_;
    samples_ = stretch.samples_;
}

std::optional<double> SpeechLevelMeter::longTermDbov() const {
    if (samples_ == 0 || sumSquares_ == 0) return std::nullopt;
    return powerDb(static_cast<double>(sumSquares_) / static_cast<double>(samples_));
}

std::optional<SpeechLevel> SpeechLevelMeter::result() const {
    if (samples_ == 0 || sumSquares_ == 0) return std::nullopt;
    // Samples active for threshold j: those whose span reached more than j thresholds.
    std::array<uint64_t, kThresholds + 1> counted = counted_;
    counted[runCount_] += runLength_;
    std::array<uint64_t, kThresholds> active_{};
    uint64_t above = 0;
    for (int m = kThresholds; m >= 1; --m) {
        above += counted[m];
        active_[m - 1] = above;
    }
    // A threshold's active level and how far it stands above the threshold; the margin is met
    // between the last threshold above it and the first below.
    auto activeDb = [&](int j) {
        return powerDb(static_cast<double>(sumSquares_) / static_cast<double>(active_[j]));
    };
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
