#include "devices/portaudio_stream.h"

#include <algorithm>

namespace telvane::devices::pa {

int SliceStream::supports(const WaveFormat& format) const {
    if (!session_.ok()) return answer::kError;
    const PaDeviceIndex d = paDevice(device_, output_);
    if (d == paNoDevice) return answer::kBadDevice;
    PaStreamParameters p;
    if (!streamParameters(format, d, output_, p)) return answer::kBadFormat;
    return answerOf(output_ ? Pa_IsFormatSupported(nullptr, &p, format.nSamplesPerSec)
                            : Pa_IsFormatSupported(&p, nullptr, format.nSamplesPerSec));
}

int SliceStream::openStream(const WaveFormat& format, DoneNotify notify) {
    if (!session_.ok()) return answer::kError;
    if (stream_ != nullptr) return answer::kAllocated;
    const PaDeviceIndex d = paDevice(device_, output_);
    if (d == paNoDevice) return answer::kBadDevice;
    PaStreamParameters p;
    if (!streamParameters(format, d, output_, p)) return answer::kBadFormat;
    const PaError e = Pa_OpenStream(&stream_, output_ ? nullptr : &p, output_ ? &p : nullptr,
                                    format.nSamplesPerSec, paFramesPerBufferUnspecified, paNoFlag,
                                    nullptr, nullptr);
    if (e != paNoError) {
        stream_ = nullptr;
        return answerOf(e);
    }
    frameBytes_ = format.nBlockAlign;
    rate_ = format.nSamplesPerSec;
    // A twentieth of a second: a pause or reset waits at most that long.
    sliceFrames_ = std::max<uint32_t>(rate_ / 20, 64);
    notify_ = std::move(notify);
    quit_ = running_ = broken_ = false;
    resetAsked_ = resetDone_ = 0;
    framesMoved_ = 0;
    offset_ = 0;
    worker_ = std::thread([this] { work(); });
    return answer::kNoError;
}

int SliceStream::enqueue(WaveBuffer& b) {
    if (stream_ == nullptr) return answer::kBadDevice;
    if (!b.prepared) return answer::kUnprepared;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (broken_) return answer::kError;
        b.done = false;
        b.queued = true;
        b.recorded = 0;
        b.error = answer::kNoError;
        queue_.push_back(&b);
    }
    wake_.notify_all();
    return answer::kNoError;
}

int SliceStream::resetStream() {
    if (stream_ == nullptr) return answer::kBadDevice;
    std::unique_lock<std::mutex> lock(mutex_);
    const int asked = ++resetAsked_;
    wake_.notify_all();
    idle_.wait(lock, [&] { return resetDone_ >= asked; });
    return answer::kNoError;
}

int SliceStream::positionOf(Position& p) {
    if (stream_ == nullptr) return answer::kBadDevice;
    std::lock_guard<std::mutex> lock(mutex_);
    p.unit = PositionUnit::Milliseconds;
    p.value = static_cast<uint32_t>(framesMoved_ * 1000 / rate_);
    return answer::kNoError;
}

int SliceStream::closeStream() {
    if (stream_ == nullptr) return answer::kBadDevice;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!queue_.empty()) return answer::kStillPlaying;
        quit_ = true;
    }
    wake_.notify_all();
    worker_.join();
    Pa_CloseStream(stream_);
    stream_ = nullptr;
    notify_ = nullptr;
    return answer::kNoError;
}

// Stopping lets what the device holds play out; aborting drops it.
void SliceStream::halt(std::unique_lock<std::mutex>& lock, bool abort) {
    if (!running_) return;
    lock.unlock();
    if (abort)
        Pa_AbortStream(stream_);
    else
        Pa_StopStream(stream_);
    lock.lock();
    running_ = false;
}

void SliceStream::handBack(std::unique_lock<std::mutex>& lock) {
    halt(lock, true);
    std::deque<WaveBuffer*> back;
    back.swap(queue_);
    offset_ = 0;
    framesMoved_ = 0;
    onReset();
    for (WaveBuffer* b : back) {
        b->queued = false;
        b->done = true;
    }
    const int asked = resetAsked_;
    lock.unlock();
    for (WaveBuffer* b : back)
        if (notify_) notify_(b);
    lock.lock();
    resetDone_ = asked;
    idle_.notify_all();
}

// The device has failed: what is queued goes back marked so, and nothing more is taken, so that
// its owner learns of it instead of waiting for buffers that never come or trusting stale ones.
void SliceStream::fail(std::unique_lock<std::mutex>& lock) {
    halt(lock, true);
    broken_ = true;
    std::deque<WaveBuffer*> back;
    back.swap(queue_);
    offset_ = 0;
    for (WaveBuffer* b : back) {
        b->queued = false;
        b->done = true;
        b->error = answer::kError;
    }
    lock.unlock();
    for (WaveBuffer* b : back)
        if (notify_) notify_(b);
    lock.lock();
}

// Calls into PortAudio happen on this thread only (after open), without the lock held.
void SliceStream::work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [&] {
            return quit_ || resetAsked_ != resetDone_ || (running_ && mustHalt()) ||
                   (!queue_.empty() && mayMove());
        });
        if (resetAsked_ != resetDone_) {
            handBack(lock);
            continue;
        }
        if (quit_) {
            halt(lock, !output_);
            return;
        }
        if (running_ && mustHalt()) {
            halt(lock, false);  // the position stays put
            continue;
        }
        WaveBuffer* b = queue_.front();
        const uint32_t whole = b->length - b->length % frameBytes_;
        const uint32_t frames =
            std::min((whole - std::min(offset_, whole)) / frameBytes_, sliceFrames_);
        if (frames > 0) {
            uint8_t* at = b->data + offset_;
            const bool start = !running_;
            lock.unlock();
            const bool started = !start || Pa_StartStream(stream_) == paNoError;
            // An underflow or overflow still moved the frames; any other failure ends the
            // device's work, so a broken device cannot hold its buffers for ever.
            const bool moved = started && moveSlice(at, frames);
            lock.lock();
            running_ = started;
            if (!moved) {
                fail(lock);
                continue;
            }
            offset_ += frames * frameBytes_;
            if (!output_) b->recorded = offset_;
            framesMoved_ += frames;
        }
        if (offset_ < whole) continue;
        queue_.pop_front();
        offset_ = 0;
        // The last buffer played is done once it has been heard.
        if (output_ && queue_.empty()) halt(lock, false);
        b->queued = false;
        b->done = true;
        lock.unlock();
        if (notify_) notify_(b);
        lock.lock();
    }
}

}  // namespace telvane::devices::pa
