#include "devices/wave_out.h"

#include <chrono>

namespace telvane::devices {

int WaveOut::prepare(WaveBuffer& buffer) {
    if (buffer.data == nullptr && buffer.length > 0) return answer::kError;
    buffer.prepared = true;
    buffer.done = false;
    return answer::kNoError;
}

int WaveOut::unprepare(WaveBuffer& buffer) {
    if (buffer.queued) return answer::kStillPlaying;
    buffer.prepared = false;
    return answer::kNoError;
}

void DoneQueue::setWake(std::function<void()> wake) {
    std::lock_guard<std::mutex> lock(mutex_);
    wake_ = std::move(wake);
}

void DoneQueue::push(WaveBuffer* buffer) {
    {
        // The wake runs under the lock, so that setWake(nullptr) in an owner's destructor waits
        // for one in flight instead of letting it post to an owner being destroyed.
        std::lock_guard<std::mutex> lock(mutex_);
        buffers_.push_back(buffer);
        if (wake_) wake_();
    }
    ready_.notify_all();
}

WaveBuffer* DoneQueue::pop() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (buffers_.empty()) return nullptr;
    WaveBuffer* b = buffers_.front();
    buffers_.pop_front();
    return b;
}

WaveBuffer* DoneQueue::waitPop(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                         [this] { return !buffers_.empty(); }))
        return nullptr;
    WaveBuffer* b = buffers_.front();
    buffers_.pop_front();
    return b;
}

void DoneQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    buffers_.clear();
}

}  // namespace telvane::devices
