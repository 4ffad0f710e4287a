// Wave input over PortAudio. A thread of the device's own reads the stream in blocking mode, a
// slice at a time, straight into the oldest queued buffer, so a reset takes effect between
// slices and hands back exactly what was recorded.

#include <portaudio.h>

#include <algorithm>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "devices/portaudio_support.h"
#include "devices/wave_in.h"

namespace telvane::devices {

namespace {

using namespace pa;

class PaWaveIn : public WaveIn {
public:
    explicit PaWaveIn(int device) : device_(device) {}
    ~PaWaveIn() override {
        if (stream_ != nullptr) {
            reset();
            close();
        }
    }

    int open(const WaveFormat& format, DoneNotify notify) override {
        if (!session_.ok()) return answer::kError;
        if (stream_ != nullptr) return answer::kAllocated;
        const PaDeviceIndex d = paDevice(device_, false);
        if (d == paNoDevice) return answer::kBadDevice;
        PaStreamParameters p;
        if (!streamParameters(format, d, false, p)) return answer::kBadFormat;
        const PaError e = Pa_OpenStream(&stream_, &p, nullptr, format.nSamplesPerSec,
                                        paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        if (e != paNoError) {
            stream_ = nullptr;
            return answerOf(e);
        }
        frameBytes_ = format.nBlockAlign;
        rate_ = format.nSamplesPerSec;
        sliceFrames_ = std::max<uint32_t>(rate_ / 20, 64);
        notify_ = std::move(notify);
        started_ = quit_ = running_ = false;
        resetAsked_ = resetDone_ = 0;
        framesRecorded_ = 0;
        worker_ = std::thread([this] { work(); });
        return answer::kNoError;
    }

    int add(WaveBuffer& b) override {
        if (stream_ == nullptr) return answer::kBadDevice;
        if (!b.prepared) return answer::kUnprepared;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b.done = false;
            b.queued = true;
            b.recorded = 0;
            queue_.push_back(&b);
        }
        wake_.notify_all();
        return answer::kNoError;
    }

    int start() override {
        if (stream_ == nullptr) return answer::kBadDevice;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            started_ = true;
        }
        wake_.notify_all();
        return answer::kNoError;
    }

    int reset() override {
        if (stream_ == nullptr) return answer::kBadDevice;
        std::unique_lock<std::mutex> lock(mutex_);
        const int asked = ++resetAsked_;
        wake_.notify_all();
        idle_.wait(lock, [&] { return resetDone_ >= asked; });
        return answer::kNoError;
    }

    int position(Position& p) override {
        if (stream_ == nullptr) return answer::kBadDevice;
        std::lock_guard<std::mutex> lock(mutex_);
        p.unit = PositionUnit::Milliseconds;
        p.value = static_cast<uint32_t>(framesRecorded_ * 1000 / rate_);
        return answer::kNoError;
    }

    int close() override {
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

private:
    void stopStream(std::unique_lock<std::mutex>& lock) {
        if (!running_) return;
        lock.unlock();
        Pa_AbortStream(stream_);
        lock.lock();
        running_ = false;
    }

    // Calls into PortAudio happen on this thread only (after open), without the lock held.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return quit_ || resetAsked_ != resetDone_ || (started_ && !queue_.empty());
            });
            if (resetAsked_ != resetDone_) {
                stopStream(lock);
                std::deque<WaveBuffer*> back;
                back.swap(queue_);
                framesRecorded_ = 0;
                started_ = false;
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
                continue;
            }
            if (quit_) {
                stopStream(lock);
                return;
            }
            WaveBuffer* b = queue_.front();
            const uint32_t whole = b->length - b->length % frameBytes_;
            const uint32_t frames =
                std::min((whole - std::min(b->recorded, whole)) / frameBytes_, sliceFrames_);
            if (frames > 0) {
                uint8_t* p = b->data + b->recorded;
                const bool start = !running_;
                lock.unlock();
                if (start) Pa_StartStream(stream_);
                // An overflow still delivered the frames; any other failure is not retried, so
                // a broken device cannot hold its buffers for ever.
                Pa_ReadStream(stream_, p, frames);
                lock.lock();
                running_ = true;
                b->recorded += frames * frameBytes_;
                framesRecorded_ += frames;
            }
            if (b->recorded < whole) continue;
            queue_.pop_front();
            b->queued = false;
            b->done = true;
            lock.unlock();
            if (notify_) notify_(b);
            lock.lock();
        }
    }

    PaSession session_;
    int device_;
    PaStream* stream_ = nullptr;
    uint32_t frameBytes_ = 1;
    uint32_t rate_ = 1;
    uint32_t sliceFrames_ = 64;
    DoneNotify notify_;
    std::thread worker_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::deque<WaveBuffer*> queue_;
    uint64_t framesRecorded_ = 0;
    bool started_ = false;
    bool quit_ = false;
    bool running_ = false;  // the stream is started (worker only)
    int resetAsked_ = 0;
    int resetDone_ = 0;
};

}  // namespace

std::unique_ptr<WaveIn> makePortAudioIn(int device) {
    return std::make_unique<PaWaveIn>(device);
}

}  // namespace telvane::devices
