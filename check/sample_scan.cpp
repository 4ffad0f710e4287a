#include "check/sample_scan.h"

#include <algorithm>
#include <cstdlib>
#include <limits>

namespace telvane {

SampleScan::SampleScan(uint64_t expectedSamples, FullScale fullScale, int32_t loud, uint64_t first)
    : expected_(expectedSamples),
      fullScale_(fullScale),
      loud_(loud),
      first_(first),
      columns_(static_cast<size_t>(
          std::max<uint64_t>(1, std::min<uint64_t>(expectedSamples, kWaveformColumns)))) {
    // Sample n belongs to column n × columns / expected; samples past the expected count all go
    // to the last column.
    const uint64_t slices = columns_.size();
    if (first < expectedSamples)
        column_ = static_cast<size_t>(first * slices / expectedSamples);
    else
        column_ = columns_.size() - 1;
    if (column_ + 1 < columns_.size()) nextColumnStart_ = columnStart(column_ + 1);
}

uint64_t SampleScan::columnStart(size_t column) const {
    // The first n with n × slices / expected >= column.
    const uint64_t slices = columns_.size();
    const uint64_t expected = std::max<uint64_t>(expected_, 1);
    return (column * expected + slices - 1) / slices;
}

void SampleScan::add(const int16_t* samples, size_t count) {
    if (count == 0) return;
    // Sums and extremes first, in one plain pass; the rarer questions only where they arise.
    const Extremes scan = scanColumns(samples, count);
    sum_ += scan.sum;
    const int32_t low = scan.low;
    const int32_t high = scan.high;
    const int32_t peak = std::max(-low, high);
    peak_ = std::max(peak_, peak);
    const uint64_t at = first_ + count_;
    if (peak >= loud_) {
        auto isLoud = [&](size_t i) { return std::abs(int32_t{samples[i]}) >= loud_; };
        if (!firstLoud_) {
            size_t i = 0;
            while (!isLoud(i)) ++i;
            firstLoud_ = at + i;
        }
        size_t i = count - 1;
        while (!isLoud(i)) --i;
        lastLoud_ = at + i;
    }
    if (high >= fullScale_.positive || low <= fullScale_.negative) {
        for (size_t i = 0; i < count; ++i) countClipping(samples[i]);
    } else {
        run_ = 0;
        runSign_ = 0;
        leading_ = false;
    }
    count_ += count;
}

void SampleScan::countClipping(int16_t x) {
    // A run at full scale counts from its second sample, and then its first as well.
    const int sign = x >= fullScale_.positive ? 1 : x <= fullScale_.negative ? -1 : 0;
    if (leading_) {
        if (sign != 0 && (lead_ == 0 || sign == leadSign_)) {
            leadSign_ = sign;
            ++lead_;
        } else {
            leading_ = false;
        }
    }
    if (sign != 0 && sign == runSign_) {
        ++run_;
        clipped_ += run_ == 2 ? 2 : 1;
    } else {
        run_ = sign != 0 ? 1 : 0;
    }
    runSign_ = sign;
}

SampleScan::Extremes SampleScan::scanColumns(const int16_t* samples, size_t count) {
    // Each column's piece of the block is summed and searched for its extremes, which make the
    // block's.
    Extremes block;
    const uint64_t at = first_ + count_;
    size_t i = 0;
    while (i < count) {
        if (column_ + 1 < columns_.size() && at + i >= nextColumnStart_) {
            ++column_;
            if (column_ + 1 < columns_.size()) nextColumnStart_ = columnStart(column_ + 1);
        }
        size_t end = count;
        if (column_ + 1 < columns_.size())
            end = static_cast<size_t>(std::min<uint64_t>(count, nextColumnStart_ - at));
        int64_t sum = 0;
        int16_t low = std::numeric_limits<int16_t>::max();
        int16_t high = std::numeric_limits<int16_t>::min();
        for (; i < end; ++i) {
            sum += samples[i];
            low = std::min(low, samples[i]);
            high = std::max(high, samples[i]);
        }
        WaveColumn& c = columns_[column_];
        c.low = std::min(c.low, low);
        c.high = std::max(c.high, high);
        block.sum += sum;
        block.low = std::min<int32_t>(block.low, low);
        block.high = std::max<int32_t>(block.high, high);
    }
    return block;
}

void SampleScan::join(const SampleScan& next) {
    if (next.count_ == 0) return;
    sum_ += next.sum_;
    peak_ = std::max(peak_, next.peak_);
    clipped_ += next.clipped_;
    // A run that goes on across the join: its samples were counted as two runs, each from its
    // second sample; together they are one run of two or more.
    const bool goesOn = runSign_ != 0 && next.lead_ > 0 && next.leadSign_ == runSign_;
    if (goesOn) {
        const uint64_t r = run_;
        const uint64_t l = next.lead_;
        clipped_ += r + l - (r >= 2 ? r : 0) - (l >= 2 ? l : 0);
    }
    if (goesOn && next.lead_ == next.count_) {
        run_ += next.count_;
    } else {
        run_ = next.run_;
        runSign_ = next.runSign_;
    }
    if (leading_ && lead_ == count_ && (count_ == 0 || goesOn)) {
        lead_ += next.lead_;
        leadSign_ = next.leadSign_;
        leading_ = next.leading_;
    } else {
        leading_ = false;
    }
    if (!firstLoud_) firstLoud_ = next.firstLoud_;
    if (next.firstLoud_) lastLoud_ = next.lastLoud_;
    for (size_t c = 0; c < columns_.size() && c < next.columns_.size(); ++c) {
        columns_[c].low = std::min(columns_[c].low, next.columns_[c].low);
        columns_[c].high = std::max(columns_[c].high, next.columns_[c].high);
    }
    column_ = next.column_;
    nextColumnStart_ = next.nextColumnStart_;
    count_ += next.count_;
}

}  // namespace telvane
