// Wave output over PortAudio. The stream is written in blocking mode by a thread of the
// device's own, a slice at a time, so that pause and reset take effect between slices and the
// device plays exactly the bytes it was given (a callback stream would prefix them with its
// prefill).

#include <portaudio.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>

#include "devices/portaudio_support.h"
#include "devices/wave_devices.h"

namespace telvane::devices {

namespace {

using namespace pa;

class PaWaveOut : public WaveOut {
public:
    explicit PaWaveOut(int device) : device_(device) {}
    ~PaWaveOut() override {
        if (stream_ != nullptr) {
            reset();
            close();
        }
    }

    int query(const WaveFormat& format, bool) override {
        if (!session_.ok()) return answer::kError;
        const PaDeviceIndex d = paDevice(device_, true);
        if (d == paNoDevice) return answer::kBadDevice;
        PaStreamParameters p;
        if (!streamParameters(format, d, true, p)) return answer::kBadFormat;
        return answerOf(Pa_IsFormatSupported(nullptr, &p, format.nSamplesPerSec));
    }

    int open(const WaveFormat& format, bool, DoneNotify notify) override {
        if (!session_.ok()) return answer::kError;
        if (stream_ != nullptr) return answer::kAllocated;
        const PaDeviceIndex d = paDevice(device_, true);
        if (d == paNoDevice) return answer::kBadDevice;
        PaStreamParameters p;
        if (!streamParameters(format, d, true, p)) return answer::kBadFormat;
        const PaError e = Pa_OpenStream(&stream_, nullptr, &p, format.nSamplesPerSec,
                                        paFramesPerBufferUnspecified, paNoFlag, nullptr, nullptr);
        if (e != paNoError) {
            stream_ = nullptr;
            return answerOf(e);
        }
        frameBytes_ = format.nBlockAlign;
        rate_ = format.nSamplesPerSec;
        // A twentieth of a second: pause and reset wait at most that long.
        sliceFrames_ = std::max<uint32_t>(rate_ / 20, 64);
        notify_ = std::move(notify);
        paused_ = quit_ = running_ = false;
        resetAsked_ = resetDone_ = 0;
        framesPlayed_ = 0;
        offset_ = 0;
        worker_ = std::thread([this] { work(); });
        return answer::kNoError;
    }

    int write(WaveBuffer& b) override {
        if (stream_ == nullptr) return answer::kBadDevice;
        if (!b.prepared) return answer::kUnprepared;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            b.done = false;
            b.queued = true;
            queue_.push_back(&b);
        }
        wake_.notify_all();
        return answer::kNoError;
    }

    int pause() override { return setPaused(true); }
    int restart() override { return setPaused(false); }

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
        p.value = static_cast<uint32_t>(framesPlayed_ * 1000 / rate_);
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
    int setPaused(bool paused) {
        if (stream_ == nullptr) return answer::kBadDevice;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            paused_ = paused;
        }
        wake_.notify_all();
        return answer::kNoError;
    }

    // Calls into PortAudio happen on this thread only (after open), without the lock held.
    void work() {
        std::unique_lock<std::mutex> lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] {
                return quit_ || resetAsked_ != resetDone_ || (paused_ && running_) ||
                       (!paused_ && !queue_.empty());
            });
            if (resetAsked_ != resetDone_) {
                if (running_) {
                    lock.unlock();
                    Pa_AbortStream(stream_);
                    lock.lock();
                    running_ = false;
                }
                std::deque<WaveBuffer*> back;
                back.swap(queue_);
                offset_ = 0;
                framesPlayed_ = 0;
                paused_ = false;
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
                if (running_) {
                    lock.unlock();
                    Pa_StopStream(stream_);
                    lock.lock();
                    running_ = false;
                }
                return;
            }
            if (paused_) {
                // Stopping lets what the device holds play out; the position stays put.
                lock.unlock();
                Pa_StopStream(stream_);
                lock.lock();
                running_ = false;
                continue;
            }
            WaveBuffer* b = queue_.front();
            const uint32_t whole = b->length - b->length % frameBytes_;
            const uint32_t frames = std::min((whole - std::min(offset_, whole)) / frameBytes_,
                                             sliceFrames_);
            if (frames > 0) {
                const uint8_t* p = b->data + offset_;
                const bool start = !running_;
                lock.unlock();
                if (start) Pa_StartStream(stream_);
                // An underflow still took the frames; any other failure is not retried, so a
                // broken device cannot hold its buffers for ever.
                Pa_WriteStream(stream_, p, frames);
                lock.lock();
                running_ = true;
                offset_ += frames * frameBytes_;
                framesPlayed_ += frames;
            }
            if (offset_ < whole) continue;
            queue_.pop_front();
            offset_ = 0;
            if (queue_.empty() && running_) {
                // The last buffer queued: it is done once it has been heard.
                lock.unlock();
                Pa_StopStream(stream_);
                lock.lock();
                running_ = false;
            }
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
    uint32_t offset_ = 0;  // bytes of the oldest buffer written
    uint64_t framesPlayed_ = 0;
    bool paused_ = false;
    bool quit_ = false;
    bool running_ = false;  // the stream is started (worker only)
    int resetAsked_ = 0;
    int resetDone_ = 0;
};

}  // namespace

std::unique_ptr<WaveOut> makePortAudioOut(int device) {
    return std::make_unique<PaWaveOut>(device);
}

DeviceNames listWaveDevices() {
    DeviceNames names;
    pa::PaSession session;
    if (!session.ok()) return names;
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (pa::listed(info, api, false)) names.inputs.emplace_back(info->name);
        if (pa::listed(info, api, true)) names.outputs.emplace_back(info->name);
    }
    names.mapper =
        Pa_GetDefaultOutputDevice() != paNoDevice || Pa_GetDefaultInputDevice() != paNoDevice;
    return names;
}

}  // namespace telvane::devices
