/*
 * Reduces a stretch of a sound to low/high pairs, one per picture column and lane, and works out
 * the time marks to put beside them. WaveformScanner does the first in slices: step() starts the
 * scan on its first call, then reads blocks and passes their frames on through take() and
 * endFrame(). Bytes go through consume() in the coding sampleLayoutOf() found, while library
 * formats come as 16-bit samples from a decoder, apart from G.711 whose data chunk can be found.
 * bytesLeft_ drives the loop and the percentage, and status_ tells why it ended.
 * summarizeWaveform() runs a scan to its end in one call.
 */
#include "sound/waveform_summary.h"

#include <algorithm>
#include <cstdio>

#include "platform/little_endian.h"
#include "sound/wave_file.h"

namespace telvane {

// Returns early with drawable still unset for a sound it has no layout for; start() turns that
// into NoPicture. The order of the tests matters: a library format is judged by its decoded
// frames, whatever its tag and bit width say.
SampleLayout sampleLayoutOf(const SoundInfo& sound) {
    using C = SampleLayout::Coding;
    SampleLayout l;
    const uint32_t bits = sound.format.wBitsPerSample;
    if (sound.libraryFormat != 0) {
        // Decoded to 16-bit frames of its channels.
        if (sound.format.nChannels == 0) return l;
        l.channels = sound.format.nChannels;
        l.frameBytes = 2 * l.channels;
        l.drawable = true;
        return l;
    }
    if (sound.isWaveFile) {
        const uint32_t channels = sound.format.nChannels;
        if (channels == 0 || bits == 0) return l;
        if (sound.formatTag == WAVE_FORMAT_PCM) {
            // Wave PCM is unsigned up to 8 bits and signed above. Widths over 16 also count as
            // Signed16, since consume() takes the top two bytes of a sample.
            l.coding = bits <= 8 ? C::Unsigned8 : C::Signed16;
        } else if ((sound.formatTag == 6 || sound.formatTag == 7) && bits == 8) {
            l.coding = sound.formatTag == 6 ? C::ALaw : C::MuLaw;
        } else {
            return l;
        }
        // Rounded up to whole bytes: 12 bits take 2 bytes, 24 bits take 3.
        l.sampleBytes = (bits + 7) / 8;
        l.channels = channels;
        // A block may be padded beyond its samples; it is never shorter than they are.
        l.frameBytes = std::max<uint32_t>(sound.format.nBlockAlign, channels * l.sampleBytes);
        l.drawable = true;
        return l;
    }
    switch (sound.formatTag) {
        case PHONE_LINEAR:
            if (bits != 8 && bits != 16) return l;
            // Headerless 8-bit linear sound is signed, unlike 8-bit PCM in a wave file.
            l.coding = bits == 8 ? C::Signed8 : C::Signed16;
            l.sampleBytes = l.frameBytes = bits / 8;
            break;
        case PHONE_ALAW:
            l.coding = C::ALaw;
            l.sampleBytes = l.frameBytes = 1;
            break;
        case PHONE_MULAW:
            l.coding = C::MuLaw;
            l.sampleBytes = l.frameBytes = 1;
            break;
        case PHONE_OKI_ADPCM:
            l.coding = C::OkiAdpcm;
            // A sample is half a byte, so no whole byte count fits. frameBytes of 1 serves for
            // byte arithmetic here, and start() doubles the count to get frames.
            l.sampleBytes = 0;
            l.frameBytes = 1;
            break;
        default:
            return l;
    }
    l.channels = 1;
    l.drawable = true;
    return l;
}

WaveformScanner::WaveformScanner(const std::string& path, const SoundInfo& sound, size_t columns,
                                 const ScanRange& range)
    : path_(path), sound_(sound), layout_(sampleLayoutOf(sound)), wanted_(columns), range_(range) {}

// The start of a column, rounded up, so that frame f falls in column f * n / frames_ rounded down.
// With 10 frames in 4 columns the starts are 0, 3, 5 and 8, and column 4 would give 10, the end.
// Divides by the column count, so startColumns() sizes cells_ before it asks.
uint64_t WaveformScanner::firstFrameOf(uint64_t column) const {
    const uint64_t n = columnCount();
    return (column * frames_ + n - 1) / n;
}

// Last step of both ways to start; needs frames_ and layout_ settled and count above 0. Returns
// true so that the callers can hand its result straight on.
bool WaveformScanner::startColumns(size_t count) {
    lanes_ = std::min<size_t>(layout_.channels, kMaxLanes);
    cells_.assign(count * lanes_, WaveColumn{});
    column_ = 0;
    frame_ = 0;
    nextStart_ = firstFrameOf(1);
    return true;
}

// Returns true if there is something to scan; otherwise status_ holds the reason, which is Done
// for an empty stretch. started_ is set first, so a failed start is not tried again by the next
// step().
bool WaveformScanner::start() {
    started_ = true;
    if (!layout_.drawable) {
        status_ = SummaryStatus::NoPicture;
        return false;
    }
    if (sound_.libraryFormat != 0) {
        // G.711 in a wave file is drawn from its bytes, as the headerless files are.
        const auto g711 = g711WaveFormat(sound_.libraryFormat, sound_.format.nChannels);
        const auto data = g711 ? findDataChunk(path_) : std::nullopt;
        if (!data) return startDecoder();
        sound_ = describePhone(*g711, sound_.format.nSamplesPerSec);
        sound_.dataOffset = data->offset;
        sound_.dataLength = data->size;
        // The layout made in the constructor was for decoded 16-bit frames; the bytes now read
        // from the data chunk need their own.
        layout_ = sampleLayoutOf(sound_);
    }
    file_ = platform::File::openRead(path_);
    const auto size = file_.isOpen() ? file_.size() : std::nullopt;
    if (!size) {
        status_ = SummaryStatus::CannotOpen;
        return false;
    }
    // A data offset at or past the end of the file gives 0 here instead of wrapping round, and a
    // stated length longer than the file is cut to what is there.
    const uint64_t present = *size > sound_.dataOffset ? *size - sound_.dataOffset : 0;
    const uint64_t bytes = std::min<uint64_t>(sound_.dataLength, present);
    const bool adpcm = layout_.coding == SampleLayout::Coding::OkiAdpcm;
    // A trailing piece of a frame is no sample.
    const uint64_t soundFrames = adpcm ? 2 * bytes : bytes / layout_.frameBytes;
    // The start is clamped before the count, so the subtraction cannot go below zero and first +
    // count is not formed from unclamped values. In a sound of 1000 frames, a range of 500 from
    // frame 900 becomes 100 frames from 900.
    first_ = std::min(range_.first, soundFrames);
    frames_ = std::min(range_.count, soundFrames - first_);
    uint64_t from = first_ * layout_.frameBytes;
    uint64_t to = (first_ + frames_) * layout_.frameBytes;
    adpcmInit(adpcm_);
    if (adpcm) {
        // Two frames a byte, and a decoder that must have seen every byte before the first.
        from = 0;
        // A saved state is of use only if it lies at or before the byte of the first frame;
        // otherwise decoding begins at byte 0 with the fresh state.
        if (range_.warmByte <= first_ / 2) {
            from = range_.warmByte;
            adpcm_ = range_.warmState;
        }
        // Frames to decode and drop before the first wanted one. For 10 frames from 1001 with a
        // state for byte 400, skip_ is 1001 - 800 = 201, and reading ends before byte (1001 + 10 +
        // 1) / 2 = 506, rounded up to take in the last half byte.
        skip_ = first_ - 2 * from;
        to = (first_ + frames_ + 1) / 2;
    }
    bytesTotal_ = bytesLeft_ = to - from;
    // Never more columns than frames, so no column is left without a frame of its own.
    const size_t count = static_cast<size_t>(std::min<uint64_t>({wanted_, frames_, kMaxColumns}));
    if (count == 0) {
        frames_ = 0;
        bytesLeft_ = bytesTotal_ = 0;
        status_ = SummaryStatus::Done;
        return false;
    }
    // A whole number of frames, and at least one even if a frame is larger than kBlockSize, so no
    // frame is split between two full blocks.
    const size_t block = std::max<size_t>(1, kBlockSize / layout_.frameBytes) * layout_.frameBytes;
    if (!buffer_.allocate(block)) {
        status_ = SummaryStatus::NoMemory;
        return false;
    }
    if (!file_.seek(sound_.dataOffset + from)) {
        status_ = SummaryStatus::ReadFailed;
        return false;
    }
    if (adpcm) {
        // Enough points to start again near any slice, and never one for each block.
        byte_ = resumeFrom_ = from;
        // The interval grows with the stretch to keep the list at 8192 states or fewer. Up to 32
        // MiB it is 4096 bytes; 100,000,000 bytes give 12208.
        resumeEvery_ = std::max<uint64_t>(4096, (bytesTotal_ + 8191) / 8192);
        nextResume_ = from;
    }
    return startColumns(count);
}

// The nearest saved decoder state at or before a frame, with its byte position counted from the
// start of the data, as start() counts warmByte. With states each 4096 bytes from 0, frame 20000
// is in byte 10000 and gets the state for byte 8192. While the scan is still under way the last
// state saved so far is the limit; a frame before the first one gets a default result.
AdpcmResume WaveformScanner::adpcmResumeBefore(uint64_t frame) const {
    const uint64_t byte = frame / 2;
    if (resume_.empty() || byte < resumeFrom_) return {};
    const uint64_t k = std::min<uint64_t>((byte - resumeFrom_) / resumeEvery_, resume_.size() - 1);
    return {resumeFrom_ + k * resumeEvery_, resume_[static_cast<size_t>(k)]};
}

bool WaveformScanner::startDecoder() {
    decoder_ = std::make_unique<LibraryDecoder>();
    // stepDecoder() steps through the samples by the layout's channel count, so a decoder that
    // gives another count is refused.
    if (decoder_->openSource(path_, sound_) != LibraryDecoder::OpenResult::Ok ||
        static_cast<uint32_t>(decoder_->channels()) != layout_.channels) {
        status_ = SummaryStatus::CannotOpen;
        return false;
    }
    const uint64_t soundFrames = sound_.sampleCount;
    first_ = std::min(range_.first, soundFrames);
    frames_ = std::min(range_.count, soundFrames - first_);
    // Counts decoded bytes, not bytes of the file, so that stepDecoder() and percentDone() can use
    // the same counters as a plain read.
    bytesTotal_ = bytesLeft_ = frames_ * layout_.frameBytes;
    const size_t count = static_cast<size_t>(std::min<uint64_t>({wanted_, frames_, kMaxColumns}));
    if (count == 0) {
        frames_ = bytesLeft_ = bytesTotal_ = 0;
        status_ = SummaryStatus::Done;
        return false;
    }
    if (first_ > 0 && !decoder_->seekFrame(first_)) {
        status_ = SummaryStatus::ReadFailed;
        return false;
    }
    if (!buffer_.allocate(kBlockSize)) {
        status_ = SummaryStatus::NoMemory;
        return false;
    }
    return startColumns(count);
}

bool WaveformScanner::stepDecoder(size_t blocks) {
    auto* samples = reinterpret_cast<int16_t*>(buffer_.data());
    const uint32_t channels = layout_.channels;
    for (size_t b = 0; b < blocks && bytesLeft_ > 0; ++b) {
        const uint64_t want = std::min<uint64_t>(buffer_.size(), bytesLeft_) / layout_.frameBytes;
        size_t got = 0;
        // The decoder may give fewer frames than asked for without being at its end; a read of 0
        // is what ends the block early.
        while (got < want) {
            const size_t n =
                decoder_->read(samples + got * channels, static_cast<size_t>(want) - got);
            if (n == 0) break;
            got += n;
        }
        // Past the frames the file stated the picture has no columns.
        const size_t taken = static_cast<size_t>(std::min<uint64_t>(got, frames_ - frame_));
        for (size_t f = 0; f < taken; ++f) {
            for (uint32_t c = 0; c < channels; ++c) take(c, samples[f * channels + c]);
            endFrame();
        }
        bytesLeft_ -= taken * layout_.frameBytes;
        if (got < want) {
            // A decoder may end a little before the length the file stated.
            status_ = decoder_->failed() ? SummaryStatus::ReadFailed : SummaryStatus::Done;
            decoder_.reset();
            buffer_.release();
            return false;
        }
    }
    if (bytesLeft_ > 0) return true;
    status_ = SummaryStatus::Done;
    decoder_.reset();
    buffer_.release();
    return false;
}

// Expects whole frames: the loops test for the end only between frames. Moving on by frameBytes
// also passes over padding after the last channel.
void WaveformScanner::consume(const uint8_t* p, size_t bytes) {
    using C = SampleLayout::Coding;
    const uint32_t channels = layout_.channels;
    const uint32_t frameBytes = layout_.frameBytes;
    const uint32_t width = layout_.sampleBytes;
    const uint8_t* end = p + bytes;
    switch (layout_.coding) {
        case C::OkiAdpcm:
            return consumeAdpcm(p, end);
        case C::Signed16:
            // Wider samples count by their two most significant bytes.
            for (; p < end; p += frameBytes) {
                // Samples are little-endian, so the top bytes come last: for 24 bits this starts
                // at byte 1 of 3, for 16 bits at byte 0.
                const uint8_t* s = p + width - 2;
                for (uint32_t c = 0; c < channels; ++c, s += width)
                    take(c, platform::loadSample(s));
                endFrame();
            }
            return;
        case C::Unsigned8:
            // Centred on 128 and scaled to 16 bits: 0 becomes -32768, 128 becomes 0 and 255
            // becomes 32512.
            for (; p < end; p += frameBytes) {
                for (uint32_t c = 0; c < channels; ++c)
                    take(c, static_cast<int16_t>((p[c] - 128) * 256));
                endFrame();
            }
            return;
        case C::Signed8:
            for (; p < end; p += frameBytes) {
                take(0, static_cast<int16_t>(static_cast<int8_t>(*p) * 256));
                endFrame();
            }
            return;
        case C::ALaw:
        case C::MuLaw:
            for (; p < end; p += frameBytes) {
                for (uint32_t c = 0; c < channels; ++c)
                    take(c, layout_.coding == C::ALaw ? alawDecode(p[c]) : mulawDecode(p[c]));
                endFrame();
            }
            return;
    }
}

void WaveformScanner::consumeAdpcm(const uint8_t* p, const uint8_t* end) {
    for (; p < end; ++p, ++byte_) {
        // Saved before the byte is decoded, so a later scan that starts at this byte has the state
        // it needs.
        if (byte_ == nextResume_) {
            resume_.push_back(adpcm_);
            nextResume_ += resumeEvery_;
        }
        // The high half of the byte is the earlier sample.
        for (const int code : {*p >> 4, *p & 15}) {
            const auto v = static_cast<int16_t>(adpcmDecode(code, adpcm_) * 16);
            // Skipped codes have been decoded all the same, because the state for the next code
            // depends on them. The test of frame_ drops the spare half byte when the stretch ends
            // in the middle of a byte.
            if (skip_ > 0) {
                --skip_;
            } else if (frame_ < frames_) {
                take(0, v);
                endFrame();
            }
        }
    }
}

// Handles up to the given number of blocks and returns true while more remain, so a caller can do
// other work between calls. After false, status() tells a finished scan from a failed one, and
// further calls do nothing.
bool WaveformScanner::step(size_t blocks) {
    if (!started_ && !start()) return false;
    if (status_ != SummaryStatus::Running) return false;
    if (decoder_) return stepDecoder(blocks);
    for (size_t b = 0; b < blocks && bytesLeft_ > 0; ++b) {
        const size_t want = static_cast<size_t>(std::min<uint64_t>(buffer_.size(), bytesLeft_));
        const size_t got = file_.read(buffer_.data(), want);
        const size_t whole = got - got % layout_.frameBytes;
        consume(buffer_.data(), whole);
        bytesLeft_ -= got;
        // start() cut the length to what the file held, so a short read is a failure and not the
        // end of the sound. The whole frames that did arrive have already been counted.
        if (got < want) {
            status_ = SummaryStatus::ReadFailed;
            file_.close();
            buffer_.release();
            return false;
        }
    }
    if (bytesLeft_ > 0) return true;
    status_ = SummaryStatus::Done;
    file_.close();
    buffer_.release();
    return false;
}

int WaveformScanner::percentDone() const {
    // No bytes to read means either a scan that has not begun, 0, or one that ended with nothing
    // to do, 100.
    if (bytesTotal_ == 0) return status_ == SummaryStatus::Running ? 0 : 100;
    return static_cast<int>((bytesTotal_ - bytesLeft_) * 100 / bytesTotal_);
}

// Joins the lanes into one picture: the lowest low and the highest high among them for each
// column.
std::vector<WaveColumn> WaveformScanner::columns() const {
    std::vector<WaveColumn> out(columnCount());
    for (size_t i = 0; i < out.size(); ++i)
        for (size_t lane = 0; lane < lanes_; ++lane) {
            const WaveColumn& c = column(i, lane);
            out[i].low = std::min(out[i].low, c.low);
            out[i].high = std::max(out[i].high, c.high);
        }
    return out;
}

std::vector<WaveColumn> WaveformScanner::laneColumns(size_t lane) const {
    std::vector<WaveColumn> out(columnCount());
    for (size_t i = 0; i < out.size(); ++i) out[i] = column(i, lane);
    return out;
}

WaveformSummary summarizeWaveform(const std::string& path, const SoundInfo& sound, size_t columns) {
    WaveformScanner scanner(path, sound, columns);
    // On failure the loop ends too, and the summary then carries the status with whatever columns
    // had been gathered.
    while (scanner.step(16)) {
    }
    WaveformSummary out{scanner.status(), scanner.columns(), {}, scanner.frames()};
    for (size_t lane = 0; lane < scanner.lanes(); ++lane)
        out.lanes.push_back(scanner.laneColumns(lane));
    return out;
}

// Fits the columns to a width in pixels. A pixel covers each column it touches, even in part, so
// no peak is lost: with 10 columns on 4 pixels, pixel 0 takes columns 0 to 2 and pixel 1 takes 2
// to 4. With more pixels than columns, neighbouring pixels repeat a column.
std::vector<WaveColumn> foldColumns(const std::vector<WaveColumn>& columns, size_t width) {
    std::vector<WaveColumn> out(width);
    const uint64_t n = columns.size();
    if (n == 0) return out;
    for (uint64_t x = 0; x < width; ++x) {
        const uint64_t first = x * n / width;
        const uint64_t last = std::max(first + 1, ((x + 1) * n + width - 1) / width);
        WaveColumn& o = out[x];
        for (uint64_t j = first; j < last && j < n; ++j) {
            if (columns[j].empty()) continue;
            o.low = std::min(o.low, columns[j].low);
            o.high = std::max(o.high, columns[j].high);
        }
    }
    return out;
}

namespace {

// The form follows the whole duration, so the marks of one scale look alike. At a step of 0.5 s in
// a sound of two minutes, 65.5 s reads 1:05.5; under a minute, a step of 0.05 s gives 0.25 s.
std::string tickLabel(uint64_t us, uint64_t stepUs, uint64_t durationUs) {
    char text[48];
    const unsigned long long s = us / 1000000;
    int decimals = 0;
    // One decimal for each power of ten the step lies below a second: 500000 gives 1, 50000 gives
    // 2, 10 gives 5.
    for (uint64_t d = 1000000; stepUs < d && decimals < 6; d /= 10) ++decimals;
    if (durationUs >= 60000000) {
        // Seconds in their minute, with as many decimals as the step needs.
        char seconds[24];
        if (decimals == 0)
            std::snprintf(seconds, sizeof seconds, "%02llu", s % 60);
        else
            std::snprintf(seconds, sizeof seconds, "%0*.*f", decimals + 3, decimals,
                          static_cast<double>(us % 60000000) / 1e6);
        if (durationUs >= 3600000000)
            std::snprintf(text, sizeof text, "%llu:%02llu:%s", s / 3600, s / 60 % 60, seconds);
        else
            std::snprintf(text, sizeof text, "%llu:%s", s / 60, seconds);
        return text;
    }
    std::snprintf(text, sizeof text, "%.*f s", decimals, static_cast<double>(us) / 1e6);
    return text;
}

// Takes the smallest step whose marks are at least minSpacing pixels apart, then lists the marks
// within pixels from to to. For 10 s on 500 pixels with a spacing of 60, a step must be 1.2 s or
// more, so 2 s is taken: marks at 0, 100, 200, 300 and 400. The one at 10 s would be pixel 500,
// outside the picture. Products are formed in 128 bits, as time times width can exceed 64.
std::vector<TimeTick> ticksFrom(uint64_t durationUs, uint64_t width, int minSpacing, uint64_t from,
                                uint64_t to, uint64_t fewestUs) {
    std::vector<TimeTick> ticks;
    if (durationUs == 0 || width == 0 || from > to) return ticks;
    using Wide = unsigned __int128;
    // Must stay in ascending order, since the search stops at the first step that fits.
    static constexpr uint64_t kSteps[] = {
        10,        20,        50,         100,        200,        500,        1000,      2000,
        5000,      10000,     20000,      50000,      100000,     200000,     500000,    1000000,
        2000000,   5000000,   10000000,   15000000,   30000000,   60000000,   120000000, 300000000,
        600000000, 900000000, 1800000000, 3600000000, 7200000000, 10800000000};
    const uint64_t spacing = static_cast<uint64_t>(std::max(minSpacing, 1));
    uint64_t step = 0;
    for (uint64_t s : kSteps)
        if (s >= fewestUs && Wide(s) * width >= Wide(spacing) * durationUs) {
            step = s;
            break;
        }
    // No listed step is wide enough, so the largest, three hours, is doubled until it is.
    if (step == 0) {
        step = kSteps[std::size(kSteps) - 1];
        while (Wide(step) * width < Wide(spacing) * durationUs) step *= 2;
    }
    to = std::min(to, width - 1);
    // The first mark at or after pixel `from`.
    const auto firstUs = static_cast<uint64_t>(Wide(from) * durationUs / width);
    // Rounding down to a multiple of the step may begin one mark too early; the test against from
    // drops it. Counting from multiples keeps the marks in place when the view scrolls.
    for (uint64_t t = firstUs / step * step; t <= durationUs; t += step) {
        const auto x = static_cast<uint64_t>(Wide(t) * width / durationUs);
        if (x > to) break;
        if (x < from) continue;
        ticks.push_back({static_cast<int64_t>(x), tickLabel(t, step, durationUs)});
    }
    return ticks;
}

}  // namespace

std::vector<TimeTick> timeTicks(uint64_t durationMs, int width, int minSpacing) {
    if (width <= 0) return {};
    return timeTicks(durationMs, static_cast<uint64_t>(width), minSpacing, 0,
                     static_cast<uint64_t>(width) - 1);
}

std::vector<TimeTick> timeTicks(uint64_t durationMs, uint64_t width, int minSpacing, uint64_t from,
                                uint64_t to) {
    // The floor of 1000 microseconds keeps the steps at a millisecond or more, however wide the
    // picture.
    return ticksFrom(durationMs * 1000, width, minSpacing, from, to, 1000);
}

std::vector<TimeTick> timeTicksMicros(uint64_t durationUs, uint64_t width, int minSpacing,
                                      uint64_t from, uint64_t to) {
    // With no floor, the steps can go down to the 10 microseconds at the head of the list.
    return ticksFrom(durationUs, width, minSpacing, from, to, 0);
}

}  // namespace telvane
