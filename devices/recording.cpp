/*
 * Records mono PCM into a temporary wave file and copies it elsewhere on request. The device's
 * callback only pushes returned buffers onto done_; drain, wait and stop take them off and pass
 * them to handle, which writes the data and queues full buffers again. active_ counts the buffers
 * the device still holds, and when it falls to 0 the take ends in finish, which completes the
 * header, or in abandon, which empties the file. A stop, a reached limit or a failure sets
 * stopping_ and resets the device, so that the count runs down.
 */
#include "devices/recording.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "platform/little_endian.h"

namespace telvane::devices {

namespace {

// Rounds down to whole sample frames; an alignment of 0 is taken as 1, so the remainder never
// divides by zero.
uint32_t whole(uint32_t bytes, const WaveFormat& f) {
    const uint32_t align = f.nBlockAlign == 0 ? 1 : f.nBlockAlign;
    return bytes - bytes % align;
}

PlaybackMessage message(const char* text) { return {text, kRecordCaption}; }

// How long a stopped device may take to hand back a buffer before it is given up on.
constexpr int kReturnWaitMs = 5000;

}  // namespace

WaveFormat recordFormat(uint32_t rate, uint16_t bits) {
    WaveFormat f;
    f.wFormatTag = WAVE_FORMAT_PCM;
    f.nChannels = 1;
    f.nSamplesPerSec = rate;
    f.nBlockAlign = static_cast<uint16_t>(bits / 8);
    f.nAvgBytesPerSec = f.nBlockAlign * rate;
    f.wBitsPerSample = bits;
    f.cbSize = 0;
    return f;
}

// A format with a zero byte rate still gets room for one frame, as a buffer of length 0 could
// never carry sound.
uint32_t recordBufferBytes(const WaveFormat& f) {
    const uint32_t bytes = whole(f.nAvgBytesPerSec, f);
    return bytes == 0 ? (f.nBlockAlign == 0 ? 1 : f.nBlockAlign) : bytes;
}

// At 11025 Hz and 16 bits, 100 ms of 22050 bytes per second is 2205 bytes, rounded down to 2204 so
// that the cut falls between samples. The product is taken in 64 bits to keep it from overflowing.
uint32_t recordTrimBytes(const WaveFormat& f) {
    return whole(static_cast<uint32_t>(uint64_t{100} * f.nAvgBytesPerSec / 1000), f);
}

uint16_t peakOf(const uint8_t* data, uint32_t bytes, uint16_t bits) {
    int peak = 0;
    if (bits == 8) {
        // 8-bit samples are unsigned around 128; times 256 puts them on the 16-bit scale, so 0
        // gives 32768 and 255 gives 32512.
        for (uint32_t i = 0; i < bytes; ++i) peak = std::max(peak, std::abs((data[i] - 128) * 256));
    } else {
        // An odd last byte is half a sample and is left out.
        for (uint32_t i = 0; i + 1 < bytes; i += 2) {
            const int16_t v = platform::loadSample(data + i);
            // Widened to int first: the magnitude of -32768 does not fit in 16 signed bits, but
            // 32768 does fit the unsigned result.
            peak = std::max(peak, std::abs(int{v}));
        }
    }
    return static_cast<uint16_t>(peak);
}

// Maps -60..0 dBFS linearly onto 0..100. A peak of 32768 is 0 dBFS and gives 100; 3277 is about
// -20 dBFS and gives 67; a peak of 1, about -90 dBFS, is clamped to 0. Silence returns early
// because its logarithm is minus infinity.
int meterPercent(uint16_t peak) {
    if (peak == 0) return 0;
    const double dbfs = 20.0 * std::log10(peak / 32768.0);
    return std::clamp(static_cast<int>(std::lround((dbfs + 60.0) * 100.0 / 60.0)), 0, 100);
}

uint32_t recordedMs(uint32_t bytes, const WaveFormat& f) {
    if (f.nAvgBytesPerSec == 0) return 0;
    return static_cast<uint32_t>(uint64_t{bytes} * 1000 / f.nAvgBytesPerSec);
}

std::string recordLengthText(uint32_t bytes, const WaveFormat& f) {
    const uint32_t ms = recordedMs(bytes, f);
    return timeText(ms, ms >= 60000);
}

std::string formatText(const WaveFormat& f) {
    return std::to_string(f.wBitsPerSample) + " bits PCM";
}

Recording::Recording(WaveIn& device, std::string tempPath)
    : device_(device), tempPath_(std::move(tempPath)) {}

// Stopping comes first: the device writes into memory_ until it has returned its buffers.
Recording::~Recording() {
    if (recording_) stop();
    freeBuffers();
}

std::optional<PlaybackMessage> Recording::start(const WaveFormat& format, uint32_t limitBytes) {
    peak_ = 0;
    if (recording_) return std::nullopt;
    format_ = format;
    limit_ = whole(limitBytes, format_);
    deviceFailed_ = false;
    // The callback may run on the device's thread, so it touches nothing but the queue.
    const int opened = device_.open(format_, [this](WaveBuffer* b) { done_.push(b); });
    if (opened != answer::kNoError)
        return message(opened == answer::kBadFormat ? kRecordFormatText : kRecordOpenText);
    deviceOpen_ = true;
    // A buffer left from an earlier take would otherwise be counted against active_.
    done_.clear();
    failed_ = false;
    stopping_ = false;
    error_.reset();

    // The old recording is gone from here on, saved or not.
    file_ = platform::File::create(tempPath_);
    tempPresent_ = file_.isOpen();
    saved_ = true;
    written_ = 0;
    bool ok = file_.isOpen();
    if (ok) {
        file_.enableBuffering();
        // The RIFF size at offset 4 and the data size at offset 40 stay 0 until finish knows them.
        uint8_t h[kRecordHeaderSize] = {'R', 'I', 'F', 'F', 0,   0,   0,  0, 'W', 'A',
                                        'V', 'E', 'f', 'm', 't', ' ', 16, 0, 0,   0};
        const auto fmt = format_.toBytes();
        for (int i = 0; i < 16; ++i) h[20 + i] = fmt[i];
        h[36] = 'd';
        h[37] = 'a';
        h[38] = 't';
        h[39] = 'a';
        ok = file_.writeAll(h, sizeof h);
    }
    const uint32_t length = recordBufferBytes(format_);
    active_ = 0;
    // Buffers are queued before the device starts, so the first sound has somewhere to go. The
    // first failure ends the loop with ok false, and abandon below takes back what was already
    // queued.
    for (int i = 0; ok && i < kRecordBuffers; ++i) {
        WaveBuffer& b = buffers_[i];
        b = WaveBuffer{};
        ok = memory_[i].allocate(length);
        if (!ok) break;
        b.data = memory_[i].data();
        b.length = length;
        ok = device_.prepare(b) == answer::kNoError && device_.add(b) == answer::kNoError;
        if (ok) ++active_;
    }
    trim_ = recordTrimBytes(format_);
    leadIn_ = trim_;
    if (ok) ok = device_.start() == answer::kNoError;
    if (!ok) {
        abandon();
        return message(kRecordErrorText);
    }
    recording_ = true;
    return std::nullopt;
}

// Bounded: a device faster than real time refills a buffer as soon as it is queued again, and
// the owner must get to look at the length between buffers.
void Recording::drain() {
    for (int i = 0; i < kRecordBuffers; ++i) {
        WaveBuffer* b = done_.pop();
        if (b == nullptr) return;
        handle(b);
    }
}

bool Recording::wait(int timeoutMs) {
    WaveBuffer* b = done_.waitPop(timeoutMs);
    if (b == nullptr) return false;
    handle(b);
    return true;
}

void Recording::handle(WaveBuffer* b) {
    if (!recording_) return;
    device_.unprepare(*b);
    --active_;
    if (b->error != answer::kNoError && !failed_) {
        // The device broke: what it handed back cannot be trusted, and the take is lost.
        failed_ = true;
        deviceFailed_ = true;
        error_ = message(kRecordErrorText);
    }
    // Kept aside because b->recorded is zeroed before the test for a full buffer below.
    const uint32_t r = b->recorded;
    if (r > 0 && !failed_) {
        // Only the first buffer starts with the lead-in; a take stopped within it is kept whole.
        const uint32_t skip = r > leadIn_ ? leadIn_ : 0;
        // An empty buffer does not get here, so the lead-in stays due until the first one with
        // data.
        leadIn_ = 0;
        uint32_t n = r - skip;
        // With a limit of 10000 and 7200 bytes written, a buffer of 8000 yields only 2800. The
        // inner min keeps the unsigned subtraction from wrapping.
        if (limit_ > 0) n = std::min(n, limit_ - std::min(written_, limit_));
        peak_ = peakOf(b->data + skip, r - skip, format_.wBitsPerSample);
        if (n > 0 && !file_.writeAll(b->data + skip, n)) {
            failed_ = true;
            error_ = message(kRecordErrorText);
        } else {
            written_ += n;
        }
    }
    b->recorded = 0;
    const bool limitReached = limit_ > 0 && written_ >= limit_;
    // stopping_ also keeps the reset to one per take: the buffers it hands back pass through here
    // as well and may still see the limit reached.
    if ((failed_ || limitReached) && !stopping_) {
        stopping_ = true;
        device_.reset();
    }
    // Only a full buffer is queued again. One that the device refuses drops out of active_, and
    // the take ends when the last of them is gone.
    if (!stopping_ && r == b->length) {
        if (device_.prepare(*b) == answer::kNoError && device_.add(*b) == answer::kNoError)
            ++active_;
    }
    if (active_ > 0) return;
    if (failed_)
        abandon();
    else
        finish();
}

void Recording::finish() {
    // Only an open-ended take loses its tail; one no longer than the trim is kept whole.
    if (limit_ == 0 && written_ > trim_) written_ -= trim_;
    // RIFF chunks are padded to an even length. The pad counts in the RIFF size but not in the
    // data size: 7201 data bytes give 7238 at offset 4, 7201 at offset 40 and a file of 7246
    // bytes.
    const uint32_t pad = written_ & 1u;
    // After a trim this moves back over the dropped tail, so the pad byte lands right behind the
    // kept data.
    bool ok = file_.seek(kRecordHeaderSize + uint64_t{written_});
    if (ok && pad) {
        const uint8_t zero = 0;
        ok = file_.writeAll(&zero, 1);
    }
    uint8_t size[4];
    platform::storeLittle32(size, 36 + written_ + pad);
    ok = ok && file_.seek(4) && file_.writeAll(size, 4);
    platform::storeLittle32(size, written_);
    ok = ok && file_.seek(40) && file_.writeAll(size, 4);
    // Closed even after a failure, hence close before the test of ok. The resize must follow the
    // close, or buffered bytes written late could lengthen the file again.
    ok = file_.close() && ok;
    // What the trim took back must not linger after the data.
    std::error_code ec;
    if (ok) std::filesystem::resize_file(tempPath_, kRecordHeaderSize + written_ + pad, ec);
    if (!ok || ec) {
        abandon();
        error_ = message(kRecordErrorText);
        return;
    }
    if (deviceOpen_) device_.close();
    deviceOpen_ = false;
    recording_ = false;
    stopping_ = false;
    saved_ = false;
    freeBuffers();
}

// Gives up the recording: the device stopped and closed, the temporary file left empty.
void Recording::abandon() {
    if (deviceOpen_) {
        // The reset returns queued buffers through done_; they are thrown away, since active_ is
        // zeroed here and nothing is to be written any more.
        device_.reset();
        done_.clear();
        device_.close();
        deviceOpen_ = false;
    }
    file_.close();
    if (tempPresent_) {
        platform::File empty = platform::File::create(tempPath_);
        empty.close();
    }
    active_ = 0;
    written_ = 0;
    recording_ = false;
    stopping_ = false;
    saved_ = true;
    freeBuffers();
}

// The descriptors point into memory_, so they are cleared before it is released.
void Recording::freeBuffers() {
    for (WaveBuffer& b : buffers_) b = WaveBuffer{};
    for (platform::Buffer& m : memory_) m.release();
}

// Each handle call lowers active_; the one that brings it to 0 runs finish or abandon, which
// clears recording_ and ends the loop.
void Recording::stop() {
    if (!recording_) return;
    stopping_ = true;
    device_.reset();
    while (recording_) {
        WaveBuffer* b = done_.waitPop(kReturnWaitMs);
        if (b == nullptr) {
            // A device that keeps its buffers: what reached the file is kept.
            active_ = 0;
            finish();
            break;
        }
        handle(b);
    }
}

TakeEnd recordToLimit(Recording& r, const std::function<bool()>& stopAsked, int pollMs) {
    // The limit as start rounded it to whole samples, not the number the caller passed.
    const uint32_t limit = r.limit();
    while (r.recording()) {
        if (stopAsked && stopAsked()) {
            r.stop();
            return TakeEnd::Stopped;
        }
        // Done buffers come in on the device's thread; they are dealt with here.
        r.wait(pollMs);
    }
    if (r.hasError()) return TakeEnd::Failed;
    if (r.written() < limit) {
        // The device ended the recording before the asked length was in.
        r.setError(message(kRecordErrorText));
        return TakeEnd::Failed;
    }
    return TakeEnd::Complete;
}

// Swapping empties error_, so a message is handed out once.
std::optional<PlaybackMessage> Recording::takeError() {
    std::optional<PlaybackMessage> e;
    e.swap(error_);
    return e;
}

uint32_t Recording::positionMs() {
    if (!recording_) return 0;
    Position p;
    if (device_.position(p) != answer::kNoError) return 0;
    // The device picks the unit of its answer: at 8000 Hz and 16 bits, 4000 samples or 8000 bytes
    // both come out as 500 ms.
    switch (p.unit) {
        case PositionUnit::Milliseconds:
            return p.value;
        case PositionUnit::Samples:
            return format_.nSamplesPerSec == 0
                       ? 0
                       : static_cast<uint32_t>(uint64_t{p.value} * 1000 / format_.nSamplesPerSec);
        case PositionUnit::Bytes:
            return recordedMs(p.value, format_);
    }
    return 0;
}

std::optional<PlaybackMessage> Recording::copyTo(const std::string& path) {
    platform::Buffer block;
    if (!block.allocate(kRecordCopyBlock)) return message(kRecordNoMemoryText);
    platform::File in = platform::File::openRead(tempPath_);
    if (!in.isOpen()) return message(kRecordErrorText);
    // The data goes to target.path() and takes the place of path only at commit, which must follow
    // a successful close of out.
    platform::ReplacingOutput target(path);
    platform::File out = platform::File::create(target.path());
    if (!out.isOpen()) return message(kRecordOutputText);
    for (;;) {
        const size_t n = in.read(block.data(), kRecordCopyBlock);
        if (n == 0) break;
        if (!out.writeAll(block.data(), n)) {
            out.close();
            return message(kRecordOutputText);
        }
    }
    if (!out.close() || !target.commit()) return message(kRecordOutputText);
    return std::nullopt;
}

std::optional<PlaybackMessage> Recording::saveAs(const std::string& path) {
    // A failed copy returns before discard, so the temporary file and saved_ stay as they were and
    // another path can be tried.
    if (auto failed = copyTo(path)) return failed;
    discard();
    saved_ = true;
    return std::nullopt;
}

void Recording::discard() {
    if (tempPresent_) platform::removeOutput(tempPath_);
    tempPresent_ = false;
}

}  // namespace telvane::devices
