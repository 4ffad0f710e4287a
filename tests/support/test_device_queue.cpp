/*
 * Keeps the buffers lent to a test device in order and hands them back through the notify callback
 * given at open. Buffers enter by enqueue and leave one at a time, all together, or all marked
 * failed. Each return goes through report after the buffer has left the queue.
 */
#include "tests/support/test_device_queue.h"

#include <algorithm>

namespace telvane::devices {

void TestDeviceQueue::openQueue(const WaveFormat& format, DoneNotify notify) {
    format_ = format;
    notify_ = std::move(notify);
    open_ = true;
    broken_ = false;
    completed_ = 0;
    bytesMoved_ = 0;
}

void TestDeviceQueue::enqueue(WaveBuffer& buffer) {
    buffer.done = false;
    buffer.queued = true;
    buffer.recorded = 0;
    buffer.error = answer::kNoError;
    queue_.push_back(&buffer);
}

// The flags are set before the callback, so it sees the buffer in its final state.
void TestDeviceQueue::report(WaveBuffer* b, int error) {
    b->queued = false;
    b->done = true;
    b->error = error;
    if (notify_) notify_(b);
}

void TestDeviceQueue::completeOldest() {
    WaveBuffer* b = queue_.front();
    queue_.pop_front();
    ++completed_;
    report(b, answer::kNoError);
}

void TestDeviceQueue::handBackAll() {
    // Swapped out first because a callback may enqueue again; the new buffer then waits in queue_
    // and does not disturb this loop.
    std::deque<WaveBuffer*> back;
    back.swap(queue_);
    bytesMoved_ = 0;
    for (WaveBuffer* b : back) report(b, answer::kNoError);
}

void TestDeviceQueue::failAll() {
    // Set before the reports, so a callback already finds the device broken.
    broken_ = true;
    std::deque<WaveBuffer*> back;
    back.swap(queue_);
    for (WaveBuffer* b : back) report(b, answer::kError);
}

int TestDeviceQueue::answerPosition(Position& p, PositionUnit unit) const {
    if (!open_) return answer::kBadDevice;
    p.unit = unit;
    // A block align of 0 counts as 1, which avoids dividing by zero.
    const uint32_t frameBytes = std::max<uint32_t>(format_.nBlockAlign, 1);
    const uint64_t frames = bytesMoved_ / frameBytes;
    switch (unit) {
        case PositionUnit::Bytes:
            p.value = static_cast<uint32_t>(bytesMoved_);
            break;
        case PositionUnit::Samples:
            p.value = static_cast<uint32_t>(frames);
            break;
        case PositionUnit::Milliseconds:
            p.value = format_.nSamplesPerSec == 0
                          ? 0
                          : static_cast<uint32_t>(frames * 1000 / format_.nSamplesPerSec);
            break;
    }
    return answer::kNoError;
}

int TestDeviceQueue::closeQueue() {
    if (!open_) return answer::kBadDevice;
    if (!queue_.empty()) return answer::kStillPlaying;
    open_ = false;
    notify_ = nullptr;
    return answer::kNoError;
}

}  // namespace telvane::devices
