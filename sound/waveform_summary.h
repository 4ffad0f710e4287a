#pragma once
// The picture of a sound: the lowest and the highest sample in each of a number of equal slices
// of its time, read through the codecs one fixed block at a time, and the marks of a time axis.
// A scan can be run a few blocks at a time, so a window stays responsive over huge files.

#include <cstddef>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "platform/file.h"
#include "sound/codecs.h"
#include "sound/sndfile_reader.h"
#include "sound/sound_format.h"

namespace telvane {

// Samples are on the 16-bit scale whatever the format (8-bit and 12-bit samples are scaled up).
struct WaveColumn {
    int16_t low = std::numeric_limits<int16_t>::max();
    int16_t high = std::numeric_limits<int16_t>::min();
    bool empty() const { return low > high; }
    bool operator==(const WaveColumn&) const = default;
};

enum class SummaryStatus {
    Running,
    Done,
    NoPicture,  // a format whose samples we cannot decode
    CannotOpen,
    ReadFailed,  // the data ended early; the columns read so far stay
    NoMemory,
};

// How a sound's samples are laid out; `drawable` is false for formats we cannot decode.
struct SampleLayout {
    enum class Coding {
        Unsigned8,
        Signed8,
        Signed16,
        ALaw,
        MuLaw,
        OkiAdpcm
    } coding = Coding::Signed16;
    uint32_t sampleBytes = 2;  // bytes of one sample of one channel (0 for Oki: half a byte)
    uint32_t channels = 1;
    uint32_t frameBytes = 2;  // bytes of one frame (all channels), 1 for Oki (two frames)
    bool drawable = false;
};
SampleLayout sampleLayoutOf(const SoundInfo& sound);

class WaveformScanner {
  public:
    static constexpr size_t kBlockSize = 65536;
    static constexpr size_t kMaxColumns = 1u << 16;

    // columns is cut to the number of frames and to kMaxColumns. Nothing is read yet.
    WaveformScanner(const std::string& path, const SoundInfo& sound, size_t columns);

    // Reads and summarises up to `blocks` more blocks. False once the scan has ended.
    bool step(size_t blocks = 1);

    SummaryStatus status() const { return status_; }
    const std::vector<WaveColumn>& columns() const { return columns_; }
    // Frames (samples per channel) the data holds, as far as the file holds it.
    uint64_t frames() const { return frames_; }
    uint64_t framesDone() const { return frame_; }
    // 0..100.
    int percentDone() const;

  private:
    bool start();
    void take(int16_t value) {
        WaveColumn& c = columns_[column_];
        if (value < c.low) c.low = value;
        if (value > c.high) c.high = value;
    }
    void endFrame() {
        if (++frame_ == nextStart_ && column_ + 1 < columns_.size()) {
            ++column_;
            nextStart_ = firstFrameOf(column_ + 1);
        }
    }
    uint64_t firstFrameOf(uint64_t column) const;
    void consume(const uint8_t* p, size_t bytes);
    // A source read through libsndfile: frames come from its decoder.
    bool startDecoder();
    bool stepDecoder(size_t blocks);

    std::string path_;
    SoundInfo sound_;
    SampleLayout layout_;
    size_t wanted_;
    SummaryStatus status_ = SummaryStatus::Running;
    bool started_ = false;
    platform::File file_;
    platform::Buffer buffer_;
    uint64_t bytesLeft_ = 0;
    uint64_t bytesTotal_ = 0;
    uint64_t frames_ = 0;
    uint64_t frame_ = 0;
    uint64_t nextStart_ = 0;
    size_t column_ = 0;
    std::vector<WaveColumn> columns_;
    OkiAdpcmState adpcm_;
    std::unique_ptr<LibraryDecoder> decoder_;
};

struct WaveformSummary {
    SummaryStatus status = SummaryStatus::CannotOpen;
    std::vector<WaveColumn> columns;
    uint64_t frames = 0;
};
// The whole scan in one call.
WaveformSummary summarizeWaveform(const std::string& path, const SoundInfo& sound, size_t columns);

// Folds columns into `width` pixel columns (each pixel takes every column that overlaps it).
std::vector<WaveColumn> foldColumns(const std::vector<WaveColumn>& columns, size_t width);

// A mark of the time axis at x pixels from the left edge of a `width`-pixel axis.
struct TimeTick {
    int x = 0;
    std::string label;
    bool operator==(const TimeTick&) const = default;
};
// Marks at a round step ("0.5 s", "1:30", "1:00:00") at least minSpacing pixels apart.
std::vector<TimeTick> timeTicks(uint64_t durationMs, int width, int minSpacing);

}  // namespace telvane
