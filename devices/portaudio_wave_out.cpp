// Wave output over PortAudio: the slice stream written from the oldest queued buffer (a callback
// stream would prefix the sound with its prefill), paused between slices.

#include "devices/portaudio_stream.h"
#include "devices/wave_devices.h"

namespace telvane::devices {

namespace {

// The WaveOut calls go to the privately inherited slice stream. The one state kept here is
// paused_, which the stream reads back through mayMove and mustHalt.
class PaWaveOut : public WaveOut, private pa::SliceStream {
  public:
    explicit PaWaveOut(int device) : SliceStream(device, true) {}
    ~PaWaveOut() override {
        // Must happen while this object is still whole: after this destructor, virtual calls no
        // longer reach moveSlice and the other overrides.
        if (isOpen()) {
            resetStream();
            closeStream();
        }
    }

    int query(const WaveFormat& format, bool) override { return supports(format); }
    int open(const WaveFormat& format, bool, DoneNotify notify) override {
        if (isOpen()) return answer::kAllocated;
        // A pause left over from an earlier opening must not hold back the new stream.
        paused_ = false;
        return openStream(format, std::move(notify));
    }
    int write(WaveBuffer& b) override { return enqueue(b); }
    int pause() override { return setPaused(true); }
    int restart() override { return setPaused(false); }
    int reset() override { return resetStream(); }
    int position(Position& p) override { return positionOf(p); }
    int close() override { return closeStream(); }

  private:
    int setPaused(bool paused) {
        if (!isOpen()) return answer::kBadDevice;
        {
            // paused_ changes under the mutex and the notify follows, so a waiting thread that
            // tests it under the same mutex sees either the new value or the wake-up.
            std::lock_guard<std::mutex> lock(mutex_);
            paused_ = paused;
        }
        wake_.notify_all();
        return answer::kNoError;
    }

    bool mayMove() const override { return !paused_; }
    bool mustHalt() const override { return paused_; }
    // A reset ends a pause too: buffers written afterwards need no restart.
    void onReset() override { paused_ = false; }
    bool moveSlice(uint8_t* at, uint32_t frames) override {
        const PaError e = Pa_WriteStream(streamHandle(), at, frames);
        // An underflow means a gap came before this write; the frames themselves were accepted, so
        // the slice counts as moved.
        return e == paNoError || e == paOutputUnderflowed;
    }

    bool paused_ = false;
};

}  // namespace

namespace pa {

std::unique_ptr<WaveOut> makeWaveOut(int device) { return std::make_unique<PaWaveOut>(device); }

DeviceNames listDevices() {
    DeviceNames names;
    PaSession session;
    if (!session.ok()) return names;
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    // PortAudio answers a negative count on an error, which makes the loop run zero times. The two
    // tests are independent, so a device may enter both lists.
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
        if (listed(info, api, false)) names.inputs.emplace_back(info->name);
        if (listed(info, api, true)) names.outputs.emplace_back(info->name);
    }
    names.mapper =
        Pa_GetDefaultOutputDevice() != paNoDevice || Pa_GetDefaultInputDevice() != paNoDevice;
    return names;
}

}  // namespace pa
}  // namespace telvane::devices
