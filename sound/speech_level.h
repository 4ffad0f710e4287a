#pragma once
// Active speech level and activity factor by the envelope-and-hangover method of ITU-T P.56
// (method B): a rectified signal smoothed twice with a 30 ms time constant, compared with
// thresholds a factor of two apart; a threshold's count takes every sample at or above it and
// 200 ms after it; the level is where the count's mean power stands 15.9 dB above its threshold.

#include <array>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace telvane {

// 0 dBov is the RMS of a full-scale square wave on the 16-bit scale.
inline constexpr double kFullScale = 32768.0;

struct SpeechLevel {
    double levelDbov = 0;  // active speech level
    double activity = 0;   // 0..1, the share of the samples counted active
};

class SpeechLevelMeter {
  public:
    static constexpr int kThresholds = 16;  // 1, 2, 4 … 32768 steps of the 16-bit scale
    static constexpr double kTimeConstant = 0.03;
    static constexpr double kHangover = 0.2;
    static constexpr double kMarginDb = 15.9;

    // first: the sound's sample the first one added is (a meter that hears a stretch of it).
    explicit SpeechLevelMeter(uint32_t rate, uint64_t first = 0);

    // Pieces may be of any size, but a pair of samples split between two calls is heard
    // otherwise than in one: a meter that must agree with another is fed the same pairs.
    void add(const int16_t* samples, size_t count);
    // nullopt when nothing stands above the lowest threshold by the margin (silence). Only a
    // meter that began at the sound's first sample measures the sound.
    std::optional<SpeechLevel> result() const;
    // The mean power of everything, in dBov; nullopt before the first sample or in digital silence.
    std::optional<double> longTermDbov() const;

    // A long sound measured in stretches: a meter that starts before its stretch, settles, and
    // from the stretch's first sample counts only what it hears there (startCounting). Where
    // its envelope at that sample is the one the meter of everything before ended in
    // (sameEnvelope), that meter goes on with its counts and its state (continueWith), exactly
    // as if it had heard the stretch itself.
    void startCounting();
    bool sameEnvelope(const SpeechLevelMeter& other) const;
    void continueWith(const SpeechLevelMeter& stretch);
    uint64_t samples() const { return samples_; }

  private:
    // Every so many samples an envelope too small to reach any threshold again is taken for
    // silence, so that meters which began apart meet again after a pause.
    static constexpr uint64_t kSettleEvery = 4096;

    // How many thresholds the envelope reaches now (0..16): threshold j is 2^j.
    static int reached(double q);
    // As if each of the next length samples reached count thresholds.
    void push(int count, uint64_t length);

    double g_;
    uint64_t hangover_;
    double p_ = 0;
    double q_ = 0;
    uint64_t sumSquares_ = 0;  // exact: 2^30 at most a sample
    uint64_t samples_ = 0;
    // A sample counts for threshold j when the envelope reached it at that sample or within the
    // hangover before it: when the most thresholds reached over that span exceeds j. The span's
    // maximum is kept as a falling staircase of (sample, reached) steps.
    std::vector<std::pair<uint64_t, int>> steps_;
    size_t stepsBegin_ = 0;
    // counted_[m]: samples whose span reached m thresholds at most.
    std::array<uint64_t, kThresholds + 1> counted_{};
    int runCount_ = 0;  // the samples not yet in counted_: runLength_ of them, at runCount_
    uint64_t runLength_ = 0;
};

}  // namespace telvane
