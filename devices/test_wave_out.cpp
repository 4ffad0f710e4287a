/*
 * Stands in for an output device without making a sound: write() queues the caller's buffers, and
 * playback moves only when playBytes() or finishNext() is called, which copy the bytes into
 * played_. Result codes can be forced through answers_, and the control calls are logged in
 * calls_. Playback works on the front of the queue, with partial_ as the offset reached in that
 * buffer. A buffer must be prepared before write(), and close() is refused until the queue has
 * been drained.
 */
#include "devices/test_wave_out.h"

#include <algorithm>

namespace telvane::devices {

TestWaveOut::~TestWaveOut() {
    // Hands back buffers still queued, so whatever notify_ reaches must outlive this object.
    if (open_) reset();
}

int TestWaveOut::query(const WaveFormat&, bool allowSync) {
    calls_.push_back(allowSync ? "query sync" : "query");
    return allowSync ? answers_.querySync : answers_.query;
}

int TestWaveOut::open(const WaveFormat& format, bool allowSync, DoneNotify notify) {
    calls_.push_back(allowSync ? "open sync" : "open");
    if (open_) return answer::kAllocated;
    // Unless answers_.open forces a failure, open agrees with query: with query 35 and querySync
    // 0, it fails without allowSync and succeeds with it.
    const int a = answers_.open != answer::kNoError ? answers_.open
                  : allowSync                       ? answers_.querySync
                                                    : answers_.query;
    if (a != answer::kNoError) return a;
    format_ = format;
    notify_ = std::move(notify);
    open_ = true;
    paused_ = false;
    bytesPlayed_ = 0;
    return answer::kNoError;
}

int TestWaveOut::prepare(WaveBuffer& buffer) {
    if (answers_.prepare != answer::kNoError) return answers_.prepare;
    return WaveOut::prepare(buffer);
}

int TestWaveOut::write(WaveBuffer& buffer) {
    calls_.push_back("write " + std::to_string(buffer.length));
    if (!open_) return answer::kBadDevice;
    if (!buffer.prepared) return answer::kUnprepared;
    // Counts only writes to an open device with a prepared buffer. The count moves on even when
    // this check fails, so a retry gets past it.
    if (writes_++ == answers_.writeFailAt) return answer::kError;
    if (answers_.write != answer::kNoError) return answers_.write;
    buffer.done = false;
    buffer.queued = true;
    queue_.push_back(&buffer);
    return answer::kNoError;
}

int TestWaveOut::pause() {
    calls_.push_back("pause");
    if (!open_) return answer::kBadDevice;
    paused_ = true;
    return answer::kNoError;
}

int TestWaveOut::restart() {
    calls_.push_back("restart");
    if (!open_) return answer::kBadDevice;
    paused_ = false;
    return answer::kNoError;
}

int TestWaveOut::reset() {
    calls_.push_back("reset");
    if (!open_) return answer::kBadDevice;
    std::deque<WaveBuffer*> back;
    // The queue is emptied before the callbacks run, so a buffer written from notify_ joins the
    // new queue and is not handed back by this loop.
    back.swap(queue_);
    partial_ = 0;
    bytesPlayed_ = 0;
    paused_ = false;
    for (WaveBuffer* b : back) {
        b->queued = false;
        b->done = true;
        if (notify_) notify_(b);
    }
    return answer::kNoError;
}

int TestWaveOut::position(Position& p) {
    if (!open_) return answer::kBadDevice;
    p.unit = answers_.unit;
    // At least 1, so a zero block align cannot divide by zero. With 4-byte frames at 8000 Hz,
    // 16000 bytes are 4000 frames, or 500 ms.
    const uint32_t frameBytes = std::max<uint32_t>(format_.nBlockAlign, 1);
    const uint64_t frames = bytesPlayed_ / frameBytes;
    switch (answers_.unit) {
        case PositionUnit::Bytes: p.value = static_cast<uint32_t>(bytesPlayed_); break;
        case PositionUnit::Samples: p.value = static_cast<uint32_t>(frames); break;
        case PositionUnit::Milliseconds:
            p.value = format_.nSamplesPerSec == 0
                          ? 0
                          : static_cast<uint32_t>(frames * 1000 / format_.nSamplesPerSec);
            break;
    }
    return answer::kNoError;
}

int TestWaveOut::close() {
    calls_.push_back("close");
    if (!open_) return answer::kBadDevice;
    if (!queue_.empty()) return answer::kStillPlaying;
    open_ = false;
    notify_ = nullptr;
    return answer::kNoError;
}

bool TestWaveOut::playBytes(uint32_t bytes) {
    if (!open_ || paused_ || queue_.empty()) return false;
    WaveBuffer* b = queue_.front();
    // Stops at the end of the front buffer: for 100 bytes, two calls of 60 copy 60 and then 40.
    // The buffer stays queued until finishNext().
    const uint32_t n = std::min(bytes, b->length - partial_);
    played_.insert(played_.end(), b->data + partial_, b->data + partial_ + n);
    partial_ += n;
    bytesPlayed_ += n;
    return true;
}

bool TestWaveOut::finishNext() {
    if (!open_ || paused_ || queue_.empty()) return false;
    WaveBuffer* b = queue_.front();
    playBytes(b->length - partial_);
    queue_.pop_front();
    // Cleared before notify_ runs, since the callback may write or finish another buffer.
    partial_ = 0;
    b->queued = false;
    b->done = true;
    if (notify_) notify_(b);
    return true;
}

}  // namespace telvane::devices
