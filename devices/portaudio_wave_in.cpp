// Wave input over PortAudio: the slice stream read straight into the oldest queued buffer, so a
// reset hands back exactly what was recorded.

#include "devices/portaudio_stream.h"
#include "devices/wave_in.h"

namespace telvane::devices {

namespace {

// The WaveIn calls go to the privately inherited slice stream, which asks back through mayMove,
// onReset and moveSlice.
class PaWaveIn : public WaveIn, private pa::SliceStream {
  public:
    explicit PaWaveIn(int device) : SliceStream(device, false) {}
    ~PaWaveIn() override {
        // The stream is shut down here, not left to the base class: once this destructor has run,
        // virtual calls no longer reach the overrides below.
        if (isOpen()) {
            resetStream();
            closeStream();
        }
    }

    int open(const WaveFormat& format, DoneNotify notify) override {
        if (isOpen()) return answer::kAllocated;
        // Buffers may be added before start; mayMove refuses to move slices until then.
        started_ = false;
        return openStream(format, std::move(notify));
    }
    int add(WaveBuffer& b) override { return enqueue(b); }
    int start() override {
        if (!isOpen()) return answer::kBadDevice;
        {
            // Changed under the mutex, so a thread testing mayMove under it cannot miss the
            // wake-up.
            std::lock_guard<std::mutex> lock(mutex_);
            started_ = true;
        }
        wake_.notify_all();
        return answer::kNoError;
    }
    int reset() override { return resetStream(); }
    int position(Position& p) override { return positionOf(p); }
    int close() override { return closeStream(); }

  private:
    bool mayMove() const override { return started_; }
    void onReset() override { started_ = false; }
    bool moveSlice(uint8_t* at, uint32_t frames) override {
        const PaError e = Pa_ReadStream(streamHandle(), at, frames);
        // An overflow tells of input lost before this read; the frames asked for still arrived, so
        // the slice counts.
        return e == paNoError || e == paInputOverflowed;
    }

    bool started_ = false;
};

}  // namespace

std::unique_ptr<WaveIn> pa::makeWaveIn(int device) { return std::make_unique<PaWaveIn>(device); }

}  // namespace telvane::devices
