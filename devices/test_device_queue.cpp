/*
 * Keeps a first-in, first-out queue of buffers for a test device and reports each one through the
 * notify function given at opening. The queue holds plain pointers, so a buffer must outlive its
 * stay there.
 */
#include "devices/test_device_queue.h"

#include <algorithm>

namespace telvane::devices {

void TestDeviceQueue::openQueue(const WaveFormat& format, DoneNotify notify) {
    format_ = format;
    notify_ = std::move(notify);
    open_ = true;
    bytesMoved_ = 0;
}

void TestDeviceQueue::enqueue(WaveBuffer& buffer) {
    buffer.done = false;
    buffer.queued = true;
    buffer.recorded = 0;
    queue_.push_back(&buffer);
}

// The flags are set before the call, so the callback sees a finished buffer and may queue it
// again.
void TestDeviceQueue::report(WaveBuffer* b) {
    b->queued = false;
    b->done = true;
    if (notify_) notify_(b);
}

// The queue must not be empty: front has no answer for that.
void TestDeviceQueue::completeOldest() {
    WaveBuffer* b = queue_.front();
    queue_.pop_front();
    report(b);
}

// Swapped out first, so buffers queued by a callback wait in the new queue and are not handed back
// in this round.
void TestDeviceQueue::handBackAll() {
    std::deque<WaveBuffer*> back;
    back.swap(queue_);
    bytesMoved_ = 0;
    for (WaveBuffer* b : back) report(b);
}

int TestDeviceQueue::answerPosition(Position& p, PositionUnit unit) const {
    if (!open_) return answer::kBadDevice;
    p.unit = unit;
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
