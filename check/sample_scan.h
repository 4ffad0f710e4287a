#pragma once
// The measures of a sound that each sample adds to on its own: the waveform's columns, the sum
// of the samples, the peak, the runs at full scale and where the sound first and last stands
// above the silence threshold. A stretch of the sound can be scanned by itself: the scans of
// the stretches joined in order are the scan of the whole.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

#include "sound/waveform_summary.h"

namespace telvane {

// The largest positive and negative sample a coding can hold, on the 16-bit scale: samples
// there are at full scale for that coding.
struct FullScale {
    int16_t positive = 32767;
    int16_t negative = -32768;
};

class SampleScan {
  public:
    static constexpr size_t kWaveformColumns = 600;

    // loud: the least magnitude above silence; first: the sound's sample the scan begins at.
    SampleScan(uint64_t expectedSamples, FullScale fullScale, int32_t loud, uint64_t first = 0);
    void add(const int16_t* samples, size_t count);
    // next begins where this one ends.
    void join(const SampleScan& next);

    uint64_t samples() const { return count_; }
    int64_t sum() const { return sum_; }
    int32_t peak() const { return peak_; }
    uint64_t clipped() const { return clipped_; }  // samples in runs of two or more at full scale
    const std::optional<uint64_t>& firstLoud() const { return firstLoud_; }
    uint64_t lastLoud() const { return lastLoud_; }
    const std::vector<WaveColumn>& columns() const { return columns_; }

  private:
    struct Extremes {
        int64_t sum = 0;
        int32_t low = 32767;
        int32_t high = -32768;
    };
    void countClipping(int16_t x);
    Extremes scanColumns(const int16_t* samples, size_t count);
    uint64_t columnStart(size_t column) const;

    uint64_t expected_;
    FullScale fullScale_;
    int32_t loud_;
    uint64_t first_;
    uint64_t count_ = 0;
    int64_t sum_ = 0;
    int32_t peak_ = 0;
    uint64_t clipped_ = 0;
    uint64_t run_ = 0;  // length of the run at full scale that the last sample is in
    int runSign_ = 0;   // +1, -1, or 0 outside a run
    // The run the scan begins with, which may go on one that ends the stretch before.
    uint64_t lead_ = 0;
    int leadSign_ = 0;
    bool leading_ = true;
    std::optional<uint64_t> firstLoud_;
    uint64_t lastLoud_ = 0;
    std::vector<WaveColumn> columns_;
    size_t column_ = 0;
    uint64_t nextColumnStart_ = 0;
};

}  // namespace telvane
