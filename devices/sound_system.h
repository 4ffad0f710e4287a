#pragma once
// The PortAudio half of the device layer is a library of its own, libtelvane-portaudio, loaded
// when a device is first asked for (platform/run_time_library.h): the commands that use no
// device start without PortAudio and the sound libraries under it. This is what the library
// hands the engine.

#include <cstdint>
#include <memory>

#include "devices/wave_devices.h"
#include "devices/wave_in.h"

namespace telvane::devices {

struct SoundSystem {
    uint32_t size;  // sizeof(SoundSystem) as the library was built
    DeviceNames (*list)();
    std::unique_ptr<WaveOut> (*makeOut)(int device);
    std::unique_ptr<WaveIn> (*makeIn)(int device);
};

inline constexpr const char* kSoundSystemLibrary = "libtelvane-portaudio.so";
inline constexpr const char* kSoundSystemEntry = "telvaneSoundSystem";

}  // namespace telvane::devices
