/*
 * Plays the part of an input device in tests: sound arrives only when capture is called, on the
 * caller's thread. The usual order is open, prepare and add buffers, start, capture, then reset
 * and close. Several calls are logged in calls_, and answers_ can make chosen ones fail.
 * Everything captured is also kept in recorded_, to compare with what the code under test stored.
 */
#include "devices/test_wave_in.h"

#include <algorithm>

namespace telvane::devices {

TestWaveIn::~TestWaveIn() {
    if (open_) reset();
}

int TestWaveIn::open(const WaveFormat& format, DoneNotify notify) {
    calls_.push_back("open");
    if (open_) return answer::kAllocated;
    if (answers_.open != answer::kNoError) return answers_.open;
    format_ = format;
    notify_ = std::move(notify);
    open_ = true;
    started_ = false;
    bytesRecorded_ = 0;
    // Cleared at open but not at reset: the source runs on after a reset, while the position goes
    // back to 0.
    recorded_.clear();
    return answer::kNoError;
}

int TestWaveIn::prepare(WaveBuffer& buffer) {
    if (answers_.prepare != answer::kNoError) return answers_.prepare;
    return WaveIn::prepare(buffer);
}

int TestWaveIn::add(WaveBuffer& buffer) {
    calls_.push_back("add " + std::to_string(buffer.length));
    if (!open_) return answer::kBadDevice;
    if (!buffer.prepared) return answer::kUnprepared;
    // Only adds that reach this line are counted, and reopening does not restart the count.
    // addFailAt fails the single add whose count matches; answers_.add fails all of them.
    if (adds_++ == answers_.addFailAt) return answer::kError;
    if (answers_.add != answer::kNoError) return answers_.add;
    buffer.done = false;
    buffer.queued = true;
    buffer.recorded = 0;
    queue_.push_back(&buffer);
    return answer::kNoError;
}

int TestWaveIn::start() {
    calls_.push_back("start");
    if (!open_) return answer::kBadDevice;
    if (answers_.start != answer::kNoError) return answers_.start;
    started_ = true;
    return answer::kNoError;
}

int TestWaveIn::reset() {
    calls_.push_back("reset");
    if (!open_) return answer::kBadDevice;
    std::deque<WaveBuffer*> back;
    // The queue is emptied before the callbacks run, so a buffer added by one of them stays
    // queued. A partly filled buffer goes back with recorded telling how much it holds.
    back.swap(queue_);
    started_ = false;
    bytesRecorded_ = 0;
    for (WaveBuffer* b : back) {
        b->queued = false;
        b->done = true;
        if (notify_) notify_(b);
    }
    return answer::kNoError;
}

int TestWaveIn::position(Position& p) {
    if (!open_) return answer::kBadDevice;
    p.unit = answers_.unit;
    const uint32_t frameBytes = std::max<uint32_t>(format_.nBlockAlign, 1);
    const uint64_t frames = bytesRecorded_ / frameBytes;
    switch (answers_.unit) {
        case PositionUnit::Bytes: p.value = static_cast<uint32_t>(bytesRecorded_); break;
        case PositionUnit::Samples: p.value = static_cast<uint32_t>(frames); break;
        case PositionUnit::Milliseconds:
            p.value = format_.nSamplesPerSec == 0
                          ? 0
                          : static_cast<uint32_t>(frames * 1000 / format_.nSamplesPerSec);
            break;
    }
    return answer::kNoError;
}

int TestWaveIn::close() {
    calls_.push_back("close");
    if (!open_) return answer::kBadDevice;
    if (!queue_.empty()) return answer::kStillPlaying;
    open_ = false;
    notify_ = nullptr;
    return answer::kNoError;
}

// Without a source the bytes run 3, 10, 17 and so on, repeating after 256; a given source is
// looped.
uint8_t TestWaveIn::sourceByte(uint64_t n) const {
    if (source_.empty()) return static_cast<uint8_t>(n * 7 + 3);
    return source_[n % source_.size()];
}

// With two buffers of 8 bytes queued, capture(12) returns the first one full and leaves 4 bytes in
// the second, to be continued by the next call. The result is smaller than bytes when the queue
// runs dry.
uint32_t TestWaveIn::capture(uint32_t bytes) {
    uint32_t done = 0;
    // Tested afresh each round because a callback may add buffers, reset or close the device.
    while (open_ && started_ && done < bytes && !queue_.empty()) {
        WaveBuffer* b = queue_.front();
        const uint32_t n = std::min(bytes - done, b->length - b->recorded);
        for (uint32_t i = 0; i < n; ++i) {
            const uint8_t v = sourceByte(recorded_.size());
            b->data[b->recorded + i] = v;
            recorded_.push_back(v);
        }
        b->recorded += n;
        bytesRecorded_ += n;
        done += n;
        if (b->recorded == b->length) {
            queue_.pop_front();
            b->queued = false;
            b->done = true;
            if (notify_) notify_(b);
        }
    }
    return done;
}

}  // namespace telvane::devices
