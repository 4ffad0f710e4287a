#pragma once
// The picture of a sound: the lowest and the highest sample of each channel in each of a number
// of equal slices of its time (or of a part of it), read through the codecs one fixed block at a
// time, and the marks of a time axis. A scan can be run a few blocks at a time, so a window stays
// responsive over huge files.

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

// The part of a sound a scan covers: `count` frames from frame `first`, cut to what the file
// holds. Oki ADPCM is decoded from the state it had at byte `warmByte` of the data (from its
// start when not told), the samples before `first` read but not counted.
struct ScanRange {
    uint64_t first = 0;
    uint64_t count = std::numeric_limits<uint64_t>::max();
    uint64_t warmByte = 0;
    OkiAdpcmState warmState{};
};

// Where an Oki ADPCM decoder can start again: its state at a byte of the data.
struct AdpcmResume {
    uint64_t byte = 0;
    OkiAdpcmState state{};
};

class WaveformScanner {
  public:
    static constexpr size_t kBlockSize = 65536;
    static constexpr size_t kMaxColumns = 1u << 16;
    // Channels beyond these are drawn with the last one.
    static constexpr size_t kMaxLanes = 8;

    // columns is cut to the number of frames and to kMaxColumns. Nothing is read yet.
    WaveformScanner(const std::string& path, const SoundInfo& sound, size_t columns,
                    const ScanRange& range = {});

    // Reads and summarises up to `blocks` more blocks. False once the scan has ended.
    bool step(size_t blocks = 1);

    SummaryStatus status() const { return status_; }
    // Every channel together.
    std::vector<WaveColumn> columns() const;
    size_t columnCount() const { return lanes_ == 0 ? 0 : cells_.size() / lanes_; }
    // Channels drawn apart (1 for mono), known once the scan has started.
    size_t lanes() const { return lanes_; }
    const WaveColumn& column(size_t index, size_t lane) const {
        return cells_[index * lanes_ + lane];
    }
    std::vector<WaveColumn> laneColumns(size_t lane) const;
    // Frames (samples per channel) of the part scanned, as far as the file holds it.
    uint64_t frames() const { return frames_; }
    uint64_t framesDone() const { return frame_; }
    // The first frame scanned (ScanRange::first, cut to the sound).
    uint64_t firstFrame() const { return first_; }
    // 0..100.
    int percentDone() const;
    // Oki ADPCM: the latest point before `frame` at which this scan saw the decoder's state.
    AdpcmResume adpcmResumeBefore(uint64_t frame) const;

  private:
    bool start();
    bool startColumns(size_t count);
    void take(uint32_t channel, int16_t value) {
        WaveColumn& c = cells_[column_ * lanes_ + std::min<size_t>(channel, lanes_ - 1)];
        if (value < c.low) c.low = value;
        if (value > c.high) c.high = value;
    }
    void endFrame() {
        if (++frame_ == nextStart_ && column_ + 1 < columnCount()) {
            ++column_;
            nextStart_ = firstFrameOf(column_ + 1);
        }
    }
    void consumeAdpcm(const uint8_t* p, const uint8_t* end);
    uint64_t firstFrameOf(uint64_t column) const;
    void consume(const uint8_t* p, size_t bytes);
    // A source read through libsndfile: frames come from its decoder.
    bool startDecoder();
    bool stepDecoder(size_t blocks);

    std::string path_;
    SoundInfo sound_;
    SampleLayout layout_;
    size_t wanted_;
    ScanRange range_;
    uint64_t first_ = 0;
    uint64_t skip_ = 0;  // Oki ADPCM: frames decoded before the first one counted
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
    size_t lanes_ = 0;
    std::vector<WaveColumn> cells_;  // column by column, the lanes of each together
    OkiAdpcmState adpcm_;
    // Oki ADPCM: the decoder's state every resumeEvery_ bytes from resumeFrom_.
    uint64_t resumeFrom_ = 0;
    uint64_t resumeEvery_ = 0;
    uint64_t byte_ = 0;
    uint64_t nextResume_ = UINT64_MAX;
    std::vector<OkiAdpcmState> resume_;
    std::unique_ptr<LibraryDecoder> decoder_;
};

struct WaveformSummary {
    SummaryStatus status = SummaryStatus::CannotOpen;
    std::vector<WaveColumn> columns;
    std::vector<std::vector<WaveColumn>> lanes;
    uint64_t frames = 0;
};
// The whole scan in one call.
WaveformSummary summarizeWaveform(const std::string& path, const SoundInfo& sound, size_t columns);

// Folds columns into `width` pixel columns (each pixel takes every column that overlaps it).
std::vector<WaveColumn> foldColumns(const std::vector<WaveColumn>& columns, size_t width);

// A mark of the time axis at x pixels from the left edge of a `width`-pixel axis.
struct TimeTick {
    int64_t x = 0;
    std::string label;
    bool operator==(const TimeTick&) const = default;
};
// Marks at a round step ("0.5 s", "1:30", "1:00:00", "1:30.25") at least minSpacing pixels apart.
std::vector<TimeTick> timeTicks(uint64_t durationMs, int width, int minSpacing);
// The same marks of an axis zoomed to `width` pixels, only those from pixel `from` to pixel `to`:
// a window seen through a zoom never makes the marks of the whole sound.
std::vector<TimeTick> timeTicks(uint64_t durationMs, uint64_t width, int minSpacing, uint64_t from,
                                uint64_t to);
// The same in microseconds, with steps down to 10 us ("0.00005 s"): a view of a few samples still
// gets its marks.
std::vector<TimeTick> timeTicksMicros(uint64_t durationUs, uint64_t width, int minSpacing,
                                      uint64_t from, uint64_t to);

}  // namespace telvane
