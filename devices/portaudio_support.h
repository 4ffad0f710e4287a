#pragma once
// What the PortAudio input and output devices share: the session, the numbering of devices and
// the translation of formats and errors.

#include <portaudio.h>

#include <cerrno>
#include <memory>

#include "devices/quiet_sound_libraries.h"
#include "devices/wave_devices.h"
#include "devices/wave_in.h"

namespace telvane::devices::pa {

// What the library's entry hands out (sound_system.h).
DeviceNames listDevices();
std::unique_ptr<WaveOut> makeWaveOut(int device);
std::unique_ptr<WaveIn> makeWaveIn(int device);

// Pa_Initialize and Pa_Terminate nest; each user holds one level while it lives.
class PaSession {
  public:
    PaSession() : ok_((quietSoundLibraries(), Pa_Initialize() == paNoError)) {}
    ~PaSession() {
        if (ok_) Pa_Terminate();
    }
    PaSession(const PaSession&) = delete;
    PaSession& operator=(const PaSession&) = delete;
    bool ok() const { return ok_; }

  private:
    bool ok_;
};

inline bool listed(const PaDeviceInfo* info, PaHostApiIndex api, bool output) {
    if (info == nullptr || info->hostApi != api) return false;
    return output ? info->maxOutputChannels > 0 : info->maxInputChannels > 0;
}

// PortAudio's index of our device n of one direction; paNoDevice when there is none.
inline PaDeviceIndex paDevice(int device, bool output) {
    if (device == kWaveMapper)
        return output ? Pa_GetDefaultOutputDevice() : Pa_GetDefaultInputDevice();
    const PaHostApiIndex api = Pa_GetDefaultHostApi();
    int n = 0;
    for (PaDeviceIndex i = 0; i < Pa_GetDeviceCount(); ++i) {
        if (!listed(Pa_GetDeviceInfo(i), api, output)) continue;
        if (n++ == device) return i;
    }
    return paNoDevice;
}

inline int answerOf(PaError e) {
    switch (e) {
        case paNoError:
            return answer::kNoError;
        case paInvalidSampleRate:
        case paInvalidChannelCount:
        case paSampleFormatNotSupported:
        case paBadIODeviceCombination:
            return answer::kBadFormat;
        case paDeviceUnavailable:
            return answer::kAllocated;
        case paInvalidDevice:
            return answer::kBadDevice;
        case paInsufficientMemory:
            return answer::kNoMemory;
        case paUnanticipatedHostError: {
            const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
            if (host != nullptr && (host->errorCode == -EBUSY || host->errorCode == EBUSY))
                return answer::kAllocated;
            return answer::kError;
        }
        default:
            return answer::kError;
    }
}

// The stream parameters for a PCM format; false for what no stream can carry.
inline bool streamParameters(const WaveFormat& f, PaDeviceIndex device, bool output,
                             PaStreamParameters& p) {
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels == 0 || f.nSamplesPerSec == 0) return false;
    switch (f.wBitsPerSample) {
        case 8:
            p.sampleFormat = paUInt8;
            break;
        case 16:
            p.sampleFormat = paInt16;
            break;
        case 24:
            p.sampleFormat = paInt24;
            break;
        case 32:
            p.sampleFormat = paInt32;
            break;
        default:
            return false;
    }
    if (f.nBlockAlign != f.nChannels * (f.wBitsPerSample / 8)) return false;
    const PaDeviceInfo* info = Pa_GetDeviceInfo(device);
    p.device = device;
    p.channelCount = f.nChannels;
    p.suggestedLatency = info == nullptr ? 0.1
                         : output        ? info->defaultHighOutputLatency
                                         : info->defaultHighInputLatency;
    p.hostApiSpecificStreamInfo = nullptr;
    return true;
}

}  // namespace telvane::devices::pa
